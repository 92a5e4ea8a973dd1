// The character placement tool beside the running game on the demo stage,
// driven through the X server: characters placed by Ctrl + clicks in the game
// view, play-tested through the character system, saved and read back; a
// location file with a type the table does not have, and a save into a
// folder that cannot be written.
#include "ResCharaLocation.h"
#include "ResStageEnv.h"
#include "SysCharacter.h"
#include "SysStage.h"
#include "TaskCharacter.h"
#include "qeCamera.h"
#include "qeInput.h"
#include "qeCollision.h"
#include "qeView.h"
#include "sysCollision.h"
#include "toolCharaPlacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
// Last: it brings X11's macros.
#include "toolWindowHost.h"

namespace {

namespace fs = std::filesystem;
using qetest::ToolWindowHost;
using Question = CCharaPlacement::FileQuestion;
using qe::math::Vector3;

// Root passes every permission check; the main thread alone gives up that
// override for a while, so a read-only folder is read-only to the tool as it
// is to any developer.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride()
    {
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2];
        std::memcpy(lowered, saved_, sizeof lowered);
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        active_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutPermissionOverride()
    {
        if (active_) syscall(SYS_capset, &header_, saved_);
    }
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool active_ = false;
};

class CharaPlacementWindow : public ToolWindowHost {
protected:
    void SetUp() override
    {
        ToolWindowHost::SetUp();
        if (HasFatalFailure()) return;
        display_ = XOpenDisplay(nullptr);
        CCharaPlacement::setFileChooser([this](Question question) {
            return question == Question::SaveLocation ? saveAnswer_ : openAnswer_;
        });
        // The demo stage: its ground is what the pointer's ray meets.
        ResStageEnv* stage = qe::resource::loadFromRoot<ResStageEnv>("stage/demo/demo.sge");
        ASSERT_NE(stage, nullptr);
        SysStage::getInstance()->setEnvironment(stage);
        stage->release();
        ASSERT_GT(SysStage::getInstance()->createElementTasks(), 0);
        ASSERT_TRUE(runFrames(3));
    }
    void TearDown() override
    {
        // A test that stopped half-way leaves no key or button down for the next.
        if (display_) {
            holdControl(false);
            input_.release();
            XCloseDisplay(display_);
        }
        CCharaPlacement::setFileChooser(nullptr);
        ToolWindowHost::TearDown();
    }

    static CCharaPlacement& tool() { return *static_cast<CCharaPlacement*>(toolWindow(ToolKind::CharaPlacement)); }
    template <class Control>
    Control* control(int id) const
    {
        return tool().window()->findChild<Control*>(QString::number(id));
    }

