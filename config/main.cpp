// TolvikConfig: edits the settings files of the game; exit code 0 tells the
// game that the user confirmed them.
#include "QeConfigDlg.h"
#include "QtDisplaySource.h"
#include "QtInputSource.h"

#include <QApplication>

CQeConfigApp theApp;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    qe::setInputDeviceSource(std::make_unique<QtInputSource>());
    ConfigPlatform platform;
    platform.makeDisplaySource = [] { return std::make_unique<QtDisplaySource>(); };
    const int exitCode = theApp.InitInstance(platform);
    qe::setInputDeviceSource(nullptr);
    return exitCode;
}
