// The log of a game whose mission keeps failing: the game's own library, its
// frames stepped without a window over the build's content, the title
// replaced by a mission that fails the same way every frame.
#include "headlessMissionFixture.h"
#include "titleMission.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

class ScriptErrorLog : public HeadlessMissionFixture {
protected:
    void useTitle(const std::string& source)
    {
        std::filesystem::remove(folder_ / "resource");
        ASSERT_TRUE(qetest::useTitleMission(folder_.path(), source));
    }

    // Bytes the log grew by while the frames ran.
    std::size_t logBytesOver(int frames)
    {
        const std::size_t before = capture_.text().size();
        runUntil([] { return false; }, frames);
        return capture_.text().size() - before;
    }
};

// 90 seconds of game time: a mission that boots a failing coroutine again
// every frame. Its error is reported in full once; the repeats are counted,
// not written, until the summary at the end of the mission.
TEST_F(ScriptErrorLog, ACoroutineFailingEveryFrameFor90SecondsWritesItsErrorOnce)
{
    useTitle("function updateProc(scene) { scene.bootThread(\"broken\", 0); }\n"
             "function broken(scene, slot) { suspend(); local table = {}; return table.missing; }\n");
    ASSERT_TRUE(startAt(105, {}));
    runUntil([] { return missionIs(105); }, 10);
    const std::size_t bytes = logBytesOver(90 * 60);
    std::cout << "log of 90 s of a coroutine failing every frame: " << bytes << " bytes\n";
    EXPECT_LT(bytes, 4096u) << capture_.text().substr(capture_.text().size() - 4000);
    EXPECT_EQ(1u, linesWith({"AN ERROR HAS OCCURED [the index 'missing' does not exist]"}).size());

    // At the end of the mission the repeats are summed up, once.
    requestMission(-2);
    runUntil([] { return getMissionScene() == nullptr; }, 10);
    std::vector<std::string> summary;
    for (const std::string& line : linesWith({"Repeated "})) {
        if (line.find("the index 'missing' does not exist") != std::string::npos) summary.push_back(line);
    }
    ASSERT_EQ(1u, summary.size()) << capture_.text().substr(capture_.text().size() - 3000);
    unsigned repeats = 0;
    ASSERT_EQ(1, std::sscanf(summary[0].c_str(), "Repeated %u more times", &repeats)) << summary[0];
    EXPECT_GE(repeats, 90u * 60u - 1u);
}

}  // namespace
