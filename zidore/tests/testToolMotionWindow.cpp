// The motion viewer beside the running game: the demo humanoid and its pack
// played and scrubbed with the joint monitor following, a motion removed
// and the pack saved, Delete on the form taking row and motion together and
// a list unlike its pack never saved, packs built from exported FBX files;
// and the files that give no motion or cannot be written.
#include "TaskObject.h"
#include "toolMotionViewer.h"
#include "fbxMotionFixture.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qeTaskModel.h"

#include <QPushButton>
#include <QTreeWidget>

#include <sys/stat.h>
#include <unistd.h>
// Last: it brings X11's macros.
#include "toolWindowHost.h"

namespace {

namespace fs = std::filesystem;
using qetest::ToolWindowHost;
using Question = CToolMotionViewMain::FileQuestion;

// Scripted answers of the viewer's file dialogs.
struct FileAnswers {
    std::string model;
    std::string pack;
    std::vector<std::string> fbx;
    std::string saveAs = "(suggested)";  // "(suggested)": take the suggestion; "": cancel
    std::string suggested;
};

class MotionViewer : public ToolWindowHost {
protected:
    void SetUp() override
    {
        ToolWindowHost::SetUp();
        fs::create_directories(folder_ / "chara");
        fs::copy_file(QE_RUNTIME_DIR "/resource/model/humanoid.mdl", folder_ / "chara/humanoid.mdl");
        fs::copy_file(QE_RUNTIME_DIR "/resource/model/humanoid.mot", folder_ / "chara/humanoid.mot");
        answers_.model = folder_ / "chara/humanoid.mdl";
        answers_.pack = folder_ / "chara/humanoid.mot";
        CToolMotionViewMain::setFileChooser([this](Question question, const std::string& suggestion) {
            switch (question) {
            case Question::OpenModel: return std::vector<std::string>{answers_.model};
            case Question::OpenMotionPack: return std::vector<std::string>{answers_.pack};
            case Question::OpenFbxMotions: return answers_.fbx;
            case Question::SavePackAs:
                answers_.suggested = suggestion;
                if (answers_.saveAs.empty()) return std::vector<std::string>{};
                return std::vector<std::string>{answers_.saveAs == "(suggested)" ? suggestion : answers_.saveAs};
            }
            return std::vector<std::string>{};
        });
    }
    void TearDown() override
    {
        ToolWindowHost::TearDown();
        CToolMotionViewMain::setFileChooser(nullptr);
    }

    QPushButton* mainButton(const char* id) { return viewer().mainView->findChild<QPushButton*>(id); }
    void openViewerWithHumanoid()
    {
        // From the game view's menu command, as a developer opens it.
        app_->mainFrame()->view()->onCommand(CQeBaseView::MotionViewer);
        ASSERT_NE(toolWindow(ToolKind::MotionViewer), nullptr);
        ASSERT_TRUE(showAndWait(viewer().window()));
        input_.click(mainButton("1004"));
        ASSERT_TRUE(runUntil("the model on the preview", [&] { return preview() && preview()->getSkeleton(); }));
        input_.click(mainButton("1005"));
        ASSERT_TRUE(runUntil("the motion rows", [&] { return viewer().mainView->motionList->topLevelItemCount() == 3; }));
    }
    TaskObjectBase* preview() const { return viewer().preview(); }
    void clickRow(int row)
    {
        QTreeWidget* list = viewer().mainView->motionList;
        input_.click(list->viewport(), list->visualItemRect(list->topLevelItem(row)).center());
        ASSERT_TRUE(runUntil("row " + std::to_string(row) + " selected",
                             [&] { return viewer().mainView->selectedMotion == row; }));
    }
    std::vector<std::string> rowNumbers() const
    {
        std::vector<std::string> numbers;
        QTreeWidget* list = viewer().mainView->motionList;
        for (int i = 0; i < list->topLevelItemCount(); ++i) numbers.push_back(list->topLevelItem(i)->text(0).toStdString());
        return numbers;
    }
    const qe::module::Joint& joint(const char* name) const
    {
        for (const qe::module::Joint* candidate : preview()->getSkeleton()->joints) {
            if (candidate->name == name) return *candidate;
        }
        throw std::runtime_error(name);
    }
    // The joint monitor's row of a joint, column by column.
    QTreeWidgetItem* monitorRow(const char* name) const
    {
        const auto rows = viewer().mainView->jointMonitor->jointList->findItems(name, Qt::MatchExactly, 2);
        return rows.isEmpty() ? nullptr : rows.front();
    }
    // Two motions for the humanoid: hips raised and moved in x by the frame.
    void writeFbxMotions(const std::vector<std::string>& names)
    {
        for (size_t n = 0; n < names.size(); ++n) {
            qe::fbxtest::JointKeys hips{"hips", "", {}};
            for (int k = 0; k < 16; ++k) {
                qe::math::Transform key;
                key.translation = qe::math::Vector3(2.0f * float(k) * float(n + 1), 95.0f + float(k), 0.0f);
                hips.keys.push_back(key);
            }
            ASSERT_TRUE(qe::fbxtest::writeFbxMotion(folder_ / ("fbx/" + names[n]), {hips}, 30.0));
        }
    }
    std::vector<std::string> boxTexts(qe::MessageKind kind) const
    {
        std::vector<std::string> texts;
        for (const auto& box : capture_.boxes()) {
            if (box.kind == kind) texts.push_back(box.text);
        }
        return texts;
    }

