// clmis-check-sql: runs every statement the launcher sends against a database and reports which fail.
//
//   clmis-check-sql --server 服务器[,端口] --user 登录名 --password 密码 --database 数据库 [选项]
//   clmis-check-sql --settings 注册信息.Ini [选项]
//   clmis-check-sql --connection-string 连接字符串 [--program-dir 目录] [选项]
//   clmis-check-sql --grants postgresql|sqlserver [--login 登录名] [--database 数据库]
//
// 选项：
//   --connect-timeout 秒   登录时限（Connect Timeout），默认 30 秒
//   --employee 工号        样本员工；默认是第一个在岗的员工
//   --full                 列出每条语句的全文
//
// A server ending in ".db" is an embedded database file, as in the settings file. The statements are the
// launcher's own: its login, catalogue, version check, pending-work, personal and delegation functions and the
// support report's questions about the connection run with sample values, and the database records what they send.
// Writes run inside a transaction that is rolled back. Exit code: 0 every statement passed, 1 a statement (or the
// rollback) failed, 2 no connection or wrong usage.
//
// --grants prints, instead of a check, the GRANT statements that give the launcher's database login what its statements
// need and nothing more (Grants.h): read off the statements the same functions send to a throw-away copy of the demo
// database, as they go to that server. Exit code: 0 printed, 1 a statement could not be read or failed on the copy
// (nothing printed), 2 wrong usage or no copy to be made.
#include "Grants.h"
#include "SqlCheck.h"
#include "platform/ConnectionString.h"
#include "platform/ProgramIdentity.h"
#include "startup/BuildInfo.h"
#include "startup/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// problem: what is wrong with the command line, said before the usage; none for --help.
int usage(const QString& problem = {})
{
    if (!problem.isEmpty())
        std::fprintf(stderr, "clmis-check-sql: %s\n", problem.toUtf8().constData());
    std::fputs("用法：\n"
               "  clmis-check-sql --server 服务器[,端口] --user 登录名 --password 密码 --database 数据库 [选项]\n"
               "  clmis-check-sql --settings 注册信息.Ini [选项]\n"
               "  clmis-check-sql --connection-string 连接字符串 [--program-dir 目录] [选项]\n"
               "  clmis-check-sql --grants postgresql|sqlserver [--login 登录名] [--database 数据库]\n"
               "\n"
               "在数据库上执行启动程序的每一条语句，报告失败的语句。写入在事务中执行，最后回滚。\n"
               "\n"
               "选项：\n"
               "  --connect-timeout 秒   登录时限（Connect Timeout），默认 30 秒\n"
               "  --employee 工号        样本员工；默认是第一个在岗的员工\n"
               "  --full                 列出每条语句的全文\n"
               "  --grants 服务器种类    不检查，而是列出启动程序的数据库登录所需的 GRANT 语句（只有这些权限）；\n"
               "                         从启动程序发给示范数据库副本的语句推出，不连接任何服务器\n"
               "  --login 登录名         与 --grants 一起：GRANT 给这个登录名，默认是占位的 ‹登录名›\n"
               "  --database 数据库      与 --grants 一起：启动程序的数据库，默认是占位的 ‹数据库›\n"
               "服务器以 .db 结尾时是嵌入式数据库文件（相对于当前目录）。\n"
               "退出码：0 全部通过（--grants：已列出），1 有语句失败（--grants：有语句推不出权限，什么也不列），\n"
               "2 无法连接或用法不对。\n",
               stderr);
    return 2;
}

int fail(const QString& message, int code = 2)
{
    std::fprintf(stderr, "clmis-check-sql: %s\n", message.toUtf8().constData());
    return code;
}

void warn(const QString& message)
{
    std::fprintf(stderr, "clmis-check-sql: 警告：%s\n", message.toUtf8().constData());
}

