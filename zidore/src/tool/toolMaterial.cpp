/*
 * Material editing tool window. The model list collects running model tasks from every task list.
 * Picking a row hands the task to the material list, which gives the task its own material copies,
 * lists materials and meshes, and makes the chosen parts blink. The material view and a shader
 * panel, chosen by the material's shader kind, edit the selected material. Tasks are held through
 * weak references, and the frame's update drops any that ended, so a killed task is never edited.
 */
#include "toolMaterial.h"

#include "qeDebug.h"
#include "qeModel.h"
#include "qeTask.h"
#include "qeTaskModel.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

using qe::u32;

namespace {

// The blink counters below are all set to this many frames.
constexpr u32 kHighlightFrames = 90;

QPushButton* button(const char* id, const char* text, QWidget* parent)
{
    auto* made = new QPushButton(QString::fromUtf8(text), parent);
    made->setObjectName(id);
    return made;
}

// Accepts null, which is what a weak reference returns once its task is gone.
bool isRunning(const qe::task::Model* task)
{
    return task && task->state == qe::task::TaskBase::StateRunning;
}

// Clears the counters and indices, so the task that was chosen before stops blinking when another
// one is picked.
void clearHighlight(qe::task::Model& task)
{
    task.blinkAllFrames = task.blinkMeshFrames = task.blinkMaterialFrames = 0;
    task.blinkMeshIndex = task.blinkMaterialIndex = 0;
}

}  // namespace

// --- model list --------------------------------------------------------------------

CViewModelList::CViewModelList(CFrameToolMaterial* owner, QWidget* parent) : QWidget(parent), frame(owner)
{
    setObjectName("139");
    auto* layout = new QVBoxLayout(this);
    list = new QListWidget(this);
    list->setObjectName("1010");
    QPushButton* refreshButton = button("1004", "リスト更新", this);
    selectTarget = new QCheckBox(QString::fromUtf8("対象タスクを選択状態にする"), this);
    selectTarget->setObjectName("1002");
    layout->addWidget(list);
    layout->addWidget(refreshButton);
    layout->addWidget(selectTarget);
    connect(refreshButton, &QPushButton::clicked, this, [this] { collectModelTasks(); });
    connect(list, &QListWidget::currentRowChanged, this, [this](int row) { chooseRow(row); });
}

// Row order follows list order and then node order. chooseRow indexes modelTasks by row, so the
// list's rows must always be rebuilt from this vector. Removed nodes, tasks that are not models or
// not running, and models with no resource are left out.
void CViewModelList::collectModelTasks()
{
    modelTasks.clear();
    if (const auto* tasks = qe::system::Task::getInstance()) {
        for (int line = 0; line < qe::system::Task::kListCount; ++line) {
            for (const auto* node = tasks->firstNode(line); node; node = node->next) {
                auto* model = node->removed ? nullptr : dynamic_cast<qe::task::Model*>(node->task);
                if (isRunning(model) && model->getModel()) modelTasks.emplace_back(model);
            }
        }
    }
    writeRows();
}

void CViewModelList::writeRows()
{
    // Keeps clearing and refilling from firing currentRowChanged into chooseRow.
    const QSignalBlocker quiet(list);
    list->clear();
    for (const auto& link : modelTasks) {
        const qe::task::Model* task = link.get();
        const qe::resource::Model* model = task ? task->getModel() : nullptr;
        // Each row reads "type name(model path)", with an empty path when the task has no model.
        list->addItem(QString::asprintf("%s(%s)", task->getTypeName(), model ? model->getPath().c_str() : ""));
    }
}

// Ended tasks are removed and the rows rewritten so row numbers still match vector positions.
// Returns true only when something was removed.
bool CViewModelList::dropEndedTasks()
{
    const size_t before = modelTasks.size();
    std::erase_if(modelTasks, [](const qe::WeakRef<qe::task::Model>& link) { return !isRunning(link.get()); });
    if (modelTasks.size() == before) return false;
    writeRows();
    return true;
}

void CViewModelList::chooseRow(int row)
{
    // Row -1, sent when the selection is cleared, and rows past the vector are ignored.
    if (row < 0 || size_t(row) >= modelTasks.size()) return;
    qe::task::Model* task = modelTasks[size_t(row)].get();
    if (!isRunning(task)) return;
    frame->materialList->chooseTask(task);
    // When the checkbox is ticked, the task also becomes the engine's current locater and the game
    // window gets focus.
    if (selectTarget->isChecked()) {
        qe::render::setCurrentLocater(task);
        focusGameWindow();
    }
}

