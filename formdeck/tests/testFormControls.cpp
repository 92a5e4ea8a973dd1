// The controls bound to the inspected object's variables: what each shows,
// what the user's actions write, and that showing a value (building,
// refreshing, repainting) never writes and read-only rows never do.
#include "formFixture.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace {

using formtest::FormTest;
using formtest::Inspected;
using formtest::rowWidget;
using qe::gui::FormInfo;

// Runs the action on the next modal dialog of type D once it is shown.
template <class D>
void onNextModal(std::function<void(D&)> action)
{
    // A zero-time single shot runs when the event loop next spins, which the dialog's own modal
    // loop does, so this must be set up before the click that opens the dialog.
    QTimer::singleShot(0, [action] {
        auto* dialog = dynamic_cast<D*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        action(*dialog);
    });
}

// Selecting everything first makes the typed keys replace the shown text instead of joining it.
void typeAndEnter(QLineEdit* field, const char* text)
{
    field->selectAll();
    QTest::keyClicks(field, QString::fromUtf8(text));
    QTest::keyClick(field, Qt::Key_Return);
}

// Copies the value's bytes into a zeroed 64-bit word, so two floats compare by exact bit pattern
// rather than by ==; T must be at most 8 bytes.
template <class T>
std::uint64_t bitsOf(T value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    return bits;
}

// One variable of each number type, set to values that test sign handling and the upper end of
// each range.
struct Numbers {
    signed char tiny = -3;
    unsigned char byte = 200;
    short small = -300;
    unsigned short word = 65535;
    int integer = 5;
    unsigned int count = 4000000000u;
    long long wide = -9000000000LL;
    // 2^63: shown as -9223372036854775808, because it is read back as a signed 64-bit value.
    unsigned long long huge = 9223372036854775808ULL;
    float half = 0.5f;
    double precise = -2.25;
};

TEST_F(FormTest, NumberFieldsShowEveryTypeAsThe64BitOrDecimalText)
{
    Numbers n;
    Inspected* task = makeTask([&n](FormInfo* form) {
        qe::gui::addElemValue(form, &n.tiny, "tiny", 0);
        qe::gui::addElemValue(form, &n.byte, "byte", 0);
        qe::gui::addElemValue(form, &n.small, "small", 0);
        qe::gui::addElemValue(form, &n.word, "word", 0);
        qe::gui::addElemValue(form, &n.integer, "integer", 0);
        qe::gui::addElemValue(form, &n.count, "count", 0);
        qe::gui::addElemValue(form, &n.wide, "wide", 0);
        qe::gui::addElemValue(form, &n.huge, "huge", 0);
        qe::gui::addElemValue(form, &n.half, "half", 0);
        qe::gui::addElemValue(form, &n.precise, "precise", 0);
    });
    qe::gui::FormWindow* window = open(task);
    ASSERT_NE(window, nullptr);
    // Whole numbers appear in decimal with their sign, and float and double with six decimals.
    const char* shown[] = {"-3", "200", "-300", "65535", "5", "4000000000", "-9000000000",
                           "-9223372036854775808", "0.500000", "-2.250000"};
    const std::vector<QWidget*> widgets = formtest::rowWidgets(window);
    // Each number row makes two widgets, a read-only label at the even index and the editable
    // field after it, so ten rows give twenty.
    ASSERT_EQ(widgets.size(), 20u);
    for (int row = 0; row < 10; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(static_cast<QLineEdit*>(widgets[2 * row])->isReadOnly(), true);  // the label
        auto* field = static_cast<QLineEdit*>(widgets[2 * row + 1]);
        EXPECT_EQ(field->text(), QString::fromUtf8(shown[row]));
        EXPECT_FALSE(field->isReadOnly());
    }
}

