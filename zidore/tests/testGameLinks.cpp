// The links from lower folders up, as the game's own boot registers them and
// its shutdown clears them, on the game's library without a window.
#include "headlessMissionFixture.h"

#include "SysCharacter.h"
#include "gameLinks.h"
#include "sysScript.h"

#include <gtest/gtest.h>

namespace {

class GameLinks : public HeadlessMissionFixture {};

// A mission with characters runs on what the boot registered; after the
// shutdown nothing points up into the game that ended.
TEST_F(GameLinks, TheBootRegistersThemAndTheShutdownClearsThem)
{
    removeGameLinks();
    ASSERT_TRUE(startAt(10));
    EXPECT_NE(getCharaTypeFactory(0), nullptr);
    EXPECT_FALSE(scriptTypeRegistrations().empty());
    runUntil([] { return missionIs(10) && SysCharacter::getInstance()->getPlayer(); }, 600);
    EXPECT_TRUE(missionIs(10));
    EXPECT_NE(SysCharacter::getInstance()->getPlayer(), nullptr);
    EXPECT_FALSE(capture_.contains("No mission functions registered"));
    EXPECT_FALSE(capture_.contains("No script types registered"));

    shutdownGame();
    started_ = false;
    EXPECT_EQ(getCharaTypeFactory(0), nullptr);
    EXPECT_TRUE(scriptTypeRegistrations().empty());
}

}  // namespace
