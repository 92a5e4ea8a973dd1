// The game's play system: the play list "play/list.plt" registering
// play/%04d.ply by number, on the engine's resource and play systems.
#include "PlayZo.h"
#include "qeDebug.h"
#include "qeResource.h"
#include "testTempFolder.h"
#include "winCommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

using namespace qe;

namespace {

// True when any captured report contains text anywhere in it, so a match needs only the
// distinctive part of a report, not its whole wording.
bool hasReport(const std::vector<std::string>& reports, const std::string& text)
{
    return std::any_of(reports.begin(), reports.end(),
                       [&](const std::string& report) { return report.find(text) != std::string::npos; });
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, because
// the failed stream's iterator already equals the end iterator.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A resource system on a root, and the play system started on it.
class PlayZoTest : public ::testing::Test {
protected:
    // The resource system is created and rooted before the play system is started. An ASSERT
    // failing inside this helper returns only from start, not from the calling test.
    void start(const std::string& root)
    {
        resources = new system::Resource();
        ASSERT_TRUE(resources->initWithRoot(root.c_str()));
        plays = new PlayZo();
        ASSERT_TRUE(plays->init(nullptr));
    }
    // Deletes in the reverse order of creation; both pointers start as nullptr, so a test that
    // never called start deletes nothing.
    void TearDown() override
    {
        delete plays;
        delete resources;
    }

    // A real play built for the game, copied in under another number.
    void writePlay(const char* name) const
    {
        // Every copy has the same bytes, so only the number in the file name tells the plays
        // apart.
        folder.write(std::string("play/") + name, readFile(std::string(QE_BUILT_RESOURCES) + "play/0001.ply"));
    }

    qetest::TempFolder folder;
    system::Resource* resources = nullptr;
    PlayZo* plays = nullptr;
};

TEST_F(PlayZoTest, ListRegistersPlaysByNumberAndReportsBadLines)
{
    // 12345.ply checks that formatting with %04d only sets a minimum width: 12345 becomes "12345",
    // not a four-digit name.
    for (const char* name : {"0007.ply", "0008.ply", "0009.ply", "0010.ply", "12345.ply"}) writePlay(name);
    folder.write("play/list.plt",
                 "7,explosion,comment\r\n"
                 "8,noSecondComma\r\n"
                 ",abc,\r\n"
                 "\r\n"
                 "a line without a comma\n"
                 "  9 ,  spaced ,x\n"
                 "7,again,\n"               // duplicate: the first name stays
                 "-3,negative,\n"
                 "99999999999,huge,\n"
                 "10,, empty name\n"
                 "12,missing,\n"            // no play/0012.ply
                 "12345,big,\n");
    // The capture must exist before start so that reports raised while the list loads are
    // collected.
    diag::Capture capture;
    start(folder.path());

    struct Registered {
        s32 number;
        const char* name;
    };
    for (const Registered& expected : std::initializer_list<Registered>{
             {7, "explosion"}, {8, ""}, {9, "spaced "}, {10, ""}, {12345, "big"}}) {
        const resource::Play* play = plays->findPlay(expected.number);
        ASSERT_NE(play, nullptr) << expected.number;
        EXPECT_EQ(play->text, expected.name) << expected.number;
    }
    // 0 is never listed, -3 is out of range, 12 is listed but has no file, and 99 is not listed at
    // all.
    for (const s32 number : {0, -3, 12, 99}) {
        EXPECT_EQ(plays->findPlay(number), nullptr) << number;
    }
    EXPECT_EQ(plays->findPlay(12345)->getPath(), folder.path() + "play/12345.ply");

    const std::vector<std::string> checks = capture.failedChecks();
    // Exactly two of the malformed lines (",abc,", the blank line and the line without a comma)
    // must be reported as syntax errors.
    EXPECT_EQ(std::count_if(checks.begin(), checks.end(),
                            [](const std::string& c) { return c.find("play list syntax error") != std::string::npos; }),
              2);
    // The second 7 is reported as a duplicate, while the earlier check still finds "explosion".
    EXPECT_TRUE(hasReport(checks, "リソース追加に失敗（ID重複？)"));
    EXPECT_TRUE(hasReport(checks, "プレイ番号が範囲外:[-3,negative,]"));
    EXPECT_TRUE(hasReport(checks, "プレイ番号が範囲外:[99999999999,huge,]"));
    EXPECT_TRUE(hasReport(checks, "プレイのロードに失敗:12,[" + folder.path() + "play/0012.ply]"));

    // Handled: 7, 8, 9, the second 7, 10, 12345.
    diag::Capture again;
    PlayZo other;
    // Reloading the same list into a fresh PlayZo counts six handled lines. The repeated 7 counts,
    // but the out-of-range numbers and the failed load of 12 do not.
    EXPECT_EQ(PlayZo::loadPlayList(plays->getPlayListPath().c_str(), other), 6);
}

TEST_F(PlayZoTest, MissingListRegistersNothing)
{
    writePlay("0001.ply");
    diag::Capture capture;
    start(folder.path());
    EXPECT_TRUE(hasReport(capture.failedChecks(), "エフェクトリストが取得できません"));
    EXPECT_EQ(plays->findPlay(1), nullptr);
    // A list path that does not exist loads nothing and returns 0.
    EXPECT_EQ(PlayZo::loadPlayList((folder.path() + "play/none.plt").c_str(), *plays), 0);
}

TEST_F(PlayZoTest, ShippedListRegistersTheGamesPlaysCleanly)
{
    diag::Capture capture;
    start(QE_BUILT_RESOURCES);
    // Without a renderer the walking play's model cannot load (it only
    // warns); the list itself must load without a report.
    for (const char* report : {"エフェクトリスト", "syntax error", "プレイ", "ID重複"}) {
        EXPECT_FALSE(hasReport(capture.failedChecks(), report)) << report;
    }
    // The numbers the characters, bosses, attacks and items start.
    const s32 started[] = {1,   2,   4,   5,   6,   40,  51,  52,  55,  70,  71,   88,   89,   100,  113, 114, 115,
                           116, 150, 151, 152, 168, 169, 174, 189, 190, 191, 195,  196,  197,  1402, 5050, 9001, 9002};
    std::set<std::string> typesUsed;
    for (const s32 number : started) {
        const resource::Play* play = plays->findPlay(number);
        ASSERT_NE(play, nullptr) << number;
        // Gathers the type name of every job in each started play into one set.
        for (const auto& [id, job] : play->jobs) typesUsed.insert(job->type->getTypeInfo()->name);
    }
    EXPECT_EQ(plays->findPlay(1)->text, "sefa_combo_hit");
    EXPECT_EQ(plays->findPlay(9001)->text, "locator_orbit");
    for (const char* type : {"Locater", "Billboard", "PointSpriteEmitter", "LightPoint", "Sprite2D", "TrailParticle",
                             "TrailLocator", "RingPrimitive", "SEPlayer"}) {
        // On a set, a count of 1 only means the type appears in at least one of the started plays.
        EXPECT_EQ(typesUsed.count(type), 1u) << type;
    }
}

// The development switch "PlayDebug" starts the game with the play
// elements' debug display on; without it the display is off.
TEST_F(PlayZoTest, DebugDisplayFollowsTheCommandLineSwitch)
{
    diag::Capture capture;
    // On must run before off: the second pass shows that the global display flag is cleared again.
    // The switch is given in lowercase, so it matches without regard to case.
    for (const bool on : {true, false}) {
        win::setCommandLine(on ? std::vector<std::string>{"DovaAction", "-playdebug"}
                               : std::vector<std::string>{"DovaAction"});
        PlayZo other;
        other.init(nullptr);
        EXPECT_EQ(other.isDebugDisplay(), on ? 1 : 0);
        EXPECT_EQ(play::isDebugDisplayOn(), on ? 1 : 0);
    }
}

}  // namespace
