#include "comm/HttpClient.h"
#include "ui/StartupU.h"
#include "ui/graphs/GraphExport.h"
#include "ui/GuardedApplication.h"

int main(int argc, char** argv)
{
    HttpGlobalInit();
    if (IsExportGraphCall(argc, argv)) {
        // A picture for scripts: no display, no single-instance lock, no splash.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return RunExportGraph(QCoreApplication::arguments().mid(1));
    }
    TGuardedApplication app(argc, argv);
    return RunCorvane();
}
