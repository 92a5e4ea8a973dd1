#include "sysScript.h"

#include "ResScript.h"
#include "sysScriptError.h"
#include "qeDebug.h"
#include "qeMemory.h"
#include "qeResource.h"
#include "winDebug.h"
#include "winTime.h"

#include <sqstdaux.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- VM memory

namespace {

void* cMalloc(std::size_t size) { return std::malloc(size); }
void* cRealloc(void* pointer, std::size_t newSize) { return std::realloc(pointer, newSize); }
void cFree(void* pointer) { std::free(pointer); }

VmMallocHook g_vmMalloc = &cMalloc;
VmReallocHook g_vmRealloc = &cRealloc;
VmFreeHook g_vmFree = &cFree;

qe::memory::AllocaterDummy* scriptHeap()
{
    qe::system::Memory* memory = qe::system::Memory::getInstance();
    return memory ? memory->scriptHeap : nullptr;
}

}  // namespace

void setVmMallocHook(VmMallocHook hook) { g_vmMalloc = hook ? hook : &cMalloc; }
void setVmReallocHook(VmReallocHook hook) { g_vmRealloc = hook ? hook : &cRealloc; }
void setVmFreeHook(VmFreeHook hook) { g_vmFree = hook ? hook : &cFree; }

// The library calls these through the dynamic symbol table, so the program's
// definitions take the place of its own.
void* sq_vm_malloc(SQUnsignedInteger size) { return g_vmMalloc(static_cast<std::size_t>(size)); }

void* sq_vm_realloc(void* pointer, SQUnsignedInteger, SQUnsignedInteger size)
{
    return g_vmRealloc(pointer, static_cast<std::size_t>(size));
}

void sq_vm_free(void* pointer, SQUnsignedInteger) { g_vmFree(pointer); }

void* scriptMalloc(std::size_t size)
{
    if (qe::memory::AllocaterDummy* heap = scriptHeap()) return heap->alloc(static_cast<qe::u32>(size));
    return std::malloc(size);
}

void scriptFree(void* pointer)
{
    if (qe::memory::AllocaterDummy* heap = scriptHeap()) {
        heap->free(pointer);
        return;
    }
    std::free(pointer);
}

void* scriptRealloc(void* pointer, std::size_t newSize)
{
    if (!pointer) {
        if (newSize == 0) QE_FAIL("(p == NULL && newsize == 0)このときの動作は未定義");
        return scriptMalloc(newSize);
    }
    if (newSize == 0) {
        scriptFree(pointer);
        return nullptr;
    }
    qe::memory::AllocaterDummy* heap = scriptHeap();
    if (!heap) return std::realloc(pointer, newSize);
    const std::size_t oldSize = heap->getAllocSize(pointer);
    void* moved = scriptMalloc(newSize);
    if (!moved) return nullptr;  // the old block stays valid
    std::memcpy(moved, pointer, std::min(oldSize, newSize));
    scriptFree(pointer);
    return moved;
}

// ---------------------------------------------------------------- call depth

// Script-to-script calls do not use the native stack: without a limit a
// runaway recursion grows the VM's stack (by a fixed step, so the copying
// grows with the square of the depth) until the Script heap runs out. The
// library enters every call frame (script, native and generator) through
// SQVM::EnterFrame, which it calls through its dynamic symbol table like its
// allocation functions; the program's definition below takes its place,
// refuses a frame beyond the limit with a script error (a path the library
// already has: its caller unwinds as for any run-time error) and otherwise
// enters the frame through the library's own function.
namespace {

using EnterFrameFunction = bool (*)(HSQUIRRELVM vm, SQInteger newBase, SQInteger newTop, bool tailCall);

constexpr const char* EnterFrameSymbol = "_ZN4SQVM10EnterFrameExxb";

EnterFrameFunction libraryEnterFrame()
{
    static const auto function = reinterpret_cast<EnterFrameFunction>(dlsym(RTLD_NEXT, EnterFrameSymbol));
    return function;
}

}  // namespace

// SQVM::Raise_Error(const SQChar*, ...) of the library: sets the VM's error.
extern "C" void sqvmRaiseError(HSQUIRRELVM vm, const SQChar* format, ...) __asm__("_ZN4SQVM11Raise_ErrorEPKcz");

