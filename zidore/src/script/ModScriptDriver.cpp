#include "ModScriptDriver.h"

#include "SquirrelBindCall.h"
#include "qeDebug.h"
#include "sysScript.h"
#include "sysScriptError.h"

namespace {

constexpr SQInteger kThreadStackSize = 512;

// Calls the function on the VM with the root table as `this`, then `self`
// and, for the first run of a coroutine, the slot index. A coroutine that
// suspended keeps its frame on its own stack; only the result is taken off.
void callScriptFunction(HSQUIRRELVM vm, const SquirrelObject& function, const ScriptSelf& self, const int* slot)
{
    const SQInteger top = sq_gettop(vm);
    sq_pushobject(vm, function.GetObjectHandle());
    sq_pushroottable(vm);
    try {
        self.push(vm, self.object);
    } catch (...) {
        sq_settop(vm, top);
        throw;
    }
    SQInteger params = 2;
    if (slot) {
        sq_pushinteger(vm, *slot);
        ++params;
    }
    if (SQ_FAILED(sq_call(vm, params, SQTrue, SQTrue))) {
        sq_settop(vm, top);
        throw SquirrelError("SquirrelFunction<> call failed");
    }
    if (sq_getvmstate(vm) == SQ_VMSTATE_SUSPENDED) {
        sq_pop(vm, 1);
    } else {
        sq_settop(vm, top);
    }
}

HSQUIRRELVM threadOf(const SquirrelObject& handle)
{
    return handle.GetType() == OT_THREAD ? handle.GetObjectHandle()._unVal.pThread : nullptr;
}

}  // namespace

void callWithSelf(const SquirrelObject& function, const ScriptSelf& self)
{
    callScriptFunction(SquirrelVM::GetVMPtr(), function, self, nullptr);
}

ScriptDriverBase::~ScriptDriverBase()
{
    if (script_) script_->release();
}

void ScriptDriverBase::setScript(qe::b32& out, ResScript* script)
{
    if (script) script->addRef();
    if (script_) script_->release();
    script_ = script;
    out = script != nullptr;
}

bool ScriptDriverBase::slotInRange(int slot) const { return slot >= 0 && slot < getSlotCount(); }

HSQUIRRELVM ScriptDriverBase::getThreadVM(int slot) const
{
    if (!slotInRange(slot)) {
        QE_FAIL("コルーチンスロットオーバー");
        return nullptr;
    }
    return threadOf(slots_[slot].thread);
}

const char* ScriptDriverBase::getThreadName(int slot) const
{
    return slotInRange(slot) ? slots_[slot].functionName.c_str() : "";
}

void ScriptDriverBase::releaseThreadSlot(int slot)
{
    if (!slotInRange(slot)) {
        QE_FAIL("コルーチンスロットオーバー");
        return;
    }
    CoroutineSlot& target = slots_[slot];
    if (HSQUIRRELVM thread = threadOf(target.thread)) {
        // While the VM closes, the objects its instances own let go of their
        // threads with it; the list was emptied before.
        SysScript* system = SysScript::getInstance();
        if (system && SquirrelVM::GetVMPtr()) system->removeThreadVM(thread);
        target.thread.Reset();
    } else if (!target.thread.IsNull()) {
        QE_FAIL("オブジェクトタイプが不正");
        target.thread.Reset();
    }
    target.functionName.clear();
    target.restartPending = false;
}

void ScriptDriverBase::releaseAllThreads()
{
    for (int slot = 0; slot < getSlotCount(); ++slot) releaseThreadSlot(slot);
}

void ScriptDriverBase::reset()
{
    releaseAllThreads();
    qe::b32 set = false;
    setScript(set, nullptr);
    initialized_ = false;
}

qe::b32 ScriptDriverBase::callSetup(const ScriptSelf& self)
{
    const ResScript* script = getScript();
    if (!script || initialized_) return initialized_;
    if (const SquirrelObject* setup = script->getEntryPoint(ResScript::EntrySetupProc)) {
        // A setup runs once, also when it fails: run again every frame, its
        // side effects (a boss made before the error) would pile up. The
        // owner goes on without it; its error leaves to the caller.
        initialized_ = true;
        callScriptFunction(SquirrelVM::GetVMPtr(), *setup, self, nullptr);
    }
    return initialized_;
}

void ScriptDriverBase::callEntry(ResScript::EntryPoint entry, const ScriptSelf& self)
{
    const ResScript* script = getScript();
    if (!script) return;
    const SquirrelObject* function = script->getEntryPoint(entry);
    if (!function) return;
    if (script->getEntryPoint(ResScript::EntrySetupProc) && !initialized_) return;
    callScriptFunction(SquirrelVM::GetVMPtr(), *function, self, nullptr);
}

int ScriptDriverBase::boot(const char* name, int slot, const ScriptSelf& self)
{
    if (!getScript()) return -1;
    if (slot < 0) {
        for (slot = 0; slot < getSlotCount() && !slots_[slot].thread.IsNull(); ++slot) {
        }
    }
    if (slot >= getSlotCount() || !slots_[slot].thread.IsNull()) return -1;
    // An outside boot replaces a restart still waiting in the slot.
    slots_[slot].failures = 0;
    slots_[slot].restartPending = false;
    return bootInSlot(name, slot, self, true);
}

