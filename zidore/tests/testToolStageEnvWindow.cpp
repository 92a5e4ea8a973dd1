// The stage environment tool beside the running game, driven through XTEST:
// opened from the view's menu, a point light added from the element list's
// context menu lights the scene, the types' maxima and the new lights'
// defaults hold; the demo stage opened, saved, reopened and saved again
// gives the same file, a save that cannot be written is reported and keeps
// the old file, the stage script is read again from its file, and opening
// the window again asks before it drops changes made to the live stage.
#include "ResScript.h"
#include "ResStageEnv.h"
#include "SysStage.h"
#include "qeCamera.h"
#include "qeLight.h"
#include "qeModel.h"
#include "qeTaskModel.h"
#include "qeView.h"
#include "toolStageEnv.h"

#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
// Last: it brings X11's macros.
#include "toolWindowHost.h"
#include "zidore.h"

namespace {

namespace fs = std::filesystem;
using qetest::ToolWindowHost;
using Question = CToolStageEnv::FileQuestion;

constexpr int kPointLightType = 2;
constexpr int kDirectionalLightType = 1;
constexpr int kSceneLine = 3;

// Root writes into any folder; without these capabilities the calling
// thread obeys a folder's permissions as every other user does.
class WithoutFileOverride {
public:
    WithoutFileOverride()
    {
        syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        syscall(SYS_capset, &header_, reduced);
    }
    ~WithoutFileOverride() { syscall(SYS_capset, &header_, saved_); }
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
};

// Mean of one colour channel over a box of the picture.
double meanChannel(const QImage& image, const QRect& area, int channel)
{
    double sum = 0.0;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QColor pixel = image.pixelColor(x, y);
            sum += channel == 0 ? pixel.red() : channel == 1 ? pixel.green() : pixel.blue();
            ++count;
        }
    }
    return count ? sum / count : 0.0;
}

class StageEnvTool : public ToolWindowHost {
protected:
    void SetUp() override
    {
        ToolWindowHost::SetUp();
        CToolStageEnv::setFileChooser([this](Question question, const std::string& initial) {
            initialPaths_.push_back(initial);
            return question == Question::Open ? openAnswer_ : saveAnswer_;
        });
    }
    void TearDown() override
    {
        ToolWindowHost::TearDown();
        CToolStageEnv::setFileChooser(nullptr);
    }

    static CToolStageEnv& tool() { return *static_cast<CToolStageEnv*>(toolWindow(ToolKind::StageEnv)); }
    static SysStage& stage() { return *SysStage::getInstance(); }

    // From the game view's own menu, then beside the game at the top left.
    void openTool()
    {
        std::unique_ptr<QMenu> menu(app_->mainFrame()->view()->buildContextMenu(nullptr));
        for (QAction* action : menu->findChildren<QAction*>()) {
            if (action->data().isValid() && action->data().toInt() == CQeBaseView::StageEnv) action->trigger();
        }
        ASSERT_NE(tool().window(), nullptr);
        tool().window()->move(0, 0);
        ASSERT_TRUE(showAndWait(tool().window()));
    }
    void pickType(int type)
    {
        QListWidget* types = tool().typeList();
        input_.click(types->viewport(), types->visualItemRect(types->item(type)).center());
        ASSERT_TRUE(runUntil("the type picked", [&] { return tool().elementList()->currentType() == type; }));
    }
    void selectRow(int row)
    {
        CElemListBox* list = tool().elementList();
        input_.click(list->viewport(), list->visualItemRect(list->item(row)).center());
        ASSERT_TRUE(runUntil("the row selected", [&] { return list->currentRow() == row; }));
    }
    // A command of the menu bar, chosen with the pointer: the menu's title,
    // then the item in the menu that drops down.
    void chooseFromMenuBar(int command)
    {
        auto* bar = tool().window()->findChild<QMenuBar*>("149");
        ASSERT_NE(bar, nullptr);
        QAction* file = bar->actions().front();
        input_.click(bar, bar->actionGeometry(file).center());
        ASSERT_TRUE(runUntil("the file menu", [&] { return file->menu()->isVisible(); }));
        if (!menuShown_) saveToGallery(file->menu(), "tool-stage-env-menu");
        menuShown_ = true;
        QAction* item = file->menu()->findChild<QAction*>(QString::number(command));
        ASSERT_NE(item, nullptr);
        input_.click(file->menu(), file->menu()->actionGeometry(item).center());
        ASSERT_TRUE(runUntil("the menu closed", [&] { return !file->menu()->isVisible(); }));
    }
    // Right button on the element list, then the context menu's item.
    QMenu* openContextMenu()
    {
        CElemListBox* list = tool().elementList();
        input_.click(list->viewport(), QPoint(20, list->viewport()->height() - 10), 3);
        if (!runUntil("the context menu", [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); })) return nullptr;
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    std::vector<std::string> rows() const
    {
        std::vector<std::string> texts;
        const CElemListBox* list = tool().elementList();
        for (int i = 0; i < list->count(); ++i) texts.push_back(list->item(i)->text().toStdString());
        return texts;
    }
    std::vector<std::string> boxTexts(qe::MessageKind kind) const
    {
        std::vector<std::string> texts;
        for (const auto& box : capture_.boxes()) {
            if (box.kind == kind) texts.push_back(box.text);
        }
        return texts;
    }
    template <class Light>
    static Light* light(int type, std::size_t index)
    {
        const std::vector<qe::task::TaskBase*> tasks = stage().getElementTasks(type);
        return index < tasks.size() ? dynamic_cast<Light*>(tasks[index]) : nullptr;
    }

