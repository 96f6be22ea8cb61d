// Encrypted connections to SQL Server, against a stand-in for the server on the loopback: with encryption asked
// for, only a server whose certificate passes receives the login, and then inside TLS; the others are refused before
// the login is sent, each with its own reason. Without encryption the login goes in the clear, as documented.
#include "FakeTdsServer.h"
#include "platform/Database.h"
#include "platform/FreeTdsConfig.h"
#include "platform/Processes.h"
#include "startup/SettingsFile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using testing::FakeTdsServer;

namespace {

// Who answers in the server's place.
enum class Answerer {
    Trusted,    // a certificate for 127.0.0.1 from the authority the administrator gave FreeTDS
    SelfSigned, // a certificate for 127.0.0.1 that signs itself
    OtherName,  // a certificate of the trusted authority for another host
    NoEncryption,
};

// What reaches the server.
enum class Login { InsideTls, InTheClear, None };

const QString kLoginName = u"mis_login"_s;
const QString kPassword = u"Secret-Pw1"_s;

} // namespace

Q_DECLARE_METATYPE(Answerer)
Q_DECLARE_METATYPE(Login)

class SqlServerEncryptionTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_administratorsConfiguration;
    int m_connection = 0;

    bool openssl(const QStringList& arguments)
    {
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.start(u"openssl"_s, arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            qWarning().noquote() << "openssl" << arguments.join(u' ') << "failed:" << process.readAllStandardError();
            return false;
        }
        return true;
    }

    // A key and a certificate request for name (an address or a host name) in stem.key and stem.csr.
    bool request(const QString& stem, const QString& name)
    {
        return openssl({u"req"_s, u"-new"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s,
                        u"-nodes"_s, u"-keyout"_s, stem + u".key"_s, u"-out"_s, stem + u".csr"_s, u"-subj"_s,
                        u"/CN="_s + name});
    }

    bool signedByAuthority(const QString& stem, const QString& alternativeName)
    {
        QFile extensions(m_dir.filePath(stem + u".ext"_s));
        if (!extensions.open(QIODevice::WriteOnly))
            return false;
        extensions.write("subjectAltName=" + alternativeName.toUtf8() + "\nbasicConstraints=CA:FALSE\n");
        extensions.close();
        return openssl({u"x509"_s, u"-req"_s, u"-in"_s, stem + u".csr"_s, u"-CA"_s, u"ca.pem"_s, u"-CAkey"_s,
                        u"ca.key"_s, u"-CAcreateserial"_s, u"-days"_s, u"2"_s, u"-out"_s, stem + u".pem"_s,
                        u"-extfile"_s, stem + u".ext"_s});
    }

    FakeTdsServer::Certificate certificate(const QString& stem) const
    {
        return {m_dir.filePath(stem + u".pem"_s), m_dir.filePath(stem + u".key"_s)};
    }

    std::optional<FakeTdsServer::Certificate> certificateOf(Answerer answerer) const
    {
        switch (answerer) {
        case Answerer::Trusted:
            return certificate(u"trusted"_s);
        case Answerer::SelfSigned:
            return certificate(u"self"_s);
        case Answerer::OtherName:
            return certificate(u"other"_s);
        case Answerer::NoEncryption:
            break;
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The organisation's authority, a server certificate it issued for 127.0.0.1 and one for another host, and
        // a certificate for 127.0.0.1 that nobody issued.
        QVERIFY(openssl({u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s,
                         u"-nodes"_s, u"-keyout"_s, u"ca.key"_s, u"-out"_s, u"ca.pem"_s, u"-days"_s, u"2"_s, u"-subj"_s,
                         u"/CN=clmis test authority"_s}));
        QVERIFY(request(u"trusted"_s, u"127.0.0.1"_s));
        QVERIFY(signedByAuthority(u"trusted"_s, u"IP:127.0.0.1"_s));
        QVERIFY(request(u"other"_s, u"db.example"_s));
        QVERIFY(signedByAuthority(u"other"_s, u"DNS:db.example"_s));
        QVERIFY(openssl({u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s,
                         u"-nodes"_s, u"-keyout"_s, u"self.key"_s, u"-out"_s, u"self.pem"_s, u"-days"_s, u"2"_s,
                         u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s}));

        // The administrator's FreeTDS configuration trusts the organisation's authority, as docs/deployment.md asks.
        m_administratorsConfiguration = m_dir.filePath(u"freetds.conf"_s);
        QFile configuration(m_administratorsConfiguration);
        QVERIFY(configuration.open(QIODevice::WriteOnly));
        configuration.write("[global]\n\ttds version = auto\n\tca file = " + m_dir.filePath(u"ca.pem"_s).toLocal8Bit() +
                            "\n");
        configuration.close();
        qputenv("FREETDSCONF", m_administratorsConfiguration.toLocal8Bit());
    }

    void loginReachesOnlyTheRightServer_data()
    {
        QTest::addColumn<QString>("encryption"); // 加密连接; null: no such line
        QTest::addColumn<QString>("keywords");   // added to the connection string, as a caller may
        QTest::addColumn<Answerer>("answerer");
        QTest::addColumn<Login>("login");
        QTest::addColumn<QString>("reason"); // in the message

        const QString certificateRefused = u"服务器的证书没有通过验证"_s;
        const QString notOffered = u"连接要求加密，但服务器不提供加密连接"_s;
        // The stand-in hangs up after the login: that, not the certificate, is what the message must say.
        const QString hungUp = u"服务器在建立连接的过程中断开了连接"_s;
        const QString verified = u"是"_s;
        const QString unverified = u"不验证证书"_s;

        QTest::newRow("是, trusted") << verified << QString() << Answerer::Trusted << Login::InsideTls << hungUp;
        QTest::newRow("是, self-signed") << verified << QString() << Answerer::SelfSigned << Login::None
                                         << certificateRefused;
        QTest::newRow("是, another host's")
            << verified << QString() << Answerer::OtherName << Login::None << certificateRefused;
        QTest::newRow("是, no encryption")
            << verified << QString() << Answerer::NoEncryption << Login::None << notOffered;
        QTest::newRow("不验证证书, self-signed")
            << unverified << QString() << Answerer::SelfSigned << Login::InsideTls << hungUp;
        QTest::newRow("不验证证书, another host's")
            << unverified << QString() << Answerer::OtherName << Login::InsideTls << hungUp;
        QTest::newRow("不验证证书, no encryption")
            << unverified << QString() << Answerer::NoEncryption << Login::None << notOffered;
        QTest::newRow("Encrypt=yes, trusted")
            << QString() << u";Encrypt=yes"_s << Answerer::Trusted << Login::InsideTls << hungUp;
        QTest::newRow("Encrypt=yes, self-signed")
            << QString() << u";Encrypt=yes"_s << Answerer::SelfSigned << Login::None << certificateRefused;
        QTest::newRow("Encrypt=yes, another host's")
            << QString() << u";Encrypt=yes"_s << Answerer::OtherName << Login::None << certificateRefused;
        QTest::newRow("Encrypt=yes, no encryption")
            << QString() << u";Encrypt=yes"_s << Answerer::NoEncryption << Login::None << notOffered;
        QTest::newRow("Encrypt=yes;TrustServerCertificate=True, self-signed")
            << QString() << u";Encrypt=yes;TrustServerCertificate=True"_s << Answerer::SelfSigned << Login::InsideTls
            << hungUp;
        // Without encryption asked for, a server that offers none gets the login in the clear.
        QTest::newRow("否, no encryption")
            << u"否"_s << QString() << Answerer::NoEncryption << Login::InTheClear << hungUp;
        QTest::newRow("TrustServerCertificate=True alone, no encryption")
            << QString() << u";TrustServerCertificate=True"_s << Answerer::NoEncryption << Login::InTheClear << hungUp;
    }

    void loginReachesOnlyTheRightServer()
    {
        QFETCH(QString, encryption);
        QFETCH(QString, keywords);
        QFETCH(Answerer, answerer);
        QFETCH(Login, login);
        QFETCH(QString, reason);

        const FakeTdsServer server(certificateOf(answerer));
        QVERIFY(server.port() != 0);
        startup::Settings settings;
        settings.服务器 = u"127.0.0.1,%1"_s.arg(server.port());
        settings.登录名 = kLoginName;
        settings.密码 = kPassword;
        settings.数据库 = u"澄岚MIS"_s;
        if (!encryption.isNull())
            settings.加密连接 = encryption;

        platform::Database db(u"tst-sqlserver-encryption-%1"_s.arg(++m_connection));
        db.setLoginTimeout(5);
        QString error;
        QVERIFY(!db.open(startup::connectionString(settings) + keywords, m_dir.path(), &error));
        QVERIFY2(error.contains(reason), qPrintable(error));

        const FakeTdsServer::Seen seen = server.seen();
        QCOMPARE(!seen.loginInTls.isEmpty(), login == Login::InsideTls);
        QCOMPARE(!seen.loginInTheClear.isEmpty(), login == Login::InTheClear);
        if (login == Login::InTheClear) // the login name travels as UTF-16, for anyone on the way to read
            QVERIFY(seen.loginInTheClear.contains(
                QByteArray(reinterpret_cast<const char*>(kLoginName.utf16()), kLoginName.size() * 2)));
    }

    // The section the launcher points FreeTDS at lies in a file of its own; the programs it starts still get the
    // administrator's FREETDSCONF, so that their own FreeTDS reads what it always read.
    void startedProgramsKeepTheAdministratorsConfiguration()
    {
        const QString launchers = platform::launchersFreeTdsConfiguration();
        QVERIFY2(!launchers.isEmpty(), "no section written yet");
        QCOMPARE(qEnvironmentVariable("FREETDSCONF"), launchers);
        QCOMPARE(platform::administratorsFreeTdsConfiguration(), m_administratorsConfiguration);
        QVERIFY(QFile(launchers).permissions() ==
                (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));

        const QString script = m_dir.filePath(u"print-freetdsconf"_s);
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nprintf '%s' \"$FREETDSCONF\" > \"$1.part\" && mv \"$1.part\" \"$1\"\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString output = m_dir.filePath(u"freetdsconf-of-the-child"_s);
        platform::PosixProcesses processes(std::chrono::milliseconds(100));
        QString error;
        QVERIFY2(processes.startDetached(script, output, m_dir.path(), &error) != 0, qPrintable(error));
        QTRY_VERIFY(QFile::exists(output));
        QFile written(output);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(written.readAll()), m_administratorsConfiguration);
    }
};

QTEST_GUILESS_MAIN(SqlServerEncryptionTest)
#include "tst_sqlserverencryption.moc"
