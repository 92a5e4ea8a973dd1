/*
 * Runs a routine on a std::thread wrapped in a ThreadObject handle. When the routine returns, the
 * thread sets a done flag in a shared ThreadState and notifies the waiters, which is what wait
 * watches for. The state is shared so that the thread can still reach it after the handle is
 * closed and the object deleted.
 */
#include "winThread.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace win {
namespace {

struct ThreadState {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
};

class ThreadObject final : public KernelObject {
public:
    ThreadObject(LPTHREAD_START_ROUTINE start, void* parameter)
        : state_(std::make_shared<ThreadState>()),
          thread_([state = state_, start, parameter] {
              // The routine's return value is discarded.
              start(parameter);
              std::lock_guard<std::mutex> guard(state->lock);
              state->done = true;
              state->finished.notify_all();
          })
    {
    }

    ~ThreadObject() override
    {
        if (!thread_.joinable()) {
            return;
        }
        // Joining from the thread itself would fail, and joining an unfinished thread would block
        // whoever closes the handle, so both cases detach.
        if (thread_.get_id() == std::this_thread::get_id() || !isDone()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }

    DWORD wait(DWORD milliseconds) override
    {
        std::unique_lock<std::mutex> guard(state_->lock);
        const auto isDone = [this] { return state_->done; };
        if (milliseconds == INFINITE) {
            state_->finished.wait(guard, isDone);
        } else if (!state_->finished.wait_for(guard, std::chrono::milliseconds(milliseconds), isDone)) {
            return WAIT_TIMEOUT;
        }
        return WAIT_OBJECT_0;
    }

private:
    bool isDone()
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        return state_->done;
    }

    // Declared before thread_, so it is built before the thread's lambda copies it.
    std::shared_ptr<ThreadState> state_;
    std::thread thread_;
};

}  // namespace

HANDLE CreateThread(LPTHREAD_START_ROUTINE start, void* parameter)
{
    if (!start) {
        return nullptr;
    }
    try {
        return new ThreadObject(start, parameter);
    } catch (const std::system_error&) {
        return nullptr;
    }
}

}  // namespace win
