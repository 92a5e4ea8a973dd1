// The hand-off of command buffers between the main thread, which records, and
// the render thread, which draws: the buffers, the free and submitted queues,
// the render loop, the loading screen's special buffer and the frame times.
#pragma once

#include "qeTypes.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace qe::render {

class CommandBuffer;

// The game's loading screen: records into the special buffer on the render
// thread.
class TinyRenderCallback {
public:
    virtual void render(CommandBuffer* buffer, f32 frameTime) = 0;
    virtual ~TinyRenderCallback() = default;
};

class CommandPump {
public:
    static constexpr u32 kMinimumBufferCount = 2;
    static constexpr int kHistoryLength = 20;
    static constexpr u32 kSpecialBufferBytes = 524288;

    CommandPump();
    virtual ~CommandPump();

    static CommandPump& instance();

    bool init(u32 count, u32 drawMemorySize, bool waitForNewer);
    // Deletes every buffer and empties both queues.
    void destroyBuffers();

    // Main thread.
    CommandBuffer* acquire();
    void submit(CommandBuffer* buffer);
    // A buffer taken by mistake goes back to the end of the free queue.
    void returnToFree(CommandBuffer* buffer);
    // Blocks until acquire may give a buffer, the run flag is cleared or a
    // short interval has passed; the caller tries acquire again either way.
    void waitForRelease();

    // Render thread.
    CommandBuffer* fetch();
    void run();
    f32 pushFrameTime(f32 seconds);

    CommandBuffer* getBuffer(int index) const;
    int getCount() const { return count_; }
    CommandBuffer* getSpecial() const { return special_; }
    s32 getFreeCount() const { return freeCount_.load(std::memory_order_acquire); }
    s32 getSubmittedCount() const { return submittedCount_.load(std::memory_order_acquire); }
    f32 getHistory(int index) const { return history_[index]; }
    f32 getAverageFrameTime() const { return average_.load(std::memory_order_relaxed); }
    // Frames the render thread has drawn and presented so far.
    u64 getPresentedCount() const { return presented_.load(std::memory_order_relaxed); }

    // Written by the main thread, polled by the render thread.
    std::atomic<u8> waitForNewer{1};
    std::atomic<u8> specialDraw{0};
    std::atomic<TinyRenderCallback*> specialCallback{nullptr};

    // The renderer's run flag: keeps the render loop and fetch's waits going.
    std::atomic<u8> runFlag{0};

    // Wakes a thread blocked in fetch or waitForRelease; called after storing
    // the run flag or the special-draw switch or callback. A store without it
    // is still seen within one wake interval.
    void wake();

private:
    struct Queue {
        std::atomic<CommandBuffer*> head{nullptr};
        std::atomic<CommandBuffer*> tail{nullptr};
    };

    void clearQueues();
    CommandBuffer* unlinkHead(Queue& queue, std::atomic<s32>& count);
    // The loading screen's callback while special drawing is on, else null.
    TinyRenderCallback* activeSpecialCallback() const;
    bool isRunning() const { return runFlag.load(std::memory_order_acquire) != 0; }
    void append(Queue& queue, std::atomic<s32>& count, CommandBuffer* buffer);
    CommandBuffer* finishFetch();
    // The render thread's waits: blocks until ready() holds or the run flag is
    // cleared. ready() is checked under the wake lock, so a wake that follows
    // the other thread's store is never lost.
    template <class Ready>
    void waitUntil(Ready ready);
    // The render thread leaves its drawing buffer behind: the game thread may
    // take it back.
    void release(CommandBuffer* buffer);
    bool canAcquire() const;
    void drawOne(CommandBuffer* buffer);

    CommandBuffer* buffers_ = nullptr;
    std::atomic<u64> presented_{0};
    int count_ = 0;
    CommandBuffer* special_ = nullptr;
    CommandBuffer* drawing_ = nullptr;  // render thread only
    Queue submitted_;
    Queue free_;
    std::atomic<s32> submittedCount_{0};
    std::atomic<s32> freeCount_{0};
    f32 history_[kHistoryLength];  // render thread
    std::atomic<f32> average_{0.0f};
    // Blocking in place of polling: submit, release and the switches signal.
    std::mutex wakeLock_;
    std::condition_variable wakeSignal_;
};

}  // namespace qe::render
