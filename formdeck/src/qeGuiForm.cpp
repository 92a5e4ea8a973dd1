/*
 * Builds a form's window from its description and keeps the form's list of controls in step with
 * that window's life. buildFormControls makes sure an application exists, creates the FormWindow
 * and records it in the form. It then walks the elements, turning each into grid rows through
 * RowBuilder, which picks controls by the element's dynamic type and registers each bound control
 * in form.controls for the refresh pass. Closing, deletion by a parent and destroyWindow each
 * empty that list before the widgets go. Each new window opens at the shared cascade position,
 * which then moves one step on.
 */
#include "qeGuiFormWindow.h"

#include "qeDebugOutput.h"

#include <QApplication>
#include <QCloseEvent>
#include <QSizeGrip>

#include <string>

namespace qe::gui {
namespace {

// Where the next form window opens.
struct Cascade {
    // Top-left of the next form window; every build reads it and then advances it.
    Point2 popup{0, 0};
    unsigned int stepX = 20;
    unsigned int stepY = 20;
    Point2 wrapLimit{500, 500};
};

Cascade g_cascade;

// Adds the step and wraps to 0 only past the limit: from 480 with step 20 and limit 500 it gives
// 500, and the next call gives 520, which is over 500 and becomes 0.
s32 advance(s32 position, unsigned int step, s32 limit)
{
    const s32 next = static_cast<s32>(static_cast<u32>(position) + step);
    return next > limit ? 0 : next;
}

// The library works inside the game's application; a host without one (a
// tool or test program) gets one made here, kept for the whole process.
void ensureApplication()
{
    if (QCoreApplication::instance()) return;
    // Static because QApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "formdeck";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
}

// A pixel rectangle in the window's client area; right and bottom lie one past the cell.
struct Cell {
    int left;
    int top;
    int right;
    int bottom;

    int width() const { return right - left; }
    // Shifts by whole rows: down(1) of a cell spanning 2 to 20 spans 20 to 38.
    Cell down(int rows) const
    {
        const int by = rows * static_cast<int>(grid::kRowHeight);
        return {left, top + by, right, bottom + by};
    }
    // Narrows on both sides horizontally only; the height stays.
    Cell inset(int by) const { return {left + by, top, right - by, bottom}; }
};

// A null label shows as an empty string.
QString fromText(const char* text) { return QString::fromUtf8(text ? text : ""); }

// Builds the rows of one element in the form's window.
class RowBuilder {
public:
    RowBuilder(qeForm& form, FormWindow& window) : form_(form), window_(window) {}

    // The rows of the element's kind; false for a kind of no known type.
    // y: the running offset, advanced here by the extra rows of a kind.
    bool addRows(const Element& element, const Cell& cell, u32& y);

private:
    template <class C>
    C* add(C* control, const Cell& cell)
    {
        control->setGeometry(cell.left, cell.top, cell.width(), cell.bottom - cell.top);
        control->show();
        form_.controls.push_back(control);
        return control;
    }

    void addTextField(const QString& text, const Cell& cell)
    {
        auto* field = new QLineEdit(text, &window_);
        makeTextFieldLook(*field);
        field->setCursorPosition(0);
        field->setGeometry(cell.left, cell.top, cell.width(), cell.bottom - cell.top);
        field->show();
    }

    template <class T>
    void addValueRow(const char* label, T* value, bool readOnly, const Cell& cell)
    {
        // Label takes the left half, the field the right: for a cell from 5 to 300 the split is at
        // 152.
        const int middle = (cell.left + cell.right) / 2;
        addTextField(fromText(label), {cell.left, cell.top, middle, cell.bottom});
        // Refreshed now so the field shows the value before any update pass.
        add(new qeEditValue<T>(&window_, value, readOnly), {middle, cell.top, cell.right, cell.bottom})->refresh();
    }

    template <class T>
    void addSliderRow(const char* label, T* value, T minimum, T maximum, bool readOnly, const Cell& cell)
    {
        // A slider whose range is empty only shows its value.
        const bool fixed = readOnly || !(minimum < maximum);
        // Label, field and slider take a quarter, a quarter and the remaining half: width 295
        // gives quarter 73, field 78 to 151, slider 151 to 300.
        const int quarter = cell.width() / 4;
        const int fieldLeft = cell.left + quarter;
        const int sliderLeft = cell.left + 2 * quarter;
        addTextField(fromText(label), {cell.left, cell.top, fieldLeft, cell.bottom});
        // Field and slider share one variable, and both take the fixed flag, so an empty range
        // freezes the typed field too.
        add(new qeEditValue<T>(&window_, value, fixed), {fieldLeft, cell.top, sliderLeft, cell.bottom})->refresh();
        add(new qeSlider<T>(&window_, value, minimum, maximum, fixed), {sliderLeft, cell.top, cell.right, cell.bottom});
    }

    template <class T>
    bool tryValue(const Element& element, const Cell& cell)
    {
        const auto* value = dynamic_cast<const ElemValue<T>*>(&element);
        if (value) addValueRow(value->label, value->value, value->readOnly != 0, cell);
        return value != nullptr;
    }

