/*
 * Holds the launcher's user-facing texts as inline QString constants, so every translation unit
 * shares one definition of each. The shell's own messages sit in startup::text and the support
 * report's in the nested startup::text::report. Texts with %1 or %2 are templates that callers
 * fill with QString::arg, and the comment above each says what goes into each placeholder.
 */
#pragma once

#include <QString>

// The shell's own texts, in one place.
namespace startup::text {

// StartUp::onWindowActivated shows this when LogInText returns false without having ended the
// program. After a missing or unusable settings file, no update server or a failed connection, the
// user therefore sees that message first and then this one, and the launcher exits with code 1.
inline const QString kCannotConnect = QStringLiteral("无法连接数据库，请联系网络管理员");
// Holds its own CR LF line break; connectionFailed appends a blank line and the server's reason
// after it when there is one.
inline const QString kConnectionFailed = QStringLiteral("数据库连接失败！\r\n请联系系统管理员或等一会儿再使用系统");
// The caption of both the missing-settings message and every connection failure.
inline const QString kConnectionTitle = QStringLiteral("连接提示");
// Shown when HTTP is empty or exactly kNoUpdateServerValue; LogInText then returns false before
// any database connection is tried.
inline const QString kNoUpdateServer = QStringLiteral("没有设置升级服务器地址，系统无法升级。");
// Asked with Yes and No; only Yes starts the updater.
inline const QString kNewerLauncher = QStringLiteral("发现有新版本的澄岚MIS");
// The error text from starting the updater is appended directly after it; the launcher then goes
// on with its present version.
inline const QString kUpdaterFailed = QStringLiteral("无法启动升级程序 DORezizu.exe：");
// Compared exactly with the settings' HTTP value; that value counts as no update server, the same
// as an empty one.
inline const QString kNoUpdateServerValue = QStringLiteral("无");

} // namespace startup::text

