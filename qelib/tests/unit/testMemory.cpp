// The tracked heaps: limits as reported budgets, peaks, the usage report and
// the leak check; the memory system's heaps.
#include "qeAllocater.h"
#include "qeDebug.h"
#include "qeMemory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

using qe::memory::AllocaterDummy;

// Keeps only the report's own lines, those starting with the header dashes or with "Alloc ", so
// the comparison ignores any other output the capture collected. rfind(prefix, 0) == 0 is a
// starts-with test.
std::vector<std::string> reportLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.rfind("---------", 0) == 0 || line.rfind("Alloc ", 0) == 0) found.push_back(line);
    }
    return found;
}

// The count check fires only once the live count goes past the limit: 2048 blocks pass silently.
// Block 2049 raises exactly one failed check naming the heap, yet it is still returned and
// counted, so count and peak both read 2049. Freeing every block, the over-limit one included,
// brings count and size back to zero.
TEST(TrackedHeap, CountLimitIsReportedAndTheBlockStillServed)
{
    AllocaterDummy heap;
    heap.init(qe::system::Memory::kTaskCountLimit, "Task");
    std::vector<void*> blocks;
    qe::diag::Capture capture;
    for (int i = 0; i < 2048; ++i) blocks.push_back(heap.alloc(4));
    EXPECT_TRUE(capture.failedChecks().empty());
    void* over = heap.alloc(4);  // live block number 2049
    EXPECT_NE(over, nullptr);
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"確保上限数を超えました Task"});
    EXPECT_EQ(heap.getCount(), 2049u);
    EXPECT_EQ(heap.getPeakCount(), 2049u);
    blocks.push_back(over);
    for (void* block : blocks) heap.free(block);
    EXPECT_EQ(heap.getCount(), 0u);
    EXPECT_EQ(heap.getSize(), 0u);
}

// The byte limit works the same way: a single 8 MiB block fits with no check, and one more byte
// (8388609 live) is reported once but still served. getAllocSize answers with the size asked for
// each block, and 0 for a pointer the heap never handed out.
TEST(TrackedHeap, SizeLimitIsReportedAndTheBlockStillServed)
{
    AllocaterDummy heap;
    heap.init(qe::system::Memory::kScriptCountLimit, "Script");
    qe::diag::Capture capture;
    void* big = heap.alloc(8 * 1024 * 1024);
    EXPECT_TRUE(capture.failedChecks().empty());
    void* more = heap.alloc(1);
    EXPECT_NE(more, nullptr);
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"確保上限サイズを超えました Script"});
    EXPECT_EQ(heap.getPeakSize(), 8u * 1024 * 1024 + 1);
    EXPECT_EQ(heap.getAllocSize(big), 8u * 1024 * 1024);
    EXPECT_EQ(heap.getAllocSize(more), 1u);
    int foreign = 0;
    EXPECT_EQ(heap.getAllocSize(&foreign), 0u);
    heap.free(big);
    heap.free(more);
}

// Peaks here are 3 blocks and 100 + 200 + 300 = 600 bytes. The percentages are integer: 3 * 100 /
// 2048 and 600 * 100 / 8388608 both give 0. The report also resets the heap: its name becomes
// "freed", and its limits and peaks are zeroed.
TEST(TrackedHeap, ReportShowsPeaksInWholePercentAndResets)
{
    AllocaterDummy heap;
    heap.init(2048, "Task");
    void* blocks[3] = {heap.alloc(100), heap.alloc(200), heap.alloc(300)};
    for (void* block : blocks) heap.free(block);
    // One live block of 10 bytes is below both peaks (3 blocks, 600 bytes), so neither peak moves.
    void* again = heap.alloc(10);  // peaks stay where they were
    heap.free(again);

    qe::diag::Capture capture;
    heap.report();
    EXPECT_EQ(reportLines(capture.lines()),
              (std::vector<std::string>{"--------- Dummy Allocator check (Task) --------------\n",
                                        "Alloc Count Usage: PeakCount(3) / LimitCount(2048) = (0)%\n",
                                        "Alloc Size  Usage: PeakSize(600)  / LimitSize(8388608)  = (0)%\n"}));
    EXPECT_TRUE(capture.failedChecks().empty());
    EXPECT_EQ(heap.getName(), "freed");
    EXPECT_EQ(heap.getCountLimit(), 0u);
    EXPECT_EQ(heap.getPeakCount(), 0u);
    EXPECT_EQ(heap.getSizeLimit(), 0u);
    EXPECT_EQ(heap.getPeakSize(), 0u);

    // A second report has no limits left: it must not divide by them.
    capture.clear();
    heap.report();
    EXPECT_TRUE(capture.contains("Alloc Count Usage: PeakCount(0) / LimitCount(0) = (0)%\n"));
}

