// WAVE reading: well-formed files and resources, and every malformed header
// the reader must refuse before it allocates or reads.
#include "qeDebug.h"
#include "qeSound.h"
#include "qeSoundWave.h"
#include "testSoundFixtures.h"
#include "winmmResource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace qe;
using namespace soundtest;
using qe::sound::WaveReader;

namespace {

// Fixture that gives each test its own temporary folder, created in SetUp and removed whole in
// TearDown, so WAVE files written by one test are never seen by another.
class WaveReaderTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = makeTempFolder(); }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Writes the bytes under folder_ and returns the path. A failed write is only recorded with
    // EXPECT, so the test carries on and the later open fails on its own assertion.
    std::string write(const std::string& name, const std::vector<u8>& bytes)
    {
        const std::string path = folder_ + "/" + name;
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    std::string folder_;
};

// Fills a buffer where byte i is (i*7+3) cut to u8, e.g. 0 gives 3, 1 gives 10 and 37 gives
// 262-256 = 6. Because 7 is odd, the pattern repeats only every 256 bytes, so a shifted or cut
// copy fails the comparisons.
std::vector<u8> somePcm(size_t bytes)
{
    std::vector<u8> pcm(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        pcm[i] = static_cast<u8>(i * 7 + 3);
    }
    return pcm;
}

// One row of the header table: the layout handed to makeWave, the result open must give, and the
// cbSize that getFormat must report when open succeeds. Failing rows carry 0, which is never
// checked.
struct HeaderCase {
    const char* name;
    WaveLayout setup;
    winmm::HRESULT result;
    u16 extraSize;  // of the format read, when it opens
};

// Each failing row is a copy of a row that opens with one field changed, so its refusal can only
// come from that field.
std::vector<HeaderCase> headerCases()
{
    std::vector<HeaderCase> cases;
    WaveLayout pcm;
    pcm.pcm = somePcm(400);
    cases.push_back({"pcm", pcm, winmm::S_OK, 0});

    WaveLayout junk = pcm;
    junk.junkBeforeFormat = true;
    cases.push_back({"chunk before fmt", junk, winmm::S_OK, 0});

    WaveLayout adpcm = pcm;
    adpcm.formatTag = 2;
    adpcm.bits = 4;
    adpcm.extraBytes = somePcm(32);
    cases.push_back({"non-pcm with extra bytes", adpcm, winmm::S_OK, 32});

    WaveLayout extraTooLong = adpcm;
    extraTooLong.extraSizeField = 100;  // the chunk holds only 32
    cases.push_back({"extra size beyond fmt", extraTooLong, winmm::E_FAIL, 0});

    // 0xFFFF is the largest cbSize a u16 can hold. It must be refused like 100 and must not be
    // used as a length.
    WaveLayout extraHuge = adpcm;
    extraHuge.extraSizeField = 0xFFFF;
    cases.push_back({"extra size 65535", extraHuge, winmm::E_FAIL, 0});

    WaveLayout noExtraField = adpcm;
    noExtraField.extraBytes.clear();
    noExtraField.formatChunkSize = 16;  // non-PCM without its extra size field
    cases.push_back({"non-pcm fmt of 16", noExtraField, winmm::E_FAIL, 0});

    WaveLayout notRiff = pcm;
    notRiff.riffTag = "RIFX";
    cases.push_back({"not RIFF", notRiff, winmm::E_FAIL, 0});

    WaveLayout notWave = pcm;
    notWave.formType = "AVI ";
    cases.push_back({"RIFF not WAVE", notWave, winmm::E_FAIL, 0});

    WaveLayout shortFormat = pcm;
    shortFormat.formatChunkSize = 14;
    cases.push_back({"short fmt", shortFormat, winmm::E_FAIL, 0});

    // The fmt chunk claims 100000 bytes and the data is emptied, so the claimed chunk runs far
    // past the end of the file.
    WaveLayout formatPastEnd = pcm;
    formatPastEnd.formatChunkSize = 100000;
    formatPastEnd.pcm.clear();
    cases.push_back({"fmt beyond the file", formatPastEnd, winmm::E_FAIL, 0});
    return cases;
}

}  // namespace