    std::string openAnswer_;
    std::string saveAnswer_;
    std::vector<std::string> initialPaths_;
    bool menuShown_ = false;
};

TEST_F(StageEnvTool, APointLightAddedFromTheContextMenuLightsTheScene)
{
    // A box behind the camera's look-at point, its front towards the camera.
    const qe::task::Camera* camera = qe::render::getCurrentCamera();
    ASSERT_NE(camera, nullptr);
    const qe::math::Vector3 target = camera->target;
    qe::math::Vector3 away = target - *const_cast<qe::task::Camera*>(camera)->getPos();
    away.normalize();
    auto* box = new qe::task::Model;
    qe::resource::Model* model = qe::resource::loadFromRoot<qe::resource::Model>("model/box.mdl");
    ASSERT_NE(model, nullptr);
    box->setModel(model);
    model->release();
    box->setPos(target + away * 900.0f);
    box->setScale(qe::math::Vector3(3.0f, 3.0f, 3.0f));
    qe::system::Task::getInstance()->push(box, kSceneLine);

    openTool();
    EXPECT_EQ(tool().window()->windowTitle().toStdString(), "ステージ環境");
    ASSERT_EQ(tool().typeList()->count(), 19);
    EXPECT_EQ(tool().typeList()->item(kPointLightType)->text().toStdString(), "点光源");
    ASSERT_TRUE(runFrames(5));
    const QImage before = grabGameView();

    pickType(kPointLightType);
    EXPECT_TRUE(rows().empty());
    QMenu* menu = openContextMenu();
    ASSERT_NE(menu, nullptr);
    QAction* add = menu->findChild<QAction*>("32791");
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isEnabled());
    EXPECT_FALSE(menu->findChild<QAction*>("32798")->isEnabled()) << "nothing selected to delete";
    input_.click(menu, menu->actionGeometry(add).center());
    ASSERT_TRUE(runUntil("the new light's row", [&] { return rows() == std::vector<std::string>{"点光源_0"}; }));

    auto* point = light<qe::task::LightPoint>(kPointLightType, 0);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->priority, 2u);
    EXPECT_EQ(point->attenuationConstant, 0.5f);
    EXPECT_EQ(point->attenuationLinear, 0.0f);
    EXPECT_EQ(point->attenuationQuadratic, 0.000002f);
    EXPECT_EQ(point->colour.r, 0.7f);
    EXPECT_EQ(point->colour.b, 1.0f);
    EXPECT_EQ(point->getPos()->x, target.x);
    EXPECT_EQ(point->getPos()->z, target.z);
    EXPECT_EQ(qe::render::getCurrentLocater(), point);

    // The box's face in the middle of the view takes the light's blue.
    ASSERT_TRUE(runFrames(5));
    const QImage after = grabGameView();
    std::filesystem::create_directories(QE_GALLERY_DIR);
    before.save(QE_GALLERY_DIR "/tool-stage-env-light-before.png");
    after.save(QE_GALLERY_DIR "/tool-stage-env-light-after.png");
    const QRect centre(before.width() / 2 - 20, before.height() / 2 - 20, 40, 40);
    const double blueBefore = meanChannel(before, centre, 2);
    const double blueAfter = meanChannel(after, centre, 2);
    const double redAfter = meanChannel(after, centre, 0);
    EXPECT_GT(blueAfter, blueBefore + 40.0);
    EXPECT_GT(blueAfter, redAfter + 5.0) << "the light's own blue";

    // The copy takes the colour of its source and the look-at point.
    selectRow(0);
    point->colour = qe::ColorFloat{0.2f, 0.9f, 0.3f, 1.0f};
    point->setPos(qe::math::Vector3(target.x + 400.0f, target.y, target.z));
    tool().elementList()->duplicateElement();
    ASSERT_EQ(rows(), (std::vector<std::string>{"点光源_0", "点光源_1"}));
    auto* copy = light<qe::task::LightPoint>(kPointLightType, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->colour.g, 0.9f);
    EXPECT_EQ(copy->getPos()->x, target.x);
    saveToGallery(tool().window(), "tool-stage-env");
}

