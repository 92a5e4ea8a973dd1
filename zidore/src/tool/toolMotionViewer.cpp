/*
 * Runs the motion viewer tool: a frame window whose main view loads a model and a motion pack into
 * a preview task, builds or extends packs from FBX motion files, and lists the pack's motions; a
 * play panel and a timeline below drive that task's playback. The frame owns the preview task, and
 * every view asks `frame->preview()` at each use, which gives null once the task has died, so each
 * action checks it first. The main view's `selectedMotion` is what the timeline draws and scrubs.
 * FBX imports gather motions in a `FbxMotionImport` that are added to a pack before it is
 * destroyed. Closing the window kills the task and clears the frame's view pointers.
 */
#include "toolMotionViewer.h"

#include "TaskObject.h"
#include "qeCamera.h"
#include "qeDebug.h"
#include "qeFbxMotion.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qeTask.h"
#include "qeView.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

using qe::s32;
using qe::u32;
using qe::u64;

namespace {

// When set, `chooseFiles` hands every file question to this function instead of opening a Qt
// dialog; it is shared by every main view and replaced through `setFileChooser`.
CToolMotionViewMain::FileChooser g_fileChooser;

// Taken by value and returned changed, e.g. "C:\chr\a.mot" becomes "C:/chr/a.mot", so `folderOf`
// and the stored paths only have to deal with '/'.
std::string forwardSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The folder of a path with its separator ("" without one).
std::string folderOf(const std::string& path)
{
    // With no '/', the last ':' is used, so "C:a.fbx" gives "C:"; "C:/m/a.fbx" gives "C:/m/".
    size_t separator = path.find_last_of('/');
    if (separator == std::string::npos) separator = path.find_last_of(':');
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// At most `bytes` bytes of a UTF-8 text, never cutting a character in two.
std::string cutUtf8(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes) return text;
    // `text[end]` is in range because the text is longer than `bytes`. The loop steps back over
    // UTF-8 continuation bytes (10xxxxxx) until it stands on a character's first byte, which is
    // then left out: with a 3-byte character at bytes 509 to 511 and `bytes` 511, `end` goes 511,
    // 510, 509 and 509 bytes are kept.
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Modal and read-only; gives an empty list when the user cancels, and `many` lets several files be
// picked at once.
std::vector<std::string> openDialog(QWidget* parent, const QString& filter, bool many)
{
    QFileDialog dialog(parent, QString(), QString(), filter);
    dialog.setFileMode(many ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly);
    std::vector<std::string> chosen;
    if (dialog.exec() != QDialog::Accepted) return chosen;
    for (const QString& file : dialog.selectedFiles()) chosen.push_back(file.toStdString());
    return chosen;
}

// The object name is set so the button keeps the id given here.
QPushButton* button(const char* id, const char* text, QWidget* parent)
{
    auto* made = new QPushButton(QString::fromUtf8(text), parent);
    made->setObjectName(id);
    return made;
}

}  // namespace

// The stem is the text before the first '.', and the number is the digits right after its last
// 'M': "chrM0123.mot.fbx" gives 123. No 'M', or no '.' at all (an empty stem), gives -1; an 'M'
// with no digits after it gives 0.
s32 fbxMotionNumber(const std::string& fileName)
{
    const size_t dot = fileName.find('.');
    const std::string stem = dot == std::string::npos ? std::string() : fileName.substr(0, dot);
    const size_t mark = stem.find_last_of('M');
    if (mark == std::string::npos) return -1;
    s32 number = 0;
    for (size_t i = mark + 1; i < stem.size() && stem[i] >= '0' && stem[i] <= '9'; ++i) {
        const s32 digit = stem[i] - '0';
        // `number * 10 + digit` stays within INT_MAX exactly when `number <= (INT_MAX - digit) /
        // 10`, so digits past that are dropped: "M99999999999" gives 999999999.
        if (number > (INT_MAX - digit) / 10) break;  // the digits a 32-bit number holds
        number = number * 10 + digit;
    }
    return number;
}

// --- FBX imports -------------------------------------------------------------

FbxMotionImport::~FbxMotionImport()
{
    // Releases each motion `importFiles` kept; callers add them to a pack before the import goes
    // out of scope.
    for (qe::module::Motion* motion : motions_) motion->release();
}

// The test counts the newline too and appends only while the total stays below `capacity_`: with
// capacity 20 and a 10-byte report, a 9-byte name (10 + 1 + 9 = 20) is left out, yet a shorter
// name after it can still fit.
void FbxMotionImport::appendToReport(const std::string& name)
{
    // Names past the report's capacity are left out of it.
    if (report_.size() + 1 + name.size() >= capacity_) return;
    report_ += "\n" + name;
}

void FbxMotionImport::importFiles(const std::vector<std::string>& paths, const qe::module::Skeleton& skeleton)
{
    // A file is skipped, with a warning, when its name has no motion number or the FBX import
    // fails. `folder_` is taken while no motion has been accepted yet, so it ends as the folder of
    // the first accepted file (or of the last path when none is).
    for (const std::string& chosen : paths) {
        const std::string path = forwardSlashes(chosen);
        const std::string folder = folderOf(path);
        if (motions_.empty()) folder_ = folder;
        // The bare file name, e.g. "a/b/M12.mot.fbx" gives "M12.mot.fbx", used for the number, the
        // warnings and the report.
        const std::string name = path.substr(folder.size());
        const s32 number = fbxMotionNumber(name);
        if (number == -1) {
            qe::messageBox(qe::MessageKind::Warning, "命名規則外のfbxが追加しようとしました。除外します\n%s", name.c_str());
            continue;
        }
        std::string why;
        // On failure `why` holds the reason, shown in the warning below.
        qe::module::Motion* motion = qe::resource::importFbxMotion(path.c_str(), skeleton, why);
        if (!motion) {
            qe::messageBox(qe::MessageKind::Warning, "FBXからモーションを読み込めませんでした。除外します\n%s\n%s",
                           name.c_str(), why.c_str());
            continue;
        }
        // The number from the file name becomes the motion's number, which the list's Number
        // column shows and `rowsMatchPack` compares.
        motion->number = number;
        appendToReport(name);
        motions_.push_back(motion);
    }
}

// --- joint monitor -------------------------------------------------------------

CJointMonitor::CJointMonitor(QWidget* parent) : QDialog(parent)
{
    setObjectName("134");
    setWindowTitle(QString::fromUtf8("ジョイントモニタ"));
    auto* layout = new QVBoxLayout(this);
    // Thirteen columns, one row per joint; the UPDATE button reads them again.
    jointList = new QTreeWidget(this);
    jointList->setObjectName("1010");
    jointList->setRootIsDecorated(false);
    jointList->setSelectionBehavior(QAbstractItemView::SelectRows);
    jointList->setHeaderLabels({"Index", "Number", "Name", "IsRoot", "ScaleX", "ScaleY", "ScaleZ", "RotationX",
                                "RotationY", "RotationZ", "TransX", "TransY", "TransZ"});
    for (int c = 0; c < jointList->columnCount(); ++c) jointList->setColumnWidth(c, 60);
    layout->addWidget(jointList);
    QPushButton* update = button("1004", "UPDATE", this);
    layout->addWidget(update);
    connect(update, &QPushButton::clicked, this, [this] { refresh(); });
    resize(800, 400);
}

void CJointMonitor::refresh()
{
    jointList->clear();
    // `owner` is set by `showJointMonitor`; without an owner, frame, live preview or skeleton the
    // list stays empty.
    CMotionViewFrame* frame = owner ? owner->frame : nullptr;
    TaskObjectBase* preview = frame ? frame->preview() : nullptr;
    const qe::module::Skeleton* skeleton = preview ? preview->getSkeleton() : nullptr;
    for (u32 i = 0; skeleton && i < skeleton->getJointCount(); ++i) {
        const qe::module::Joint& joint = *skeleton->joints[i];
        const qe::math::Transform& local = joint.transform;
        auto number = [](const char* format, double value) { return QString::asprintf(format, value); };
        // A joint without a parent is shown as root; the rotation columns always show "---".
        // "%05.1f" pads to five characters, so 12.34 shows as "012.3".
        jointList->addTopLevelItem(new QTreeWidgetItem(
            QStringList{QString::number(i), QString::number(joint.number), QString::fromStdString(joint.name),
                        joint.parent ? "false" : "true", number("%02.4f", local.scale.x),
                        number("%02.4f", local.scale.y), number("%02.4f", local.scale.z), "---", "---", "---",
                        number("%05.1f", local.translation.x), number("%05.1f", local.translation.y),
                        number("%05.1f", local.translation.z)}));
    }
    // Columns start 60 wide and grow to show whole names and headers.
    const QFontMetrics metrics(jointList->font());
    constexpr int kPadding = 12;
    for (int c = 0; c < jointList->columnCount(); ++c) {
        // Each column gets the widest of its header and cells plus the padding, but never less
        // than 60.
        int width = metrics.horizontalAdvance(jointList->headerItem()->text(c)) + kPadding;
        for (int row = 0; row < jointList->topLevelItemCount(); ++row) {
            width = std::max(width, metrics.horizontalAdvance(jointList->topLevelItem(row)->text(c)) + kPadding);
        }
        jointList->setColumnWidth(c, std::max(60, width));
    }
    update();
}

// --- motion list ------------------------------------------------------------------

CListCtrlMotion::CListCtrlMotion(CToolMotionViewMain* mainView) : QTreeWidget(mainView), mainView_(mainView)
{
    setObjectName("1010");
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHeaderLabels({"Number", "Frame", "Loop"});
    for (int c = 0; c < 3; ++c) setColumnWidth(c, 60);
}

// Delete removes the selected motion before the tree handles the key itself.
void CListCtrlMotion::keyPressEvent(QKeyEvent* event)
{
    const bool deleteKey = event->key() == Qt::Key_Delete;
    if (deleteKey) mainView_->deleteSelectedMotion();
    QTreeWidget::keyPressEvent(event);
    // Handled here: the form's own Delete must not see it too.
    if (deleteKey) event->accept();
}

// --- main view ------------------------------------------------------------------------

void CToolMotionViewMain::setFileChooser(FileChooser chooser) { g_fileChooser = std::move(chooser); }

CToolMotionViewMain::CToolMotionViewMain(CMotionViewFrame* owner, QWidget* parent) : QWidget(parent), frame(owner)
{
    setObjectName("132");
    auto* grid = new QGridLayout(this);
    modelEdit_ = new QLineEdit(this);
    modelEdit_->setObjectName("1008");
    motionEdit_ = new QLineEdit(this);
    motionEdit_->setObjectName("1009");
    grid->addWidget(new QLabel("Model", this), 0, 0);
    grid->addWidget(modelEdit_, 0, 1);
    QPushButton* openModelButton = button("1004", "開く", this);
    grid->addWidget(openModelButton, 0, 2);
    grid->addWidget(new QLabel("Motion", this), 1, 0);
    grid->addWidget(motionEdit_, 1, 1);
    QPushButton* openPackButton = button("1005", "開く", this);
    grid->addWidget(openPackButton, 1, 2);

    motionList = new CListCtrlMotion(this);
    grid->addWidget(motionList, 2, 0, 5, 2);
    QPushButton* newPack = button("1013", "パック新規作成", this);
    QPushButton* addPack = button("1014", "追加読み込み", this);
    QPushButton* save = button("1016", "セーブ", this);
    QPushButton* joints = button("1015", "ジョイントモニタ", this);
    grid->addWidget(newPack, 2, 2);
    grid->addWidget(addPack, 3, 2);
    grid->addWidget(save, 4, 2);
    grid->addWidget(joints, 5, 2);
    // Laid out as the form has them; they do nothing yet.
    auto* sequence = new QGroupBox(QString::fromUtf8("連続再生リスト(未実装)"), this);
    auto* sequenceLayout = new QVBoxLayout(sequence);
    auto* sequenceList = new QListWidget(sequence);
    sequenceList->setObjectName("1012");
    sequenceLayout->addWidget(sequenceList);
    sequenceLayout->addWidget(button("1011", "⇒", sequence));
    grid->addWidget(sequence, 0, 3, 7, 1);

    jointMonitor = new CJointMonitor(this);
    jointMonitor->setWindowFlag(Qt::Window);

    connect(openModelButton, &QPushButton::clicked, this, [this] { openModel(); });
    connect(openPackButton, &QPushButton::clicked, this, [this] { openMotionPack(); });
    connect(newPack, &QPushButton::clicked, this, [this] { buildPackFromFbx(); });
    connect(addPack, &QPushButton::clicked, this, [this] { addFbxMotions(); });
    connect(save, &QPushButton::clicked, this, [this] { savePack(); });
    connect(joints, &QPushButton::clicked, this, [this] { showJointMonitor(); });
    // Selecting a row makes it the previewed motion; a selection change that leaves nothing
    // selected is ignored.
    connect(motionList, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> selected = motionList->selectedItems();
        if (!selected.isEmpty()) selectMotion(motionList->indexOfTopLevelItem(selected.front()));
    });
}

