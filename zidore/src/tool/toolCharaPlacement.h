// The character placement tool (dialog 135, "キャラクタ配置"): characters of
// the 23 types placed on the running stage by pointing with the mouse (left
// Ctrl held, left click), a marker task for each placement, a play test that
// spawns the real characters, and the whole set loaded from and saved to a
// character location file (".clt").
#pragma once

#include "ResCharaLocation.h"
#include "qeObject.h"
#include "qeTask.h"
#include "toolWindows.h"

#include <QPointer>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class ResScript;
class CCharaPlacement;

// The marker of one placement: the type's model where the character will
// stand, its facing and its action range. Moving the task moves the placement.
class TaskCPDisp : public qe::task::Locater {
public:
    void update() override;
    void render() override;

    CharaLocationEntry entry;
    qe::u32 frameCounter = 0;
};

// The placement list; the Delete key removes the selected placement.
class CListCtrlChara : public QTreeWidget {
public:
    CListCtrlChara(CCharaPlacement* owner, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CCharaPlacement* owner_;
};

class CCharaPlacement : public ToolWindow {
public:
    static constexpr int kDialogId = 135;
    static constexpr int kTaskList = 3;
    static constexpr qe::s32 kPlayTestGroups = 40;  // small enemies (8) and gimmicks (32)

    // Where a file dialog's answer goes; an empty answer is Cancel.
    enum class FileQuestion { OpenLocation, SaveLocation, OpenScript };
    using FileChooser = std::function<std::string(FileQuestion)>;
    // Tests answer the file dialogs; null restores the real dialogs.
    static void setFileChooser(FileChooser chooser);

    explicit CCharaPlacement(QWidget* parent);
    ~CCharaPlacement() override;

    void showWindow() override;
    QWidget* window() const override;
    void update() override;
    void render() override;

    // A marker task for a copy of the entry (with the dialog's script when
    // that is switched on), appended and pushed on the task list. Null for a
    // type outside the table, which is never placed.
    TaskCPDisp* addPlacement(const CharaLocationEntry& entry);
    void refreshList();
    void clearPlacements();
    // The Delete key of the list.
    void deleteSelectedPlacement();

    // The buttons.
    void openLocationFile();
    void saveLocationFile();
    void chooseScript();
    void togglePlayTest();

    // The live markers in list order.
    std::vector<TaskCPDisp*> placementTasks() const;
    QTreeWidget* list() const { return list_; }
    // The last report shown in the window (refused entries and spawns,
    // failed saves).
    QString statusText() const;

    std::string filePath;
    std::string scriptPath;
    qe::b32 scriptEnabled = 0;
    CharaLocationEntry pendingEntry;
    qe::math::Vector3 offset{0.0f, 5.0f, 0.0f};
    qe::f32 directionDegrees = 0.0f;
    qe::f32 radius = 300.0f;
    qe::b32 randomAngle = 0;
    qe::b32 uniqueFlag = 0;
    qe::b32 deathFloorEnabled = 0;
    qe::f32 deathFloorHeight = -12000.0f;
    qe::b32 playing = 0;

private:
    void buildWindow();
    // The window's start: list columns and the two drop-down lists.
    void initDialog();
    // What closing the window leaves behind: no markers, no script.
    void onWindowDestroyed();
    // Members to controls and back; a number edit that holds no number keeps
    // its member and is reported.
    void writeControls();
    void readControls();
    void onTypeSelected();
    void onRowSelected();
    void updatePendingEntry();
    // Drops markers that something else killed; true when any went.
    bool dropDeadPlacements();
    void selectCurrentLocaterRow();
    void pointAtStage();
    void spawnPlacements();
    void setPlacementsDrawn(bool drawn);
    void report(const QString& text);
    std::string chooseFile(FileQuestion question);

    QWidget* parent_;
    QPointer<QDialog> dialog_;
    CListCtrlChara* list_ = nullptr;
    QComboBox* typeList_ = nullptr;
    QComboBox* dropList_ = nullptr;
    QLineEdit* filePathEdit_ = nullptr;
    QLineEdit* scriptPathEdit_ = nullptr;
    std::vector<QLineEdit*> numberEdits_;
    std::vector<QCheckBox*> checkBoxes_;
    QPushButton* playButton_ = nullptr;
    QLabel* status_ = nullptr;

    ResScript* script_ = nullptr;  // one reference
    std::vector<qe::WeakRef<TaskCPDisp>> placements_;
};
