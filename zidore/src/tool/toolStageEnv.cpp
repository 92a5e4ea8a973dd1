/*
 * Runs the stage environment window: a list of element types, a list of the live stage tasks of
 * the chosen type, the stage script row, and a file menu that opens and saves environment files.
 * CElemListBox works on the tasks SysStage holds for its current type, adding, duplicating,
 * deleting and picking them, and rebuilds its rows from the stage after each change; a row number
 * is an index into getElementTasks for that type. CToolStageEnv owns the dialog and remembers the
 * environment it last built or saved the tasks from, together with a byte snapshot of every task.
 * When the window is reopened, that lets it tell whether rebuilding from the environment would
 * lose edits. update() does nothing without a dialog; with one, it refreshes the list when the
 * stage reports a change and handles shift-click copying.
 */
#include "toolStageEnv.h"

#include "ResScript.h"
#include "ResStageEnv.h"
#include "SoundZo.h"
#include "SysStage.h"
#include "TaskObject.h"
#include "qeCamera.h"
#include "qeDebug.h"
#include "qeFile.h"
#include "qeInput.h"
#include "qeLight.h"
#include "qeStream.h"
#include "qeRender.h"
#include "qeUtillity.h"
#include "qeView.h"
#include "winDebug.h"

#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>
#include <cmath>

using qe::s32;
using qe::u32;
using qe::task::TaskBase;

