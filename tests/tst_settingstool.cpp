// The clmis-settings tool, run as administrators run it: text in, settings file out, and back.
#include "TestSupport.h"
#include "codec/PasswordRules.h"
#include "login/SuperUser.h"
#include "platform/Database.h"
#include "platform/Files.h"
#include "startup/SettingsFile.h"
#include "update/ReleaseSignature.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStringDecoder>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// The outcome of one run of the tool. exitCode stays -1 when the process did not start or finish,
// so every check of exitCode == 0 or > 0 fails in those cases.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// outputFile: standard output redirected into that file, as a shell's ">" does.
Run runTool(const QStringList& arguments, const QByteArray& input = {}, const QString& outputFile = {})
{
    QProcess tool;
    if (!outputFile.isEmpty())
        tool.setStandardOutputFile(outputFile);
    // The program started is the path that CLMIS_SETTINGS_TOOL expands to.
    tool.start(QStringLiteral(CLMIS_SETTINGS_TOOL), arguments);
    Run run;
    // If the process cannot start, the Qt error text goes into err, leaving exitCode at -1.
    if (!tool.waitForStarted(10000)) {
        run.err = tool.errorString().toUtf8();
        return run;
    }
    tool.write(input);
    // Closing the write channel gives the tool end of input; without it, a command reading
    // standard input would wait until the 30-second limit.
    tool.closeWriteChannel();
    // A timeout or a crash counts as a failed run: the process is killed, waited for, and reported
    // through err with exitCode still -1.
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit) {
        tool.kill();
        tool.waitForFinished();
        run.err = "clmis-settings did not finish";
        return run;
    }
    run.exitCode = tool.exitCode();
    // When outputFile is set, standard output went into that file, so out is empty.
    run.out = tool.readAllStandardOutput();
    run.err = tool.readAllStandardError();
    return run;
}

// Reports only whether the bytes decode as UTF-8 without an invalid sequence; the decoded text
// itself is not used.
bool isUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

// Truncates or creates the file, and returns true only when it opened and every byte was written.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Settings text with LF line ends. The password holds a blank, a semicolon and both quote kinds,
// and the server a comma, so the connection string has to quote them.
const QString kSettingsText = u"服务器=db-host,1444\n"
                              u"登录名=sa\n"
                              u"密码=p w;'x\"\n"
                              u"数据库=澄岚MIS\n"
                              u"HTTP=http://updates.example:8765/澄岚\n"
                              u"单位名称=澄岚测试单位\n"_s;

} // namespace

class SettingsToolTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void encodeThenDecode_data();
    void encodeThenDecode();
    void encodedFileOpensTheDatabase();
    void errors_data();
    void errors();
    void protectPassword_data();
    void protectPassword();
    void encodeWritesAFileForItsOwnerOnly_data();
    void encodeWritesAFileForItsOwnerOnly();
    void superUserPassword_data();
    void superUserPassword();
    void passwordFromInputRefused_data();
    void passwordFromInputRefused();
    void releaseKeys();
    void signReleaseFor_data();
    void signReleaseFor();
    void verifyReleaseRefuses_data();
    void verifyReleaseRefuses();
    void linesTheLauncherWouldNotTake_data();
    void linesTheLauncherWouldNotTake();
    void decodeRawOrEffective();
    void versionStamp();
};

void SettingsToolTest::encodeThenDecode_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addRow("LF line ends") << kSettingsText.toUtf8();
    // The same text with CR LF line ends; the decoded text must still equal the LF form.
    QTest::addRow("CR LF line ends") << QString(kSettingsText).replace(u"\n"_s, u"\r\n"_s).toUtf8();
    // The UTF-8 byte order mark must not reach the file: decode gives kSettingsText without it.
    QTest::addRow("byte order mark") << QByteArray("\xEF\xBB\xBF" + kSettingsText.toUtf8());
}

void SettingsToolTest::encodeThenDecode()
{
    QFETCH(QByteArray, input);
    testing::ProgramDir dir;
    QVERIFY(dir.isValid());

    // With no -o, encode reads the text from standard input and writes the file's bytes to
    // standard output.
    const Run encoded = runTool({u"encode"_s}, input);
    QVERIFY2(encoded.exitCode == 0, encoded.err.constData());
    // Clean settings text must give no warning at all on standard error.
    QVERIFY2(encoded.err.isEmpty(), encoded.err.constData());
    QVERIFY(!encoded.out.isEmpty());
    const QString file = dir.file(startup::kSettingsFileName);
    QVERIFY(writeFile(file, encoded.out));

    const Run decoded = runTool({u"decode"_s, file});
    QVERIFY2(decoded.exitCode == 0, decoded.err.constData());
    // Whatever line ends the input had, decode prints the text with LF line ends.
    QCOMPARE(QString::fromUtf8(decoded.out), kSettingsText);

    const Run connection = runTool({u"connection-string"_s, file});
    QVERIFY2(connection.exitCode == 0, connection.err.constData());
    // The password is braced because of its semicolon, while the server keeps its comma inside
    // single quotes; the tool ends the line with a newline.
    QCOMPARE(QString::fromUtf8(connection.out),
             u"Provider=SQLOLEDB.1;Password={p w;'x\"};Persist Security Info=False;User ID=sa;"
             u"Initial Catalog='澄岚MIS';Data Source='db-host,1444'\n"_s);

    // The launcher reads the same file to the same values.
    const startup::SettingsLoad load = startup::loadSettingsFile(file);
    QVERIFY2(load.settings.has_value(), qPrintable(load.detail));
    QCOMPARE(load.failure, startup::SettingsFailure::None);
    QCOMPARE(load.settings->服务器, u"db-host,1444"_s);
    QCOMPARE(load.settings->登录名, u"sa"_s);
    QCOMPARE(load.settings->密码, u"p w;'x\""_s);
    QCOMPARE(load.settings->数据库, u"澄岚MIS"_s);
    QCOMPARE(load.settings->HTTP, u"http://updates.example:8765/澄岚"_s);
    QCOMPARE(load.settings->单位名称, std::optional<QString>(u"澄岚测试单位"_s));
}