CToolMotionViewMain::~CToolMotionViewMain() = default;

// Returns an empty list when the user cancels; `suggestion` is used only when asking where to save
// a pack.
std::vector<std::string> CToolMotionViewMain::chooseFiles(FileQuestion question, const std::string& suggestion)
{
    if (g_fileChooser) return g_fileChooser(question, suggestion);
    switch (question) {
    case FileQuestion::OpenModel:
        return openDialog(this, "Model FBX(*.mdl.fbx *.mdl)", false);
    case FileQuestion::OpenMotionPack:
        return openDialog(this, "Model FBX(*.mot)", false);
    case FileQuestion::OpenFbxMotions:
        return openDialog(this, "Motion FBX(*.mot.fbx)", true);
    case FileQuestion::SavePackAs: {
        const QString chosen = QFileDialog::getSaveFileName(this, QString(), QString::fromStdString(suggestion),
                                                            "Motion pack(*.mot)");
        if (chosen.isEmpty()) return {};
        return {chosen.toStdString()};
    }
    }
    return {};
}

void CToolMotionViewMain::writeMembersToControls()
{
    modelEdit_->setText(QString::fromStdString(modelPath));
    motionEdit_->setText(QString::fromStdString(motionPath));
}

// Only a path whose last extension is "fbx" is imported ("a.mdl.fbx"); anything else ("a.mdl") is
// loaded as a model resource. A failed import or load hands the preview null, and this function's
// reference is released once the preview has the model.
void CToolMotionViewMain::openModel()
{
    const std::vector<std::string> chosen = chooseFiles(FileQuestion::OpenModel);
    TaskObjectBase* preview = frame->preview();
    // Nothing changes, not even the path fields, unless a file was chosen and the preview task is
    // alive.
    if (chosen.empty() || !preview) return;
    modelPath = forwardSlashes(chosen.front());
    writeMembersToControls();
    const size_t dot = modelPath.find_last_of('.');
    qe::resource::Model* model = nullptr;
    if (dot != std::string::npos && modelPath.substr(dot + 1) == "fbx") {
        auto* imported = new qe::resource::Model();
        if (imported->importFbx(modelPath.c_str())) {
            model = imported;
        } else {
            imported->release();
        }
    } else {
        model = qe::resource::load<qe::resource::Model>(modelPath.c_str());
    }
    preview->setModel(model);
    if (model) model->release();
    refreshJointMonitor();
}

