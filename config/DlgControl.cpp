/*
 * A settings page that maps ten game actions to inputs, each through a combo box listing every
 * input name in entry order, so a list's current index is the entry number saved to control.ini in
 * the settings folder. OnInitDialog must run after construction: it starts a 1 ms timer and loads
 * the file or, without one, applies the gamepad preset. On each tick the timer polls DirectInput.
 * In assignment mode it writes the first newly pressed input into each action in turn; otherwise
 * it writes only into a focused list. saveControlSettings writes the ten indexes back.
 */
#include "DlgControl.h"

#include "ConfigUi.h"
#include "cfgInput.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

using tolvik::kActionCount;

// The messages keep Windows line breaks; displayText turns them into plain newlines before they
// are shown.
const QString CDlgControl::kControllerFoundText = QStringLiteral("コントローラを検出しました");
const QString CDlgControl::kNoControllerText =
    QStringLiteral("コントローラが接続されていません\r\nキーボードを割り当てることも可能です");
const QString CDlgControl::kAssigningText =
    QStringLiteral("ボタン割り当て中です。\r\n目的のキーを押すと、割り当てが行われ次に進みます");
const QString CDlgControl::kAssignedText = QStringLiteral("割り当てが終わりました。個別の修正も可能です。");
const QColor CDlgControl::kIdleColour{240, 240, 240};
const QColor CDlgControl::kAssigningColour{0, 255, 255};
const QColor CDlgControl::kAssignedColour{255, 255, 0};

namespace {

// The id becomes the combo box's object name.
struct ActionInfo {
    int id;
    const char* caption;
};

// In action order: Attack, Jump, Bullet, SkillChange, Special, Pause, Up, Right, Down, Left.
constexpr ActionInfo kActions[kActionCount] = {
    {1011, "通常斬り"}, {1012, "ジャンプ"}, {1013, "槍攻撃"}, {1016, "(未実装)"}, {1014, "突進攻撃"},
    {1015, "ポーズ"},   {1003, "↑上"},     {1004, "→右"},   {1005, "↓下"},     {1006, "←左"},
};

// Row 0 is the gamepad preset and row 1 the keyboard, matching the preset list's item order;
// findInputName looks up each name to get its entry.
constexpr const char* kPresets[2][kActionCount] = {
    {"Btn1", "Btn0", "Btn2", "Btn5", "Btn3", "Btn4", "PovUp", "PovRight", "PovDown", "PovLeft"},
    {"Z", "SPACE", "X", "S", "C", "V", "UP", "RIGHT", "DOWN", "LEFT"},
};

// Entries 0 to 31 are pad buttons and 32 to 35 the hat directions in kHatAngles order, so a hat
// pushed right gives 32 + 1 = 33; keys start at kFirstKeyEntry.
constexpr int kPadButtonCount = 32;
constexpr int kFirstHatEntry = 32;
constexpr uint32_t kHatAngles[4] = {0, 9000, 18000, 27000};  // up, right, down, left

// The first newly pressed input in order of precedence: controller buttons,
// hat directions, keys; -1 when there is none.
int findNewlyPressedEntry()
{
    for (int button = 0; button < kPadButtonCount; ++button) {
        // Newly pressed means set now and clear on the previous poll, so a held input is captured
        // only once.
        if (qe::currentPadButton(button) != 0 && qe::previousPadButton(button) == 0) {
            return button;
        }
    }
    for (int direction = 0; direction < 4; ++direction) {
        const uint32_t angle = kHatAngles[direction];
        if (qe::currentHat() == angle && qe::previousHat() != angle) {
            return kFirstHatEntry + direction;
        }
    }
    for (int entry = tolvik::kFirstKeyEntry; entry < tolvik::kInputNameCount; ++entry) {
        if (entry == tolvik::kReturnEntry) {
            continue;  // Enter confirms the dialog
        }
        const int code = tolvik::inputKeyCode(entry);
        // Bit 0x80 of a DirectInput key byte marks the key as down.
        if ((qe::currentKey(code) & 0x80) != 0 && (qe::previousKey(code) & 0x80) == 0) {
            return entry;
        }
    }
    return -1;
}

QString displayText(const QString& message)
{
    QString text = message;
    return text.replace("\r\n", "\n");
}

}  // namespace

