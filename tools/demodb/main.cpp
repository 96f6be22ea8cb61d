// clmis-demodb: writes the embedded demo database.
#include "shell/DemoDatabase.h"

#include <QCoreApplication>
#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool protectedPasswords = args.removeAll(u"--protected"_s) > 0;
    if (args.size() != 1) {
        std::fputs("用法：clmis-demodb [--protected] 数据库文件\n", stderr);
        return 2;
    }
    QString error;
    if (!shell::createDemoDatabase(args.at(0), protectedPasswords, &error)) {
        std::fprintf(stderr, "clmis-demodb: %s\n", error.toUtf8().constData());
        return 1;
    }
    return 0;
}
