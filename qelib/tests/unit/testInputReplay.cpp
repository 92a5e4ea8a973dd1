// Recorded input: the replay text, a replay standing in for the devices at the
// poll and handing back live input at its end, bad files, and a recording
// that plays back as it was made.
#include "qeDebug.h"
#include "qeGamePad.h"
#include "qeInputReplay.h"
#include "testInputFixture.h"
#include "testTempFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace qe;

namespace {

// Every replay text must begin with this exact line; a header with a different last number is
// rejected below.
constexpr const char* kHeader = "DovaAction input replay 1\n";

// The temp folder holds the replay files, and the capture collects diagnostic lines so a test can
// check what was reported.
class InputReplay : public InputFixture {
protected:
    std::string writeReplay(const std::string& name, const std::string& text) { return folder_.write(name, text); }
    // Counts captured lines containing text, so a test can require that a report appears exactly
    // once.
    size_t linesWith(const std::string& text) const
    {
        const std::vector<std::string> lines = capture_.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    qetest::TempFolder folder_;
    diag::Capture capture_;
};

TEST(ReplayText, ParsesRunsAndNamesTheLineOfWhatIsWrong)
{
    const struct {
        const char* body;  // after the header line
        const char* error;  // null: parses
    } cases[] = {
        {"# a comment\n\n3 key Z key UP button 4 pov 90 axis x -500 axis slider1 1000  # held\n2\n", nullptr},
        {"1 key 0x2C key 0xff\n", nullptr},
        {"0 key Z\n", "line 2: \"0\" is no frame count"},
        {"3 key NOPE\n", "line 2: unknown key \"NOPE\""},
        {"1\n3 key\n", "line 3: \"key\" without a value"},
        {"3 key 0x100\n", "unknown key"},
        {"3 button 128\n", "button \"128\" outside 0..127"},
        {"3 pov 30\n", "pov \"30\" is no step of 45"},
        {"3 pov 360\n", "pov \"360\""},
        {"3 axis x 1001\n", "axis x needs a value in -1000..1000"},
        {"3 axis x\n", "axis x needs a value"},
        {"3 axis w 5\n", "unknown axis \"w\""},
        {"3 jump Z\n", "unknown word \"jump\""},
        {"-3\n", "\"-3\" is no frame count"},
        {"99999999999999999999 key Z\n", "is no frame count"},
    };
    for (const auto& c : cases) {
        std::vector<input::InputRun> runs;
        std::string error;
        const bool parsed = input::parseReplay(std::string(kHeader) + c.body, runs, error);
        EXPECT_EQ(parsed, c.error == nullptr) << c.body << error;
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }

    std::vector<input::InputRun> runs;
    std::string error;
    // Case 0 parses into two runs. The first is 3 frames holding Z, UP, button 4, pov 90 stored as
    // 9000, axis x -500 at index 0 and slider1 1000 at index 7. The second is 2 frames holding
    // nothing, equal to a default InputFrame.
    ASSERT_TRUE(input::parseReplay(std::string(kHeader) + cases[0].body, runs, error));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].frames, 3u);
    EXPECT_TRUE(runs[0].input.keys[dinput::DIK_Z]);
    EXPECT_TRUE(runs[0].input.keys[dinput::DIK_UP]);
    EXPECT_EQ(runs[0].input.keys.count(), 2u);
    EXPECT_TRUE(runs[0].input.buttons[4]);
    EXPECT_EQ(runs[0].input.pov, 9000u);
    EXPECT_EQ(runs[0].input.axes[0], -500);
    EXPECT_EQ(runs[0].input.axes[7], 1000);
    EXPECT_EQ(runs[1].frames, 2u);
    EXPECT_EQ(runs[1].input, input::InputFrame());

    // Empty text, a comment alone, a run without the header, and a header with another number all
    // fail.
    for (const char* notReplay : {"", "# nothing\n", "3 key Z\n", "DovaAction input replay 2\n1\n"}) {
        EXPECT_FALSE(input::parseReplay(notReplay, runs, error)) << notReplay;
    }
    EXPECT_EQ(runs.size(), 2u);  // a failed parse leaves the runs alone
}

