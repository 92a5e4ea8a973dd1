// The fixed grid of the form window, the window's size and the cascade of
// window positions.
#include "formFixture.h"

#include <QSizeGrip>

namespace {

using formtest::FormTest;
using formtest::Inspected;
using qe::gui::FormInfo;

// Position and size inside the form window, the frame the grid uses.
QRect rectOf(const QWidget* widget) { return widget->geometry(); }

struct Fields {
    qe::u32 flag = 0;
    int value = 0;
    float slid = 0.5f;
    qe::u32 colour = 0xFFFFFFFFu;
    // The vector row shows three numbers, and X shows 1.000000.
    float vector[3] = {1.0f, 2.0f, 3.0f};
};

// Taken as an element yet matches no known kind, so the form reports it and leaves an empty row.
struct Other : qe::gui::Element {};  // a kind the library does not know

TEST_F(FormTest, EveryKindTakesItsCellsOfTheGrid)
{
    Fields f;
    Inspected* task = makeTask([&f](FormInfo* form) {
        qe::gui::addElemBool(form, &f.flag, "flag", 0);              // y 2
        qe::gui::addElemValue(form, &f.value, "value", 0);           // y 20
        qe::gui::addElemSlider(form, &f.slid, 0.0f, 1.0f, 0.1f, "slid", 0);  // y 38
        auto* colour = new qe::gui::ElemColor;                        // y 56 and 74
        colour->label = "colour";
        colour->color = &f.colour;
        colour->hasAlpha = 1;
        form->elements.push_back(colour);
        qe::gui::addElemVector3(form, f.vector, "vec", 0);            // y 92 to 164
        qe::gui::addElemClassCallBack<Inspected, Inspected>(form, nullptr, nullptr, 0, 0, "button");  // y 182
        qe::gui::addElemCSTR(form, "----", "");                      // y 200
    });
    qe::gui::FormWindow* window = open(task);
    ASSERT_NE(window, nullptr);
    const std::vector<QWidget*> w = formtest::rowWidgets(window);
    // Every row is 18 high and spans x 5 to 300; two-part rows split at 152, three-part rows at 78
    // and 151, the vector's X, Y and Z rows start at 64, and the button runs from 34 to 271.
    const QRect expected[] = {
        {5, 2, 295, 18},                                     // check box
        {5, 20, 147, 18},     {152, 20, 148, 18},            // label, field
        {5, 38, 73, 18},      {78, 38, 73, 18},   {151, 38, 149, 18},  // label, field, slider
        {5, 56, 147, 18},     {152, 56, 148, 18},            // label, swatch
        {5, 74, 73, 18},      {78, 74, 73, 18},   {151, 74, 149, 18},  // "Alpha" row
        {5, 92, 295, 18},                                    // vector header
        {64, 110, 88, 18},    {152, 110, 89, 18},            // X
        {64, 128, 88, 18},    {152, 128, 89, 18},            // Y
        {64, 146, 88, 18},    {152, 146, 89, 18},            // Z
        {5, 164, 295, 18},                                   // footer
        {34, 182, 237, 18},                                  // button
        {5, 200, 295, 18},                                   // text line
    };
    ASSERT_EQ(w.size(), std::size(expected));
    for (std::size_t i = 0; i < w.size(); ++i) {
        EXPECT_EQ(rectOf(w[i]), expected[i]) << "widget " << i;
    }
    EXPECT_EQ(static_cast<QLineEdit*>(w[8])->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(static_cast<QLineEdit*>(w[11])->text(), QStringLiteral("------ vec ------"));
    EXPECT_EQ(static_cast<QLineEdit*>(w[12])->text(), QStringLiteral("X"));
    EXPECT_EQ(static_cast<QLineEdit*>(w[13])->text(), QStringLiteral("1.000000"));
    EXPECT_EQ(static_cast<QLineEdit*>(w[18])->text(), QStringLiteral("-------------------"));
    // The last row ends at 200 + 18 = 218; the outer frame is 54 taller than that.
    EXPECT_EQ(window->frameGeometry().size(), QSize(310, 218 + 54));
}

TEST_F(FormTest, WindowSizeCountsColumnsOfTheFinalOffset)
{
    struct Case {
        int rows;
        QSize size;
    };
    // With no rows the frame is 56 high; 49 rows end at 2 + 49 * 18 = 884, giving 938; 50 rows end
    // at 902, past one column, so a second column of 305 makes the width 615.
    const Case cases[] = {{0, {310, 56}}, {49, {310, 938}}, {50, {615, 956}}, {51, {615, 974}}};
    qe::u32 flag = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        Inspected* task = makeTask([&flag, rows = c.rows](FormInfo* form) {
            for (int i = 0; i < rows; ++i) qe::gui::addElemBool(form, &flag, "flag", 0);
        });
        // Puts every case's window at the same point, so position and size are checked apart from
        // the cascade.
        qe::gui::setWindowPopupPos(qe::Point2{0, 0});
        qe::gui::FormWindow* window = open(task);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->frameGeometry().size(), c.size);  // the outer frame
        EXPECT_EQ(window->pos(), QPoint(0, 0));
        if (c.rows == 51) {
            // The 51st row, at offset 902, opens the second column: x 310, y 2.
            EXPECT_EQ(rectOf(formtest::rowWidgets(window).back()), QRect(310, 2, 295, 18));
        }
        qe::gui::term();
    }
}