// The support report's texts (SupportReport), in one place.
namespace startup::text::report {

// %1: the time it was made
inline const QString kTitle = QStringLiteral("澄岚MIS 支持报告（%1）");
inline const QString kProgram = QStringLiteral("程序");
inline const QString kDesktop = QStringLiteral("桌面");
inline const QString kSettings = QStringLiteral("设置");
inline const QString kDatabase = QStringLiteral("数据库");
inline const QString kUpdateServer = QStringLiteral("升级服务器");
inline const QString kReleaseKey = QStringLiteral("更新公钥与发布签名");
inline const QString kWarnings = QStringLiteral("本次检查中记下的警告");
// %1: the log file, %2: how many lines
inline const QString kLogTail = QStringLiteral("日志 %1 的最后 %2 行");
// %1: the log file, as in kLogTail.
inline const QString kNoLog = QStringLiteral("没有日志（%1 不存在，或无法读取）");

// %1: the version, %2: the commit
inline const QString kVersion = QStringLiteral("版本：clmis %1（提交 %2）");
inline const QString kProgramDir = QStringLiteral("程序目录：");
inline const QString kSettingsFile = QStringLiteral("设置文件：");

inline const QString kUnset = QStringLiteral("未设置");
// %1: the value, %2: the variable
inline const QString kSessionType = QStringLiteral("会话类型：%1（%2）");
// %1: the value, %2: the variable, as in kSessionType.
inline const QString kDesktopName = QStringLiteral("桌面环境：%1（%2）");
inline const QString kXDisplay = QStringLiteral("X 显示（DISPLAY）：");
// This text and kXSilent begin with their own comma, so each is written on the same line, after
// the DISPLAY value.
inline const QString kXAnswers = QStringLiteral("，有 X 服务器应答");
inline const QString kXSilent = QStringLiteral("，没有 X 服务器应答：启动程序无法在这里打开窗口");
inline const QString kWaylandDisplay = QStringLiteral("Wayland 显示（WAYLAND_DISPLAY）：");
inline const QString kPlatformChosen = QStringLiteral("显示平台：xcb（X11；DISPLAY 已设置，由启动程序选定）");
// %1: QT_QPA_PLATFORM
inline const QString kPlatformAsked = QStringLiteral("显示平台：%1（按 QT_QPA_PLATFORM 的指定）");
inline const QString kPlatformQt = QStringLiteral("显示平台：由 Qt 自己选择（没有 DISPLAY，也没有 QT_QPA_PLATFORM）");

inline const QString kSecretsMasked =
    QStringLiteral("（以下是启动程序实际读到的设置；密码、超级用户口令和更新公钥已隐藏）");
inline const QString kLinesNotTaken = QStringLiteral("启动程序不按原样采用的行：");
// %1: the message
inline const QString kWouldShow = QStringLiteral("启动程序会显示：%1");
// %1: the message, as in kWouldShow.
inline const QString kWouldAsk = QStringLiteral("启动程序会询问：%1（本报告回答“否”）");

// %1: the file.
inline const QString kEmbeddedFile = QStringLiteral("连接：本机上的嵌入式数据库文件 %1");
// %1: the server, %2: the database, %3: the driver
inline const QString kServerConnection = QStringLiteral("连接：%1，数据库 %2，经 %3");
// %1: the server.
inline const QString kSqlServer = QStringLiteral("SQL Server 服务器 %1");
// %1: the server.
inline const QString kPostgres = QStringLiteral("PostgreSQL 服务器 %1");
// %1: the ODBC driver's name
inline const QString kOdbcDriver = QStringLiteral("ODBC 驱动程序“%1”");
inline const QString kLibpq = QStringLiteral("libpq");
inline const QString kServerVersion = QStringLiteral("服务器版本：");
inline const QString kNoFacts = QStringLiteral("无法读出服务器版本和加密情况：");
inline const QString kLocalFile = QStringLiteral("加密：不适用（本机文件，不经网络）");
inline const QString kEncryptionUnknown = QStringLiteral("加密：驱动程序没有说明");
inline const QString kNotEncrypted = QStringLiteral("加密：否");
inline const QString kNotEncryptedRemote =
    QStringLiteral("加密：否（服务器在另一台机器上：数据库登录的密码和每个用户登录时的密码以明文经过网络）");
// %1: the protocol, or nothing
inline const QString kEncrypted = QStringLiteral("加密：是%1");
inline const QString kCertificateChecked = QStringLiteral("服务器证书：已按受信任的证书颁发机构和服务器地址验证");
inline const QString kCertificateNotChecked =
    QStringLiteral("服务器证书：没有验证（加密连接不是“是”）：冒充服务器的机器也能建立这个连接");
inline const QString kReadsDone = QStringLiteral("启动时的读取（版本表、密码保护设置）：完成");

// %1: the address
inline const QString kAddress = QStringLiteral("地址：%1");
// %1: the address asked for, %2: the release it belongs to
inline const QString kAskedForRelease = QStringLiteral("请求：%1（版本表中 %2 的文件）");
// %1: the address asked for
inline const QString kAskedForAddress = QStringLiteral("请求：%1（没有读到版本表，只请求服务器地址本身）");
// %1: the HTTP status
inline const QString kAnswered = QStringLiteral("回答：HTTP %1");
inline const QString kFileMissing = QStringLiteral("升级服务器有应答，但没有给出版本表中的这个文件");
inline const QString kNoAnswer = QStringLiteral("升级服务器没有应答：");

inline const QString kNoReleaseKey = QStringLiteral("没有设置更新公钥：启动程序下载新版本时不核对签名");
// %1: how many keys
inline const QString kKeyWellFormed = QStringLiteral("更新公钥：格式正确（%1 个公钥）");
// Two adjacent literals that make one text.
inline const QString kKeyMalformed =
    QStringLiteral("更新公钥：格式不对：它应当是 32 字节的 Ed25519 公钥的 Base64 文本，或以逗号分隔的两个这样的公钥。"
                   "启动程序会拒绝所有模块的下载");
// %1: how many
inline const QString kReleases = QStringLiteral("版本表中提供下载的发布（%1 个），逐个取来核对签名：");
inline const QString kNoReleases = QStringLiteral("版本表中没有提供下载的发布");
// %1: the module, %2: its version, %3: the file on the update server
inline const QString kRelease = QStringLiteral("%1 版本 %2（%3）：");
inline const QString kNoVersion = QStringLiteral("无");
inline const QString kReleaseAccepted = QStringLiteral("签名正确，启动程序会安装它");
inline const QString kReleaseRefused = QStringLiteral("启动程序会拒绝：");
// %1: the attempts, %2: the recorded size
inline const QString kReleaseWrongSize =
    QStringLiteral("升级服务器在 %1 次尝试中都没有给出版本表记录的大小（FileSize %2 字节）的文件");

// Why a part was not checked.
inline const QString kResultOk = QStringLiteral("结果：正常");
inline const QString kResultFailed = QStringLiteral("结果：有问题");
inline const QString kResultNotChecked = QStringLiteral("结果：没有检查");
inline const QString kNotCheckedSettings = QStringLiteral("结果：没有检查（设置文件不能使用）");
inline const QString kNotCheckedDatabase = QStringLiteral("没有检查（没有连上数据库，读不到版本表）");
inline const QString kNotCheckedServer = QStringLiteral("没有检查（升级服务器没有应答）");

inline const QString kVerdictOk = QStringLiteral("结论：一切正常。");
// %1: how many, %2: which
inline const QString kVerdictFailed = QStringLiteral("结论：有 %1 项检查没有通过：%2。");
// Separates the names listed in kVerdictFailed's %2.
inline const QString kListSeparator = QStringLiteral("、");

} // namespace startup::text::report
