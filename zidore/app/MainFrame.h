// The game's main window: a frame without menu bar that cannot be resized,
// around the view whose native window the device presents into, and the
// about box.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QMainWindow>

class QMenu;
namespace qe::gui { struct FormLibrary; }

class CQeBaseView : public QWidget {
public:
    // Commands the view answers: the context menu's, the development tests'
    // (no menu item) and the application's about box.
    enum Command : int {
        RenderConfig = 32775,
        MotionViewer = 32773,
        CharaPlacement = 32779,
        MaterialEditor = 32780,
        TaskMonitor = 32781,
        StageEnv = 32782,
        EnvmapCapture = 32806,
        MissionSelector = 32816,
        PointLight = 32777,
        DirectionalLight = 32778,
        AmbientLight = 32812,
        SpawnDovarina = 32817,
        SpawnSefra = 32802,
        GlareMenu = 32818,
        TonemapMenu = 32819,
        DepthOfField = 32820,
        ScriptTest = 32804,
        ScriptTest2 = 32805,
        ClipPlaneTest = 32807,
        MusicStreamTestLate = 32808,
        MusicStreamTestEarly = 32809,
        Glare = 32810,
        Tonemap = 32811,
        CollisionConeTest = 32815,
        About = 57664,
    };
    // The fixed Ogg Vorbis files of the music stream tests, under the
    // resource root.
    static constexpr const char* MusicTestEarlyPath = "sound/BGM/title.ogg";
    static constexpr const char* MusicTestLatePath = "sound/BGM/stage.ogg";

    CQeBaseView(int width, int height, QWidget* parent);
    ~CQeBaseView() override;

    void setFormLibrary(const qe::gui::FormLibrary* forms);
    // Ends the tool library and deletes the tool windows; the application
    // calls it before the engine ends, since the tools hold its resources
    // (the destructor does it otherwise).
    void endTools();
    void onCommand(int command);
    // The context menu as the right button shows it.
    QMenu* buildContextMenu(QWidget* parent);

    // Qt paints nothing here: the device presents into the native window.
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent*) override {}

private:
    const qe::gui::FormLibrary* forms_ = nullptr;
    bool toolsEnded_ = false;
};

class CMainFrame : public QMainWindow {
public:
    // Width of the view's sunken edge on each side.
    static constexpr int kEdgeWidth = 2;

    CMainFrame(int width, int height, bool fullScreen);
    ~CMainFrame() override;

    void showFrame();
    CQeBaseView* view() const { return view_; }
    // The files of one drop; more than one shows the message once.
    void dropFiles(const QStringList& files);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    CQeBaseView* view_ = nullptr;
    bool fullScreen_ = false;
};

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
