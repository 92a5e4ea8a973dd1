// The material editor: pick a live model task, edit the materials of that
// task while the game draws it, and write them back into its model file.
#pragma once

#include "toolMaterialView.h"
#include "toolWindows.h"

#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QListWidget;
class QSplitter;

// The running model tasks of the game, one row each (dialog 139).
class CViewModelList : public QWidget {
public:
    CViewModelList(CFrameToolMaterial* frame, QWidget* parent);

    // Every running model task that has a model, in task-line order.
    void collectModelTasks();
    void chooseRow(int row);
    // Drops the tasks that stopped running; true when any went.
    bool dropEndedTasks();

    CFrameToolMaterial* frame = nullptr;
    std::vector<qe::WeakRef<qe::task::Model>> modelTasks;
    QListWidget* list = nullptr;
    QCheckBox* selectTarget = nullptr;

private:
    void writeRows();
};

// The chosen task's materials and its model's meshes (dialog 140).
class CViewMaterialList : public QWidget {
public:
    CViewMaterialList(CFrameToolMaterial* frame, QWidget* parent);

    void chooseTask(qe::task::Model* task);
    void showMaterial(qe::u32 index);
    void highlightMesh(qe::u32 index);
    void saveModel();
    void tidyMaterials();
    // Forgets the task once it stopped running.
    void dropEndedTask();

    qe::task::Model* task() const;

    CFrameToolMaterial* frame = nullptr;
    QListWidget* materialList = nullptr;
    QListWidget* meshList = nullptr;

private:
    void fillLists();
    qe::WeakRef<qe::task::Model> task_;
};

class CFrameToolMaterial : public ToolWindow {
public:
    static constexpr const char* Caption = "マテリアルエディター";
    static constexpr int kWidth = 620;
    static constexpr int kHeight = 1030;

    // The frame has no parent: the argument is the manager's.
    explicit CFrameToolMaterial(QWidget* = nullptr) {}
    ~CFrameToolMaterial() override;

    void showWindow() override;
    void destroyWindow();
    // The per-frame step: panes let go of tasks that ended.
    void update() override;
    QWidget* window() const override { return window_; }

    // The pane at the lower right; replaced whenever the shown material's
    // shader kind changes.
    CViewShaderBase* shaderPanel() const { return shaderPanel_; }
    void switchShaderPanel();

    CViewModelList* modelList = nullptr;
    CViewMaterialList* materialList = nullptr;
    CViewMaterial* materialView = nullptr;

private:
    void createWindow();
    void onWindowDestroyed();

    QWidget* window_ = nullptr;
    QSplitter* lowerRow_ = nullptr;
    CViewShaderBase* shaderPanel_ = nullptr;
};
