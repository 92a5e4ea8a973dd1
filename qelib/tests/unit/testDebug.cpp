#include "qeDebug.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Diagnostics, FailedCheckAndWarningFormats)
{
    qe::diag::Capture capture;
    const int line = __LINE__ + 1;
    QE_FAIL("確保上限数を超えました %s", "Task");
    QE_WARNING("描画の開始に失敗");

    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "testDebug.cpp(" + std::to_string(line) + ") ASSERT:確保上限数を超えました Task\n");
    EXPECT_EQ(lines[1], "testDebug.cpp(" + std::to_string(line + 1) + ") WARNING:描画の開始に失敗\n");

    const auto boxes = capture.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, qe::MessageKind::Error);
    EXPECT_EQ(boxes[0].text, "確保上限数を超えました Task");
}

TEST(Diagnostics, CheckMacroReportsOnlyWhenFalse)
{
    qe::diag::Capture capture;
    EXPECT_TRUE(QE_CHECK(1 + 1 == 2, "never"));
    EXPECT_FALSE(QE_CHECK(1 + 1 == 3, "index %d", 7));
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"index 7"});
}

TEST(Diagnostics, ConfirmAnswersFollowTheHeadlessSetting)
{
    qe::diag::Capture capture;
    EXPECT_FALSE(qe::messageBox(qe::MessageKind::Confirm, "upgrade?"));
    qe::diag::setHeadlessConfirmAnswer(true);
    EXPECT_TRUE(qe::messageBox(qe::MessageKind::Confirm, "upgrade?"));
    qe::diag::setHeadlessConfirmAnswer(false);
    EXPECT_TRUE(qe::messageBox(qe::MessageKind::Report, "ok only"));
}

// Once the game runs, a failed check writes its line the first time its site
// reports that message and shows no box; repeats are counted and summed up,
// after which the check is new again.
TEST(Diagnostics, TheRunningGameLogsAFailedCheckOncePerSiteAndMessageWithoutABox)
{
    qe::diag::Capture capture;
    qe::diag::setGameRunning(true);
    const auto failAt = [](const char* name) { QE_FAIL("未知のキャラクタ種別 %s", name); };
    for (int frame = 0; frame < 60; ++frame) {
        failAt("a");
        if (frame % 2 == 0) failAt("b");
    }
    EXPECT_EQ((std::vector<std::string>{"未知のキャラクタ種別 a", "未知のキャラクタ種別 b"}), capture.failedChecks());
    EXPECT_TRUE(capture.boxes().empty());
    // A site that keeps making new messages falls quiet.
    for (int i = 0; i < 100; ++i) failAt(std::to_string(i).c_str());
    EXPECT_EQ(static_cast<std::size_t>(qe::diag::kDistinctMessagesPerSite), capture.failedChecks().size());

    capture.clear();
    qe::diag::summariseRepeats();
    const auto lines = capture.lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("Repeated 59 more times: testDebug.cpp(")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find(") 未知のキャラクタ種別 a\n")) << lines[0];
    EXPECT_NE(std::string::npos, lines[1].find("Repeated 29 more times: ")) << lines[1];
    EXPECT_NE(std::string::npos, lines[2].find("(further messages)")) << lines[2];
    failAt("a");
    EXPECT_EQ(std::vector<std::string>{"未知のキャラクタ種別 a"}, capture.failedChecks());
    qe::diag::setGameRunning(false);
    qe::diag::summariseRepeats();

    // While booting every check is reported with its box.
    capture.clear();
    failAt("a");
    failAt("a");
    EXPECT_EQ(2u, capture.failedChecks().size());
    EXPECT_EQ(2u, capture.boxes().size());
}