// Space is ignored so the combo box does not act on it and the event goes on to the parent; SPACE
// is among the inputs that can be assigned.
void CComboColor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        event->ignore();
        return;
    }
    QComboBox::keyPressEvent(event);
}

CDlgControl::CDlgControl(std::string settingsFolder, QWidget* parent)
    : QWidget(parent), settingsFolder_(std::move(settingsFolder))
{
    createControls();
}

void CDlgControl::createControls()
{
    setFont(tolvik::pageFont());
    // 247 by 197 dialog units become 371 by 296 pixels.
    setMinimumSize(tolvik::dialogUnitsToPixels(247, 197));
    QStringList names;
    for (int entry = 0; entry < tolvik::kInputNameCount; ++entry) {
        names << tolvik::inputName(entry);
    }

    auto addRow = [&](QGridLayout* grid, int row, int action) {
        auto* list = new CComboColor(this);
        list->setObjectName(QString::number(kActions[action].id));
        list->setMaxVisibleItems(20);
        grid->addWidget(new QLabel(kActions[action].caption, this), row, 0);
        grid->addWidget(list, row, 1);
        actionLists_[action] = list;
    };

    auto* layout = new QVBoxLayout(this);
    auto* topRow = new QHBoxLayout;
    auto* startButton = new QPushButton("ボタン割り当て開始", this);
    startButton->setObjectName("1007");
    startButton->setAutoDefault(false);
    topRow->addWidget(startButton);
    topRow->addStretch(1);
    topRow->addWidget(new QLabel("プリセット", this));
    presetList_ = new QComboBox(this);
    presetList_->setObjectName("1010");
    // A drop-down with an edit field, but typed text never becomes a preset.
    presetList_->setEditable(true);
    presetList_->setInsertPolicy(QComboBox::NoInsert);
    presetList_->addItems({"ゲームパッド", "キーボード"});
    topRow->addWidget(presetList_);
    layout->addLayout(topRow);

    auto* groups = new QHBoxLayout;
    auto* buttonGroup = new QGroupBox("ボタン", this);
    auto* buttonGrid = new QGridLayout(buttonGroup);
    // Actions 0 to 5 are buttons; actions 6 to 9, the four directions, fill rows 0 to 3 of the
    // other group.
    for (int action = 0; action < 6; ++action) {
        addRow(buttonGrid, action, action);
    }
    groups->addWidget(buttonGroup);

    auto* rightColumn = new QVBoxLayout;
    auto* digitalGroup = new QGroupBox("デジタル方向入力", this);
    auto* digitalGrid = new QGridLayout(digitalGroup);
    for (int action = 6; action < kActionCount; ++action) {
        addRow(digitalGrid, action - 6, action);
    }
    rightColumn->addWidget(digitalGroup);

    auto* analogGroup = new QGroupBox("アナログ方向入力", this);
    auto* analogGrid = new QGridLayout(analogGroup);
    // The two analog axes are fixed: each list holds one disabled item and is neither read nor
    // saved.
    auto addAxis = [&](int row, int id, const char* caption, const char* item) {
        auto* list = new QComboBox(analogGroup);
        list->setObjectName(QString::number(id));
        list->addItem(item);
        list->setEnabled(false);
        analogGrid->addWidget(new QLabel(caption, analogGroup), row, 0);
        analogGrid->addWidget(list, row, 1);
    };
    addAxis(0, 1001, "X軸(左)", "xAxis");
    addAxis(1, 1002, "Y軸(上)", "yAxis");
    analogGrid->addWidget(new QLabel("**現在割り当て固定**", analogGroup), 2, 0, 1, 2);
    rightColumn->addWidget(analogGroup);
    groups->addLayout(rightColumn);
    layout->addLayout(groups);

    messageBox_ = new QPlainTextEdit(this);
    messageBox_->setObjectName("1009");
    messageBox_->setReadOnly(true);
    messageBox_->setFocusPolicy(Qt::NoFocus);
    // Three text lines plus 8 pixels of margin.
    messageBox_->setFixedHeight(messageBox_->fontMetrics().lineSpacing() * 3 + 8);
    layout->addWidget(messageBox_);

    // Every list gets the same names in entry order, which is what lets an entry number serve as a
    // list index.
    for (CComboColor* list : actionLists_) {
        list->addItems(names);
    }

    timer_ = new QTimer(this);
    // The timer only starts in OnInitDialog.
    timer_->setInterval(1);
    connect(timer_, &QTimer::timeout, this, [this] { inputTick(); });
    connect(startButton, &QPushButton::clicked, this, [this] { startAssignment(); });
    // activated fires only on a user's choice, not on setCurrentIndex, so loading settings does
    // not apply a preset.
    connect(presetList_, &QComboBox::activated, this, [this](int index) { applyControlPreset(index); });
}

