/*
 * Runs the character placement editor: a Qt dialog, built once by showWindow, whose number edits
 * and check boxes read and write the tool's public fields through the kNumberFields and
 * kSwitchFields tables. While left Control is held, update casts the pick ray into the collision
 * world and moves pendingEntry to the hit point plus the offset, and render draws that preview; a
 * mouse trigger turns it into a TaskCPDisp marker task. placements_ keeps weak references to the
 * markers, and refreshList keeps the list rows in the same order so that row i is always
 * placements_[i]. The play test spawns real characters from the markers' entries and hides the
 * markers, and location files (.clt) load into markers and save from them.
 */
#include "toolCharaPlacement.h"

#include "ResScript.h"
#include "SysCharacter.h"
#include "SysItem.h"
#include "TaskCharacter.h"
#include "dinput.h"
#include "qeDebug.h"
#include "qeGizmo.h"
#include "qeInput.h"
#include "qeModel.h"
#include "qeRandom.h"
#include "qeRenderRequest.h"
#include "qeUtillity.h"
#include "sysCollision.h"
#include "qeCollision.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using qe::math::Vector3;

// Each control's id becomes its decimal objectName, so each must be unique; the number edits take
// 1009 to 1011, 1013, 1022 and 1023 in kNumberFields, none of them repeated here.
constexpr int kUniqueBoxId = 1001;
constexpr int kScriptBoxId = 1002;
constexpr int kDeathFloorBoxId = 1003;
constexpr int kRandomAngleBoxId = 1004;
constexpr int kPlayButtonId = 1005;
constexpr int kOpenFileButtonId = 1006;
constexpr int kSaveFileButtonId = 1007;
constexpr int kFilePathEditId = 1008;
constexpr int kListId = 1012;
constexpr int kOpenScriptButtonId = 1014;
constexpr int kTypeListId = 1015;
constexpr int kScriptPathEditId = 1020;
constexpr int kDropListId = 1021;

// Degrees to radians (pi / 180): the direction edit's 90 becomes about 1.5708 in
// updatePendingEntry.
constexpr qe::f32 kDegreesToRadians = 0.017453292f;
// The pick ray is tested from its origin to origin + direction * this length.
constexpr qe::f32 kRayLength = 1000000.0f;
constexpr qe::u32 kSolidFlags = 0x10003;
constexpr qe::u32 kRangeSphereFlags = 0x17;
constexpr qe::u32 kRingFlags = 7;
// togglePlayTest swaps the play button between these two captions.
constexpr const char* kPlayCaption = "プレイ開始";
constexpr const char* kStopCaption = "プレイ終了";

// The drop list's rows: none, then the item system's types by their names.
constexpr const char* kNoDropName = "無し";

// A list column: its header text and its width in pixels, which initDialog sets first and
// refreshList keeps as the column's smallest width.
struct Column {
    const char* title;
    int width;
};
// Eight pixels per character of the title; the titles keep their blanks.
constexpr Column kColumns[] = {{"Chara Type", 80}, {"Pos X     ", 80}, {"Pos Z     ", 80}, {"ActionRange", 88},
                               {"DropType", 64},   {"Script", 48},     {"Unique", 48}};

// The number edits and the members they exchange with.
struct NumberField {
    int id;
    const char* label;
    // Returns a reference, so one table row can both fill its edit (writeControls) and store what
    // was typed (readControls).
    qe::f32& (*member)(CCharaPlacement&);
};
// The order of the rows must match NumberEdit: buildWindow pushes one edit per row in this order,
// and edit i is always paired with row i.
const NumberField kNumberFields[] = {
    {1009, "X", [](CCharaPlacement& tool) -> qe::f32& { return tool.offset.x; }},
    {1010, "Y", [](CCharaPlacement& tool) -> qe::f32& { return tool.offset.y; }},
    {1011, "Z", [](CCharaPlacement& tool) -> qe::f32& { return tool.offset.z; }},
    {1013, "方向", [](CCharaPlacement& tool) -> qe::f32& { return tool.directionDegrees; }},
    {1022, "半径", [](CCharaPlacement& tool) -> qe::f32& { return tool.radius; }},
    {1023, "高さ", [](CCharaPlacement& tool) -> qe::f32& { return tool.deathFloorHeight; }},
};
// Indexes into both numberEdits_ and kNumberFields; reordering one without the other swaps the
// fields that the edits change.
enum NumberEdit { OffsetX, OffsetY, OffsetZ, Direction, Radius, DeathFloorHeight };

