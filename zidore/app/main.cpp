// DovaAction: the game program.
#include "QeBase.h"
#include "winCommandLine.h"

#include <QApplication>

int main(int argc, char** argv)
{
    win::setCommandLine(argc, argv);
    QApplication application(argc, argv);
    CQeBaseApp app;
    if (!app.InitInstance()) {
        app.ExitInstance();
        return app.failureStatus();
    }
    return app.Run();
}