void SettingsToolTest::encodedFileOpensTheDatabase()
{
    testing::ProgramDir dir;
    QVERIFY(dir.isValid());
    // The server name test.db, opened with dir.path() below, is expected to reach the database
    // that createDatabase made in the folder.
    dir.createDatabase();
    const QByteArray text = "服务器=test.db\n登录名=sa\n密码=secret\n数据库=澄岚MIS\nHTTP=http://127.0.0.1:8765\n";
    const Run encoded = runTool({u"encode"_s}, text);
    QVERIFY2(encoded.exitCode == 0, encoded.err.constData());
    const QString file = dir.file(startup::kSettingsFileName);
    QVERIFY(writeFile(file, encoded.out));

    const startup::SettingsLoad load = startup::loadSettingsFile(file);
    QVERIFY2(load.settings.has_value(), qPrintable(load.detail));
    // The text has no 单位名称 line, so the field is unset rather than empty.
    QVERIFY(!load.settings->单位名称.has_value());
    // A fresh UUID gives this Database a name that no other test uses.
    platform::Database db(u"tst-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces));
    QString error;
    QVERIFY2(db.open(startup::connectionString(*load.settings), dir.path(), &error), qPrintable(error));
    QCOMPARE(db.backend(), platform::SqlBackend::Sqlite);
    // Reading a table of the created database is what shows that the connection string led there.
    QVERIFY2(db.read(u"SELECT 工号 FROM 员工档案"_s).ok(), "the settings did not lead to the database");
}

void SettingsToolTest::errors_data()
{
    QTest::addColumn<QStringList>("arguments"); // "FILE" stands for a file written with fileContent
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("fileContent"); // null: the file does not exist
    QTest::addColumn<QString>("messagePart");

    // All five keys the launcher needs; the rows add one line to it, so only that added line can
    // fail.
    const QByteArray valid = "服务器=srv\n登录名=sa\n密码=pw\n数据库=澄岚MIS\nHTTP=http://h\n";
    // "服务器" in GBK: not UTF-8.
    QTest::addRow("encode: input not UTF-8")
        << QStringList{u"encode"_s} << QByteArray("\xB7\xFE\xCE\xF1\xC6\xF7=srv\n") << QByteArray() << u"UTF-8"_s;
    // The text is valid UTF-8, but its last character has no GBK form, so encode must refuse at
    // the GBK step.
    QTest::addRow("encode: character outside GBK")
        << QStringList{u"encode"_s} << QByteArray(valid + "单位名称=澄岚\xF0\x9F\x98\x80\n") << QByteArray()
        << u"GBK"_s;
    // A required key without "=" is refused, and the message names that key.
    QTest::addRow("encode: known key without '='")
        << QStringList{u"encode"_s} << QByteArray("服务器=srv\n登录名=sa\n密码\n数据库=澄岚MIS\n") << QByteArray()
        << u"密码"_s;
    QTest::addRow("decode: missing file")
        << QStringList{u"decode"_s, u"FILE"_s} << QByteArray() << QByteArray() << u"注册信息.Ini"_s;
    QTest::addRow("connection-string: missing file")
        << QStringList{u"connection-string"_s, u"FILE"_s} << QByteArray() << QByteArray() << u"注册信息.Ini"_s;
    QTest::addRow("decode: two fields only") << QStringList{u"decode"_s, u"FILE"_s} << QByteArray()
                                             << QByteArray("\"澄岚MIS\",\"注册信息\"\r\n") << u"注册信息.Ini"_s;
    // QByteArray("") is not null, so an empty file is written, whereas QByteArray() means no file.
    QTest::addRow("decode: empty file") << QStringList{u"decode"_s, u"FILE"_s} << QByteArray() << QByteArray("")
                                        << u"注册信息.Ini"_s;
    QTest::addRow("unknown command") << QStringList{u"frobnicate"_s} << QByteArray() << QByteArray() << u"用法"_s;
    QTest::addRow("no command") << QStringList{} << QByteArray() << QByteArray() << u"用法"_s;
    QTest::addRow("decode without a file") << QStringList{u"decode"_s} << QByteArray() << QByteArray() << u"用法"_s;
    // encode takes no positional argument; an extra one is a usage error.
    QTest::addRow("encode with an argument")
        << QStringList{u"encode"_s, u"extra"_s} << valid << QByteArray() << u"用法"_s;
    QTest::addRow("encode -o without a file")
        << QStringList{u"encode"_s, u"-o"_s} << valid << QByteArray() << u"用法"_s;
    // The settings file holding "old" must be left as it was when encode -o refuses the text.
    QTest::addRow("encode -o: the old file stays")
        << QStringList{u"encode"_s, u"-o"_s, u"FILE"_s} << QByteArray("服务器=srv\n密码\n") << QByteArray("old")
        << u"密码"_s;
    // The path goes through the settings file's name into a folder that does not exist, so the
    // write fails.
    QTest::addRow("encode -o into a missing folder")
        << QStringList{u"encode"_s, u"-o"_s, u"FILE/../缺少的目录/注册信息.Ini"_s} << valid << QByteArray()
        << u"无法写入"_s;
    // A 超级用户口令 value that encode cannot use; the message names the key.
    QTest::addRow("encode: damaged super-user password")
        << QStringList{u"encode"_s, u"-o"_s, u"FILE"_s} << QByteArray(valid + "超级用户口令=JGFyZ29uMmlkJHY9MTk\n")
        << QByteArray() << u"超级用户口令"_s;
    // Unlike protect-password, super-user-password takes no password on the command line.
    QTest::addRow("super-user password as an argument")
        << QStringList{u"super-user-password"_s, u"Secret123"_s} << QByteArray() << QByteArray() << u"用法"_s;
    // A Base64 value that does not read as a release key.
    QTest::addRow("encode: 更新公钥 that is no key")
        << QStringList{u"encode"_s} << QByteArray(valid + "更新公钥=bm90IGEga2V5\n") << QByteArray() << u"更新公钥"_s;
    // Three copies of a well-formed key are refused; releaseKeys shows two keys separated by a
    // comma being accepted.
    const QByteArray someKey = update::encodeReleaseKey(QByteArray(32, 'k')).toLatin1();
    QTest::addRow("encode: 更新公钥 with three keys")
        << QStringList{u"encode"_s} << QByteArray(valid + "更新公钥=" + someKey + ',' + someKey + ',' + someKey + '\n')
        << QByteArray() << u"两个这样的公钥"_s;
    // FILE stands for both the key and the program here, and no file exists.
    QTest::addRow("sign-release: no key file")
        << QStringList{u"sign-release"_s, u"FILE"_s, u"FILE"_s, u"行政办公.EXE"_s, u"31300001"_s} << QByteArray()
        << QByteArray() << u"无法读取密钥文件"_s;
    QTest::addRow("sign-release: not a key file")
        << QStringList{u"sign-release"_s, u"FILE"_s, u"FILE"_s, u"行政办公.EXE"_s, u"31300001"_s} << QByteArray()
        << QByteArray("更新公钥=abc\n") << u"不是 generate-release-key 写出的密钥文件"_s;
    QTest::addRow("sign-release without the module")
        << QStringList{u"sign-release"_s, u"FILE"_s, u"FILE"_s} << QByteArray() << QByteArray() << u"用法"_s;
    // A version must be a number; the message quotes the text given.
    QTest::addRow("sign-release: a version that is no number")
        << QStringList{u"sign-release"_s, u"FILE"_s, u"FILE"_s, u"行政办公.EXE"_s, u"3130万"_s} << QByteArray()
        << QByteArray() << u"版本“3130万”无效"_s;
    // Without a version, sign-release takes it from the program file's time, and the file is not
    // there to read.
    QTest::addRow("sign-release: no version, and no file to take it from")
        << QStringList{u"sign-release"_s, u"FILE"_s, u"FILE"_s, u"行政办公.EXE"_s} << QByteArray() << QByteArray()
        << u"无法读取"_s;
    QTest::addRow("verify-release: a module without its version")
        << QStringList{u"verify-release"_s, u"FILE"_s, u"FILE"_s, u"行政办公.EXE"_s} << QByteArray() << QByteArray()
        << u"用法"_s;
    QTest::addRow("generate-release-key without a file")
        << QStringList{u"generate-release-key"_s} << QByteArray() << QByteArray() << u"用法"_s;
}

void SettingsToolTest::errors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, fileContent);
    QFETCH(QString, messagePart);

    testing::ProgramDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.file(startup::kSettingsFileName);
    if (!fileContent.isNull())
        QVERIFY(writeFile(file, fileContent));
    // Each "FILE" inside every argument is replaced, including the one in the missing-folder path,
    // which so starts from the settings file's path.
    arguments.replaceInStrings(u"FILE"_s, file);

    const Run run = runTool(arguments, input);
    // A value above zero rules out both success and the -1 of a run that never finished.
    QVERIFY2(run.exitCode > 0, run.err.constData());
    QVERIFY(!run.err.isEmpty());
    // Messages carry Chinese text, so standard error must be valid UTF-8.
    QVERIFY(isUtf8(run.err));
    QVERIFY2(QString::fromUtf8(run.err).contains(messagePart), run.err.constData());
    QVERIFY2(run.out.isEmpty(), run.out.constData());
    // A failing command never leaves a settings file of its own, nor touches the one there was.
    QCOMPARE(QFile::exists(file), !fileContent.isNull());
    if (!fileContent.isNull())
        QCOMPARE(readFile(file), fileContent);
    // The folder may hold only the file the row wrote, so a failing command leaves no stray or
    // partial file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size(),
             fileContent.isNull() ? 0 : 1);
}