void CToolMotionViewMain::openMotionPack()
{
    const std::vector<std::string> chosen = chooseFiles(FileQuestion::OpenMotionPack);
    TaskObjectBase* preview = frame->preview();
    if (chosen.empty() || !preview) return;
    motionPath = forwardSlashes(chosen.front());
    writeMembersToControls();
    // As with the model: this function's reference is released after the preview has the pack.
    qe::resource::MotionPack* pack = qe::resource::load<qe::resource::MotionPack>(motionPath.c_str());
    preview->setMotionPack(pack);
    if (pack) pack->release();
    refreshMotionList();
}

void CToolMotionViewMain::refreshMotionList()
{
    TaskObjectBase* preview = frame->preview();
    const qe::resource::MotionPack* pack = preview ? preview->getMotionPack() : nullptr;
    // A missing or empty pack leaves the list as it was.
    if (!pack || pack->getMotionCount() == 0) return;
    // Blocks the selection signal so clearing and refilling the list does not call `selectMotion`
    // with a passing row.
    const QSignalBlocker quiet(motionList);
    motionList->clear();
    for (const qe::module::Motion* motion : pack->motions) {
        motionList->addTopLevelItem(new QTreeWidgetItem(QStringList{
            QString::number(motion->number), QString::number(motion->getFrameCount()), motion->loop ? "true" : "false"}));
    }
    writeMembersToControls();
}

