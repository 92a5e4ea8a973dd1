// Settings files as the game reads them, and the sound.ini writer.
#include "SysSettings.h"
#include "keyArray.h"
#include "qeDebug.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Fixture giving each test its own scratch folder, so the settings readers and writers work on
// real files instead of streams.
class SettingsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name go into the folder name, so parallel runs and sibling
        // tests never share files.
        folder = fs::temp_directory_path() / ("zidore_settings_" + std::to_string(getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left from an earlier aborted run before the folder is recreated empty.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string write(const char* name, const std::string& text)
    {
        const fs::path path = folder / name;
        // Binary mode keeps "\r\n" in the cases byte for byte, so the CRLF handling of the readers
        // is really exercised.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // Reads a file back whole in binary mode, so the exact bytes the sound writer produced can be
    // compared, line endings included.
    std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder;
};

// The key is the text before the first blank and the value is the last blank-separated word, e.g.
// "ResolutionW = 1920 1080" gives key "ResolutionW" and value "1080".
TEST(SettingsLineSyntax, KeyBeforeTheFirstBlankValueIsTheLastWord)
{
    struct Case {
        const char* line;
        const char* key;
        const char* value;
    };
    // A line with no blank before its content yields an empty key and the whole line as the value.
    // A leading blank gives an empty key too, though the value is still the last word.
    const Case cases[] = {
        {"ResolutionW = 1920\n", "ResolutionW", "1920"},
        {"ResolutionW 1920\n", "ResolutionW", "1920"},
        {"ResolutionW = 1920 1080\n", "ResolutionW", "1080"},
        {"ResolutionW = 1920 \n", "ResolutionW", "1920"},   // trailing blank
        {"ResolutionW = 1920\r\n", "ResolutionW", "1920"},  // CRLF
        {"ResolutionW = 1920 \t \r\n", "ResolutionW", "1920"},
        {"ResolutionW=1920\n", "", "ResolutionW=1920"},     // no blank: no key
        {"ResolutionW\t=\t1920\n", "", "ResolutionW\t=\t1920"},
        {" ResolutionW = 1920\n", "", "1920"},
        {"\n", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const SettingsLine line = splitSettingsLine(c.line, false);
        EXPECT_EQ(line.key, c.key) << '"' << c.line << '"';
        EXPECT_EQ(line.value, c.value) << '"' << c.line << '"';
    }
    // With the second argument true a tab separates key and value. The false cases above show a
    // tab alone does not.
    EXPECT_EQ(splitSettingsLine("SEVolume\t80\n", true).key, "SEVolume");
    EXPECT_EQ(splitSettingsLine("SEVolume\t80\n", true).value, "80");
}

TEST(SettingsLineSyntax, LeadingIntegerIsAtoiWithoutOverflow)
{
    EXPECT_EQ(leadingInteger("1920"), 1920);
    EXPECT_EQ(leadingInteger("  -3"), -3);
    EXPECT_EQ(leadingInteger("12abc"), 12);
    EXPECT_EQ(leadingInteger("abc"), 0);
    EXPECT_EQ(leadingInteger(""), 0);
    // Values past the 32-bit range saturate at INT_MAX or INT_MIN instead of wrapping.
    EXPECT_EQ(leadingInteger("99999999999999"), 2147483647);
    EXPECT_EQ(leadingInteger("-99999999999999"), -2147483647 - 1);
}

TEST_F(SettingsFiles, RenderIniLines)
{
    struct Case {
        const char* text;
        qe::s32 RenderSettings::*field;
        qe::s32 expected;
    };
    // Keys are matched with case, and only the exact word "true" sets a flag. Lines without a key
    // leave the default, e.g. 1280 for ResolutionW. Star and SSAO come back inside 0..2, so 5
    // reads as 2 and -3 as 0.
    const Case cases[] = {
        {"ResolutionW = 1920\n", &RenderSettings::ResolutionW, 1920},
        {"ResolutionW = 1920 \n", &RenderSettings::ResolutionW, 1920},
        {"ResolutionH = 1080\r\n", &RenderSettings::ResolutionH, 1080},
        {"ResolutionW = 1920 1080\n", &RenderSettings::ResolutionW, 1080},
        {"ResolutionW=1920\n", &RenderSettings::ResolutionW, 1280},
        {"ResolutionW = wide\n", &RenderSettings::ResolutionW, 0},
        {"resolutionw = 1920\n", &RenderSettings::ResolutionW, 1280},
        {"FullScreen = true\n", &RenderSettings::FullScreen, 1},
        {"FullScreen = TRUE\n", &RenderSettings::FullScreen, 0},
        {"fullscreen = true\n", &RenderSettings::FullScreen, 0},
        {"FullScreen = true\r\n", &RenderSettings::FullScreen, 1},
        {"Shadow = false\n", &RenderSettings::Shadow, 0},
        {"Shadow = 1\n", &RenderSettings::Shadow, 0},
        {"DisableAero = true\n", &RenderSettings::DisableAero, 1},
        {"SMAA = no\n", &RenderSettings::SMAA, 0},
        {"Star = 5\n", &RenderSettings::Star, 2},
        {"Star = 1\n", &RenderSettings::Star, 1},
        {"Star = 0\n", &RenderSettings::Star, 0},
        {"Star = abc\n", &RenderSettings::Star, 0},
        {"SSAO = -3\n", &RenderSettings::SSAO, 0},
        {"SSAO = 2\n", &RenderSettings::SSAO, 2},
        {"Star = 0\nStar = 1\n", &RenderSettings::Star, 1},  // a later line wins
        {"Unknown = 7\nDOF = false\n", &RenderSettings::DOF, 0},
    };
    for (const Case& c : cases) {
        // A fresh settings object for each case, so a default seen in one case is never a value
        // left by the previous file.
        RenderSettings settings;
        readRenderIni(write("render.ini", c.text).c_str(), settings);
        EXPECT_EQ(settings.*c.field, c.expected) << c.text;
    }
}

TEST_F(SettingsFiles, RenderIniDefaultsStayWithoutAFile)
{
    RenderSettings settings;
    readRenderIni((folder / "missing.ini").string().c_str(), settings);
    // Seventeen s32 defaults, compared as raw memory against the whole struct in field order.
    const qe::s32 defaults[17] = {1280, 720, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 2, 2};
    // Adding, removing or resizing a field in RenderSettings breaks this at compile time, so the
    // defaults list must be kept in step.
    static_assert(sizeof(RenderSettings) == sizeof(defaults));
    EXPECT_EQ(std::memcmp(&settings, defaults, sizeof(defaults)), 0);
}

TEST_F(SettingsFiles, MainIniAlwaysConfig)
{
    struct Case {
        const char* text;
        bool expected;
    };
    // Only the exact lowercase value "false" turns AlwaysConfig off. "False", other keys and an
    // empty file all leave it on, and the last matching line wins.
    const Case cases[] = {
        {"AlwaysConfig = true\n", true},
        {"AlwaysConfig = false\n", false},
        {"AlwaysConfig = False\n", false},
        {"AlwaysConfig = true\r\n", true},
        {"AlwaysConfig = false \n", false},
        {"Other = false\n", true},
        {"AlwaysConfig = false\nAlwaysConfig = true\n", true},
        {"", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loadMainIni(write("main.ini", c.text).c_str()), c.expected) << c.text;
    }
    // A missing main.ini also reads as true.
    EXPECT_TRUE(loadMainIni((folder / "missing.ini").string().c_str()));
}

TEST(InputNameTable, TellingRowsAndAliases)
{
    struct Row {
        int index;
        const char* name;
        qe::s32 code;
    };
    // Rows 144 and above are aliases: LALT reuses LMENU's code 0x38, while each still has its own
    // index.
    const Row rows[] = {
        {0, "ESCAPE", 0x01},  {1, "1", 0x02},      {10, "0", 0x0B},       {28, "LCONTROL", 0x1D},
        {55, "LMENU", 0x38},  {56, "SPACE", 0x39}, {83, "OEM_102", 0x56}, {86, "F13", 0x64},
        {89, "KANA", 0x70},   {120, "UP", 0xC8},   {122, "LEFT", 0xCB},   {143, "MEDIASELECT", 0xED},
        {144, "BACKSPACE", 0x0E}, {146, "LALT", 0x38}, {152, "RALT", 0xB8}, {159, "CIRCUMFLEX", 0x90},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(getKeyName(row.index), row.name) << row.index;
        EXPECT_EQ(getKeyCode(row.index), row.code) << row.name;
    }
    for (int index = 0; index < kKeyNameCount; ++index) {
        EXPECT_EQ(static_cast<qe::s32>(keyScanCodeTable[index]), getKeyCode(index));
        // Every name parses back to its own index, so no two table names collide.
        EXPECT_EQ(parseControlValue(getKeyName(index)), index) << getKeyName(index);
    }
    // Indices outside the table give -1 for the code and a null name.
    EXPECT_EQ(getKeyCode(-1), -1);
    EXPECT_EQ(getKeyCode(160), -1);
    EXPECT_EQ(getKeyName(160), nullptr);
}

TEST(ControlDefaults, DefaultPadAssignment)
{
    // Expected pad codes per action, 0x2000 plus a button number, e.g. 0x200C is button 12.
    const qe::s32 expected[kActionCount] = {0x2001, 0x2000, 0x2002, 0x2005, 0x2003,
                                           0x2007, 0x200A, 0x200B, 0x200C, 0x200D};
    ControlSettings settings;
    // Jump is preset to 5 so the test proves setDefaultPadAssign overwrites existing values.
    settings.Jump = 5;
    setDefaultPadAssign(settings);
    for (int action = 0; action < kActionCount; ++action) {
        EXPECT_EQ(settings.code(action), expected[action]) << actionNames[action];
        EXPECT_EQ(getDefaultAssignNumber(action), expected[action]);
    }
    // An index one past the ten listed actions, or negative, yields -1.
    EXPECT_EQ(getDefaultAssignNumber(10), -1);
    EXPECT_EQ(settings.code(-1), -1);
}

TEST_F(SettingsFiles, ControlIniValues)
{
    struct Case {
        const char* text;
        qe::s32 ControlSettings::*field;
        qe::s32 expected;
    };
    // Btn values become 0x2000 plus the number and key names become table indices, e.g. SPACE
    // gives 56. An oversized Btn number gives INT_MAX rather than 0x2000 plus it. Pov directions
    // map to 0x1000..0x1003, unknown names or lowercase ones give -1, and lowercase keys or
    // blank-less lines are ignored.
    const Case cases[] = {
        {"Jump = Btn12\n", &ControlSettings::Jump, 0x200C},
        {"Jump = btn12\n", &ControlSettings::Jump, -1},
        {"Jump = Btn\n", &ControlSettings::Jump, 0x2000},
        {"Jump = Btn12 \r\n", &ControlSettings::Jump, 0x200C},
        {"Jump = Btn99999999999\n", &ControlSettings::Jump, 2147483647},
        {"Attack = SPACE\n", &ControlSettings::Attack, 56},
        {"Attack = space\n", &ControlSettings::Attack, -1},
        {"Left = LEFT\n", &ControlSettings::Left, 122},
        {"Left = LEFT\r\n", &ControlSettings::Left, 122},
        {"Up = PovUp\n", &ControlSettings::Up, 0x1000},
        {"Right = PovRight\n", &ControlSettings::Right, 0x1001},
        {"Down = PovDown\n", &ControlSettings::Down, 0x1002},
        {"Left = PovLeft\n", &ControlSettings::Left, 0x1003},
        {"Pause = ESCAPE\n", &ControlSettings::Pause, 0},
        {"pause = ESCAPE\n", &ControlSettings::Pause, 0x2007},
        {"Special = NOSUCHKEY\n", &ControlSettings::Special, -1},
        {"SkillChange=Btn1\n", &ControlSettings::SkillChange, 0x2005},
    };
    for (const Case& c : cases) {
        ControlSettings settings;
        readControlIni(settings, write("control.ini", c.text).c_str());
        EXPECT_EQ(settings.*c.field, c.expected) << c.text;
    }
}

TEST_F(SettingsFiles, ControlIniUnknownPovIsAFailedCheckAndGoesOn)
{
    qe::diag::Capture capture;
    ControlSettings settings;
    // An unknown Pov name still stores 0x1004, one past PovLeft, and the following Down line is
    // still read.
    readControlIni(settings, write("control.ini", "Up = PovNorth\nDown = Btn3\n").c_str());
    EXPECT_EQ(settings.Up, 0x1004);
    EXPECT_EQ(settings.Down, 0x2003);
    // Exactly one failed check is recorded, and its report names the source file keyArray.cpp.
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"over index(pov)"});
    EXPECT_TRUE(capture.contains("keyArray.cpp("));

    ControlSettings untouched;
    // A missing control.ini leaves the defaults in place, e.g. Attack at 0x2001.
    readControlIni(untouched, (folder / "missing.ini").string().c_str());
    EXPECT_EQ(untouched.Attack, 0x2001);
}

TEST_F(SettingsFiles, SoundIniReadsKeysWithoutCase)
{
    SoundSettings settings;
    // Unlike render.ini, sound.ini keys match without case and a tab alone works as separator.
    // Unknown keys are skipped.
    std::snprintf(settings.path, sizeof(settings.path), "%s",
                  write("sound.ini", "bgmvolume = 55\nSEVolume 120\r\nOther = 3\n").c_str());
    ASSERT_TRUE(readSoundIni(settings));
    EXPECT_EQ(settings.BGMVolume, 55);
    EXPECT_EQ(settings.SEVolume, 120);

    SoundSettings missing;
    std::snprintf(missing.path, sizeof(missing.path), "%s", (folder / "none.ini").string().c_str());
    // readSoundIni reports a missing file as false and keeps the default volume of 100.
    EXPECT_FALSE(readSoundIni(missing));
    EXPECT_EQ(missing.BGMVolume, 100);
}

TEST_F(SettingsFiles, SoundIniWriterRoundTrip)
{
    SoundSettings settings;
    settings.BGMVolume = 55;
    settings.SEVolume = 120;
    std::snprintf(settings.path, sizeof(settings.path), "%s", (folder / "sound.ini").string().c_str());
    ASSERT_TRUE(writeSoundIni(settings));
    // The writer always uses " = " and plain "\n" endings, which the reader then accepts on the
    // way back.
    EXPECT_EQ(read(settings.path), "BGMVolume = 55\nSEVolume = 120\n");

    SoundSettings back;
    // The full buffer is copied so the reread uses exactly the same path, terminator included.
    std::memcpy(back.path, settings.path, sizeof(back.path));
    ASSERT_TRUE(readSoundIni(back));
    EXPECT_EQ(back.BGMVolume, 55);
    EXPECT_EQ(back.SEVolume, 120);
}

TEST_F(SettingsFiles, SoundIniWriterFailsWithoutWritingElsewhere)
{
    SoundSettings settings;
    // A path into a folder that does not exist makes the write fail instead of creating the
    // folder.
    std::snprintf(settings.path, sizeof(settings.path), "%s", (folder / "no" / "sound.ini").string().c_str());
    EXPECT_FALSE(writeSoundIni(settings));

    SoundSettings empty;
    // A default-constructed SoundSettings has a path the writer rejects.
    EXPECT_FALSE(writeSoundIni(empty));

    SoundSettings unterminated;
    // A path buffer with no terminator is rejected by both the writer and the reader.
    std::memset(unterminated.path, 'a', sizeof(unterminated.path));
    EXPECT_FALSE(writeSoundIni(unterminated));
    EXPECT_FALSE(readSoundIni(unterminated));
}

}  // namespace