int ScriptDriverBase::bootInSlot(const char* name, int slot, const ScriptSelf& self, bool mayRestart)
{
    const std::string function = name;  // name may live in the slot itself
    for (;;) {
        HSQUIRRELVM thread = nullptr;
        try {
            thread = start(function.c_str(), slot, self);
        } catch (const SquirrelError& error) {
            // The function failed before its first suspension.
            reportFailure(function, error);
            slots_[slot].thread.Reset();
            slots_[slot].functionName.clear();
            if (!noteFailure(slot, function)) return -1;
            if (mayRestart) {
                mayRestart = false;
                continue;
            }
            // This wake-up has had its restart: the next one starts it again.
            slots_[slot].functionName = function;
            slots_[slot].restartPending = true;
            return -1;
        }
        if (!thread) return -1;
        if (SysScript* system = SysScript::getInstance()) system->addThreadVM(thread);
        if (sq_getvmstate(thread) == SQ_VMSTATE_SUSPENDED) return slot;
        releaseThreadSlot(slot);  // ran to its end at once
        return -1;
    }
}

void ScriptDriverBase::reportFailure(const std::string& name, const SquirrelError& error)
{
    if (isScriptDebugSession()) {
        qe::b32 handled = false;
        onScriptError(handled, error, getScript());
        return;
    }
    // The VM's error handler has printed where the script failed. Every
    // driver of one script shares the site: a thousand tasks whose coroutine
    // fails alike report once.
    std::string text;
    qe::formatString(text, "%s (coroutine \"%s\")", error.desc(), name.c_str());
    logScriptError(getScript()->getPath().c_str(), text.c_str());
}

bool ScriptDriverBase::noteFailure(int slot, const std::string& name)
{
    CoroutineSlot& target = slots_[slot];
    if (++target.failures < kFailureLimit) return true;
    // A coroutine booted again and again gives up again and again: said once.
    std::string text;
    qe::formatString(text, "Script coroutine \"%s\" stopped after %d failures", name.c_str(), target.failures);
    if (isFirstScriptError(getScript()->getPath().c_str(), text.c_str())) qe::debugPrintf("%s\n", text.c_str());
    target.failures = 0;
    target.restartPending = false;
    target.functionName.clear();
    return false;
}

HSQUIRRELVM ScriptDriverBase::start(const char* name, int slot, const ScriptSelf& self)
{
    const ResScript* script = getScript();
    // A live slot's thread stays registered; it is never overwritten.
    if (!script || !slotInRange(slot) || !slots_[slot].thread.IsNull()) return nullptr;
    const SquirrelObject* function = script->findClosure(name);
    if (!function) return nullptr;
    CoroutineSlot& target = slots_[slot];
    target.functionName = name;

    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    HSQUIRRELVM thread = sq_newthread(vm, kThreadStackSize);
    if (!thread) return nullptr;
    target.thread.AttachToStackObject(vm, -1);
    sq_pop(vm, 1);
    if (target.thread.GetType() != OT_THREAD) {
        QE_FAIL("コルーチンVMが不正");
        target.thread.Reset();
        return nullptr;
    }
    // Keep the closure alive even if a rebuild replaces the script's map meanwhile.
    const SquirrelObject closure = *function;
    callScriptFunction(thread, closure, self, &slot);
    return thread;
}

void ScriptDriverBase::wakeup(const ScriptSelf& self)
{
    if (!getScript()) return;
    for (int slot = 0; slot < getSlotCount(); ++slot) {
        CoroutineSlot& target = slots_[slot];
        if (target.restartPending && target.thread.IsNull()) {
            // Its start ran it to its first suspension: that is its turn.
            target.restartPending = false;
            const std::string name = target.functionName;
            bootInSlot(name.c_str(), slot, self, false);
            continue;
        }
        HSQUIRRELVM thread = threadOf(target.thread);
        if (!thread) continue;
        try {
            if (SQ_FAILED(sq_wakeupvm(thread, SQFalse, SQFalse, SQTrue, SQFalse))) {
                throw SquirrelError("Thread Wakeup Error");
            }
            // Only failures in a row count toward giving the slot up.
            target.failures = 0;
            if (sq_getvmstate(thread) != SQ_VMSTATE_SUSPENDED) releaseThreadSlot(slot);
        } catch (const SquirrelError& error) {
            restartFailedSlot(slot, error, self);
        }
    }
}

void ScriptDriverBase::restartFailedSlot(int slot, const SquirrelError& error, const ScriptSelf& self)
{
    const std::string name = slots_[slot].functionName;
    reportFailure(name, error);
    releaseThreadSlot(slot);
    if (!noteFailure(slot, name)) return;
    // The restarted coroutine runs to its first suspension now and is woken
    // again from the next frame on.
    bootInSlot(name.c_str(), slot, self, false);
}