// The motion restarts from time 0 and the joint monitor, when open, shows the new pose.
void CToolMotionViewMain::selectMotion(int row)
{
    selectedMotion = row;
    if (TaskObjectBase* preview = frame->preview()) {
        preview->setMotionIndex(u32(row));
        preview->motionTime = 0.0f;
    }
    refreshJointMonitor();
}

// The list is filled in pack order, so a row number is also the motion's index in the pack.
void CToolMotionViewMain::deleteSelectedMotion()
{
    const QList<QTreeWidgetItem*> selected = motionList->selectedItems();
    if (selected.isEmpty()) return;
    const int row = motionList->indexOfTopLevelItem(selected.front());
    TaskObjectBase* preview = frame->preview();
    qe::resource::MotionPack* pack = preview ? preview->getMotionPack() : nullptr;
    // The row and its motion go together, or neither does.
    if (!pack || row < 0 || u32(row) >= pack->getMotionCount()) return;
    pack->removeMotion(u32(row));
    {
        // Taking the item out would otherwise change the selection and call `selectMotion` for the
        // wrong row.
        const QSignalBlocker quiet(motionList);
        delete motionList->takeTopLevelItem(row);
    }
    const int rows = motionList->topLevelItemCount();
    // When the last row was removed the selection moves to the new last row and the preview
    // follows it: 3 rows, delete row 2, row 1 is selected. Otherwise the same index now holds the
    // next motion and nothing is reselected.
    if (rows == 0) {
        selectedMotion = -1;
    } else if (row >= rows) {
        const QSignalBlocker quiet(motionList);
        QTreeWidgetItem* last = motionList->topLevelItem(rows - 1);
        last->setSelected(true);
        motionList->setCurrentItem(last);
        selectedMotion = rows - 1;
        preview->setMotionIndex(u32(rows - 1));
    }
    motionList->viewport()->update();
}

