// The game's sound system on real FAudio (SDL's dummy driver, which the tests
// that start the device pick themselves): the sound-effect list, ".se" files,
// the music pack, voices, music channels.
#include "SoundZo.h"
#include "qeDebug.h"
#include "soundZoFixtures.h"
#include "winCommandLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace qe;
using namespace soundzotest;

namespace {

// The match is by substring, so a report counts when the text appears anywhere in it, in any
// position of the list.
bool hasReport(const std::vector<std::string>& reports, const std::string& text)
{
    for (const std::string& report : reports) {
        if (report.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Polls until the condition holds; false after a generous limit.
template <class Condition>
bool waitFor(Condition condition)
{
    // Polls every 2 ms for up to 10 seconds of steady-clock time.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Keeps only the text of each message box that was raised, so box reports can be searched like
// failed checks.
std::vector<std::string> boxTexts(const diag::Capture& capture)
{
    std::vector<std::string> texts;
    for (const diag::Capture::Box& box : capture.boxes()) {
        texts.push_back(box.text);
    }
    return texts;
}

class SoundZoTest : public ::testing::Test {
protected:
    // The command line is reset before every test, because one test adds -NoSound.
    void SetUp() override { win::setCommandLine({"test"}); }

    // Starts the system on the folder's resource tree.
    void start(SoundZo& sound)
    {
        // Failed-check texts below are built as root + "sound/SE/", so root is the folder path
        // exactly as paramsFor receives it.
        root = folder.path();
        const EngineInitParams params = paramsFor(root);
        // An ASSERT in a helper only leaves the helper, so callers wrap start in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(sound.init(&params));
        ASSERT_NE(sound.getEngine(), nullptr) << "FAudio did not start on the dummy driver";
    }

    void writePack(const std::vector<sfx::PackTrack>& tracks)
    {
        // The pack is written as pack01.pak at the root of the resource tree.
        folder.write("pack01.pak", toText(sfx::makeSoundPack(tracks)));
    }

    // The driver is the first member, so it is constructed before and destroyed after the folder.
    // It also outlives the SoundZo members of derived fixtures, which are destroyed before any
    // base member.
    DummyAudioDriver audioDriver_;
    qetest::TempFolder folder;
    std::string root;
};

// ---------------------------------------------------------------- list lines

TEST(SoundZoList, LinesAreParsedIntoNumberIdentifierAndFile)
{
    // parsed is the expected return. The three fields are checked only when it is true.
    struct Case {
        const char* text;
        bool parsed;
        u32 number;
        const char* identifier;
        const char* file;
    };
    // Worked rows show the rules. Spaces and tabs around fields are trimmed, and a fourth field is
    // ignored. The file name counts only when a comma closes it. Digits are read up to the first
    // non-digit ("6x" gives 6). A leading + or - is refused. 4294967295 is the largest accepted
    // number and 4294967296 is refused. "#" lines and blank lines are not parsed.
    const Case cases[] = {
        {"12,jump,player/jump.wav,", true, 12, "jump", "player/jump.wav"},
        {"12,jump,player/jump.wav", true, 12, "jump", ""},  // no comma closes the file name
        {"  7 , menu decide ,\tsystem/a.wav , ignored", true, 7, "menu decide", "system/a.wav"},
        {"5", true, 5, "", ""},
        {"6x ,trailing,a.wav,", true, 6, "trailing", "a.wav"},
        {"4294967295,max,a.wav,", true, 4294967295u, "max", "a.wav"},
        {"# number,identifier,file", false, 0, "", ""},
        {"jump,12,a.wav,", false, 0, "", ""},
        {"-3,minus,a.wav,", false, 0, "", ""},
        {"+3,plus,a.wav,", false, 0, "", ""},
        {"4294967296,over,a.wav,", false, 0, "", ""},
        {"   ", false, 0, "", ""},
    };
    for (const Case& c : cases) {
        SEListLine line;
        // The identifier starts as "untouched", so the "5" row, expecting "", shows the parser
        // overwrites it rather than leaving it.
        line.identifier = "untouched";
        // ASSERT stops the loop at the first row whose parse result is wrong, before its fields
        // are read.
        ASSERT_EQ(SoundZo::parseSEListLine(c.text, line), c.parsed) << c.text;
        if (c.parsed) {
            EXPECT_EQ(line.number, c.number) << c.text;
            EXPECT_EQ(line.identifier, c.identifier) << c.text;
            EXPECT_EQ(line.fileName, c.file) << c.text;
        }
    }
}

TEST(SoundZoList, ListedPathsAreReadFromTheDataFolderAsSe)
{
    // The listed file gets "data/" inserted before its name and its extension swapped for ".se". A
    // dot inside a folder name is left alone, a path ending in "/" just gains "data/", and a bare
    // name gains a leading "data/".
    const std::pair<const char*, const char*> cases[] = {
        {"./resource/sound/SE/voice/shout.wav", "./resource/sound/SE/voice/data/shout.se"},
        {"./resource/sound/SE/jump.wav", "./resource/sound/SE/data/jump.se"},
        {"./resource/sound/SE/a.b/noext", "./resource/sound/SE/a.b/data/noext"},  // a dot in a folder is no extension
        {"./resource/sound/SE/", "./resource/sound/SE/data/"},
        {"plain.wav", "data/plain.se"},
    };
    for (const auto& [listed, read] : cases) {
        EXPECT_EQ(SoundZo::sePathFor(listed), read) << listed;
    }
}

TEST_F(SoundZoTest, ListRegistersEffectsAndReportsEveryBadLine)
{
    // Each .se file is placed where sePathFor maps the listed .wav name.
    folder.write("sound/SE/player/data/jump.se", seFile(0.05));
    folder.write("sound/SE/data/hit.se", seFile(0.05));
    folder.write("sound/SE/data/other.se", seFile(0.08));
    folder.write("sound/secret/data/key.se", seFile(0.05));  // outside sound/SE/
    // The list mixes CRLF and LF endings and holds a comment line, a blank line and a nonsense
    // line. It also has a duplicate number, a duplicate identifier, a ".." escape, an absolute
    // path and a missing file.
    folder.write("sound/listSE.csv",
                 "# number,identifier,file\r\n"
                 "12,jump,player/jump.wav,\r\n"
                 "13,noComma,hit.wav\r\n"
                 "\r\n"
                 "14,hit,hit.wav,\n"
                 "14,hitAgain,other.wav,\n"      // duplicate number: reported, replaces
                 "15,hit,other.wav,\n"           // duplicate identifier: reported, still loaded
                 "16,escape,../secret/key.wav,\n"
                 "17,absolute,/etc/passwd,\n"
                 "18,missing,nothing.wav,\n"
                 "nonsense line\n");
    SoundZo sound;
    diag::Capture capture;
    ASSERT_NO_FATAL_FAILURE(start(sound));

    // 12 sits on a CRLF line, so its loading shows the carriage return is not kept in the file
    // name.
    for (const u32 number : {12u, 14u, 15u}) {
        ASSERT_NE(sound.findSE(number), nullptr) << number;
    }
    // 13 has no closing comma and so no file name. 16 leaves sound/SE/ through "..", 17 is
    // absolute, and 18 names no existing file.
    for (const u32 number : {13u, 16u, 17u, 18u}) {
        EXPECT_EQ(sound.findSE(number), nullptr) << number;
    }
    const std::vector<std::string> checks = capture.failedChecks();
    const std::string seFolder = root + "sound/SE/";
    // The report for 13 shows the SE folder followed by nothing, since its file name is empty.
    EXPECT_TRUE(hasReport(checks, "SEロード失敗:13,[" + seFolder + "]"));
    // The escaping path is reported as listed, with its "../" unresolved.
    EXPECT_TRUE(hasReport(checks, "SEロード失敗:16,[" + seFolder + "../secret/key.wav]"));
    EXPECT_TRUE(hasReport(checks, "SEロード失敗:17,"));
    EXPECT_TRUE(hasReport(checks, "SEロード失敗:18,"));
    EXPECT_FALSE(hasReport(checks, "SEロード失敗:12,"));
    const std::vector<std::string> boxes = boxTexts(capture);
    // Duplicates are raised as message boxes, not failed checks.
    EXPECT_TRUE(hasReport(boxes, "番号の重複はNG(14,other.wav)"));
    EXPECT_TRUE(hasReport(boxes, "識別子の重複はNG(15,hit)"));
    // The replacement of 14 is other.wav, longer than hit.wav.
    EXPECT_EQ(sound.findSE(14)->source->size, seFile(0.08).size() - sizeof(SEFileHeader));
}

TEST_F(SoundZoTest, MissingListIsReportedAndTheMusicPackStillLoads)
{
    // The pack holds only key 3, and no effect list is written.
    writePack({sineTrack(3, 440.0)});
    SoundZo sound;
    diag::Capture capture;
    ASSERT_NO_FATAL_FAILURE(start(sound));
    EXPECT_TRUE(hasReport(capture.failedChecks(), "SEリストが所定のパスに存在しない"));
    EXPECT_EQ(sound.getPack().getEntryCount(), 1u);
    EXPECT_TRUE(sound.playBGM(3));
    EXPECT_FALSE(sound.playBGM(4));
}

TEST_F(SoundZoTest, NoSoundLoadsNothingAndPlaysNothing)
{
    folder.write("sound/SE/data/hit.se", seFile(0.05));
    folder.write("sound/listSE.csv", "30,hit,hit.wav,\n");
    writePack({sineTrack(1, 440.0)});
    // Set after SetUp, so it applies only to this test; the next SetUp resets it.
    win::setCommandLine({"test", "-NoSound"});
    SoundZo sound;
    diag::Capture capture;
    root = folder.path();
    const EngineInitParams params = paramsFor(root);
    // init still answers true in silent mode.
    EXPECT_TRUE(sound.init(&params));
    EXPECT_TRUE(sound.isNoSound());
    EXPECT_EQ(sound.getEngine(), nullptr);
    // The pack file exists but is not read in silent mode.
    EXPECT_EQ(sound.getPack().getEntryCount(), 0u);
    EXPECT_FALSE(sound.playSE(30, 1.0f, 0));
    EXPECT_FALSE(sound.playBGM(1));
    // These run with no engine at all; the test only needs them to return.
    sound.stopSpecificSE();
    sound.lateUpdate();
    // The set holds numbers that the list never names, such as 31 and 74, so it does not come from
    // the loaded effects.
    EXPECT_EQ(sound.getSpecificSESet(), (std::set<u32>{30, 31, 32, 45, 65, 74, 76}));
    EXPECT_TRUE(capture.failedChecks().empty());
}

// ---------------------------------------------------------------- .se files

std::string seWith(void (*damage)(SEFileHeader&), u32 pcmBytesPresent)
{
    // The header is built valid, then changed by damage. Its raw bytes are copied as laid out in
    // memory, and pcmBytesPresent bytes of 0x11 follow as the PCM data.
    SEFileHeader header;
    SoundZo::initSEHeader(header);
    header.formatTag = 1;
    header.channels = 1;
    header.samplesPerSec = 22050;
    // For mono 16-bit at 22050 Hz: blockAlign = 1 channel × 2 bytes = 2, and avgBytesPerSec =
    // 22050 × 2 = 44100.
    header.avgBytesPerSec = 44100;
    header.blockAlign = 2;
    header.bitsPerSample = 16;
    // 400 bytes is 200 whole frames of 2 bytes each.
    header.pcmSize = 400;
    damage(header);
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
    return bytes + std::string(pcmBytesPresent, '\x11');
}

TEST_F(SoundZoTest, SeFilesAreCheckedBeforeAnythingIsRead)
{
    struct Case {
        const char* name;
        void (*damage)(SEFileHeader&);
        u32 present;
        // report is a substring of the expected failed check. When it is null, the file must load
        // with 400 bytes.
        const char* report;  // null: loads
    };
    // Worked rows show the checks. stereo8 keeps blockAlign 2 = 2 channels × 1 byte and loads. 500
    // bytes present for 400 declared loads, with the extra ignored. 399 present, 0, 399 (not a
    // multiple of blockAlign 2) or a near-maximum size are refused. Float, 0 or 6 channels and 24
    // bits are refused even with a matching blockAlign.
    const Case cases[] = {
        {"good", [](SEFileHeader&) {}, 400, nullptr},
        {"stereo8", [](SEFileHeader& h) { h.channels = 2; h.bitsPerSample = 8; }, 400, nullptr},
        {"trailingBytes", [](SEFileHeader&) {}, 500, nullptr},
        {"signature", [](SEFileHeader& h) { std::memcpy(h.signature, "pcmdatx", 8); }, 400, "シグネチャが不正"},
        {"headerSize", [](SEFileHeader& h) { h.headerSize = 32; }, 400, "ヘッダサイズが不正"},
        {"pcmBeyondFile", [](SEFileHeader&) {}, 399, "サイズが不正"},
        {"hugePcm", [](SEFileHeader& h) { h.pcmSize = 0xFFFFFFFEu; }, 400, "サイズが不正"},
        {"emptyPcm", [](SEFileHeader& h) { h.pcmSize = 0; }, 400, "サイズが不正"},
        {"partFrame", [](SEFileHeader& h) { h.pcmSize = 399; }, 400, "サイズが不正"},
        {"floatTag", [](SEFileHeader& h) { h.formatTag = 3; h.bitsPerSample = 32; h.blockAlign = 4; }, 400, "フォーマット"},
        {"noChannels", [](SEFileHeader& h) { h.channels = 0; }, 400, "フォーマット"},
        {"sixChannels", [](SEFileHeader& h) { h.channels = 6; h.blockAlign = 12; }, 400, "フォーマット"},
        {"bits24", [](SEFileHeader& h) { h.bitsPerSample = 24; h.blockAlign = 3; }, 400, "フォーマット"},
        {"blockAlign", [](SEFileHeader& h) { h.blockAlign = 4; }, 400, "フォーマット"},
        {"zeroBlockAlign", [](SEFileHeader& h) { h.blockAlign = 0; }, 400, "フォーマット"},
        {"zeroRate", [](SEFileHeader& h) { h.samplesPerSec = 0; }, 400, "フォーマット"},
    };
    for (const Case& c : cases) {
        // The file is written as fx/data/<name>.se and loaded through fx/<name>.wav, the mapping
        // sePathFor shows.
        const std::string path = folder.write(std::string("fx/data/") + c.name + ".se", seWith(c.damage, c.present));
        // A fresh capture per row keeps each row's reports apart.
        diag::Capture capture;
        sound::SourceSE* source = SoundZo::loadSE(folder.path() + "fx/" + c.name + ".wav");
        if (!c.report) {
            ASSERT_NE(source, nullptr) << c.name;
            // The size stays 400 even when 500 bytes are present, and the last declared byte is
            // the filler 0x11.
            EXPECT_EQ(source->size, 400u) << c.name;
            EXPECT_EQ(source->data[399], 0x11) << c.name;
            EXPECT_TRUE(capture.failedChecks().empty()) << c.name;
            source->release();
        } else {
            EXPECT_EQ(source, nullptr) << c.name;
            EXPECT_TRUE(hasReport(capture.failedChecks(), c.report)) << c.name;
        }
    }
    // A header cut short, and no file at all (silent).
    folder.write("fx/data/short.se", seWith([](SEFileHeader&) {}, 0).substr(0, 40));
    diag::Capture capture;
    // 40 bytes is shorter than the 64-byte header, which gives exactly one failed check. A missing
    // file below gives none.
    EXPECT_EQ(SoundZo::loadSE(folder.path() + "fx/short.wav"), nullptr);
    EXPECT_EQ(capture.failedChecks().size(), 1u);
    capture.clear();
    EXPECT_EQ(SoundZo::loadSE(folder.path() + "fx/absent.wav"), nullptr);
    EXPECT_TRUE(capture.failedChecks().empty());
}

TEST(SoundZoSeHeader, InitSetsSignatureAndSizeAndZeroesTheRest)
{
    SEFileHeader header;
    // Filling with 0xAB makes any byte that initSEHeader leaves untouched show up.
    std::memset(&header, 0xAB, sizeof(header));
    SoundZo::initSEHeader(header);
    const auto* bytes = reinterpret_cast<const u8*>(&header);
    EXPECT_EQ(std::memcmp(bytes, "pcmdata\0", 8), 0);
    EXPECT_EQ(header.headerSize, 64u);
    // The signature's 8 bytes and the header size's bytes come before 12; every byte from 12 to
    // the end must be zero.
    for (size_t i = 12; i < sizeof(header); ++i) {
        EXPECT_EQ(bytes[i], 0) << i;
    }
}

// ---------------------------------------------------------------- music pack

TEST(SoundZoPack, EntriesAreFoundByKeyAndIndex)
{
    qetest::TempFolder folder;
    // Tracks a and c share key 3, so findEntry must pick the first while getEntry(2) still reaches
    // c.
    sfx::PackTrack a{3, 100, std::vector<u8>(10, 1)};
    sfx::PackTrack b{5, 0, std::vector<u8>(7, 2)};
    sfx::PackTrack c{3, 9, std::vector<u8>(4, 3)};
    const std::string path = folder.write("pack01.pak", toText(sfx::makeSoundPack({a, b, c})));
    SoundPack pack;
    b32 ok = false;
    diag::Capture capture;
    // ok is an out parameter set to true here.
    SoundPack::open(path.c_str(), pack, ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(pack.getEntryCount(), 3u);
    EXPECT_EQ(pack.getPath(), path);
    ASSERT_NE(pack.findEntry(3), nullptr);
    ASSERT_NE(pack.findEntry(5), nullptr);
    ASSERT_NE(pack.getEntry(2), nullptr);
    EXPECT_EQ(pack.findEntry(3)->loopStart, 100);  // the first of two
    // The offset is 32 header bytes + 3 table entries of 32 bytes + a's 10 data bytes = 138, so
    // data follows the table in track order.
    EXPECT_EQ(pack.findEntry(5)->offset, 32u + 3 * 32 + 10);
    EXPECT_EQ(pack.findEntry(5)->size, 7u);
    EXPECT_EQ(pack.findEntry(4), nullptr);
    EXPECT_EQ(pack.getEntry(2)->loopStart, 9);
    // The captured checks are read before getEntry(3), which raises its own report.
    EXPECT_TRUE(capture.failedChecks().empty());
    // Index 3 equals the entry count, so it is out of range.
    EXPECT_EQ(pack.getEntry(3), nullptr);
    EXPECT_TRUE(hasReport(capture.failedChecks(), "index over"));
}

TEST(SoundZoPack, DamagedPacksAreEmpty)
{
    // The good pack is 32 + 2 × 32 + 10 + 6 = 112 bytes. Each table entry keeps its offset at its
    // start and its size 8 bytes in.
    const std::string good = toText(sfx::makeSoundPack({{3, 0, std::vector<u8>(10, 1)}, {4, 0, std::vector<u8>(6, 2)}}));
    // Each patch copies the good pack and overwrites size bytes at the given offset.
    auto patched = [&](size_t at, const void* value, size_t size) {
        std::string bytes = good;
        std::memcpy(bytes.data() + at, value, size);
        return bytes;
    };
    // These are values for the count at byte 8 and for the entry fields. 200 lies past the
    // 112-byte file and 40 points inside the table, which spans 32 to 96. 11 bytes from the second
    // entry's offset 106 run to 117. 2^32 is too big a size, and ~0 − 2 makes offset + size wrap
    // past zero.
    const u32 manyEntries = 1000;
    const u32 hugeCount = 0xFFFFFFFFu;
    const u64 pastEnd = 200;
    const u64 intoTable = 40;
    const u64 tooLong = 11;
    const u64 fourGiB = u64{1} << 32;
    const u64 wrapping = ~u64{0} - 2;
    struct Case {
        const char* name;
        std::string bytes;
        u32 entries;
        const char* report;
    };
    // Every damaged pack opens with no entries except the one with trailing bytes, whose two
    // entries stay. Each row must still raise its report.
    const Case cases[] = {
        {"badMagic", patched(0, "zosndpK", 7), 0, "ファイル異常"},
        {"emptyFile", "", 0, "ファイル異常"},
        {"shortHeader", good.substr(0, 20), 0, "ファイル異常"},
        {"tableCut", good.substr(0, 32 + 40), 0, "サイズ異常"},
        {"manyEntries", patched(8, &manyEntries, 4), 0, "サイズ異常"},
        {"hugeCount", patched(8, &hugeCount, 4), 0, "サイズ異常"},
        {"offsetPastEnd", patched(32, &pastEnd, 8), 0, "サイズ異常"},
        {"offsetIntoTable", patched(32, &intoTable, 8), 0, "サイズ異常"},
        {"sizePastEnd", patched(32 + 32 + 8, &tooLong, 8), 0, "サイズ異常"},
        {"size4GiB", patched(32 + 8, &fourGiB, 8), 0, "サイズ異常"},
        {"offsetWraps", patched(32, &wrapping, 8), 0, "サイズ異常"},
        {"dataCut", good.substr(0, good.size() - 1), 0, "サイズ異常"},
        {"trailingBytes", good + "extra", 2, "サイズ異常"},  // reported; the entries stay usable
    };
    for (const Case& c : cases) {
        qetest::TempFolder folder;
        const std::string path = folder.write("pack01.pak", c.bytes);
        SoundPack pack;
        b32 ok = false;
        diag::Capture capture;
        SoundPack::open(path.c_str(), pack, ok);
        // Damage never makes open fail: ok stays true, and the pack is emptied instead.
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(pack.getEntryCount(), c.entries) << c.name;
        EXPECT_TRUE(hasReport(capture.failedChecks(), c.report)) << c.name;
    }
    SoundPack pack;
    b32 ok = false;
    diag::Capture capture;
    // A missing pack is silent: no report, no entries, and an empty path.
    SoundPack::open("/nonexistent/pack01.pak", pack, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(pack.getEntryCount(), 0u);
    EXPECT_TRUE(pack.getPath().empty());
    EXPECT_TRUE(capture.failedChecks().empty());
}

// ---------------------------------------------------------------- voices

TEST_F(SoundZoTest, EleventhVoiceIsRefusedUntilOneEnds)
{
    folder.write("sound/SE/data/short.se", seFile(0.1));
    folder.write("sound/listSE.csv", "20,short,short.wav,\n");
    SoundZo sound;
    ASSERT_NO_FATAL_FAILURE(start(sound));
    EXPECT_FALSE(sound.playSE(21, 1.0f, 0));  // nothing under 21
    // Ten voices of one effect are accepted at once.
    for (int voice = 0; voice < 10; ++voice) {
        ASSERT_TRUE(sound.playSE(20, 1.0f, 0)) << voice;
    }
    EXPECT_EQ(sound.countPlayingVoices(20), 10u);
    // The eleventh is refused while all ten still play.
    EXPECT_FALSE(sound.playSE(20, 1.0f, 0));
    // Once any voice ends, a new one is accepted again.
    ASSERT_TRUE(waitFor([&] { return sound.countPlayingVoices(20) < 10; })) << "the voices never finished";
    EXPECT_TRUE(sound.playSE(20, 1.0f, 0));
}

TEST_F(SoundZoTest, EffectVolumeIsScaledByTheMasterVolume)
{
    folder.write("sound/SE/data/tone.se", seFile(0.5));
    folder.write("sound/listSE.csv", "20,tone,tone.wav,\n");
    SoundZo sound;
    ASSERT_NO_FATAL_FAILURE(start(sound));
    // The master volume is clamped to 0..1: 3 is stored as 1, and −1 as 0.
    const std::pair<f32, f32> masters[] = {{0.5f, 0.5f}, {3.0f, 1.0f}, {-1.0f, 0.0f}};
    for (const auto& [set, stored] : masters) {
        sound.setSEVolume(set);
        EXPECT_EQ(sound.getSEVolume(), stored);
    }
    sound.setSEVolume(0.5f);
    // The voice gets the play volume × the master volume: 0.5 × 0.5 = 0.25.
    ASSERT_TRUE(sound.playSE(20, 0.5f, 0));
    f32 volume = 0.0f;
    sound.findSE(20)->voices.front()->GetVolume(&volume);
    EXPECT_FLOAT_EQ(volume, 0.25f);
}

TEST_F(SoundZoTest, SpecificEffectsPauseResumeAndStopTogether)
{
    folder.write("sound/SE/data/loop.se", seFile(0.2));
    // 30 and 74 are in the specific set, as the silent-mode test shows, and 12 is not, so 12
    // serves as the control.
    folder.write("sound/listSE.csv", "30,wind,loop.wav,\n74,fan,loop.wav,\n12,jump,loop.wav,\n");
    SoundZo sound;
    ASSERT_NO_FATAL_FAILURE(start(sound));
    for (const u32 number : {30u, 74u, 12u}) {
        ASSERT_TRUE(sound.playSE(number, 1.0f, 255));  // loops until stopped
    }
    // Reads SamplesPlayed from the first voice of the effect.
    auto played = [&](u32 number) {
        xaudio2::XAUDIO2_VOICE_STATE state{};
        sound.findSE(number)->voices.front()->GetState(&state);
        return state.SamplesPlayed;
    };
    // The mixer runs on its own thread: each step waits until voice 12, which
    // is never in the set, has played on, so the mixer made passes since.
    const auto mixerPassed = [&] {
        const u64 from = played(12);
        return waitFor([&] { return played(12) > from; });
    };
    sound.pauseSpecificSE();
    // Two advances: the pass that was under way at the pause has ended.
    ASSERT_TRUE(mixerPassed()) << "the mixer never ran";
    ASSERT_TRUE(mixerPassed());
    // The count is taken only after two mixer passes, so no pass begun before the pause can still
    // move it.
    const u64 pausedAt = played(30);
    ASSERT_TRUE(mixerPassed());
    ASSERT_TRUE(mixerPassed());
    // Two more passes later, the paused voice must not have moved.
    EXPECT_EQ(played(30), pausedAt);
    EXPECT_TRUE(sound.isPlayingSE(30));  // paused voices keep their buffers
    sound.resumeSpecificSE();
    EXPECT_TRUE(waitFor([&] { return played(30) > pausedAt; }));
    sound.stopSpecificSE();
    // The device drops the flushed buffers on its next pass.
    EXPECT_TRUE(waitFor([&] { return !sound.isPlayingSE(30) && !sound.isPlayingSE(74); }));
    // Stopping the set leaves voice 12 playing.
    EXPECT_TRUE(sound.isPlayingSE(12));
}

// ---------------------------------------------------------------- music

class SoundZoMusic : public SoundZoTest {
protected:
    void SetUp() override
    {
        SoundZoTest::SetUp();
        // Three tracks at different pitches under keys 1, 2 and 3. An ASSERT failure in start ends
        // SetUp, and gtest then skips the test body.
        writePack({sineTrack(1, 440.0), sineTrack(2, 660.0), sineTrack(3, 880.0)});
        ASSERT_NO_FATAL_FAILURE(start(sound));
    }
    // Each lateUpdate call advances every fade by one step.
    void steps(int count)
    {
        for (int i = 0; i < count; ++i) {
            sound.lateUpdate();
        }
    }
    // -1 (and a failure) for a channel without a stream.
    f32 streamVolume(const MusicChannel& channel) const
    {
        f32 volume = -1.0f;
        if (const auto* stream = sound.getStream(channel.slot)) {
            stream->getVoice()->GetVolume(&volume);
        } else {
            ADD_FAILURE() << "no stream in slot " << channel.slot;
        }
        return volume;
    }

    // Declared in the derived class, so it is destroyed before the base fixture's audio driver.
    SoundZo sound;
};

TEST_F(SoundZoMusic, CrossFadeSwitchesChannelsAtStep121)
{
    sound.setBGMVolume(0.5f);
    // A new track enters channel B at fade 0 with its stream silent.
    ASSERT_TRUE(sound.playBGM(1));
    EXPECT_EQ(sound.getChannelB().key, 1);
    EXPECT_EQ(sound.getChannelB().fade, 0.0f);
    EXPECT_EQ(streamVolume(sound.getChannelB()), 0.0f);  // starts silent
    // After 120 steps, B's fade is just below 1 and A is still empty.
    steps(120);
    EXPECT_EQ(sound.getChannelA().slot, -1);
    EXPECT_LT(sound.getChannelB().fade, 1.0f);
    EXPECT_GT(sound.getChannelB().fade, 0.999f);
    // The 121st step takes the fade past 1. The track moves into A, keeping 1.0083327 as its fade,
    // and B empties.
    steps(1);
    EXPECT_EQ(sound.getChannelB().slot, -1);
    EXPECT_EQ(sound.getChannelA().key, 1);
    EXPECT_EQ(sound.getChannelA().fade, 1.0083327f);

    // The next track fades in while this one fades out.
    ASSERT_TRUE(sound.playBGM(2));
    const int firstSlot = sound.getChannelA().slot;
    steps(30);
    const f32 fadeB = sound.getChannelB().fade;
    f32 expectedFade = 0.0f;
    // The expected value adds the step 30 times in float, as stepping does, so exact equality
    // holds where 30 × step could round differently.
    for (int i = 0; i < 30; ++i) {
        expectedFade += SoundZo::kCrossFadeStep;
    }
    EXPECT_EQ(fadeB, expectedFade);
    EXPECT_EQ(sound.getChannelA().fade, 1.0f - fadeB);
    // The channel volume is ratio 1 × volume 0.5 × 0.67 = 0.335. Each stream plays at that times
    // its own fade.
    const f32 channelVolume = 1.0f * 0.5f * 0.67f;
    EXPECT_EQ(sound.getBGMChannelVolume(), channelVolume);
    EXPECT_FLOAT_EQ(streamVolume(sound.getChannelB()), channelVolume * fadeB);
    EXPECT_FLOAT_EQ(streamVolume(sound.getChannelA()), channelVolume * (1.0f - fadeB));

    // A third track replaces the one still fading in; track 1 keeps playing.
    ASSERT_TRUE(sound.playBGM(3));
    EXPECT_EQ(sound.getChannelB().key, 3);
    EXPECT_EQ(sound.getChannelB().fade, 0.0f);
    // Track 1 keeps its slot and its stream while track 3 takes B's place.
    EXPECT_EQ(sound.getChannelA().slot, firstSlot);
    EXPECT_NE(sound.getStream(firstSlot), nullptr);
    steps(121);
    EXPECT_EQ(sound.getChannelA().key, 3);
    int streams = 0;
    for (int slot = 0; slot < system::Sound::kStreamSlotCount; ++slot) {
        streams += sound.getStream(slot) ? 1 : 0;
    }
    EXPECT_EQ(streams, 1);  // the replaced and the faded-out tracks were stopped
    // Key 9 is not in the pack.
    EXPECT_FALSE(sound.playBGM(9));
}

TEST_F(SoundZoMusic, FadeOutEmptiesBothChannelsAndRefusesNewTracks)
{
    ASSERT_TRUE(sound.playBGM(1));
    steps(121);
    ASSERT_TRUE(sound.playBGM(2));
    steps(10);  // B at 10 steps in, A at 1 - B
    // fadeOutStepFor(0.5) is 1/30 per step.
    sound.setFadeOutStep(SoundZo::fadeOutStepFor(0.5f));
    ASSERT_TRUE(sound.beginFadeOutBGM());
    // A second fade-out is refused while one runs, and so is a new track.
    EXPECT_FALSE(sound.beginFadeOutBGM());
    EXPECT_FALSE(sound.playBGM(3));
    steps(2);  // steps of 1/30: B from 0.083 to 0.017, A from 0.917 to 0.85
    EXPECT_NE(sound.getChannelB().slot, -1);
    EXPECT_LT(sound.getChannelB().fade, 0.02f);  // no cross-fade step while fading out
    // The third step takes B below 0: 0.083 − 3/30 < 0, so its slot is freed.
    steps(1);
    EXPECT_EQ(sound.getChannelB().slot, -1);
    // A is at 0.917 − 3/30 = 0.817. After 24 more steps it is at 0.017 and still playing, and the
    // 25th step ends it.
    steps(24);
    EXPECT_NE(sound.getChannelA().slot, -1);
    EXPECT_TRUE(sound.isFadingOut());
    steps(1);
    EXPECT_EQ(sound.getChannelA().slot, -1);
    EXPECT_FALSE(sound.isFadingOut());
    for (int slot = 0; slot < system::Sound::kStreamSlotCount; ++slot) {
        EXPECT_EQ(sound.getStream(slot), nullptr);
    }
    // Once the fade-out is over, tracks are accepted again.
    EXPECT_TRUE(sound.playBGM(3));
    // A zero duration, or one as small as 1.1920929e-7 s, gives a step of 1: the fade-out is over
    // in a single step.
    EXPECT_EQ(SoundZo::fadeOutStepFor(0.0f), 1.0f);
    EXPECT_EQ(SoundZo::fadeOutStepFor(1.1920929e-7f), 1.0f);
}

TEST_F(SoundZoMusic, OneSecondFadeOutEndsAtStep61)
{
    ASSERT_TRUE(sound.playBGM(1));
    steps(121);
    ASSERT_EQ(sound.getChannelA().fade, 1.0083327f);
    sound.setFadeOutStep(SoundZo::fadeOutStepFor(1.0f));
    // One second gives 1/60 per step.
    EXPECT_EQ(sound.getFadeOutStep(), 0.016666668f);
    ASSERT_TRUE(sound.beginFadeOutBGM());
    // 1.0083327 − 60/60 leaves about 0.008, so the track still plays until step 61.
    steps(60);
    EXPECT_NE(sound.getChannelA().slot, -1);
    EXPECT_TRUE(sound.isFadingOut());
    steps(1);
    EXPECT_EQ(sound.getChannelA().slot, -1);
    EXPECT_FALSE(sound.isFadingOut());
}

TEST_F(SoundZoMusic, VolumesAreClamped)
{
    ASSERT_TRUE(sound.playBGM(1));
    steps(121);
    struct Case {
        f32 volume, ratio, storedVolume, storedRatio;
    };
    // The volume is clamped to 0..1. The ratio is clamped below at 0, but 1.5 is kept as given.
    const Case cases[] = {{2.0f, 1.0f, 1.0f, 1.0f}, {-0.5f, 1.0f, 0.0f, 1.0f}, {0.5f, -2.0f, 0.5f, 0.0f},
                          {0.5f, 1.5f, 0.5f, 1.5f}};
    for (const Case& c : cases) {
        sound.setBGMVolume(c.volume);
        sound.setBGMVolumeRatio(c.ratio);
        EXPECT_EQ(sound.getBGMVolume(), c.storedVolume);
        EXPECT_EQ(sound.getBGMVolumeRatio(), c.storedRatio);
        // The channel volume is ratio × volume × 0.67, and each stream plays at that times its
        // fade.
        EXPECT_EQ(sound.getBGMChannelVolume(), c.storedRatio * c.storedVolume * 0.67f);
        EXPECT_FLOAT_EQ(streamVolume(sound.getChannelA()), sound.getBGMChannelVolume() * sound.getChannelA().fade);
    }
}

TEST_F(SoundZoTest, TrackThatCannotStartAnswersFalse)
{
    // Sixty-four bytes of 0x5A are no Ogg stream, so this track cannot start.
    sfx::PackTrack notOgg{7, 0, std::vector<u8>(64, 0x5A)};
    writePack({notOgg, sineTrack(8, 440.0)});
    SoundZo sound;
    diag::Capture capture;
    ASSERT_NO_FATAL_FAILURE(start(sound));
    EXPECT_FALSE(sound.playBGM(7));
    EXPECT_TRUE(hasReport(capture.failedChecks(), "何らかの理由で再生に失敗"));
    // The failed start leaves channel B empty, and track 8 can still play afterwards.
    EXPECT_EQ(sound.getChannelB().slot, -1);
    EXPECT_TRUE(sound.playBGM(8));
}

}  // namespace
