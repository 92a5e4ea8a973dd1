// Shared pieces of the form library's widget tests: one QApplication on the
// offscreen platform, an inspected task whose rows each test chooses, and
// lookups of the open form windows and their controls.
#pragma once

#include "qeDebug.h"
#include "qeForm.h"
#include "qeGuiFormWindow.h"
#include "qeMath.h"
#include "qeTask.h"

#include <QApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace formtest {

inline QApplication& application()
{
    static int argc = 1;
    static char name[] = "formdeck_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A task whose form has the rows the test gives it.
class Inspected : public qe::task::TaskBase {
public:
    std::function<void(qe::gui::FormInfo*)> rows;
    int formRequests = 0;
    bool noForm = false;

    qe::gui::FormInfo* createFormInfo() override
    {
        ++formRequests;
        return noForm ? nullptr : TaskBase::createFormInfo();
    }
    void buildForm(qe::gui::FormInfo* form) override
    {
        if (rows) rows(form);
    }
};

// Every form window now open, in no particular order.
inline std::vector<qe::gui::FormWindow*> formWindows()
{
    std::vector<qe::gui::FormWindow*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = dynamic_cast<qe::gui::FormWindow*>(widget)) found.push_back(window);
    }
    return found;
}

// The one open form window with this caption (null when none or several).
inline qe::gui::FormWindow* formWindowTitled(const char* title)
{
    qe::gui::FormWindow* found = nullptr;
    for (qe::gui::FormWindow* window : formWindows()) {
        if (window->windowTitle() == QString::fromUtf8(title)) {
            if (found) return nullptr;
            found = window;
        }
    }
    return found;
}

// The window's row widgets (its size grip left out) in creation order.
inline std::vector<QWidget*> rowWidgets(QWidget* window)
{
    std::vector<QWidget*> widgets;
    for (QObject* child : window->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->inherits("QSizeGrip")) widgets.push_back(widget);
    }
    return widgets;
}

// The first row widget of type C, from the given index on.
template <class C>
C* rowWidget(QWidget* window, std::size_t index = 0)
{
    const std::vector<QWidget*> widgets = rowWidgets(window);
    for (std::size_t i = index; i < widgets.size(); ++i) {
        if (auto* found = dynamic_cast<C*>(widgets[i])) return found;
    }
    return nullptr;
}

// Runs the deletions the event loop owes (windows closed by their user).
inline void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Every test starts with no open forms and the default cascade at (0, 0).
class FormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        qe::gui::setWindowPolicy(20, 20, qe::Point2{500, 500});
        qe::gui::setWindowPopupPos(qe::Point2{0, 0});
    }
    void TearDown() override
    {
        qe::gui::term();
        settle();
        for (Inspected* task : tasks_) task->release();
    }
    // A task released at the end of the test.
    Inspected* makeTask(std::function<void(qe::gui::FormInfo*)> rows = {})
    {
        auto* task = new Inspected;
        task->rows = std::move(rows);
        tasks_.push_back(task);
        return task;
    }
    // Opens the task's form and answers its new window.
    qe::gui::FormWindow* open(Inspected* task, QWidget* parent = nullptr)
    {
        const std::vector<qe::gui::FormWindow*> before = formWindows();
        EXPECT_TRUE(qe::gui::createForm(task, parent));
        return newWindowSince(before);
    }
    static qe::gui::FormWindow* newWindowSince(const std::vector<qe::gui::FormWindow*>& before)
    {
        for (qe::gui::FormWindow* window : formWindows()) {
            if (std::find(before.begin(), before.end(), window) == before.end()) return window;
        }
        return nullptr;
    }

    qe::diag::Capture capture;

private:
    std::vector<Inspected*> tasks_;
};

}  // namespace formtest
