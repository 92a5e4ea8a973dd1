// Under ThreadSanitizer: the suppressions leave out what Qt, SDL and FAudio
// do by themselves, never a race in our own code that they called. Each test
// runs its own program again with a race planted in such a callback (a Qt
// timer, an audio voice on FAudio's mixer thread) and reads the report.
#include "xaudio2.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr const char* PlantedRaceSwitch = "QE_TSAN_PLANTED_RACE";

int g_planted = 0;

__attribute__((noinline)) void writtenFromQtCallback() { g_planted = 2; }

// Another thread writes the same int, with nothing ordering the two writes,
// while a Qt timer callback writes it on the main thread. The value is read
// at the end so that neither write can be left out.
[[maybe_unused]] int runPlantedRace()
{
    int argc = 1;
    char name[] = "planted";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    std::thread other([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        g_planted = 1;
    });
    QTimer::singleShot(200, &application, [&application] {
        writtenFromQtCallback();
        application.quit();
    });
    application.exec();
    other.join();
    return g_planted;
}

int g_plantedInVoice = 0;

__attribute__((noinline)) void writtenFromVoiceCallback() { g_plantedInVoice = 2; }

// Writes the planted int on every mixer pass. The pass count is relaxed: it
// says when to write, without ordering the two writes.
class PlantingVoiceCallback final : public xaudio2::IXAudio2VoiceCallback {
public:
    std::atomic<int> passes{0};

    void OnVoiceProcessingPassStart(xaudio2::UINT32) override
    {
        writtenFromVoiceCallback();
        passes.fetch_add(1, std::memory_order_relaxed);
    }
    void OnVoiceProcessingPassEnd() override {}
    void OnStreamEnd() override {}
    void OnBufferStart(void*) override {}
    void OnBufferEnd(void*) override {}
    void OnLoopEnd(void*) override {}
    void OnVoiceError(void*, xaudio2::HRESULT) override {}
};

// A looping voice of silence on the FAudio engine; once its callback has run
// on the mixer thread, the main thread writes the same int.
[[maybe_unused]] int runPlantedVoiceRace()
{
    using namespace xaudio2;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    IXAudio2* engine = createFAudioEngine();
    IXAudio2MasteringVoice* master = nullptr;
    IXAudio2SourceVoice* voice = nullptr;
    PlantingVoiceCallback callback;
    WAVEFORMATEX format{};
    format.wFormatTag = winmm::WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = 88200;
    std::vector<std::int16_t> silence(4410);
    XAUDIO2_BUFFER buffer{};
    buffer.AudioBytes = static_cast<UINT32>(silence.size() * sizeof(std::int16_t));
    buffer.pAudioData = reinterpret_cast<const std::uint8_t*>(silence.data());
    buffer.LoopCount = XAUDIO2_LOOP_INFINITE;
    if (!engine || engine->Initialize() != S_OK || engine->CreateMasteringVoice(&master) != S_OK ||
        engine->CreateSourceVoice(&voice, &format, 0, XAUDIO2_DEFAULT_FREQ_RATIO, &callback) != S_OK ||
        voice->SubmitSourceBuffer(&buffer) != S_OK || voice->Start() != S_OK) {
        ADD_FAILURE() << "no FAudio voice to plant the race in";
        return 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (callback.passes.load(std::memory_order_relaxed) < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(callback.passes.load(std::memory_order_relaxed), 2) << "the mixer never called the voice";
    g_plantedInVoice = 1;
    voice->DestroyVoice();
    master->DestroyVoice();
    engine->Release();
    return g_plantedInVoice;
}

struct ChildRun {
    int status = -1;
    std::string errors;
};

// This program once more, the running test only, with the planted race
// switched on; the suppression file reaches it through the inherited
// TSAN_OPTIONS.
[[maybe_unused]] ChildRun runPlantedChild()
{
    const std::string errorsPath = ::testing::TempDir() + "planted-race.txt";
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = "--gtest_filter=" + std::string(test->test_suite_name()) + "." + test->name();
    std::vector<char*> argv{const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
    std::vector<std::string> variables{std::string(PlantedRaceSwitch) + "=1"};
    for (char** entry = environ; *entry; ++entry) variables.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ChildRun run;
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errorsPath);
    run.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    unlink(errorsPath.c_str());
    return run;
}

[[maybe_unused]] void expectPlantedRaceReported(const ChildRun& run, const char* plantedFunction)
{
    EXPECT_EQ(run.status, 66) << run.errors;  // ThreadSanitizer's exit code after a report
    EXPECT_NE(run.errors.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(plantedFunction), std::string::npos) << run.errors;
}

TEST(TsanQtSuppressions, RaceInOurCodeCalledFromQtIsReported)
{
#if !defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "only a ThreadSanitizer build reports races";
#else
    if (std::getenv(PlantedRaceSwitch)) {
        EXPECT_NE(runPlantedRace(), 0);
        return;
    }
    expectPlantedRaceReported(runPlantedChild(), "writtenFromQtCallback");
#endif
}

TEST(TsanAudioSuppressions, RaceInOurCodeCalledFromTheMixerThreadIsReported)
{
#if !defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "only a ThreadSanitizer build reports races";
#else
    if (std::getenv(PlantedRaceSwitch)) {
        EXPECT_NE(runPlantedVoiceRace(), 0);
        return;
    }
    expectPlantedRaceReported(runPlantedChild(), "writtenFromVoiceCallback");
#endif
}

}  // namespace