namespace {

// Widget and command ids become object names; command ids are also stored as action data, which
// the context menu's dispatch reads back.
constexpr int kDialogId = 145;
constexpr int kTypeListId = 1010;
constexpr int kElementListId = 1012;
constexpr int kScriptEditId = 1008;
constexpr int kReloadButtonId = 1004;
constexpr int kClearButtonId = 1006;
constexpr int kOpenCommand = 32799;
constexpr int kSaveCommand = 32800;
constexpr int kSaveAsCommand = 32801;

constexpr u32 kBackgroundType = 0;
constexpr u32 kNewEffectType = 14;
constexpr u32 kScanLeftShift = 42;
constexpr u32 kLeftButton = 0;
constexpr u32 kDuplicateSound = 0;
constexpr const char* kDiscardEditsQuestion =
    "ステージの要素に保存されていない変更があります。\nステージ環境から作り直すと変更は失われます。\n作り直しますか?";

// When set, chooseFile returns its answer instead of opening a file dialog.
CToolStageEnv::FileChooser g_fileChooser;

// Null when no stage system exists. rebuildStageTasks, rememberBuiltStage and storeAndSave use it
// without checking, and are reached only after their callers found a stage.
SysStage* stage() { return SysStage::getInstance(); }

std::string forwardSlashes(std::string path)
{
    // Example: "data\\st\\a.env" becomes "data/st/a.env"; an empty path stays empty, so callers
    // still see a cancelled choice.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string fileNameOf(const std::string& path)
{
    std::string name;
    // Falls back to the whole path when it is empty or getFileName fails.
    if (path.empty() || !qe::getFileName(name, path.c_str())) return path;
    return name;
}

// "背景[rock01][*]" for a background whose model lies in a folder, else
// the type name and the index.
QString elementRowText(u32 type, int index, const TaskBase& task)
{
    if (type == kBackgroundType) {
        const auto* model = dynamic_cast<const qe::task::Model*>(&task);
        const qe::resource::Model* resource = model ? model->getModel() : nullptr;
        std::string file, folder;
        if (resource && qe::splitPath(resource->getPath(), file, folder)) {
            // Only the last extension goes: "rock01.mdl" gives "rock01", and "a.b.mdl" gives
            // "a.b". The star appears when the task is a TaskObjectBase with a collision model.
            const std::size_t dot = file.find_last_of('.');
            if (dot != std::string::npos) file.resize(dot);
            const auto* object = dynamic_cast<const TaskObjectBase*>(&task);
            const bool collides = object && object->getCollisionModel();
            return QString::fromUtf8("背景[%1][%2]").arg(QString::fromStdString(file), collides ? "*" : "");
        }
    }
    // Example: the third task of a type shows as its type name followed by "_2"; the index is the
    // task's place in the type's list, which is also its row.
    return QString::fromUtf8("%1_%2").arg(QString::fromUtf8(getStageElementName(type))).arg(index);
}

// An element's file bytes, its references numbered in an environment of
// their own; empty when it does not fit the scratch block.
std::string elementBytes(ResStageEnv::ElementBase& element)
{
    // An element whose saved form exceeds 64 KiB fails to save and gives empty bytes, so two such
    // tasks compare as equal in a snapshot.
    constexpr u32 kScratchSize = 64 * 1024;
    auto* block = new qe::MemoryBlockT<0>();
    std::string bytes;
    qe::MemoryStream stream;
    // A separate environment receives the element's references, so that numbering them leaves the
    // stage's own environment alone.
    auto* scratch = new ResStageEnv();
    if (block->allocate(kScratchSize) && stream.open(block, qe::eStreamWrite, "element") &&
        element.save(stream, *scratch)) {
        // The stream's position is the number of bytes written.
        bytes.assign(static_cast<const char*>(block->getData()), stream.getPosition());
    }
    // Released on every path, whether or not the save worked.
    scratch->release();
    stream.close();
    block->release();
    return bytes;
}

// The file bytes of every live stage task, type by type in task order.
CToolStageEnv::StageSnapshot snapshotOfLiveTasks(const SysStage& system)
{
    // One list per type. Comparing two snapshots compares the task counts, the task order and the
    // bytes, so reordering tasks also counts as a change.
    CToolStageEnv::StageSnapshot snapshot(SysStage::kTypeCount);
    for (u32 type = 0; type < SysStage::kTypeCount; ++type) {
        for (const TaskBase* task : system.getElementTasks(type)) {
            ResStageEnv::ElementBase* element = newStageElement(type);
            // Types with no element class are skipped, so edits to their tasks never count as a
            // change.
            if (!element) continue;
            element->copyFromTask(*task);
            snapshot[type].push_back(elementBytes(*element));
            element->release();
        }
    }
    return snapshot;
}

// A new light of the tool starts with these rather than its class defaults.
void applyNewLightDefaults(TaskBase& task, std::size_t tasksBefore)
{
    if (auto* directional = dynamic_cast<qe::task::LightDirectional*>(&task)) {
        // tasksBefore counts the tasks of this type that already existed: the first directional
        // light gets priority 0, and later ones get 1.
        directional->priority = tasksBefore > 0 ? 1 : 0;
    } else if (auto* point = dynamic_cast<qe::task::LightPoint*>(&task)) {
        point->priority = 2;
        point->attenuationConstant = 0.5f;
        point->attenuationLinear = 0.0f;
        point->attenuationQuadratic = 0.000002f;
        point->colour = qe::ColorFloat{0.7f, 0.7f, 1.0f, 1.0f};
    }
}

// A fresh read of a compiled script from its file, never a copy already in
// memory: reloading is how edits to the script reach the stage.
ResScript* readScriptFile(const std::string& path)
{
    auto* script = new ResScript();
    if (script->loadFile(path.c_str())) return script;
    script->release();
    return nullptr;
}

QPushButton* makeButton(QWidget* parent, int id, const char* text)
{
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::number(id));
    return button;
}

QAction* addMenuCommand(QMenu* menu, int id, const char* text)
{
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setObjectName(QString::number(id));
    action->setData(id);
    return action;
}

}  // namespace

// ---------------------------------------------------------------- CElemListBox

CElemListBox::CElemListBox(QWidget* parent) : QListWidget(parent)
{
    setObjectName(QString::number(kElementListId));
}