TEST(ReplayText, WrittenRunsReadBackTheSame)
{
    std::vector<input::InputRun> runs(3);
    runs[0].frames = 12;
    runs[0].input.keys[dinput::DIK_RIGHT] = true;
    runs[0].input.keys[0x9F] = true;  // a key without a name
    runs[1].frames = 1;
    runs[1].input.buttons[127] = true;
    runs[1].input.pov = 31500;
    runs[1].input.axes[3] = -1000;
    runs[2].frames = 400;
    // The expected text writes the unnamed key as hex 0x9F, pov 31500 as 315 degrees, and axis
    // index 3 as rx. The last run of 400 frames holds nothing.
    const std::string text = input::formatReplay(runs);
    EXPECT_NE(text.find("12 key 0x9F key RIGHT\n"), std::string::npos) << text;
    EXPECT_NE(text.find("1 button 127 pov 315 axis rx -1000\n"), std::string::npos) << text;
    std::vector<input::InputRun> read;
    std::string error;
    // Parsing the formatted text gives back every run with equal frames and input.
    ASSERT_TRUE(input::parseReplay(text, read, error)) << error;
    ASSERT_EQ(read.size(), runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(read[i].frames, runs[i].frames) << i;
        EXPECT_EQ(read[i].input, runs[i].input) << i;
    }
}

// Every reader sees the replay: the input layer's keys and controller, and
// the game pad's logical buttons bound to them. Live keys count again only
// when the replay has ended.
TEST_F(InputReplay, StandsInForKeysAndControllerThenGivesBackLiveInput)
{
    startInput();  // no controller plugged
    system::GamePad pad;  // default layout: logical button n is controller button n
    // Two frames hold Z, button 3, pov 90 and x at 600, then one empty frame, so the replay ends
    // after 3 frames.
    const std::string path = writeReplay("run.txt", std::string(kHeader) +
                                                        "2 key Z button 3 pov 90 axis x 600\n"
                                                        "1\n");
    ASSERT_TRUE(input::startReplay(path.c_str()));
    dinput::feedKey(dinput::DIK_F, true);  // a live key, hidden while the replay runs
    // Frame 0 presses everything, frame 1 holds it, and in frame 2 the empty run releases Z and x
    // reads 0. In frame 3 the replay is over and the live F shows.
    const struct {
        bool z, zPressed, zReleased, f, button3Pressed, povRightPressed;
        f32 x;
    } frames[] = {
        {true, true, false, false, true, true, 0.6f},
        {true, false, false, false, false, false, 0.6f},
        {false, false, true, false, false, false, 0.0f},
        {false, false, false, true, false, false, 0.0f},  // live again
    };
    int index = 0;
    for (const auto& f : frames) {
        frame();
        SCOPED_TRACE(index++);
        EXPECT_EQ(input::isKeyDown(dinput::DIK_Z) != 0, f.z);
        EXPECT_EQ(input::isKeyTrigger(dinput::DIK_Z) != 0, f.zPressed);
        EXPECT_EQ(input::isKeyRelease(dinput::DIK_Z) != 0, f.zReleased);
        EXPECT_EQ(input::isKeyDown(dinput::DIK_F) != 0, f.f);
        // The game pad sees the replayed button 3 even though no controller is plugged.
        EXPECT_EQ(pad.checkButton(3, system::GamePad::Pressed) != 0, f.button3Pressed);
        EXPECT_EQ(pad.checkPov(1, system::GamePad::Pressed) != 0, f.povRightPressed);
        // The replayed 600 reads back as 0.6 through the game pad.
        EXPECT_FLOAT_EQ(pad.getAxisValue(0, 0), f.x);
    }
    EXPECT_FALSE(input::isReplaying());
    EXPECT_EQ(linesWith("ended after 3 frames; live input"), 1u) << capture_.text();
    // One more frame after the end does not log the end again.
    frame();
    EXPECT_EQ(linesWith("ended after"), 1u);
}

