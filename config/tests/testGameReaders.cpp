// What the configuration program writes reads back through the game's own
// readers to the same values.
#include "SettingsFile.h"
#include "testFiles.h"

#include "SysSettings.h"
#include "keyArray.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using tolvik::test::SettingsFolder;

namespace {

std::vector<int> valuesOf(const ::RenderSettings& s)
{
    // Both settings types are flattened into the same field order, so the game's reader and the
    // configuration's reader compare against one expected list.
    return {s.ResolutionW, s.ResolutionH, s.FullScreen, s.Shadow, s.Water, s.EnvEffect,
            s.Glare, s.HDR, s.SM30, s.ManyLight, s.ManyShadow, s.DispFPS,
            s.DisableAero, s.SMAA, s.DOF, s.Star, s.SSAO};
}

std::vector<int> valuesOf(const tolvik::RenderSettings& s)
{
    return {s.ResolutionW, s.ResolutionH, s.FullScreen, s.Shadow, s.Water, s.EnvEffect,
            s.Glare, s.HDR, s.SM30, s.ManyLight, s.ManyShadow, s.DispFPS,
            s.DisableAero, s.SMAA, s.DOF, s.Star, s.SSAO};
}

// The code the game keeps for a table entry of the configuration program.
int gameCodeOf(int entry)
{
    // Maps a configuration entry to the game's code: below 0 to no input, 0 to 31 onto pad
    // buttons, entries from 32 up to kFirstKeyEntry onto POV directions, and key entries to the
    // entry minus kFirstKeyEntry. For example, entry 33 gives kPovDirectionCode + 1.
    if (entry < 0) {
        return kNoInputCode;
    }
    if (entry < 32) {
        return kPadButtonCode + entry;
    }
    if (entry < tolvik::kFirstKeyEntry) {
        return kPovDirectionCode + entry - 32;
    }
    return entry - tolvik::kFirstKeyEntry;
}

}  // namespace

TEST(GameReaders, RenderIniReadsBackToTheSameValues)
{
    struct Case {
        const char* resolution;
        tolvik::RenderSettings values;
        tolvik::RenderSettings expected;
    };
    // Width and height in values are zero, so the expected sizes come from the resolution text,
    // including the marked 1920 * 1200 form. In the last case, Star -1 and SSAO 9 read back as 0
    // and 2.
    const Case cases[] = {
        {"1024 * 576",
         {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1},
         {1024, 576, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1}},
        {"800 * 450",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0},
         {800, 450, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}},
        {"1920 * 1200  (非推奨)",
         {0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 2, 2},
         {1920, 1200, 1, 1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 2, 2}},
        {"1280 * 720",  // qualities out of range are written as the game reads them
         {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, 9},
         {1280, 720, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 2}},
    };
    for (const Case& c : cases) {
        SettingsFolder folder;
        // The same file is then read by both the game's reader and the configuration's reader, and
        // each must match expected.
        ASSERT_TRUE(tolvik::writeRenderIni(folder.file("render.ini"), c.resolution, c.values));
        ::RenderSettings game;
        ::readRenderIni(folder.file("render.ini").c_str(), game);
        EXPECT_EQ(valuesOf(game), valuesOf(c.expected)) << c.resolution;
        tolvik::RenderSettings config{};
        tolvik::readRenderIni(folder.file("render.ini"), config);
        EXPECT_EQ(valuesOf(config), valuesOf(c.expected)) << c.resolution;
    }
}

TEST(GameReaders, EveryInputNameReadsAsTheSameInput)
{
    SettingsFolder folder;
    // Entry -1 leaves actions 0 to 8 unbound. Each later entry up to kInputNameCount - 1 is
    // written for those nine actions in turn.
    for (int entry = -1; entry < tolvik::kInputNameCount; ++entry) {
        tolvik::ControlIndexes indexes;
        indexes.fill(entry);
        indexes[9] = 0;  // one action bound otherwise, to see lines are told apart
        ASSERT_TRUE(tolvik::writeControlIni(folder.file("control.ini"), indexes));
        ControlSettings game;
        ::readControlIni(game, folder.file("control.ini").c_str());
        for (int action = 0; action < 9; ++action) {
            EXPECT_EQ(game.code(action), gameCodeOf(entry)) << "entry " << entry << " action " << action;
        }
        // Entry 0 maps to kPadButtonCode, so action 9 must read back as exactly that code.
        EXPECT_EQ(game.code(9), kPadButtonCode);
        // For key entries, the game's key code must equal the configuration's scan code for the
        // same entry.
        if (entry >= tolvik::kFirstKeyEntry) {
            EXPECT_EQ(getKeyCode(gameCodeOf(entry)), tolvik::inputKeyCode(entry)) << tolvik::inputName(entry);
        }
    }
}

TEST(GameReaders, MainIniReadsBackTheFlag)
{
    for (const bool flag : {false, true}) {
        SettingsFolder folder;
        ASSERT_TRUE(tolvik::writeAlwaysConfig(folder.file("main.ini"), flag));
        EXPECT_EQ(loadMainIni(folder.file("main.ini").c_str()), flag);
    }
}

// The runtime's "control.ini" is the file the guided assignment writes when
// the player presses Z X C V B N and the arrows, and the game reads every
// action as that key.
TEST(GameReaders, ShippedControlIniIsTheGuidedKeyboardAssignment)
{
    const char* keys[tolvik::kActionCount] = {"Z", "X", "C", "V", "B", "N", "UP", "RIGHT", "DOWN", "LEFT"};
    // The scan codes the game must report for each action's key, in action order.
    const int scanCodes[tolvik::kActionCount] = {44, 45, 46, 47, 48, 49, 200, 205, 208, 203};
    tolvik::ControlIndexes indexes;
    for (int action = 0; action < tolvik::kActionCount; ++action) indexes[action] = tolvik::findInputName(keys[action]);
    SettingsFolder folder;
    ASSERT_TRUE(tolvik::writeControlIni(folder.file("control.ini"), indexes));
    std::ifstream shipped(SHIPPED_CONTROL_INI, std::ios::binary);
    ASSERT_TRUE(shipped.is_open()) << SHIPPED_CONTROL_INI;
    std::ostringstream text;
    text << shipped.rdbuf();
    // The shipped file must match, byte for byte, what writeControlIni produces for these keys.
    EXPECT_EQ(text.str(), folder.read("control.ini"));

    ControlSettings game;
    ::readControlIni(game, SHIPPED_CONTROL_INI);
    for (int action = 0; action < tolvik::kActionCount; ++action) {
        EXPECT_EQ(getKeyCode(game.code(action)), scanCodes[action]) << keys[action];
    }
}