TEST_F(FormTest, EnterStoresWhatTheUserTyped)
{
    struct Case {
        const char* typed;
        int expected;
        const char* shownAfter;
    };
    // Every case starts from 5, so "abc" shows whether a failed parse leaves the variable alone
    // and puts its value back in the field.
    const Case cases[] = {
        {"12abc", 12, "12"},  // text after the number is ignored
        {"abc", 5, "5"},      // no number: the edit is undone
        {"-0", 0, "0"},
        {"  42", 42, "42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        int value = 5;
        Inspected* task = makeTask([&value](FormInfo* form) { qe::gui::addElemValue(form, &value, "v", 0); });
        qe::gui::FormWindow* window = open(task);
        ASSERT_NE(window, nullptr);
        auto* field = rowWidget<qe::gui::qeEditValue<int>>(window);
        ASSERT_NE(field, nullptr);
        typeAndEnter(field, c.typed);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(field->text(), QString::fromUtf8(c.shownAfter));
        // Ends this case's form, so the next case opens a new window with its own variable.
        qe::gui::term();
    }
}

TEST_F(FormTest, TypedNumbersKeepTheLowBitsOrConvert)
{
    unsigned char byte = 1;
    float real = 1.0f;
    unsigned long long huge = 0;
    Inspected* task = makeTask([&](FormInfo* form) {
        qe::gui::addElemValue(form, &byte, "byte", 0);
        qe::gui::addElemValue(form, &real, "real", 0);
        qe::gui::addElemValue(form, &huge, "huge", 0);
    });
    qe::gui::FormWindow* window = open(task);
    ASSERT_NE(window, nullptr);
    // 300 does not fit in a byte: only its low eight bits are kept, 300 - 256 = 44.
    typeAndEnter(rowWidget<qe::gui::qeEditValue<unsigned char>>(window), "300");
    typeAndEnter(rowWidget<qe::gui::qeEditValue<float>>(window), "0.25");
    // "-1" in an unsigned 64-bit field wraps to all bits set, which is the maximum.
    typeAndEnter(rowWidget<qe::gui::qeEditValue<unsigned long long>>(window), "-1");
    EXPECT_EQ(byte, 44);
    EXPECT_EQ(real, 0.25f);
    EXPECT_EQ(huge, std::numeric_limits<unsigned long long>::max());
}

TEST_F(FormTest, AnEditLeftOrCancelledGivesWayToTheVariable)
{
    // Leaving the field, or Escape in it, shows the variable again; Escape
    // ends only the edit, never the form.
    const std::function<void(QLineEdit*)> endings[] = {
        [](QLineEdit* field) {
            QFocusEvent leave(QEvent::FocusOut);
            QApplication::sendEvent(field, &leave);
        },
        [](QLineEdit* field) { QTest::keyClick(field, Qt::Key_Escape); },
    };
    for (const auto& end : endings) {
        int value = 5;
        Inspected* task = makeTask([&value](FormInfo* form) { qe::gui::addElemValue(form, &value, "v", 0); });
        qe::gui::FormWindow* window = open(task);
        ASSERT_NE(window, nullptr);
        auto* field = rowWidget<qe::gui::qeEditValue<int>>(window);
        field->selectAll();
        QTest::keyClicks(field, "7");
        EXPECT_EQ(field->text(), QStringLiteral("7"));
        end(field);
        formtest::settle();
        ASSERT_EQ(formtest::formWindows().size(), 1u);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(field->text(), QStringLiteral("5"));
        // The field is no longer modified after it is shown again, so Enter has nothing to store.
        QTest::keyClick(field, Qt::Key_Return);  // nothing typed since: nothing stored
        EXPECT_EQ(value, 5);
        qe::gui::term();
        formtest::settle();
    }
}

TEST_F(FormTest, ShowingAValueNeverWritesIt)
{
    // Values the field and slider cannot show exactly: a write on re-show
    // would round them.
    float tinyValue = 0.0000004f;
    // 0.1234 of the range 0..2 is at 61.7 on the 0..1000 scale and shows as 61; writing that
    // position back would turn the value into 0.122.
    float sliderValue = 0.1234f;
    // Bits taken before any pass; a write-back of "0.000000" would turn the value into zero and
    // change them.
    const std::uint64_t tinyBits = bitsOf(tinyValue);
    Inspected* task = makeTask([&](FormInfo* form) {
        qe::gui::addElemValue(form, &tinyValue, "tiny", 0);
        qe::gui::addElemSlider(form, &sliderValue, 0.0f, 2.0f, 0.1f, "slider", 0);
    });
    qe::gui::FormWindow* window = open(task);
    ASSERT_NE(window, nullptr);
    auto* field = rowWidget<qe::gui::qeEditValue<float>>(window);
    auto* slider = rowWidget<qe::gui::qeSlider<float>>(window);
    ASSERT_TRUE(field && slider);
    EXPECT_EQ(field->text(), QStringLiteral("0.000000"));
    // 0.1234 / 2 * 1000 = 61.7, cut down to 61.
    EXPECT_EQ(slider->value(), 61);

    // Three rounds of update, paint and event handling, so any write that showing could cause has
    // had time to happen.
    for (int frame = 0; frame < 3; ++frame) {
        qe::gui::update();
        window->grab();  // paints every control
        QCoreApplication::processEvents();
    }
    QTest::keyClick(field, Qt::Key_Return);  // Enter on an untouched field
    EXPECT_EQ(bitsOf(tinyValue), tinyBits);
    EXPECT_EQ(sliderValue, 0.1234f);

    // A change made by the game moves the slider and rewrites the field, still without writing.
    sliderValue = 1.0f;
    qe::gui::update();
    // 1.0 in 0..2 is halfway: 500 on the 0..1000 scale.
    EXPECT_EQ(slider->value(), 500);
    EXPECT_EQ(sliderValue, 1.0f);
}

TEST_F(FormTest, SliderMovedByTheUserWritesItsPlaceInTheRange)
{
    // Same value as the showing test, so the slider starts at 61.
    float real = 0.1234f;
    int whole = 0;
    unsigned char level = 0;
    Inspected* task = makeTask([&](FormInfo* form) {
        qe::gui::addElemSlider(form, &real, 0.0f, 2.0f, 0.1f, "real", 0);
        qe::gui::addElemSlider(form, &whole, -100, 100, 1, "whole", 0);
        qe::gui::addElemSlider<unsigned char>(form, &level, 0, 255, 1, "level", 0);
    });
    qe::gui::FormWindow* window = open(task);
    ASSERT_NE(window, nullptr);
    auto* realSlider = rowWidget<qe::gui::qeSlider<float>>(window);
    auto* wholeSlider = rowWidget<qe::gui::qeSlider<int>>(window);
    auto* levelSlider = rowWidget<qe::gui::qeSlider<unsigned char>>(window);
    ASSERT_TRUE(realSlider && wholeSlider && levelSlider);

    // The arrow key moves one unit of the 0..1000 scale, not the 0.1 step given to the row;
    // position 62 gives 2.0 * 62 / 1000 = 0.124.
    QTest::keyClick(realSlider, Qt::Key_Right);  // one step: 61 -> 62
    EXPECT_FLOAT_EQ(real, 2.0f * 62 / 1000);
    wholeSlider->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(whole, 100);
    levelSlider->triggerAction(QAbstractSlider::SliderPageStepAdd);  // page step 10 of 1000
    // 255 * 10 / 1000 = 2.55, stored in the byte as 2.
    EXPECT_EQ(level, 255 * 10 / 1000);

    // The slider stays where the user put it through the next pass.
    qe::gui::update();
    // After the user moves it the slider shows 62, where the user left it, and is not recomputed
    // from the stored 0.124.
    EXPECT_EQ(realSlider->value(), 62);
    // Its number field shows the written value.
    EXPECT_EQ(rowWidget<qe::gui::qeEditValue<int>>(window)->text(), QStringLiteral("100"));
}

// One slider check: the range, the variable's value when the form opens, the slider position
// expected for it, a position to move to, and the value that move must store.
template <class T>
struct SliderCase {
    T minimum;
    T maximum;
    T shown;          // the variable when the form opens
    int position;     // where the slider shows it
    int moveTo;       // where the user puts it
    T written;        // what that writes
};

// The fixture's open and makeTask are handed in as functions because a free template cannot call
// the protected members itself.
template <class T>
void checkSliders(FormTest& test, std::initializer_list<SliderCase<T>> cases,
                  const std::function<qe::gui::FormWindow*(Inspected*)>& open,
                  const std::function<Inspected*(std::function<void(FormInfo*)>)>& makeTask)
{
    (void)test;
    for (const SliderCase<T>& c : cases) {
        SCOPED_TRACE(std::to_string(c.minimum) + ".." + std::to_string(c.maximum));
        T value = c.shown;
        Inspected* task = makeTask([&value, &c](FormInfo* form) {
            // The step is T{} (zero); the mapping onto the scale does not use the step.
            qe::gui::addElemSlider<T>(form, &value, c.minimum, c.maximum, T{}, "s", 0);
        });
        qe::gui::FormWindow* window = open(task);
        ASSERT_NE(window, nullptr);
        auto* slider = rowWidget<qe::gui::qeSlider<T>>(window);
        ASSERT_NE(slider, nullptr);
        // Showing must give the position and leave the variable as it was before anything is
        // moved.
        EXPECT_EQ(slider->value(), c.position);
        EXPECT_EQ(value, c.shown);
        // setValue sends the same value-changed path as a drag, without the mouse.
        slider->setValue(c.moveTo);  // as a drag would
        EXPECT_EQ(value, c.written);
        qe::gui::term();
    }
}

TEST_F(FormTest, SlidersOfEveryTypeMapTheirRangeOntoTheScale)
{
    const auto openForm = [this](Inspected* task) { return open(task); };
    const auto make = [this](std::function<void(FormInfo*)> rows) { return makeTask(std::move(rows)); };
    // -100..100: 0 is at 500 and 50 at 750; 333 stores -34, since -100 + 333 * 200 / 1000 = -33.4
    // is rounded down.
    checkSliders<signed char>(*this, {{-100, 100, 0, 500, 1000, 100}, {-100, 100, 50, 750, 333, -34}}, openForm, make);
    // 128 * 1000 / 255 = 501.96, cut down to 501; the end of the scale gives the maximum, 255.
    checkSliders<unsigned char>(*this, {{0, 255, 128, 501, 1000, 255}}, openForm, make);
    checkSliders<short>(*this, {{-1000, 1000, 0, 500, 510, 20}}, openForm, make);
    // A minimum other than zero: the minimum is at 0, and 1000 gives the maximum exactly.
    checkSliders<unsigned short>(*this, {{100, 60000, 100, 0, 1000, 60000}}, openForm, make);
    checkSliders<int>(*this, {{-5, 5, 5, 1000, 0, -5}}, openForm, make);
    // 1000000 of 4000000 is a quarter (250); 500 gives half the range, 2000000.
    checkSliders<unsigned int>(*this, {{0, 4000000, 1000000, 250, 500, 2000000}}, openForm, make);
    checkSliders<long long>(*this, {{-1000000000000LL, 1000000000000LL, 0, 500, 1000, 1000000000000LL}},
                            openForm, make);
    checkSliders<unsigned long long>(*this, {{0, 1ULL << 40, 1ULL << 39, 500, 1000, 1ULL << 40}}, openForm, make);
    // A value above the range, 5 in -1..1, is shown at the end of the scale, 1000; moving to 0
    // stores the minimum, -1.
    checkSliders<float>(*this, {{0.0f, 2.0f, 0.1234f, 61, 62, 0.124f}, {-1.0f, 1.0f, 5.0f, 1000, 0, -1.0f}},
                        openForm, make);
    // 2.5 of 0..10 is at 250; 999 stores 9.99.
    checkSliders<double>(*this, {{0.0, 10.0, 2.5, 250, 999, 9.99}}, openForm, make);
    // Ranges whose difference or product leaves 32 or 64 bits.
    checkSliders<int>(*this, {{-2000000000, 2000000000, 1000000000, 750, 250, -1000000000}}, openForm, make);
    // Half of the full 64-bit range falls just short of 500 and is cut down to 499; 1000 still
    // gives every bit set.
    checkSliders<unsigned long long>(*this, {{0, ~0ULL, ~0ULL / 2, 499, 1000, ~0ULL}}, openForm, make);
}

// Each row is built with its read-only flag at 1.
TEST_F(FormTest, ReadOnlyRowsAreNeverWritten)
{
    int value = 5;
    float slid = 0.5f;
    qe::u32 word = 2;
    Inspected* task = makeTask([&](FormInfo* form) {
        qe::gui::addElemValue(form, &value, "value", 1);
        qe::gui::addElemSlider(form, &slid, 0.0f, 1.0f, 0.1f, "slid", 1);
        qe::gui::addElemBoolBit(form, &word, 3, "bits", 1);
    });
    qe::gui::FormWindow* window = open(task);
    ASSERT_NE(window, nullptr);
    qe::gui::update();
    auto* field = rowWidget<qe::gui::qeEditValue<int>>(window);
    auto* slider = rowWidget<qe::gui::qeSlider<float>>(window);
    auto* check = rowWidget<qe::gui::qeCheckBox>(window);
    ASSERT_TRUE(field && slider && check);

    EXPECT_TRUE(field->isReadOnly());
    // setText and setModified act as a typed edit that gets past the read-only field, so Enter
    // here tests the store itself.
    field->setText("9");
    field->setModified(true);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(slider->isEnabled());
    // triggerAction moves even a disabled slider, so the store must refuse the move as well.
    slider->triggerAction(QAbstractSlider::SliderToMaximum);
    // 2 & 3 is non-zero, so the bit row shows as checked.
    EXPECT_TRUE(check->isChecked());
    // A click on a read-only check box must leave both the box and the word unchanged.
    check->click();
    EXPECT_TRUE(check->isChecked());

    EXPECT_EQ(value, 5);
    EXPECT_EQ(slid, 0.5f);
    EXPECT_EQ(word, 2u);
}

TEST_F(FormTest, SliderWithAnEmptyRangeOnlyShowsItsValue)
{
    int same = 7;
    float reversed = 3.0f;
    Inspected* task = makeTask([&](FormInfo* form) {
        // An empty range, 5..5: the number field becomes read-only and the slider is disabled.
        qe::gui::addElemSlider(form, &same, 5, 5, 1, "same", 0);
        // A range whose minimum is above its maximum is treated the same way, and 3.0 outside it
        // is not clamped.
        qe::gui::addElemSlider(form, &reversed, 2.0f, 1.0f, 0.1f, "reversed", 0);
    });
    qe::gui::FormWindow* window = open(task);
    ASSERT_NE(window, nullptr);
    auto* sameField = rowWidget<qe::gui::qeEditValue<int>>(window);
    auto* sameSlider = rowWidget<qe::gui::qeSlider<int>>(window);
    auto* reversedSlider = rowWidget<qe::gui::qeSlider<float>>(window);
    ASSERT_TRUE(sameField && sameSlider && reversedSlider);
    EXPECT_EQ(sameField->text(), QStringLiteral("7"));
    EXPECT_TRUE(sameField->isReadOnly());
    EXPECT_FALSE(sameSlider->isEnabled());
    EXPECT_FALSE(reversedSlider->isEnabled());
    // A change made by the game still reaches the read-only field on the next pass.
    same = 8;
    qe::gui::update();
    window->grab();
    EXPECT_EQ(sameField->text(), QStringLiteral("8"));
    EXPECT_EQ(same, 8);
    EXPECT_EQ(reversed, 3.0f);
}

TEST_F(FormTest, CheckBoxesFollowTheirMaskBits)
{
    qe::u32 flag = 1;
    qe::u32 bits = 2;
    Inspected* task = makeTask([&](FormInfo* form) {
        qe::gui::addElemBool(form, &flag, "flag", 0);
        // Mask 3 over the word 2: the box is checked when any masked bit is set.
        qe::gui::addElemBoolBit(form, &bits, 3, "bits", 0);
    });
    qe::gui::FormWindow* window = open(task);
    ASSERT_NE(window, nullptr);
    auto* flagBox = rowWidget<qe::gui::qeCheckBox>(window, 0);
    auto* bitsBox = rowWidget<qe::gui::qeCheckBox>(window, 1);
    ASSERT_TRUE(flagBox && bitsBox);
    EXPECT_FALSE(flagBox->isChecked());  // shown from the first pass on
    qe::gui::update();
    EXPECT_TRUE(flagBox->isChecked());
    EXPECT_TRUE(bitsBox->isChecked());

    bitsBox->click();
    // Unchecking clears every masked bit: 2 becomes 0.
    EXPECT_EQ(bits, 0u);
    EXPECT_FALSE(bitsBox->isChecked());
    bitsBox->click();
    // Checking sets every masked bit: 0 becomes 3.
    EXPECT_EQ(bits, 3u);
    flagBox->click();
    EXPECT_EQ(flag, 0u);
    flag = 1;  // the game changes it
    qe::gui::update();
    EXPECT_TRUE(flagBox->isChecked());
}

TEST_F(FormTest, ColourDialogKeepsTheAlphaTheWordHad)
{
    // The dialog's red, green and blue go to bytes 0, 1 and 2 and alpha is byte 3, so this word is
    // alpha 0x80 over blue 0x10, green 0x20 and red 0x30.
    qe::u32 colour = 0x80102030u;
    Inspected* task = makeTask([&colour](FormInfo* form) {
        auto* element = new qe::gui::ElemColor;
        element->label = "colour";
        element->color = &colour;
        element->hasAlpha = 1;
        form->elements.push_back(element);
    });
    qe::gui::FormWindow* window = open(task);
    ASSERT_NE(window, nullptr);
    auto* button = rowWidget<qe::gui::qeColorButton>(window);
    auto* alpha = rowWidget<qe::gui::qeSlider<unsigned char>>(window);
    ASSERT_TRUE(button && alpha);
    // 0x80 = 128, and 128 * 1000 / 255 = 501.96, cut down to position 501.
    EXPECT_EQ(alpha->value(), 0x80 * 1000 / 255);

    onNextModal<QColorDialog>([](QColorDialog& dialog) {
        dialog.setCurrentColor(QColor(0x11, 0x22, 0x33));
        dialog.accept();
    });
    button->click();
    // Red 0x11 goes into byte 0, green 0x22 into byte 1 and blue 0x33 into byte 2; alpha 0x80
    // stays.
    EXPECT_EQ(colour, 0x80332211u);

    onNextModal<QColorDialog>([](QColorDialog& dialog) {
        dialog.setCurrentColor(QColor(0xFF, 0xFF, 0xFF));
        dialog.reject();
    });
    button->click();
    // A rejected dialog leaves the word unchanged.
    EXPECT_EQ(colour, 0x80332211u);

    // The alpha slider edits byte 3 only.
    alpha->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(colour, 0xFF332211u);
}

TEST_F(FormTest, ColourSwatchIsPremultipliedByItsAlpha)
{
    struct Case {
        qe::u32 word;
        QRgb shown;
    };
    // Each channel is multiplied by alpha / 255: 0x80FF0000 has blue 0xFF at alpha 0x80 and shows
    // blue 0x80, and alpha 0 shows black.
    const Case cases[] = {
        {0x00FFFFFFu, qRgb(0, 0, 0)},
        {0xFF102030u, qRgb(0x30, 0x20, 0x10)},
        {0x80FF0000u, qRgb(0, 0, 0x80)},
    };
    for (const Case& c : cases) {
        qe::u32 colour = c.word;
        Inspected* task = makeTask([&colour](FormInfo* form) {
            auto* element = new qe::gui::ElemColor;
            element->color = &colour;
            form->elements.push_back(element);
        });
        qe::gui::FormWindow* window = open(task);
        ASSERT_NE(window, nullptr);
        auto* button = rowWidget<qe::gui::qeColorButton>(window);
        const QImage image = button->grab().toImage();
        // The centre pixel is clear of the button's frame; the mask drops the pixel's alpha byte.
        EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF, c.shown & 0xFFFFFF) << std::hex
                                                                                                     << c.word;
        qe::gui::term();
    }
}