// True only when the list has as many rows as the pack has motions and each row's Number matches
// the motion at that index.
bool CToolMotionViewMain::rowsMatchPack(const qe::resource::MotionPack& pack) const
{
    if (u32(motionList->topLevelItemCount()) != pack.getMotionCount()) return false;
    for (u32 i = 0; i < pack.getMotionCount(); ++i) {
        if (motionList->topLevelItem(int(i))->text(0) != QString::number(pack.motions[i]->number)) return false;
    }
    return true;
}

void CToolMotionViewMain::keyPressEvent(QKeyEvent* event)
{
    // Delete on the form works on the list's selection, as in the list.
    if (event->key() == Qt::Key_Delete) {
        deleteSelectedMotion();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The empty skeleton is made once and never freed, so the import always gets a skeleton reference
// even with no model.
const qe::module::Skeleton& CToolMotionViewMain::matchSkeleton() const
{
    // Without a model nothing matches: the import reports it.
    static const qe::module::Skeleton* const none = new qe::module::Skeleton();
    TaskObjectBase* preview = frame->preview();
    const qe::resource::Model* model = preview ? preview->getModel() : nullptr;
    return model && model->skeleton ? *model->skeleton : *none;
}

void CToolMotionViewMain::showReport(const std::string& report)
{
    // The box shows at most 511 bytes.
    qe::messageBox(qe::MessageKind::Report, "%s", cutUtf8(report, 511).c_str());
}

// The new-pack report capacity limits how many names the report lists. When nothing was imported
// or the preview is gone, the import's destructor releases the motions.
void CToolMotionViewMain::buildPackFromFbx()
{
    FbxMotionImport imports(kNewPackReportCapacity);
    imports.importFiles(chooseFiles(FileQuestion::OpenFbxMotions), matchSkeleton());
    TaskObjectBase* preview = frame->preview();
    if (imports.motions().empty() || !preview) {
        qe::messageBox(qe::MessageKind::Warning, "有効なモーションがありません");
        return;
    }
    auto* pack = new qe::resource::MotionPack();
    for (qe::module::Motion* motion : imports.motions()) pack->addMotion(motion, false);
    // A pack of its own: "セーブ" must not write it over the file loaded before.
    motionPath = savePackWhereChosen(*pack, imports.folder());
    preview->setMotionPack(pack);
    // The preview now holds the pack; this function's reference ends here.
    pack->release();
    refreshMotionList();
    writeMembersToControls();
    showReport(imports.report());
}

// Extends the preview's current pack, so a pack must already be loaded or built.
void CToolMotionViewMain::addFbxMotions()
{
    TaskObjectBase* preview = frame->preview();
    qe::resource::MotionPack* pack = preview ? preview->getMotionPack() : nullptr;
    if (!pack) {
        qe::messageBox(qe::MessageKind::Warning, "追加を実行するには、まずパックを作成するか、読み込んでください");
        return;
    }
    FbxMotionImport imports(kAddReportCapacity);
    imports.importFiles(chooseFiles(FileQuestion::OpenFbxMotions), matchSkeleton());
    if (imports.motions().empty()) {
        qe::messageBox(qe::MessageKind::Warning, "有効なモーションがありません");
        return;
    }
    for (qe::module::Motion* motion : imports.motions()) pack->addMotion(motion, true);
    const std::string saved = savePackWhereChosen(*pack, imports.folder());
    // The path changes only when the pack was saved; the pack keeps the new motions either way.
    if (!saved.empty()) motionPath = saved;
    // Playback stops because the pack's motions changed under it.
    preview->playing = 0;
    refreshMotionList();
    showReport(imports.report());
}

// Returns the saved path, or an empty string when the user cancels or the save fails (the failure
// is reported). With model "D:/chr/a.mdl" the suggestion is "D:/chr/motPack.mot".
std::string CToolMotionViewMain::savePackWhereChosen(qe::resource::MotionPack& pack, const std::string& fbxFolder)
{
    // Beside the model unless the user says otherwise (the FBX folder when
    // no model is loaded).
    const std::string beside = modelPath.empty() ? fbxFolder : folderOf(modelPath);
    const std::vector<std::string> target = chooseFiles(FileQuestion::SavePackAs, beside + "motPack.mot");
    if (target.empty()) return {};
    const std::string path = forwardSlashes(target.front());
    if (pack.saveFile(path.c_str())) return path;
    qe::messageBox(qe::MessageKind::Warning, "セーブに失敗しました:\n%s", path.c_str());
    return {};
}

// Writes the current pack back to `motionPath`, with no file question.
void CToolMotionViewMain::savePack()
{
    TaskObjectBase* preview = frame->preview();
    qe::resource::MotionPack* pack = preview ? preview->getMotionPack() : nullptr;
    if (!pack) {
        qe::messageBox(qe::MessageKind::Warning, "有効なモーションがありません");
        return;
    }
    // The list is what the user sees and means to save: a pack that differs
    // from it is not written.
    if (!rowsMatchPack(*pack)) {
        qe::messageBox(qe::MessageKind::Warning, "リストとパックのモーションが一致しないため、セーブしません:\n%s",
                       motionPath.c_str());
        return;
    }
    if (pack->saveFile(motionPath.c_str())) {
        qe::messageBox(qe::MessageKind::Report, "セーブしました:\n%s", motionPath.c_str());
    } else {
        qe::messageBox(qe::MessageKind::Warning, "セーブに失敗しました:\n%s", motionPath.c_str());
    }
}

// An open monitor is brought to the front as it is; a closed one gets its owner, opens and reads
// the joints.
void CToolMotionViewMain::showJointMonitor()
{
    if (jointMonitor->isVisible()) {
        jointMonitor->raise();
        jointMonitor->activateWindow();
        return;
    }
    jointMonitor->owner = this;
    jointMonitor->show();
    jointMonitor->refresh();
}

void CToolMotionViewMain::refreshJointMonitor()
{
    if (jointMonitor->isVisible()) jointMonitor->refresh();
}

// --- play view ----------------------------------------------------------------------------

CMotionViewPlay::CMotionViewPlay(CMotionViewFrame* owner, QWidget* parent) : QWidget(parent), frame(owner)
{
    setObjectName("133");
    auto* layout = new QVBoxLayout(this);
    // The button text follows the playing state only when it is toggled here.
    playButton = button("1004", "Play", this);
    slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName("1014");
    // Speed is value / 50: 50 plays at 1.0, 100 at 2.0, 0 stands still.
    slider->setRange(0, 100);
    slider->setValue(sliderPos);
    QPushButton* center = button("1006", "Center Posision", this);
    layout->addWidget(playButton);
    layout->addWidget(slider);
    layout->addWidget(center);
    connect(playButton, &QPushButton::clicked, this, [this] { togglePlay(); });
    connect(slider, &QSlider::valueChanged, this, [this] { applySpeed(); });
    connect(center, &QPushButton::clicked, this, [this] { centerPosition(); });
}

void CMotionViewPlay::togglePlay()
{
    TaskObjectBase* preview = frame->preview();
    if (!preview) return;
    if (preview->playing) {
        preview->playing = 0;
        playButton->setText("Play");
    } else {
        // Starting goes through `replay` rather than just setting the flag.
        preview->replay();
        playButton->setText("Stop");
    }
}

void CMotionViewPlay::applySpeed()
{
    sliderPos = slider->value();
    if (TaskObjectBase* preview = frame->preview()) preview->speed = qe::f32(sliderPos) / 50.0f;
}

void CMotionViewPlay::centerPosition()
{
    TaskObjectBase* preview = frame->preview();
    if (!preview) return;
    // The preview moves to the current camera's target, or to the origin when there is no camera.
    const qe::task::Camera* camera = qe::render::getCurrentCamera();
    preview->setPos(camera ? camera->target : qe::math::kVector3Zero);
}

// --- timeline ---------------------------------------------------------------------------------

namespace {

// With no valid selection the defaults give a 60-cell grid of zero length, which draws cells but
// keeps the cursor at the start.
struct TimelineMotion {
    const qe::module::Motion* motion = nullptr;
    u32 cells = 60;
    qe::f32 length = 0.0f;  // seconds
};

TimelineMotion timelineMotion(const TaskObjectBase* preview, s32 selected)
{
    TimelineMotion out;
    const qe::resource::MotionPack* pack = preview ? preview->getMotionPack() : nullptr;
    if (!pack || selected < 0 || u32(selected) >= pack->getMotionCount()) return out;
    out.motion = pack->motions[u32(selected)];
    out.cells = out.motion->getFrameCount();
    // Length in seconds is frames / frame rate: 90 frames at 30 fps gives 3 s.
    out.length = qe::f32(out.cells) * (1.0f / out.motion->frameRate);
    return out;
}

}  // namespace

CMotionViewMonitor::CMotionViewMonitor(CMotionViewFrame* owner, QWidget* parent) : QWidget(parent), frame(owner)
{
    // Repaints every 20 ms, so the cursor follows playback.
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { update(); });
    timer_->start(20);
}

void CMotionViewMonitor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const u32 width = u32(this->width());
    const TimelineMotion shown = timelineMotion(frame->preview(), mainView ? mainView->selectedMotion : -1);
    const u32 n = shown.cells;
    // A motion without frames has no cells and no cursor.
    if (n == 0) {
        painter.fillRect(rect(), Qt::white);
        return;
    }
    qe::f32 at = 0.0f;
    if (shown.motion && shown.length > 0.0f) {
        // The playing time as a fraction of the motion, wrapped into range: 7.5 s of a 3 s motion
        // gives 2.5, then 1.5, then 0.5. Exactly 1.0 is not wrapped.
        at = frame->preview()->motionTime / shown.length;
        while (at > 1.0f) at -= 1.0f;
    }
    for (u32 i = 0; i < n; ++i) {
        // 64-bit products keep `i * width` from overflowing, and integer division spreads the
        // edges evenly: width 100 with 30 cells gives cell 0 from 0 to 3 and cell 1 from 3 to 6.
        const int left = int(u64(i) * width / n);
        const int right = int(u64(i + 1) * width / n);
        // Every 10th cell is blue, every other 5th dark blue-grey, odd cells light grey, the rest
        // white.
        const QColor colour = i % 10 == 0  ? QColor(0, 0, 255)
                              : i % 5 == 0 ? QColor(64, 64, 128)
                              : i % 2 == 1 ? QColor(192, 192, 192)
                                           : QColor(255, 255, 255);
        painter.fillRect(QRect(left, 0, right - left, height()), colour);
    }
    // The cursor sits half a cell to the right of its time: width 600 with 60 cells adds 5 pixels.
    const int cursor = int(at * qe::f32(width)) + int(width / n / 2);
    painter.setPen(Qt::black);
    painter.drawLine(cursor, 0, cursor, height());
}

