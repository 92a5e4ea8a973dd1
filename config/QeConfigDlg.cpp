/*
 * Runs the configuration program: one dialog with the graphics and controls pages as tabs, the
 * "起動時に毎回開く" box and OK. The constructor builds the widgets, brings up the input layer and game
 * pad, then makes each page and calls its OnInitDialog. OK closes the dialog and then writes
 * "control.ini", "render.ini" and "main.ini" through the pages and the settings file helpers. The
 * destructor stops the control page's timer and releases input before the pages are deleted.
 * exitCode turns the outcome into the process result.
 */
#include "QeConfigDlg.h"

#include "ConfigUi.h"
#include "DlgControl.h"
#include "DlgRender.h"
#include "SettingsFile.h"
#include "cfgGamePad.h"
#include "cfgInput.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

const QString CQeConfigDlg::kAboutMenuText = QStringLiteral("バージョン情報 QeConfig(&A)...");

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("バージョン情報 QeConfig");
    setFont(tolvik::mainDialogFont());
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(tolvik::programIcon().pixmap(32, 32));
    row->addWidget(iconLabel);
    row->addWidget(new QLabel("QeConfig", this), 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

// The dialog is fully set up when the constructor returns, so InitInstance can exec it at once.
CQeConfigDlg::CQeConfigDlg(std::string settingsFolder, const ConfigPlatform& platform, QWidget* parent)
    : QDialog(parent), settingsFolder_(std::move(settingsFolder)), icon_(tolvik::programIcon())
{
    createControls();
    OnInitDialog(platform);
}

CQeConfigDlg::~CQeConfigDlg()
{
    // The game pad and the input devices go first; the pages, with the
    // graphics device, are deleted with the children afterwards. The stopped
    // timer cannot poll released devices in between.
    controlPage_->inputTimer()->stop();
    if (gamePad_) {
        gamePad_->term();
        delete gamePad_;
        gamePad_ = nullptr;
    }
    qe::releaseDirectInput();
}

void CQeConfigDlg::createControls()
{
    setWindowTitle("コンフィグ");
    setFont(tolvik::mainDialogFont());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    tabControl_ = new QTabWidget(this);
    tabControl_->setObjectName("1000");
    alwaysConfigBox_ = new QCheckBox("起動時に毎回開く", this);
    alwaysConfigBox_->setObjectName("1014");
    okButton_ = new QPushButton("OK", this);
    okButton_->setObjectName("1");
    okButton_->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabControl_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(alwaysConfigBox_);
    bottom->addStretch(1);
    bottom->addWidget(okButton_);
    layout->addLayout(bottom);

    connect(okButton_, &QPushButton::clicked, this, &CQeConfigDlg::accept);
    // The member follows the box on each click; accept reads the box again anyway.
    connect(alwaysConfigBox_, &QCheckBox::clicked, this, [this] { alwaysConfig_ = alwaysConfigBox_->isChecked(); });
}

void CQeConfigDlg::OnInitDialog(const ConfigPlatform& platform)
{
    // The box shows the stored value with its signals blocked while it is set.
    alwaysConfig_ = tolvik::readAlwaysConfig(settingsFolder_ + "main.ini");
    {
        const QSignalBlocker blocker(alwaysConfigBox_);
        alwaysConfigBox_->setChecked(alwaysConfig_);
    }

    // The input layer and game pad are set up before the pages exist, and torn down in the
    // destructor before they are deleted.
    qe::initDirectInput(this);
    gamePad_ = new qe::system::GamePad();
    bool initialised = false;
    gamePad_->init(&initialised);

    std::unique_ptr<qe::DisplaySource> displaySource =
        platform.makeDisplaySource ? platform.makeDisplaySource() : nullptr;
    // A missing factory gives a device with no display source. addTab reparents the pages to the
    // tab widget, so the dialog deletes them.
    renderPage_ = new CDlgRender(std::make_unique<qe::RenderDevice>(std::move(displaySource)), settingsFolder_);
    controlPage_ = new CDlgControl(settingsFolder_);
    tabControl_->addTab(renderPage_, "グラフィックス");
    tabControl_->addTab(controlPage_, "コントロール");
    // Each page is filled only after it is in a tab.
    renderPage_->OnInitDialog();
    controlPage_->OnInitDialog();
    tabControl_->setCurrentIndex(0);

    setWindowIcon(icon_);
    const QSize templateSize = tolvik::dialogUnitsToPixels(231, 269);
    // The size is at least the dialog-unit template (231 * 269 units) and at least what the layout
    // asks for.
    resize(templateSize.expandedTo(sizeHint()));
}

void CQeConfigDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // The window manager's menu cannot be extended: the about entry lives here.
    QMenu menu(this);
    menu.addAction(kAboutMenuText, this, [this] { showAboutBox(); });
    menu.exec(event->globalPos());
}

void CQeConfigDlg::showAboutBox()
{
    CAboutDlg about(this);
    about.exec();
}

void CQeConfigDlg::accept()
{
    alwaysConfig_ = alwaysConfigBox_->isChecked();
    QDialog::accept();
    saved_ = saveSettings();
}

bool CQeConfigDlg::saveSettings()
{
    // Every file is tried even when an earlier one could not be written.
    const bool controlSaved = controlPage_->saveControlSettings();
    const bool renderSaved = renderPage_->saveRenderSettings();
    const bool mainSaved = tolvik::writeAlwaysConfig(settingsFolder_ + "main.ini", alwaysConfig_);
    // All three saves run first; only then are their results combined.
    return controlSaved && renderSaved && mainSaved;
}

int CQeConfigDlg::exitCode() const
{
    // E.g. OK with "render.ini" not written gives 1, as does closing without OK.
    return result() == QDialog::Accepted && saved_ ? 0 : 1;
}

int CQeConfigApp::InitInstance(const ConfigPlatform& platform)
{
    // Files are read and written relative to the working folder.
    settingsFolder = "./";
    tolvik::installFontSubstitutes();
    CQeConfigDlg dialog(settingsFolder, platform);
    dialog.exec();
    return dialog.exitCode();
}
