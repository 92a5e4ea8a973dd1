/*
 * Loads compiled Squirrel closures as ResScript resources, runs their top-level code, and moves
 * the closures that code defined from the root table into each script's own name map, caching the
 * named entry points from it. Before the library reads a closure stream, the whole stream is
 * walked and every count and length is checked against the bytes that are present. A process-wide
 * set of live scripts lets rebuildAllScripts recompile each registered script whose ".nut" source
 * is newer than its compiled file and reload it; onScriptError offers that rebuild after a runtime
 * error. The compiler runner and compiler path live in function-local statics that callers may
 * replace.
 */
#include "ResScript.h"

#include "qeDebug.h"
#include "qeFile.h"
#include "qeUtillity.h"
#include "sysScript.h"
#include "winDebug.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>

namespace {

const qe::resource::RegisterType<ResScript> registerResScript;

// The order must match the EntryPoint enum, because entryName indexes this array with enum values:
// EntryMain = 0 gives "main" and EntryRenderProc = 5 gives "renderProc".
constexpr const char* kEntryNames[ResScript::EntryPointCount] = {
    "main", "setupProc", "updateProc", "termProc", "threadProc", "renderProc",
};

// rebuildScript refuses a longer absolute source path before the compiler is run.
constexpr std::size_t kMaxSourcePathLength = 1023;
constexpr int kRebuildAttemptLimit = 10;

struct ByPath {
    bool operator()(const ResScript* a, const ResScript* b) const
    {
        // Ties on path are broken by address, so two scripts with the same path still compare
        // unequal and both stay in the sorted result.
        return a->getPath() != b->getPath() ? a->getPath() < b->getPath() : a < b;
    }
};

// A function-local static is built on first use, so scripts constructed during other static
// initialisation still find a constructed set.
std::set<ResScript*>& registry()
{
    static std::set<ResScript*> scripts;
    return scripts;
}

ScriptCompilerRunner& compilerRunner()
{
    static ScriptCompilerRunner runner;
    return runner;
}

std::string& compilerPath()
{
    static std::string path;
    return path;
}

}  // namespace

// ---------------------------------------------------------------- ResScript

ResScript::ResScript() { registry().insert(this); }

ResScript::~ResScript()
{
    // The set holds raw pointers, so the address is removed before anything else happens to the
    // object.
    registry().erase(this);
    unload();
}

std::vector<ResScript*> ResScript::liveScripts()
{
    // The copy lets callers unload and reload scripts while iterating; the set itself is ordered
    // by pointer, and the sort below gives path order.
    std::vector<ResScript*> scripts(registry().begin(), registry().end());
    std::sort(scripts.begin(), scripts.end(), ByPath());
    return scripts;
}

ResScript* ResScript::loadFromPath(const char* path) { return qe::resource::load<ResScript>(path); }

// Compiled scripts are never written back; the stream is left untouched and success is reported.
qe::b32 ResScript::save(qe::StreamBase&) { return true; }

void ResScript::onFinalRelease()
{
    unload();
    // Unlike unload, the final release also drops the top-level closure.
    closure_.Reset();
}

void ResScript::unload()
{
    // Entry points point into functions_, so they are nulled together with clearing the map;
    // otherwise they would dangle.
    std::fill(std::begin(entryPoints_), std::end(entryPoints_), nullptr);
    functions_.clear();
}

const char* ResScript::entryName(int index)
{
    if (index < 0 || index >= EntryPointCount) {
        QE_FAIL("インデックス外");
        return "";
    }
    return kEntryNames[index];
}

const SquirrelObject* ResScript::findClosure(const char* name) const
{
    // A null name returns null instead of constructing a std::string from a null pointer, which is
    // undefined.
    if (!name) return nullptr;
    const auto found = functions_.find(name);
    // The pointer refers to a map node and stays valid until unload clears the map.
    return found == functions_.end() ? nullptr : &found->second;
}

qe::b32 ResScript::load(qe::StreamBase& stream, const qe::u8*)
{
    // Without a VM nothing can be read, and the load fails.
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    if (!vm) return false;
    qe::b32 read = false;
    readClosure(vm, read, closure_, &stream);
    if (!read) return false;
    try {
        // Any SquirrelError raised by the script's top-level code is caught here.
        cacheEntryPoints();
    } catch (const SquirrelError& error) {
        qe::debugPrintf("Runtime Error: (%s)\n", error.desc());
        // Functions defined before the failure must not become the next
        // script's functions.
        SysScript::clearRootFunctions();
        // Drops whatever collectClosures had already cached before the error.
        unload();
        return false;
    }
    return true;
}