    // From the game view's menu, as a developer opens it; the window goes to
    // the top left, away from the game in the other corner.
    void openFromMenu()
    {
        CQeBaseView* view = app_->mainFrame()->view();
        std::unique_ptr<QMenu> menu(view->buildContextMenu(nullptr));
        QAction* command = nullptr;
        for (QAction* action : menu->findChildren<QAction*>()) {
            if (action->data().isValid() && action->data().toInt() == CQeBaseView::CharaPlacement) command = action;
        }
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->text().toStdString(), "キャラクタ配置");
        command->trigger();
        ASSERT_NE(tool().window(), nullptr);
        tool().window()->move(0, 0);
        ASSERT_TRUE(showAndWait(tool().window()));
    }

    // The ground's height under a point, straight down through the collision world.
    static float groundY(float x, float z)
    {
        qe::collision::RayHit hit;
        const qe::collision::World* world = qe::system::Collision::getInstance()->getWorld();
        EXPECT_TRUE(world->rayTest(hit, Vector3(x, 5000.0f, z), Vector3(x, -5000.0f, z)));
        return hit.position.y;
    }
    // Where the game view shows a world point.
    QPoint pixelOf(const Vector3& point) const
    {
        const qe::task::Camera* camera = qe::render::getCurrentCamera();
        const qe::math::Matrix viewProjection = camera->view * camera->projection;
        Vector3 screen;
        d3dx::D3DXVec3TransformCoord(&screen, &point, &viewProjection);
        const QWidget* view = app_->mainFrame()->view();
        return QPoint(static_cast<int>(std::lround((screen.x + 1.0f) * 0.5f * view->width())),
                      static_cast<int>(std::lround((1.0f - screen.y) * 0.5f * view->height())));
    }
    void holdControl(bool down)
    {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Control_L), down ? True : False, CurrentTime);
        XFlush(display_);
    }
    // Left Ctrl held, one click per point; the key and each click are held
    // until the game's input poll has seen them.
    void placeByClicks(const std::vector<Vector3>& points, const std::vector<int>& types)
    {
        QWidget* view = app_->mainFrame()->view();
        app_->mainFrame()->activateWindow();
        view->setFocus();
        ASSERT_TRUE(runUntil("the game view focused", [&] {
            return app_->mainFrame()->isActiveWindow() && QApplication::focusWidget() == view;
        }));
        // The server takes the focus change from the program's own connection.
        ASSERT_TRUE(runFrames(3));
        holdControl(true);
        // Whatever happens below, nothing stays held for the next step.
        const std::unique_ptr<void, std::function<void(void*)>> letGo(this, [this](void*) {
            input_.release();
            holdControl(false);
        });
        ASSERT_TRUE(runUntil("left Ctrl in the game", [] { return qe::input::isKeyDown(dinput::DIK_LCONTROL) != 0; }));
        for (std::size_t i = 0; i < points.size(); ++i) {
            control<QComboBox>(1015)->setCurrentIndex(types[i]);
            const QPoint at = pixelOf(points[i]);
            ASSERT_TRUE(view->rect().contains(at)) << "point " << i << " is off the view";
            input_.moveTo(view, at);
            ASSERT_TRUE(runFrames(2));
            const int rows = tool().list()->topLevelItemCount() + 1;
            input_.press(view, at);
            ASSERT_TRUE(runUntil("placement " + std::to_string(rows),
                                 [&] { return tool().list()->topLevelItemCount() == rows; }))
                << "ctrl " << qe::input::isKeyDown(dinput::DIK_LCONTROL) << " button " << qe::input::isMouseDown(0) << " pending "
                << tool().pendingEntry.position.x << "," << tool().pendingEntry.position.y << ","
                << tool().pendingEntry.position.z << " at " << at.x() << "," << at.y();
            input_.release();
            ASSERT_TRUE(runUntil("the button up in the game", [] { return !qe::input::isMouseDown(0); }));
        }
        holdControl(false);
        ASSERT_TRUE(runUntil("left Ctrl up in the game", [] { return !qe::input::isKeyDown(dinput::DIK_LCONTROL); }));
    }
    // A check box of the tool clicked, and the click taken in before going on.
    void clickCheckBox(int id)
    {
        QCheckBox* box = control<QCheckBox>(id);
        const bool before = box->isChecked();
        // On its box: the rest of the row is no part of the button.
        input_.click(box, QPoint(6, box->height() / 2));
        ASSERT_TRUE(runUntil("check box " + std::to_string(id), [&] { return box->isChecked() != before; }));
    }
    QStringList rowTexts() const
    {
        QStringList rows;
        for (int row = 0; row < tool().list()->topLevelItemCount(); ++row) {
            QStringList columns;
            for (int column = 0; column < tool().list()->columnCount(); ++column)
                columns << tool().list()->topLevelItem(row)->text(column);
            rows << columns.join(" | ");
        }
        return rows;
    }
    std::vector<CharaLocationEntry> placedEntries() const
    {
        std::vector<CharaLocationEntry> entries;
        for (const TaskCPDisp* task : tool().placementTasks()) entries.push_back(task->entry);
        return entries;
    }
    std::vector<std::string> boxTexts(qe::MessageKind kind) const
    {
        std::vector<std::string> texts;
        for (const auto& box : capture_.boxes()) {
            if (box.kind == kind) texts.push_back(box.text);
        }
        return texts;
    }
    static void expectSameEntries(const std::vector<CharaLocationEntry>& read, const std::vector<CharaLocationEntry>& placed)
    {
        ASSERT_EQ(read.size(), placed.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].type, placed[i].type) << i;
            EXPECT_EQ(read[i].position, placed[i].position) << i;
            EXPECT_EQ(read[i].actionRange, placed[i].actionRange) << i;
            EXPECT_EQ(read[i].yAngle, placed[i].yAngle) << i;
            EXPECT_EQ(read[i].dropType, placed[i].dropType) << i;
            EXPECT_EQ(read[i].unique, placed[i].unique) << i;
            EXPECT_EQ(read[i].scriptPath, placed[i].scriptPath) << i;
        }
    }

    Display* display_ = nullptr;
    std::string openAnswer_;
    std::string saveAnswer_;
};

