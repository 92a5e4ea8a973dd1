// Reading every entry of a pack archive through qe::openStream against reading
// the same bytes from one plain file with read(). Prints the throughput ratio
// (pack / plain); the target is at least 0.85.
#include "qeFile.h"
#include "qePack.h"

#include "benchRatio.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 2000 entries sharing 256 MiB (268,435,456 bytes), which gives a mean of 134,217 bytes after
// integer division.
constexpr int kFileCount = 2000;
constexpr qe::u64 kTotalBytes = 256ull << 20;

struct Data {
    fs::path folder;  // lower case: pack keys hold the archive's folder
    std::string archivePath;
    std::string plainPath;
    std::vector<std::string> keys;
    std::vector<qe::u64> sizes;
    // Size of the biggest entry; both read benchmarks size their buffer to it so any single entry
    // fits.
    qe::u64 largest = 0;
};

Data g_data;

// Entry sizes around the mean, summing to exactly kTotalBytes: the difference
// of the drawn sizes is spread evenly (it is far below half the mean each).
std::vector<qe::u64> entrySizes()
{
    std::vector<qe::u64> sizes(kFileCount);
    const qe::u64 mean = kTotalBytes / kFileCount;
    // A fixed seed, so every run draws the same sizes.
    qe::u32 state = 12345;
    qe::s64 sum = 0;
    for (int i = 0; i < kFileCount; ++i) {
        // A linear congruential step whose product wraps within the 32-bit state.
        state = state * 214013 + 2531011;
        // Bits 16 to 30 give 0 to 32,767, which maps each size into mean / 2 to mean / 2 + mean,
        // that is 67,108 to 201,325 bytes.
        sizes[i] = mean / 2 + (static_cast<qe::u64>((state >> 16) & 0x7FFF) * mean) / 0x7FFF;
        sum += static_cast<qe::s64>(sizes[i]);
    }
    // The drawn sizes may overshoot the total, so the difference is signed.
    const qe::s64 difference = static_cast<qe::s64>(kTotalBytes) - sum;
    const qe::s64 share = difference / kFileCount;
    const qe::s64 rest = difference % kFileCount;  // the sign of difference
    for (int i = 0; i < kFileCount; ++i) {
        // With a difference of -4,321, share is -2 and rest is -321, so every entry loses 2 bytes
        // and the first 321 lose one more.
        const qe::s64 extra = i < std::abs(rest) ? (rest > 0 ? 1 : -1) : 0;
        sizes[i] = static_cast<qe::u64>(static_cast<qe::s64>(sizes[i]) + share + extra);
    }
    return sizes;
}

bool writeBytes(const std::string& path, const std::vector<char>& bytes, qe::u64 size, std::FILE* plain)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    // Each entry goes to its own loose file and is appended to the plain file, so the plain file
    // is the entries joined in order, as readPlain reads them.
    const bool ok = std::fwrite(bytes.data(), 1, size, file) == size && std::fwrite(bytes.data(), 1, size, plain) == size;
    // The file is closed even when a write failed, and the result fails if either the writes or
    // the close fail.
    return std::fclose(file) == 0 && ok;
}

// Writes the entries as loose files, packs them with the engine's writer and
// removes the loose files again; the plain file holds the same bytes.
bool makeData()
{
    g_data.folder = fs::path("/tmp") / ("qe-bench-pack-" + std::to_string(::getpid()));
    const fs::path source = g_data.folder / "src";
    fs::create_directories(source);
    g_data.archivePath = (g_data.folder / "rpack01.dat").string();
    g_data.plainPath = (g_data.folder / "plain.bin").string();

    g_data.sizes = entrySizes();
    g_data.largest = *std::max_element(g_data.sizes.begin(), g_data.sizes.end());
    std::vector<char> bytes(g_data.largest);
    // A fixed byte pattern computed from the index, shared by every entry.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 131 + (i >> 9));
    }

    std::FILE* plain = std::fopen(g_data.plainPath.c_str(), "wb");
    if (!plain) {
        return false;
    }
    std::vector<qe::PackSource> sources;
    bool ok = true;
    // The loop stops after the first failed write, and the failure carries through to the return
    // value.
    for (int i = 0; i < kFileCount && ok; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "data/f%04d.bin", i);
        const fs::path path = source / name;
        fs::create_directories(path.parent_path());
        bytes[0] = static_cast<char>(i);  // every entry a little different
        ok = writeBytes(path.string(), bytes, g_data.sizes[i], plain);
        // The archive gets the relative name, which is read from the loose file at its full path.
        sources.push_back({name, path.string()});
        // Keys are the folder joined with the relative name, which is the form readPack passes to
        // openStream.
        g_data.keys.push_back((g_data.folder / name).string());
    }
    ok = std::fclose(plain) == 0 && ok;
    // Because of the short-circuit, the archive is written only if every loose file and the plain
    // file were written and closed without error.
    ok = ok && qe::writePackArchive(g_data.archivePath.c_str(), sources);
    // The loose files are removed whether or not packing succeeded; only the archive and the plain
    // file remain.
    fs::remove_all(source);
    return ok;
}

