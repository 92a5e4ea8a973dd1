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
#include <string>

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
//
// While the VM reports an error it calls its error handler, which needs a
// frame of its own: at the depth limit that frame would be refused, and the
// report of a runaway recursion (its reason and call stack) would be lost.
// The handler is entered through SQVM::CallErrorHandler, which the library
// also calls through its dynamic symbol table; while it runs, frames beyond
// the limit are let through (the handler calls no script).
//
// Both rest on what this library build does; the boot checks it (see
// armScriptCallCap) rather than trusting it.
namespace {

using EnterFrameFunction = bool (*)(HSQUIRRELVM vm, SQInteger newBase, SQInteger newTop, bool tailCall);
using CallErrorHandlerFunction = void (*)(HSQUIRRELVM vm, void* error);

constexpr const char* EnterFrameSymbol = "_ZN4SQVM10EnterFrameExxb";
constexpr const char* CallErrorHandlerSymbol = "_ZN4SQVM16CallErrorHandlerER11SQObjectPtr";
constexpr int kErrorHandlerFrames = 8;

struct LibraryCalls {
    EnterFrameFunction enterFrame = nullptr;
    CallErrorHandlerFunction callErrorHandler = nullptr;
    bool capOn = false;
};

void* nextDefinition(const char* symbol) { return dlsym(RTLD_NEXT, symbol); }

LibraryCalls findLibraryCalls(ScriptSymbolLookup lookup)
{
    LibraryCalls calls;
    calls.enterFrame = reinterpret_cast<EnterFrameFunction>(lookup(EnterFrameSymbol));
    calls.callErrorHandler = reinterpret_cast<CallErrorHandlerFunction>(lookup(CallErrorHandlerSymbol));
    calls.capOn = calls.enterFrame && calls.callErrorHandler;
    return calls;
}

// Until the boot checks them, the dynamic linker's answers as they come.
LibraryCalls& libraryCalls()
{
    static LibraryCalls calls = findLibraryCalls(&nextDefinition);
    return calls;
}

int g_reportingError = 0;

}  // namespace

// SQVM::Raise_Error(const SQChar*, ...) of the library: sets the VM's error.
extern "C" void sqvmRaiseError(HSQUIRRELVM vm, const SQChar* format, ...) __asm__("_ZN4SQVM11Raise_ErrorEPKcz");

// SQVM::EnterFrame(SQInteger, SQInteger, bool): a tail call reuses its frame.
extern "C" bool sqvmEnterFrame(HSQUIRRELVM vm, SQInteger newBase, SQInteger newTop, bool tailCall)
    __asm__("_ZN4SQVM10EnterFrameExxb");

extern "C" void sqvmCallErrorHandler(HSQUIRRELVM vm, void* error) __asm__("_ZN4SQVM16CallErrorHandlerER11SQObjectPtr");

extern "C" void sqvmCallErrorHandler(HSQUIRRELVM vm, void* error)
{
    // Without the library's handler the error still unwinds, unreported.
    const CallErrorHandlerFunction library = libraryCalls().callErrorHandler;
    if (!library) return;
    ++g_reportingError;
    library(vm, error);
    --g_reportingError;
}

extern "C" bool sqvmEnterFrame(HSQUIRRELVM vm, SQInteger newBase, SQInteger newTop, bool tailCall)
{
    const LibraryCalls& library = libraryCalls();
    // A library that calls here but was not found: every call fails as a
    // script error rather than through a null function.
    if (!library.enterFrame) {
        sqvmRaiseError(vm, "the script library's SQVM::EnterFrame was not found");
        return false;
    }
    if (library.capOn && !tailCall) {
        SQStackInfos deepest;
        const int limit = kScriptCallDepthLimit + (g_reportingError > 0 ? kErrorHandlerFrames : 0);
        // Succeeds only when the VM already holds that many frames.
        if (SQ_SUCCEEDED(sq_stackinfos(vm, limit - 1, &deepest))) {
            sqvmRaiseError(vm, "call stack overflow (more than %d nested calls)", kScriptCallDepthLimit);
            return false;
        }
    }
    return library.enterFrame(vm, newBase, newTop, tailCall);
}

bool scriptRecursionPastCapRefused()
{
    // A VM of its own: nothing of the game's VM is touched.
    HSQUIRRELVM vm = sq_open(64);
    if (!vm) return false;
    const std::string source = "function deep(n) { return n == 0 ? 0 : 1 + deep(n - 1); } return deep(" +
                               std::to_string(kScriptCallDepthLimit + 8) + ");";
    bool refused = false;
    if (SQ_SUCCEEDED(sq_compilebuffer(vm, source.c_str(), static_cast<SQInteger>(source.size()), "cap probe", SQFalse))) {
        sq_pushroottable(vm);
        refused = SQ_FAILED(sq_call(vm, 1, SQFalse, SQFalse));
    }
    sq_close(vm);
    return refused;
}