TEST_F(StageEnvTool, EachTypeStopsAtItsMaximumAndTheListFollowsDeletions)
{
    openTool();
    pickType(kDirectionalLightType);
    CElemListBox* list = tool().elementList();
    for (int i = 0; i < 5; ++i) list->addElement();
    EXPECT_EQ(boxTexts(qe::MessageKind::Warning), std::vector<std::string>{"平行光源:要素最大数(4)に達しました"});
    ASSERT_EQ(rows().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(light<qe::task::LightDirectional>(1, i)->priority, i == 0 ? 0u : 1u) << i;

    // Full and nothing selected: no menu; a selected row: only "削除".
    list->setCurrentRow(-1);
    EXPECT_EQ(std::unique_ptr<QMenu>(list->buildContextMenu()), nullptr);
    selectRow(3);
    QMenu* menu = openContextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->findChild<QAction*>("32791")->isEnabled());
    EXPECT_FALSE(menu->findChild<QAction*>("32814")->isEnabled());
    EXPECT_TRUE(menu->findChild<QAction*>("32798")->isEnabled());
    menu->close();

    // The Delete key on the last row: the new last row is selected.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(rows(), (std::vector<std::string>{"平行光源_0", "平行光源_1", "平行光源_2"}));
    EXPECT_EQ(list->currentRow(), 2);
    // Deleted elsewhere: the list catches up in the tool's step.
    light<qe::task::LightDirectional>(1, 0)->kill();
    ASSERT_TRUE(runUntil("the list refreshed", [&] { return rows().size() == 2u; }));

    EXPECT_TRUE(capture_.failedChecks().empty()) << capture_.failedChecks().front();
}