TEST_F(FormTest, MultiRowElementStaysInTheColumnOfItsFirstRow)
{
    qe::u32 flag = 0;
    float vector[3] = {};
    Inspected* task = makeTask([&](FormInfo* form) {
        // 49 rows fill the first column up to offset 884, where the vector starts.
        for (int i = 0; i < 49; ++i) qe::gui::addElemBool(form, &flag, "flag", 0);  // up to 884
        qe::gui::addElemVector3(form, vector, "vec", 0);
        qe::gui::addElemBool(form, &flag, "after", 0);
    });
    qe::gui::FormWindow* window = open(task);
    ASSERT_NE(window, nullptr);
    const std::vector<QWidget*> w = formtest::rowWidgets(window);
    ASSERT_EQ(w.size(), 49u + 8u + 1u);
    EXPECT_EQ(rectOf(w[49]), QRect(5, 884, 295, 18));   // header
    // The vector's eight rows stay together; the footer at 956 stays in the first column even
    // though it is past the column's end.
    EXPECT_EQ(rectOf(w[56]), QRect(5, 956, 295, 18));   // footer, past the column's end
    // The element after the vector starts at offset 974, shown in the second column at y 74, just
    // as offset 902 shows at y 2.
    EXPECT_EQ(rectOf(w[57]), QRect(310, 74, 295, 18));  // next element: offset 974
}

TEST_F(FormTest, NullAndUnknownElementsAreReported)
{
    qe::u32 flag = 0;
    Inspected* task = makeTask([&flag](FormInfo* form) {
        form->elements.push_back(nullptr);
        form->elements.push_back(new Other);
        qe::gui::addElemBool(form, &flag, "flag", 0);
    });
    qe::gui::FormWindow* window = open(task);
    ASSERT_NE(window, nullptr);
    // One failed check for the null entry and one for the unknown kind, in that order.
    EXPECT_EQ(capture.failedChecks(),
              (std::vector<std::string>{"フォームの要素が取れない。なんか異常", "フォーム要素が未知の型です"}));
    // The null entry takes no row, the unknown one an empty row.
    const std::vector<QWidget*> w = formtest::rowWidgets(window);
    ASSERT_EQ(w.size(), 1u);
    // The flag row is at y 20, not 2, because the unknown element took the first row.
    EXPECT_EQ(rectOf(w[0]), QRect(5, 20, 295, 18));
}

TEST_F(FormTest, WindowsOpenInACascade)
{
    qe::u32 flag = 0;
    const auto rows = [&flag](FormInfo* form) { qe::gui::addElemBool(form, &flag, "flag", 0); };
    for (int n = 1; n <= 27; ++n) {
        qe::gui::FormWindow* window = open(makeTask(rows));
        ASSERT_NE(window, nullptr);
        // Each window opens 20 further right and down than the one before; the 27th goes back to
        // (0, 0).
        const int expected = n <= 26 ? 20 * (n - 1) : 0;
        EXPECT_EQ(window->pos(), QPoint(expected, expected)) << "form " << n;
    }
    qe::gui::term();

    // Under this policy x stays at the popup point's 7 and y steps by 40, going back to 0 on the
    // fourth window.
    qe::gui::setWindowPolicy(0, 40, qe::Point2{1000, 100});
    qe::gui::setWindowPopupPos(qe::Point2{7, 0});
    for (const int y : {0, 40, 80, 0}) {
        qe::gui::FormWindow* window = open(makeTask(rows));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->pos(), QPoint(7, y));
    }
}

TEST_F(FormTest, SizeGripStaysInTheCornerAndRowsStayPut)
{
    qe::u32 flag = 0;
    qe::gui::FormWindow* window = open(makeTask([&flag](FormInfo* form) {
        qe::gui::addElemBool(form, &flag, "flag", 0);
    }));
    ASSERT_NE(window, nullptr);
    auto* grip = window->findChild<QSizeGrip*>();
    ASSERT_NE(grip, nullptr);
    window->resize(500, 400);
    // After the resize the grip's bottom-right pixel is the window's own corner (499, 399).
    EXPECT_EQ(grip->geometry().bottomRight(), QPoint(499, 399));
    // The row keeps its fixed cell; the grid does not stretch with the window.
    EXPECT_EQ(rectOf(formtest::rowWidgets(window)[0]), QRect(5, 2, 295, 18));
}

}  // namespace
