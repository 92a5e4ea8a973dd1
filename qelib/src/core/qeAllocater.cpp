#include "qeAllocater.h"

#include <algorithm>
#include <cstdlib>

namespace qe::memory {
namespace {

// Whole percent, remainder dropped; a limit of 0 (never set, or after the
// report) gives 0 instead of a division by zero.
u32 percentOf(u32 value, u32 limit)
{
    return limit == 0 ? 0 : static_cast<u32>(static_cast<u64>(value) * 100 / limit);
}

}  // namespace

void* AllocaterSystemHeap::alloc(u32 size) { return std::malloc(size); }

void AllocaterSystemHeap::free(void* pointer) { std::free(pointer); }

b32 AllocaterDummy::init(u32 countLimit, const char* name)
{
    if (name_ != "NonInitialized") {
        QE_FAIL("Dummy Allocator was already initialized!! ");
    }
    countLimit_ = countLimit;
    sizeLimit_ = kByteLimit;
    name_ = name ? name : "";
    debugPrintf("allocator initialized(%s)(%p)\n", name_.c_str(), static_cast<void*>(this));
    return true;
}

void AllocaterDummy::reportOverLimit(u32 size) const
{
    if (static_cast<u64>(blocks_.size()) + 1 > countLimit_) {
        QE_FAIL("確保上限数を超えました %s", name_.c_str());
    }
    if (static_cast<u64>(size_) + size > sizeLimit_) {
        QE_FAIL("確保上限サイズを超えました %s", name_.c_str());
    }
}

void* AllocaterDummy::alloc(u32 size)
{
    reportOverLimit(size);
    // A zero-byte request still gets a block of its own.
    void* pointer = std::malloc(size == 0 ? 1 : size);
    if (!pointer) {
        QE_FAIL("メモリ確保に失敗");
        return nullptr;  // nothing was served: nothing is counted
    }
    if (hasRoomFor(size)) {
        refusalReported_ = false;  // it fits again: the next refusal is news
    }
    const auto [entry, inserted] = blocks_.emplace(pointer, size);
    if (!inserted) {
        // The block was freed behind the heap's back: its old record goes.
        QE_FAIL("メモリ確保に失敗（重複？)");
        size_ -= entry->second;
        entry->second = size;
    }
    size_ += size;
    peakCount_ = std::max(peakCount_, getCount());
    peakSize_ = std::max(peakSize_, size_);
    return pointer;
}

bool AllocaterDummy::hasRoomFor(u32 size) const
{
    return static_cast<u64>(blocks_.size()) + 1 <= countLimit_ && static_cast<u64>(size_) + size <= sizeLimit_;
}

void AllocaterDummy::reportRefusal(u32 size)
{
    if (refusalReported_) return;
    refusalReported_ = true;
    reportOverLimit(size);
}

void AllocaterDummy::free(void* pointer)
{
    if (!pointer) {
        return;  // as free(NULL): nothing to give back
    }
    const auto found = blocks_.find(pointer);
    if (found == blocks_.end()) {
        // Not ours: leave it and the counters alone.
        QE_FAIL("未知の領域が開放要求された");
        return;
    }
    size_ -= found->second;
    blocks_.erase(found);
    std::free(pointer);
}

u32 AllocaterDummy::getAllocSize(void* pointer)
{
    const auto found = blocks_.find(pointer);
    return found == blocks_.end() ? 0 : found->second;
}

void AllocaterDummy::report()
{
    debugPrintf("--------- Dummy Allocator check (%s) --------------\n", name_.c_str());
    debugPrintf("Alloc Count Usage: PeakCount(%d) / LimitCount(%d) = (%d)%%\n", peakCount_, countLimit_,
                percentOf(peakCount_, countLimit_));
    debugPrintf("Alloc Size  Usage: PeakSize(%d)  / LimitSize(%d)  = (%d)%%\n", peakSize_, sizeLimit_,
                percentOf(peakSize_, sizeLimit_));
    if (!blocks_.empty() || size_ != 0) {
        QE_FAIL("Leak Detected, (%d) block is unfreed, Size (%d) bytes", getCount(), size_);
    }
    countLimit_ = 0;
    peakCount_ = 0;
    size_ = 0;
    sizeLimit_ = 0;
    peakSize_ = 0;
    name_ = "freed";
}

}  // namespace qe::memory