// A value that would not come back from the launcher's connection string unchanged could not be used by the launcher
// either (the string braces every value that needs it, so this is only a guard).
void warnAboutUnusableValues(const startup::Settings& settings)
{
    const QHash<QString, QString> keys = platform::parseConnectionString(startup::connectionString(settings));
    const std::pair<QString, QString> values[] = {
        {u"password"_s, settings.密码},
        {u"user id"_s, settings.登录名},
        {u"initial catalog"_s, settings.数据库},
        {u"data source"_s, settings.服务器.trimmed()},
    };
    for (const auto& [key, value] : values) {
        if (keys.value(key) != value)
            warn(u"“%1”的值含有 ; 或引号等字符，放进启动程序的连接字符串后读不回原样：启动程序无法使用它"_s.arg(key));
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The server lists the tool's sessions under its own name, apart from the launchers'.
    platform::setProgramIdentity(u"clmis-check-sql"_s, QLatin1StringView(startup::buildVersion()));
    // What the launcher's libraries log of their work is not this tool's output; their warnings still are.
    QLoggingCategory::setFilterRules(u"clmis.*.info=false"_s);
    QStringList args = QCoreApplication::arguments().mid(1);

    QHash<QString, QString> values;
    bool fullText = false;
    const QStringList valued{u"--server"_s,          u"--user"_s,     u"--password"_s,    u"--database"_s,
                             u"--settings"_s,        u"--employee"_s, u"--program-dir"_s, u"--connection-string"_s,
                             u"--connect-timeout"_s, u"--grants"_s,   u"--login"_s};
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == u"-h"_s || arg == u"--help"_s)
            return usage();
        if (arg == u"--full"_s) {
            fullText = true;
            continue;
        }
        if (!valued.contains(arg))
            return usage(u"未知参数："_s + arg);
        if (i + 1 >= args.size())
            return usage(arg + u" 后缺少值"_s);
        if (values.contains(arg))
            return usage(arg + u" 只能给一次"_s);
        values.insert(arg, args.at(++i));
    }

    if (values.contains(u"--grants"_s)) {
        // Nothing is connected to: only the name of the login and of the database go with it.
        for (const QString& option : values.keys()) {
            if (option != u"--grants"_s && option != u"--login"_s && option != u"--database"_s)
                return usage(option + u" 不与 --grants 一起使用"_s);
        }
        if (fullText)
            return usage(u"--full 不与 --grants 一起使用"_s);
        const QString kind = values.value(u"--grants"_s);
        const std::optional<platform::SqlBackend> backend =
            kind == u"postgresql"_s  ? std::optional(platform::SqlBackend::PostgreSql)
            : kind == u"sqlserver"_s ? std::optional(platform::SqlBackend::SqlServer)
                                     : std::nullopt;
        if (!backend)
            return usage(u"--grants 要求 postgresql 或 sqlserver，不认得“%1”"_s.arg(kind));
        for (const QString& option : {u"--login"_s, u"--database"_s}) {
            if (values.contains(option) && values.value(option).trimmed().isEmpty())
                return usage(option + u" 的值是空的"_s);
        }
        const sqlcheck::GrantPlan plan = sqlcheck::launcherGrants(*backend);
        if (!plan.problems.isEmpty()) {
            for (const QString& problem : plan.problems)
                std::fprintf(stderr, "clmis-check-sql: %s\n", problem.toUtf8().constData());
            return plan.recorded ? 1 : 2;
        }
        const QByteArray text =
            sqlcheck::formatGrants(plan, values.value(u"--login"_s), values.value(u"--database"_s)).toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        return 0;
    }
    if (values.contains(u"--login"_s))
        return usage(u"--login 只与 --grants 一起使用"_s);

    sqlcheck::CheckOptions options;
    options.employee = values.value(u"--employee"_s);
    const int sources = int(values.contains(u"--server"_s)) + int(values.contains(u"--settings"_s)) +
                        int(values.contains(u"--connection-string"_s));
    if (sources == 0)
        return usage(u"缺少 --server、--settings 或 --connection-string"_s);
    if (sources > 1)
        return usage(u"--server、--settings 和 --connection-string 只能给其中一个"_s);
    if (values.contains(u"--program-dir"_s) && !values.contains(u"--connection-string"_s))
        return usage(u"--program-dir 只与 --connection-string 一起使用"_s);

    if (values.contains(u"--settings"_s)) {
        const QString path = values.value(u"--settings"_s);
        const startup::SettingsLoad load = startup::loadSettingsFile(path);
        if (!load.settings)
            return fail(load.detail);
        warnAboutUnusableValues(*load.settings);
        options.connectionString = startup::connectionString(*load.settings);
        // The launcher finds an embedded database beside itself, where its settings file lies.
        options.programDir = QFileInfo(path).absolutePath();
    } else if (values.contains(u"--server"_s)) {
        startup::Settings settings;
        settings.服务器 = values.value(u"--server"_s);
        settings.登录名 = values.value(u"--user"_s);
        settings.密码 = values.value(u"--password"_s);
        settings.数据库 = values.value(u"--database"_s);
        warnAboutUnusableValues(settings);
        options.connectionString = startup::connectionString(settings);
        options.programDir = QDir::currentPath();
    } else {
        options.connectionString = values.value(u"--connection-string"_s);
        options.programDir = values.value(u"--program-dir"_s, QDir::currentPath());
    }

    if (values.contains(u"--connect-timeout"_s)) {
        bool ok = false;
        const int seconds = values.value(u"--connect-timeout"_s).toInt(&ok);
        if (!ok || seconds < 1 || seconds > platform::kMaxLoginTimeoutSeconds)
            return fail(u"--connect-timeout 要求 1 到 %1 之间的秒数"_s.arg(platform::kMaxLoginTimeoutSeconds));
        options.connectionString += u";Connect Timeout=%1"_s.arg(seconds);
    }

    const sqlcheck::CheckReport report = sqlcheck::runCheck(options);
    const QByteArray text = sqlcheck::formatReport(report, fullText).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    return report.exitCode();
}
