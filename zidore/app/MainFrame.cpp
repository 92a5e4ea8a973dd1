/*
 * Implements the game view's commands, its right-click menu, the main frame window and the about
 * box. A command comes from a menu action or a direct onCommand call. It is looked up first in the
 * tool table, which opens a tool window, and then in the switch, whose helpers create tasks and
 * push them onto the task system's lists, usually placed at the current camera's look-at point.
 * The view starts the tool library when it is built and ends it once through endTools. Closing the
 * frame only asks the application to quit; the application deletes the window later.
 */
#include "MainFrame.h"

#include "QeBase.h"
#include "ResScript.h"
#include "SysRecord.h"
#include "TaskObject.h"
#include "TestTasks.h"
#include "missionFuncs.h"
#include "missionFuncsCamera.h"
#include "missionFuncsPlayer.h"
#include "qeCamera.h"
#include "qeDebug.h"
#include "qeFilterTask.h"
#include "qeFormdeck.h"
#include "qeLight.h"
#include "qeModel.h"
#include "qeResource.h"
#include "qeSound.h"
#include "qeTask.h"
#include "qeView.h"
#include "scenedock.h"
#include "sysSound.h"
#include "toolWindows.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>

namespace {

// Task list indices handed to Task::push; the collision cone test shares list 5 with the filters.
constexpr int kTaskListClipPlane = 2;
constexpr int kTaskListScriptTest = 3;
constexpr int kTaskListLights = 4;
constexpr int kTaskListFilters = 5;
constexpr int kTaskListCollisionCone = 5;
constexpr int kMusicTestStreamSlot = 0;
constexpr qe::s32 kMusicTestEarlyLoopStart = 64874;
constexpr qe::s32 kMusicTestLateLoopStart = 685250;
// The player types the spawn commands ask for.
constexpr qe::s32 kPlayerTypeSefra = 0;
constexpr qe::s32 kPlayerTypeDovarina = 1;

// The mission selector's choice: switched by the next frame, or at once.
// A jump is not play: the running record is dropped with its losses and the
// game leaves the Ex mode, so none of them carries over into the chosen mission.
void bootMissionFromTool(int mission, bool now)
{
    if (SysRecord* records = SysRecord::getInstance()) {
        records->discardRecord();
        records->setExMode(SysRecord::kNormalMode);
    }
    requestMission(mission);
    if (now) changeMissionNow();
}

// The tools hand the keyboard back to the game's main window.
void focusMainWindow()
{
    CQeBaseApp* app = CQeBaseApp::instance();
    CMainFrame* frame = app ? app->mainFrame() : nullptr;
    // With no application or no frame yet there is nothing to focus, so the call does nothing.
    if (!frame) return;
    frame->activateWindow();
    if (frame->view()) frame->view()->setFocus();
}

// The tool windows' commands: "ツール" holds all but the render
// configuration, which sits in "各種設定".
struct ToolCommand {
    int command;
    ToolKind kind;
    void (*show)();
    const char* text;
    bool inSettings;
};
// onCommand searches this table before its switch, so a command listed here never reaches the
// switch. addTools walks it in order, so this order is the order of the items within each submenu.
constexpr ToolCommand kToolCommands[] = {
    {CQeBaseView::MotionViewer, ToolKind::MotionViewer, &showMotionViewerWindow, "モーション・モデル ビューア", false},
    {CQeBaseView::CharaPlacement, ToolKind::CharaPlacement, &showCharaPlacementWindow, "キャラクタ配置", false},
    {CQeBaseView::MaterialEditor, ToolKind::MaterialEditor, &showMaterialEditorWindow, "マテリアル編集", false},
    {CQeBaseView::TaskMonitor, ToolKind::TaskMonitor, &showTaskMonitorWindow, "タスクモニタ", false},
    {CQeBaseView::StageEnv, ToolKind::StageEnv, &showStageEnvWindow, "ステージ環境", false},
    {CQeBaseView::EnvmapCapture, ToolKind::EnvmapCapture, &showEnvmapCaptureWindow, "環境マップ撮影", false},
    {CQeBaseView::RenderConfig, ToolKind::RenderConfig, &showRenderConfigWindow, "描画コンフィグ", true},
};

// The missions the selector offers: the mission scripts that exist.
int missionListForTool(int* missions, int capacity) { return getMissionList(missions, capacity); }

// The place where new lights appear: the current camera's target, or the origin when there is no
// camera.
qe::math::Vector3 cameraTargetOrOrigin()
{
    if (qe::task::Camera* camera = qe::render::getCurrentCamera()) return camera->target;
    return qe::math::Vector3{0.0f, 0.0f, 0.0f};
}

void pushLightTask(int command)
{
    auto* tasks = qe::system::Task::getInstance();
    if (!tasks) return;
    qe::task::Light* light = nullptr;
    if (command == CQeBaseView::PointLight) {
        auto* point = new qe::task::LightPoint;
        point->attenuationConstant = 0.5f;
        point->attenuationLinear = 0.0f;
        point->attenuationQuadratic = 0.000001f;
        light = point;
    } else if (command == CQeBaseView::DirectionalLight) {
        light = new qe::task::LightDirectional;
    } else {
        light = new qe::task::LightAmbient;
    }
    light->setPos(cameraTargetOrOrigin());
    light->colour = qe::ColorFloat{1.0f, 1.0f, 1.0f, 1.0f};
    tasks->push(light, kTaskListLights);
    // The new light becomes the current locater, so a left double click on the view opens its
    // form.
    qe::render::setCurrentLocater(light);
}

// One task of a filter class at a time: null when one already runs.
template <class FilterTask>
FilterTask* pushFilterTaskOnce()
{
    auto* tasks = qe::system::Task::getInstance();
    // A missing task system also yields null; the depth of field case then opens no form.
    if (!tasks || tasks->findTaskOfType<FilterTask>()) return nullptr;
    auto* filter = new FilterTask;
    tasks->push(filter, kTaskListFilters);
    return filter;
}

// A music file played straight through an engine stream slot, past the
// game's music channels.
void playMusicStreamTest(const char* file, qe::s32 loopStart)
{
    auto* sound = qe::system::Sound::getInstance();
    if (!sound) return;
    // Before InitInstance sets resourceRoot, the path falls back to "./resource/", the same root
    // the application later assigns.
    const std::string path = std::string(resourceRoot ? resourceRoot : "./resource/") + file;
    qe::sound::SourceStream* stream = qe::sound::SourceStream::createFromPath(sound->getDevice(), path.c_str());
    if (!stream) {
        qe::debugPrintf("music stream test: %s cannot be played\n", path.c_str());
        return;
    }
    const int slot = sound->openStream(stream, kMusicTestStreamSlot);
    // A negative slot means the stream was not opened, and nothing plays. The local reference is
    // released on both paths.
    if (slot >= 0) sound->playStream(slot, loopStart);
    stream->release();
}

// Two scripted object tasks side by side with the test script and model.
// The model is required only with the second script.
void pushScriptTest(const char* scriptPath, bool modelRequired)
{
    auto* tasks = qe::system::Task::getInstance();
    if (!tasks) return;
    ResScript* script = qe::resource::loadFromRoot<ResScript>(scriptPath);
    qe::resource::Model* model = qe::resource::loadFromRoot<qe::resource::Model>("fbxTest/test02.mdl");
    // A missing script, or a missing model for the second test, is reported with an empty message.
    // The null checks below still guard each resource if QE_FAIL returns.
    if (!script || (modelRequired && !model)) QE_FAIL("%s", "");
    // Two tasks, at x = -20 and x = 0, each given whichever of the script and model loaded.
    for (const float x : {-20.0f, 0.0f}) {
        auto* task = new TaskObjectBase;
        task->setPos(qe::math::Vector3(x, 0.0f, 0.0f));
        if (script) task->setResource(script);
        if (model) task->setResource(model);
        tasks->push(task, kTaskListScriptTest);
    }
    // The tasks hold their own references.
    if (script) script->release();
    if (model) model->release();
}

// A player of the type dropped above the camera's look-at point, with the
// game camera following it.
void spawnPlayerFromMenu(qe::s32 type)
{
    // The fallback point, used only without a camera. With a camera targeting (5, 0, 3), the
    // player starts at (5, 10, 3).
    qe::math::Vector3 position{0.0f, 500.0f, -200.0f};
    if (qe::task::Camera* camera = qe::render::getCurrentCamera()) {
        position = camera->target + qe::math::Vector3{0.0f, 10.0f, 0.0f};
    }
    pushTaskPlayer(type, position);
    pushTaskGameCamera();
}

void pushClipPlaneTest()
{
    auto* tasks = qe::system::Task::getInstance();
    if (!tasks) return;
    auto* task = new TestClipPlane;
    if (qe::task::Camera* camera = qe::render::getCurrentCamera()) task->setPos(camera->target);
    tasks->push(task, kTaskListClipPlane);
}

void pushCollisionConeTest()
{
    auto* tasks = qe::system::Task::getInstance();
    if (!tasks) return;
    auto* task = new TaskCollisionCone;
    if (qe::task::Camera* camera = qe::render::getCurrentCamera()) {
        task->setPos(camera->target);
        // The collision, when the task has one, is warped to the same point as the task.
        if (task->collision) task->collision->warpPosition(camera->target);
    }
    tasks->push(task, kTaskListCollisionCone);
}

}  // namespace