TEST_F(WaveReaderTest, HeaderTable)
{
    // Every row overwrites the same case.wav. SCOPED_TRACE puts the row's name on any failure
    // inside the loop.
    for (const HeaderCase& c : headerCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = write("case.wav", makeWave(c.setup));
        WaveReader reader;
        ASSERT_EQ(reader.open(path.c_str()), c.result);
        // A refused file must leave no format behind.
        if (c.result != winmm::S_OK) {
            EXPECT_EQ(reader.getFormat(), nullptr);
            continue;
        }
        const winmm::WAVEFORMATEX* format = reader.getFormat();
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->wFormatTag, c.setup.formatTag);
        EXPECT_EQ(format->nChannels, c.setup.channels);
        EXPECT_EQ(format->nSamplesPerSec, c.setup.rate);
        EXPECT_EQ(format->wBitsPerSample, c.setup.bits);
        EXPECT_EQ(format->cbSize, c.extraSize);
        if (c.extraSize > 0) {
            // The extra bytes must follow directly after the 18-byte WAVEFORMATEX header
            // (2+2+4+4+2+2+2) in the same block that getFormat returns.
            EXPECT_EQ(0, std::memcmp(reinterpret_cast<const u8*>(format) + 18, c.setup.extraBytes.data(), c.extraSize));
        }
        EXPECT_EQ(reader.getSize(), c.setup.pcm.size());
        // The buffer is 10 bytes larger than the data chunk, so read must stop at the chunk's end
        // and report e.g. 400 in got, not 410.
        std::vector<u8> data(reader.getSize() + 10);
        u32 got = 0;
        ASSERT_EQ(reader.read(data.data(), static_cast<u32>(data.size()), &got), winmm::S_OK);
        ASSERT_EQ(got, c.setup.pcm.size());  // never more than the data chunk
        data.resize(got);
        EXPECT_EQ(data, c.setup.pcm);
    }
}

TEST_F(WaveReaderTest, MissingDataChunkAndBadArguments)
{
    std::vector<u8> noData = makeWave(WaveLayout{});
    // Without a data chunk the file holds only the RIFF header and fmt, and open refuses it with
    // E_FAIL.
    noData.resize(noData.size() - 8);  // drop the empty "data" chunk header
    const std::string path = write("nodata.wav", noData);
    WaveReader reader;
    EXPECT_EQ(reader.open(path.c_str()), winmm::E_FAIL);
    // The reader that just failed is reused. A null name is refused as an argument, while a
    // missing file fails like a bad one.
    EXPECT_EQ(reader.open(nullptr), winmm::E_INVALIDARG);
    EXPECT_EQ(reader.open((folder_ + "/missing.wav").c_str()), winmm::E_FAIL);
    u32 got = 0;
    u8 byte = 0;
    // No open has succeeded yet, so read and reset both answer CO_E_NOTINITIALIZED.
    EXPECT_EQ(reader.read(&byte, 1, &got), winmm::CO_E_NOTINITIALIZED);
    EXPECT_EQ(reader.reset(), winmm::CO_E_NOTINITIALIZED);

    WaveLayout setup;
    setup.pcm = somePcm(10);
    const std::string good = write("good.wav", makeWave(setup));
    ASSERT_EQ(reader.open(good.c_str()), winmm::S_OK);
    // These checks run after a successful open, so E_INVALIDARG can only come from the null buffer
    // or the null count pointer.
    EXPECT_EQ(reader.read(nullptr, 1, &got), winmm::E_INVALIDARG);
    EXPECT_EQ(reader.read(&byte, 1, nullptr), winmm::E_INVALIDARG);
}

TEST_F(WaveReaderTest, TruncatedDataIsReportedAndOnlyPresentBytesAreKept)
{
    WaveLayout setup;
    setup.pcm = somePcm(201);  // 100 whole frames and one odd byte
    setup.dataSizeField = 0x7FFFFFF0;  // a corrupt size must not be allocated
    const std::string path = write("cut.wav", makeWave(setup));

    WaveReader reader;
    ASSERT_EQ(reader.open(path.c_str()), winmm::S_OK);
    // getSize reports the size the header claims, and getSizePresent reports the 201 bytes really
    // in the file.
    EXPECT_EQ(reader.getSize(), 0x7FFFFFF0u);
    EXPECT_EQ(reader.getSizePresent(), 201u);
    // Closed before createFromWave opens the same file anew.
    reader.close();

    diag::Capture capture;
    sound::SourceSE* source = sound::SourceSE::createFromWave(path.c_str());
    ASSERT_NE(source, nullptr);
    // Exactly one failed check, the short-read message shown, must be raised while capture lives.
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"正常に全部読めなかった"});
    EXPECT_EQ(source->size, 200u);  // whole frames only
    EXPECT_EQ(0, std::memcmp(source->data.get(), setup.pcm.data(), 200));
    source->release();
}