// 1024 blocks of 4096 bytes make 4194304 bytes. Against limits of 2048 blocks and 8388608 bytes,
// each usage line reads exactly 50%.
TEST(TrackedHeap, PercentagesDropTheRemainder)
{
    AllocaterDummy heap;
    heap.init(2048, "Collision");
    std::vector<void*> blocks;
    for (int i = 0; i < 1024; ++i) blocks.push_back(heap.alloc(4096));  // 4 MiB: half the byte limit
    for (void* block : blocks) heap.free(block);
    qe::diag::Capture capture;
    heap.report();
    EXPECT_TRUE(capture.contains("Alloc Count Usage: PeakCount(1024) / LimitCount(2048) = (50)%\n"));
    EXPECT_TRUE(capture.contains("Alloc Size  Usage: PeakSize(4194304)  / LimitSize(8388608)  = (50)%\n"));
}

// After a and c are freed only b is live, so the leak check names 1 block and 32 bytes.
TEST(TrackedHeap, LeakIsReportedWithCountAndSize)
{
    AllocaterDummy heap;
    heap.init(2048, "Task");
    void* a = heap.alloc(16);
    void* b = heap.alloc(32);
    void* c = heap.alloc(48);
    heap.free(a);
    heap.free(c);
    qe::diag::Capture capture;
    heap.report();
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"Leak Detected, (1) block is unfreed, Size (32) bytes"});
    std::free(b);  // the heap forgets leaked blocks without freeing them
}

// A heap that was never initialised reports the name "NonInitialized". A pointer the heap did not
// allocate raises one failed check and leaves count and size as they were, while freeing null is
// silent. A second init still returns true and logs under the new name, but it also reports the
// earlier initialisation. The system heap's getAllocSize returns 0 and raises its own failed
// check.
TEST(TrackedHeap, MisuseIsReportedAndLeavesTheCountersAlone)
{
    AllocaterDummy heap;
    EXPECT_EQ(heap.getName(), "NonInitialized");
    heap.init(8192, "Collision");
    void* block = heap.alloc(8);

    qe::diag::Capture capture;
    int foreign = 0;
    heap.free(&foreign);
    heap.free(nullptr);  // as free(NULL): nothing
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"未知の領域が開放要求された"});
    EXPECT_EQ(heap.getCount(), 1u);
    EXPECT_EQ(heap.getSize(), 8u);

    capture.clear();
    EXPECT_TRUE(heap.init(100, "Again"));
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"Dummy Allocator was already initialized!! "});
    EXPECT_TRUE(capture.contains("allocator initialized(Again)("));
    heap.free(block);

    capture.clear();
    qe::memory::AllocaterSystemHeap system;
    void* plain = system.alloc(8);
    EXPECT_EQ(system.getAllocSize(plain), 0u);
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"必須オーバライド"});
    system.free(plain);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Address and thread sanitizers reserve large address ranges, so capping RLIMIT_AS would break
// them. Such builds skip the test.
constexpr bool kSanitizerReservesAddressSpace = true;
#else
constexpr bool kSanitizerReservesAddressSpace = false;
#endif