    template <class T>
    bool trySlider(const Element& element, const Cell& cell)
    {
        const auto* slider = dynamic_cast<const ElemSlider<T>*>(&element);
        if (slider) {
            addSliderRow(slider->label, slider->value, slider->minimum, slider->maximum, slider->readOnly != 0, cell);
        }
        return slider != nullptr;
    }

    template <class... T>
    bool tryNumbers(const Element& element, const Cell& cell)
    {
        // Tries ElemValue for each listed type in order, then ElemSlider for each; the first exact
        // match builds its rows and stops the search.
        return (tryValue<T>(element, cell) || ...) || (trySlider<T>(element, cell) || ...);
    }

    void addColorRows(const ElemColor& element, const Cell& cell, u32& y);
    void addVectorRows(const ElemVector3& element, const Cell& cell, u32& y);

    qeForm& form_;
    FormWindow& window_;
};

bool RowBuilder::addRows(const Element& element, const Cell& cell, u32& y)
{
    // Buttons lose a tenth of the width on each side: a 295-wide cell gives a button from 34 to
    // 271.
    const Cell button = cell.inset(cell.width() / 10);
    if (const auto* check = dynamic_cast<const ElemBool*>(&element)) {
        // A plain bool is a word whose mask is the single low bit.
        add(new qeCheckBox(fromText(check->label), &window_, check->value, 1, check->readOnly != 0), cell);
    } else if (const auto* bits = dynamic_cast<const ElemBoolBit*>(&element)) {
        add(new qeCheckBox(fromText(bits->label), &window_, bits->value, bits->mask, bits->readOnly != 0), cell);
    } else if (const auto* line = dynamic_cast<const ElemCSTR*>(&element)) {
        add(new qeEditCSTR(fromText(line->text), &window_), cell);
    } else if (tryNumbers<signed char, unsigned char, short, unsigned short, int, unsigned int, long long,
                          unsigned long long, float, double>(element, cell)) {
        // a value or slider row, made by the match
    } else if (const auto* color = dynamic_cast<const ElemColor*>(&element)) {
        addColorRows(*color, cell, y);
    } else if (const auto* vector = dynamic_cast<const ElemVector3*>(&element)) {
        addVectorRows(*vector, cell, y);
    } else if (const auto* create = dynamic_cast<const ElemCreateCB*>(&element)) {
        add(new qeFormCallBackButton(fromText(create->label), &window_, create->callback), button);
    } else if (const auto* call = dynamic_cast<const ElemClassCallBack*>(&element)) {
        add(new qeCallBackButton(fromText(call->label), &window_, *call), button);
    } else if (const auto* load = dynamic_cast<const ElemResLoad*>(&element)) {
        add(new qeResLoadCallBackButton(&window_, *load), button);
    } else {
        return false;
    }
    return true;
}

void RowBuilder::addColorRows(const ElemColor& element, const Cell& cell, u32& y)
{
    const int middle = (cell.left + cell.right) / 2;
    addTextField(fromText(element.label), {cell.left, cell.top, middle, cell.bottom});
    add(new qeColorButton(fromText(element.label), &window_, element.color),
        {middle, cell.top, cell.right, cell.bottom});
    // The alpha slider takes the next row, so y is advanced to reserve it.
    if (element.hasAlpha != 0) {
        y += grid::kRowHeight;
        // Byte 3 of the colour word.
        auto* alpha = reinterpret_cast<unsigned char*>(element.color) + 3;
        // Alpha is never read-only here, and its slider runs over the full byte range.
        addSliderRow<unsigned char>("Alpha", alpha, 0, 255, false, cell.down(1));
    }
}

void RowBuilder::addVectorRows(const ElemVector3& element, const Cell& cell, u32& y)
{
    std::string header;
    // The vector takes five rows: header, X, Y, Z and a footer at down(4); y is advanced by four
    // here and the caller adds the fifth.
    formatString(header, "------ %s ------", element.label ? element.label : "");
    addTextField(QString::fromUtf8(header.c_str()), cell);
    y += grid::kRowHeight;
    const char* const axes[] = {"X", "Y", "Z"};
    // Axis rows are narrowed by a fifth of the width on each side.
    const int inset = cell.width() / 5;
    for (int axis = 0; axis < 3; ++axis) {
        addValueRow<float>(axes[axis], element.value + axis, element.readOnly != 0, cell.down(axis + 1).inset(inset));
    }
    y += 3 * grid::kRowHeight;
    addTextField(QStringLiteral("-------------------"), cell.down(4));
}

}  // namespace

FormWindow::FormWindow(qeForm& form, QWidget* parent) : QDialog(parent), form_(form), grip_(new QSizeGrip(this))
{
    // A placeholder title; buildFormControls replaces it with the owner's type name when there is
    // one.
    setWindowTitle(QStringLiteral("Dialog"));
    setModal(false);
    QFont small = font();
    small.setPixelSize(12);
    setFont(small);
    grip_->resize(grip_->sizeHint());
    grip_->show();
}

void FormWindow::resizeFrame(const QSize& outer)
{
    // The frame takes what lies between the outer and the client size.
    const QSize frame = frameGeometry().size() - size();
    // With a frame of 310 by 330 around a client area of 300 by 300, an outer request of 615 by
    // 974 gives a client area of 605 by 944.
    resize(outer - frame);
}

void FormWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Keeps the grip at the bottom-right corner and above the rows laid out later.
    grip_->move(width() - grip_->width(), height() - grip_->height());
    grip_->raise();
}