// The password from standard input, read as super-user-password reads it; on the command line, where every local
// user can read it from the process list, still taken, with a warning. Either way the same protected form.
void SettingsToolTest::protectPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("asArgument");
    QTest::addColumn<QByteArray>("input");
    // An empty password is accepted as an argument, while on standard input it is refused (see
    // passwordFromInputRefused).
    QTest::addRow("argument: empty") << QString() << true << QByteArray();
    QTest::addRow("argument: letters and digits") << u"Abc123"_s << true << QByteArray();
    QTest::addRow("argument: blanks and Chinese") << u"密 码 澄岚 1a"_s << true << QByteArray();
    // The line end is not part of the password: LF and CR LF give the same result as the bare
    // argument.
    QTest::addRow("input: line end") << u"Abc123"_s << false << QByteArray("Abc123\n");
    QTest::addRow("input: CR LF") << u"Abc123"_s << false << QByteArray("Abc123\r\n");
    QTest::addRow("input: blanks and Chinese, no line end")
        << u"密 码 澄岚 1a"_s << false << QByteArray("密 码 澄岚 1a");
}

void SettingsToolTest::protectPassword()
{
    QFETCH(QString, password);
    QFETCH(bool, asArgument);
    QFETCH(QByteArray, input);
    const Run run = asArgument ? runTool({u"protect-password"_s, password}) : runTool({u"protect-password"_s}, input);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // The printed form must equal what codec::个人登录密码 gives for the same password, followed by a
    // newline.
    QCOMPARE(QString::fromUtf8(run.out), codec::个人登录密码(password) + u'\n');
    // The empty password prints just a newline; any other must not come out as itself.
    if (password.isEmpty())
        QCOMPARE(run.out, QByteArray("\n"));
    else
        QVERIFY(QString::fromUtf8(run.out).trimmed() != password);
    // Reading from standard input gives no warning, so standard error stays empty.
    if (!asArgument) {
        QVERIFY2(run.err.isEmpty(), run.err.constData());
        return;
    }
    const QString warning = QString::fromUtf8(run.err);
    // The warning for an argument must contain all three terms checked here.
    QVERIFY2(warning.contains(u"进程列表"_s) && warning.contains(u"历史记录"_s) && warning.contains(u"标准输入"_s),
             run.err.constData());
}