TEST_F(StageEnvTool, TheDemoStageSavedAndOpenedAgainGivesTheSameFileAndAFailedSaveKeepsTheOld)
{
    // The demo stage's lifts move while the game runs: held still, every
    // save sees them where the file put them.
    setGamePause(true);
    fs::copy(QE_RUNTIME_DIR "/resource/stage/demo", folder_ / "stage", fs::copy_options::recursive);
    const std::string demo = folder_ / "stage/demo.sge";
    qe::diag::setHeadlessConfirmAnswer(true);
    // A light that is no element of the stage.
    auto* ownLight = qe::system::Task::getInstance()->findTaskOfType<qe::task::LightDirectional>();
    ASSERT_NE(ownLight, nullptr);
    const qe::WeakRef<qe::task::TaskBase> ownLightHandle(ownLight);

    openTool();
    openAnswer_ = demo;
    chooseFromMenuBar(32799);
    ASSERT_NE(stage().getEnvironment(), nullptr);
    EXPECT_EQ(stage().getElementTasks(kPointLightType).size(), 4u);
    EXPECT_EQ(tool().scriptName(), "demo.bnt");
    EXPECT_EQ(tool().window()->findChild<QLineEdit*>("1008")->text().toStdString(), "demo.bnt");
    EXPECT_TRUE(boxTexts(qe::MessageKind::Confirm).empty()) << "nothing to lose yet";

    // One more point light, saved over the file it came from.
    pickType(kPointLightType);
    tool().elementList()->addElement();
    chooseFromMenuBar(32800);
    EXPECT_EQ(boxTexts(qe::MessageKind::Report), std::vector<std::string>{"保存しました:\n" + demo});
    ResStageEnv* saved = qe::resource::load<ResStageEnv>(demo.c_str());
    ASSERT_NE(saved, nullptr);
    saved->release();

    // Opened again from a copy (read from the disk, not shared): the same
    // stage, and saved from it the same bytes.
    const std::string copy = folder_ / "stage/copy.sge";
    fs::copy_file(demo, copy);
    fs::copy_file(folder_ / "stage/demo.bnt", folder_ / "stage/copy.bnt");
    openAnswer_ = copy;
    chooseFromMenuBar(32799);
    ASSERT_EQ(boxTexts(qe::MessageKind::Confirm), std::vector<std::string>{"現在の内容を破棄してロードします\nよろしいですか?"});
    EXPECT_EQ(stage().getEnvironment()->getPath(), copy);
    EXPECT_EQ(stage().getElementTasks(kPointLightType).size(), 5u);
    EXPECT_EQ(initialPaths_.back(), demo) << "the dialog starts at the current environment";
    saveAnswer_ = folder_ / "stage/again.sge";
    chooseFromMenuBar(32801);
    EXPECT_EQ(qetest::readFile(saveAnswer_), qetest::readFile(copy));
    EXPECT_TRUE(ownLightHandle.get() && ownLightHandle.get()->isAlive()) << "only the stage's own tasks make way";

    // Declined: nothing changes.
    qe::diag::setHeadlessConfirmAnswer(false);
    openAnswer_ = demo;
    chooseFromMenuBar(32799);
    EXPECT_EQ(stage().getEnvironment()->getPath(), saveAnswer_);
    qe::diag::setHeadlessConfirmAnswer(true);

    // A folder nobody may write into: reported, the old file stays, and the
    // environment still belongs to the file it was saved to.
    const fs::path locked = folder_ / "locked";
    fs::create_directories(locked);
    qetest::writeFile(locked / "old.sge", "old stage");
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    capture_.clear();
    saveAnswer_ = locked / "old.sge";
    {
        const WithoutFileOverride asAnyone;
        chooseFromMenuBar(32801);
    }
    EXPECT_EQ(boxTexts(qe::MessageKind::Warning), std::vector<std::string>{"保存に失敗しました:\n" + saveAnswer_});
    EXPECT_TRUE(boxTexts(qe::MessageKind::Report).empty());
    EXPECT_EQ(qetest::readFile(locked / "old.sge"), "old stage");
    EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator()), 1);
    chooseFromMenuBar(32800);
    EXPECT_EQ(boxTexts(qe::MessageKind::Report), std::vector<std::string>{"保存しました:\n" + folder_ / "stage/again.sge"});
    ::chmod(locked.c_str(), 0755);
    setGamePause(false);
}