void CDlgControl::setMessageColour(const QColor& colour)
{
    messageColour_ = colour;
    QPalette palette = messageBox_->palette();
    palette.setColor(QPalette::Base, colour);
    messageBox_->setPalette(palette);
}

void CDlgControl::writeControls()
{
    messageBox_->setPlainText(displayText(message_));
}

void CDlgControl::OnInitDialog()
{
    timer_->start();
    {
        // Signals are blocked so resetting the preset display to the gamepad item notifies nothing
        // connected.
        const QSignalBlocker presetBlocker(presetList_);
        presetList_->setCurrentIndex(0);
    }
    tolvik::ControlIndexes indexes;
    indexes.fill(tolvik::kNoEntry);  // an action missing from the file has no entry
    if (tolvik::readControlIni(settingsFolder_ + "control.ini", indexes)) {
        for (int action = 0; action < kActionCount; ++action) {
            const QSignalBlocker blocker(actionLists_[action]);
            actionLists_[action]->setCurrentIndex(indexes[action]);
        }
    } else {
        // Without a readable file, the gamepad preset is applied.
        applyControlPreset(0);
    }
    message_ = qe::isControllerFound() ? kControllerFoundText : kNoControllerText;
    setMessageColour(messageColour_);
    writeControls();
}

void CDlgControl::applyControlPreset(int index)
{
    // Indexes outside the two presets are ignored.
    if (index < 0 || index > 1) {
        return;
    }
    for (int action = 0; action < kActionCount; ++action) {
        const QSignalBlocker blocker(actionLists_[action]);
        actionLists_[action]->setCurrentIndex(tolvik::findInputName(kPresets[index][action]));
    }
    writeControls();
}

void CDlgControl::startAssignment()
{
    // Assignment starts at action 0 and inputTick advances it; -1 means no assignment is running.
    assignmentIndex_ = 0;
    actionLists_[0]->setFocus();
    message_ = kAssigningText;
    setMessageColour(kAssigningColour);
    writeControls();
}

bool CDlgControl::captureInput(CComboColor* list)
{
    const int entry = findNewlyPressedEntry();
    if (entry < 0) {
        return false;
    }
    // The change is made with signals blocked, and true tells the caller that something was
    // captured.
    const QSignalBlocker blocker(list);
    list->setCurrentIndex(entry);
    return true;
}

void CDlgControl::inputTick()
{
    qe::pollDirectInput();
    // Outside assignment, only a list that has focus takes the input, which lets one action be
    // changed by hand.
    if (assignmentIndex_ < 0) {
        for (CComboColor* list : actionLists_) {
            if (list->hasFocus()) {
                captureInput(list);
            }
        }
        return;
    }
    if (!captureInput(actionLists_[assignmentIndex_])) {
        return;
    }
    ++assignmentIndex_;
    // After action 9 the index reaches 10, kActionCount, and assignment ends.
    if (assignmentIndex_ < kActionCount) {
        actionLists_[assignmentIndex_]->setFocus();
        return;
    }
    assignmentIndex_ = -1;
    message_ = kAssignedText;
    writeControls();
    // Focus leaves the lists, so the next ticks, now outside assignment, capture nothing into the
    // last one.
    window()->setFocus();
    setMessageColour(kAssignedColour);
    update();
}

bool CDlgControl::saveControlSettings()
{
    tolvik::ControlIndexes indexes;
    for (int action = 0; action < kActionCount; ++action) {
        // Saves exactly what the lists show, including changes made by hand or by a preset.
        indexes[action] = actionLists_[action]->currentIndex();
    }
    return tolvik::writeControlIni(settingsFolder_ + "control.ini", indexes);
}
