// The stage environment tool (dialog 145 with the menu 149): lists the
// running stage's element tasks by element type, adds, duplicates and deletes
// them within each type's maximum, loads a stage environment (".sge") into the
// running stage, saves the running stage back into one, and reloads or clears
// the environment's stage script.
#pragma once

#include "qeObject.h"
#include "qeTypes.h"
#include "toolWindows.h"

#include <QListWidget>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QDialog;
class QLineEdit;
class QMenu;
class ResStageEnv;

namespace qe::task { class TaskBase; }

// The element list (list box 1012) with its context menu 150: it shows the
// tasks of one element type and adds, duplicates and deletes them.
class CElemListBox : public QListWidget {
public:
    // The commands of the context menu.
    enum Command { Add = 32791, Duplicate = 32814, Delete = 32798 };

    explicit CElemListBox(QWidget* parent);

    // -1: no type, empty list; 0..18 once a type was picked.
    qe::s32 currentType() const { return currentType_; }
    void setCurrentType(qe::s32 type);

    // The selected row's task when it still lives, else null.
    qe::task::TaskBase* selectedTask() const;
    // The current type can take one more task.
    bool hasRoom() const;

    void addElement();
    void duplicateElement();
    void deleteElement();
    void rebuild();

    // The context menu as the right button shows it: null without a
    // current type, or when nothing could be added and nothing is selected.
    QMenu* buildContextMenu();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A new task of the current type with the defaults of a new light, or
    // null (with the warning) when the type is full.
    qe::task::TaskBase* createTask();
    void placeAtCamera(qe::task::TaskBase& task) const;
    void runCommand(int command);

    qe::s32 currentType_ = -1;
};

class CToolStageEnv : public ToolWindow {
public:
    enum class FileQuestion { Open, SaveAs };
    // Answers a file question with a path, or "" for Cancel; the argument
    // is the initial path (folder and name of the current environment).
    using FileChooser = std::function<std::string(FileQuestion, const std::string& initial)>;
    // Tests answer the file dialogs; null restores the real dialogs.
    static void setFileChooser(FileChooser chooser);
    // The file bytes of the stage's element tasks, per type in task order.
    using StageSnapshot = std::vector<std::vector<std::string>>;

    explicit CToolStageEnv(QWidget* parent);
    ~CToolStageEnv() override;

    void showWindow() override;
    QWidget* window() const override;
    void update() override;

    // The menu 149 and the two buttons.
    void openEnvironment();
    void saveEnvironmentAs();
    void saveEnvironment();
    void reloadStageScript();
    void clearStageScript();

    CElemListBox* elementList() const { return elementList_; }
    QListWidget* typeList() const { return typeList_; }
    // The file name of the current environment's stage script, or empty.
    const std::string& scriptName() const { return scriptName_; }

private:
    void buildWindow();
    void buildMenu(QDialog& dialog);
    std::string chooseFile(FileQuestion question) const;
    // Rebuilds the environment's elements from the live tasks and writes it
    // to the path; the outcome is reported either way.
    void storeAndSave(ResStageEnv& env, const std::string& path);
    void showScriptName();
    // Makes the stage's tasks anew from its environment and remembers them.
    void rebuildStageTasks();
    // Notes the live tasks as this tool built or saved them, so that a later
    // rebuild knows whether it would drop changes.
    void rememberBuiltStage();

    QWidget* parent_;
    QPointer<QDialog> dialog_;
    QListWidget* typeList_ = nullptr;
    CElemListBox* elementList_ = nullptr;
    QLineEdit* scriptEdit_ = nullptr;
    // Kept while the window is closed, as the current type is.
    std::string scriptName_;
    qe::s32 currentType_ = -1;
    qe::WeakRef<ResStageEnv> builtEnv_;
    StageSnapshot builtStage_;
};
