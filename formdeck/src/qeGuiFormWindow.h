// The form object and its window: a modeless dialog with one row of controls
// per element of a form description, laid out on a fixed grid and placed on
// the screen by the cascade.
#pragma once

#include "qeGuiControls.h"
#include "qeGuiForm.h"

#include <QDialog>
#include <QPointer>

#include <vector>

class QSizeGrip;

namespace qe::gui {

class qeForm;

// The window of one form. Closing it by its close box (or Escape) destroys
// it; the form object stays listed until the next update pass.
class FormWindow final : public QDialog {
public:
    FormWindow(qeForm& form, QWidget* parent);
    void reject() override { close(); }
    // Sizes the window by its outer frame, as move places it.
    void resizeFrame(const QSize& outer);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    qeForm& form_;
    QSizeGrip* grip_;
};

// One open form: what it copied out of its description, its window and the
// controls of that window. The object outlives its window: a rebuild builds
// the same object again.
class qeForm {
public:
    qeForm() = default;
    ~qeForm();
    qeForm(const qeForm&) = delete;
    qeForm& operator=(const qeForm&) = delete;

    FormWindow* window() const { return window_; }
    // The window's parent (owner), kept for a rebuild.
    QWidget* parentWindow() const;
    // Forgets the controls, then destroys the window with them.
    void destroyWindow();
    // The refresh pass: every changed control shows its variable again.
    void refreshControls();

    ObjectRef livenessTarget;
    LivenessCheck livenessCheck = nullptr;
    ObjectRef owner;
    std::vector<InterfaceUpdate*> controls;

private:
    friend class FormWindow;
    friend b32 buildFormControls(qeForm& form, const FormInfo* info, QWidget* parent);

    // The user closed the window: it goes at the next turn of the event loop.
    void onWindowClosed();

    FormWindow* window_ = nullptr;
    QMetaObject::Connection windowGone_;
};

// Grid of the rows, in pixels of the window's client area.
namespace grid {
constexpr u32 kFirstOffset = 2;
constexpr u32 kRowHeight = 18;
constexpr u32 kColumnHeight = 900;
constexpr u32 kColumnPitch = 305;
constexpr u32 kCellLeft = 5;
constexpr u32 kCellRight = 300;
constexpr u32 kExtraWidth = 310;
constexpr u32 kExtraHeight = 54;
}  // namespace grid

// Creates the form's window from the description under the parent (may be
// null); false only for a null description, which leaves an empty window.
b32 buildFormControls(qeForm& form, const FormInfo* info, QWidget* parent);

}  // namespace qe::gui
