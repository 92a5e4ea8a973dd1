// The tool windows in the running game under Xvfb: each opens from its
// command in the view's menu, the environment-map capture photographs the
// scene and saves it, the render configuration switches the renderer's
// shadows, the task monitor lists and picks the game's tasks. Screenshots of
// the windows go to the gallery.
#include "MainFrame.h"
#include "QeBase.h"
#include "qeCamera.h"
#include "qeDebug.h"
#include "qeModel.h"
#include "qeRender.h"
#include "qeResource.h"
#include "qeTask.h"
#include "qeTaskModel.h"
#include "qeView.h"
#include "testTempFolder.h"
#include "toolEnvmapCapture.h"
#include "toolTaskMonitor.h"
#include "toolWindows.h"
#include "windowWait.h"
#include "winCommandLine.h"
#include "winDebug.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kSceneLine = 3;

// The game in a folder of its own whose resource/ links to the build's
// content, except cubeEnvMap/: a real folder (its files linked), so that
// the captures land in the test's folder.
class ToolWindowsInGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_.write("main.ini", "AlwaysConfig = false\n");
        folder_.write("render.ini", "ResolutionW = 640\nResolutionH = 360\n");
        const fs::path built = QE_RUNTIME_DIR "/resource";
        const fs::path resource = folder_ / "resource";
        fs::create_directories(resource / "cubeEnvMap");
        for (const auto& entry : fs::directory_iterator(built)) {
            if (entry.path().filename() == "cubeEnvMap") continue;
            fs::create_symlink(entry.path(), resource / entry.path().filename());
        }
        for (const auto& entry : fs::directory_iterator(built / "cubeEnvMap"))
            fs::create_symlink(entry.path(), resource / "cubeEnvMap" / entry.path().filename());
        previous_ = fs::current_path();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        win::setMessageBoxesHeadless(true);
        win::setCommandLine({"DovaAction"});
        fs::current_path(folder_.path());
        application_ = std::make_unique<QApplication>(argc_, argv_);
        app_ = std::make_unique<CQeBaseApp>();
        app_->setProgramFolder(QE_RUNTIME_DIR "/");
    }
    void TearDown() override
    {
        app_.reset();
        application_.reset();
        fs::current_path(previous_);
    }

    // The menu's action of a command, as the right button shows it.
    static void chooseFromMenu(CQeBaseView* view, int command)
    {
        std::unique_ptr<QMenu> menu(view->buildContextMenu(nullptr));
        for (QAction* action : menu->findChildren<QAction*>()) {
            if (action->data().isValid() && action->data().toInt() == command) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no menu item for command " << command;
    }

    static void click(QWidget* control)
    {
        ASSERT_NE(control, nullptr);
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(6, control->height() / 2));
    }

    static void saveShot(QWidget* window, const char* name)
    {
        fs::create_directories(QE_GALLERY_DIR);
        window->grab().save(QString(QE_GALLERY_DIR "/") + name);
    }

    // Boxes of the build's content on the six sides of the point, each at
    // its own distance, so that each face of a cube map taken there sees
    // its box at its own size.
    static void surroundWithBoxes(const qe::math::Vector3& centre)
    {
        const qe::math::Vector3 offsets[6] = {{300, 0, 0}, {-450, 0, 0}, {0, 350, 0},
                                              {0, -600, 0}, {0, 0, 400}, {0, 0, -800}};
        for (const qe::math::Vector3& offset : offsets) {
            auto* box = new qe::task::Model;
            qe::resource::Model* model = qe::resource::loadFromRoot<qe::resource::Model>("model/box.mdl");
            EXPECT_NE(model, nullptr);
            if (model) {
                box->setModel(model);
                model->release();
            }
            box->setPos(qe::math::Vector3(centre.x + offset.x, centre.y + offset.y, centre.z + offset.z));
            qe::system::Task::getInstance()->push(box, kSceneLine);
        }
    }

    qetest::TempFolder folder_;
    fs::path previous_;
    int argc_ = 3;
    char name_[11] = "DovaAction";
    char geometryOption_[10] = "-geometry";
    char geometry_[5] = "-0-0";
    char* argv_[4] = {name_, geometryOption_, geometry_, nullptr};
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<CQeBaseApp> app_;
};

// The six faces of a saved A8R8G8B8 cube map, one byte string each.
std::vector<std::string> cubeFaces(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(stream)), {});
    constexpr std::size_t kHeader = 128, kFace = 256 * 256 * 4;
    std::vector<std::string> faces;
    if (bytes.size() != kHeader + 6 * kFace) return faces;
    for (std::size_t face = 0; face < 6; ++face) faces.push_back(bytes.substr(kHeader + face * kFace, kFace));
    return faces;
}