void CMotionViewMonitor::scrub(int x)
{
    TaskObjectBase* preview = frame->preview();
    const TimelineMotion shown = timelineMotion(preview, mainView ? mainView->selectedMotion : -1);
    const u32 width = u32(this->width());
    if (!shown.motion || shown.cells == 0 || width == 0) return;
    // The inverse of the cursor drawing: width 600, 60 cells and a 2 s motion put x = 305 at (305
    // - 5) / 600 * 2 = 1.0 s.
    const qe::f32 halfCell = qe::f32(width / shown.cells / 2);
    preview->motionTime = (qe::f32(x) - halfCell) / qe::f32(width) * shown.length;
    // While stopped the pose is applied at once, so the model follows the mouse.
    if (!preview->playing) preview->applyCurrentPose();
    if (mainView && mainView->jointMonitor->isVisible()) mainView->jointMonitor->refresh();
}

void CMotionViewMonitor::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) scrub(int(event->position().x()));
}

void CMotionViewMonitor::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton) scrub(int(event->position().x()));
}

// --- frame -----------------------------------------------------------------------------------------

CMotionViewFrame::~CMotionViewFrame() { destroyWindow(); }

// Null once the task has died; every view calls this at each use rather than keeping the pointer.
TaskObjectBase* CMotionViewFrame::preview() const
{
    TaskObjectBase* task = previewTask_.get();
    return task && task->isAlive() ? task : nullptr;
}

