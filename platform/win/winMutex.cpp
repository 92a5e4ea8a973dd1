/*
 * Recursive mutexes built on a std::mutex and a condition variable held in a shared MutexState.
 * Each handle is its own MutexObject, and handles opened under one name share one state through
 * the registry. wait takes or re-enters ownership, and release gives up one level, waking one
 * waiter when the depth reaches zero. A thread must therefore call release once for each
 * successful wait.
 */
#include "winMutex.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace win {
namespace {

struct MutexState {
    std::mutex lock;
    std::condition_variable released;
    std::thread::id owner;
    unsigned depth = 0;
};

class MutexObject final : public KernelObject {
public:
    explicit MutexObject(std::shared_ptr<MutexState> state) : state_(std::move(state)) {}

    DWORD wait(DWORD milliseconds) override
    {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> guard(state_->lock);
        // Re-entry by the owner only counts up: after three waits the owner needs three releases
        // before another thread gets in.
        if (state_->depth > 0 && state_->owner == self) {
            ++state_->depth;
            return WAIT_OBJECT_0;
        }
        // The predicate guards against spurious wake-ups and against another thread taking the
        // mutex between the notify and this thread waking.
        const auto isFree = [this] { return state_->depth == 0; };
        if (milliseconds == INFINITE) {
            state_->released.wait(guard, isFree);
        } else if (!state_->released.wait_for(guard, std::chrono::milliseconds(milliseconds), isFree)) {
            return WAIT_TIMEOUT;
        }
        state_->owner = self;
        state_->depth = 1;
        return WAIT_OBJECT_0;
    }

    bool release()
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        // Only the owning thread may release; on a free mutex or from another thread the call
        // changes nothing.
        if (state_->depth == 0 || state_->owner != std::this_thread::get_id()) {
            return false;
        }
        if (--state_->depth == 0) {
            state_->owner = std::thread::id();
            state_->released.notify_one();
        }
        return true;
    }

private:
    std::shared_ptr<MutexState> state_;
};

// Name -> mutex. A named mutex stays for the rest of the process once made:
// a thread that takes it after another let it go then always meets the same
// lock, so what the other wrote under it is seen. Programs use few names.
std::shared_ptr<MutexState> openNamed(const std::string& name)
{
    static std::mutex registryLock;
    static std::map<std::string, std::shared_ptr<MutexState>> registry;
    std::lock_guard<std::mutex> guard(registryLock);
    // operator[] inserts an empty pointer for a new name, which the next check fills, so the first
    // opener of a name creates its state.
    std::shared_ptr<MutexState>& state = registry[name];
    if (!state) {
        state = std::make_shared<MutexState>();
    }
    return state;
}

}  // namespace

HANDLE CreateMutexA(void*, BOOL initialOwner, const char* name)
{
    std::shared_ptr<MutexState> state =
        (name && *name) ? openNamed(name) : std::make_shared<MutexState>();
    auto* mutex = new MutexObject(std::move(state));
    if (initialOwner) {
        mutex->wait(INFINITE);
    }
    return mutex;
}

BOOL ReleaseMutex(HANDLE mutex)
{
    auto* object = isUsableHandle(mutex) ? dynamic_cast<MutexObject*>(mutex) : nullptr;
    return object && object->release() ? TRUE : FALSE;
}

}  // namespace win
