// TolvikConfig: edits the settings files of the game; exit code 0 tells the
// game that the user confirmed them.
#include "DinputSource.h"
#include "QeConfigDlg.h"
#if TOLVIK_CONFIG_WITH_D3D9
#include "D3d9DisplaySource.h"
using RealDisplaySource = D3d9DisplaySource;
#else
#include "QtDisplaySource.h"
using RealDisplaySource = QtDisplaySource;
#endif

#include <QApplication>

CQeConfigApp theApp;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    qe::setInputDeviceSource(std::make_unique<DinputSource>());
    ConfigPlatform platform;
    platform.makeDisplaySource = [] { return std::make_unique<RealDisplaySource>(); };
    const int exitCode = theApp.InitInstance(platform);
    qe::setInputDeviceSource(nullptr);
    return exitCode;
}
