// The tool windows on Qt's offscreen platform: the manager's life cycle and
// commands, the render configuration against the renderer's settings and the
// task monitor against live task lines, driven by QTest's mouse and keys.
#include "qeDebug.h"
#include "qeFilterSystem.h"
#include "qeRender.h"
#include "qeTask.h"
#include "toolEnvmapCapture.h"
#include "toolRenderConfig.h"
#include "toolTaskMonitor.h"
#include "toolWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

// A game task of the global namespace, as the game's own classes are.
class MonitorProbe : public qe::task::Locater {};

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { application_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "toolWindowTests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

template <class T>
T* child(QWidget* window, int id)
{
    T* found = window ? window->findChild<T*>(QString::number(id)) : nullptr;
    EXPECT_NE(found, nullptr) << "control " << id;
    return found;
}

// ---- the manager ----

std::vector<std::string> g_events;

// Stands in for the tools other libraries bring; records what is done to it.
template <ToolKind Kind>
class RecordingTool : public ToolWindow {
public:
    static constexpr const char* kNames[] = {"render", "motion", "placement", "material", "monitor", "stage", "envmap"};
    RecordingTool() { g_events.push_back(std::string("make ") + kNames[static_cast<int>(Kind)]); }
    ~RecordingTool() override { g_events.push_back(std::string("delete ") + kNames[static_cast<int>(Kind)]); }
    void showWindow() override {}
    QWidget* window() const override { return nullptr; }
    void update() override { g_events.push_back(std::string("update ") + kNames[static_cast<int>(Kind)]); }
    void render() override { g_events.push_back(std::string("render ") + kNames[static_cast<int>(Kind)]); }
    static ToolWindow* make(QWidget*) { return new RecordingTool; }
};

int g_focusCalls = 0;
void countFocus() { ++g_focusCalls; }

class ToolManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_events.clear();
        g_focusCalls = 0;
        setToolFactory(ToolKind::MotionViewer, &RecordingTool<ToolKind::MotionViewer>::make);
        setToolFactory(ToolKind::CharaPlacement, &RecordingTool<ToolKind::CharaPlacement>::make);
        setToolFactory(ToolKind::MaterialEditor, &RecordingTool<ToolKind::MaterialEditor>::make);
        setToolFactory(ToolKind::StageEnv, &RecordingTool<ToolKind::StageEnv>::make);
    }
    void TearDown() override
    {
        destroyToolWindows();
        for (ToolKind kind : {ToolKind::MotionViewer, ToolKind::CharaPlacement, ToolKind::MaterialEditor,
                              ToolKind::StageEnv})
            setToolFactory(kind, nullptr);
    }
    QWidget view_;
};

TEST_F(ToolManager, MakesStepsAndDeletesEveryToolInItsOrder)
{
    focusGameWindow();  // nothing stored yet
    EXPECT_EQ(g_focusCalls, 0);

    createToolWindows(&countFocus, &view_);
    EXPECT_EQ(g_events, (std::vector<std::string>{"make motion", "make placement", "make material", "make stage"}));
    for (int kind = 0; kind < kToolKindCount; ++kind) {
        ASSERT_NE(toolWindow(static_cast<ToolKind>(kind)), nullptr) << kind;
        EXPECT_EQ(toolWindow(static_cast<ToolKind>(kind))->window(), nullptr) << "no window before its command";
    }

    g_events.clear();
    updateToolWindows();
    renderToolWindows();
    EXPECT_EQ(g_events, (std::vector<std::string>{"update placement", "update material", "update stage",
                                                  "render placement"}));
    focusGameWindow();
    EXPECT_EQ(g_focusCalls, 1);

    g_events.clear();
    showTaskMonitorWindow();
    destroyToolWindows();
    EXPECT_EQ(g_events, (std::vector<std::string>{"delete stage", "delete material", "delete placement",
                                                  "delete motion"}));
    for (int kind = 0; kind < kToolKindCount; ++kind) EXPECT_EQ(toolWindow(static_cast<ToolKind>(kind)), nullptr);
    EXPECT_TRUE(QApplication::topLevelWidgets().contains(&view_));
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 1) << "the open task monitor went with its object";
}