void CElemListBox::setCurrentType(s32 type)
{
    // An out-of-range type becomes -1, and then the list stays empty and every command does
    // nothing.
    currentType_ = type >= 0 && u32(type) < SysStage::kTypeCount ? type : -1;
    const QSignalBlocker block(this);
    // Cleared before rebuild notes the row, so a type change always leaves no row selected.
    clear();
    rebuild();
}

TaskBase* CElemListBox::selectedTask() const
{
    const SysStage* system = stage();
    const int row = currentRow();
    if (!system || currentType_ < 0 || row < 0) return nullptr;
    // Rows index this list directly; they stay valid only while the list has been rebuilt since
    // the stage last changed, which update does when isChanged reports it.
    const std::vector<TaskBase*> tasks = system->getElementTasks(u32(currentType_));
    if (std::size_t(row) >= tasks.size()) return nullptr;
    TaskBase* task = tasks[std::size_t(row)];
    // A task that has been killed but is still listed counts as no selection.
    return task->isAlive() ? task : nullptr;
}

bool CElemListBox::hasRoom() const
{
    const SysStage* system = stage();
    if (!system || currentType_ < 0) return false;
    return system->getElementTasks(u32(currentType_)).size() < getStageElementMaxCount(u32(currentType_));
}

TaskBase* CElemListBox::createTask()
{
    SysStage* system = stage();
    if (!system || currentType_ < 0) return nullptr;
    const u32 type = u32(currentType_);
    // Counted before creation: the same count is checked against the limit and passed to the light
    // defaults.
    const std::size_t before = system->getElementTasks(type).size();
    const u32 maximum = getStageElementMaxCount(type);
    if (before >= maximum) {
        qe::messageBox(qe::MessageKind::Warning, "%s:要素最大数(%u)に達しました", getStageElementName(type), maximum);
        return nullptr;
    }
    TaskBase* task = system->createElementTask(type, nullptr);
    if (task) applyNewLightDefaults(*task, before);
    return task;
}

void CElemListBox::placeAtCamera(TaskBase& task) const
{
    // Tasks that are not locaters are neither moved nor made the current locater.
    if (!task.isLocater()) return;
    auto& locater = static_cast<qe::task::Locater&>(task);
    if (qe::task::Camera* camera = qe::render::getCurrentCamera()) {
        // Backgrounds keep the position they were created with; every other locater moves to the
        // camera's target.
        if (currentType_ != s32(kBackgroundType)) locater.setPos(camera->target);
        if (currentType_ == s32(kNewEffectType)) {
            // Turned about the world's up axis to face the camera horizontally.
            qe::math::Vector3 toCamera = *camera->getPos() - camera->target;
            toCamera.normalize();
            qe::math::QUATERNION facing;
            // Example: a camera along +x from the target gives atan2(1, 0), a quarter turn; one
            // along +z gives 0. Any height difference is ignored.
            facing.rotationAxis(qe::math::Vector3{0.0f, 1.0f, 0.0f}, std::atan2(toCamera.x, toCamera.z));
            locater.setQuat(facing);
        }
    }
    // The task becomes the current locater even when there is no camera.
    qe::render::setCurrentLocater(&locater);
}

void CElemListBox::addElement()
{
    TaskBase* task = createTask();
    if (!task) return;
    placeAtCamera(*task);
    // The new task is appended, and rebuild keeps the row that was selected, so the selection does
    // not move to the new element.
    rebuild();
}

void CElemListBox::duplicateElement()
{
    const TaskBase* source = selectedTask();
    if (!source) {
        qe::messageBox(qe::MessageKind::Warning, "複製元を選択してください");
        return;
    }
    // createTask checks the type's limit and warns when it is full; nothing is copied in that
    // case.
    TaskBase* copy = createTask();
    if (!copy) return;
    // Through an element: the copy carries whatever the stage file keeps.
    if (ResStageEnv::ElementBase* element = newStageElement(u32(currentType_))) {
        element->copyFromTask(*source);
        element->copyToTask(*copy);
        element->release();
    }
    // Placement comes after the copy, so a duplicate other than a background gets the camera's
    // target instead of the source's position.
    placeAtCamera(*copy);
    rebuild();
}