TEST_F(CharaPlacementWindow, ThreeClicksPlaceCharactersThatPlayTestSaveAndReadBack)
{
    openFromMenu();
    // The third one drops item type 2, the second one is unique and faces
    // 90 degrees with a radius of 150.
    const std::vector<Vector3> ground = {{-150.0f, 0.0f, 150.0f}, {0.0f, 0.0f, 0.0f}, {160.0f, 0.0f, 120.0f}};
    const std::vector<int> types = {17, 19, 22};
    placeByClicks({ground[0]}, {types[0]});
    clickCheckBox(1001);
    control<QLineEdit>(1013)->setText("90");
    control<QLineEdit>(1022)->setText("150");
    placeByClicks({ground[1]}, {types[1]});
    clickCheckBox(1001);
    control<QComboBox>(1021)->setCurrentIndex(3);
    control<QLineEdit>(1013)->setText("0");
    control<QLineEdit>(1022)->setText("300");
    placeByClicks({ground[2]}, {types[2]});
    if (HasFatalFailure()) return;

    // Each placement stands at its ground point lifted by the offset (0, 5, 0);
    // a pixel of the view covers a few units.
    const std::vector<CharaLocationEntry> placed = placedEntries();
    ASSERT_EQ(placed.size(), 3u);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        EXPECT_EQ(placed[i].type, types[i]);
        EXPECT_NEAR(placed[i].position.x, ground[i].x, 6.0f) << i;
        EXPECT_NEAR(placed[i].position.z, ground[i].z, 6.0f) << i;
        EXPECT_NEAR(placed[i].position.y, groundY(placed[i].position.x, placed[i].position.z) + 5.0f, 0.01f) << i;
    }
    EXPECT_EQ(placed[1].unique, 1);
    EXPECT_FLOAT_EQ(placed[1].yAngle, 90.0f * 0.017453292f);
    EXPECT_EQ(placed[1].actionRange, 150.0f);
    EXPECT_EQ(placed[2].dropType, 2);
    EXPECT_EQ(placed[0].dropType, -1);
    const QStringList rows = rowTexts();
    EXPECT_TRUE(rows[1].startsWith(QString::fromUtf8("つる敵 | ") + QString::asprintf("%05.2f", placed[1].position.x)))
        << rows[1].toStdString();
    EXPECT_TRUE(rows[1].endsWith("150.00 | 無し |  | true")) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].endsWith("300.00 | 技ポイント拡張 |  | false")) << rows[2].toStdString();
    saveToGallery(tool().window(), "tool-character-placement");

    // Play test through the character system: each placement becomes its
    // character where it stands, or the window names the type the table refused.
    input_.click(control<QPushButton>(1005));
    ASSERT_TRUE(runUntil("the play test", [&] { return tool().playing != 0; }));
    EXPECT_EQ(control<QPushButton>(1005)->text().toStdString(), "プレイ終了");
    ASSERT_TRUE(runFrames(3));
    std::vector<TaskCharacter*> spawned = SysCharacter::getInstance()->getCharacters();
    for (const CharaLocationEntry& entry : placed) {
        const bool standing = std::any_of(spawned.begin(), spawned.end(), [&](TaskCharacter* character) {
            const Vector3 at = *character->getPos();
            return std::fabs(at.x - entry.position.x) < 20.0f && std::fabs(at.z - entry.position.z) < 20.0f;
        });
        const bool refused = tool().statusText().contains(QString::fromUtf8(getCharaTypeName(entry.type)));
        EXPECT_TRUE(standing != refused) << getCharaTypeName(entry.type) << ": " << tool().statusText().toStdString();
    }
    for (const TaskCPDisp* task : tool().placementTasks()) EXPECT_FALSE(task->isRenderEnable());
    std::vector<qe::WeakRef<TaskCharacter>> spawnedLinks(spawned.begin(), spawned.end());
    input_.click(control<QPushButton>(1005));
    ASSERT_TRUE(runUntil("the play test's end", [&] { return tool().playing == 0; }));
    ASSERT_TRUE(runFrames(3));
    for (const auto& link : spawnedLinks) EXPECT_TRUE(!link.get() || !link.get()->isAlive());
    for (const TaskCPDisp* task : tool().placementTasks()) EXPECT_TRUE(task->isRenderEnable());
    EXPECT_EQ(control<QPushButton>(1005)->text().toStdString(), "プレイ開始");

    // Saved with a death floor, then read back by the resource and by the
    // tool's own open.
    clickCheckBox(1003);
    control<QLineEdit>(1023)->setText("-800");
    saveAnswer_ = folder_ / "placed.clt";
    input_.click(control<QPushButton>(1007));
    ASSERT_TRUE(runUntil("the save report", [&] { return !boxTexts(qe::MessageKind::Report).empty(); }));
    EXPECT_EQ(boxTexts(qe::MessageKind::Report).back(), "保存に成功しました");
    fs::copy_file(saveAnswer_, folder_ / "copy.clt");
    ResCharaLocation* read = qe::resource::load<ResCharaLocation>((folder_ / "copy.clt").c_str());
    ASSERT_NE(read, nullptr);
    expectSameEntries(read->entries, placed);
    EXPECT_EQ(read->deathFloor, 1);
    EXPECT_EQ(read->deathFloorY, -800.0f);
    read->release();

    openAnswer_ = saveAnswer_;
    // The file's death floor comes back into the controls.
    clickCheckBox(1003);
    control<QLineEdit>(1023)->setText("-1");
    input_.click(control<QPushButton>(1006));
    ASSERT_TRUE(runUntil("the file's placements", [&] { return tool().deathFloorHeight == -800.0f; }));
    EXPECT_TRUE(control<QCheckBox>(1003)->isChecked());
    EXPECT_EQ(control<QLineEdit>(1023)->text().toStdString(), "-800");
    EXPECT_EQ(rowTexts(), rows);
    expectSameEntries(placedEntries(), placed);
    EXPECT_EQ(control<QLineEdit>(1008)->text().toStdString(), saveAnswer_);

    // The Delete key takes the selected last row and its marker; the new
    // last row is selected.
    QTreeWidget* list = tool().list();
    input_.click(list->viewport(), list->visualItemRect(list->topLevelItem(2)).center());
    ASSERT_TRUE(runUntil("the last row selected", [&] { return tool().list()->topLevelItem(2)->isSelected(); }));
    EXPECT_EQ(qe::render::getCurrentLocater(), tool().placementTasks()[2]);
    input_.key(XK_Delete);
    ASSERT_TRUE(runUntil("the row removed", [&] { return tool().list()->topLevelItemCount() == 2; }));
    EXPECT_EQ(tool().placementTasks().size(), 2u);
    EXPECT_TRUE(tool().list()->topLevelItem(1)->isSelected());
    // The type table's own report of a row it refuses is no fault of the tool.
    for (const std::string& check : capture_.failedChecks())
        EXPECT_NE(check.find("タスク生成に失敗"), std::string::npos) << check;
}