// The check boxes and their switches.
struct SwitchField {
    int id;
    const char* text;
    qe::b32& (*member)(CCharaPlacement&);
};
// Same rule as the number edits: row i pairs with checkBoxes_[i] and with SwitchBox value i.
const SwitchField kSwitchFields[] = {
    {kUniqueBoxId, "ユニークフラグ", [](CCharaPlacement& tool) -> qe::b32& { return tool.uniqueFlag; }},
    {kScriptBoxId, "有効", [](CCharaPlacement& tool) -> qe::b32& { return tool.scriptEnabled; }},
    {kDeathFloorBoxId, "有効", [](CCharaPlacement& tool) -> qe::b32& { return tool.deathFloorEnabled; }},
    {kRandomAngleBoxId, "ランダム角度", [](CCharaPlacement& tool) -> qe::b32& { return tool.randomAngle; }},
};
enum SwitchBox { UniqueBox, ScriptBox, DeathFloorBox, RandomAngleBox };

// Empty until setFileChooser sets it; while set, chooseFile asks it and never opens a Qt file
// dialog.
CCharaPlacement::FileChooser g_fileChooser;

// A colour written as 0xAARRGGBB.
qe::Color argb(qe::u32 value)
{
    // 0xFF00FF00 gives red 0, green 255, blue 0 and alpha 255.
    return qe::Color(static_cast<qe::u8>(value >> 16), static_cast<qe::u8>(value >> 8), static_cast<qe::u8>(value),
                     static_cast<qe::u8>(value >> 24));
}

// (0, 0, 1) turned about the Y axis.
Vector3 facingOf(qe::f32 yAngle)
{
    // yAngle is in radians; at 0 the result is (0, 0, 1) itself.
    qe::math::QUATERNION turn;
    turn.rotationAxis(Vector3(0.0f, 1.0f, 0.0f), yAngle);
    qe::math::Matrix rotation;
    rotation.fromQuat(turn);
    Vector3 forward(0.0f, 0.0f, 1.0f);
    return forward.transformNormal(rotation);
}

// "a\\b.clt" becomes "a/b.clt"; chooseFile runs every chosen path through this, so
// scriptFileName's search for '/' also finds the separators of paths typed with backslashes.
std::string forwardSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// On text that is no number the value stays as it was, so a half-typed edit keeps the last good
// number; blanks around the number are ignored.
bool parseNumber(const QString& text, qe::f32& value)
{
    bool ok = false;
    const float parsed = text.trimmed().toFloat(&ok);
    if (ok) value = parsed;
    return ok;
}

// -1 is the "none" row; an item type within range shows its name, and any other number shows "?".
QString dropTypeName(qe::s32 dropType)
{
    if (dropType == -1) return QString::fromUtf8(kNoDropName);
    if (dropType < 0 || dropType >= SysItem::kTypeCount) return QStringLiteral("?");
    return QString::fromUtf8(SysItem::getTypeName(dropType));
}

// The file name of a script path: after its last '/', else after its last ':'.
QString scriptFileName(const std::string& path)
{
    // "data:script/a.bnt" gives "a.bnt", "c:a.bnt" gives "a.bnt", and a path with neither
    // character is shown whole (an empty one as empty).
    std::size_t at = path.rfind('/');
    if (at == std::string::npos) at = path.rfind(':');
    return QString::fromStdString(at == std::string::npos ? path : path.substr(at + 1));
}

// The three widget makers give each widget its id as its objectName and leave the layout to
// buildWindow.
QPushButton* makeButton(QWidget* parent, int id, const char* text)
{
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::number(id));
    return button;
}

QLineEdit* makeEdit(QWidget* parent, int id, bool readOnly)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    edit->setReadOnly(readOnly);
    return edit;
}

QComboBox* makeDropDown(QWidget* parent, int id)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::number(id));
    return box;
}

// Returns an empty string on cancel or when nothing was chosen, and every caller then returns
// without changes; the script question accepts both sources and compiled scripts.
std::string askFileDialog(QWidget* parent, CCharaPlacement::FileQuestion question)
{
    using Question = CCharaPlacement::FileQuestion;
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (question == Question::OpenScript) {
        dialog.setNameFilter("Script (*.nut *.bnt)");
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setNameFilter("Character Location(*.clt)");
        dialog.setDefaultSuffix("clt");
        dialog.selectFile("locate.clt");
        const bool save = question == Question::SaveLocation;
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    }
    // Cancelled, or accepted with no file: the same empty answer.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front().toStdString();
}

}  // namespace

// ---------------------------------------------------------------- TaskCPDisp

void TaskCPDisp::update()
{
    // The counter drives the bobbing cone in render; the marker's current position is copied into
    // its entry, so a save or a spawn uses where the marker stands now, not where it was placed.
    ++frameCounter;
    entry.position = *getPos();
}

