// The graphics page: defaults by shader version, the resolution lists, presets
// both ways, and that hand-set boxes survive rewrites of the controls.
#include "DlgRender.h"
#include "configFakes.h"
#include "guiApp.h"
#include "testFiles.h"
#include "winDebug.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvik::test;

namespace {

// Each test gets its own fixture, so the settings folder starts empty and the fake display starts
// from the values below. Tests change the folder or the display before calling openPage, because
// the page reads both only while it is built.
class RenderPageTest : public ::testing::Test {
protected:
    // Runs before any test body, so every page is created after application() has been called.
    RenderPageTest() { application(); }

    // Builds and initialises a fresh page over the current display and folder, then shows it so
    // the boxes have laid-out sizes for clickBox.
    std::unique_ptr<CDlgRender> openPage()
    {
        auto page = std::make_unique<CDlgRender>(
            std::make_unique<qe::RenderDevice>(std::make_unique<FakeDisplaySource>(display)), folder.path());
        page->OnInitDialog();
        page->show();
        return page;
    }

    // Controls are found by object name, which is the id as decimal text. findChild gives null for
    // a missing id or another widget type, and the tests dereference the result directly, so such
    // a lookup crashes the test.
    static QComboBox* list(CDlgRender& page, int id) { return page.findChild<QComboBox*>(QString::number(id)); }
    static QCheckBox* box(CDlgRender& page, int id) { return page.findChild<QCheckBox*>(QString::number(id)); }

    // Clicks the indicator: a box wider than its caption ignores clicks beside it.
    static void clickBox(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

    // Keeps display order, so comparisons check order as well as content.
    static QStringList items(QComboBox* combo)
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i) {
            texts << combo->itemText(i);
        }
        return texts;
    }

    // The eleven preset values as the controls show them.
    static std::vector<int> presetValues(CDlgRender& page)
    {
        std::vector<int> values;
        // This order fixes the order of every expected row: nine boxes as 0 or 1, then the indexes
        // of lists 1015 and 1010. In preset 4's row, the trailing 2, 2 are those two list indexes.
        for (int id : {1003, 1013, 1011, 1012, 1014, 1004, 1005, 1006, 1020}) {
            values.push_back(box(page, id)->isChecked() ? 1 : 0);
        }
        values.push_back(list(page, 1015)->currentIndex());
        values.push_back(list(page, 1010)->currentIndex());
        return values;
    }

    SettingsFolder folder;
    FakeDisplay display{true, true, 3, sampleAdapterModes()};
};

// The seven sizes the resolution list offers whenever full screen is off, whatever modes the
// adapter has.
const QStringList kWindowedItems = {"640 * 360",   "800 * 450",  "1024 * 576", "1280 * 720",
                                    "1440 * 810", "1600 * 900", "1920 * 1080"};

}  // namespace