// SQVM::EnterFrame(SQInteger, SQInteger, bool): a tail call reuses its frame.
extern "C" bool sqvmEnterFrame(HSQUIRRELVM vm, SQInteger newBase, SQInteger newTop, bool tailCall)
    __asm__("_ZN4SQVM10EnterFrameExxb");

extern "C" bool sqvmEnterFrame(HSQUIRRELVM vm, SQInteger newBase, SQInteger newTop, bool tailCall)
{
    SQStackInfos deepest;
    // Succeeds only when the VM already holds that many frames.
    if (!tailCall && SQ_SUCCEEDED(sq_stackinfos(vm, kScriptCallDepthLimit - 1, &deepest))) {
        sqvmRaiseError(vm, "call stack overflow (more than %d nested calls)", kScriptCallDepthLimit);
        return false;
    }
    return libraryEnterFrame()(vm, newBase, newTop, tailCall);
}

// ---------------------------------------------------------------- printing

void scriptPrint(HSQUIRRELVM, const SQChar* format, ...)
{
    // Longer text is cut to the buffer.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    qe::debugPrintf("%s", buffer);
}

namespace {

// The standard run-time error report (the error, then the call stack and the
// locals, through the print function), made at most once per failing script
// line and frame outside a debugger session: a script that fails every frame,
// or a coroutine restarted after its failure, reports once per frame.
SQInteger reportRuntimeError(HSQUIRRELVM vm)
{
    SQPRINTFUNCTION print = sq_geterrorfunc(vm);
    if (!print || sq_gettop(vm) < 1) return 0;
    SQStackInfos failing{};
    // Level 0 is this handler; level 1 the function that failed.
    if (SQ_FAILED(sq_stackinfos(vm, 1, &failing))) failing = SQStackInfos{};
    if (!isScriptDebugSession() && !isFirstScriptErrorThisFrame(failing.source, static_cast<unsigned>(failing.line))) {
        return 0;
    }
    const SQChar* error = nullptr;
    if (SQ_FAILED(sq_getstring(vm, 2, &error))) error = "unknown";
    print(vm, "\nAN ERROR HAS OCCURED [%s]\n", error);
    sqstd_printcallstack(vm);
    return 0;
}

}  // namespace


// ---------------------------------------------------------------- SysScript

SysScript::~SysScript()
{
    if (!SquirrelVM::GetVMPtr()) return;
    releaseResidentScripts();
    threadVMs_.clear();
    shutdownVM();
}

qe::b32 SysScript::init(const qe::EngineInitParams* params)
{
    createVM();
    advanceScriptErrorFrame();  // a new VM's errors are all new
    registerScriptTypes();
    switchPrintToDebugger();
    loadResidentScripts();
    runResident([this] { residentDriver_.callSetupProc(this); });
    return SystemBase::init(params);
}

void SysScript::term()
{
    runResident([this] { residentDriver_.callTermProc(this); });
    // The resident coroutines leave the thread-VM list themselves; whatever
    // is still listed then belongs to no driver any more.
    releaseResidentScripts();
    threadVMs_.clear();
    shutdownVM();
}

void SysScript::update()
{
    runResident([this] { residentDriver_.callUpdateProc(this); });
}

void SysScript::lateUpdate()
{
    // Script errors of the next frame are reported afresh.
    advanceScriptErrorFrame();
    runResident([this] { residentDriver_.callMain(this); });
}

void SysScript::render()
{
    runResident([this] { residentDriver_.callRenderProc(this); });
}

template <class Call>
void SysScript::runResident(Call&& call)
{
    // The VM's error handler has printed the error and its call stack.
    try {
        call();
    } catch (const SquirrelError& error) {
        qe::debugPrintf("Error: %s\n", error.desc());
        win::DebugBreakIfAttached();
    }
}

void SysScript::registerScriptTypes()
{
    for (const ScriptTypeRegistration& registration : scriptTypeRegistrations()) registration.define();
}

void SysScript::loadResidentScripts()
{
    // Without a resource system (a program that uses only the VM) there is
    // nothing to load from.
    if (!qe::system::Resource::getInstance()) return;
    globalsScript_ = qe::resource::loadFromRoot<ResScript>(GlobalsScriptName);
    ResScript* actorSystem = qe::resource::loadFromRoot<ResScript>(ActorSystemScriptName);
    if (!globalsScript_ || !actorSystem) QE_FAIL("常駐スクリプトのロードに失敗");
    qe::b32 set = false;
    residentDriver_.setScript(set, actorSystem);
    if (actorSystem) actorSystem->release();
}