// Stores a * 10 + b, so the pair (4, 2) the row is built with comes back as 42.
struct ButtonTarget {
    void press(int a, int b) { presses.push_back(a * 10 + b); }
    std::vector<int> presses;
};

TEST_F(FormTest, ButtonsCallTheGameAndOpenSecondForms)
{
    ButtonTarget target;
    // Builds the second form; Maker's make hands the create-form row that task's FormInfo.
    Inspected* other = makeTask([](FormInfo* form) { qe::gui::addElemCSTR(form, "second", ""); });
    struct Maker {
        Inspected* task;
        FormInfo* make() { return task->createFormInfo(); }
    } maker{other};
    Inspected* task = makeTask([&](FormInfo* form) {
        qe::gui::addElemClassCallBack(form, &target, &ButtonTarget::press, 4, 2, "press");
        auto* create = new qe::gui::ElemCreateCB;
        create->label = "open";
        create->callback = qe::gui::CreateFormCallBack::make(&maker, &Maker::make);
        form->elements.push_back(create);
    });
    qe::gui::FormWindow* window = open(task);
    ASSERT_NE(window, nullptr);
    rowWidget<qe::gui::qeCallBackButton>(window)->click();
    EXPECT_EQ(target.presses, std::vector<int>{42});

    auto* opener = rowWidget<qe::gui::qeFormCallBackButton>(window);
    opener->click();
    // While the second form is open, another click must not open a third.
    opener->click();  // the second form is open already
    const std::vector<qe::gui::FormWindow*> windows = formtest::formWindows();
    ASSERT_EQ(windows.size(), 2u);
    qe::gui::FormWindow* second = windows[0] == window ? windows[1] : windows[0];
    // The second form belongs to the button that opened it.
    EXPECT_EQ(second->parentWidget(), opener);
    EXPECT_EQ(rowWidget<qe::gui::qeEditCSTR>(second)->text(), QStringLiteral("second"));
}