void SettingsToolTest::encodeWritesAFileForItsOwnerOnly_data()
{
    QTest::addColumn<bool>("toStandardOutput"); // else with -o
    QTest::addColumn<bool>("fileBefore");       // a file readable by everybody is there already
    QTest::addRow("-o, new file") << false << false;
    QTest::addRow("-o over a file readable by all") << false << true;
    QTest::addRow("standard output into a new file") << true << false;
    QTest::addRow("standard output into a file readable by all") << true << true;
}

void SettingsToolTest::encodeWritesAFileForItsOwnerOnly()
{
    QFETCH(bool, toStandardOutput);
    QFETCH(bool, fileBefore);
    testing::ProgramDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.file(startup::kSettingsFileName);
    if (fileBefore) {
        // The old file is made readable by group and others, to show that encode narrows the
        // permissions of a file that is already there.
        QVERIFY(writeFile(file, "old"));
        QVERIFY(
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    // In the standard-output case the file is created by runTool's redirection, not by the tool,
    // yet it must still end up owner-only.
    const Run run = toStandardOutput ? runTool({u"encode"_s}, kSettingsText.toUtf8(), file)
                                     : runTool({u"encode"_s, u"-o"_s, file}, kSettingsText.toUtf8());
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    QVERIFY(run.out.isEmpty());

    // The file holds the database password, only scrambled.
    QCOMPARE(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
    const startup::SettingsLoad load = startup::loadSettingsFile(file);
    QVERIFY2(load.settings.has_value(), qPrintable(load.detail));
    QCOMPARE(load.settings->密码, u"p w;'x\""_s);
    // Only the settings file may remain in the folder, so no temporary file is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{startup::kSettingsFileName});
}

void SettingsToolTest::superUserPassword_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("weak"); // a warning on standard error
    QTest::addRow("line end") << QByteArray("Zhu-Guan 2026\n") << u"Zhu-Guan 2026"_s << false;
    QTest::addRow("CR LF") << QByteArray("Zhu-Guan 2026\r\n") << u"Zhu-Guan 2026"_s << false;
    // Without a line end, the blanks at both ends are part of the password.
    QTest::addRow("no line end, blanks kept") << QByteArray(" Zhu-Guan 2026 ") << u" Zhu-Guan 2026 "_s << false;
    QTest::addRow("Chinese") << QByteArray("主管口令 Ab1") << u"主管口令 Ab1"_s << false;
    QTest::addRow("weak") << QByteArray("zhuguan\n") << u"zhuguan"_s << true;
}

void SettingsToolTest::superUserPassword()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, password);
    QFETCH(bool, weak);
    const Run run = runTool({u"super-user-password"_s}, input);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Standard error holds something only for the weak password, and what it holds must contain 弱.
    QCOMPARE(!run.err.isEmpty(), weak);
    QVERIFY2(QString::fromUtf8(run.err).contains(u"弱"_s) == weak, run.err.constData());
    QVERIFY(run.out.startsWith("超级用户口令="));
    QVERIFY(run.out.endsWith('\n'));
    // The password as typed must not appear in the printed line.
    QVERIFY(!run.out.contains(input.trimmed()));

    // The line goes into the settings text as it is; the launcher then knows the password, and only that one.
    testing::ProgramDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.file(startup::kSettingsFileName);
    // kSettingsText ends with a newline, so the printed line is appended as a line of its own.
    const Run encoded = runTool({u"encode"_s, u"-o"_s, file}, kSettingsText.toUtf8() + run.out);
    QVERIFY2(encoded.exitCode == 0, encoded.err.constData());
    const startup::SettingsLoad load = startup::loadSettingsFile(file);
    QVERIFY2(load.settings && load.settings->超级用户口令, qPrintable(load.detail));
    QString error;
    // superUserPasswordHash turns the 超级用户口令 value into the stored hash, and isSuperUserPassword
    // then checks candidates against it.
    const std::optional<QByteArray> hash = login::superUserPasswordHash(*load.settings->超级用户口令, &error);
    QVERIFY2(hash, qPrintable(error));
    QVERIFY(login::isSuperUserPassword(*hash, password));
    // The same password with a line end must not match, so the newline read from input was not
    // hashed with it.
    QVERIFY(!login::isSuperUserPassword(*hash, password.trimmed() + u'\n'));
    QVERIFY(!login::isSuperUserPassword(*hash, u"qardemofplux8461"_s));
}

// What super-user-password and protect-password refuse to read as a password: nothing is printed.
void SettingsToolTest::passwordFromInputRefused_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("messagePart");
    // Both commands get the same four inputs; row names start with the command so they stay
    // unique.
    for (const QString& command : {u"super-user-password"_s, u"protect-password"_s}) {
        const QByteArray name = command.toUtf8();
        QTest::addRow("%s: nothing", name.constData()) << command << QByteArray() << u"不能为空"_s;
        // A line of only blanks counts as empty, though blanks inside a password are kept (see
        // superUserPassword).
        QTest::addRow("%s: only blanks", name.constData()) << command << QByteArray("  \n") << u"不能为空"_s;
        QTest::addRow("%s: two lines", name.constData()) << command << QByteArray("Zhu-Guan\n2026\n") << u"一行"_s;
        // These bytes are not valid UTF-8, and the message must say UTF-8.
        QTest::addRow("%s: not UTF-8", name.constData())
            << command << QByteArray("\xD6\xF7\xB9\xDC 2026\n") << u"UTF-8"_s;
    }
}

void SettingsToolTest::passwordFromInputRefused()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, input);
    QFETCH(QString, messagePart);
    const Run run = runTool({command}, input);
    // A refused password gives exactly 1, the same code verifyReleaseRefuses expects.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(QString::fromUtf8(run.err).contains(messagePart), run.err.constData());
    QVERIFY(run.out.isEmpty());
}