// --- material list ---------------------------------------------------------------------

CViewMaterialList::CViewMaterialList(CFrameToolMaterial* owner, QWidget* parent) : QWidget(parent), frame(owner)
{
    setObjectName("140");
    auto* layout = new QVBoxLayout(this);
    auto* materials = new QGroupBox(QString::fromUtf8("マテリアル"), this);
    auto* meshes = new QGroupBox(QString::fromUtf8("メッシュ"), this);
    materialList = new QListWidget(materials);
    materialList->setObjectName("1010");
    meshList = new QListWidget(meshes);
    meshList->setObjectName("1012");
    (new QVBoxLayout(materials))->addWidget(materialList);
    (new QVBoxLayout(meshes))->addWidget(meshList);
    QPushButton* save = button("1004", "モデルの保存", this);
    QPushButton* tidy = button("1005", "マテリアル整理", this);
    layout->addWidget(materials);
    layout->addWidget(meshes);
    layout->addWidget(save);
    layout->addWidget(tidy);
    connect(materialList, &QListWidget::currentRowChanged, this, [this](int row) {
        qe::task::Model* chosen = task();
        // The row is checked against the task's material count, because the list may be out of
        // date by the time the signal arrives.
        if (!chosen || row < 0 || u32(row) >= chosen->getMaterialCount()) return;
        showMaterial(u32(row));
        chosen->blinkMaterialIndex = u32(row);
        chosen->blinkMaterialFrames = kHighlightFrames;
    });
    connect(meshList, &QListWidget::currentRowChanged, this, [this](int row) {
        // Mesh rows are checked inside highlightMesh, so only the negative row is filtered here.
        if (row >= 0) highlightMesh(u32(row));
    });
    connect(save, &QPushButton::clicked, this, [this] { saveModel(); });
    connect(tidy, &QPushButton::clicked, this, [this] { tidyMaterials(); });
}

qe::task::Model* CViewMaterialList::task() const
{
    // A task that has stopped running counts as no task, even while the weak reference can still
    // reach it.
    qe::task::Model* chosen = task_.get();
    return isRunning(chosen) ? chosen : nullptr;
}

void CViewMaterialList::chooseTask(qe::task::Model* chosen)
{
    // Expects a non-null task; chooseRow checks that it is running before calling.
    if (qe::task::Model* previous = task_.get()) clearHighlight(*previous);
    task_.reset(chosen);
    chosen->blinkAllFrames = kHighlightFrames;
    // Copies the materials only once per task, so later edits change the task's copies and not the
    // shared model resource until saveModel copies them back.
    if (!chosen->materialCopies) chosen->copyMaterial();
    if (chosen->getMaterialCount() > 0) showMaterial(0);
    fillLists();
}

void CViewMaterialList::fillLists()
{
    // Signals are blocked so refilling does not change the highlighted material or mesh. With no
    // running task, both lists end up empty.
    const QSignalBlocker quietMaterials(materialList);
    const QSignalBlocker quietMeshes(meshList);
    materialList->clear();
    meshList->clear();
    const qe::task::Model* chosen = task();
    if (!chosen) return;
    for (u32 i = 0; i < chosen->getMaterialCount(); ++i) materialList->addItem(chosen->getMaterial(i)->getName());
    const qe::resource::Model* model = chosen->getModel();
    for (u32 i = 0; model && i < model->getMeshCount(); ++i) {
        meshList->addItem(QString::fromStdString(model->getMesh(i)->name));
    }
}

void CViewMaterialList::showMaterial(u32 index)
{
    // The view gets the task and index first, because switchShaderPanel reads the material from
    // the view's target.
    frame->materialView->target.set(task(), index);
    frame->materialView->refresh();
    frame->switchShaderPanel();
}

void CViewMaterialList::highlightMesh(u32 index)
{
    qe::task::Model* chosen = task();
    if (!chosen || !chosen->getModel() || index >= chosen->getModel()->getMeshCount()) return;
    chosen->blinkMeshIndex = index;
    chosen->blinkMeshFrames = kHighlightFrames;
}

void CViewMaterialList::saveModel()
{
    qe::task::Model* chosen = task();
    qe::resource::Model* model = chosen ? chosen->getModel() : nullptr;
    if (!model) return;
    // Copies only the indices both sides have. For example, 5 edited copies against 3 model
    // materials copies materials 0 to 2.
    const u32 count = std::min(chosen->getMaterialCount(), model->getMaterialCount());
    for (u32 i = 0; i < count; ++i) copyEditedMaterial(*chosen->getMaterial(i), *model->getMaterial(i));
    saveModelReporting(*model);
}