TEST_F(ToolManager, ASecondCommandRaisesTheSameWindow)
{
    createToolWindows(&countFocus, &view_);
    for (auto show : {&showRenderConfigWindow, &showTaskMonitorWindow, &showEnvmapCaptureWindow}) {
        const qsizetype before = QApplication::topLevelWidgets().size();
        show();
        ToolWindow* tool = nullptr;
        for (int kind = 0; kind < kToolKindCount && !tool; ++kind) {
            ToolWindow* candidate = toolWindow(static_cast<ToolKind>(kind));
            if (candidate->window() && candidate->window()->isVisible() && !candidate->window()->property("seen").isValid())
                tool = candidate;
        }
        ASSERT_NE(tool, nullptr);
        QWidget* first = tool->window();
        first->setProperty("seen", true);
        first->showMinimized();
        show();
        EXPECT_EQ(tool->window(), first);
        EXPECT_FALSE(first->isMinimized());
        EXPECT_EQ(QApplication::topLevelWidgets().size(), before + 1);
    }
    // Closing destroys the window; the object stays and makes a new one.
    ToolWindow* monitor = toolWindow(ToolKind::TaskMonitor);
    monitor->window()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(monitor->window(), nullptr);
    showTaskMonitorWindow();
    EXPECT_NE(monitor->window(), nullptr);
}

// Without a device and without its preview models the capture window still
// opens: the failures are shown in it and logged as warnings, with no failed
// check (no box, no debugger break), and the tool goes on doing nothing.
TEST(EnvmapCaptureWindow, SetUpFailuresAreShownInTheWindowAndLogged)
{
    qe::diag::Capture capture;
    CToolEnvmapCapture tool(nullptr);
    tool.showWindow();
    ASSERT_NE(tool.window(), nullptr);
    EXPECT_EQ(tool.window()->windowTitle(), QString::fromUtf8("環境マップ撮影"));
    EXPECT_TRUE(tool.statusText().contains(QString::fromUtf8("キューブマップ作成に失敗")));
    EXPECT_TRUE(tool.statusText().contains(QString::fromUtf8("モデルの初期化に失敗")));
    EXPECT_EQ(capture.warnings().size(), 3u);
    EXPECT_TRUE(capture.failedChecks().empty());
    EXPECT_TRUE(capture.boxes().empty());
    tool.requestSave();
    for (int frame = 0; frame < 4; ++frame) tool.update();
    EXPECT_FALSE(capture.contains("CubeEnvMap Saved"));
}

// ---- the render configuration ----

class RenderConfigWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        filter_ = std::make_unique<qe::system::Filter>();
        qe::render::DeviceCaps caps;
        caps.pixelShaderMajor = 3;
        qe::render::setDeviceCaps(caps);
        qe::render::setShaderModel(3);
        qe::render::ShadowParam param;
        param.nearZ = 250.0f;
        param.farZ = 9000.0f;
        param.distanceBias = 0.004f;
        param.constantBias = 0.02f;
        qe::render::setShadowParam(param, 0);
        qe::render::ShadowBounds bounds;
        bounds.minX = -111.0f;
        bounds.minY = -222.0f;
        bounds.minZ = -333.0f;
        bounds.maxX = 444.0f;
        bounds.maxY = 555.0f;
        bounds.maxZ = 666.0f;
        qe::render::setShadowBounds(bounds);
        qe::render::setEnableShadow(1);
        qe::render::setEnableHDR(0);
        qe::render::setEnableHWInstancing(false);
        qe::render::setEnableProjectionShadow(0);
    }
    void TearDown() override
    {
        config_.reset();
        qe::render::setDeviceCaps({});
        qe::render::setShaderModel(3);
        qe::render::setShadowBounds(qe::render::ShadowBounds{});
        qe::render::setShadowParam(qe::render::ShadowParam{}, 0);
        qe::render::setEnableHDR(0);
        qe::render::setEnableHWInstancing(false);
    }
    QWidget* open()
    {
        config_ = std::make_unique<CRenderConfig>(nullptr);
        config_->showWindow();
        // Qt's default of five seconds is a wall time a loaded sanitizer run can pass.
        EXPECT_TRUE(QTest::qWaitForWindowActive(config_->window(), 60000));
        return config_->window();
    }
    // Space on the focused box, as the keyboard toggles it.
    static void toggle(QCheckBox* box)
    {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
    }
    static void retype(QLineEdit* edit, const char* text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    std::unique_ptr<qe::system::Filter> filter_;
    std::unique_ptr<CRenderConfig> config_;
};

