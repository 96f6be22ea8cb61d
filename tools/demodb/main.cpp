// clmis-demodb: writes the embedded demo database.
//
//   clmis-demodb [--protected] [--release-file PATH] 数据库文件
//   clmis-demodb --releases 数据库文件
//
// --protected      store the passwords in their protected form
// --release-file   record PATH's size as the FileSize of every program file the demo's update server offers
// --releases       write nothing; print, for every version row with an FtpFilename and a Version, one line of
//                  FtpFilename, ApplicationName and Version separated by tabs (what the demo signs its releases for)
//
// --help, -h and a wrong command line (another option, no database file or more than one) write the usage on
// standard error and end with exit code 2, before any file is written.
#include "DemoDatabase.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// problem: what is wrong with the command line, said before the usage; none for --help.
int usage(const QString& problem = {})
{
    if (!problem.isEmpty())
        std::fprintf(stderr, "clmis-demodb: %s\n", problem.toUtf8().constData());
    std::fputs("用法：clmis-demodb [--protected] [--release-file 发布文件] 数据库文件\n"
               "      clmis-demodb --releases 数据库文件   列出版本表中有 FtpFilename 和 Version 的行\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // What the launcher's libraries log of their work is not this tool's output; their warnings still are.
    QLoggingCategory::setFilterRules(u"clmis.*.info=false"_s);
    const QStringList args = QCoreApplication::arguments().mid(1);

    // The whole command line is read before anything is written: a wrong one leaves no database behind.
    bool protectedPasswords = false;
    bool listReleases = false;
    std::optional<QString> releaseFile;
    QStringList databases;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == u"--help"_s || arg == u"-h"_s)
            return usage();
        if (arg == u"--protected"_s) {
            protectedPasswords = true;
        } else if (arg == u"--releases"_s) {
            listReleases = true;
        } else if (arg == u"--release-file"_s) {
            if (i + 1 >= args.size())
                return usage(u"--release-file 后缺少发布文件"_s);
            if (releaseFile)
                return usage(u"--release-file 只能给一次"_s);
            releaseFile = args.at(++i);
        } else if (arg.startsWith(u'-')) {
            return usage(u"未知参数："_s + arg);
        } else {
            databases.append(arg);
        }
    }
    if (databases.isEmpty())
        return usage(u"缺少数据库文件"_s);
    if (databases.size() > 1)
        return usage(u"只能给 1 个数据库文件，实际给了 %1 个：%2"_s.arg(databases.size()).arg(databases.join(u"、"_s)));
    if (listReleases) {
        if (protectedPasswords || releaseFile)
            return usage(u"--releases 不能与 --protected 或 --release-file 一起给"_s);
        QString error;
        const std::optional<QList<demo::ReleaseRow>> rows = demo::releaseRows(databases.at(0), &error);
        if (!rows) {
            std::fprintf(stderr, "clmis-demodb: %s\n", error.toUtf8().constData());
            return 1;
        }
        for (const demo::ReleaseRow& row : *rows)
            std::printf("%s\t%s\t%lld\n", row.FtpFilename.toUtf8().constData(),
                        row.ApplicationName.toUtf8().constData(), qlonglong(row.Version));
        return 0;
    }

    std::optional<qint64> releaseSize;
    if (releaseFile) {
        const QFileInfo release(*releaseFile);
        if (!release.isFile()) {
            std::fprintf(stderr, "clmis-demodb: 找不到发布文件：%s\n", releaseFile->toUtf8().constData());
            return 1;
        }
        releaseSize = release.size();
    }

    demo::DemoDatabaseStep finish;
    if (releaseSize) {
        finish = [size = *releaseSize](platform::Database& db, QString* error) {
            return demo::recordReleaseSize(db, size, error);
        };
    }
    QString error;
    if (!demo::createDemoDatabase(databases.at(0), protectedPasswords, &error, finish)) {
        std::fprintf(stderr, "clmis-demodb: %s\n", error.toUtf8().constData());
        return 1;
    }
    return 0;
}
