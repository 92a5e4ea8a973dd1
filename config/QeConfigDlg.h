// The main dialog "コンフィグ": a tab per page, the "起動時に毎回開く" box and
// OK, which saves "control.ini", "render.ini" and "main.ini".
#pragma once

#include "cfgRenderDevice.h"

#include <QDialog>
#include <QIcon>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QPushButton;
class QTabWidget;
class CDlgRender;
class CDlgControl;

namespace qe::inline config::system {
class GamePad;
}

// Where the dialog reaches the platform; tests hand in fakes.
struct ConfigPlatform {
    std::function<std::unique_ptr<qe::DisplaySource>()> makeDisplaySource;
};

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

class CQeConfigDlg : public QDialog {
public:
    static const QString kAboutMenuText;

    CQeConfigDlg(std::string settingsFolder, const ConfigPlatform& platform, QWidget* parent = nullptr);
    ~CQeConfigDlg() override;

    // OK: reads the box, ends the dialog and writes the three files in order.
    void accept() override;

    // 0 only when the dialog ended with OK and every file was written.
    int exitCode() const;

    bool alwaysConfig() const { return alwaysConfig_; }
    CDlgRender* renderPage() const { return renderPage_; }
    CDlgControl* controlPage() const { return controlPage_; }
    QTabWidget* tabControl() const { return tabControl_; }
    void showAboutBox();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnInitDialog(const ConfigPlatform& platform);
    void createControls();
    bool saveSettings();

    std::string settingsFolder_;
    QIcon icon_;
    QTabWidget* tabControl_ = nullptr;    // 1000
    CDlgRender* renderPage_ = nullptr;
    CDlgControl* controlPage_ = nullptr;
    QCheckBox* alwaysConfigBox_ = nullptr;  // 1014
    QPushButton* okButton_ = nullptr;       // 1
    bool alwaysConfig_ = true;
    bool saved_ = false;
    qe::system::GamePad* gamePad_ = nullptr;
};

// The application: settings in the working folder, one modal dialog, the
// dialog's verdict as the process exit code.
class CQeConfigApp {
public:
    std::string settingsFolder;

    int InitInstance(const ConfigPlatform& platform);
};