// The administrator's release keys: generate-release-key writes the secret key for its owner alone and prints the
// settings line with the public key; sign-release writes the signature the launcher checks beside the file.
void SettingsToolTest::releaseKeys()
{
    testing::ProgramDir dir;
    QVERIFY(dir.isValid());
    const auto contentOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QString key = dir.file(u"release.key"_s);
    const Run generated = runTool({u"generate-release-key"_s, key});
    QVERIFY2(generated.exitCode == 0, generated.err.constData());
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Masked as in encodeWritesAFileForItsOwnerOnly: the secret key file must be owner read and
    // write only.
    QCOMPARE(QFileInfo(key).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), ownerOnly);
    const QString line = QString::fromUtf8(generated.out);
    // Exactly one line is printed, the 更新公钥 line.
    QVERIFY2(line.startsWith(u"更新公钥="_s) && line.endsWith(u'\n') && line.count(u'\n') == 1, qPrintable(line));
    // Everything after the first "=", Base64 padding included, is decoded back into the public
    // key.
    const std::optional<QByteArray> publicKey = update::decodeReleaseKey(line.section(u'=', 1).trimmed());
    QVERIFY(publicKey);

    // Never over a key that is there: every release signed with it depends on it.
    const QByteArray secret = contentOf(key);
    // A second run over the same path must fail, print nothing and leave the secret bytes
    // unchanged.
    const Run again = runTool({u"generate-release-key"_s, key});
    QVERIFY(again.exitCode > 0);
    QVERIFY(again.out.isEmpty());
    QCOMPARE(contentOf(key), secret);

    QVERIFY(QDir().mkpath(dir.file(u"v2"_s)));
    const QString program = dir.file(u"v2/xzbg.exe"_s);
    QVERIFY(writeFile(program, QByteArray(3 * 1024 * 1024 + 5, 'p')));
    // Signed for an explicit module and version, so the signature must name exactly those.
    const Run signedRelease = runTool({u"sign-release"_s, key, program, u"行政办公.EXE"_s, u"31300001"_s});
    QVERIFY2(signedRelease.exitCode == 0, signedRelease.err.constData());
    // The signature goes into a file beside the program, with ".sig" appended to its name.
    const update::ReleaseSignature signature = update::readReleaseSignature(contentOf(program + u".sig"_s));
    QCOMPARE(int(signature.form), int(update::ReleaseSignature::Form::Current));
    QCOMPARE(signature.subject, (update::ReleaseSubject{u"行政办公.EXE"_s, 31300001}));
    // The signature is checked in the test process with the printed public key, independently of
    // the tool.
    QVERIFY(update::verifyReleaseFile(program, signature, {*publicKey}));

    // The public key printed again from the key file, and the administrator's own check of a release with it, or with
    // a settings file that carries it.
    const Run printedAgain = runTool({u"public-key"_s, key});
    QVERIFY2(printedAgain.exitCode == 0, printedAgain.err.constData());
    // public-key reads the secret key file and must print the very line that generate-release-key
    // printed.
    QCOMPARE(printedAgain.out, generated.out);
    const QString publicKeyFile = dir.file(u"release.pub"_s);
    QVERIFY(writeFile(publicKeyFile, printedAgain.out));
    const QString settingsFile = dir.file(startup::kSettingsFileName);
    QVERIFY(runTool({u"encode"_s, u"-o"_s, settingsFile},
                    "服务器=srv\n登录名=sa\n密码=pw\n数据库=澄岚MIS\nHTTP=http://h\n" + generated.out)
                .exitCode == 0);
    // verify-release accepts either a file holding just the 更新公钥 line or an encoded settings file
    // that carries it.
    for (const QString& keyFile : {publicKeyFile, settingsFile}) {
        const Run verified = runTool({u"verify-release"_s, keyFile, program});
        QVERIFY2(verified.exitCode == 0, verified.err.constData());
        QCOMPARE(QString::fromUtf8(verified.out),
                 u"签名正确：%1 是“行政办公.EXE”版本 31300001 的发布文件\n"_s.arg(program));
    }
    // A settings file with the next key beside this one (the change of keys): either key's signature is taken.
    const std::optional<update::ReleaseKeyPair> next = update::generateReleaseKey();
    QVERIFY(next);
    // Two keys are separated by a comma, the new one first; mid after the first "=" takes the old
    // key with its trailing newline.
    QVERIFY(runTool({u"encode"_s, u"-o"_s, settingsFile},
                    "服务器=srv\n登录名=sa\n密码=pw\n数据库=澄岚MIS\nHTTP=http://h\n更新公钥=" +
                        update::encodeReleaseKey(next->publicKey).toLatin1() + ',' +
                        generated.out.mid(generated.out.indexOf('=') + 1))
                .exitCode == 0);
    const Run verifiedWithTwo = runTool({u"verify-release"_s, settingsFile, program});
    QVERIFY2(verifiedWithTwo.exitCode == 0, verifiedWithTwo.err.constData());
    // public-key needs the secret key file; given the public one, it fails with 1 and prints
    // nothing.
    const Run notAKey = runTool({u"public-key"_s, publicKeyFile});
    QCOMPARE(notAKey.exitCode, 1);
    QVERIFY(notAKey.out.isEmpty());

    // Same size but different bytes: the old signature must now fail, both in this process and
    // through the tool.
    QVERIFY(writeFile(program, QByteArray(3 * 1024 * 1024 + 5, 'q')));
    QVERIFY(!update::verifyReleaseFile(program, signature, {*publicKey}));
    const Run tampered = runTool({u"verify-release"_s, publicKeyFile, program});
    QCOMPARE(tampered.exitCode, 1);
    QVERIFY2(QString::fromUtf8(tampered.err).contains(u"签名不正确"_s), tampered.err.constData());
    QVERIFY(tampered.out.isEmpty());
    // The settings file is removed before the last part writes it again from encode's standard
    // output.
    QVERIFY(QFile::remove(settingsFile));

    // The printed line goes into the settings text as it is, and the launcher reads the same key from the file.
    const Run encoded =
        runTool({u"encode"_s}, "服务器=srv\n登录名=sa\n密码=pw\n数据库=澄岚MIS\nHTTP=http://h\n" + generated.out);
    QVERIFY2(encoded.exitCode == 0, encoded.err.constData());
    const QString file = dir.file(startup::kSettingsFileName);
    QVERIFY(writeFile(file, encoded.out));
    const startup::SettingsLoad load = startup::loadSettingsFile(file);
    QVERIFY2(load.settings && load.settings->更新公钥, qPrintable(load.detail));
    // The key the launcher reads from the file must decode to the same bytes as the printed key.
    QCOMPARE(update::decodeReleaseKey(*load.settings->更新公钥), publicKey);
}