TEST_F(RenderConfigWindow, OpensWithTheRendererAndWritesEachChangeStraightBack)
{
    QWidget* window = open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("描画コンフィグ"));
    EXPECT_EQ(child<QLineEdit>(window, 1008)->text(), "250");
    EXPECT_EQ(child<QLineEdit>(window, 1010)->text(), "555");
    EXPECT_EQ(child<QLineEdit>(window, 1011)->text(), "-222");
    EXPECT_EQ(child<QLineEdit>(window, 1013)->text(), "0.004");
    EXPECT_TRUE(child<QCheckBox>(window, 1001)->isChecked());
    EXPECT_TRUE(child<QCheckBox>(window, 1002)->isChecked());
    EXPECT_EQ(child<QLineEdit>(window, 1020)->text(), "0.1");

    // The near distance: the bounds' x and z limits stay as they were.
    retype(child<QLineEdit>(window, 1008), "300");
    qe::render::ShadowParam param;
    qe::render::getShadowParam(param, 0);
    EXPECT_EQ(param.nearZ, 300.0f);
    EXPECT_EQ(param.farZ, 9000.0f);
    const qe::render::ShadowBounds bounds = *qe::render::getShadowBounds();
    EXPECT_EQ(bounds.minX, -111.0f);
    EXPECT_EQ(bounds.minZ, -333.0f);
    EXPECT_EQ(bounds.maxX, 444.0f);
    EXPECT_EQ(bounds.maxZ, 666.0f);
    EXPECT_EQ(bounds.maxY, 555.0f);

    // Text that is no number stops the reading there; what was read goes out.
    retype(child<QLineEdit>(window, 1009), "far");
    retype(child<QLineEdit>(window, 1010), "700");
    qe::render::getShadowParam(param, 0);
    EXPECT_EQ(param.farZ, 9000.0f);
    EXPECT_EQ(qe::render::getShadowBounds()->maxY, 555.0f);
    retype(child<QLineEdit>(window, 1009), "8000");
    qe::render::getShadowParam(param, 0);
    EXPECT_EQ(param.farZ, 8000.0f);
    EXPECT_EQ(qe::render::getShadowBounds()->maxY, 700.0f);

    // The shadow switch greys the light-space box out and back.
    QCheckBox* shadow = child<QCheckBox>(window, 1001);
    QCheckBox* lightSpace = child<QCheckBox>(window, 1002);
    toggle(shadow);
    EXPECT_FALSE(qe::render::isEnableShadow());
    EXPECT_FALSE(lightSpace->isEnabled());
    toggle(shadow);
    EXPECT_TRUE(qe::render::isEnableShadow());
    EXPECT_TRUE(lightSpace->isEnabled());

    QCheckBox* hdr = child<QCheckBox>(window, 1005);
    toggle(hdr);
    EXPECT_TRUE(qe::render::isEnableHDR());
    QComboBox* edgeSource = child<QComboBox>(window, 1015);
    edgeSource->setFocus();
    QTest::keyClick(edgeSource, Qt::Key_End);
    EXPECT_EQ(edgeSource->currentText(), "DEPTH");
    EXPECT_EQ(filter_->getSMAAEdgeMode(), 2);
}