TEST_F(ToolWindowsInGame, EachToolOpensFromItsCommandAndWorksOnTheRunningGame)
{
    qe::diag::Capture capture;
    ASSERT_TRUE(app_->InitInstance());
    CQeBaseApp& app = *app_;
    CQeBaseView* view = app.mainFrame()->view();
    auto endRun = [&] { app.requestQuit(); };

    QWidget* monitorWindow = nullptr;
    QWidget* envmapWindow = nullptr;
    QWidget* configWindow = nullptr;
    int topLevelsAfterFirst = 0, topLevelsAfterSecond = 0;
    bool shadowOffAfterClick = false, shadowOnAfterSecondClick = false;
    bool lightSpaceGreyedOut = false;
    QStringList sceneRows;
    bool pickedABox = false;

    auto* envmap = static_cast<CToolEnvmapCapture*>(toolWindow(ToolKind::EnvmapCapture));
    auto* monitor = static_cast<CFrameToolTaskMonitor*>(toolWindow(ToolKind::TaskMonitor));
    ASSERT_NE(envmap, nullptr);
    ASSERT_NE(monitor, nullptr);

    const auto openEverything = [&] {
        const qe::task::Camera* camera = qe::render::getCurrentCamera();
        surroundWithBoxes(camera ? camera->target : qe::math::Vector3{0.0f, 0.0f, 0.0f});
        // Light for the boxes, from the view's own menu.
        chooseFromMenu(view, CQeBaseView::AmbientLight);
        chooseFromMenu(view, CQeBaseView::PointLight);
        for (int command : {CQeBaseView::TaskMonitor, CQeBaseView::EnvmapCapture, CQeBaseView::RenderConfig})
            chooseFromMenu(view, command);
        topLevelsAfterFirst = QApplication::topLevelWidgets().size();
        for (int command : {CQeBaseView::TaskMonitor, CQeBaseView::EnvmapCapture, CQeBaseView::RenderConfig})
            chooseFromMenu(view, command);
        topLevelsAfterSecond = QApplication::topLevelWidgets().size();
        monitorWindow = monitor->window();
        envmapWindow = envmap->window();
        configWindow = toolWindow(ToolKind::RenderConfig)->window();
        // Side by side at the top left, away from the game in the other corner.
        monitorWindow->move(0, 420);
        envmapWindow->move(0, 0);
        configWindow->move(260, 0);
    };

    const auto useRenderConfig = [&] {
        auto* shadow = configWindow->findChild<QCheckBox*>("1001");
        auto* lightSpace = configWindow->findChild<QCheckBox*>("1002");
        click(shadow);
        shadowOffAfterClick = !qe::render::isEnableShadow();
        lightSpaceGreyedOut = lightSpace && !lightSpace->isEnabled();
        click(shadow);
        shadowOnAfterSecondClick = qe::render::isEnableShadow() != 0;
    };

    const auto pickInMonitor = [&] {
        QListWidget* list = monitor->pane(kSceneLine)->list();
        for (int row = 0; row < list->count(); ++row) sceneRows << list->item(row)->text();
        if (list->count() == 0) return;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        pickedABox = dynamic_cast<qe::task::Model*>(qe::render::getCurrentLocater()) != nullptr;
    };

    qetest::whenReady(
        "frames on the screen", [&] { return app.frameCount() >= 10 && qe::render::getPresentedFrameCount() >= 5; },
        [&] {
            openEverything();
            // Drawn frames, not frame steps: on a slow machine the step goes
            // on while the render thread is still busy with an earlier frame.
            const qe::u64 opened = qe::render::getPresentedFrameCount();
            qetest::whenReady(
                "the first capture drawn and the boxes listed",
                [&, opened] {
                    return qe::render::getPresentedFrameCount() >= opened + 10 &&
                           monitor->pane(kSceneLine)->list()->count() >= 6;
                },
                [&] {
                    useRenderConfig();
                    pickInMonitor();
                    saveShot(envmapWindow, "tool-envmap-capture.png");
                    saveShot(monitorWindow, "tool-task-monitor.png");
                    saveShot(configWindow, "tool-render-config.png");
                    // The game view with the preview drawn at the capture point.
                    QGuiApplication::primaryScreen()
                        ->grabWindow(app.mainFrame()->winId())
                        .save(QE_GALLERY_DIR "/tool-envmap-capture-preview.png");
                    click(envmapWindow->findChild<QPushButton*>("1005"));
                    qetest::whenReady(
                        "the saved cube map", [&] { return capture.contains("CubeEnvMap Saved"); }, endRun, endRun);
                },
                endRun);
        },
        endRun);
    EXPECT_EQ(app.Run(), 0);

    ASSERT_NE(monitorWindow, nullptr);
    EXPECT_EQ(topLevelsAfterSecond, topLevelsAfterFirst) << "a second command only raises the window";
    EXPECT_TRUE(shadowOffAfterClick);
    EXPECT_TRUE(lightSpaceGreyedOut);
    EXPECT_TRUE(shadowOnAfterSecondClick);
    EXPECT_EQ(sceneRows.count("task::Model"), 6) << sceneRows.join(", ").toStdString();
    EXPECT_TRUE(pickedABox);

    EXPECT_TRUE(capture.contains("CubeEnvMap Saved:")) << capture.text();
    const fs::path saved = folder_ / "resource/cubeEnvMap/0000.dds";
    const std::vector<std::string> faces = cubeFaces(saved);
    ASSERT_EQ(faces.size(), 6u) << saved;
    for (std::size_t a = 0; a < faces.size(); ++a)
        for (std::size_t b = a + 1; b < faces.size(); ++b)
            EXPECT_FALSE(faces[a] == faces[b]) << "faces " << a << " and " << b << " are the same";
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.failedChecks().front();
}

}  // namespace
