// clmis-demodb: writes the embedded demo database.
//
//   clmis-demodb [--protected] [--release-file PATH] 数据库文件
//
// --protected      store the passwords in their protected form
// --release-file   record PATH's size as the FileSize of every program file the demo's update server offers
#include "DemoDatabase.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

int usage()
{
    std::fputs("用法：clmis-demodb [--protected] [--release-file 发布文件] 数据库文件\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // What the launcher's libraries log of their work is not this tool's output; their warnings still are.
    QLoggingCategory::setFilterRules(u"clmis.*.info=false"_s);
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool protectedPasswords = args.removeAll(u"--protected"_s) > 0;

    std::optional<qint64> releaseSize;
    if (const qsizetype at = args.indexOf(u"--release-file"_s); at >= 0) {
        if (at + 1 >= args.size())
            return usage();
        const QFileInfo release(args.at(at + 1));
        if (!release.isFile()) {
            std::fprintf(stderr, "clmis-demodb: 找不到发布文件：%s\n", args.at(at + 1).toUtf8().constData());
            return 1;
        }
        releaseSize = release.size();
        args.remove(at, 2);
    }
    if (args.size() != 1)
        return usage();

    demo::DemoDatabaseStep finish;
    if (releaseSize) {
        finish = [size = *releaseSize](platform::Database& db, QString* error) {
            return demo::recordReleaseSize(db, size, error);
        };
    }
    QString error;
    if (!demo::createDemoDatabase(args.at(0), protectedPasswords, &error, finish)) {
        std::fprintf(stderr, "clmis-demodb: %s\n", error.toUtf8().constData());
        return 1;
    }
    return 0;
}
