// The test programs make the game's systems by hand rather than through the
// boot: each test starts with the game's links registered as the boot leaves
// them (a test that boots and shuts the game down ends with them cleared).
#include "gameLinks.h"

#include <gtest/gtest.h>

namespace {

class GameLinksAtEachTest : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest&) override { installGameLinks(); }
    void OnTestSuiteStart(const ::testing::TestSuite&) override { installGameLinks(); }
    void OnTestStart(const ::testing::TestInfo&) override { installGameLinks(); }
};

const bool g_listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new GameLinksAtEachTest);
    return true;
}();

}  // namespace
