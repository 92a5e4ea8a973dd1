// Allocators: the plain system heap and the tracked heaps that count their
// live blocks, warn over their limits, keep peaks and report leaks.
#pragma once

#include "qeDebug.h"
#include "qeTypes.h"

#include <map>
#include <string>

namespace qe::memory {

class AllocaterBase {
public:
    virtual ~AllocaterBase() = default;
    virtual void* alloc(u32 size) = 0;
    virtual void free(void* pointer) = 0;
    // Usage report and reset, at the end of the heap's life.
    virtual void report() = 0;
    virtual u32 getAllocSize(void*)
    {
        QE_FAIL("必須オーバライド");
        return 0;
    }
};

// malloc and free of the C runtime.
class AllocaterSystemHeap : public AllocaterBase {
public:
    void* alloc(u32 size) override;
    void free(void* pointer) override;
    void report() override {}
};

// A tracked heap. Its limits are budgets: going over one is reported and the
// block is still served. Not locked: main thread only.
class AllocaterDummy : public AllocaterBase {
public:
    static constexpr u32 kByteLimit = 8 * 1024 * 1024;

    b32 init(u32 countLimit, const char* name);

    void* alloc(u32 size) override;
    void free(void* pointer) override;
    void report() override;
    u32 getAllocSize(void* pointer) override;

    // A heap whose user refuses requests past its limits (the Task heap)
    // asks first; the refusal is reported once, with the over-limit check,
    // until a request fits again.
    bool hasRoomFor(u32 size) const;
    void reportRefusal(u32 size);

    u32 getCount() const { return static_cast<u32>(blocks_.size()); }
    u32 getCountLimit() const { return countLimit_; }
    u32 getPeakCount() const { return peakCount_; }
    u32 getSize() const { return size_; }
    u32 getSizeLimit() const { return sizeLimit_; }
    u32 getPeakSize() const { return peakSize_; }
    const std::string& getName() const { return name_; }

private:
    // The failed checks of a request past the count or the byte limit.
    void reportOverLimit(u32 size) const;

    std::map<void*, u32> blocks_;  // live block -> requested size
    u32 countLimit_ = 0;
    u32 peakCount_ = 0;
    u32 size_ = 0;
    u32 sizeLimit_ = 0;
    u32 peakSize_ = 0;
    std::string name_ = "NonInitialized";
    bool refusalReported_ = false;
};

}  // namespace qe::memory