bool armScriptCallCap(ScriptSymbolLookup lookup, ScriptCapProbe probe)
{
    LibraryCalls& calls = libraryCalls();
    calls = findLibraryCalls(lookup);
    if (!calls.enterFrame || !calls.callErrorHandler) {
        qe::debugPrintf("Script call cap off: the script library's %s was not found\n",
                        !calls.enterFrame ? "SQVM::EnterFrame" : "SQVM::CallErrorHandler");
        return false;
    }
    if (!probe()) {
        calls.capOn = false;
        qe::debugPrintf("Script call cap off: a recursion past %d calls was not refused (the script library enters "
                        "its frames by itself)\n",
                        kScriptCallDepthLimit);
        return false;
    }
    return true;
}

bool armScriptCallCap() { return armScriptCallCap(&nextDefinition, &scriptRecursionPastCapRefused); }

bool isScriptCallCapOn() { return libraryCalls().capOn; }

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

// Frames of a deep call stack shown from its top and from its bottom.
constexpr SQInteger kCallStackHead = 12;
constexpr SQInteger kCallStackTail = 4;

SQInteger callStackDepth(HSQUIRRELVM vm)
{
    SQStackInfos info;
    SQInteger depth = 1;
    while (SQ_SUCCEEDED(sq_stackinfos(vm, depth, &info))) ++depth;
    return depth - 1;
}

// The call stack in the standard library's format; a deep one (a runaway
// recursion) with its top and bottom frames only, and without the locals.
void printCallStack(HSQUIRRELVM vm, SQPRINTFUNCTION print)
{
    const SQInteger depth = callStackDepth(vm);
    if (depth <= kCallStackHead + kCallStackTail) {
        sqstd_printcallstack(vm);
        return;
    }
    print(vm, "\nCALLSTACK\n");
    for (SQInteger level = 1; level <= depth; ++level) {
        if (level == kCallStackHead + 1) {
            print(vm, "... %d more calls ...\n", static_cast<int>(depth - kCallStackHead - kCallStackTail));
            level = depth - kCallStackTail;
            continue;
        }
        SQStackInfos info{};
        if (SQ_FAILED(sq_stackinfos(vm, level, &info))) break;
        print(vm, "*FUNCTION [%s()] %s line [%d]\n", info.funcname ? info.funcname : "unknown",
              info.source ? info.source : "unknown", static_cast<int>(info.line));
    }
}

// The standard run-time error report (the error, then the call stack),
// outside a debugger session only the first time its script line fails with
// that message (see sysScriptError.h).
SQInteger reportRuntimeError(HSQUIRRELVM vm)
{
    SQPRINTFUNCTION print = sq_geterrorfunc(vm);
    if (!print || sq_gettop(vm) < 1) return 0;
    SQStackInfos failing{};
    // Level 0 is this handler; level 1 the function that failed.
    if (SQ_FAILED(sq_stackinfos(vm, 1, &failing))) failing = SQStackInfos{};
    const SQChar* error = nullptr;
    if (SQ_FAILED(sq_getstring(vm, 2, &error))) error = "unknown";
    std::string site = failing.source ? failing.source : "unknown";
    site += ":" + std::to_string(failing.line);
    if (!isScriptDebugSession() && !isFirstScriptError(site.c_str(), error)) return 0;
    print(vm, "\nAN ERROR HAS OCCURED [%s]\n", error);
    printCallStack(vm, print);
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
    // A new VM's errors are all new; what an earlier one repeated is summed up.
    qe::diag::summariseRepeats();
    registerScriptTypes();
    switchPrintToDebugger();
    loadResidentScripts();
    runResident("resident setupProc", [this] { residentDriver_.callSetupProc(this); });
    return SystemBase::init(params);
}

void SysScript::term()
{
    runResident("resident termProc", [this] { residentDriver_.callTermProc(this); });
    // The resident coroutines leave the thread-VM list themselves; whatever
    // is still listed then belongs to no driver any more.
    releaseResidentScripts();
    threadVMs_.clear();
    shutdownVM();
}

void SysScript::update()
{
    runResident("resident updateProc", [this] { residentDriver_.callUpdateProc(this); });
}

void SysScript::lateUpdate()
{
    runResident("resident main", [this] { residentDriver_.callMain(this); });
}

void SysScript::render()
{
    runResident("resident renderProc", [this] { residentDriver_.callRenderProc(this); });
}

template <class Call>
void SysScript::runResident(const char* hook, Call&& call)
{
    // The VM's error handler has printed the error and its call stack.
    try {
        call();
    } catch (const SquirrelError& error) {
        logScriptError(hook, error.desc());
        win::DebugBreakIfAttached();
    }
}

namespace {

std::span<const ScriptTypeRegistration> g_scriptTypeRegistrations;

}  // namespace

void registerScriptTypeRegistrations(std::span<const ScriptTypeRegistration> registrations)
{
    g_scriptTypeRegistrations = registrations;
}

std::span<const ScriptTypeRegistration> scriptTypeRegistrations() { return g_scriptTypeRegistrations; }

void SysScript::registerScriptTypes()
{
    if (g_scriptTypeRegistrations.empty()) qe::debugPrintf("No script types registered: scripts see no game classes\n");
    for (const ScriptTypeRegistration& registration : g_scriptTypeRegistrations) registration.define();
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
    armScriptCallCap();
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
