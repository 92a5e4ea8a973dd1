// TolvikConfig: edits the settings files of the game; exit code 0 tells the
// game that the user confirmed them.
#include "D3d9DisplaySource.h"
#include "DinputSource.h"
#include "QeConfigDlg.h"

#include <QApplication>

#include <csignal>

CQeConfigApp theApp;

int main(int argc, char** argv)
{
    // A file-size limit makes a write fail, and the save then fails cleanly;
    // its signal would end the program with the file half written.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    qe::setInputDeviceSource(std::make_unique<DinputSource>());
    ConfigPlatform platform;
    platform.makeDisplaySource = [] { return std::make_unique<D3d9DisplaySource>(); };
    const int exitCode = theApp.InitInstance(platform);
    qe::setInputDeviceSource(nullptr);
    return exitCode;
}