void SysScript::releaseResidentScripts()
{
    residentDriver_.releaseAllThreads();
    qe::b32 set = false;
    residentDriver_.setScript(set, nullptr);
    if (globalsScript_) globalsScript_->release();
    globalsScript_ = nullptr;
}

void SysScript::createVM()
{
    // Blocks of one VM all come from the heap chosen here.
    if (scriptHeap()) {
        setVmMallocHook(&scriptMalloc);
        setVmReallocHook(&scriptRealloc);
        setVmFreeHook(&scriptFree);
    } else {
        setVmMallocHook(nullptr);
        setVmReallocHook(nullptr);
        setVmFreeHook(nullptr);
    }
    SquirrelVM::Init(kStackSize);
}

void SysScript::switchPrintToDebugger()
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    if (!vm) return;
    sqstd_seterrorhandlers(vm);
    sq_newclosure(vm, &reportRuntimeError, 0);
    sq_seterrorhandler(vm);
    sq_setprintfunc(vm, &scriptPrint, &scriptPrint);
}

void SysScript::shutdownVM() { SquirrelVM::Shutdown(); }

void SysScript::addThreadVM(HSQUIRRELVM thread) { threadVMs_.push_back(thread); }

void SysScript::removeThreadVM(HSQUIRRELVM thread)
{
    const auto found = std::find(threadVMs_.begin(), threadVMs_.end(), thread);
    if (found == threadVMs_.end()) {
        QE_FAIL("発見できない");
        return;
    }
    threadVMs_.erase(found);
}

int SysScript::collectGarbage()
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    if (!vm) return 0;
    SQInteger count = sq_collectgarbage(vm);
    for (HSQUIRRELVM thread : threadVMs_) count += sq_collectgarbage(thread);
    return static_cast<int>(count);
}

namespace {

// One pass over the root table; returns the number of deleted slots.
int clearRootFunctionsPass(HSQUIRRELVM vm)
{
    int deleted = 0;
    const SQInteger top = sq_gettop(vm);
    sq_pushroottable(vm);
    const SQInteger root = sq_gettop(vm);
    sq_pushnull(vm);  // iterator
    while (SQ_SUCCEEDED(sq_next(vm, root))) {
        // Stack: root, iterator, key, value.
        if (sq_gettype(vm, -1) == OT_CLOSURE) {
            const SQChar* name = "";
            if (sq_gettype(vm, -2) != OT_STRING || SQ_FAILED(sq_getstring(vm, -2, &name))) name = "";
            sq_push(vm, -2);
            if (SQ_FAILED(sq_deleteslot(vm, root, SQFalse))) QE_FAIL("関数クリアに失敗(%s)", name);
            ++deleted;
        }
        sq_pop(vm, 2);
    }
    sq_settop(vm, top);
    return deleted;
}

SQInteger rootSlotCount(HSQUIRRELVM vm)
{
    sq_pushroottable(vm);
    const SQInteger count = sq_getsize(vm, -1);
    sq_pop(vm, 1);
    return count;
}

}  // namespace

int SysScript::clearRootFunctions()
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    if (!vm) return 0;
    int total = 0;
    int passes = 0;
    for (;;) {
        const SQInteger slotsBefore = rootSlotCount(vm);
        const int deleted = clearRootFunctionsPass(vm);
        ++passes;
        total += deleted;
        // A root whose delegate refuses or ignores deletion keeps its functions:
        // another pass would find them again, for ever.
        if (deleted == 0 || rootSlotCount(vm) >= slotsBefore) break;
    }
    if (passes > 2) {
        qe::messageBox(qe::MessageKind::Warning, "スロット削除の繰り返しが発生 (ルートテーブルの再構築が原因?)");
    }
    return total;
}

int SysScript::clearRootFunctionsTimed()
{
    win::LARGE_INTEGER frequency{};
    win::LARGE_INTEGER start{};
    win::LARGE_INTEGER end{};
    win::QueryPerformanceFrequency(&frequency);
    win::QueryPerformanceCounter(&start);
    const int count = clearRootFunctions();
    win::QueryPerformanceCounter(&end);
    const long long elapsed = (end.QuadPart - start.QuadPart) * 1000000LL / frequency.QuadPart;
    qe::debugPrintf("clear time:%d\n", static_cast<int>(elapsed));
    return count;
}