void CViewMaterialList::tidyMaterials()
{
    qe::task::Model* chosen = task();
    if (!chosen || !chosen->getModel()) return;
    const u32 before = chosen->getMaterialCount();
    chosen->tidyMaterials();
    const u32 after = chosen->getMaterialCount();
    // Tidying can change the material count and order, so the first material is selected again and
    // the lists are rebuilt.
    showMaterial(0);
    fillLists();
    qe::messageBox(qe::MessageKind::Report, "マテリアル整理完了しました\n %d -> %d", int(before), int(after));
}

void CViewMaterialList::dropEndedTask()
{
    // The task is still referenced but no longer running, so the reference is dropped and the
    // lists emptied.
    if (task_.get() && !task()) {
        task_.reset();
        fillLists();
    }
}

// --- frame -------------------------------------------------------------------------------------

CFrameToolMaterial::~CFrameToolMaterial() { destroyWindow(); }

void CFrameToolMaterial::showWindow()
{
    if (!window_) createWindow();
    showToolWindowOnTop(window_);
}

void CFrameToolMaterial::createWindow()
{
    window_ = new QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint);
    // Closing the window deletes it, and its destroyed handler nulls the pointers below;
    // showWindow then builds a fresh window.
    window_->setAttribute(Qt::WA_DeleteOnClose);
    window_->setWindowTitle(QString::fromUtf8(Caption));
    window_->setFixedSize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* rows = new QSplitter(Qt::Vertical, window_);
    layout->addWidget(rows);
    auto* upperRow = new QSplitter(Qt::Horizontal, rows);
    lowerRow_ = new QSplitter(Qt::Horizontal, rows);
    modelList = new CViewModelList(this, upperRow);
    materialList = new CViewMaterialList(this, upperRow);
    materialView = new CViewMaterial(this, lowerRow_);
    shaderPanel_ = new CViewShaderDefault(lowerRow_);
    upperRow->setSizes({380, 220});
    lowerRow_->setSizes({380, 240});
    rows->setSizes({420, 610});
    QObject::connect(window_, &QObject::destroyed, [this] { onWindowDestroyed(); });
    // The model list is filled once when the window is created; later it only changes on the
    // refresh button or when tasks end.
    modelList->collectModelTasks();
}

void CFrameToolMaterial::onWindowDestroyed()
{
    // The child views are deleted along with the window, so every pointer to them is cleared here.
    window_ = nullptr;
    lowerRow_ = nullptr;
    shaderPanel_ = nullptr;
    modelList = nullptr;
    materialList = nullptr;
    materialView = nullptr;
}

// After a close, window_ is already null here, and deleting a null pointer does nothing.
void CFrameToolMaterial::destroyWindow() { delete window_; }

void CFrameToolMaterial::switchShaderPanel()
{
    if (!lowerRow_ || !materialView) return;
    const qe::module::Material* material = materialView->target.material();
    const u32 kind = material ? material->shader.kind : 0;
    CViewShaderBase* panel = nullptr;
    switch (kind) {
    // Shader kinds 0, 1 and 2 get the default, water and grass panels. Any other kind raises the
    // failure check and leaves no panel.
    case 0: panel = new CViewShaderDefault(nullptr); break;
    case 1: panel = new CViewShaderWater(nullptr); break;
    case 2: panel = new CViewShaderGrass(nullptr); break;
    default: QE_FAIL("case default"); break;
    }
    // The splitter sizes are saved before the old panel is deleted so the new panel keeps the same
    // split.
    const QList<int> sizes = lowerRow_->sizes();
    delete shaderPanel_;
    shaderPanel_ = panel;
    if (!panel) return;
    lowerRow_->addWidget(panel);
    lowerRow_->setSizes(sizes);
    // The panel gets its own copy of the view's target and drops it separately in update.
    panel->target = materialView->target;
    panel->refresh();
}

void CFrameToolMaterial::update()
{
    // Each frame, every part drops the tasks that ended. The two editors are refreshed only when
    // their target was actually dropped.
    if (modelList) modelList->dropEndedTasks();
    if (materialList) materialList->dropEndedTask();
    if (materialView && materialView->target.dropIfEnded()) materialView->refresh();
    if (shaderPanel_ && shaderPanel_->target.dropIfEnded()) shaderPanel_->refresh();
}