// Below shader model 3 the boxes show HDR, anti-aliasing and instancing off
// whatever the switches hold; a change elsewhere in the window must not
// write those shown states over the switches.
TEST_F(RenderConfigWindow, UnderShaderModel2TheSwitchesTheRendererCannotTakeStayUntouched)
{
    qe::render::setShaderModel(2);
    qe::render::setEnableHDR(1);
    qe::render::setEnableHWInstancing(true);
    filter_->setSMAAEnable(1);
    QWidget* window = open();
    for (int id : {1005, 1014, 1035}) {
        EXPECT_FALSE(child<QCheckBox>(window, id)->isChecked()) << id;
        EXPECT_FALSE(child<QCheckBox>(window, id)->isEnabled()) << id;
    }
    retype(child<QLineEdit>(window, 1008), "120");
    QCheckBox* projection = child<QCheckBox>(window, 1004);
    toggle(projection);
    EXPECT_TRUE(qe::render::isEnableProjectionShadow());

    // The shader-model box shows the window's own choice (on): off leaves
    // the renderer on 2, on again brings 3 back, with the switches as they
    // were and the boxes saying so.
    QCheckBox* shaderModel3 = child<QCheckBox>(window, 1003);
    toggle(shaderModel3);
    EXPECT_EQ(qe::render::getShaderModel(), 2u);
    toggle(shaderModel3);
    ASSERT_EQ(qe::render::getShaderModel(), 3u);
    EXPECT_TRUE(qe::render::isEnableHDR());
    EXPECT_TRUE(qe::render::isEnableHWInstancing());
    EXPECT_TRUE(filter_->isSMAAEnable());
    for (int id : {1005, 1014, 1035}) {
        EXPECT_TRUE(child<QCheckBox>(window, id)->isChecked()) << id;
        EXPECT_TRUE(child<QCheckBox>(window, id)->isEnabled()) << id;
    }
    qe::render::setEnableProjectionShadow(0);
}

// ---- the task monitor ----

qe::gui::FormSubject* g_formAskedFor = nullptr;
bool recordForm(qe::gui::FormSubject* object, QWidget*)
{
    g_formAskedFor = object;
    return true;
}

class TaskMonitorWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_focusCalls = 0;
        g_formAskedFor = nullptr;
        createToolWindows(&countFocus, nullptr);
        setToolFormOpener(&recordForm);
        monitor_ = static_cast<CFrameToolTaskMonitor*>(toolWindow(ToolKind::TaskMonitor));
        monitor_->showWindow();
    }
    void TearDown() override
    {
        destroyToolWindows();
        setToolFormOpener(nullptr);
        qe::render::setCurrentLocater(nullptr);
        tasks_.clearAll();
    }
    QStringList rows(int line) const
    {
        QStringList names;
        QListWidget* list = monitor_->pane(line)->list();
        for (int row = 0; row < list->count(); ++row) names << list->item(row)->text();
        return names;
    }
    void clickRow(int line, int row, bool twice = false)
    {
        QListWidget* list = monitor_->pane(line)->list();
        const QPoint at = list->visualItemRect(list->item(row)).center();
        // A double click begins as a click.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        if (twice) QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    // Runs the task system's state walks until the line holds no killed task.
    void releaseKilled()
    {
        for (int i = 0; i < 4; ++i) tasks_.update();
    }

    qe::system::Task tasks_;
    CFrameToolTaskMonitor* monitor_ = nullptr;
};

