/*
 * Keeps one list pane per task line in step with the task system and maps list rows back to tasks.
 * Once per frame the frame's update asks each pane to refresh; a pane compares the line's
 * non-removed nodes with its cache of weak handles and rebuilds only on a difference, keeping the
 * selected task when the line's length is unchanged. The cache holds every non-removed node while
 * the rows hold only tasks that are alive, so row numbers count alive tasks alone. Picking a row
 * sets the current Locater and gives focus back to the game window; a double click opens the
 * task's form.
 */
#include "toolTaskMonitor.h"

#include "qeTask.h"

#include <QListWidget>
#include <QSplitter>
#include <QVBoxLayout>

#include <cstring>

namespace {

constexpr int kListBoxId = 1010;

// Skips nodes marked removed; null at the end of the line or for a null start.
const qe::system::Task::Node* firstLiveNode(const qe::system::Task::Node* node)
{
    while (node && node->removed) node = node->next;
    return node;
}

const qe::system::Task::Node* nextLiveNode(const qe::system::Task::Node* node)
{
    return firstLiveNode(node ? node->next : nullptr);
}

// Null without a task system instance, so the line then reads as empty.
const qe::system::Task::Node* lineHead(int line)
{
    const qe::system::Task* tasks = qe::system::Task::getInstance();
    return tasks ? firstLiveNode(tasks->firstNode(line)) : nullptr;
}

// Zero without a task system instance, matching the empty line that lineHead gives.
std::size_t lineLength(int line)
{
    const qe::system::Task* tasks = qe::system::Task::getInstance();
    return tasks ? tasks->countTasks(line) : 0;
}

}  // namespace

std::string taskDisplayName(const char* typeName)
{
    if (!typeName) return {};
    // "class qe::task::Locater" becomes "task::Locater"; "class TaskFoo" falls to the next test
    // and becomes "TaskFoo"; a bare "class" is shorter than six and comes back whole.
    if (std::strncmp(typeName, "class qe::", 10) == 0) return typeName + 10;
    if (std::strncmp(typeName, "class", 5) == 0 && std::strlen(typeName) >= 6) return typeName + 6;
    return typeName;
}

CPaneTaskLine::CPaneTaskLine(int taskLine, QWidget* parent)
    : QWidget(parent), taskLine_(taskLine), list_(new QListWidget(this))
{
    setObjectName("143");
    list_->setObjectName(QString::number(kListBoxId));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    connect(list_, &QListWidget::currentRowChanged, this, [this] { onSelectionChanged(); });
    connect(list_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { onDoubleClicked(list_->row(item)); });
}

bool CPaneTaskLine::lineChanged() const
{
    // The cheap length test first; a different count means a change without walking the line.
    if (lineLength(taskLine_) != cached_.size()) return true;
    std::size_t position = 0;
    for (const auto* node = lineHead(taskLine_); node; node = nextLiveNode(node), ++position) {
        const qe::task::TaskBase* task = node->task;
        // A handle answers null once its task is destroyed, so a new task
        // made at the same address still counts as a change.
        const bool same = position < cached_.size() && cached_[position].get() == task;
        // A task still listed but no longer alive also counts as a change.
        if (!same || !task->isAlive()) return true;
    }
    return false;
}

void CPaneTaskLine::refresh()
{
    if (!lineChanged()) return;
    // A line whose length changed keeps no selection; otherwise the task
    // the selected row stood for stays selected when it is listed again.
    const bool sameLength = lineLength(taskLine_) == cached_.size();
    // The selected task must be read here, before rebuild clears the rows it is looked up in.
    rebuild(sameLength ? taskOfRow(list_->currentRow()) : nullptr);
}

void CPaneTaskLine::rebuild(const qe::task::TaskBase* reselect)
{
    cached_.clear();
    rows_.clear();
    // Without the blocker, clearing and reselecting would fire onSelectionChanged, setting the
    // Locater and taking focus on every rebuild.
    const QSignalBlocker block(list_);
    list_->clear();
    int reselectRow = -1;
    for (const auto* node = lineHead(taskLine_); node; node = nextLiveNode(node)) {
        qe::task::TaskBase* task = node->task;
        cached_.emplace_back(task);
        // A dead task stays in the cache so its position still compares, but gets no row.
        if (!task->isAlive()) continue;
        if (task == reselect) reselectRow = static_cast<int>(rows_.size());
        rows_.emplace_back(task);
        list_->addItem(QString::fromStdString(taskDisplayName(task->getTypeName())));
    }
    // Minus one, when the reselected task was not found or none was given, leaves no row selected.
    list_->setCurrentRow(reselectRow);
}

qe::task::TaskBase* CPaneTaskLine::taskOfRow(int row) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
    return rows_[static_cast<std::size_t>(row)].get();
}

void CPaneTaskLine::onSelectionChanged()
{
    const int row = list_->currentRow();
    // Minus one when the selection was cleared.
    if (row < 0) return;
    qe::task::TaskBase* task = taskOfRow(row);
    // A task gone since the last refresh is ignored; the next refresh drops its row.
    if (!task) return;
    // A task that is not a Locater clears the current Locater with null.
    qe::render::setCurrentLocater(task->isLocater() ? static_cast<qe::task::Locater*>(task) : nullptr);
    focusGameWindow();
}

void CPaneTaskLine::onDoubleClicked(int row)
{
    if (qe::task::TaskBase* task = taskOfRow(row)) openToolForm(task);
}

CFrameToolTaskMonitor::CFrameToolTaskMonitor(QWidget*) {}

// The frame deletes itself on close, and the QPointer then reads null, so this delete does
// nothing.
CFrameToolTaskMonitor::~CFrameToolTaskMonitor() { delete frame_; }

QWidget* CFrameToolTaskMonitor::window() const { return frame_; }

void CFrameToolTaskMonitor::showWindow()
{
    // Builds on the first show and again after each close, since closing deletes the frame.
    if (!frame_) buildWindow();
    showToolWindowOnTop(frame_);
}

void CFrameToolTaskMonitor::buildWindow()
{
    // A frame of its own, no parent; the user cannot resize it.
    frame_ = new QWidget(nullptr, Qt::Window);
    frame_->setObjectName("taskMonitor");
    frame_->setWindowTitle(QString::fromUtf8("タスクモニタ"));
    frame_->setAttribute(Qt::WA_DeleteOnClose);
    frame_->setFixedSize(kFrameWidth, kFrameHeight);
    auto* layout = new QVBoxLayout(frame_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, frame_);
    splitter->setChildrenCollapsible(false);
    for (int line = 0; line < kPaneCount; ++line) {
        auto* pane = new CPaneTaskLine(line, splitter);
        pane->setMinimumWidth(kPaneWidth);
        splitter->addWidget(pane);
        // QPointers, so each pane reads null once the closed frame has deleted it.
        panes_[static_cast<std::size_t>(line)] = pane;
    }
    layout->addWidget(splitter);
}

void CFrameToolTaskMonitor::update()
{
    // Runs every frame even with the window closed; the null panes are skipped.
    for (const QPointer<CPaneTaskLine>& pane : panes_) {
        if (pane) pane->refresh();
    }
}
