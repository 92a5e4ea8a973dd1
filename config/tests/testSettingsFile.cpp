// Line syntax, keys, defaults and the input-name table of the settings files.
#include "SettingsFile.h"
#include "testFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tolvik;
using tolvik::test::SettingsFolder;

namespace {

// Values are in file order from ResolutionW to SSAO. No line in the tests writes a 7 * 7
// resolution, so any field a case leaves alone plainly keeps its start value.
RenderSettings sampleRecord()
{
    return {7, 7, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 2, 1};
}

}  // namespace

// The key runs to the first blank and the value starts after the last blank, with the line ending
// dropped. A line without a blank has an empty key and the whole text as value. A trailing blank
// leaves an empty value, and leading blanks leave an empty key.
TEST(SettingsLineSplit, KeyBeforeFirstBlankValueAfterLastBlank)
{
    struct Case {
        const char* line;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"Shadow = true\n", "Shadow", "true"},
        {"Shadow = true\r\n", "Shadow", "true"},
        {"ResolutionW = 1920 1080\n", "ResolutionW", "1080"},
        {"ResolutionW 1920\n", "ResolutionW", "1920"},
        {"ResolutionW=1920\n", "", "ResolutionW=1920"},
        {"ResolutionW = 1920 \n", "ResolutionW", ""},
        {"\n", "", ""},
        {"  Shadow = true\n", "", "true"},
    };
    for (const Case& c : cases) {
        const SettingsLine line = splitSettingsLine(c.line);
        EXPECT_EQ(line.key, c.key) << c.line;
        EXPECT_EQ(line.value, c.value) << c.line;
    }
}

// Leading blanks and a sign are accepted, and reading stops at the first non-digit. Text without a
// number gives 0, and a number too large for int gives INT_MAX.
TEST(SettingsLineSplit, IntegerConversion)
{
    EXPECT_EQ(parseIntegerValue("1920"), 1920);
    EXPECT_EQ(parseIntegerValue("-3"), -3);
    EXPECT_EQ(parseIntegerValue("+12abc"), 12);
    EXPECT_EQ(parseIntegerValue("abc"), 0);
    EXPECT_EQ(parseIntegerValue(""), 0);
    EXPECT_EQ(parseIntegerValue("  42"), 42);
    EXPECT_EQ(parseIntegerValue("99999999999999"), INT_MAX);
}

// A boolean becomes 1 only for the exact text true. Any other value, even TRUE or 1, sets 0 rather
// than leaving the field as it was. Keys are case-sensitive, lines without a key are ignored, and
// the last of repeated keys wins. Quality values are stored as read, so 5 and -3 stay as they are.
TEST(RenderIni, ParseTable)
{
    struct Case {
        const char* text;
        RenderSettings expected;
    };
    const RenderSettings start = sampleRecord();
    // Copies the start record and applies one change, so each case states only what differs.
    auto with = [&](auto change) {
        RenderSettings s = start;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"FullScreen = TRUE\n", with([](RenderSettings& s) { s.FullScreen = 0; })},
        {"FullScreen = 1\n", with([](RenderSettings& s) { s.FullScreen = 0; })},
        {"Water = true\n", with([](RenderSettings& s) { s.Water = 1; })},
        {"fullscreen = false\n", start},
        {"ResolutionW=1920\n", start},
        {"ResolutionW = 1920 \n", with([](RenderSettings& s) { s.ResolutionW = 0; })},
        {"ResolutionW = 1920 1080\n", with([](RenderSettings& s) { s.ResolutionW = 1080; })},
        {"Shadow = false\nShadow = true\n", with([](RenderSettings& s) { s.Shadow = 1; })},
        {"Shadow = true\nShadow = false\n", with([](RenderSettings& s) { s.Shadow = 0; })},
        {"Star = 5\nSSAO = -3\n", with([](RenderSettings& s) { s.Star = 5; s.SSAO = -3; })},
        {"Unknown = 3\n\nno blanks\n", start},
        {"ResolutionH = 1200\r\n", with([](RenderSettings& s) { s.ResolutionH = 1200; })},
    };
    for (const Case& c : cases) {
        // A fresh folder per case, so no file from an earlier case is read.
        SettingsFolder folder;
        folder.write("render.ini", c.text);
        // Starting from the sample record shows which fields a line leaves untouched.
        RenderSettings settings = start;
        readRenderIni(folder.file("render.ini"), settings);
        EXPECT_EQ(settings, c.expected) << c.text;
    }
}