void TaskCPDisp::render()
{
    // At frame 15 of a cycle the bob is 50 - 15 / 30 * 50 = 25; at frame 29 it is about 1.7, then
    // it jumps back to 50.
    const Vector3 p = entry.position;
    const qe::f32 range = entry.actionRange;
    if (isCurrent()) {
        // The marker falls from 50 to just above 0 over 30 frames, again and again.
        const qe::f32 bob = 50.0f - static_cast<qe::f32>(frameCounter % 30) / 30.0f * 50.0f;
        qe::render::requestCone(Vector3(p.x, p.y + bob + 200.0f, p.z), Vector3(p.x, p.y + bob, p.z), 20.0f,
                                argb(0xFF00FF00), kSolidFlags, true);
    }
    // The model is drawn only when the character system exists and the type has a model; each
    // node's own transform is applied first, then the turn about Y, then the move to the marker.
    const SysCharacter* characters = SysCharacter::getInstance();
    if (qe::resource::Model* model = characters ? characters->getTypeModel(entry.type) : nullptr) {
        qe::math::Matrix turn, move;
        d3dx::D3DXMatrixRotationY(&turn, entry.yAngle);
        d3dx::D3DXMatrixTranslation(&move, p.x, p.y, p.z);
        const qe::math::Matrix placement = turn * move;
        for (qe::u32 i = 0; i < model->getNodeCount(); ++i) {
            const qe::math::Matrix world = model->getNode(i)->transform.toMatrix() * placement;
            qe::render::requestMeshInstance(model->getNodeMesh(i), model->getNodeMaterial(i), &world, nullptr, 0,
                                            nullptr, 0);
        }
    }
    // The facing cone is 2 * range long and 0.1 * range wide: a range of 100 gives a cone 200 long
    // and 10 wide, with rings of radius 100 about all three axes.
    const Vector3 position = *getPos();
    qe::render::requestCone(position, position + facingOf(entry.yAngle) * (2.0f * range), 0.1f * range,
                            argb(0xFFFFFF00), kSolidFlags, true);
    for (qe::s32 axis = 0; axis < 3; ++axis)
        qe::render::requestRing(position, axis, range, argb(0xFF00FF00), 1.0f, kRingFlags, true);
    Locater::render();
}

// ---------------------------------------------------------------- CListCtrlChara

CListCtrlChara::CListCtrlChara(CCharaPlacement* owner, QWidget* parent) : QTreeWidget(parent), owner_(owner) {}