void CMotionViewFrame::showWindow()
{
    // The window is built on first show and again after it was closed.
    if (!window_) createWindow();
    showToolWindowOnTop(window_);
}

void CMotionViewFrame::createWindow()
{
    // A preview task is made only when the task system exists; otherwise every view sees a null
    // preview.
    if (auto* tasks = qe::system::Task::getInstance()) {
        auto* task = new TaskObjectBase;
        previewTask_.reset(task);
        tasks->push(task, kPreviewTaskList);
    }
    window_ = new QWidget(nullptr, Qt::Window);
    // Closing deletes the window, and its `destroyed` signal runs `onWindowDestroyed`.
    window_->setAttribute(Qt::WA_DeleteOnClose);
    window_->setWindowTitle(QString::fromUtf8(Caption));
    window_->resize(640, 490);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* outer = new QSplitter(Qt::Vertical, window_);
    layout->addWidget(outer);
    mainView = new CToolMotionViewMain(this, outer);
    auto* inner = new QSplitter(Qt::Horizontal, outer);
    playView = new CMotionViewPlay(this, inner);
    timelineView = new CMotionViewMonitor(this, inner);
    outer->setSizes({360, 130});
    inner->setSizes({140, 500});
    playView->mainView = mainView;
    timelineView->mainView = mainView;
    // Captures `this`; the destructor deletes the window first, so the frame outlives this call.
    QObject::connect(window_, &QObject::destroyed, [this] { onWindowDestroyed(); });
}

// The views were children of the window and are gone with it, so their pointers are cleared; the
// preview task is killed so it stops drawing.
void CMotionViewFrame::onWindowDestroyed()
{
    if (TaskObjectBase* task = previewTask_.get()) task->kill();
    previewTask_.reset();
    window_ = nullptr;
    mainView = nullptr;
    playView = nullptr;
    timelineView = nullptr;
}

void CMotionViewFrame::destroyWindow()
{
    // Deleting a null window does nothing, so this is fine to call with no window open.
    delete window_;  // the destroyed signal clears the rest
}