void CElemListBox::deleteElement()
{
    TaskBase* task = selectedTask();
    if (!task) return;
    task->kill();
    rebuild();
}

void CElemListBox::rebuild()
{
    if (currentType_ < 0) return;
    // Example: with row 5 selected and three tasks left, row 2 is selected; with none left, no row
    // is.
    const int noted = currentRow();
    // Blocked so that clearing and refilling do not emit selection signals.
    const QSignalBlocker block(this);
    clear();
    const u32 type = u32(currentType_);
    const SysStage* system = stage();
    const std::vector<TaskBase*> tasks = system ? system->getElementTasks(type) : std::vector<TaskBase*>();
    for (std::size_t i = 0; i < tasks.size(); ++i) addItem(elementRowText(type, int(i), *tasks[i]));
    setCurrentRow(noted < 0 || count() == 0 ? -1 : std::min(noted, count() - 1));
}

QMenu* CElemListBox::buildContextMenu()
{
    if (currentType_ < 0) return nullptr;
    const bool room = hasRoom();
    const bool selected = selectedTask() != nullptr;
    // No menu at all when the type is full and nothing is selected.
    if (!room && !selected) return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName("150");
    // Each popup deletes its own menu when it closes, because a new menu is built every time.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    addMenuCommand(menu, Add, "追加")->setEnabled(room);
    addMenuCommand(menu, Duplicate, "複製を追加")->setEnabled(room);
    addMenuCommand(menu, Delete, "削除")->setEnabled(selected);
    connect(menu, &QMenu::triggered, this, [this](QAction* action) { runCommand(action->data().toInt()); });
    return menu;
}

void CElemListBox::runCommand(int command)
{
    switch (command) {
    case Add:
        addElement();
        break;
    case Duplicate:
        duplicateElement();
        break;
    case Delete:
        deleteElement();
        break;
    default:
        break;
    }
}

void CElemListBox::mousePressEvent(QMouseEvent* event)
{
    // The right button only opens the menu: the selection stays.
    if (event->button() == Qt::RightButton) return;
    // The base handler moves the selection first, so selectedTask sees the row that was just
    // clicked.
    QListWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    TaskBase* task = selectedTask();
    if (!task || !task->isLocater()) return;
    qe::render::setCurrentLocater(static_cast<qe::task::Locater*>(task));
    focusGameWindow();
}

void CElemListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Handled before the base class, on the row the first press of the double click selected.
        if (TaskBase* task = selectedTask()) openToolForm(task);
    }
    QListWidget::mouseDoubleClickEvent(event);
}

void CElemListBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        // Shown without waiting for it: the game keeps running under the menu.
        if (QMenu* menu = buildContextMenu()) menu->popup(event->globalPosition().toPoint());
    }
    QListWidget::mouseReleaseEvent(event);
}

