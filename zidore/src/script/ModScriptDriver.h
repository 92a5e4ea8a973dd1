// ModScriptDriver: runs one compiled script for one native object. It calls
// the script's entry points ("setupProc", "updateProc", "termProc",
// "renderProc", "main") with the object and runs up to N script functions as
// coroutines (Squirrel threads) that are woken once per frame.
//
// The object reaches the script as `self`: an engine object (a qe::Object
// subclass with a registered script class) as a borrowed instance of its
// class, anything else (and void) as a plain user pointer. That is the only
// step that depends on the object's type; everything else lives once in
// ScriptDriverBase.
#pragma once

#include "ResScript.h"
#include "SquirrelBindArgs.h"

#include <array>
#include <span>
#include <string>

// One coroutine slot: free while its thread handle holds null.
struct CoroutineSlot {
    SquirrelObject thread;
    std::string functionName;
    int failures = 0;             // script errors in a row since the last outside boot
    bool restartPending = false;  // the named function starts again at the next wake-up
};

// How the object goes to the script as `self`.
struct ScriptSelf {
    void (*push)(HSQUIRRELVM vm, const void* object);
    const void* object;
};

namespace detail {

template <class T>
void pushScriptSelf(HSQUIRRELVM vm, const void* object)
{
    if constexpr (isEngineClass<T>) {
        PushBorrowed(vm, static_cast<T*>(const_cast<void*>(object)));
    } else {
        sq_pushuserpointer(vm, const_cast<void*>(object));
    }
}

}  // namespace detail

template <class T>
ScriptSelf scriptSelf(T* object)
{
    return ScriptSelf{&detail::pushScriptSelf<std::remove_cv_t<T>>, object};
}

// Calls a closure of a script synchronously on the main VM with the root
// table as `this` and the object as `self`, whether or not the script's
// setup has run; a failed call is the script error "SquirrelFunction<> call
// failed".
void callWithSelf(const SquirrelObject& function, const ScriptSelf& self);

template <class T>
void callScriptFunction(const SquirrelObject& function, T* object)
{
    callWithSelf(function, scriptSelf(object));
}

class ScriptDriverBase {
public:
    // A coroutine that fails is started again in its slot, at most once per
    // slot and wake-up; at this many failures in a row (a resumption that
    // returns without error breaks the row) its slot ends, with one report.
    static constexpr int kFailureLimit = 3;

    ScriptDriverBase(const ScriptDriverBase&) = delete;
    ScriptDriverBase& operator=(const ScriptDriverBase&) = delete;
    virtual ~ScriptDriverBase();

    // Takes a reference to the new script and gives back the old one; neither
    // the initialised flag nor the slots change. out: a script is now set.
    virtual void setScript(qe::b32& out, ResScript* script);

    ResScript* getScript() const { return script_; }
    // The owner's form shows the current script through this slot.
    ResScript** getScriptSlot() { return &script_; }
    qe::b32 isInitialized() const { return initialized_; }
    int getSlotCount() const { return static_cast<int>(slots_.size()); }

    // Null for a free slot or an index out of range.
    HSQUIRRELVM getThreadVM(int slot) const;
    const char* getThreadName(int slot) const;
    void releaseThreadSlot(int slot);
    void releaseAllThreads();
    // Every slot and the script released, setup forgotten: as a new driver.
    void reset();

protected:
    explicit ScriptDriverBase(std::span<CoroutineSlot> slots) : slots_(slots) {}

    qe::b32 callSetup(const ScriptSelf& self);
    void callEntry(ResScript::EntryPoint entry, const ScriptSelf& self);
    int boot(const char* name, int slot, const ScriptSelf& self);
    HSQUIRRELVM start(const char* name, int slot, const ScriptSelf& self);
    void wakeup(const ScriptSelf& self);

private:
    bool slotInRange(int slot) const;
    // The start once the slot is known to be free. A start that fails is
    // tried once more at once when mayRestart is set, else at the next wake-up.
    int bootInSlot(const char* name, int slot, const ScriptSelf& self, bool mayRestart);
    // The script error of a coroutine: in a debugger session the recovery
    // question, otherwise a script error of the script (see sysScriptError.h).
    void reportFailure(const std::string& name, const SquirrelError& error);
    // Counts a failure of the slot's coroutine; false (with the one report)
    // when the slot gives up.
    bool noteFailure(int slot, const std::string& name);
    // After a failed resumption: the script-error recovery, then the same
    // function once more in the same slot while failures remain.
    void restartFailedSlot(int slot, const SquirrelError& error, const ScriptSelf& self);

    ResScript* script_ = nullptr;
    qe::b32 initialized_ = false;
    std::span<CoroutineSlot> slots_;
};

template <int N>
class ModScriptDriver final : public ScriptDriverBase {
public:
    static constexpr int kSlotCount = N;

    ModScriptDriver() : ScriptDriverBase(slots_) {}
    ~ModScriptDriver() override { releaseAllThreads(); }

    // "setupProc" once: when there is a script, it has "setupProc" and it has
    // not run yet. Answers whether the driver is initialised.
    template <class T>
    qe::b32 callSetupProc(T* object)
    {
        return callSetup(scriptSelf(object));
    }
    // The other entry points run when the script has them and either has no
    // "setupProc" or it has run.
    template <class T>
    void callUpdateProc(T* object)
    {
        callEntry(ResScript::EntryUpdateProc, scriptSelf(object));
    }
    template <class T>
    void callTermProc(T* object)
    {
        callEntry(ResScript::EntryTermProc, scriptSelf(object));
    }
    template <class T>
    void callRenderProc(T* object)
    {
        callEntry(ResScript::EntryRenderProc, scriptSelf(object));
    }
    template <class T>
    void callMain(T* object)
    {
        callEntry(ResScript::EntryMain, scriptSelf(object));
    }

    // Starts the named function as a coroutine in the slot (negative: the
    // lowest free one). The slot index while the coroutine is suspended after
    // its first run; -1 when nothing holds a slot.
    template <class T>
    int bootThread(const char* name, int slot, T* object)
    {
        return boot(name, slot, scriptSelf(object));
    }
    template <class T>
    HSQUIRRELVM startThread(const char* name, int slot, T* object)
    {
        return start(name, slot, scriptSelf(object));
    }
    // One resumption of every live coroutine.
    template <class T>
    void wakeupThreads(T* object)
    {
        wakeup(scriptSelf(object));
    }

private:
    std::array<CoroutineSlot, N> slots_;
};