// Delete removes the selected placement; the key still goes on to the tree's own handling.
void CListCtrlChara::keyPressEvent(QKeyEvent* event)
{
    if (owner_ && event->key() == Qt::Key_Delete) owner_->deleteSelectedPlacement();
    QTreeWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- CCharaPlacement

void CCharaPlacement::setFileChooser(FileChooser chooser) { g_fileChooser = std::move(chooser); }

// Type 0 matches the type list's first row, which initDialog selects.
CCharaPlacement::CCharaPlacement(QWidget* parent) : parent_(parent) { pendingEntry.type = 0; }

CCharaPlacement::~CCharaPlacement()
{
    delete dialog_;
    // Without a window nothing above ran: the script may still be held.
    onWindowDestroyed();
}

QWidget* CCharaPlacement::window() const { return dialog_; }

QString CCharaPlacement::statusText() const { return status_ ? status_->text() : QString(); }

// Built once: initDialog fills the lists that buildWindow made, and writeControls needs every edit
// and check box to exist.
void CCharaPlacement::showWindow()
{
    if (!dialog_) {
        buildWindow();
        initDialog();
        writeControls();
    }
    showToolWindowOnTop(dialog_);
}

// Grid rows: the type list, the offset group, direction, radius and drop settings, script and
// death floor, file and preview, the list, then the status line; the signals are connected last,
// once every widget exists.
void CCharaPlacement::buildWindow()
{
    QDialog* dialog = makeToolDialog(parent_, kDialogId, "キャラクタ配置");
    dialog_ = dialog;
    auto* layout = new QGridLayout(dialog);

    numberEdits_.clear();
    for (const NumberField& field : kNumberFields) numberEdits_.push_back(makeEdit(dialog, field.id, false));
    checkBoxes_.clear();
    for (const SwitchField& field : kSwitchFields) checkBoxes_.push_back(makeToolCheckBox(dialog, field.id, field.text));

    typeList_ = makeDropDown(dialog, kTypeListId);
    dropList_ = makeDropDown(dialog, kDropListId);
    layout->addWidget(typeList_, 0, 0, 1, 2);

    auto* offsetGroup = new QGroupBox(QString::fromUtf8("配置オフセット"), dialog);
    auto* offsetLayout = new QGridLayout(offsetGroup);
    for (int axis = OffsetX; axis <= OffsetZ; ++axis) {
        offsetLayout->addWidget(new QLabel(kNumberFields[axis].label, offsetGroup), 0, axis * 2);
        offsetLayout->addWidget(numberEdits_[axis], 0, axis * 2 + 1);
    }
    layout->addWidget(offsetGroup, 1, 0, 1, 2);

    auto* placeLayout = new QGridLayout;
    placeLayout->addWidget(new QLabel(QString::fromUtf8("方向"), dialog), 0, 0);
    placeLayout->addWidget(numberEdits_[Direction], 0, 1);
    placeLayout->addWidget(new QLabel(QString::fromUtf8("半径"), dialog), 0, 2);
    placeLayout->addWidget(numberEdits_[Radius], 0, 3);
    placeLayout->addWidget(checkBoxes_[RandomAngleBox], 1, 0, 1, 2);
    placeLayout->addWidget(checkBoxes_[UniqueBox], 1, 2, 1, 2);
    placeLayout->addWidget(new QLabel(QString::fromUtf8("ドロップタイプ"), dialog), 2, 0, 1, 2);
    placeLayout->addWidget(dropList_, 2, 2, 1, 2);
    layout->addLayout(placeLayout, 2, 0, 1, 2);

    auto* scriptGroup = new QGroupBox(QString::fromUtf8("スクリプト"), dialog);
    auto* scriptLayout = new QGridLayout(scriptGroup);
    scriptPathEdit_ = makeEdit(scriptGroup, kScriptPathEditId, true);
    QPushButton* openScript = makeButton(scriptGroup, kOpenScriptButtonId, "開く");
    scriptLayout->addWidget(checkBoxes_[ScriptBox], 0, 0);
    scriptLayout->addWidget(openScript, 0, 1);
    scriptLayout->addWidget(scriptPathEdit_, 1, 0, 1, 2);
    layout->addWidget(scriptGroup, 3, 0);

    auto* floorGroup = new QGroupBox(QString::fromUtf8("死亡床"), dialog);
    auto* floorLayout = new QGridLayout(floorGroup);
    floorLayout->addWidget(checkBoxes_[DeathFloorBox], 0, 0, 1, 2);
    floorLayout->addWidget(new QLabel(QString::fromUtf8("高さ"), floorGroup), 1, 0);
    floorLayout->addWidget(numberEdits_[DeathFloorHeight], 1, 1);
    layout->addWidget(floorGroup, 3, 1);

    auto* fileGroup = new QGroupBox(QString::fromUtf8("ファイル"), dialog);
    auto* fileLayout = new QGridLayout(fileGroup);
    filePathEdit_ = makeEdit(fileGroup, kFilePathEditId, true);
    QPushButton* openFile = makeButton(fileGroup, kOpenFileButtonId, "開く");
    QPushButton* saveFile = makeButton(fileGroup, kSaveFileButtonId, "保存");
    fileLayout->addWidget(openFile, 0, 0);
    fileLayout->addWidget(saveFile, 0, 1);
    fileLayout->addWidget(filePathEdit_, 1, 0, 1, 2);
    layout->addWidget(fileGroup, 4, 0);

    auto* previewGroup = new QGroupBox(QString::fromUtf8("プレビュー"), dialog);
    auto* previewLayout = new QGridLayout(previewGroup);
    playButton_ = makeButton(previewGroup, kPlayButtonId, kPlayCaption);
    previewLayout->addWidget(playButton_, 0, 0);
    layout->addWidget(previewGroup, 4, 1);

    list_ = new CListCtrlChara(this, dialog);
    list_->setObjectName(QString::number(kListId));
    layout->addWidget(list_, 5, 0, 1, 2);
    status_ = new QLabel(dialog);
    status_->setObjectName("status");
    status_->setWordWrap(true);
    layout->addWidget(status_, 6, 0, 1, 2);

    // Only user changes reach these slots: initDialog and writeControls block the signals while
    // they fill the controls.
    QObject::connect(typeList_, &QComboBox::currentIndexChanged, dialog, [this] { onTypeSelected(); });
    QObject::connect(dropList_, &QComboBox::currentIndexChanged, dialog, [this] { readControls(); });
    for (QLineEdit* edit : numberEdits_)
        QObject::connect(edit, &QLineEdit::textChanged, dialog, [this] { readControls(); });
    for (QCheckBox* box : checkBoxes_) QObject::connect(box, &QCheckBox::clicked, dialog, [this] { readControls(); });
    QObject::connect(openFile, &QPushButton::clicked, dialog, [this] { openLocationFile(); });
    QObject::connect(saveFile, &QPushButton::clicked, dialog, [this] { saveLocationFile(); });
    QObject::connect(openScript, &QPushButton::clicked, dialog, [this] { chooseScript(); });
    QObject::connect(playButton_, &QPushButton::clicked, dialog, [this] { togglePlayTest(); });
    QObject::connect(list_, &QTreeWidget::itemSelectionChanged, dialog, [this] { onRowSelected(); });
    // After the dialog is gone every widget pointer is null, which the null checks in refreshList,
    // report and onRowSelected rely on.
    QObject::connect(dialog, &QObject::destroyed, [this] { onWindowDestroyed(); });
}

void CCharaPlacement::initDialog()
{
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    QStringList titles;
    for (const Column& column : kColumns) titles << column.title;
    list_->setHeaderLabels(titles);
    int allColumns = 0;
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
        list_->setColumnWidth(i, kColumns[i].width);
        allColumns += kColumns[i].width;
    }
    // Every column in sight, the scroll bar's room included.
    list_->setMinimumWidth(allColumns + list_->verticalScrollBar()->sizeHint().width() + 2 * list_->frameWidth());

    // Each blocker lasts to the end of the function, so filling the lists runs neither
    // onTypeSelected nor readControls.
    const QSignalBlocker blockTypes(typeList_);
    for (qe::s32 type = 0; type < kCharaTypeCount; ++type) typeList_->addItem(QString::fromUtf8(getCharaTypeName(type)));
    typeList_->setCurrentIndex(0);
    const QSignalBlocker blockDrops(dropList_);
    // Row 0 is "none" and item type t is row t + 1; updatePendingEntry turns a row back into a
    // type by this rule.
    dropList_->addItem(QString::fromUtf8(kNoDropName));
    for (qe::s32 type = 0; type < SysItem::kTypeCount; ++type) {
        dropList_->addItem(QString::fromUtf8(SysItem::getTypeName(type)));
    }
    dropList_->setCurrentIndex(0);
}