// sign-release signs a release for the module and version of its version row; without a version, for the version
// stamp of the file's time, the launcher's rule, and it says which so that the row gets the same. verify-release
// then names them, and, given the row's, holds the signature to them.
void SettingsToolTest::signReleaseFor_data()
{
    QTest::addColumn<QStringList>("row"); // what follows the key and the file on sign-release's command line
    QTest::addColumn<QString>("module");  // what the signature must name
    QTest::addColumn<qint64>("version");
    QTest::addColumn<QStringList>("notices"); // on standard error

    QTest::addRow("module and version") << QStringList{u"行政办公.EXE"_s, u"31300001"_s} << u"行政办公.EXE"_s
                                        << qint64(31300001) << QStringList{u"签名的是“行政办公.EXE”版本 31300001"_s};
    // The file's time is set to match the stamp 31300000, so without a version that stamp is
    // signed. The second notice tells which Version the row should hold.
    QTest::addRow("the version from the file's time")
        << QStringList{u"行政办公.EXE"_s} << u"行政办公.EXE"_s << qint64(31300000)
        << QStringList{u"签名的是“行政办公.EXE”版本 31300000"_s, u"“行政办公.EXE”这一行的 Version 应为 31300000"_s};
    // A module name without an upper-case .EXE only draws a warning; the signature is still made
    // for the name as given.
    QTest::addRow("a module name without .EXE") << QStringList{u"行政办公"_s, u"0"_s} << u"行政办公"_s << qint64(0)
                                                << QStringList{u"警告：模块名“行政办公”不以 .EXE（大写）结尾"_s};
    // The launcher compares the name letter for letter.
    QTest::addRow("a module name ending in .exe")
        << QStringList{u"行政办公.exe"_s, u"0"_s} << u"行政办公.exe"_s << qint64(0)
        << QStringList{u"警告：模块名“行政办公.exe”不以 .EXE（大写）结尾"_s};
}

void SettingsToolTest::signReleaseFor()
{
    QFETCH(QStringList, row);
    QFETCH(QString, module);
    QFETCH(qint64, version);
    QFETCH(QStringList, notices);
    testing::ProgramDir dir;
    QVERIFY(dir.isValid());
    const QString key = dir.file(u"release.key"_s);
    const Run generated = runTool({u"generate-release-key"_s, key});
    QVERIFY2(generated.exitCode == 0, generated.err.constData());
    const QString publicKeyFile = dir.file(u"release.pub"_s);
    QVERIFY(writeFile(publicKeyFile, generated.out));
    const QString program = dir.file(u"xzbg_v3.exe"_s);
    QVERIFY(writeFile(program, QByteArray(70000, 'p')));
    // Sets the program's file time to the one whose version stamp is 31300000, used when the row
    // gives no version.
    dir.touch(u"xzbg_v3.exe"_s, testing::fileTimeOfStamp(31'300'000));

    const Run signedRelease = runTool(QStringList{u"sign-release"_s, key, program} + row);
    QVERIFY2(signedRelease.exitCode == 0, signedRelease.err.constData());
    // sign-release prints nothing on standard output; its notices go to standard error.
    QVERIFY(signedRelease.out.isEmpty());
    for (const QString& notice : std::as_const(notices))
        QVERIFY2(QString::fromUtf8(signedRelease.err).contains(notice), signedRelease.err.constData());
    const update::ReleaseSignature signature = update::readReleaseSignature(readFile(program + u".sig"_s));
    QCOMPARE(int(signature.form), int(update::ReleaseSignature::Form::Current));
    QCOMPARE(signature.subject, (update::ReleaseSubject{module, version}));

    // Giving the module and version makes verify-release hold the signature to them.
    const Run verified = runTool({u"verify-release"_s, publicKeyFile, program, module, QString::number(version)});
    QVERIFY2(verified.exitCode == 0, verified.err.constData());
    QCOMPARE(QString::fromUtf8(verified.out),
             u"签名正确：%1 是“%2”版本 %3 的发布文件\n"_s.arg(program, module).arg(version));
}

// What verify-release refuses, as the launcher would: exit code 1, nothing on standard output, the reason on
// standard error.
void SettingsToolTest::verifyReleaseRefuses_data()
{
    QTest::addColumn<QString>("signature"); // what lies beside the program
    QTest::addColumn<QStringList>("row");   // the version row's module and version, when given
    QTest::addColumn<QString>("messagePart");

    const QStringList officeRow{u"行政办公.EXE"_s, u"31300001"_s};
    // The bytes of a current signature without the part that names the module and version, as the
    // earlier form was.
    QTest::addRow("signed the earlier way")
        << u"earlier"_s << QStringList() << u"是旧格式的签名（只有 64 字节，没有写明模块和版本）"_s;
    // Signed for another module than the row's, so refused only because the row is given.
    QTest::addRow("signed for another module than the row's")
        << u"other module"_s << officeRow
        << u"签名是为“人力资源.EXE”版本 31300001 签的，不是为“行政办公.EXE”版本 31300001 签的"_s;
    QTest::addRow("signed for another version than the row's")
        << u"other version"_s << officeRow
        << u"签名是为“行政办公.EXE”版本 31300000 签的，不是为“行政办公.EXE”版本 31300001 签的"_s;
    // A real signature, but of a different file, so it fails even without a row.
    QTest::addRow("another file's signature")
        << u"other file"_s << QStringList() << u"签名不正确：%1 不是用这个公钥的密钥为“行政办公.EXE”版本 31300001"_s;
    // One byte short is enough for the file not to be read as a signature at all.
    QTest::addRow("cut short by a byte") << u"short"_s << QStringList() << u"%1 不是签名文件"_s;
    QTest::addRow("not a signature") << u"text"_s << QStringList() << u"%1 不是签名文件"_s;
    QTest::addRow("the row's version no number")
        << u"valid"_s << QStringList{u"行政办公.EXE"_s, u"v2"_s} << u"版本“v2”无效"_s;
}