void ResScript::cacheEntryPoints()
{
    // The top-level code defines the script's functions in the root table, so collectClosures must
    // run after it, and the entry lookup after that, because findClosure reads the map that
    // collectClosures fills.
    SquirrelVM::RunScript(closure_);
    collectClosures();
    for (int i = 0; i < EntryPointCount; ++i) entryPoints_[i] = findClosure(entryName(i));
}

void ResScript::collectClosures()
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    // Every push in the loop, including the root table and iterator, is undone by restoring this
    // top at the end.
    const SQInteger top = sq_gettop(vm);
    int collected = 0;
    sq_pushroottable(vm);
    sq_pushnull(vm);
    // Each successful sq_next pushes a key and a value; the loop ends when iteration passes the
    // last slot.
    while (SQ_SUCCEEDED(sq_next(vm, -2))) {
        // Stack: root, iterator, key, value.
        if (sq_gettype(vm, -1) == OT_CLOSURE) {
            SquirrelObject closure;
            // The handle takes its own reference, so the closure survives the pop below.
            closure.AttachToStackObject(-1);
            const SQChar* name = nullptr;
            // A closure whose key is not a readable string fails an assertion and is not stored,
            // but it is still counted.
            if (sq_gettype(vm, -2) != OT_STRING || SQ_FAILED(sq_getstring(vm, -2, &name)) || !name) {
                QE_FAIL("クロージャ名が不明");
            } else {
                functions_[name] = closure;
                qe::debugPrintf("\tclosure name:%s\n", name);
            }
            // Every closure is counted, named or not, so the total can be checked against the
            // count returned below.
            ++collected;
        }
        // Pops key and value and leaves the iterator for the next sq_next.
        sq_pop(vm, 2);
    }
    sq_settop(vm, top);
    // Differing counts fail an assertion but do not fail the load.
    if (SysScript::clearRootFunctionsTimed() != collected) QE_FAIL("クロージャ解析、数が合わない");
}

// ---------------------------------------------------------------- closure reading

SQInteger readClosureCallback(SQUserPointer stream, SQUserPointer buffer, SQInteger size)
{
    // readClosure only skips its validation for a null stream, so a null stream reaches this
    // point; returning -1 reports a read error to the library.
    if (!stream) {
        QE_FAIL("ストリームが取得できない");
        return -1;
    }
    // A negative size is rejected before it is cast to an unsigned count.
    if (size < 0) return -1;
    qe::u64 bytesRead = 0;
    if (!static_cast<qe::StreamBase*>(stream)->read(buffer, static_cast<qe::u64>(size), &bytesRead)) return -1;
    // The count actually read may be smaller than requested.
    return static_cast<SQInteger>(bytesRead);
}