// Reports that code reaches every frame follow the running game's rule also
// while booting: the first of a site and message is reported as usual (a
// failed check with its box), the repeats are counted and summed up, after
// which the report is new again.
TEST(Diagnostics, ReportsMadeOnceFollowTheRepeatRuleWhetherTheGameRunsOrNot)
{
    struct Case {
        const char* name;
        bool running;
        void (*report)(int value);
        const char* kind;
        std::size_t boxes;
    };
    const Case cases[] = {
        {"a failed check while booting", false, [](int value) { QE_FAIL_ONCE("型が不正 %d", value); }, "ASSERT", 2},
        {"a failed check while running", true, [](int value) { QE_FAIL_ONCE("型が不正 %d", value); }, "ASSERT", 0},
        {"a warning", false,
         [](int value) { QE_WARNING_ONCE(value == 1 ? "型が不正 1" : "型が不正 2"); }, "WARNING", 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        qe::diag::summariseRepeats();
        qe::diag::Capture capture;
        qe::diag::setGameRunning(test.running);
        for (int frame = 0; frame < 5; ++frame) {
            test.report(1);
            if (frame < 2) test.report(2);
        }
        std::vector<std::string> reports;
        for (const std::string& line : capture.lines()) {
            if (line.find(std::string(" ") + test.kind + ":型が不正") != std::string::npos) reports.push_back(line);
        }
        ASSERT_EQ(2u, reports.size());
        EXPECT_EQ(test.boxes, capture.boxes().size());
        const std::string site = reports[0].substr(0, reports[0].find(' '));
        EXPECT_TRUE(site.starts_with("testDebug.cpp(")) << site;

        capture.clear();
        qe::diag::summariseRepeats();
        EXPECT_EQ((std::vector<std::string>{"Repeated 4 more times: " + site + " 型が不正 1\n",
                                             "Repeated 1 more times: " + site + " 型が不正 2\n"}),
                  capture.lines());
        capture.clear();
        test.report(1);
        EXPECT_EQ(1u, capture.lines().size());
        qe::diag::setGameRunning(false);
        qe::diag::summariseRepeats();
    }
}

// In the running game a notice raised by the frame step is a line of the
// log, once; a notice outside it (a person's own command) and a question
// stay boxes.
TEST(Diagnostics, TheRunningGamesFrameStepLogsItsNoticesAndStillAsksItsQuestions)
{
    qe::diag::Capture capture;
    qe::diag::setGameRunning(true);
    {
        const qe::diag::FrameStepScope frame;
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(qe::messageBox(qe::MessageKind::Warning, "サブリソース %d", 7));
        EXPECT_TRUE(capture.boxes().empty());
        EXPECT_EQ(std::vector<std::string>{"[MessageBox:Warning] サブリソース 7\n"}, capture.lines());
        // A box with its own caption and type (the shader's compile notice)
        // follows the same rule.
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(qe::noticeBox("シェーダコンパイル", "エラー", 0x10));
        EXPECT_TRUE(capture.boxes().empty());
        EXPECT_EQ((std::vector<std::string>{"[MessageBox:Warning] サブリソース 7\n", "[MessageBox:エラー] シェーダコンパイル\n"}),
                  capture.lines());
        EXPECT_FALSE(qe::messageBox(qe::MessageKind::Confirm, "upgrade?"));
        ASSERT_EQ(1u, capture.boxes().size());
        EXPECT_EQ(qe::MessageKind::Confirm, capture.boxes()[0].kind);
    }
    qe::messageBox(qe::MessageKind::Report, "保存しました");
    qe::noticeBox("シェーダコンパイル", "エラー", 0x10);
    EXPECT_EQ(3u, capture.boxes().size());
    qe::diag::setGameRunning(false);
    qe::diag::summariseRepeats();
}

TEST(Diagnostics, FormatStringTruncatesAtCharacterBoundary)
{
    std::string target;
    const std::string longAscii(600, 'a');
    qe::formatString(target, "%s", longAscii.c_str());
    EXPECT_EQ(target.size(), 511u);

    // 3-byte characters: 170 of them fill 510 bytes, the 171st would cross 511.
    std::string longJapanese;
    for (int i = 0; i < 200; ++i) longJapanese += "あ";
    qe::formatString(target, "%s", longJapanese.c_str());
    EXPECT_EQ(target.size(), 510u);
}

TEST(Diagnostics, CaptureMayEndWhileAnotherThreadReports)
{
    // Captures come and go on this thread while another thread reports: a
    // line already on its way to a capture that ended must not touch it
    // (the sanitizer run sees such a touch), a capture that lives through it
    // all misses nothing, and each short one sees whole lines in order.
    constexpr int LineCount = 2000;
    const auto numberOf = [](const std::string& line) {
        int number = -1;
        char end = 0;
        return std::sscanf(line.c_str(), "render thread %d%c", &number, &end) == 2 && end == '\n' ? number : -1;
    };
    auto whole = std::make_unique<qe::diag::Capture>();
    std::atomic<bool> done{false};
    std::atomic<int> shortCaptures{0};
    // The reporter starts once short captures are being made, so the two
    // loops overlap however the threads are scheduled.
    std::thread reporter([&done, &shortCaptures] {
        while (shortCaptures.load() == 0) std::this_thread::yield();
        for (int i = 0; i < LineCount; ++i) qe::debugPrintf("render thread %d\n", i);
        done = true;
    });
    bool inOrder = true;
    while (!done) {
        qe::diag::Capture capture;
        std::this_thread::yield();
        int last = -1;
        for (const std::string& line : capture.lines()) {
            const int number = numberOf(line);
            inOrder = inOrder && number > last;
            last = number;
        }
        ++shortCaptures;
    }
    reporter.join();
    EXPECT_TRUE(inOrder);

    const std::vector<std::string> lines = whole->lines();
    whole.reset();
    ASSERT_EQ(lines.size(), static_cast<size_t>(LineCount));
    for (int i = 0; i < LineCount; ++i) ASSERT_EQ(numberOf(lines[i]), i);
}

}  // namespace