void SettingsToolTest::verifyReleaseRefuses()
{
    QFETCH(QString, signature);
    QFETCH(QStringList, row);
    QFETCH(QString, messagePart);
    testing::ProgramDir dir;
    QVERIFY(dir.isValid());
    const std::optional<update::ReleaseKeyPair> pair = update::generateReleaseKey();
    QVERIFY(pair);
    const QString key = dir.file(u"release.key"_s);
    QVERIFY(writeFile(key, pair->secretKey.toBase64() + '\n'));
    const QString publicKeyFile = dir.file(u"release.pub"_s);
    QVERIFY(writeFile(publicKeyFile, "更新公钥=" + update::encodeReleaseKey(pair->publicKey).toUtf8() + '\n'));
    const QString program = dir.file(u"xzbg_v3.exe"_s);
    const QString other = dir.file(u"rlzy_v3.exe"_s);
    QVERIFY(writeFile(program, QByteArray(70000, 'p')));
    QVERIFY(writeFile(other, QByteArray(70000, 'q')));

    // Signs in the test process. qFatal ends the whole test run if signing fails, since every row
    // needs these bytes.
    const auto signatureOf = [&](const QString& file, const update::ReleaseSubject& subject) {
        QString error;
        const std::optional<QByteArray> made = update::signReleaseFile(file, subject, pair->secretKey, &error);
        if (!made)
            qFatal("cannot sign: %s", qPrintable(error));
        return *made;
    };
    const QByteArray valid = signatureOf(program, {u"行政办公.EXE"_s, 31300001});
    // Keyed by the signature column's names; the chosen bytes are written beside the program as
    // its .sig file.
    const QMap<QString, QByteArray> signatures{
        {u"valid"_s, valid},
        {u"earlier"_s, valid.right(update::kReleaseSignatureBytes)},
        {u"other module"_s, signatureOf(program, {u"人力资源.EXE"_s, 31300001})},
        {u"other version"_s, signatureOf(program, {u"行政办公.EXE"_s, 31300000})},
        {u"other file"_s, signatureOf(other, {u"行政办公.EXE"_s, 31300001})},
        {u"short"_s, valid.chopped(1)},
        {u"text"_s, "签名\n"},
    };
    const QString signaturePath = program + u".sig"_s;
    QVERIFY(writeFile(signaturePath, signatures.value(signature)));

    const Run run = runTool(QStringList{u"verify-release"_s, publicKeyFile, program} + row);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.isEmpty(), run.out.constData());
    // "%1" in the expected message stands for the signature's path.
    QVERIFY2(QString::fromUtf8(run.err).contains(messagePart.replace(u"%1"_s, signaturePath)), run.err.constData());
    // Without the row, a signature passes for what it names.
    const bool validAlone = QStringList{u"valid"_s, u"other module"_s, u"other version"_s}.contains(signature);
    // The three signatures made for this very file pass when no row is given; the damaged,
    // old-form and other-file ones still fail.
    QCOMPARE(runTool({u"verify-release"_s, publicKeyFile, program}).exitCode, validAlone ? 0 : 1);
}

void SettingsToolTest::linesTheLauncherWouldNotTake_data()
{
    QTest::addColumn<QByteArray>("line"); // added to a valid settings text, as its line 6
    QTest::addColumn<QString>("messagePart");
    QTest::addRow("blanks around =") << QByteArray("HTTP = http://other\n") << u"第 6 行：设置项“HTTP ”的前后有空白"_s;
    QTest::addRow("unknown key") << QByteArray("备注=不属于启动程序的行\n")
                                 << u"第 6 行：“备注”不是启动程序认识的设置项"_s;
    QTest::addRow("key in another case")
        << QByteArray("http=http://other\n")
        << u"第 6 行：“http”不是启动程序认识的设置项，这一行会被忽略（是否应为“HTTP”？）"_s;
    QTest::addRow("second = in a value") << QByteArray("密码=ab=cd\n") << u"第 6 行：“密码”的值里还有一个“="_s;
    QTest::addRow("blank after =") << QByteArray("单位名称= 澄岚\n") << u"第 6 行：“单位名称=”后面的空白"_s;
    QTest::addRow("a key twice") << QByteArray("HTTP=http://other\n") << u"第 5 行：设置项“HTTP”在后面又出现了一次"_s;
    QTest::addRow("line without =") << QByteArray("密码是 pw\n") << u"第 6 行：这一行没有“=”"_s;
    // Values the launcher reads and puts its default in place of.
    QTest::addRow("encryption that is none of the three")
        << QByteArray("加密连接=maybe\n") << u"第 6 行：加密连接不是“是”“否”“不验证证书”之一"_s;
    QTest::addRow("a time limit of 0") << QByteArray("语句时限=0\n") << u"第 6 行：语句时限不是 1 到 3600 的整数"_s;
    // Of a key given twice the launcher takes the later line, and that is the one named.
    QTest::addRow("a time limit of 0 after a good one")
        << QByteArray("语句时限=10\n语句时限=0\n") << u"第 7 行：语句时限不是 1 到 3600 的整数"_s;
    QTest::addRow("an interval in words")
        << QByteArray("待办刷新间隔=五分钟\n") << u"第 6 行：待办刷新间隔不是 0 到 1440 的整数"_s;
}