// Cap the address space above what is already mapped, then ask for 0xFFFFFFF0 bytes. The request
// first trips the 8 MiB size check and then fails to allocate, so exactly two checks appear in
// that order. It returns null and leaves the counters and both peaks at zero.
TEST(TrackedHeap, FailedAllocationReturnsNullAndCountsNothing)
{
    if (kSanitizerReservesAddressSpace) GTEST_SKIP() << "an address-space limit breaks the sanitizer";
    AllocaterDummy heap;
    heap.init(2048, "Task");

    // Cap the address space a little above what is mapped now, so the
    // 4 GiB request cannot be served.
    long pages = 0;
    // The first field of /proc/self/statm is the process's total size in pages. A missing file or
    // a parse failure leaves 0, which the assertion below refuses.
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    ASSERT_GT(pages, 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    rlimit capped = saved;
    // Pages are taken as 4096 bytes. For example, 10000 mapped pages give 40960000 + 268435456
    // bytes of headroom, well short of the 4 GiB request.
    capped.rlim_cur = static_cast<rlim_t>(pages) * 4096 + 256u * 1024 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);

    qe::diag::Capture capture;
    void* block = heap.alloc(0xFFFFFFF0u);
    // The limit is restored right after the allocation and before any expectation runs, so a
    // failing check never leaves the process capped.
    setrlimit(RLIMIT_AS, &saved);

    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(capture.failedChecks(),
              (std::vector<std::string>{"確保上限サイズを超えました Task", "メモリ確保に失敗"}));
    EXPECT_EQ(heap.getCount(), 0u);
    EXPECT_EQ(heap.getSize(), 0u);
    EXPECT_EQ(heap.getPeakCount(), 0u);
    EXPECT_EQ(heap.getPeakSize(), 0u);
}

// Memory::init creates the Task, Collision and Script heaps with count limits of 2048, 8192 and
// 32768, and logs one "allocator initialized(" line per heap in that order. Cutting each line at
// ")(" drops what follows the name. term then reports the heaps in the same order and clears their
// pointers.
TEST(MemorySystem, NamedHeapsWithTheirLimitsAndEndReports)
{
    qe::diag::Capture capture;
    qe::system::Memory memory;
    ASSERT_TRUE(memory.init(nullptr));
    ASSERT_NE(memory.systemHeap, nullptr);
    ASSERT_NE(memory.taskHeap, nullptr);
    EXPECT_EQ(memory.taskHeap->getName(), "Task");
    EXPECT_EQ(memory.taskHeap->getCountLimit(), 2048u);
    EXPECT_EQ(memory.collisionHeap->getName(), "Collision");
    EXPECT_EQ(memory.collisionHeap->getCountLimit(), 8192u);
    EXPECT_EQ(memory.scriptHeap->getName(), "Script");
    EXPECT_EQ(memory.scriptHeap->getCountLimit(), 32768u);
    EXPECT_EQ(memory.scriptHeap->getSizeLimit(), 8388608u);
    std::vector<std::string> initialised;
    for (const std::string& line : capture.lines()) {
        if (line.rfind("allocator initialized(", 0) == 0) initialised.push_back(line.substr(0, line.find(")(")));
    }
    EXPECT_EQ(initialised, (std::vector<std::string>{"allocator initialized(Task", "allocator initialized(Collision",
                                                     "allocator initialized(Script"}));

    capture.clear();
    memory.term();
    std::vector<std::string> headers;
    for (const std::string& line : capture.lines()) {
        if (line.rfind("---------", 0) == 0) headers.push_back(line);
    }
    EXPECT_EQ(headers, (std::vector<std::string>{"--------- Dummy Allocator check (Task) --------------\n",
                                                 "--------- Dummy Allocator check (Collision) --------------\n",
                                                 "--------- Dummy Allocator check (Script) --------------\n"}));
    EXPECT_EQ(memory.systemHeap, nullptr);
    EXPECT_EQ(memory.taskHeap, nullptr);
    EXPECT_EQ(memory.scriptHeap, nullptr);
}

}  // namespace