void CElemListBox::keyPressEvent(QKeyEvent* event)
{
    // Delete and F are taken only while a live task is selected; otherwise the list handles them
    // as usual.
    if (selectedTask()) {
        if (event->key() == Qt::Key_Delete) {
            deleteElement();
            return;
        }
        if (event->key() == Qt::Key_F) {
            auto* tasks = qe::system::Task::getInstance();
            // Sets focusing on the first free camera found; nothing happens when there is none.
            if (auto* camera = tasks ? tasks->findTaskOfType<qe::task::CameraFree>() : nullptr) camera->focusing = 1;
            return;
        }
    }
    QListWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- CToolStageEnv

void CToolStageEnv::setFileChooser(FileChooser chooser) { g_fileChooser = std::move(chooser); }

CToolStageEnv::CToolStageEnv(QWidget* parent) : parent_(parent) {}

CToolStageEnv::~CToolStageEnv() { delete dialog_; }

QWidget* CToolStageEnv::window() const { return dialog_; }

void CToolStageEnv::showWindow()
{
    if (!dialog_) {
        // The live tasks start again from the environment, which drops what
        // was changed on them since this tool built or saved them: only
        // with the user's word.
        SysStage* system = stage();
        const ResStageEnv* env = system ? system->getEnvironment() : nullptr;
        // Counts as changed only when the stage still holds the very environment this tool last
        // built from or saved, and the tasks' bytes now differ. A different or never-built
        // environment is rebuilt without asking, and no environment means no rebuild.
        const bool changed = env && builtEnv_.get() == env && snapshotOfLiveTasks(*system) != builtStage_;
        // Declining keeps the live tasks as they are.
        const bool rebuild = env && (!changed || qe::messageBox(qe::MessageKind::Confirm, "%s", kDiscardEditsQuestion));
        buildWindow();
        if (rebuild) rebuildStageTasks();
        // currentType_ outlives the window, so a reopened window shows the type chosen last time.
        elementList_->setCurrentType(currentType_);
    }
    showToolWindowOnTop(dialog_);
}

void CToolStageEnv::rebuildStageTasks()
{
    stage()->createElementTasks();
    // The snapshot is taken straight after the tasks are created, so reopening compares against
    // the state the environment gave.
    rememberBuiltStage();
}

void CToolStageEnv::rememberBuiltStage()
{
    const SysStage* system = stage();
    // Only the pointer is kept for comparison in showWindow: an environment opened later is
    // treated as a different one.
    builtEnv_.reset(system->getEnvironment());
    builtStage_ = snapshotOfLiveTasks(*system);
}

void CToolStageEnv::buildWindow()
{
    QDialog* dialog = makeToolDialog(parent_, kDialogId, "ステージ環境");
    dialog_ = dialog;
    auto* layout = new QGridLayout(dialog);
    // The grid layout must exist before buildMenu, which hangs the menu bar on dialog.layout().
    buildMenu(*dialog);

    typeList_ = new QListWidget(dialog);
    typeList_->setObjectName(QString::number(kTypeListId));
    for (u32 type = 0; type < SysStage::kTypeCount; ++type) typeList_->addItem(QString::fromUtf8(getStageElementName(type)));
    // Wide enough for the longest type name plus the frames and an 8-pixel margin, and tall enough
    // to show every type without scrolling.
    typeList_->setFixedWidth(typeList_->sizeHintForColumn(0) + 2 * typeList_->frameWidth() + 8);
    typeList_->setMinimumHeight(typeList_->sizeHintForRow(0) * int(SysStage::kTypeCount) + 2 * typeList_->frameWidth());
    elementList_ = new CElemListBox(dialog);
    elementList_->setMinimumWidth(220);

    scriptEdit_ = new QLineEdit(dialog);
    scriptEdit_->setObjectName(QString::number(kScriptEditId));
    scriptEdit_->setReadOnly(true);
    QPushButton* reload = makeButton(dialog, kReloadButtonId, "読込(リロード)");
    QPushButton* clear = makeButton(dialog, kClearButtonId, "クリア");
    auto* scriptRow = new QHBoxLayout;
    scriptRow->addWidget(new QLabel(QString::fromUtf8("スクリプト"), dialog));
    scriptRow->addWidget(scriptEdit_, 1);
    scriptRow->addWidget(reload);
    scriptRow->addWidget(clear);

    layout->addWidget(typeList_, 0, 0);
    layout->addWidget(elementList_, 0, 1);
    layout->addLayout(scriptRow, 1, 0, 1, 2);
    showScriptName();
    // Set before the currentRowChanged connection below, so restoring the row does not fire it.
    if (currentType_ >= 0) typeList_->setCurrentRow(currentType_);

    QObject::connect(typeList_, &QListWidget::currentRowChanged, dialog, [this](int row) {
        currentType_ = row;
        elementList_->setCurrentType(row);
    });
    QObject::connect(reload, &QPushButton::clicked, dialog, [this] { reloadStageScript(); });
    QObject::connect(clear, &QPushButton::clicked, dialog, [this] { clearStageScript(); });
    // The tool outlives its dialog; clearing these pointers makes later calls see that the window
    // is gone.
    QObject::connect(dialog, &QObject::destroyed, [this] {
        typeList_ = nullptr;
        elementList_ = nullptr;
        scriptEdit_ = nullptr;
    });
}

void CToolStageEnv::buildMenu(QDialog& dialog)
{
    auto* bar = new QMenuBar(&dialog);
    bar->setObjectName("149");
    QMenu* file = bar->addMenu(QString::fromUtf8("ファイル(&F)"));
    QObject::connect(addMenuCommand(file, kOpenCommand, "開く...\tCtrl+O(&O)"), &QAction::triggered, &dialog,
                     [this] { openEnvironment(); });
    QObject::connect(addMenuCommand(file, kSaveCommand, "上書き保存\tCtrl+S(&S)"), &QAction::triggered, &dialog,
                     [this] { saveEnvironment(); });
    QObject::connect(addMenuCommand(file, kSaveAsCommand, "名前を付けて保存(&A)..."), &QAction::triggered, &dialog,
                     [this] { saveEnvironmentAs(); });
    // The edit commands have no handler here: greyed, as such commands are.
    QMenu* edit = bar->addMenu(QString::fromUtf8("編集(&E)"));
    for (const char* text : {"元に戻す\tCtrl+Z(&U)", "切り取り\tCtrl+X(&T)", "コピー\tCtrl+C(&C)", "貼り付け\tCtrl+V(&P)"})
        edit->addAction(QString::fromUtf8(text))->setEnabled(false);
    dialog.layout()->setMenuBar(bar);
}

void CToolStageEnv::showScriptName()
{
    if (scriptEdit_) scriptEdit_->setText(QString::fromStdString(scriptName_));
}

void CToolStageEnv::update()
{
    if (!dialog_) return;
    const SysStage* system = stage();
    // Keeps the rows matched to the task list that selectedTask indexes.
    if (system && system->isChanged()) elementList_->rebuild();
    // Shift and a left click over the game copy the selected element there.
    if (qe::input::isKeyDown(kScanLeftShift) && qe::input::isMouseRelease(kLeftButton) && elementList_->selectedTask()) {
        elementList_->duplicateElement();
        auto* sound = dynamic_cast<SoundZo*>(qe::system::Sound::getInstance());
        // The sound plays only when room is left after copying, so it stays silent when the copy
        // was refused or filled the last slot.
        if (sound && elementList_->hasRoom()) sound->playSE(kDuplicateSound, 1.0f, 0);
    }
}

std::string CToolStageEnv::chooseFile(FileQuestion question) const
{
    const ResStageEnv* env = stage() ? stage()->getEnvironment() : nullptr;
    const std::string initial = env ? env->getPath() : std::string();
    // The chooser is given the current environment's path as the suggestion.
    if (g_fileChooser) return g_fileChooser(question, initial);

    const QString filter = QString("Stage Enviroment(*.%1)").arg(ResStageEnv::extension);
    QFileDialog chooser(dialog_, QString(), QString::fromStdString(initial), filter);
    chooser.setDefaultSuffix(ResStageEnv::extension);
    if (question == FileQuestion::Open) {
        chooser.setFileMode(QFileDialog::ExistingFile);
    } else {
        chooser.setAcceptMode(QFileDialog::AcceptSave);
    }
    // A cancelled dialog gives an empty path, which every caller treats as stopping.
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return {};
    return chooser.selectedFiles().front().toStdString();
}

void CToolStageEnv::openEnvironment()
{
    SysStage* system = stage();
    if (!system) return;
    // Asks only when there is something to lose: tasks or an environment.
    if (system->countElementTasks() != 0 || system->getEnvironment()) {
        if (win::MessageBoxA("現在の内容を破棄してロードします\nよろしいですか?", "注意", win::MB_OKCANCEL) != win::IDOK)
            return;
    }
    const std::string path = forwardSlashes(chooseFile(FileQuestion::Open));
    if (path.empty()) return;
    ResStageEnv* env = qe::resource::load<ResStageEnv>(path.c_str());
    // A file that does not load leaves the stage as it was.
    if (!env) return;
    // Only the stage's own tasks make way: lights and filters that other
    // code made stay with their owners.
    system->setEnvironment(env);
    env->release();
    rebuildStageTasks();
    // Null while the window is closed.
    if (elementList_) elementList_->rebuild();
    // When the new environment has no script, the edit keeps the previous name.
    if (const ResScript* script = env->getStageScript()) {
        scriptName_ = fileNameOf(script->getPath());
        showScriptName();
    }
}

void CToolStageEnv::saveEnvironmentAs()
{
    SysStage* system = stage();
    if (!system) return;
    const std::string path = forwardSlashes(chooseFile(FileQuestion::SaveAs));
    if (path.empty()) return;
    // With no environment yet, an empty one is created so that storeAndSave can fill it from the
    // tasks.
    if (!system->getEnvironment()) {
        auto* empty = new ResStageEnv();
        system->setEnvironment(empty);
        empty->release();
    }
    storeAndSave(*system->getEnvironment(), path);
}

void CToolStageEnv::saveEnvironment()
{
    SysStage* system = stage();
    ResStageEnv* env = system ? system->getEnvironment() : nullptr;
    // An environment that has never had a file goes through Save As.
    if (!env || env->getPath().empty()) {
        saveEnvironmentAs();
        return;
    }
    storeAndSave(*env, env->getPath());
}

void CToolStageEnv::storeAndSave(ResStageEnv& env, const std::string& path)
{
    // The tasks are written into the environment first, and they stay there even if writing the
    // file fails.
    stage()->storeTasksToEnv();
    const std::string previousPath = env.getPath();
    env.setPath(path);
    if (env.saveFile()) {
        // After a successful save the snapshot matches the file, so reopening the window does not
        // ask.
        rememberBuiltStage();
        qe::messageBox(qe::MessageKind::Report, "保存しました:\n%s", path.c_str());
        return;
    }
    // Nothing was written there: the environment still belongs to its old file.
    env.setPath(previousPath);
    qe::messageBox(qe::MessageKind::Warning, "保存に失敗しました:\n%s", path.c_str());
}

void CToolStageEnv::reloadStageScript()
{
    ResStageEnv* env = stage() ? stage()->getEnvironment() : nullptr;
    if (!env) return;
    std::string scriptPath = env->getPath();
    // The script has a fixed place: the environment file's own folder and name, with the script
    // extension.
    qe::replaceExtension(scriptPath, ResScript::Extension);
    ResScript* script = readScriptFile(scriptPath);
    if (!script) {
        qe::messageBox(qe::MessageKind::Warning,
                       "ステージスクリプトが所定の場所にありません。\n現在スクリプトはパス固定となっています。\n"
                       "必要な場合以下にスクリプトファイルを配置してください\n%s",
                       scriptPath.c_str());
        return;
    }
    env->setStageScript(script);
    script->release();
    scriptName_ = fileNameOf(scriptPath);
    showScriptName();
}

void CToolStageEnv::clearStageScript()
{
    ResStageEnv* env = stage() ? stage()->getEnvironment() : nullptr;
    // With no environment or no script, nothing changes, including the name shown.
    if (!env || !env->hasStageScript()) return;
    env->setStageScript(nullptr);
    scriptName_.clear();
    showScriptName();
}