// A non-PCM format with six extra bytes, loaded as a sound source.
TEST_F(WaveReaderTest, SourceFromWaveCopiesFormatWithoutExtraBytes)
{
    WaveLayout setup;
    setup.formatTag = 2;
    setup.channels = 2;
    setup.bits = 4;
    setup.extraBytes = somePcm(6);
    setup.pcm = somePcm(64);
    const std::string path = write("adpcm.wav", makeWave(setup));
    diag::Capture capture;
    sound::SourceSE* source = sound::SourceSE::createFromWave(path.c_str());
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(capture.failedChecks().empty());
    EXPECT_EQ(source->waveFormat.wFormatTag, 2);
    EXPECT_EQ(source->waveFormat.nChannels, 2);
    // The source keeps a plain WAVEFORMATEX with cbSize 0, so the six extra bytes are not carried
    // over.
    EXPECT_EQ(source->waveFormat.cbSize, 0);
    EXPECT_EQ(source->size, 64u);
    source->release();

    // A missing file gives nullptr, not an empty source.
    EXPECT_EQ(sound::SourceSE::createFromWave((folder_ + "/none.wav").c_str()), nullptr);
}

TEST_F(WaveReaderTest, ResourcesOfTypeWaveOrWav)
{
    WaveLayout setup;
    setup.pcm = somePcm(30);
    const std::vector<u8> image = makeWave(setup);
    // The same image is registered under type WAVE and type WAV, and open finds a resource of
    // either type by name alone.
    winmm::registerResource("WAVE", "se_hit", image.data(), static_cast<u32>(image.size()));
    winmm::registerResource("WAV", "se_jump", image.data(), static_cast<u32>(image.size()));

    // SE_HIT finds se_hit, so resource names match without regard to case.
    for (const char* name : {"se_hit", "SE_HIT", "se_jump"}) {
        SCOPED_TRACE(name);
        WaveReader reader;
        ASSERT_EQ(reader.open(name), winmm::S_OK);
        EXPECT_EQ(reader.getSize(), 30u);
        std::vector<u8> data(30);
        u32 got = 0;
        ASSERT_EQ(reader.read(data.data(), 30, &got), winmm::S_OK);
        EXPECT_EQ(data, setup.pcm);
    }
    WaveReader reader;
    // An unregistered name fails like a missing file.
    EXPECT_EQ(reader.open("se_none"), winmm::E_FAIL);

    // A resource is read from a copy: the caller's block is never touched.
    std::vector<u8> broken = image;
    broken[0] = 'X';
    winmm::registerResource("WAVE", "se_broken", broken.data(), static_cast<u32>(broken.size()));
    // Changing the first byte breaks the RIFF tag, and the resource is refused exactly as a file
    // would be.
    EXPECT_EQ(reader.open("se_broken"), winmm::E_FAIL);

    // Removes all three registrations so that none of these names stays registered after the test.
    winmm::unregisterResource("WAVE", "se_hit");
    winmm::unregisterResource("WAV", "se_jump");
    winmm::unregisterResource("WAVE", "se_broken");
}

TEST_F(WaveReaderTest, WriteModeRoundTrip)
{
    // Fields in order: tag 1 (PCM), 2 channels, 11025 Hz, 44100 bytes per second, block align 4 (2
    // channels of 16 bits), 16 bits, cbSize 0.
    winmm::WAVEFORMATEX format{1, 2, 11025, 11025 * 4, 4, 16, 0};
    // 25 frames of 4 bytes, 100 bytes in all.
    const std::vector<u8> pcm = somePcm(4 * 25);
    const std::string path = folder_ + "/written.wav";
    {
        WaveReader writer;
        ASSERT_EQ(writer.openForWrite(path.c_str(), &format), winmm::S_OK);
        u32 written = 0;
        ASSERT_EQ(writer.write(pcm.data(), static_cast<u32>(pcm.size()), &written), winmm::S_OK);
        EXPECT_EQ(written, pcm.size());
        EXPECT_EQ(writer.close(), winmm::S_OK);
    }
    const std::vector<u8> file = readFile(path);
    // RIFF(4) size(4) WAVE(4) fmt (8+16) fact(8+4) data(8+100)
    ASSERT_EQ(file.size(), 12u + 24u + 12u + 8u + pcm.size());
    u32 riffSize = 0, factValue = 0xDEAD;
    // The RIFF size sits at offset 4. The fmt chunk fills bytes 12 to 35, so the fact tag is at 36
    // and its value at 44.
    std::memcpy(&riffSize, &file[4], 4);
    std::memcpy(&factValue, &file[44], 4);
    // The RIFF size counts everything after the tag and size fields: 156 - 8 = 148.
    EXPECT_EQ(riffSize, file.size() - 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[36]), 4), "fact");
    EXPECT_EQ(factValue, 0u);

    WaveReader reader;
    ASSERT_EQ(reader.open(path.c_str()), winmm::S_OK);
    // Only 16 bytes are compared because the written PCM fmt chunk is 16 bytes long and holds no
    // cbSize.
    EXPECT_EQ(0, std::memcmp(reader.getFormat(), &format, 16));
    std::vector<u8> back(pcm.size());
    u32 got = 0;
    ASSERT_EQ(reader.read(back.data(), static_cast<u32>(back.size()), &got), winmm::S_OK);
    EXPECT_EQ(back, pcm);
}