// Forgets every widget, kills the markers and releases the loaded script; script_ is set null, so
// a second call releases nothing.
void CCharaPlacement::onWindowDestroyed()
{
    list_ = nullptr;
    typeList_ = nullptr;
    dropList_ = nullptr;
    filePathEdit_ = nullptr;
    scriptPathEdit_ = nullptr;
    numberEdits_.clear();
    checkBoxes_.clear();
    playButton_ = nullptr;
    status_ = nullptr;
    clearPlacements();
    if (script_) script_->release();
    script_ = nullptr;
}

void CCharaPlacement::writeControls()
{
    if (!dialog_) return;
    for (std::size_t i = 0; i < numberEdits_.size(); ++i) {
        const QSignalBlocker block(numberEdits_[i]);
        // Seven significant digits: 0.1f is shown as "0.1", not as its full binary value.
        numberEdits_[i]->setText(QString::number(kNumberFields[i].member(*this), 'g', 7));
    }
    for (std::size_t i = 0; i < checkBoxes_.size(); ++i) {
        const QSignalBlocker block(checkBoxes_[i]);
        checkBoxes_[i]->setChecked(kSwitchFields[i].member(*this) != 0);
    }
    filePathEdit_->setText(QString::fromStdString(filePath));
    scriptPathEdit_->setText(QString::fromStdString(scriptPath));
}

// A field whose text is no number keeps its old value and is named in the status line; the
// switches are always taken from their boxes.
void CCharaPlacement::readControls()
{
    if (!dialog_) return;
    QStringList notNumbers;
    for (std::size_t i = 0; i < numberEdits_.size(); ++i) {
        if (!parseNumber(numberEdits_[i]->text(), kNumberFields[i].member(*this)))
            notNumbers << QString::fromUtf8(kNumberFields[i].label);
    }
    for (std::size_t i = 0; i < checkBoxes_.size(); ++i)
        kSwitchFields[i].member(*this) = checkBoxes_[i]->isChecked() ? 1 : 0;
    if (!notNumbers.isEmpty()) report(QString::fromUtf8("数値を入力してください: %1").arg(notNumbers.join(", ")));
}

void CCharaPlacement::onTypeSelected()
{
    readControls();
    // The index is kept within the type table; -1, an empty list, becomes type 0.
    if (typeList_) pendingEntry.type = std::clamp(typeList_->currentIndex(), 0, kCharaTypeCount - 1);
}

void CCharaPlacement::onRowSelected()
{
    if (!list_) return;
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) return;
    // Row numbers equal indexes into placements_ only because refreshList builds one row per
    // entry, in order.
    const std::size_t row = static_cast<std::size_t>(list_->indexOfTopLevelItem(selected.front()));
    if (row < placements_.size()) {
        if (TaskCPDisp* task = placements_[row].get()) qe::render::setCurrentLocater(task);
    }
}