CQeBaseView::CQeBaseView(int width, int height, QWidget* parent) : QWidget(parent)
{
    setObjectName("view");
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    // A size of 0 or less, which the full-screen frame passes, leaves the view unfixed so the
    // layout fills the screen with it.
    if (width > 0 && height > 0) setFixedSize(width, height);
    // The tool library gets the mission jump and mission list callbacks and the resource root,
    // defaulting to "./resource/" while resourceRoot is still unset.
    ctool::Init(this, &bootMissionFromTool, &missionListForTool, resourceRoot ? resourceRoot : "./resource/");
    createToolWindows(&focusMainWindow, this);
}

CQeBaseView::~CQeBaseView() { endTools(); }

void CQeBaseView::endTools()
{
    // ExitInstance calls this before the engine ends, and the destructor calls it again; the flag
    // makes that second call return at once.
    if (toolsEnded_) return;
    toolsEnded_ = true;
    ctool::Term();
    destroyToolWindows();
    setToolFormOpener(nullptr);
}

void CQeBaseView::setFormLibrary(const qe::gui::FormLibrary* forms)
{
    forms_ = forms;
    // A null library also clears the tools' form opener.
    setToolFormOpener(forms ? forms->createForm : nullptr);
}

void CQeBaseView::onCommand(int command)
{
    for (const ToolCommand& tool : kToolCommands) {
        if (tool.command == command) {
            tool.show();
            return;
        }
    }
    // Glare and GlareMenu, like Tonemap and TonemapMenu, push the same filter. Unknown commands
    // fall to default and are ignored.
    switch (command) {
    case MissionSelector:
        ctool::BootMissionSelector();
        break;
    case PointLight:
    case DirectionalLight:
    case AmbientLight:
        pushLightTask(command);
        break;
    case SpawnDovarina:
        spawnPlayerFromMenu(kPlayerTypeDovarina);
        break;
    case SpawnSefra:
        spawnPlayerFromMenu(kPlayerTypeSefra);
        break;
    case Glare:
    case GlareMenu:
        pushFilterTaskOnce<qe::task::FilterGlare>();
        break;
    case Tonemap:
    case TonemapMenu:
        pushFilterTaskOnce<qe::task::FilterTonemap>();
        break;
    case DepthOfField:
        // A form opens only when a new depth of field filter was pushed and a form library with
        // createForm is set. A second command while one runs does nothing.
        if (auto* dof = pushFilterTaskOnce<qe::task::FilterDOF>(); dof && forms_ && forms_->createForm) {
            forms_->createForm(dof, nullptr);
        }
        break;
    case ScriptTest:
        pushScriptTest("test/squirrel/test.bnt", false);
        break;
    case ScriptTest2:
        pushScriptTest("test/squirrel/test2.bnt", true);
        break;
    case ClipPlaneTest:
        pushClipPlaneTest();
        break;
    case MusicStreamTestEarly:
        playMusicStreamTest(MusicTestEarlyPath, kMusicTestEarlyLoopStart);
        break;
    case MusicStreamTestLate:
        playMusicStreamTest(MusicTestLatePath, kMusicTestLateLoopStart);
        break;
    case CollisionConeTest:
        pushCollisionConeTest();
        break;
    case About: {
        // The dialog runs modally over the top-level window and is destroyed when the case ends.
        CAboutDlg about(window());
        about.exec();
        break;
    }
    default:
        break;
    }
}

