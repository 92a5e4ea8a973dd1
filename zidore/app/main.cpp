// DovaAction: the game program.
#include "QeBase.h"
#include "winCommandLine.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv)
{
    // A file-size limit makes a write fail, and the save then fails cleanly;
    // its signal would end the program with the file half written.
    std::signal(SIGXFSZ, SIG_IGN);
    win::setCommandLine(argc, argv);
    QApplication application(argc, argv);
    CQeBaseApp app;
    if (!app.InitInstance()) {
        app.ExitInstance();
        return app.failureStatus();
    }
    return app.Run();
}
