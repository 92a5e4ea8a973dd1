// The material editor beside the running game: a model task picked from the
// list, its diffuse colour changed in the colour dialog and seen in the next
// frames, the model file saved and read back by a fresh process; the water
// and grass panels with their materials' parameters.
#include "toolMaterial.h"
#include "qeModel.h"
#include "qeResource.h"
#include "qeTask.h"
#include "qeTaskModel.h"
#include "renderDeviceFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <spawn.h>
#include <sys/wait.h>
// Last: it brings X11's macros.
#include "toolWindowHost.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using qetest::ToolWindowHost;

constexpr const char* kSavedModelVariable = "QE_SAVED_MATERIAL_MODEL";

// Pixels that turned red: red well above green and blue, where they were not.
int pixelsTurnedRed(const QImage& before, const QImage& after)
{
    auto red = [](const QColor& c) { return c.red() > c.green() + 80 && c.red() > c.blue() + 80; };
    int count = 0;
    for (int y = 0; y < std::min(before.height(), after.height()); ++y) {
        for (int x = 0; x < std::min(before.width(), after.width()); ++x) {
            count += red(after.pixelColor(x, y)) && !red(before.pixelColor(x, y));
        }
    }
    return count;
}

// This program again, running only the read-back test on the saved file.
int runReadBack(const std::string& modelPath)
{
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> arguments = {self, "--gtest_filter=SavedMaterialModel.*"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    setenv(kSavedModelVariable, modelPath.c_str(), 1);
    pid_t child = 0;
    const int started = posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), environ);
    unsetenv(kSavedModelVariable);
    if (started != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class MaterialEditor : public ToolWindowHost {
protected:

    // A model task of the copied demo model, in front of the default camera.
    qe::task::Model* pushModelTask()
    {
        fs::create_directories(folder_ / "edit");
        fs::copy_file(QE_RUNTIME_DIR "/resource/model/material_kinds.mdl", modelPath_);
        qe::resource::Model* model = qe::resource::load<qe::resource::Model>(modelPath_.c_str());
        EXPECT_NE(model, nullptr);
        auto* task = new qe::task::Model();
        task->setModel(model);
        model->release();
        qe::system::Task::getInstance()->push(task, 2);
        task_ = qe::WeakRef<qe::task::Model>(task);
        return task;
    }
    // The material list's rows, once the frames after a click showed them.
    QListWidgetItem* waitForRow(QListWidget* list, const QString& text)
    {
        QListWidgetItem* found = nullptr;
        runUntil("row " + text.toStdString(), [&] {
            const auto rows = list->findItems(text, Qt::MatchStartsWith);
            found = rows.isEmpty() ? nullptr : rows.front();
            return found != nullptr;
        });
        return found;
    }
    void clickRow(QListWidget* list, QListWidgetItem* row)
    {
        list->scrollToItem(row);
        input_.click(list->viewport(), list->visualItemRect(row).center());
    }

    // "HDRダイアログ使用" checked, then "デフューズ": the float colour dialog.
    CColorFloatEdit* openDiffuseDialog()
    {
        auto* hdr = editor().materialView->findChild<QCheckBox*>("1056");
        if (!hdr->isChecked()) {
            input_.click(hdr);
            if (!runUntil("the HDR box checked", [&] { return hdr->isChecked(); })) return nullptr;
        }
        input_.click(editor().materialView->findChild<QPushButton*>("1005"));
        CColorFloatEdit* dialog = nullptr;
        runUntil("the colour dialog", [&] {
            dialog = editor().materialView->findChild<CColorFloatEdit*>();
            return dialog && dialog->windowHandle() && dialog->windowHandle()->isExposed();
        });
        return dialog;
    }

    const std::string modelPath_ = folder_ / "edit/material_kinds.mdl";
    qe::WeakRef<qe::task::Model> task_;
    // The game view's own material editor.
    static CFrameToolMaterial& editor() { return *static_cast<CFrameToolMaterial*>(toolWindow(ToolKind::MaterialEditor)); }
};

TEST_F(MaterialEditor, ADiffuseColourChangeIsDrawnSavedAndReadBackByAFreshProcess)
{
    qe::task::Model* task = pushModelTask();
    ASSERT_TRUE(runUntil("the model task running", [&] { return task->state == qe::task::TaskBase::StateRunning; }));
    ASSERT_TRUE(runFrames(5));
    const QImage before = grabGameView();

    app_->mainFrame()->view()->onCommand(CQeBaseView::MaterialEditor);
    ASSERT_TRUE(showAndWait(editor().window()));
    QListWidgetItem* row = waitForRow(editor().modelList->list, "class qe::task::Model(");
    ASSERT_NE(row, nullptr);
    EXPECT_NE(row->text().toStdString().find("edit/material_kinds.mdl"), std::string::npos);
    clickRow(editor().modelList->list, row);
    ASSERT_NE(waitForRow(editor().materialList->materialList, "grass"), nullptr);
    EXPECT_EQ(editor().materialList->materialList->count(), 3);
    EXPECT_EQ(editor().materialList->meshList->count(), 3);
    EXPECT_EQ(task->blinkAllFrames > 0, true);
    ASSERT_NE(task->materialCopies, nullptr) << "the editor works on the task's own copies";

    // Material 0 is shown: the HDR dialog edits its diffuse colour.
    CColorFloatEdit* dialog = openDiffuseDialog();
    ASSERT_NE(dialog, nullptr);
    const qe::ColorFloat& diffuse = task->getMaterial(0)->param.diffuse;
    const struct {
        const char* id;
        const char* text;
    } entries[] = {{"1008", "1"}, {"1009", "0"}, {"1010", "0"}};
    for (const auto& entry : entries) {
        auto* edit = dialog->findChild<QLineEdit*>(entry.id);
        input_.click(edit);
        ASSERT_TRUE(runUntil("focus in the colour edit", [&] { return edit->hasFocus(); }));
        edit->selectAll();
        input_.type(entry.text);
        ASSERT_TRUE(runUntil("the typed value", [&] { return edit->text() == entry.text; }));
    }
    // Each edit wrote at once; the model's own material is untouched.
    EXPECT_EQ(diffuse.r, 1.0f);
    EXPECT_EQ(diffuse.g, 0.0f);
    EXPECT_EQ(diffuse.b, 0.0f);
    EXPECT_EQ(task->getModel()->getMaterial(0)->param.diffuse.r, 0.8f);
    input_.click(dialog->findChild<QPushButton*>("1"));
    ASSERT_TRUE(runUntil("the colour dialog closed", [&] { return !editor().materialView->findChild<CColorFloatEdit*>(); }));

    // The red block reaches the screen a few presented frames later; a
    // loaded X server shows them later still, so the screen is watched
    // until it holds the block (or the limit passes).
    ASSERT_TRUE(runFrames(3));
    QImage after;
    runUntil("the red block on the screen", [&] {
        after = grabGameView();
        return pixelsTurnedRed(before, after) > 2000;
    }, 30000);
    if (const char* keep = std::getenv("QE_KEEP_SHOTS")) {
        before.save(QString(keep) + "/before.png");
        after.save(QString(keep) + "/after.png");
    }
    EXPECT_GT(pixelsTurnedRed(before, after), 2000) << "the red block is not in the frame";

    input_.click(editor().materialList->findChild<QPushButton*>("1004"));
    ASSERT_TRUE(runUntil("the save report", [&] { return !capture_.boxes().empty(); }));
    const auto box = capture_.boxes().back();
    EXPECT_EQ(box.kind, qe::MessageKind::Report);
    EXPECT_EQ(box.text, "モデルのセーブ完了しました\n" + modelPath_);
    saveToGallery(editor().window(), "tool-material-editor");

    EXPECT_EQ(runReadBack(modelPath_), 0) << "the saved file does not hold the colour";
}

TEST_F(MaterialEditor, WaterAndGrassMaterialsShowTheirPanels)
{
    qe::task::Model* task = pushModelTask();
    ASSERT_TRUE(runUntil("the model task running", [&] { return task->state == qe::task::TaskBase::StateRunning; }));
    app_->mainFrame()->view()->onCommand(CQeBaseView::MaterialEditor);
    ASSERT_TRUE(showAndWait(editor().window()));
    clickRow(editor().modelList->list, waitForRow(editor().modelList->list, "class qe::task::Model("));
    QListWidget* materials = editor().materialList->materialList;
    ASSERT_NE(waitForRow(materials, "water"), nullptr);
    EXPECT_NE(dynamic_cast<CViewShaderDefault*>(editor().shaderPanel()), nullptr);

    struct Case {
        const char* material;
        const char* panel;
        std::vector<std::pair<const char*, const char*>> edits;
        std::vector<std::pair<const char*, bool>> boxes;
    };
    const Case cases[] = {
        {"water", "150", {{"1016", "0.85"}, {"1018", "1.15"}, {"1019", "-0.03"}, {"1010", "10"}, {"1020", "500"}},
         {{"1001", false}, {"1002", true}, {"1003", false}}},
        {"grass", "152", {{"1008", "1"}, {"1010", "0.5"}, {"1014", "30"}}, {{"1002", true}}},
    };
    for (const Case& c : cases) {
        clickRow(materials, waitForRow(materials, c.material));
        ASSERT_TRUE(runUntil(std::string("the panel of ") + c.material,
                             [&] { return editor().shaderPanel() && editor().shaderPanel()->objectName() == c.panel; }));
        for (const auto& [id, text] : c.edits) {
            EXPECT_EQ(editor().shaderPanel()->findChild<QLineEdit*>(id)->text().toStdString(), text) << c.material << " " << id;
        }
        for (const auto& [id, checked] : c.boxes) {
            EXPECT_EQ(editor().shaderPanel()->findChild<QCheckBox*>(id)->isChecked(), checked) << c.material << " " << id;
        }
        if (std::string(c.material) == "water") saveToGallery(editor().window(), "tool-material-water");
    }
    // A panel edit commits with Enter and reaches the material.
    auto* height = editor().shaderPanel()->findChild<QLineEdit*>("1014");
    input_.click(height);
    ASSERT_TRUE(runUntil("focus in the height edit", [&] { return height->hasFocus(); }));
    height->selectAll();
    input_.type("45");
    ASSERT_TRUE(runUntil("the typed height", [&] { return height->text() == "45"; }));
    EXPECT_EQ(shaderParam(*task->getMaterial(2), 8), 30.0f) << "applied before the commit";
    input_.key(XK_Return);
    ASSERT_TRUE(runUntil("the committed height", [&] { return shaderParam(*task->getMaterial(2), 8) == 45.0f; }));
    // "初期値代入" puts every grass parameter back, the vertex-alpha weight
    // (a b32 shown as a check box) too.
    auto* alphaWeight = editor().shaderPanel()->findChild<QCheckBox*>("1002");
    input_.click(alphaWeight);
    ASSERT_TRUE(runUntil("the weight switched off", [&] { return shaderFlag(*task->getMaterial(2), 6) == 0; }));
    input_.click(editor().shaderPanel()->findChild<QPushButton*>("1004"));
    ASSERT_TRUE(runUntil("the defaults loaded", [&] { return shaderParam(*task->getMaterial(2), 8) == 30.0f; }));
    EXPECT_EQ(shaderFlag(*task->getMaterial(2), 6), 1u);
    EXPECT_TRUE(alphaWeight->isChecked());

    // The gloss box takes 0 to 1000: a value outside is refused with a
    // warning; a value inside is taken on Enter and marks the material as
    // edited by hand.
    auto* gloss = editor().materialView->findChild<QLineEdit*>("1008");
    const qe::module::Material& grass = *task->getMaterial(2);
    ASSERT_EQ(grass.editLock, 0u);
    struct Entry {
        const char* typed;
        float taken;
        bool refused;
    };
    for (const Entry& entry : {Entry{"2000", 0.0f, true}, Entry{"5", 5.0f, false}}) {
        const char* typed = entry.typed;
        capture_.clear();
        input_.click(gloss);
        ASSERT_TRUE(runUntil("focus in the gloss edit", [&] { return gloss->hasFocus(); }));
        gloss->selectAll();
        input_.type(typed);
        input_.key(XK_Return);
        ASSERT_TRUE(runUntil("the gloss committed", [&] { return !gloss->isModified() && gloss->text() == typed; }));
        EXPECT_EQ(grass.param.shininess, entry.taken) << typed;
        const auto boxes = capture_.boxes();
        EXPECT_EQ(!boxes.empty() && boxes.front().text == "Enter a number between 0 and 1000.", entry.refused) << typed;
    }
    EXPECT_EQ(grass.editLock, 1u);
    EXPECT_TRUE(editor().materialView->findChild<QCheckBox*>("1035")->isChecked());

    // A float colour dialog left open while "マテリアル整理" replaces the
    // copies writes nothing more and closes.
    CColorFloatEdit* dialog = openDiffuseDialog();
    ASSERT_NE(dialog, nullptr);
    const QPoint aside(editor().window()->frameGeometry().right() + 20, 0);
    dialog->move(aside);
    ASSERT_TRUE(runUntil("the dialog beside the editor", [&] { return dialog->pos() == aside; }));
    input_.click(editor().materialList->findChild<QPushButton*>("1005"));
    ASSERT_TRUE(runUntil("the tidy report", [&] { return !capture_.boxes().empty(); }));
    EXPECT_EQ(capture_.boxes().back().text, "マテリアル整理完了しました\n 3 -> 3");
    const qe::ColorFloat tidied = task->getMaterial(2)->param.diffuse;
    auto* red = dialog->findChild<QLineEdit*>("1008");
    input_.click(red);
    ASSERT_TRUE(runUntil("focus in the colour edit", [&] { return red->hasFocus(); }));
    input_.type("5");
    ASSERT_TRUE(runUntil("the dialog closed", [&] { return !editor().materialView->findChild<CColorFloatEdit*>(); }));
    EXPECT_EQ(task->getMaterial(2)->param.diffuse, tidied);
}

// Run by the test above in a process of its own: the saved model file,
// loaded on a fresh device, has the red diffuse colour.
class SavedMaterialModel : public RenderDeviceFixture {};

TEST_F(SavedMaterialModel, HoldsTheEditedColour)
{
    const char* path = std::getenv(kSavedModelVariable);
    if (!path) GTEST_SKIP() << "run by the material editor's test";
    ASSERT_TRUE(createDevice());
    auto* resources = new qe::system::Resource();
    ASSERT_TRUE(resources->initWithRoot(fs::path(path).parent_path().string().c_str()));
    qe::resource::Model* model = qe::resource::load<qe::resource::Model>(path);
    ASSERT_NE(model, nullptr);
    const qe::ColorFloat& diffuse = model->getMaterial(0)->param.diffuse;
    EXPECT_EQ(diffuse.r, 1.0f);
    EXPECT_EQ(diffuse.g, 0.0f);
    EXPECT_EQ(diffuse.b, 0.0f);
    model->release();
    resources->term();
    delete resources;
}

}  // namespace