TEST_F(RenderPageTest, DefaultsByPixelShaderVersion)
{
    struct Case {
        unsigned pixelShader;
        bool deviceCreated;
        const char* resolution;
        int preset;
        std::vector<int> values;
    };
    // Pixel shader 3 or above with a created device gives 1024 * 576 and preset 3. Shader 2, or no
    // device, gives 800 * 450 and preset 1, whose eleven values are all zero.
    const Case cases[] = {
        {3, true, "1024 * 576", 3, {1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1}},
        {4, true, "1024 * 576", 3, {1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1}},
        {2, true, "800 * 450", 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {3, false, "800 * 450", 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        display.pixelShaderMajor = c.pixelShader;
        display.device = c.deviceCreated;
        auto page = openPage();
        // No render.ini is written here, so in every case full screen stays off and the list is
        // the windowed one.
        EXPECT_FALSE(box(*page, 1018)->isChecked());
        EXPECT_EQ(items(list(*page, 1001)), kWindowedItems);
        EXPECT_EQ(list(*page, 1001)->currentText(), c.resolution);
        EXPECT_EQ(list(*page, 1002)->currentIndex(), c.preset);
        EXPECT_EQ(presetValues(*page), c.values);
        // Boxes 1016, 1017 and 1019 lie outside the presets and keep the same defaults whatever
        // the shader.
        EXPECT_TRUE(box(*page, 1016)->isChecked());
        EXPECT_TRUE(box(*page, 1017)->isChecked());
        EXPECT_FALSE(box(*page, 1019)->isChecked());
    }
}

TEST_F(RenderPageTest, PageHasItsTemplateSize)
{
    auto page = openPage();
    EXPECT_EQ(page->minimumSize(), tolvik::dialogUnitsToPixels(247, 186));
}

TEST_F(RenderPageTest, FailedDeviceIsReportedOnTheDebuggerOutput)
{
    struct Case {
        bool direct3D;
        bool displayMode;
        const char* report;  // null: nothing is reported
        bool fullScreenOffered;
    };
    const Case cases[] = {
        {false, true, "ASSERT:Direct3Dオブジェクトの生成に失敗", false},
        {true, true, "ASSERT:Direct3Dデバイスの生成に失敗", true},
        {true, false, nullptr, true},  // the display mode could not be read
    };
    for (const Case& c : cases) {
        display.direct3D = c.direct3D;
        display.displayMode = c.displayMode;
        display.device = false;
        std::string output;
        // The listener is removed right after the page is built, so only output from construction
        // is collected.
        const int listener = win::addDebugOutputListener([&](const std::string& line) { output += line; });
        auto page = openPage();
        win::removeDebugOutputListener(listener);
        if (c.report) {
            EXPECT_NE(output.find(c.report), std::string::npos) << output;
            // The report also carries the device source file name.
            EXPECT_NE(output.find("qeRenderDevice.cpp("), std::string::npos) << output;
        } else {
            // A display mode that cannot be read produces no assertion line at all.
            EXPECT_EQ(output.find("ASSERT:"), std::string::npos) << output;
        }
        // Only a missing Direct3D object disables full screen; a failed device still offers it.
        EXPECT_EQ(box(*page, 1018)->isEnabled(), c.fullScreenOffered);
        // display.device is false in every case, so the size falls back as it does for shader 2.
        EXPECT_EQ(list(*page, 1001)->currentText(), "800 * 450");
    }
}

TEST_F(RenderPageTest, FullScreenListFromAdapterModes)
{
    // A width of 1 matches no offered mode, which forces the fallback selection.
    folder.write("render.ini", "FullScreen = true\nResolutionW = 1\n");
    auto page = openPage();
    EXPECT_TRUE(box(*page, 1018)->isChecked());
    // Deduplicated, 16:9 and 16:10 only, by pixel count; 16:10 marked.
    EXPECT_EQ(items(list(*page, 1001)),
              (QStringList{"1280 * 720", "1280 * 800  (非推奨)", "1440 * 900  (非推奨)", "1600 * 900",
                           "1920 * 1080", "1920 * 1200  (非推奨)", "2560 * 1600  (非推奨)"}));
    // Index 3 of this list is 1600 * 900; the same index on the windowed list is 1280 * 720.
    EXPECT_EQ(list(*page, 1001)->currentIndex(), 3);  // the saved size is not offered

    // Leaving full screen swaps in the windowed list and selects its index 3, 1280 * 720.
    clickBox(box(*page, 1018));
    EXPECT_EQ(items(list(*page, 1001)), kWindowedItems);
    EXPECT_EQ(list(*page, 1001)->currentText(), "1280 * 720");

    // Coming back picks the largest 16:9 mode rather than index 3, which here would be 1600 * 900.
    clickBox(box(*page, 1018));
    EXPECT_EQ(list(*page, 1001)->currentText(), "1920 * 1080");  // the largest 16:9 mode
}

TEST_F(RenderPageTest, FullScreenDefaultEntryWithoutWideModes)
{
    // Two 16:10 modes and one 4:3 mode; the 4:3 one is dropped, leaving two entries.
    display.modes = {{1280, 800, 60}, {1920, 1200, 60}, {1024, 768, 60}};
    folder.write("render.ini", "FullScreen = true\nResolutionW = 1\n");
    auto page = openPage();
    EXPECT_EQ(items(list(*page, 1001)), (QStringList{"1280 * 800  (非推奨)", "1920 * 1200  (非推奨)"}));
    // Fewer than four entries and no match: the list keeps its default, the last one.
    EXPECT_EQ(list(*page, 1001)->currentText(), "1920 * 1200  (非推奨)");
}

TEST_F(RenderPageTest, NoFullScreenModesMeansWindowedOnly)
{
    // 1366 * 768 is not exactly 16:9 (1366 * 9 = 12294 but 768 * 16 = 12288), so neither mode
    // qualifies.
    display.modes = {{1024, 768, 60}, {1366, 768, 60}};
    folder.write("render.ini", "FullScreen = true\n");
    auto page = openPage();
    // FullScreen = true in the file cannot turn on a box that has no modes to offer.
    EXPECT_FALSE(box(*page, 1018)->isEnabled());
    EXPECT_FALSE(box(*page, 1018)->isChecked());
    EXPECT_EQ(items(list(*page, 1001)), kWindowedItems);
}

TEST_F(RenderPageTest, SavedResolutionIsSelectedOrEntryThree)
{
    struct Case {
        const char* ini;
        const char* selected;
    };
    // 1600 * 900 is offered and selected. 1280 * 800 is not on the windowed list, so entry three,
    // 1280 * 720, is taken. A saved 16:10 full-screen size matches its entry despite the marker
    // text.
    const Case cases[] = {
        {"ResolutionW = 1600\nResolutionH = 900\n", "1600 * 900"},
        {"ResolutionW = 1280\nResolutionH = 800\n", "1280 * 720"},
        {"FullScreen = true\nResolutionW = 1920\nResolutionH = 1200\n", "1920 * 1200  (非推奨)"},
    };
    for (const Case& c : cases) {
        folder.write("render.ini", c.ini);
        auto page = openPage();
        EXPECT_EQ(list(*page, 1001)->currentText(), c.selected) << c.ini;
    }
}

TEST_F(RenderPageTest, PresetsSetTheirElevenValuesAndKeepTheRest)
{
    // Row n - 1 holds the eleven values of preset n, in presetValues order.
    const std::vector<std::vector<int>> expected = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
        {1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1},
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2},
    };
    auto page = openPage();
    // A resolution picked by hand, which the presets must not touch.
    list(*page, 1001)->setCurrentIndex(5);
    // Boxes outside the presets, clicked by hand just before.
    clickBox(box(*page, 1016));
    clickBox(box(*page, 1017));
    clickBox(box(*page, 1019));
    for (int preset = 1; preset <= 4; ++preset) {
        // Setting the index emits the change signal, so this applies the preset as a user choice
        // would.
        list(*page, 1002)->setCurrentIndex(preset);
        EXPECT_EQ(presetValues(*page), expected[preset - 1]) << preset;
        // Writing the preset's values into the controls must not send the list back to index 0.
        EXPECT_EQ(list(*page, 1002)->currentIndex(), preset);
        EXPECT_EQ(list(*page, 1001)->currentIndex(), 5);
        EXPECT_FALSE(box(*page, 1016)->isChecked());
        EXPECT_FALSE(box(*page, 1017)->isChecked());
        EXPECT_TRUE(box(*page, 1019)->isChecked());
    }
    list(*page, 1002)->setCurrentIndex(0);  // "カスタム" changes nothing
    // The values stay those of preset 4, set in the last loop pass.
    EXPECT_EQ(presetValues(*page), expected[3]);
}

