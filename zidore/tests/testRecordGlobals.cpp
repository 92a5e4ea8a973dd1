// The record, ranking and score-line globals as a mission script calls them:
// a played stage begun, scored, ended and saved under a temporary data
// folder, the game started again and the ranking read back.
#include "SysRecord.h"
#include "SysUI.h"
#include "missionFuncs.h"
#include "missionFunctionTable.h"
#include "qeDebug.h"
#include "recordMissionDouble.h"
#include "recordSaverProcess.h"
#include "scriptTestRun.h"
#include "sysScript.h"
#include "testTempFolder.h"
#include "zidore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {


class RecordGlobals : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
        setTitleCode(SysRecord::kTitleCodeWithRecords);  // the record files load at start
        recorddouble::reset();
        recorddouble::state().gameValues["hitCounterHold"] = 5.0f;
        // Score bonus thresholds above any hit count here: points count once.
        for (const char* name : {"scoreBonus2x", "scoreBonus3x", "scoreBonus4x", "scoreBonus5x"}) {
            recorddouble::state().gameValues[name] = 100.0f;
        }
        script_.init(nullptr);
        registerMissionFunctions(SquirrelVM::GetVMPtr());
        startRecords();
    }
    void TearDown() override
    {
        delete records_;
        script_.term();
        unsetenv("XDG_DATA_HOME");
    }

    // The record system as the boot makes it.
    void startRecords()
    {
        delete records_;
        records_ = new SysRecord();
        static_cast<qe::system::SystemBase*>(records_)->init(nullptr);
    }

    // Runs the source; its "check" failures come back as the error text.
    static std::string run(const std::string& source)
    {
        return runScriptSource("function check(ok, what) { if (!ok) throw what; }\n" + source);
    }

    qetest::TempFolder home_;
    qe::diag::Capture capture_;
    SysScript script_;
    SysUI ui_;
    SysRecord* records_ = nullptr;
};

TEST_F(RecordGlobals, AStagePlayedSavedAndReadBackAfterARestart)
{
    EXPECT_EQ(run("check(!IsRecording(), \"recording at start\");"
                  "check(GetRankingCount() == 0, \"ranking at start\");"
                  "check(BeginRecord(10), \"begin\");"
                  "check(IsRecording(), \"not recording\");"
                  "AddScore(1200); AddDeadCount(); AddFallCount(); AddFallCount();"
                  "local running = GetTotalRecord();"
                  "check(running.getScore() == 1200 && running.missionID == 10, \"running total\");"
                  "check(EndRecord(), \"end\");"
                  "check(!EndRecord(), \"a second end\");"
                  "check(GetRecordCount() == 1, \"record count\");"
                  "SaveRecord();"
                  // An empty ranking has no newest entry to take the name of.
                  "check(PushRankingCurrent() == 0, \"ranking place\");"
                  "GetRanking(0).setName(0, 0x41); GetRanking(0).setNameCount(1);"
                  "SaveRanking();"),
              "");
    EXPECT_TRUE(capture_.failedChecks().empty()) << capture_.text();

    startRecords();  // the next run of the game
    EXPECT_EQ(run("check(GetRecordCount() == 1, \"saved records\");"
                  "check(GetRankingCount() == 1, \"saved ranking\");"
                  "local best = GetRanking(0);"
                  "check(best.getScore() == 1200 && best.deadCount == 1 && best.fallCount == 2, \"entry\");"
                  "check(best.getNameCount() == 1 && best.getName(0) == 0x41, \"name\");"
                  "check(GetTotalRecord().getScore() == 1200, \"total of the saved records\");"
                  // The next entry takes the newest entry's name; a tie goes first.
                  "check(PushRankingCurrent() == 0, \"tie\");"
                  "check(GetRankingCount() == 2, \"two entries\");"
                  "check(GetRanking(0).getName(0) == 0x41, \"name carried over\");"),
              "");
    EXPECT_TRUE(capture_.failedChecks().empty()) << capture_.text();
}

// A script learns whether its save was made: not while another game holds
// the record folder's lock, and again once it is free. A script that
// ignores the answer runs as before.
TEST_F(RecordGlobals, SavesAnswerWhetherTheyWereMade)
{
    EXPECT_EQ(run("BeginRecord(10); EndRecord(); PushRankingCurrent();"
                  "check(SaveRecord() == true, \"record not saved\");"
                  "check(SaveRanking() == true, \"ranking not saved\");"),
              "");
    SaverProcess peer(SaverProcess::holdingTheLock());
    ASSERT_TRUE(peer.ready());
    EXPECT_EQ(run("check(SaveRecord() == false, \"record saved under another game's lock\");"
                  "check(SaveRanking() == false, \"ranking saved under another game's lock\");"
                  "SaveRecord(); SaveRanking();"),
              "");
    peer.go();
    EXPECT_EQ(peer.exitStatus(), 0);
    EXPECT_EQ(run("check(SaveRecord() == true, \"record not saved once the lock is free\");"
                  "check(SaveRanking() == true, \"ranking not saved once the lock is free\");"),
              "");
}

TEST_F(RecordGlobals, IndicesAndRepeatsFromScriptsAreChecked)
{
    records_->insertRanking(StageRecord{});
    EXPECT_EQ(run("check(GetRanking(GetRankingCount()) == null, \"index = count\");"
                  "check(GetRanking(-1) == null, \"negative index\");"
                  "check(GetRanking(0x7fffffff) == null, \"largest index\");"
                  "check(!StopRecord(), \"stop without a record\");"
                  "BeginRecord(20);"
                  "check(StopRecord(), \"stop\");"
                  "check(!StopRecord(), \"stop twice\");"
                  "check(GetRecordCount() == 0, \"a stopped record is not kept\");"
                  "check(!IsExMode(), \"normal mode\"); SetExMode(true); check(IsExMode(), \"Ex mode\");"
                  "check(GetRankingCount() == 0, \"the Ex ranking is its own\"); SetExMode(false);"),
              "");
    EXPECT_EQ(run("GetRanking(\"0\");"), "Incorrect function argument");
}

TEST_F(RecordGlobals, ClearRecordEmptiesTheRecordsAndTheScoreDisplay)
{
    ui_.scoreTarget = 900;
    ui_.scoreDisplayed = 450;
    ui_.scoreStep = 7;
    EXPECT_EQ(run("BeginRecord(10); EndRecord(); ClearRecord();"), "");
    EXPECT_EQ(records_->getRecordCount(), 0);
    EXPECT_EQ(ui_.scoreTarget, 0);
    EXPECT_EQ(ui_.scoreDisplayed, 0);
    EXPECT_EQ(ui_.scoreStep, 0);
}

}  // namespace