TEST_F(CharaPlacementWindow, AFileWithAnEntryOfATypeOutsideTheTableIsNotOpened)
{
    auto* location = new ResCharaLocation;
    for (const qe::s32 type : {17, 40, 22, -1}) {
        CharaLocationEntry entry;
        entry.type = type;
        entry.position = Vector3(10.0f * type, 0.0f, 0.0f);
        location->entries.push_back(entry);
    }
    const std::string path = folder_ / "strange.clt";
    ASSERT_TRUE(location->saveFile(path.c_str()));
    location->release();

    openFromMenu();
    openAnswer_ = path;
    input_.click(control<QPushButton>(1006));
    ASSERT_TRUE(runUntil("the failure report", [&] { return !boxTexts(qe::MessageKind::Report).empty(); }));
    EXPECT_EQ(boxTexts(qe::MessageKind::Report).back(), "ファイルロードに失敗");
    EXPECT_TRUE(placedEntries().empty());
    EXPECT_EQ(tool().list()->topLevelItemCount(), 0);
    EXPECT_TRUE(capture_.contains("キャラクタ種別が範囲外です:40"));
    ASSERT_TRUE(runFrames(5));
}

TEST_F(CharaPlacementWindow, ASaveIntoAReadOnlyFolderIsReportedAndKeepsTheOldFile)
{
    const fs::path locked = folder_ / "locked";
    fs::create_directories(locked);
    const std::string target = (locked / "locate.clt").string();
    auto* old = new ResCharaLocation;
    old->entries.resize(2);
    ASSERT_TRUE(old->saveFile(target.c_str()));
    old->release();
    const std::string oldBytes = qetest::readFile(target);
    ::chmod(locked.c_str(), 0555);

    openFromMenu();
    saveAnswer_ = target;
    {
        const WithoutPermissionOverride readOnlyForUs;
        input_.click(control<QPushButton>(1007));
        ASSERT_TRUE(runUntil("the failure report", [&] { return !boxTexts(qe::MessageKind::Warning).empty(); }));
    }
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(boxTexts(qe::MessageKind::Warning).back(), "保存に失敗しました\n" + target);
    EXPECT_TRUE(boxTexts(qe::MessageKind::Report).empty()) << "no success message";
    EXPECT_EQ(tool().statusText().toStdString(), "保存に失敗しました: " + target);
    EXPECT_EQ(qetest::readFile(target), oldBytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator()), 1) << "nothing left beside it";
}

}  // namespace