void CCharaPlacement::report(const QString& text)
{
    if (status_) status_->setText(text);
}

// ---------------------------------------------------------------- frame steps

void CCharaPlacement::update()
{
    // Nothing happens during the play test or without a window.
    if (!dialog_ || playing) return;
    updatePendingEntry();
    // A marker that died elsewhere leaves placements_, and the list is rebuilt so the rows stay
    // one to one with it.
    if (dropDeadPlacements()) refreshList();
    selectCurrentLocaterRow();
    if (qe::input::isKeyDown(dinput::DIK_LCONTROL)) pointAtStage();
}

void CCharaPlacement::updatePendingEntry()
{
    pendingEntry.yAngle = directionDegrees * kDegreesToRadians;
    pendingEntry.actionRange = radius;
    // Row 0 "無し" is -1, rows 1..3 are item types 0..2.
    pendingEntry.dropType = std::clamp(dropList_->currentIndex() - 1, -1, 2);
    pendingEntry.unique = uniqueFlag ? 1 : 0;
}

bool CCharaPlacement::dropDeadPlacements()
{
    const std::size_t before = placements_.size();
    // Drops both a reference whose task is gone and a task that is no longer alive.
    std::erase_if(placements_, [](const qe::WeakRef<TaskCPDisp>& task) { return !task.get() || !task.get()->isAlive(); });
    return placements_.size() != before;
}

// Follows the gizmo: the marker it holds as current gets its row selected, and rows already
// selected are left alone.
void CCharaPlacement::selectCurrentLocaterRow()
{
    for (std::size_t i = 0; i < placements_.size(); ++i) {
        TaskCPDisp* task = placements_[i].get();
        QTreeWidgetItem* row = list_->topLevelItem(static_cast<int>(i));
        if (!task || !row || !task->isCurrent() || row->isSelected()) continue;
        row->setSelected(true);
        list_->setCurrentItem(row);
    }
}

void CCharaPlacement::pointAtStage()
{
    Vector3 origin, direction;
    // No pick ray or no collision world leaves the preview where it was.
    if (!qe::Manipulator::getPickRay(origin, direction)) return;
    const qe::system::Collision* collision = qe::system::Collision::getInstance();
    const qe::collision::World* world = collision ? collision->getWorld() : nullptr;
    if (!world) return;
    qe::collision::RayHit hit;
    if (!world->rayTest(hit, origin, origin + direction * kRayLength)) return;
    // A new random direction on every frame the ray hits: a rand() of 16384 gives 16384 *
    // 6.2831855 / 32767, about 3.14 radians.
    if (randomAngle) pendingEntry.yAngle = static_cast<qe::f32>(qe::rand()) * 6.2831855f / 32767.0f;
    // The offset moves the point from the surface hit: a hit at (10, 0, 5) with offset (0, 50, 0)
    // places at (10, 50, 5).
    pendingEntry.position = hit.position + offset;
    // Only a trigger of mouse button 0 places, so holding the button adds one marker, not one per
    // frame.
    if (qe::input::isMouseTrigger(0)) {
        addPlacement(pendingEntry);
        refreshList();
    }
}

void CCharaPlacement::render()
{
    // Drawn only while Control is held, the same condition under which pointAtStage moves the
    // preview.
    if (!dialog_ || playing || !qe::input::isKeyDown(dinput::DIK_LCONTROL)) return;
    const Vector3 p = pendingEntry.position;
    qe::render::requestCylinder(p + Vector3(0.0f, 100.0f, 0.0f), p, 5.0f, argb(0xFF00FFFF), kSolidFlags, true);
    qe::render::requestCone(p, p + facingOf(pendingEntry.yAngle) * 20.0f, 10.0f, argb(0xFFFF0000), kSolidFlags, true);
    // A green arrow from the ray's hit point to the placement point.
    qe::render::requestCone(p - offset * 0.1f, p, 5.0f, argb(0xFF00FF00), kSolidFlags, true);
    // With offset (0, 50, 0) the shaft runs from the hit point to 5 below the placement point, and
    // the cone covers those last 5.
    qe::render::requestCylinder(p - offset, p - offset * 0.1f, 2.5f, argb(0xFF00FF00), kSolidFlags, true);
    // The sphere shows the action range the entry will carry.
    qe::render::requestSphere(p, pendingEntry.actionRange, argb(0xFFFF00FF), kRangeSphereFlags, true);
}

// ---------------------------------------------------------------- placements