// encode refuses what the launcher would ignore or cut, and names the line; --force writes it all the same.
void SettingsToolTest::linesTheLauncherWouldNotTake()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, messagePart);
    const QByteArray text = "服务器=srv\n登录名=sa\n密码=pw\n数据库=澄岚MIS\nHTTP=http://h\n" + line;
    testing::ProgramDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.file(startup::kSettingsFileName);
    // An existing file, so it can be checked that a refusal leaves it as it was.
    QVERIFY(writeFile(file, "old"));

    const Run refused = runTool({u"encode"_s, u"-o"_s, file}, text);
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(QString::fromUtf8(refused.err).contains(messagePart), refused.err.constData());
    // The refusal must point to --force as the way to write it anyway.
    QVERIFY2(QString::fromUtf8(refused.err).contains(u"--force"_s), refused.err.constData());
    QCOMPARE(readFile(file), QByteArray("old"));
    // Refused without -o as well, with nothing on standard output.
    const Run refusedToOutput = runTool({u"encode"_s}, text);
    QCOMPARE(refusedToOutput.exitCode, 1);
    QVERIFY(refusedToOutput.out.isEmpty());

    const Run forced = runTool({u"encode"_s, u"--force"_s, u"-o"_s, file}, text);
    QVERIFY2(forced.exitCode == 0, forced.err.constData());
    // With --force, the same message is printed, marked as a warning.
    QVERIFY2(QString::fromUtf8(forced.err).contains(u"警告："_s + messagePart), forced.err.constData());
    const startup::SettingsLoad load = startup::loadSettingsFile(file);
    QVERIFY2(load.settings.has_value(), qPrintable(load.detail));
    // The text written into the file has CR LF line ends, whatever the input used.
    QCOMPARE(load.text, QString::fromUtf8(text).replace(u"\n"_s, u"\r\n"_s));
}

// decode prints the text as it stands and says so; decode --effective prints what the launcher takes from it.
void SettingsToolTest::decodeRawOrEffective()
{
    testing::ProgramDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.file(startup::kSettingsFileName);
    const QByteArray text = "服务器=srv\n登录名=sa\n密码=ab=cd\n数据库=澄岚MIS\nHTTP=http://a\n更新公钥 = q80rAQ\n"
                            "HTTP=http://b\n待办刷新间隔=五分钟\n";
    QVERIFY(runTool({u"encode"_s, u"--force"_s, u"-o"_s, file}, text).exitCode == 0);

    const Run raw = runTool({u"decode"_s, file});
    QCOMPARE(raw.exitCode, 0);
    // decode prints the text byte for byte as it was given.
    QCOMPARE(raw.out, text);
    // Standard error says this is the text as written, points to decode --effective and names the
    // line-6 problem.
    QVERIFY2(QString::fromUtf8(raw.err).contains(u"原文"_s) && raw.err.contains("decode --effective"),
             raw.err.constData());
    QVERIFY2(QString::fromUtf8(raw.err).contains(u"第 6 行"_s), raw.err.constData());

    const Run effective = runTool({u"decode"_s, u"--effective"_s, file});
    QCOMPARE(effective.exitCode, 0);
    // Only what the launcher takes: 密码 cut to "ab", the later HTTP, no 更新公钥 line, and the interval
    // kept as written.
    QCOMPARE(QString::fromUtf8(effective.out),
             u"服务器=srv\n登录名=sa\n密码=ab\n数据库=澄岚MIS\nHTTP=http://b\n待办刷新间隔=五分钟\n"_s);
    // Standard error explains that the interval will be taken as the default of 5 minutes.
    QVERIFY2(QString::fromUtf8(effective.err).contains(u"按默认的 5 分钟计"_s), effective.err.constData());
    QVERIFY2(QString::fromUtf8(effective.err).contains(u"第 6 行：设置项“更新公钥 ”"_s), effective.err.constData());

    // With no file named, the exit code is 2, unlike the 1 of the refusals.
    const Run wrong = runTool({u"decode"_s, u"--effective"_s});
    QCOMPARE(wrong.exitCode, 2);
    QVERIFY(wrong.out.isEmpty());
}

void SettingsToolTest::versionStamp()
{
    testing::ProgramDir dir;
    QVERIFY(dir.isValid());
    constexpr qint32 stamp = 31'300'000;
    // The file's time is set from the stamp, so the tool must print that stamp back.
    dir.touch(u"xzbg_v3.exe"_s, testing::fileTimeOfStamp(stamp));
    const Run ofFile = runTool({u"version-stamp"_s, dir.file(u"xzbg_v3.exe"_s)});
    QVERIFY2(ofFile.exitCode == 0, ofFile.err.constData());
    QCOMPARE(ofFile.out, QByteArray::number(stamp) + '\n');

    // The current time, converted into 100-nanosecond ticks from the file-time epoch, gives the
    // stamp expected just before the tool runs.
    const qint32 before = platform::versionStamp(
        (QDateTime::currentSecsSinceEpoch() + platform::kFileTimeEpochOffsetSeconds) * 10'000'000LL);
    const Run now = runTool({u"version-stamp"_s, u"--now"_s});
    QVERIFY2(now.exitCode == 0, now.err.constData());
    const qint32 printed = now.out.trimmed().toInt();
    // The stamp may move on by one between that reading and the tool's own, so either value is
    // accepted.
    QVERIFY2(printed == before || printed == before + 1, now.out.constData());

    // A file that is not there gives exit code 1 and prints nothing.
    const Run missing = runTool({u"version-stamp"_s, dir.file(u"none.exe"_s)});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY(missing.out.isEmpty());
}

QTEST_GUILESS_MAIN(SettingsToolTest)
#include "tst_settingstool.moc"