TEST_F(InputReplay, AMissingOrDamagedFileIsReportedOnceAndLiveInputStays)
{
    startInput();
    const struct {
        std::string path;
        const char* report;
    } cases[] = {
        {folder_ / "none.txt", "input replay: cannot read"},
        {writeReplay("damaged.txt", std::string(kHeader) + "5 key Z\nfive key X\n"), "line 3"},
        {writeReplay("other.txt", "#!/bin/sh\nrm -rf /\n"), "line 2: the first line is not"},
        {folder_.path(), "input replay: cannot read"},  // a folder
    };
    // Each failed start logs exactly one line, which names the problem and says live input stays.
    // A live X fed straight after reads down.
    for (const auto& c : cases) {
        capture_.clear();
        EXPECT_FALSE(input::startReplay(c.path.c_str()));
        EXPECT_FALSE(input::isReplaying());
        dinput::feedKey(dinput::DIK_X, true);
        frame();
        EXPECT_TRUE(input::isKeyDown(dinput::DIK_X)) << c.path;
        // X is let go so the next case starts with nothing held.
        dinput::feedKey(dinput::DIK_X, false);
        frame();
        EXPECT_EQ(capture_.lines().size(), 1u) << capture_.text();
        EXPECT_EQ(linesWith(c.report), 1u) << capture_.text();
        EXPECT_EQ(linesWith("; live input"), 1u) << capture_.text();
    }
}

// The input's end writes the recording; its text plays the same frames back.
TEST_F(InputReplay, ARecordingPlaysBackTheFramesItSaw)
{
    plugPad();
    startInput();
    const std::string path = folder_ / "recorded.txt";
    ASSERT_TRUE(input::startRecording(path.c_str()));
    // Seven frames of held keys; button 2 is held only in the frame holding two keys.
    const std::vector<std::vector<dinput::BYTE>> held = {
        {}, {dinput::DIK_Z}, {dinput::DIK_Z}, {dinput::DIK_Z, dinput::DIK_UP}, {}, {}, {dinput::DIK_X}};
    for (const auto& keys : held) {
        // Keys go down before the frame and up after it, so each frame polls exactly its own list.
        for (const dinput::BYTE key : keys) dinput::feedKey(key, true);
        dinput::fake::setButton(pad, 2, keys.size() == 2);
        frame();
        for (const dinput::BYTE key : keys) dinput::feedKey(key, false);
    }
    EXPECT_FALSE(std::filesystem::exists(path));  // written at the end, not before
    input::term();
    EXPECT_FALSE(input::isRecording());
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    // Equal neighbouring frames merge into one run. Frames 1 and 2 both hold Z, giving "2 key Z",
    // and frames 4 and 5 hold nothing, giving "2". Keys come before the button in each run.
    EXPECT_EQ(text.str(), std::string(kHeader) +
                              "# frames, then what they hold: key NAME, button N, pov DEGREES, axis NAME VALUE\n"
                              "1\n2 key Z\n1 key Z key UP button 2\n2\n1 key X\n");
    // The log names the path and the total of 7 frames.
    EXPECT_EQ(linesWith("input record: \"" + path + "\", 7 frames"), 1u) << capture_.text();

    // Played back without the controller: its button still comes through.
    dinput::fake::unplugController(pad);
    // Input is started again after term, now without the controller.
    startInput();
    ASSERT_TRUE(input::startReplay(path.c_str()));
    for (const auto& keys : held) {
        frame();
        for (const dinput::BYTE key : {dinput::DIK_Z, dinput::DIK_UP, dinput::DIK_X}) {
            const bool expected = std::find(keys.begin(), keys.end(), key) != keys.end();
            EXPECT_EQ(input::isKeyDown(key) != 0, expected) << int(key);
        }
        // isJoyButtonDown(2) follows the replayed button although no controller is plugged.
        EXPECT_EQ(input::isJoyButtonDown(2) != 0, keys.size() == 2);
    }
}

TEST_F(InputReplay, ARecordingThatCannotBeWrittenIsReported)
{
    startInput();
    const std::string path = folder_ / "no such folder/run.txt";
    // The missing folder is accepted at start because nothing is written until the recording
    // stops.
    ASSERT_TRUE(input::startRecording(path.c_str()));
    frame();
    // stopRecording returns false when the file cannot be written, and logs it once.
    EXPECT_FALSE(input::stopRecording());
    EXPECT_EQ(linesWith("input record: cannot write"), 1u) << capture_.text();
    // An empty path is refused at start.
    EXPECT_FALSE(input::startRecording(""));
}

}  // namespace