TEST(RenderIni, LongLineIsReadInPieces)
{
    SettingsFolder folder;
    // 511 characters fill one read; the rest is a line of its own.
    const std::string filler(511 - 6, 'x');
    folder.write("render.ini", "Glare " + filler + "SM30 = true\n");
    RenderSettings settings{};
    // Set to 1 so that the 0 afterwards proves the first piece was read.
    settings.Glare = 1;
    readRenderIni(folder.file("render.ini"), settings);
    EXPECT_EQ(settings.SM30, 1);
    EXPECT_EQ(settings.Glare, 0);
}

TEST(RenderIni, MissingFileKeepsRecord)
{
    SettingsFolder folder;
    RenderSettings settings = sampleRecord();
    // With no file, nothing is written into the record.
    readRenderIni(folder.file("render.ini"), settings);
    EXPECT_EQ(settings, sampleRecord());
}

TEST(RenderIni, WritesSeventeenLinesInOrder)
{
    SettingsFolder folder;
    // Both resolution fields are 0 here; the written sizes come from the text argument.
    RenderSettings values{0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1};
    ASSERT_TRUE(writeRenderIni(folder.file("render.ini"), "1280 * 720", values));
    // Booleans are written as true or false and numbers in decimal, one key per line in field
    // order.
    EXPECT_EQ(folder.read("render.ini"),
              "ResolutionW = 1280\nResolutionH = 720\nFullScreen = false\nShadow = true\nWater = true\n"
              "EnvEffect = true\nGlare = true\nHDR = true\nSM30 = true\nManyLight = true\n"
              "ManyShadow = false\nDispFPS = true\nDisableAero = true\nSMAA = false\nDOF = true\n"
              "Star = 1\nSSAO = 1\n");
}

TEST(RenderIni, WriteReadRoundTripAndQualityNeverNegative)
{
    SettingsFolder folder;
    RenderSettings values = sampleRecord();
    // Written as true and read back as 1.
    values.FullScreen = 5;  // any non-zero is on
    values.Star = -1;       // a list without selection
    values.SSAO = 7;
    ASSERT_TRUE(writeRenderIni(folder.file("render.ini"), "1920 * 1200  (非推奨)", values));
    const std::string text = folder.read("render.ini");
    // Quality levels are clamped into 0..2 on writing, so -1 becomes 0 and 7 becomes 2.
    EXPECT_NE(text.find("Star = 0\n"), std::string::npos);
    EXPECT_NE(text.find("SSAO = 2\n"), std::string::npos);
    EXPECT_EQ(text.find("-1"), std::string::npos);

    RenderSettings back{};
    // The marker after the size does not reach the file, so the sizes read back are 1920 and 1200.
    readRenderIni(folder.file("render.ini"), back);
    RenderSettings expected = sampleRecord();
    expected.ResolutionW = 1920;
    expected.ResolutionH = 1200;
    expected.FullScreen = 1;
    expected.Star = 0;
    expected.SSAO = 2;
    EXPECT_EQ(back, expected);
}

TEST(RenderIni, ResolutionText)
{
    struct Case {
        const char* text;
        int width;
        int height;
    };
    const Case cases[] = {
        {"1280 * 720", 1280, 720},
        {"1920 * 1200  (非推奨)", 1920, 1200},
        {"640 * 360", 640, 360},
        {"15360 * 10240  (非推奨)", 15360, 10240},
    };
    for (const Case& c : cases) {
        // Starting at -1 makes an untouched output visible.
        int width = -1;
        int height = -1;
        parseResolutionText(c.text, width, height);
        EXPECT_EQ(width, c.width) << c.text;
        EXPECT_EQ(height, c.height) << c.text;
    }
}