namespace {

// The library trusts the counts and lengths of a closure stream and allocates
// by them before reading; a damaged file must never get that far. This walks
// the stream's structure (Squirrel 3.1 layout) and checks every count and
// length against the bytes that are really there.
class ClosureStreamCheck {
public:
    ClosureStreamCheck(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    // The final at_ == size_ requires the stream to end exactly at the tail tag, so trailing bytes
    // reject it.
    bool wellFormed()
    {
        std::uint16_t head = 0;
        if (!read(head) || head != 0xFAFA) return false;
        if (!tag(kClosureHead) || !tag(sizeof(SQChar)) || !tag(sizeof(SQInteger)) || !tag(sizeof(SQFloat))) {
            return false;
        }
        return function(0) && tag(kClosureTail) && at_ == size_;
    }

private:
    static constexpr std::uint32_t kClosureHead = 0x53514952;  // 'SQIR'
    static constexpr std::uint32_t kClosurePart = 0x50415254;  // 'PART'
    static constexpr std::uint32_t kClosureTail = 0x5441494C;  // 'TAIL'
    // Bounds the recursion of function(); a stream nested more than 64 levels deep is rejected
    // instead of exhausting the native stack.
    static constexpr int kMaxNesting = 64;

    template <class V>
    bool read(V& value)
    {
        // read and skip only advance within size_, so at_ never exceeds size_ and this subtraction
        // never wraps.
        if (size_ - at_ < sizeof(V)) return false;
        std::memcpy(&value, data_ + at_, sizeof(V));
        at_ += sizeof(V);
        return true;
    }

    bool skip(std::uint64_t count, std::uint64_t size)
    {
        // Division avoids overflow in count * size. With 100 bytes left and size 8, a count of 12
        // (96 bytes) passes and 13 fails. A size of 0 always passes and skips nothing.
        if (size != 0 && count > (size_ - at_) / size) return false;
        at_ += static_cast<std::size_t>(count * size);
        return true;
    }

    bool tag(std::uint32_t expected)
    {
        std::uint32_t value = 0;
        return read(value) && value == expected;
    }

    // Counts are signed in the stream, so negatives are rejected before they are used as loop
    // bounds or cast to unsigned.
    bool count(SQInteger& value) { return read(value) && value >= 0; }

    bool object()
    {
        std::uint32_t type = 0;
        if (!read(type)) return false;
        // Only these four object kinds are accepted; any other type tag rejects the stream.
        switch (type) {
        case OT_STRING: {
            SQInteger length = 0;
            // The length is in characters, and each character is sizeof(SQChar) bytes.
            return count(length) && skip(static_cast<std::uint64_t>(length), sizeof(SQChar));
        }
        case OT_INTEGER:
        case OT_BOOL:
            // Booleans are stored with SQInteger width.
            return skip(1, sizeof(SQInteger));
        case OT_FLOAT:
            return skip(1, sizeof(SQFloat));
        case OT_NULL:
            return true;
        default:
            return false;
        }
    }

    bool objects(SQInteger n)
    {
        for (SQInteger i = 0; i < n; ++i) {
            if (!object()) return false;
        }
        // Each object list is closed by a PART tag.
        return tag(kClosurePart);
    }

    bool function(int depth)
    {
        if (depth > kMaxNesting) return false;
        if (!tag(kClosurePart) || !object() || !object() || !tag(kClosurePart)) return false;
        SQInteger literals = 0, parameters = 0, outerValues = 0, localVars = 0, lineInfos = 0, defaultParams = 0,
                  instructions = 0, functions = 0;
        if (!count(literals) || !count(parameters) || !count(outerValues) || !count(localVars) || !count(lineInfos) ||
            !count(defaultParams) || !count(instructions) || !count(functions) || !tag(kClosurePart)) {
            return false;
        }
        if (!objects(literals) || !objects(parameters)) return false;
        for (SQInteger i = 0; i < outerValues; ++i) {
            // Each outer value is one unsigned integer followed by two objects.
            if (!skip(1, sizeof(SQUnsignedInteger)) || !object() || !object()) return false;
        }
        if (!tag(kClosurePart)) return false;
        for (SQInteger i = 0; i < localVars; ++i) {
            // Each local variable is one object followed by three unsigned integers.
            if (!object() || !skip(3, sizeof(SQUnsignedInteger))) return false;
        }
        if (!tag(kClosurePart)) return false;
        // Each line-info entry is two SQIntegers.
        if (!skip(static_cast<std::uint64_t>(lineInfos), 2 * sizeof(SQInteger)) || !tag(kClosurePart)) return false;
        if (!skip(static_cast<std::uint64_t>(defaultParams), sizeof(SQInteger)) || !tag(kClosurePart)) return false;
        // Instructions have a fixed size of 8 bytes each.
        if (!skip(static_cast<std::uint64_t>(instructions), 8) || !tag(kClosurePart)) return false;
        for (SQInteger i = 0; i < functions; ++i) {
            // Nested functions are checked recursively, one level deeper each.
            if (!function(depth + 1)) return false;
        }
        // Stack size, generator flag, variable parameters.
        return skip(1, sizeof(SQInteger)) && skip(1, 1) && skip(1, sizeof(SQInteger));
    }

    const unsigned char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Caps how much is buffered for the check at 64 MiB.
constexpr qe::u64 kMaxClosureStreamSize = 64u * 1024u * 1024u;

// Reads what is left of the stream and puts the position back.
bool closureStreamIsWellFormed(qe::StreamBase& stream)
{
    // The position is saved so the library later reads from the same start that was checked.
    const qe::u64 start = stream.getPosition();
    const qe::u64 remaining = stream.getRemaining();
    // A larger stream is rejected before anything is allocated for it.
    if (remaining > kMaxClosureStreamSize) return false;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(remaining));
    qe::u64 bytesRead = 0;
    const bool read = stream.read(bytes.data(), remaining, &bytesRead) && bytesRead == remaining;
    const bool rewound = stream.seek(static_cast<qe::s64>(start), qe::eSeekBegin);
    // A failed rewind also rejects the stream, since the library would otherwise read from the
    // wrong place.
    return read && rewound && ClosureStreamCheck(bytes.data(), bytes.size()).wellFormed();
}

}  // namespace

void readClosure(HSQUIRRELVM vm, qe::b32& success, SquirrelObject& closure, qe::StreamBase* stream)
{
    success = false;
    if (stream && !closureStreamIsWellFormed(*stream)) return;
    // Every path restores this top, so the closure outlives the call only through the handle.
    const SQInteger top = sq_gettop(vm);
    try {
        if (SQ_FAILED(sq_readclosure(vm, &readClosureCallback, stream))) {
            sq_settop(vm, top);
            return;
        }
        // The handle takes a reference before settop pops the closure.
        closure.AttachToStackObject(vm, -1);
        sq_settop(vm, top);
        success = true;
    } catch (const SquirrelError& error) {
        sq_settop(vm, top);
        qe::debugPrintf("Error: (%s)\n", error.desc());
        // Stops in the debugger only when one is attached, after the message is printed.
        win::DebugBreakIfAttached();
    }
}

// ---------------------------------------------------------------- development rebuild

void setScriptCompilerRunner(ScriptCompilerRunner runner) { compilerRunner() = std::move(runner); }

void setScriptCompilerPath(const std::string& path) { compilerPath() = path; }

const std::string& getScriptCompilerPath()
{
    // The compiler path is computed once, on first use, when none has been set. A program at
    // game/bin/run gives game/bin/sqc; if the link cannot be read, the bare name "sqc" is used.
    if (compilerPath().empty()) {
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        compilerPath() = error ? std::string("sqc") : (self.parent_path() / "sqc").string();
    }
    return compilerPath();
}

namespace {

bool modifiedTime(const std::string& path, qe::s64& seconds)
{
    qe::File file;
    if (!file.open(path.c_str(), qe::eStreamRead)) return false;
    qe::u64 time = 0;
    // seconds is written even when the time is not known; callers go by the return value.
    const bool known = file.getModifiedTime(time);
    file.close();
    seconds = static_cast<qe::s64>(time);
    return known;
}

void runCompiler(const std::string& sourcePath)
{
    const std::vector<std::string> arguments = {getScriptCompilerPath(), sourcePath};
    // An installed runner takes precedence. Its answer is not used here, because rebuildScript
    // judges the result by compiling the source afterwards.
    if (compilerRunner()) {
        compilerRunner()(arguments);
    } else {
        qe::runProgram(arguments);
    }
}

}  // namespace

void rebuildScript(qe::b32& success, const char* compiledPath, qe::b32 onlyWhenNewer)
{
    // success becomes true only once the source compiles. The source is found by swapping the
    // extension, so "a/b.bnt" gives "a/b.nut".
    success = false;
    if (!compiledPath) return;
    std::string sourcePath = compiledPath;
    if (!qe::replaceExtension(sourcePath, "nut")) return;

    qe::s64 sourceTime = 0;
    if (!modifiedTime(sourcePath, sourceTime)) return;  // nothing to rebuild from
    if (onlyWhenNewer) {
        qe::s64 compiledTime = 0;
        // A compiled file at least as new as its source is left alone and success stays false; if
        // its time cannot be read, the rebuild goes ahead.
        if (modifiedTime(compiledPath, compiledTime) && compiledTime >= sourceTime) return;
    }

    std::error_code error;
    // The compiler gets the absolute path of the source.
    const std::string fullSourcePath = std::filesystem::absolute(sourcePath, error).string();
    if (error || fullSourcePath.size() > kMaxSourcePathLength) return;

    // Each attempt runs the compiler and then checks the source by compiling it in the VM. Because
    // the limit check follows the run, attempts 0 to 10 are checked, and the twelfth run is
    // followed by the failure.
    for (int attempt = 0;; ++attempt) {
        runCompiler(fullSourcePath);
        if (attempt > kRebuildAttemptLimit) {
            QE_FAIL("試行上限を超えました。終了します");
            return;
        }
        try {
            // Only whether this throws matters; the compiled result is not kept.
            SquirrelVM::CompileScript(sourcePath.c_str());
            success = true;
            return;
        } catch (const SquirrelError& compileError) {
            // If the user declines to fix and retry, the rebuild ends with success false.
            if (!qe::messageBox(qe::MessageKind::Confirm, "Compile Error: (%s)\n修正して継続できます。再読み込みしますか?",
                                compileError.desc())) {
                return;
            }
        }
    }
}

int rebuildAllScripts()
{
    int count = 0;
    for (ResScript* script : ResScript::liveScripts()) {
        // Only scripts that report isRegistered are considered.
        if (!script->isRegistered()) continue;
        const std::string path = script->getPath();
        qe::b32 rebuilt = false;
        rebuildScript(rebuilt, path.c_str(), true);
        if (!rebuilt) continue;
        // The map and entry points are dropped before the compiled file is read again.
        script->unload();
        script->loadFile(path.c_str());
        ++count;
    }
    return count;
}

void onScriptError(qe::b32& out, const SquirrelError& error, ResScript* resource)
{
    // A null resource fails an assertion but goes on. Confirming rebuilds every script, and
    // declining fails an assertion; out is true either way.
    if (!resource) QE_FAIL("例外補足したリソースがスクリプトではない");
    if (qe::messageBox(qe::MessageKind::Confirm, "Runtime Script Error:(%s)\n修正して継続しますか？", error.desc())) {
        rebuildAllScripts();
    } else {
        QE_FAIL("スクリプト例外ブレイク");
    }
    out = true;
}