TaskCPDisp* CCharaPlacement::addPlacement(const CharaLocationEntry& entry)
{
    // The type indexes the type table when the marker draws and the
    // character spawns: a row the table does not have is never placed.
    if (!getCharaTypeRow(entry.type)) {
        qe::debugPrintf("キャラ配置: 種別 %d は種別表(0..%d)にないため配置しません\n", entry.type, kCharaTypeCount - 1);
        return nullptr;
    }
    // Without a task system no marker can run, so nothing is placed.
    qe::system::Task* tasks = qe::system::Task::getInstance();
    auto* task = tasks ? new TaskCPDisp : nullptr;
    if (!task) return nullptr;
    task->entry = entry;
    task->setPos(entry.position);
    // The current script replaces the entry's own script only while enabled and chosen; otherwise
    // the entry keeps the one it had, such as one from a loaded file.
    if (scriptEnabled && !scriptPath.empty()) task->entry.scriptPath = scriptPath;
    // Only a weak reference is kept, so a marker removed elsewhere reads as null and is dropped
    // later by dropDeadPlacements.
    placements_.emplace_back(task);
    tasks->push(task, kTaskList);
    return task;
}

// Tasks that are gone are skipped; the order stays the order of placements_.
std::vector<TaskCPDisp*> CCharaPlacement::placementTasks() const
{
    std::vector<TaskCPDisp*> tasks;
    for (const qe::WeakRef<TaskCPDisp>& task : placements_) {
        if (TaskCPDisp* live = task.get()) tasks.push_back(live);
    }
    return tasks;
}

void CCharaPlacement::refreshList()
{
    if (!list_) return;
    // The rows follow placements_ one to one: no row for a marker that has gone.
    dropDeadPlacements();
    {
        const QSignalBlocker block(list_);
        list_->clear();
        for (TaskCPDisp* task : placementTasks()) {
            const CharaLocationEntry entry = task->entry;
            auto* row = new QTreeWidgetItem(list_);
            row->setText(0, QString::fromUtf8(getCharaTypeName(entry.type)));
            // "%05.2f" gives "03.50" for 3.5 and "-3.50" for -3.5: at least five characters, two
            // decimals.
            row->setText(1, QString::asprintf("%05.2f", entry.position.x));
            row->setText(2, QString::asprintf("%05.2f", entry.position.z));
            row->setText(3, QString::asprintf("%04.2f", entry.actionRange));
            row->setText(4, dropTypeName(entry.dropType));
            row->setText(5, scriptFileName(entry.scriptPath));
            row->setText(6, entry.unique ? "true" : "false");
        }
    }
    // A column grows past the dialog's width when its texts need it, so no
    // name is cut short.
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
        // Fit to the texts first, then raised back to the column's width from kColumns if that is
        // smaller.
        list_->resizeColumnToContents(i);
        if (list_->columnWidth(i) < kColumns[i].width) list_->setColumnWidth(i, kColumns[i].width);
    }
    // Writes the fields back, so values set without the edits, such as a loaded death floor, show
    // in the dialog.
    writeControls();
}

// Kills the live markers and forgets every reference, dead ones included.
void CCharaPlacement::clearPlacements()
{
    for (const qe::WeakRef<TaskCPDisp>& task : placements_) {
        if (TaskCPDisp* live = task.get()) live->kill();
    }
    placements_.clear();
}

// Deletes the row and the placement at the same index; the blocker keeps onRowSelected from
// running on a half-removed row.
void CCharaPlacement::deleteSelectedPlacement()
{
    if (!list_) return;
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) return;
    const int row = list_->indexOfTopLevelItem(selected.front());
    {
        const QSignalBlocker block(list_);
        delete selected.front();
    }
    if (static_cast<std::size_t>(row) < placements_.size()) {
        if (TaskCPDisp* task = placements_[row].get()) task->kill();
        placements_.erase(placements_.begin() + row);
    }
    const int rows = list_->topLevelItemCount();
    // After deleting the last row, the new last row is selected so Delete can be pressed again.
    if (row >= rows && rows > 0) {
        QTreeWidgetItem* last = list_->topLevelItem(rows - 1);
        last->setSelected(true);
        list_->setCurrentItem(last);
    }
    list_->viewport()->update();
}

// ---------------------------------------------------------------- play test

void CCharaPlacement::togglePlayTest()
{
    // The list is refreshed first, so the markers spawned or hidden are exactly the live ones.
    playing = playing ? 0 : 1;
    refreshList();
    SysCharacter* characters = SysCharacter::getInstance();
    if (playing) {
        spawnPlacements();
        setPlacementsDrawn(false);
        if (playButton_) playButton_->setText(QString::fromUtf8(kStopCaption));
    } else {
        // Stopping kills the spawned characters by group; the markers are drawn again.
        if (characters) characters->killByGroup(kPlayTestGroups);
        setPlacementsDrawn(true);
        if (playButton_) playButton_->setText(QString::fromUtf8(kPlayCaption));
    }
}

