#include "Version.h"
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

// corvanectl: the program's core without windows, for scripts, tests and the demo.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("version")) {
        std::printf("%s\n", CORVANE_VERSION_STRING);
        return 0;
    }
    std::fprintf(stderr, "usage: corvanectl version\n");
    return 2;
}
