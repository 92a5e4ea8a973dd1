// The task monitor ("タスクモニタ"): the eight task lines side by side, one
// list per line, rebuilt only when a line changed. Picking a row makes its
// task the current Locater; a double click opens the task's inspector form.
#pragma once

#include "qeObject.h"
#include "toolWindows.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <string>
#include <vector>

class QListWidget;
class QListWidgetItem;

namespace qe::task { class TaskBase; }

// The name a task shows under: "class qe::" and "class " are cut off.
std::string taskDisplayName(const char* typeName);

// One task line in a form view over dialog 143 (list box 1010).
class CPaneTaskLine : public QWidget {
public:
    CPaneTaskLine(int taskLine, QWidget* parent);

    // Compares the line with the rows and rebuilds them when it changed.
    void refresh();
    // The task a row stands for, or null when the row is out of range or
    // its task is gone since the last refresh.
    qe::task::TaskBase* taskOfRow(int row) const;
    void onSelectionChanged();
    void onDoubleClicked(int row);

    QListWidget* list() const { return list_; }
    int taskLine() const { return taskLine_; }

private:
    // True when the line's length, a task at some position or its life
    // differs from the cache.
    bool lineChanged() const;
    void rebuild(const qe::task::TaskBase* reselect);

    int taskLine_;
    QListWidget* list_;
    // The line as of the last refresh, in line order; the handles hold no
    // reference and answer null once their task is destroyed.
    std::vector<qe::WeakRef<qe::task::TaskBase>> cached_;
    // Row k stands for listed task k.
    std::vector<qe::WeakRef<qe::task::TaskBase>> rows_;
};

class CFrameToolTaskMonitor : public ToolWindow {
public:
    static constexpr int kPaneCount = 8;
    static constexpr int kFrameWidth = 1087;
    static constexpr int kFrameHeight = 265;
    static constexpr int kPaneWidth = 128;

    explicit CFrameToolTaskMonitor(QWidget* parent);
    ~CFrameToolTaskMonitor() override;

    void showWindow() override;
    QWidget* window() const override;
    void update() override;

    CPaneTaskLine* pane(int line) const { return panes_[static_cast<std::size_t>(line)]; }

private:
    void buildWindow();

    QPointer<QWidget> frame_;
    std::array<QPointer<CPaneTaskLine>, kPaneCount> panes_{};
};
