/*
 * Moves command buffers between the main thread, which takes them with acquire and hands them back
 * with submit, and the render thread, whose run loop fetches, draws and presents them. The buffers
 * sit in two queues chained through each buffer's link field: the free queue and the submitted
 * queue, the latter in submission order. A buffer's draw lock marks it as still held by the render
 * thread, and acquire takes back the oldest submitted buffer only after release has cleared that
 * lock. While special drawing is on, a loading-screen callback takes over fetch and records into
 * the separate special buffer. Blocked waits sleep on one condition variable, which submit,
 * release and wake signal.
 */
#include "qeCommandPump.h"

#include "qeCommandBuffer.h"
#include "qeDebug.h"
#include "qeRender.h"
#include "qeView.h"

#include "d3d9.h"
#include "winTime.h"

#include <chrono>
#include <new>

namespace qe::render {
namespace {
constexpr f32 kStartFrameTime = 1.0f / 30.0f;
constexpr win::DWORD kSpecialDrawSleepMs = 10;
// The longest a blocked wait sleeps without a signal: bounds how late a store
// made without wake() (or GL work queued for the render thread) is noticed.
constexpr std::chrono::milliseconds kWakeInterval{2};
}  // namespace

CommandPump::CommandPump()
{
    // Seeding every slot with a 30 fps frame time keeps the first averages near that rate instead
    // of pulling them toward zero.
    for (f32& entry : history_) entry = kStartFrameTime;
}

CommandPump::~CommandPump() { destroyBuffers(); }

CommandPump& CommandPump::instance()
{
    // Built on the first call; the language makes that first construction thread-safe, so either
    // thread may be the first caller.
    static CommandPump pump;
    return pump;
}

void CommandPump::clearQueues()
{
    submitted_.head.store(nullptr, std::memory_order_relaxed);
    submitted_.tail.store(nullptr, std::memory_order_relaxed);
    free_.head.store(nullptr, std::memory_order_relaxed);
    free_.tail.store(nullptr, std::memory_order_relaxed);
    submittedCount_.store(0);
    freeCount_.store(0);
}

void CommandPump::destroyBuffers()
{
    delete special_;
    special_ = nullptr;
    delete[] buffers_;
    buffers_ = nullptr;
    count_ = 0;
    // drawing_ pointed into the array just freed, so it is cleared with it.
    drawing_ = nullptr;
    clearQueues();
}

bool CommandPump::init(u32 count, u32 drawMemorySize, bool waitForNewerBuffer)
{
    // A second init drops the earlier buffers and queues before anything is checked.
    destroyBuffers();
    if (count < kMinimumBufferCount) {
        QE_FAIL("コマンドバッファの生成数が下限(%d)を下回っています。\n", static_cast<int>(kMinimumBufferCount));
        return false;
    }
    waitForNewer.store(waitForNewerBuffer ? 1 : 0);
    buffers_ = new (std::nothrow) CommandBuffer[count];
    if (!buffers_) {
        QE_FAIL("コマンドバッファの確保に失敗\n");
        return false;
    }
    count_ = static_cast<int>(count);
    for (int i = 0; i < count_; ++i) {
        buffers_[i].initDrawMemory(drawMemorySize);
        buffers_[i].link.store(nullptr, std::memory_order_relaxed);
        // Appended in index order, so the first acquire hands out buffers_[0], then buffers_[1]
        // and so on.
        append(free_, freeCount_, &buffers_[i]);
    }
    special_ = new (std::nothrow) CommandBuffer;
    if (!special_) {
        QE_FAIL("特殊コマンドバッファの確保に失敗");
        return false;
    }
    // The special buffer gets its own fixed 524288 bytes, whatever drawMemorySize is.
    special_->initDrawMemory(kSpecialBufferBytes);
    return true;
}

CommandBuffer* CommandPump::getBuffer(int index) const
{
    // Null before init, after destroyBuffers, and for any index outside 0 to count-1.
    return (buffers_ && index >= 0 && index < count_) ? &buffers_[index] : nullptr;
}

void CommandPump::append(Queue& queue, std::atomic<s32>& count, CommandBuffer* buffer)
{
    // The buffer becomes the new tail, so its link must be null before it is published; a recycled
    // buffer may still point at its old successor.
    buffer->link.store(nullptr, std::memory_order_relaxed);
    CommandBuffer* tail = queue.tail.load(std::memory_order_relaxed);
    // The release store publishes everything recorded into the buffer.
    if (tail) {
        tail->link.store(buffer, std::memory_order_release);
    } else {
        queue.head.store(buffer, std::memory_order_release);
    }
    queue.tail.store(buffer, std::memory_order_relaxed);
    count.fetch_add(1, std::memory_order_acq_rel);
}

CommandBuffer* CommandPump::unlinkHead(Queue& queue, std::atomic<s32>& count)
{
    CommandBuffer* head = queue.head.load(std::memory_order_acquire);
    if (!head) return nullptr;
    CommandBuffer* next = head->link.load(std::memory_order_acquire);
    queue.head.store(next, std::memory_order_release);
    // With the last buffer gone the tail is cleared as well, so the next append writes the head
    // instead of linking behind a buffer that has left the queue.
    if (!next) queue.tail.store(nullptr, std::memory_order_relaxed);
    head->link.store(nullptr, std::memory_order_relaxed);
    count.fetch_sub(1, std::memory_order_acq_rel);
    return head;
}

CommandBuffer* CommandPump::acquire()
{
    // Free buffers go first; the submitted queue is used only when none is left.
    if (CommandBuffer* buffer = unlinkHead(free_, freeCount_)) {
        return buffer;
    }
    CommandBuffer* head = submitted_.head.load(std::memory_order_acquire);
    // Lock 0: the render thread has moved on to a newer buffer.
    if (head && head->drawLock.load(std::memory_order_acquire) == 0) {
        // With A and B submitted and the render thread drawing B, A's lock is 0 and A is returned
        // here.
        return unlinkHead(submitted_, submittedCount_);
    }
    // Null means the render thread still holds the oldest buffer; the caller waits with
    // waitForRelease and tries again.
    return nullptr;
}

void CommandPump::submit(CommandBuffer* buffer)
{
    if (!buffer) return;
    // Locked before it is linked: the release store in append publishes the lock together with the
    // contents, and acquire cannot take the buffer back until the render thread releases it.
    buffer->drawLock.store(1, std::memory_order_relaxed);
    append(submitted_, submittedCount_, buffer);
    wake();
}

void CommandPump::wake()
{
    // Taking the lock orders the caller's stores before a waiter's check.
    { const std::lock_guard<std::mutex> lock(wakeLock_); }
    // Notified after the lock is dropped, so a woken waiter does not block on the mutex straight
    // away.
    wakeSignal_.notify_all();
}

bool CommandPump::canAcquire() const
{
    if (free_.head.load(std::memory_order_acquire)) return true;
    const CommandBuffer* head = submitted_.head.load(std::memory_order_acquire);
    // The same test as acquire, without unlinking, so the wait predicate changes no queue.
    return head && head->drawLock.load(std::memory_order_acquire) == 0;
}

void CommandPump::waitForRelease()
{
    std::unique_lock<std::mutex> lock(wakeLock_);
    // The predicate is checked first, so this returns at once when a buffer is already available;
    // otherwise it sleeps at most one 2 ms interval and reports nothing.
    wakeSignal_.wait_for(lock, kWakeInterval, [this] { return !isRunning() || canAcquire(); });
}

template <class Ready>
void CommandPump::waitUntil(Ready ready)
{
    std::unique_lock<std::mutex> lock(wakeLock_);
    // Each wake or 2 ms timeout re-checks both conditions; the loop also ends when the run flag is
    // cleared, so callers test ready's condition again themselves.
    while (isRunning() && !ready()) {
        wakeSignal_.wait_for(lock, kWakeInterval);
    }
}

void CommandPump::release(CommandBuffer* buffer)
{
    // Release order: the render thread's last reads of the buffer come before the main thread's
    // acquire can see lock 0 and record over it.
    buffer->drawLock.store(0, std::memory_order_release);
    wake();
}

void CommandPump::returnToFree(CommandBuffer* buffer)
{
    if (buffer) append(free_, freeCount_, buffer);
}

TinyRenderCallback* CommandPump::activeSpecialCallback() const
{
    // The switch is read before the pointer, and both must be set for a special frame.
    if (specialDraw.load(std::memory_order_acquire) == 0) return nullptr;
    return specialCallback.load(std::memory_order_acquire);
}

CommandBuffer* CommandPump::finishFetch()
{
    // While running, this returns the buffer kept or just advanced to; it is null when the wait
    // for a first buffer ended without one.
    if (isRunning()) {
        return drawing_;
    }
    if (drawing_) {
        // On shutdown the buffer the render thread holds is unlocked so the main thread can take
        // it back, and nothing is drawn.
        release(drawing_);
        drawing_ = nullptr;
    }
    return nullptr;
}

CommandBuffer* CommandPump::fetch()
{
    if (!buffers_ || !special_) {
        QE_FAIL("未初期化でコマンド取得が呼ばれました");
        return nullptr;
    }
    // The callback is read once: the main thread may clear it at any moment.
    if (TinyRenderCallback* callback = activeSpecialCallback()) {
        // The loading screen records into the special buffer, given the latest frame time;
        // drawing_ is left as it is and keeps its lock.
        callback->render(special_, history_[0]);
        applyDefaultView(special_);
        special_->drawLock.store(1, std::memory_order_release);
        return special_;
    }
    if (!drawing_) {
        debugPrintf("カレントコマンドが無いので取得を試みます\n");
        // Waits for the oldest submitted buffer that is still locked, that is, not yet released by
        // this thread.
        CommandBuffer* head = nullptr;
        waitUntil([&] {
            head = submitted_.head.load(std::memory_order_acquire);
            return head && head->drawLock.load(std::memory_order_acquire) == 1;
        });
        // Checked again because waitUntil also returns on shutdown with the condition false.
        if (head && head->drawLock.load(std::memory_order_acquire) == 1) drawing_ = head;
    } else if (waitForNewer.load(std::memory_order_relaxed)) {
        CommandBuffer* next = nullptr;
        // Blocks until a newer buffer is linked behind the current one or special drawing starts,
        // so the same frame is not drawn twice.
        waitUntil([&] {
            next = drawing_->link.load(std::memory_order_acquire);
            return next || activeSpecialCallback();
        });
        // The special draw takes precedence: the drawing buffer is returned once more.
        if (next && isRunning() && !activeSpecialCallback()) {
            release(drawing_);
            drawing_ = next;
        }
    } else if (CommandBuffer* next = drawing_->link.load(std::memory_order_acquire)) {
        release(drawing_);
        drawing_ = next;
    }
    return finishFetch();
}

void CommandPump::drawOne(CommandBuffer* buffer)
{
    buffer->draw();
    if (d3d9::IDirect3DDevice9* device = findDevice()) {
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    // Counted whether or not a device was found to present on.
    presented_.fetch_add(1, std::memory_order_relaxed);
    if (buffer == special_) {
        // The special buffer never enters a queue: it is unlocked and cleared here for the
        // callback's next recording, and the 10 ms sleep limits how often the loading screen is
        // drawn.
        special_->drawLock.store(0, std::memory_order_release);
        special_->reset();
        win::Sleep(kSpecialDrawSleepMs);
    }
}

void CommandPump::run()
{
    win::LARGE_INTEGER frequency{};
    win::QueryPerformanceFrequency(&frequency);
    while (isRunning()) {
        win::LARGE_INTEGER start{};
        win::QueryPerformanceCounter(&start);
        if (CommandBuffer* buffer = fetch()) {
            drawOne(buffer);
        }
        win::LARGE_INTEGER end{};
        win::QueryPerformanceCounter(&end);
        // The time includes fetch's waits as well as the draw. Ticks become microseconds in
        // integers first: 166667 ticks at a 10 MHz counter give 16666 µs, stored as 0.016666 s.
        const s64 micro = (end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart;
        average_.store(pushFrameTime(static_cast<f32>(micro) / 1000000.0f), std::memory_order_relaxed);
    }
    // The run flag may be cleared while a buffer is drawn rather than in
    // fetch: the buffer is unlocked here then.
    finishFetch();
}

f32 CommandPump::pushFrameTime(f32 seconds)
{
    // The oldest entry drops off the end; the newest goes to slot 0, which fetch passes to the
    // loading screen.
    for (int i = kHistoryLength - 1; i > 0; --i) {
        history_[i] = history_[i - 1];
    }
    history_[0] = seconds;
    f32 sum = 0.0f;
    for (const f32 entry : history_) sum += entry;
    // The mean of the last 20 frames: from 20 seeded entries of 1/30 s, one 0.05 s frame gives
    // (19/30 + 0.05) / 20, about 0.0342 s.
    return sum / static_cast<f32>(kHistoryLength);
}

}  // namespace qe::render