QMenu* CQeBaseView::buildContextMenu(QWidget* parent)
{
    struct Item {
        int command;
        const char* text;
    };
    // The menu gets parent but is returned to the caller, who deletes it after use, as
    // mouseReleaseEvent does.
    auto* menu = new QMenu(parent);
    menu->setObjectName("popUp");
    auto addItems = [this](QMenu* to, std::initializer_list<Item> items) {
        for (const Item& item : items) {
            const int command = item.command;
            // Each action captures its command by value and also stores it as its data, then calls
            // back into onCommand.
            QAction* action = to->addAction(QString::fromUtf8(item.text), this, [this, command] { onCommand(command); });
            action->setData(command);
        }
    };
    // Only the tools that exist are offered.
    auto addTools = [&](QMenu* to, bool settings) {
        for (const ToolCommand& tool : kToolCommands) {
            // toolWindow returning null for a kind hides that tool's item, so a submenu can end up
            // empty.
            if (tool.inSettings == settings && toolWindow(tool.kind)) addItems(to, {{tool.command, tool.text}});
        }
    };
    // Menu order: tools submenu, mission jump, settings submenu, task submenu, separator, about.
    addTools(menu->addMenu(QString::fromUtf8("ツール")), false);
    addItems(menu, {{MissionSelector, "ミッション移動"}});
    addTools(menu->addMenu(QString::fromUtf8("各種設定")), true);
    QMenu* spawn = menu->addMenu(QString::fromUtf8("タスク投入"));
    addItems(spawn, {{SpawnDovarina, "Dovarina"},
                     {SpawnSefra, "Sefra"},
                     {PointLight, "ポイントライト"},
                     {DirectionalLight, "ディレクショナルライト"},
                     {AmbientLight, "アンビエントライト"},
                     {GlareMenu, "グレア"},
                     {TonemapMenu, "トーンマップ"},
                     {DepthOfField, "DOF"}});
    menu->addSeparator();
    addItems(menu, {{About, "バージョン情報 QeBase"}});
    return menu;
}

