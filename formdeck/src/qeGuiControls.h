// The controls of a form window, each bound to one variable of the inspected
// object. The form's update pass asks every control isChanged and calls
// refresh when it answers true; the controls write their variables only from
// the user's own actions, never while showing a value.
#pragma once

#include "qeGuiForm.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <string>

namespace qe::gui {

class InterfaceUpdate {
public:
    virtual ~InterfaceUpdate() = default;
    // Shows the bound variable's current value.
    virtual void refresh() = 0;
    // True when the control must be refreshed.
    virtual b32 isChanged() = 0;
};

// A check box over the mask bits of a 32-bit word.
class qeCheckBox final : public QCheckBox, public InterfaceUpdate {
public:
    qeCheckBox(const QString& label, QWidget* parent, u32* word, u32 mask, bool readOnly);
    void refresh() override;
    b32 isChanged() override { return true; }

protected:
    // A click flips the mask bits (unless read-only); the tick follows the word.
    void nextCheckState() override;

private:
    u32* word_;
    u32 mask_;
    bool readOnly_;
};

// A read-only line of text set when the row is built.
class qeEditCSTR final : public QLineEdit, public InterfaceUpdate {
public:
    qeEditCSTR(const QString& text, QWidget* parent);
    void refresh() override {}
    b32 isChanged() override { return true; }
};

// A number field: Enter stores what the user typed; Escape, or leaving the
// field, shows the variable again.
template <class T>
class qeEditValue final : public QLineEdit, public InterfaceUpdate {
public:
    qeEditValue(QWidget* parent, T* value, bool readOnly);
    void refresh() override;
    // A NaN never equals the last shown value, so it always counts as changed.
    b32 isChanged() override { return *value_ != lastShown_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void confirm();

    T* value_;
    T lastShown_{};
};

// A slider over minimum to maximum on a fixed 0 to 1000 scale. A slider whose
// minimum is not below its maximum, or a read-only one, shows its value and
// cannot be moved.
template <class T>
class qeSlider final : public QSlider, public InterfaceUpdate {
public:
    qeSlider(QWidget* parent, T* value, T minimum, T maximum, bool readOnly);
    void refresh() override;
    b32 isChanged() override { return *value_ != lastShown_; }

private:
    void store(int position);

    T* value_;
    T minimum_;
    T maximum_;
    T lastShown_{};
};

// A swatch of the colour word (premultiplied by its alpha); a click picks a
// new colour and keeps the word's alpha.
class qeColorButton final : public QPushButton, public InterfaceUpdate {
public:
    qeColorButton(const QString& label, QWidget* parent, u32* color);
    void refresh() override;
    b32 isChanged() override { return *color_ != lastShown_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void pickColor();

    u32* color_;
    u32 lastShown_ = 0xFFFFFFFFu;
};

// Calls a member operation of the game with two integers.
class qeCallBackButton final : public QPushButton, public InterfaceUpdate {
public:
    qeCallBackButton(const QString& label, QWidget* parent, const ElemClassCallBack& element);
    void refresh() override {}
    b32 isChanged() override { return false; }

private:
    std::function<void(int, int)> method_;
    int firstArgument_;
    int secondArgument_;
};

// Opens a second form from a callback of the game.
class qeFormCallBackButton final : public QPushButton, public InterfaceUpdate {
public:
    qeFormCallBackButton(const QString& label, QWidget* parent, CreateFormCallBack callback);
    void refresh() override {}
    b32 isChanged() override { return false; }

private:
    CreateFormCallBack callback_;
};

// Lets the user choose a resource file, loads it and hands it to the owner.
class qeResLoadCallBackButton final : public QPushButton, public InterfaceUpdate {
public:
    qeResLoadCallBackButton(QWidget* parent, const ElemResLoad& element);
    void refresh() override {}
    b32 isChanged() override { return false; }
    const std::string& path() const { return path_; }

private:
    void chooseAndLoad();

    ObjectRef owner_;
    ElemResLoad::Loader loader_;
    ElemResLoad::Extension extension_;
    ElemResLoad::Release release_;
    std::string path_;
};

// Splits a path at its last '/', else '\', else ':' into folder (with the
// separator) and file name; without any of them the whole path is the name.
void splitPath(const std::string& path, std::string& folder, std::string& fileName);

// Read-only text fields (labels, text lines) have no border and the window's
// background.
void makeTextFieldLook(QLineEdit& field);

}  // namespace qe::gui