TEST_F(TaskMonitorWindow, ListsEachLineAndRebuildsOnlyWhenItChanged)
{
    QWidget* frame = monitor_->window();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->windowTitle(), QString::fromUtf8("タスクモニタ"));
    EXPECT_EQ(frame->size(), QSize(1087, 265));

    auto* plain = new qe::task::TaskBase;
    auto* locater = new qe::task::Locater;
    auto* probe = new MonitorProbe;
    tasks_.push(plain, 3);
    tasks_.push(locater, 3);
    tasks_.push(probe, 3);
    monitor_->update();
    EXPECT_EQ(rows(3), (QStringList{"task::TaskBase", "task::Locater", "MonitorProbe"}));
    for (int line : {0, 1, 2, 4, 5, 6, 7}) EXPECT_TRUE(rows(line).isEmpty()) << line;

    // Picking: a Locater becomes the current one, a plain task clears it.
    clickRow(3, 2);
    EXPECT_EQ(qe::render::getCurrentLocater(), probe);
    EXPECT_EQ(g_focusCalls, 1);
    clickRow(3, 0);
    EXPECT_EQ(qe::render::getCurrentLocater(), nullptr);
    clickRow(3, 1);
    EXPECT_EQ(qe::render::getCurrentLocater(), locater);

    // An unchanged line keeps its rows and selection.
    QListWidgetItem* itemBefore = monitor_->pane(3)->list()->item(1);
    monitor_->update();
    EXPECT_EQ(monitor_->pane(3)->list()->item(1), itemBefore);
    EXPECT_EQ(monitor_->pane(3)->list()->currentRow(), 1);

    // A killed task is no longer listed, even while still linked; the
    // selected Locater keeps its selection at its new row.
    plain->kill();
    monitor_->update();
    EXPECT_EQ(rows(3), (QStringList{"task::Locater", "MonitorProbe"}));
    EXPECT_EQ(monitor_->pane(3)->list()->currentRow(), 0);

    // A task added changes the count: rebuilt with no selection.
    tasks_.push(new qe::task::TaskBase, 3);
    monitor_->update();
    EXPECT_EQ(rows(3).size(), 3);
    EXPECT_EQ(monitor_->pane(3)->list()->currentRow(), -1);

    // Killing the selected task drops its row and the selection.
    clickRow(3, 1);
    probe->kill();
    monitor_->update();
    EXPECT_EQ(rows(3), (QStringList{"task::Locater", "task::TaskBase"}));
    EXPECT_EQ(monitor_->pane(3)->list()->currentRow(), -1);

    clickRow(3, 0, true);
    EXPECT_EQ(g_formAskedFor, locater);
}

// A row whose task the task system released after the last refresh stands
// for nothing: picking or double-clicking it reaches no task.
TEST_F(TaskMonitorWindow, ARowWhoseTaskWasReleasedIsIgnored)
{
    auto* first = new qe::task::Locater;
    auto* second = new qe::task::Locater;
    tasks_.push(first, 5);
    tasks_.push(second, 5);
    monitor_->update();
    clickRow(5, 0);
    ASSERT_EQ(qe::render::getCurrentLocater(), first);

    second->kill();
    releaseKilled();
    ASSERT_EQ(tasks_.countTasks(5), 1u);
    g_focusCalls = 0;
    clickRow(5, 1);
    EXPECT_EQ(qe::render::getCurrentLocater(), first);
    EXPECT_EQ(g_focusCalls, 0);
    clickRow(5, 1, true);
    EXPECT_EQ(g_formAskedFor, nullptr);

    monitor_->update();
    EXPECT_EQ(rows(5), (QStringList{"task::Locater"}));
}

TEST(TaskDisplayName, CutsTheClassWordAndTheEngineNamespace)
{
    EXPECT_EQ(taskDisplayName("class qe::task::LightPoint"), "task::LightPoint");
    EXPECT_EQ(taskDisplayName("class TaskPlayerSefa"), "TaskPlayerSefa");
    EXPECT_EQ(taskDisplayName("struct Other"), "struct Other");
    EXPECT_EQ(taskDisplayName("class"), "class");
}

}  // namespace