    FileAnswers answers_;
    // The game view's own motion viewer.
    static CMotionViewFrame& viewer() { return *static_cast<CMotionViewFrame*>(toolWindow(ToolKind::MotionViewer)); }
};

TEST_F(MotionViewer, PlaysAndScrubsWithTheJointMonitorFollowingThenSavesWithoutARemovedMotion)
{
    openViewerWithHumanoid();
    EXPECT_EQ(rowNumbers(), (std::vector<std::string>{"0", "1", "2"}));
    clickRow(1);
    input_.click(mainButton("1015"));
    CJointMonitor* monitor = viewer().mainView->jointMonitor;
    ASSERT_TRUE(runUntil("the joint monitor", [&] { return monitor->isVisible() && monitorRow("hips"); }));
    // Beside the viewer, not over it.
    const QPoint beside(viewer().window()->frameGeometry().right() + 20, 0);
    monitor->move(beside);
    ASSERT_TRUE(runUntil("the monitor beside the viewer", [&] { return monitor->pos() == beside; }));
    EXPECT_EQ(monitor->jointList->topLevelItemCount(), 20);
    EXPECT_EQ(monitorRow("root")->text(3).toStdString(), "true");
    EXPECT_EQ(monitorRow("hips")->text(3).toStdString(), "false");

    // Play: the pose moves by itself; Stop keeps it.
    auto* play = viewer().playView->playButton;
    const qe::math::Transform atStart = joint("thigh_l").transform;
    input_.click(play);
    ASSERT_TRUE(runUntil("playback", [&] { return preview()->playing && preview()->motionTime > 0.3f; }));
    EXPECT_NE(joint("thigh_l").transform.rotation.x, atStart.rotation.x);
    EXPECT_EQ(play->text().toStdString(), "Stop");
    input_.click(play);
    ASSERT_TRUE(runUntil("the stop", [&] { return !preview()->playing; }));
    EXPECT_EQ(play->text().toStdString(), "Play");

    // Scrub the walk (hips bob with a period of 16 frames): a quarter and a
    // half of the first bob give different heights, and the monitor shows
    // each as the skeleton has it.
    CMotionViewMonitor* timeline = viewer().timelineView;
    const int width = timeline->width();
    std::vector<std::string> heights;
    for (const int frame : {4, 8}) {
        const int x = frame * width / 32 + width / 32 / 2;
        input_.click(timeline, QPoint(x, timeline->height() / 2));
        const float expectedTime = float(x - width / 32 / 2) / float(width) * (32.0f / 30.0f);
        ASSERT_TRUE(runUntil("the scrubbed time", [&] { return std::fabs(preview()->motionTime - expectedTime) < 1e-4f; }));
        ASSERT_TRUE(runUntil("the monitor refreshed", [&] {
            return monitorRow("hips") &&
                   monitorRow("hips")->text(11) == QString::asprintf("%05.1f", joint("hips").transform.translation.y);
        }));
        heights.push_back(monitorRow("hips")->text(11).toStdString());
    }
    EXPECT_NE(heights[0], heights[1]);
    saveToGallery(viewer().window(), "tool-motion-viewer");
    saveToGallery(monitor, "tool-joint-monitor");

    // Remove motion 0 with the Delete key, save, read the file back.
    clickRow(0);
    viewer().window()->activateWindow();
    ASSERT_TRUE(runUntil("the viewer active", [&] { return viewer().window()->isActiveWindow(); }));
    // The server takes the focus change from the program's own connection.
    ASSERT_TRUE(runFrames(3));
    input_.key(XK_Delete);
    ASSERT_TRUE(runUntil("the row removed", [&] { return viewer().mainView->motionList->topLevelItemCount() == 2; }));
    EXPECT_EQ(preview()->getMotionPack()->getMotionCount(), 2u);
    input_.click(mainButton("1016"));
    ASSERT_TRUE(runUntil("the save report", [&] { return !boxTexts(qe::MessageKind::Report).empty(); }));
    EXPECT_EQ(boxTexts(qe::MessageKind::Report).back(), "セーブしました:\n" + answers_.pack);
    fs::copy_file(answers_.pack, folder_ / "reread.mot");
    qe::resource::MotionPack* reread = qe::resource::load<qe::resource::MotionPack>((folder_ / "reread.mot").c_str());
    ASSERT_NE(reread, nullptr);
    ASSERT_EQ(reread->getMotionCount(), 2u);
    EXPECT_EQ(reread->findMotionIndex(0), -1);
    EXPECT_EQ(reread->motions[0]->number, 1);
    EXPECT_EQ(reread->motions[1]->number, 2);
    reread->release();
}

// Delete pressed with the form itself focused takes the motion out of the
// pack with its row; and a list that no longer shows the pack is never saved.
TEST_F(MotionViewer, DeleteOnTheFormRemovesRowAndMotionAndAListUnlikeThePackIsNotSaved)
{
    openViewerWithHumanoid();
    clickRow(1);
    CToolMotionViewMain* form = viewer().mainView;
    viewer().window()->activateWindow();
    ASSERT_TRUE(runUntil("the viewer active", [&] { return viewer().window()->isActiveWindow(); }));
    form->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(runUntil("the form focused", [&] { return QApplication::focusWidget() == form; }));
    ASSERT_TRUE(runFrames(3));
    input_.key(XK_Delete);
    ASSERT_TRUE(runUntil("the row removed", [&] { return form->motionList->topLevelItemCount() == 2; }));
    EXPECT_EQ(rowNumbers(), (std::vector<std::string>{"0", "2"}));
    const qe::resource::MotionPack* pack = preview()->getMotionPack();
    ASSERT_EQ(pack->getMotionCount(), 2u);
    EXPECT_EQ(pack->motions[0]->number, 0);
    EXPECT_EQ(pack->motions[1]->number, 2);

    // Rows and pack apart (a row gone behind the viewer's back): "セーブ"
    // warns and leaves the file as it was.
    const std::string before = qetest::readFile(answers_.pack);
    delete form->motionList->takeTopLevelItem(0);
    capture_.clear();
    input_.click(mainButton("1016"));
    ASSERT_TRUE(runUntil("the save's answer", [&] { return !capture_.boxes().empty(); }));
    ASSERT_FALSE(boxTexts(qe::MessageKind::Warning).empty());
    EXPECT_EQ(boxTexts(qe::MessageKind::Warning).back(),
              "リストとパックのモーションが一致しないため、セーブしません:\n" + answers_.pack);
    EXPECT_TRUE(boxTexts(qe::MessageKind::Report).empty());
    EXPECT_EQ(qetest::readFile(answers_.pack), before);
}

TEST_F(MotionViewer, APackBuiltFromTwoFbxFilesIsSavedBesideTheModelAndPlays)
{
    openViewerWithHumanoid();
    writeFbxMotions({"wave_M011.mot.fbx", "kick_M010.mot.fbx"});
    answers_.fbx = {folder_ / "fbx/wave_M011.mot.fbx", folder_ / "fbx/kick_M010.mot.fbx"};
    input_.click(mainButton("1013"));
    ASSERT_TRUE(runUntil("the build report", [&] { return !boxTexts(qe::MessageKind::Report).empty(); }));
    EXPECT_EQ(boxTexts(qe::MessageKind::Report).back(),
              "以下のファイルがパック化されました。\nwave_M011.mot.fbx\nkick_M010.mot.fbx");
    EXPECT_EQ(answers_.suggested, folder_ / "chara/motPack.mot");
    ASSERT_TRUE(fs::exists(folder_ / "chara/motPack.mot"));
    EXPECT_FALSE(fs::exists(folder_ / "fbx/motPack.mot"));
    EXPECT_EQ(viewer().mainView->motionPath, folder_ / "chara/motPack.mot");
    EXPECT_EQ(rowNumbers(), (std::vector<std::string>{"10", "11"}));

    // Motion 11 (the second file's keys, twice as far in x) plays.
    clickRow(1);
    input_.click(viewer().playView->playButton);
    // Over one loop (31 frames at 60) the hips travel up to 30 in x and 15 up.
    float farthest = 0.0f, highest = 0.0f;
    ASSERT_TRUE(runUntil("a loop of the built pack's motion", [&] {
        farthest = std::max(farthest, joint("hips").transform.translation.x);
        highest = std::max(highest, joint("hips").transform.translation.y);
        return preview()->motionTime > 0.6f;
    }));
    EXPECT_GT(farthest, 15.0f);
    EXPECT_GT(highest, 100.0f);
    EXPECT_TRUE(capture_.failedChecks().empty()) << capture_.failedChecks().front();
}

TEST_F(MotionViewer, FilesThatGiveNoMotionOrCannotBeWrittenAreReportedAndChangeNothing)
{
    openViewerWithHumanoid();
    writeFbxMotions({"good_M005.mot.fbx"});
    ASSERT_TRUE(qe::fbxtest::writeFbxWithoutAnimation(folder_ / "fbx/still_M006.mot.fbx", {{"hips", "", {}}}));
    qe::fbxtest::JointKeys stranger{"pelvis", "", {qe::math::Transform(), qe::math::Transform()}};
    ASSERT_TRUE(qe::fbxtest::writeFbxMotion(folder_ / "fbx/other_M007.mot.fbx", {stranger}, 30.0));
    const std::string loadedPack = answers_.pack;
    const std::string packBefore = qetest::readFile(loadedPack);

    // A folder nothing can be written into: /proc for root, else a folder
    // without write permission.
    std::string lockedFolder = "/proc/";
    if (::geteuid() != 0) {
        lockedFolder = folder_ / "locked/";
        fs::create_directories(lockedFolder);
        qetest::writeFile(lockedFolder + "motPack.mot", "old pack");
        ::chmod(lockedFolder.c_str(), 0555);
    }

    struct Case {
        const char* what;
        const char* button;
        std::vector<std::string> files;
        std::string saveAs;
        std::vector<std::string> warnings;  // each the start of one warning, in order
        std::vector<std::string> rows;      // afterwards
    };
    const std::vector<Case> cases = {
        {"an FBX without animation", "1013", {"fbx/still_M006.mot.fbx"}, "(suggested)",
         {"FBXからモーションを読み込めませんでした。除外します\nstill_M006.mot.fbx\nthe file holds no animation",
          "有効なモーションがありません"},
         {"0", "1", "2"}},
        {"an FBX whose joints match nothing", "1014", {"fbx/other_M007.mot.fbx"}, "(suggested)",
         {"FBXからモーションを読み込めませんでした。除外します\nother_M007.mot.fbx\nthe animation names none",
          "有効なモーションがありません"},
         {"0", "1", "2"}},
        {"a file outside the naming rule", "1014", {"fbx/good_M005.mot.fbx", "fbx/still.mot.fbx"}, "",
         {"命名規則外のfbxが追加しようとしました。除外します\nstill.mot.fbx"},
         {"0", "1", "2", "5"}},
        {"a target folder nothing can be written into", "1013", {"fbx/good_M005.mot.fbx"},
         lockedFolder + "motPack.mot", {"セーブに失敗しました:\n" + lockedFolder + "motPack.mot"}, {"5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        capture_.clear();
        answers_.fbx.clear();
        for (const std::string& file : c.files) answers_.fbx.push_back(folder_ / file);
        answers_.saveAs = c.saveAs;
        input_.click(mainButton(c.button));
        ASSERT_TRUE(runUntil("the warnings", [&] { return boxTexts(qe::MessageKind::Warning).size() >= c.warnings.size(); }));
        ASSERT_TRUE(runFrames(2));
        const std::vector<std::string> warnings = boxTexts(qe::MessageKind::Warning);
        ASSERT_EQ(warnings.size(), c.warnings.size());
        for (size_t i = 0; i < warnings.size(); ++i) EXPECT_EQ(warnings[i].rfind(c.warnings[i], 0), 0u) << warnings[i];
        EXPECT_EQ(rowNumbers(), c.rows);
    }
    // A motion without frames: the timeline has no cells to scrub.
    auto* empty = new qe::resource::MotionPack();
    auto* still = new qe::module::Motion();
    still->number = 4;
    still->allocate(1, 0, 0);
    empty->addMotion(still, false);
    still->release();
    ASSERT_TRUE(empty->saveFile((folder_ / "empty.mot").c_str()));
    empty->release();
    answers_.pack = folder_ / "empty.mot";
    input_.click(mainButton("1005"));
    ASSERT_TRUE(runUntil("the empty pack's row", [&] { return rowNumbers() == std::vector<std::string>{"4"}; }));
    clickRow(0);
    input_.click(viewer().timelineView, QPoint(viewer().timelineView->width() / 2, 5));
    ASSERT_TRUE(runFrames(3));
    EXPECT_EQ(preview()->motionTime, 0.0f);

    // Nothing was written over the loaded pack, and the locked file stayed.
    EXPECT_EQ(qetest::readFile(loadedPack), packBefore);
    if (::geteuid() != 0) {
        EXPECT_EQ(qetest::readFile(lockedFolder + "motPack.mot"), "old pack");
    }
    EXPECT_FALSE(fs::exists(folder_ / "fbx/motPack.mot"));
}

}  // namespace