void FormWindow::closeEvent(QCloseEvent* event)
{
    // Not QDialog's handler: that one would answer with reject, which closes.
    event->accept();
    form_.onWindowClosed();
}

qeForm::~qeForm() { destroyWindow(); }

QWidget* qeForm::parentWindow() const { return window_ ? window_->parentWidget() : nullptr; }

void qeForm::destroyWindow()
{
    // Controls go first so no entry points at a widget being deleted; the disconnect keeps the
    // destroyed handler from running for this deletion.
    controls.clear();
    QObject::disconnect(windowGone_);
    delete std::exchange(window_, nullptr);
}

void qeForm::onWindowClosed()
{
    // Called from the window's own handler: it cannot be deleted right here.
    controls.clear();
    QObject::disconnect(windowGone_);
    FormWindow* closing = std::exchange(window_, nullptr);
    // Hidden now, deleted at the next turn of the event loop; window_ is already null, so a
    // rebuild may create a new window meanwhile.
    closing->hide();
    closing->deleteLater();
}

void qeForm::refreshControls()
{
    for (InterfaceUpdate* control : controls) {
        // Each control decides for itself whether it needs showing again.
        if (control->isChanged()) control->refresh();
    }
}

b32 buildFormControls(qeForm& form, const FormInfo* info, QWidget* parent)
{
    ensureApplication();
    auto* window = new FormWindow(form, parent);
    form.window_ = window;
    // Whoever deletes the window (its parent included), the form forgets it
    // and its controls at once.
    form.windowGone_ = QObject::connect(window, &QObject::destroyed, [&form, window] {
        if (form.window_ == window) {
            form.window_ = nullptr;
            form.controls.clear();
        }
    });
    window->show();
    // A null description still leaves the empty window shown and recorded.
    if (!info) return false;

    // The liveness pair is copied only with a target; otherwise only a warning is given.
    if (!info->livenessTarget.empty()) {
        form.livenessTarget = info->livenessTarget;
        form.livenessCheck = info->livenessCheck;
    } else {
        QE_WARNING("生存確認コールバックが無いフォームが生成されました");
    }
    if (!info->owner.empty()) {
        form.owner = info->owner;
        // The title changes only when the owner reference still resolves.
        if (const FormSubject* owner = form.owner.get()) {
            window->setWindowTitle(QString::fromUtf8(owner->getTypeName()));
        }
    }

    RowBuilder rows(form, *window);
    // y is a running offset over all columns: y 902 gives column 1, top 2, and a cell from 310 to
    // 605.
    u32 y = grid::kFirstOffset;
    for (const Element* element : info->elements) {
        if (!element) {
            QE_FAIL("フォームの要素が取れない。なんか異常");
            continue;
        }
        const u32 column = y / grid::kColumnHeight;
        const u32 top = y % grid::kColumnHeight;
        const Cell cell{static_cast<int>(column * grid::kColumnPitch + grid::kCellLeft), static_cast<int>(top),
                        static_cast<int>(column * grid::kColumnPitch + grid::kCellRight),
                        static_cast<int>(top + grid::kRowHeight)};
        // An element of unknown kind still uses up its row, since y advances below regardless.
        if (!rows.addRows(*element, cell, y)) {
            QE_FAIL("フォーム要素が未知の型です");
        }
        y += grid::kRowHeight;
    }

    window->move(g_cascade.popup.x, g_cascade.popup.y);
    // Width covers each column reached: a final y of 920 gives 1 × 305 + 310 = 615 pixels.
    window->resizeFrame(QSize(static_cast<int>(y / grid::kColumnHeight * grid::kColumnPitch + grid::kExtraWidth),
                              static_cast<int>(y + grid::kExtraHeight)));
    window->raise();
    // The cascade moves only after this window has been placed.
    g_cascade.popup.x = advance(g_cascade.popup.x, g_cascade.stepX, g_cascade.wrapLimit.x);
    g_cascade.popup.y = advance(g_cascade.popup.y, g_cascade.stepY, g_cascade.wrapLimit.y);
    return true;
}

void setWindowPolicy(unsigned int stepX, unsigned int stepY, const Point2& wrapLimit)
{
    // Takes effect from the next window built; open windows stay where they are.
    g_cascade.stepX = stepX;
    g_cascade.stepY = stepY;
    g_cascade.wrapLimit = wrapLimit;
}

void setWindowPopupPos(const Point2& position) { g_cascade.popup = position; }

}  // namespace qe::gui