// The owner of resource buttons: records what it is handed.
class Holder : public Inspected {
public:
    // Takes its own reference to any non-null resource and records null too, so a failed load
    // shows up as a null entry.
    qe::b32 setResource(qe::resource::ResourceBase* resource) override
    {
        handed.push_back(resource);
        if (resource) resource->addRef();
        return true;
    }
    std::vector<qe::resource::ResourceBase*> handed;
};

class Script : public qe::resource::ResourceT<Script> {
public:
    // Compiled scripts use "bnt"; the file dialog offers "nut" sources beside them.
    static constexpr const char* Extension = "bnt";
    static constexpr const char* TypeName = "Script";
    static constexpr qe::u32 kVersion = 1;
    static constexpr qe::b32 kHeaderless = true;
};

// Every path handed to loadScript, in order; both globals are reset before each round.
std::vector<std::string> g_loaded;
bool g_loadFails = false;

// The loader given to the resource button: it records the path and returns a new Script for it, or
// nullptr while g_loadFails is set.
qe::resource::ResourceBase* loadScript(const char* path)
{
    g_loaded.push_back(path);
    if (g_loadFails) return nullptr;
    auto* script = new Script;
    script->setPath(path);
    return script;
}

TEST_F(FormTest, ResourceButtonLoadsTheCompiledScriptOfTheChosenSource)
{
    // The process id in the folder name keeps test runs that happen at the same time from sharing
    // files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("formdeck resource test " + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // A source and its compiled file side by side: choosing the ".nut" file must load the ".bnt"
    // one.
    std::ofstream(folder / "enemy.nut") << "// source\n";
    std::ofstream(folder / "enemy.bnt") << "compiled";

    auto* holder = new Holder;
    Script* current = new Script;
    // The current resource sets the name in the button's brackets, "boss", and the folder the file
    // dialog opens in.
    current->setPath((folder / "boss.bnt").string());
    holder->rows = [holder, &current](FormInfo* form) {
        qe::gui::addElemResLoad(form, holder, &current, &loadScript);
    };
    qe::gui::FormWindow* window = open(holder);
    ASSERT_NE(window, nullptr);
    auto* button = rowWidget<qe::gui::qeResLoadCallBackButton>(window);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("タスクスクリプト[boss]"));

    // The same choice runs twice: once with a load that works, then with one that fails.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "load fails" : "load succeeds");
        g_loaded.clear();
        g_loadFails = fails;
        holder->handed.clear();
        capture.clear();
        onNextModal<QFileDialog>([&folder](QFileDialog& dialog) {
            EXPECT_EQ(dialog.nameFilters(), QStringList{QStringLiteral("Qe Resource(*.bnt *.nut)")});
            // The dialog opens in the folder of the current resource's path.
            EXPECT_EQ(dialog.directory().absolutePath(), QString::fromStdString(folder.string()));
            dialog.selectFile(QString::fromStdString((folder / "enemy.nut").string()));
            static_cast<QDialog&>(dialog).accept();  // QFileDialog's own accept is protected
        });
        button->click();
        // The loader gets the compiled path, and gets it once, whichever way the load ends.
        ASSERT_EQ(g_loaded, std::vector<std::string>{(folder / "enemy.bnt").string()});
        ASSERT_EQ(holder->handed.size(), 1u);
        if (fails) {
            // A failed load still reaches the holder, as nullptr, and a warning box is shown.
            EXPECT_EQ(holder->handed[0], nullptr);
            ASSERT_EQ(capture.boxes().size(), 1u);
            EXPECT_EQ(capture.boxes()[0].kind, qe::MessageKind::Warning);
            EXPECT_EQ(capture.boxes()[0].text, "ファイルのロードに失敗しました");
        } else {
            // The button gave its own reference back: the holder's is the last.
            ASSERT_NE(holder->handed[0], nullptr);
            EXPECT_EQ(holder->handed[0]->getRefCount(), 1);
            EXPECT_TRUE(capture.boxes().empty());
            // Drops the holder's reference, so the Script made by loadScript is freed before the
            // next round.
            holder->handed[0]->release();
        }
    }

    // Cancel: nothing is loaded.
    g_loaded.clear();
    onNextModal<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    button->click();
    EXPECT_TRUE(g_loaded.empty());

    // Closes the forms before the holder and the current resource are released.
    qe::gui::term();
    holder->release();
    current->release();
    std::filesystem::remove_all(folder);
}

TEST_F(FormTest, ResourceButtonWithoutCurrentResourceShowsEmptyBrackets)
{
    Script* none = nullptr;
    Inspected* task = makeTask([&none](FormInfo* form) {
        // With no owner and no current resource, only the label and empty brackets are shown.
        qe::gui::addElemResLoad(form, nullptr, &none, "テクスチャ");
    });
    qe::gui::FormWindow* window = open(task);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(rowWidget<qe::gui::qeResLoadCallBackButton>(window)->text(), QStringLiteral("テクスチャ[]"));
}

}  // namespace