TEST(InputNames, TableRows)
{
    struct Case {
        const char* name;
        int entry;
        int code;
    };
    // Entries 0 to 31 are the buttons and 32 to 35 the four directions, all with code 0. Keyboard
    // names follow from entry 36 with their key codes. Later names such as BACKSPACE at 180 reuse
    // the code of an earlier name, here BACK's 14.
    const Case cases[] = {
        {"Btn0", 0, 0},       {"Btn31", 31, 0},      {"PovUp", 32, 0},       {"PovLeft", 35, 0},
        {"ESCAPE", 36, 1},    {"1", 37, 2},          {"0", 46, 11},          {"BACK", 49, 14},
        {"RETURN", 63, 28},   {"A", 65, 30},         {"S", 66, 31},          {"D", 67, 32},
        {"Z", 79, 44},        {"SPACE", 92, 57},     {"OEM_102", 119, 86},   {"PREVTRACK", 132, 144},
        {"UP", 156, 200},     {"LEFT", 158, 203},    {"RIGHT", 159, 205},    {"DOWN", 161, 208},
        {"MEDIASELECT", 179, 237}, {"BACKSPACE", 180, 14}, {"LALT", 182, 0x38}, {"RALT", 188, 0xB8},
        {"CIRCUMFLEX", 195, 144},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findInputName(c.name), c.entry) << c.name;
        EXPECT_STREQ(inputName(c.entry), c.name);
        EXPECT_EQ(inputKeyCode(c.entry), c.code) << c.name;
    }
    // Name lookup is case-sensitive, and an empty name matches nothing.
    EXPECT_EQ(findInputName("btn5"), kNoEntry);
    EXPECT_EQ(findInputName(""), kNoEntry);
    // Entries outside 0..kInputNameCount - 1 have no name and code 0.
    EXPECT_EQ(inputName(-1), nullptr);
    EXPECT_EQ(inputName(kInputNameCount), nullptr);
    EXPECT_EQ(inputKeyCode(kInputNameCount), 0);
}

TEST(InputNames, KeyCodesRiseThroughThePrimaryNames)
{
    // The 144 primary names carry strictly rising codes, so each code appears on only one primary
    // name.
    for (int entry = kFirstKeyEntry + 1; entry < kFirstKeyEntry + 144; ++entry) {
        EXPECT_LT(inputKeyCode(entry - 1), inputKeyCode(entry)) << inputName(entry);
    }
    // Every alternative name shares its code with an earlier entry.
    for (int entry = kFirstKeyEntry + 144; entry < kInputNameCount; ++entry) {
        bool shared = false;
        for (int earlier = kFirstKeyEntry; earlier < kFirstKeyEntry + 144; ++earlier) {
            shared = shared || inputKeyCode(earlier) == inputKeyCode(entry);
        }
        EXPECT_TRUE(shared) << inputName(entry);
    }
}

// Actions by index are 0 Attack, 1 Jump and 9 Left, as the writer test's line order shows.
TEST(ControlIni, ParseTable)
{
    struct Case {
        const char* text;
        int action;
        int entry;
    };
    // An unknown name stores kNoEntry rather than leaving the action as it was, and the last line
    // for a key wins.
    const Case cases[] = {
        {"Jump = Btn5\n", 1, 5},
        {"Jump = PovLeft\n", 1, 35},
        {"Jump = RETURN\n", 1, 63},
        {"Jump = BACKSPACE\n", 1, 180},
        {"Jump = btn5\n", 1, kNoEntry},
        {"Attack = Nothing\n", 0, kNoEntry},
        {"Left = Btn1\nLeft = Btn2\n", 9, 2},
        {"Left = Btn1\r\n", 9, 1},
    };
    for (const Case& c : cases) {
        SettingsFolder folder;
        // The leading line has an unknown key and must change nothing.
        folder.write("control.ini", std::string("Unknown = Btn3\n") + c.text);
        ControlIndexes indexes;
        // 99 marks an action that no line touched.
        indexes.fill(99);
        ASSERT_TRUE(readControlIni(folder.file("control.ini"), indexes)) << c.text;
        for (int action = 0; action < kActionCount; ++action) {
            // Only the action named by the case changes.
            EXPECT_EQ(indexes[action], action == c.action ? c.entry : 99) << c.text << " action " << action;
        }
    }
}