// Opening the window again builds the stage's tasks anew from the
// environment: with changes on the live tasks since it built or saved them it
// asks first, and declined, the changes stay.
TEST_F(StageEnvTool, OpeningTheWindowAgainAsksBeforeDroppingChangesToTheLiveStage)
{
    const std::string question =
        "ステージの要素に保存されていない変更があります。\nステージ環境から作り直すと変更は失われます。\n作り直しますか?";
    // The lifts stay where the file puts them.
    setGamePause(true);
    fs::copy(QE_RUNTIME_DIR "/resource/stage/demo", folder_ / "stage", fs::copy_options::recursive);
    qe::diag::setHeadlessConfirmAnswer(true);
    openTool();
    openAnswer_ = folder_ / "stage/demo.sge";
    chooseFromMenuBar(32799);
    ASSERT_EQ(stage().getElementTasks(kPointLightType).size(), 4u);
    const qe::ColorFloat fileColour = light<qe::task::LightPoint>(kPointLightType, 0)->colour;
    auto reopen = [&](bool answer) {
        tool().window()->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(tool().window(), nullptr);
        capture_.clear();
        qe::diag::setHeadlessConfirmAnswer(answer);
        openTool();
    };

    // Nothing changed: opened again without a word.
    reopen(false);
    EXPECT_TRUE(boxTexts(qe::MessageKind::Confirm).empty());

    // A light recoloured and one added.
    light<qe::task::LightPoint>(kPointLightType, 0)->colour = qe::ColorFloat{0.1f, 0.2f, 0.3f, 1.0f};
    pickType(kPointLightType);
    tool().elementList()->addElement();
    ASSERT_EQ(stage().getElementTasks(kPointLightType).size(), 5u);
    reopen(false);
    EXPECT_EQ(boxTexts(qe::MessageKind::Confirm), std::vector<std::string>{question});
    ASSERT_EQ(stage().getElementTasks(kPointLightType).size(), 5u) << "declined: the live stage stays";
    EXPECT_EQ(light<qe::task::LightPoint>(kPointLightType, 0)->colour.r, 0.1f);

    // Agreed: the stage as the file has it.
    reopen(true);
    EXPECT_EQ(boxTexts(qe::MessageKind::Confirm), std::vector<std::string>{question});
    ASSERT_EQ(stage().getElementTasks(kPointLightType).size(), 4u);
    EXPECT_EQ(light<qe::task::LightPoint>(kPointLightType, 0)->colour, fileColour);

    // Saved changes are nothing to lose: no question, and the stage is
    // built again from what was saved.
    pickType(kPointLightType);
    tool().elementList()->addElement();
    chooseFromMenuBar(32800);
    reopen(false);
    EXPECT_TRUE(boxTexts(qe::MessageKind::Confirm).empty());
    EXPECT_EQ(stage().getElementTasks(kPointLightType).size(), 5u);
    setGamePause(false);
}

TEST_F(StageEnvTool, TheStageScriptIsReadAgainFromItsFileAndCleared)
{
    fs::copy(QE_RUNTIME_DIR "/resource/stage/demo", folder_ / "stage", fs::copy_options::recursive);
    openTool();
    openAnswer_ = folder_ / "stage/demo.sge";
    chooseFromMenuBar(32799);
    ResStageEnv* env = stage().getEnvironment();
    ASSERT_NE(env, nullptr);
    ASSERT_NE(env->getStageScript(), nullptr);
    auto* edit = tool().window()->findChild<QLineEdit*>("1008");
    auto* reload = tool().window()->findChild<QPushButton*>("1004");
    auto* clear = tool().window()->findChild<QPushButton*>("1006");

    input_.click(clear);
    ASSERT_TRUE(runUntil("the script cleared", [&] { return edit->text().isEmpty(); }));
    EXPECT_EQ(env->getStageScript(), nullptr);
    EXPECT_FALSE(env->hasStageScript());

    // The script file changed on the disk between two reloads: each reload
    // takes what the file holds then.
    const fs::path script = folder_ / "stage/demo.bnt";
    const struct {
        const char* source;  // the compiled script put in its place
        const char* function;
        const char* absent;
    } steps[] = {{"goal.bnt", "main", "setupProc"}, {"sparkle.bnt", "setupProc", "main"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.source);
        fs::copy_file(fs::path(folder_ / "stage") / step.source, script, fs::copy_options::overwrite_existing);
        input_.click(reload);
        ASSERT_TRUE(runUntil("the script read", [&] {
            const ResScript* now = env->getStageScript();
            return now && now->findClosure(step.function);
        }));
        EXPECT_EQ(env->getStageScript()->findClosure(step.absent), nullptr);
        EXPECT_EQ(edit->text().toStdString(), "demo.bnt");
        EXPECT_TRUE(env->hasStageScript());
    }

    // No file: the warning names where it belongs, the script stays.
    const ResScript* kept = env->getStageScript();
    fs::remove(script);
    capture_.clear();
    input_.click(reload);
    ASSERT_TRUE(runUntil("the warning", [&] { return !boxTexts(qe::MessageKind::Warning).empty(); }));
    EXPECT_EQ(boxTexts(qe::MessageKind::Warning).front(),
              "ステージスクリプトが所定の場所にありません。\n現在スクリプトはパス固定となっています。\n"
              "必要な場合以下にスクリプトファイルを配置してください\n" + script.string());
    EXPECT_EQ(env->getStageScript(), kept);
}

}  // namespace
