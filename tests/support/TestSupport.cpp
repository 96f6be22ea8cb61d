#include "TestSupport.h"

#include "DemoDatabase.h"
#include "login/SuperUser.h"
#include "startup/SettingsFile.h"

#include <QFile>
#include <QTest>
#include <QUuid>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace testing {

void ProgramDir::writeSettings(const QString& settingsText) const
{
    const std::optional<QByteArray> content = startup::encodeSettingsFile(settingsText);
    QVERIFY2(content.has_value(), "settings text outside code page 936");
    writeSettingsBytes(*content);
}

void ProgramDir::writeSettingsBytes(const QByteArray& content) const
{
    QFile out(file(startup::kSettingsFileName));
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(out.write(content), content.size());
}

void ProgramDir::createDatabase(bool withDemoData, const QString& name) const
{
    if (withDemoData) {
        QString error;
        QVERIFY2(demo::createDemoDatabase(file(name), false, &error), qPrintable(error));
        return;
    }
    QFile(file(name)).open(QIODevice::WriteOnly);
    std::unique_ptr<platform::Database> db = openDatabase(*this, name);
    QString error;
    QVERIFY2(db->executeScript(demo::schemaScript(), &error), qPrintable(error));
}

QString superUserSettingLine()
{
    static const QString line = []() -> QString {
        QString error;
        const std::optional<QString> setting = login::superUserPasswordSetting(kSuperUserPassword, &error);
        if (!setting)
            qFatal("super-user password hash: %s", qPrintable(error));
        return login::kSuperUserPasswordKey + u'=' + *setting + u"\r\n"_s;
    }();
    return line;
}

QString ProgramDir::settingsText(const QString& http)
{
    return u"服务器=test.db\r\n登录名=sa\r\n密码=secret\r\n数据库=澄岚MIS\r\nHTTP="_s + http +
           u"\r\n单位名称=澄岚测试单位\r\n"_s;
}

void ProgramDir::touch(const QString& name, qint64 fileTime) const
{
    const QString path = file(name);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
    f.close();
    const qint64 unix100ns = fileTime - 11644473600LL * 10'000'000LL;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = unix100ns / 10'000'000LL;
    times[0].tv_nsec = times[1].tv_nsec = (unix100ns % 10'000'000LL) * 100;
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

std::unique_ptr<platform::Database> openDatabase(const ProgramDir& dir, const QString& name)
{
    auto db = std::make_unique<platform::Database>(u"test-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces));
    QString error;
    if (!db->open(u"Data Source='"_s + name + u"'"_s, dir.path(), &error))
        qWarning().noquote() << "cannot open test database:" << error;
    return db;
}

qint64 fileTimeOfStamp(qint32 stamp, quint32 low)
{
    return qint64((quint64(quint32(stamp)) << 32) | low);
}

} // namespace testing