// Each live marker's entry is spawned; on success the status line is cleared, otherwise it and the
// debug output name the refused types.
void CCharaPlacement::spawnPlacements()
{
    SysCharacter* characters = SysCharacter::getInstance();
    QStringList refused;
    for (TaskCPDisp* task : placementTasks()) {
        // The character system's own spawn: whatever its type table makes or refuses.
        if (!characters || !characters->spawnFromLocation(task->entry))
            refused << QString::fromUtf8(getCharaTypeName(task->entry.type));
    }
    if (refused.isEmpty()) {
        report(QString());
        return;
    }
    const QString text = QString::fromUtf8("タスク生成に失敗: %1").arg(refused.join(", "));
    qe::debugPrintf("キャラ配置: %s\n", text.toUtf8().constData());
    report(text);
}

// Only the render flag changes: hidden markers keep running, so their entries still follow their
// positions.
void CCharaPlacement::setPlacementsDrawn(bool drawn)
{
    for (TaskCPDisp* task : placementTasks()) {
        if (drawn) {
            task->flags |= qe::task::TaskBase::FlagRender;
        } else {
            task->flags &= ~static_cast<qe::u32>(qe::task::TaskBase::FlagRender);
        }
    }
}

// ---------------------------------------------------------------- files

std::string CCharaPlacement::chooseFile(FileQuestion question)
{
    // Every chosen path, from the chooser or the dialog, gets forward slashes.
    return forwardSlashes(g_fileChooser ? g_fileChooser(question) : askFileDialog(dialog_, question));
}

void CCharaPlacement::openLocationFile()
{
    const std::string chosen = chooseFile(FileQuestion::OpenLocation);
    if (chosen.empty()) return;
    filePath = chosen;
    writeControls();
    // A failed load leaves the current markers in place: clearPlacements runs only after the load
    // succeeded.
    ResCharaLocation* location = qe::resource::load<ResCharaLocation>(filePath.c_str());
    if (!location) {
        qe::messageBox(qe::MessageKind::Report, "ファイルロードに失敗");
        return;
    }
    clearPlacements();
    QStringList refused;
    for (std::size_t i = 0; i < location->entries.size(); ++i) {
        const CharaLocationEntry& entry = location->entries[i];
        // Each refused entry is listed as its index and its type, such as "3 (42)".
        if (!addPlacement(entry)) refused << QString("%1 (%2)").arg(i).arg(entry.type);
    }
    // The death floor settings come from the file; refreshList's writeControls then shows them.
    deathFloorEnabled = location->deathFloor ? 1 : 0;
    deathFloorHeight = location->deathFloorY;
    location->release();
    refreshList();
    report(refused.isEmpty() ? QString()
                             : QString::fromUtf8("種別が範囲外のため読み込まなかった配置 (番号 (種別)): %1")
                                   .arg(refused.join(", ")));
}

void CCharaPlacement::saveLocationFile()
{
    const std::string chosen = chooseFile(FileQuestion::SaveLocation);
    if (chosen.empty()) return;
    filePath = chosen;
    writeControls();
    // Only live markers are saved, each with the entry and position it has now.
    auto* location = new ResCharaLocation;
    for (const TaskCPDisp* task : placementTasks()) location->entries.push_back(task->entry);
    location->deathFloor = deathFloorEnabled ? 1 : 0;
    location->deathFloorY = deathFloorHeight;
    location->setPath(filePath);
    // The resource is released whether or not the save worked.
    const qe::b32 saved = location->saveFile(filePath.c_str());
    location->release();
    if (saved) {
        report(QString());
        qe::messageBox(qe::MessageKind::Report, "保存に成功しました");
        return;
    }
    // The old file stays as it was: the save writes beside it and renames.
    report(QString::fromUtf8("保存に失敗しました: %1").arg(QString::fromStdString(filePath)));
    qe::messageBox(qe::MessageKind::Warning, "保存に失敗しました\n%s", filePath.c_str());
}

void CCharaPlacement::chooseScript()
{
    std::string path = chooseFile(FileQuestion::OpenScript);
    if (path.empty()) return;
    // A source ".nut" stands for the compiled ".bnt" beside it.
    qe::replaceExtension(path, "bnt");
    // The old script is released only after the new one loaded, so a failed load keeps the current
    // script and path.
    ResScript* loaded = ResScript::loadFromPath(path.c_str());
    if (!loaded) {
        qe::messageBox(qe::MessageKind::Warning, "ロードに失敗");
        return;
    }
    if (script_) script_->release();
    script_ = loaded;
    scriptPath = path;
    writeControls();
}