TEST(ControlIni, MissingFileLeavesIndexes)
{
    SettingsFolder folder;
    ControlIndexes indexes;
    indexes.fill(7);
    // A missing file returns false and leaves every index as it was.
    EXPECT_FALSE(readControlIni(folder.file("control.ini"), indexes));
    for (int index : indexes) {
        EXPECT_EQ(index, 7);
    }
}

TEST(ControlIni, WritesTenLinesAndUnboundActionsAsNoName)
{
    SettingsFolder folder;
    // kNoEntry is written as an empty name after the blank. Entry 195 is written by its own
    // alternative name, not by the primary name sharing its code.
    const ControlIndexes indexes = {1, 0, 2, 5, 3, kNoEntry, 32, 33, 34, 195};
    ASSERT_TRUE(writeControlIni(folder.file("control.ini"), indexes));
    EXPECT_EQ(folder.read("control.ini"),
              "Attack = Btn1\nJump = Btn0\nBullet = Btn2\nSkillChange = Btn5\nSpecial = Btn3\n"
              "Pause = \nUp = PovUp\nRight = PovRight\nDown = PovDown\nLeft = CIRCUMFLEX\n");
    ControlIndexes back;
    back.fill(0);
    // The empty name reads back as kNoEntry, so the whole array round-trips.
    ASSERT_TRUE(readControlIni(folder.file("control.ini"), back));
    EXPECT_EQ(back, indexes);
}

TEST(ControlIni, EveryNameRoundTrips)
{
    SettingsFolder folder;
    // Every entry, alternatives included, is written to all ten actions and read back by name; the
    // file is overwritten on each pass.
    for (int entry = 0; entry < kInputNameCount; ++entry) {
        ControlIndexes indexes;
        indexes.fill(entry);
        ASSERT_TRUE(writeControlIni(folder.file("control.ini"), indexes));
        ControlIndexes back;
        back.fill(kNoEntry);
        ASSERT_TRUE(readControlIni(folder.file("control.ini"), back));
        EXPECT_EQ(back, indexes) << inputName(entry);
    }
}

TEST(MainIni, AlwaysConfig)
{
    struct Case {
        const char* text;  // null: no file
        bool expected;
    };
    // The result is true when the file is missing, empty or lacks the key. The key is
    // case-sensitive, False with a capital counts as false, and the last line wins.
    const Case cases[] = {
        {nullptr, true},
        {"", true},
        {"Other = false\n", true},
        {"AlwaysConfig = false\n", false},
        {"AlwaysConfig = true\n", true},
        {"AlwaysConfig = False\n", false},
        {"AlwaysConfig = false\nAlwaysConfig = true\n", true},
        {"alwaysconfig = false\n", true},
    };
    for (const Case& c : cases) {
        SettingsFolder folder;
        if (c.text) {
            folder.write("main.ini", c.text);
        }
        EXPECT_EQ(readAlwaysConfig(folder.file("main.ini")), c.expected) << (c.text ? c.text : "(no file)");
    }
}

TEST(MainIni, WritesOneLine)
{
    SettingsFolder folder;
    // Each call replaces the file with one line.
    ASSERT_TRUE(writeAlwaysConfig(folder.file("main.ini"), false));
    EXPECT_EQ(folder.read("main.ini"), "AlwaysConfig = false\n");
    ASSERT_TRUE(writeAlwaysConfig(folder.file("main.ini"), true));
    EXPECT_EQ(folder.read("main.ini"), "AlwaysConfig = true\n");
}

TEST(SettingsWriters, FailWhenTheFileCannotBeCreated)
{
    SettingsFolder folder;
    // path() ends with a separator here, so this names a folder that does not exist.
    const std::string missingFolder = folder.path() + "missing/";
    EXPECT_FALSE(writeAlwaysConfig(missingFolder + "main.ini", true));
    EXPECT_FALSE(writeControlIni(missingFolder + "control.ini", ControlIndexes{}));
    EXPECT_FALSE(writeRenderIni(missingFolder + "render.ini", "1280 * 720", RenderSettings{}));
    // No writer leaves a file behind in the existing folder.
    EXPECT_EQ(folder.fileCount(), 0);
}