TEST_F(RenderPageTest, HandChangesFollowThePresetList)
{
    auto page = openPage();
    // The steps below assume the page opens on preset 3, so the test stops if it does not.
    ASSERT_EQ(list(*page, 1002)->currentIndex(), 3);
    // Moving any one of the eleven values away from the preset turns the list to index 0; moving
    // it back restores 3.
    clickBox(box(*page, 1003));
    EXPECT_EQ(list(*page, 1002)->currentIndex(), 0);
    clickBox(box(*page, 1003));
    EXPECT_EQ(list(*page, 1002)->currentIndex(), 3);
    // List 1015 is 1 in preset 3, so index 2 no longer matches.
    list(*page, 1015)->setCurrentIndex(2);
    EXPECT_EQ(list(*page, 1002)->currentIndex(), 0);
    // With both lists at 2 and the eighth value, 1006, now on, the eleven values equal preset 4's
    // row, so the list shows 4 without being chosen.
    list(*page, 1010)->setCurrentIndex(2);
    clickBox(box(*page, 1006));
    EXPECT_EQ(list(*page, 1002)->currentIndex(), 4);
    // Box 1016 is not one of the eleven values, so clicking it leaves the preset alone.
    clickBox(box(*page, 1016));
    EXPECT_EQ(list(*page, 1002)->currentIndex(), 4);
}

TEST_F(RenderPageTest, FullScreenToggleKeepsClickedBoxes)
{
    auto page = openPage();
    // Both boxes are flipped from their defaults. The full-screen box is then clicked twice, which
    // rebuilds the resolution list both ways.
    clickBox(box(*page, 1017));
    clickBox(box(*page, 1019));
    clickBox(box(*page, 1018));
    clickBox(box(*page, 1018));
    EXPECT_FALSE(box(*page, 1017)->isChecked());
    EXPECT_TRUE(box(*page, 1019)->isChecked());
    // The saved lines must carry the two flipped states.
    ASSERT_TRUE(page->saveRenderSettings());
    const std::string text = folder.read("render.ini");
    EXPECT_NE(text.find("DisableAero = false\n"), std::string::npos);
    EXPECT_NE(text.find("SMAA = true\n"), std::string::npos);
}

TEST_F(RenderPageTest, OutOfRangeQualityShowsAndSavesTheGamesLevel)
{
    // Both values lie outside the lists' range, one above it and one below.
    folder.write("render.ini", "Star = 5\nSSAO = -3\n");
    auto page = openPage();
    EXPECT_EQ(list(*page, 1015)->currentText(), "高");
    EXPECT_EQ(list(*page, 1010)->currentText(), "無効");
    // Saving clamps into 0..2, so 5 is written as 2 and -3 as 0.
    ASSERT_TRUE(page->saveRenderSettings());
    const std::string text = folder.read("render.ini");
    EXPECT_NE(text.find("Star = 2\nSSAO = 0\n"), std::string::npos) << text;
}

TEST_F(RenderPageTest, SavesTheSelectedFullScreenMode)
{
    // The marked 16:10 entry is selected, so saving must turn its text back into 1920 and 1200.
    folder.write("render.ini", "FullScreen = true\nResolutionW = 1920\nResolutionH = 1200\nSMAA = true\n");
    auto page = openPage();
    ASSERT_TRUE(page->saveRenderSettings());
    // Read back into a zeroed record, so every checked field comes from the file.
    tolvik::RenderSettings back{};
    tolvik::readRenderIni(folder.file("render.ini"), back);
    EXPECT_EQ(back.ResolutionW, 1920);
    EXPECT_EQ(back.ResolutionH, 1200);
    EXPECT_EQ(back.FullScreen, 1);
    EXPECT_EQ(back.SMAA, 1);
}