void readPack(benchmark::State& state)
{
    std::vector<char> buffer(g_data.largest);
    for (auto _ : state) {
        qe::u64 total = 0;
        for (const std::string& key : g_data.keys) {
            // Each entry is opened, read whole at its reported size, and closed when the stream
            // goes out of scope at the end of the inner loop.
            std::unique_ptr<qe::StreamBase> stream = qe::openStream(key.c_str(), qe::eStreamRead);
            qe::u64 got = 0;
            if (!stream || !stream->read(buffer.data(), stream->getSize(), &got)) {
                state.SkipWithError("pack read failed");
                return;
            }
            total += got;
        }
        benchmark::DoNotOptimize(buffer.data());
        // The totals must add up to kTotalBytes, which catches any entry that was read short.
        if (total != kTotalBytes) {
            state.SkipWithError("pack read short");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}

void readPlain(benchmark::State& state)
{
    std::vector<char> buffer(g_data.largest);
    for (auto _ : state) {
        const int handle = ::open(g_data.plainPath.c_str(), O_RDONLY);
        qe::u64 total = 0;
        for (const qe::u64 size : g_data.sizes) {
            // One read() per entry size, matching the pack side's one read per entry. A short read
            // leaves the total low, and that is caught below.
            const ssize_t got = ::read(handle, buffer.data(), size);
            if (got <= 0) {
                break;
            }
            total += static_cast<qe::u64>(got);
        }
        ::close(handle);
        benchmark::DoNotOptimize(buffer.data());
        if (total != kTotalBytes) {
            state.SkipWithError("plain read short");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}

}  // namespace

BENCHMARK(readPlain)->Unit(benchmark::kMillisecond)->Repetitions(9)->MinTime(0.1)->ReportAggregatesOnly(true);
BENCHMARK(readPack)->Unit(benchmark::kMillisecond)->Repetitions(9)->MinTime(0.1)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    bench::initializeInterleaved(argc, argv);
    if (!makeData()) {
        std::fprintf(stderr, "benchPack: cannot write the data under %s\n", g_data.folder.c_str());
        fs::remove_all(g_data.folder);
        return 1;
    }
    qe::system::Pack pack;
    int status = 1;
    // The benchmarks run only after the archive mounts; otherwise the status stays 1.
    if (pack.mount(g_data.archivePath.c_str())) {
        // Warm the page cache with both files.
        std::vector<char> buffer(1 << 20);
        for (const std::string& path : {g_data.archivePath, g_data.plainPath}) {
            const int handle = ::open(path.c_str(), O_RDONLY);
            while (::read(handle, buffer.data(), buffer.size()) > 0) {
            }
            ::close(handle);
        }

        bench::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        const auto plain = reporter.medians.find("readPlain");
        const auto packed = reporter.medians.find("readPack");
        if (plain != reporter.medians.end() && packed != reporter.medians.end() && packed->second > 0) {
            // Plain time over pack time equals pack throughput over plain throughput for the same
            // bytes: 40 ms plain and 45 ms pack print 0.889.
            const double ratio = plain->second / packed->second;
            std::printf("pack/plain throughput ratio: %.3f (target >= 0.85)\n", ratio);
            status = 0;
        }
    } else {
        std::fprintf(stderr, "benchPack: the archive did not mount\n");
    }
    pack.term();
    fs::remove_all(g_data.folder);
    return status;
}