void CQeBaseView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Only the left button's double click opens the form of the current locater.
    const bool left = event->button() == Qt::LeftButton;
    // The base handler still runs for every button.
    if (left && forms_ && forms_->createFormByCurrentLocater) forms_->createFormByCurrentLocater();
    QWidget::mouseDoubleClickEvent(event);
}

void CQeBaseView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        QMenu* menu = buildContextMenu(this);
        // exec blocks until the menu closes, so it can be deleted at once; each right click builds
        // a new one.
        menu->exec(event->globalPosition().toPoint());
        delete menu;
    }
    QWidget::mouseReleaseEvent(event);
}

CMainFrame::CMainFrame(int width, int height, bool fullScreen) : fullScreen_(fullScreen)
{
    setObjectName("mainFrame");
    setMenuBar(nullptr);
    setAcceptDrops(true);
    auto* edge = new QFrame(this);
    edge->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // The sunken edge is dropped in full screen. A 1280 by 720 window with the 2-pixel edge gets a
    // fixed size of 1284 by 724.
    const int margin = fullScreen ? 0 : kEdgeWidth;
    edge->setLineWidth(margin);
    edge->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QVBoxLayout(edge);
    layout->setContentsMargins(margin, margin, margin, margin);
    // Full screen passes a size of 0, so the view takes no fixed size.
    view_ = fullScreen ? new CQeBaseView(0, 0, edge) : new CQeBaseView(width, height, edge);
    layout->addWidget(view_);
    setCentralWidget(edge);
    if (fullScreen) {
        // Frameless here; showFrame then shows it full screen.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    } else {
        // The client area is the view plus its edge; the user cannot resize it.
        setFixedSize(width + 2 * margin, height + 2 * margin);
    }
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::showFrame()
{
    if (fullScreen_) {
        showFullScreen();
    } else {
        show();
    }
    // Both modes are raised and activated so the game window takes the keyboard after showing.
    raise();
    activateWindow();
}

void CMainFrame::dropFiles(const QStringList& files)
{
    // Zero or one file shows nothing, and the files are not used further.
    if (files.size() > 1) qe::messageBox(qe::MessageKind::Report, "%s", "複数のファイルをドロップしたため、1番目のみが適用されます");
    // The document keeps nothing of the file.
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // The render thread still presents into the view: the application ends
    // the loop, shuts the game down and only then deletes this window.
    event->ignore();
    // Ignoring the event keeps the window alive; requestQuit ends the loop after the current
    // frame.
    if (CQeBaseApp* app = CQeBaseApp::instance()) app->requestQuit();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // Only drags carrying URLs are accepted, so dropEvent sees only those.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    QStringList files;
    // toLocalFile gives an empty string for a URL that is not a local file, and such entries stay
    // in the list.
    for (const QUrl& url : event->mimeData()->urls()) files << url.toLocalFile();
    dropFiles(files);
    event->acceptProposedAction();
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("aboutBox");
    setWindowTitle("バージョン情報 QeBase");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("QeBase Version 1.0", this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // The single Ok button accepts and closes the dialog, which returns from exec in onCommand.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
