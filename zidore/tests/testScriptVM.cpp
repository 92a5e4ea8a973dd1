// The script VM and the class-binding core on the real Squirrel VM.
#include "SquirrelBind.h"
#include "qeDebug.h"
#include "qeMemory.h"
#include "sysScript.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Every collection the program asks of the VM goes through here on its way to
// the library's own: the test sees which VM each call named and what it
// answered. While an extra count is set for a VM, its call answers that much
// more, so a sum that left the VM out shows.
namespace gcwatch {
// Each entry pairs the VM passed to a collection with the count that call answered, extra
// included, in call order. Tests clear it just before the calls they inspect.
std::vector<std::pair<HSQUIRRELVM, SQInteger>> calls;
// While set, every entry whose VM matches the collected VM adds its count. If one VM has several
// entries, all of their counts are added.
std::vector<std::pair<HSQUIRRELVM, SQInteger>> extra;
}  // namespace gcwatch

// Defined with C linkage in the test binary, so the program's calls land here rather than in the
// library. The library's own function is then reached through RTLD_NEXT.
extern "C" SQInteger sq_collectgarbage(HSQUIRRELVM vm)
{
    using Collect = SQInteger (*)(HSQUIRRELVM);
    // Looked up once, on the first call; RTLD_NEXT skips this definition and finds the next one in
    // load order, which is the library's.
    static const Collect library = reinterpret_cast<Collect>(dlsym(RTLD_NEXT, "sq_collectgarbage"));
    SQInteger collected = library(vm);
    for (const auto& [target, count] : gcwatch::extra) {
        if (target == vm) collected += count;
    }
    // Recorded after the extra counts are added, so calls holds exactly what the caller received.
    gcwatch::calls.emplace_back(vm, collected);
    return collected;
}

namespace {

// ---------------------------------------------------------------- test classes

struct Point {
    int x = 0;
    int y = 0;
};
struct Size {
    int w = 0;
    int h = 0;
};
struct Vec3 {
    float x = 0;
    float y = 0;
    float z = 0;
    // Bound below with staticVar, so scripts can read it as v.ONE but any write to it is refused.
    static const Vec3 ONE;
};
const Vec3 Vec3::ONE{1.0f, 1.0f, 1.0f};

struct Box {
    // A record nested inside a record: scripts reach it as b.pos, and writes through that view
    // land in the Box.
    Vec3 pos;
    int count = 0;
    bool open = false;
    // The brace initialiser sets only the first byte to 8 and zeroes the rest, so the text starts
    // empty.
    char label[1 + 8 + 1] = {8};  // string buffer: capacity byte, room for 8 characters and the terminator
};

// A string buffer whose capacity byte claims more than the member holds.
struct Note {
    // The capacity byte says 100, but only 3 characters and a terminator fit, so a script write is
    // bounded by the member's real size and must stop short of guard.
    char text[1 + 3 + 1] = {100};
    // Placed right after text so that any write past the member's end would change it; the tests
    // expect it to stay 'G'.
    char guard = 'G';
};

}  // namespace

// Each tagged type is told apart from every other when a script value is passed to a native
// function or a method is called on it.
QE_SCRIPT_TAG(Point);
QE_SCRIPT_TAG(Vec3);
QE_SCRIPT_TAG(Box);
QE_SCRIPT_TAG(Note);
// Size joins Point's group, so a Size instance is accepted where a const Point& is taken:
// sumPoint(Size) works, while Vec3 and Actor are refused.
QE_SCRIPT_TAG_GROUP(Size, Point);

namespace {

// Engine objects: each counts its destructions.
int g_destroyed = 0;

class Actor : public qe::Object {
public:
    // Counting destructions lets the tests tell a script-owned object, destroyed once, from a
    // borrowed one, never destroyed by the script.
    ~Actor() override { ++g_destroyed; }
    void setSpeed(float value) { speed = value; }
    float getSpeed() const { return speed; }
    // Its four parameters are an integer, a float, a bool and a string, so the argument checks can
    // be tested one position at a time.
    void setAll(int count_, float speed_, bool flag_, const char* name_)
    {
        count = count_;
        speed = speed_;
        flag = flag_;
        name = name_;
    }
    float speed = 0;
    int count = 0;
    bool flag = false;
    std::string name;
};

// Being a subclass, a Player is accepted by Actor's methods, while Player's own jump refuses a
// plain Actor.
class Player : public Actor {
public:
    int jump() { return 7; }
};

// Unrelated to Actor but with a method of the same name, so the check on the instance goes by
// class, not by method name.
class Rock : public qe::Object {
public:
    void setSpeed(float) {}
};

// A natively owned object that getHeldActor hands to scripts. Tests set it, then release the
// object and clear this pointer themselves.
Actor* g_heldActor = nullptr;
Actor* getHeldActor() { return g_heldActor; }
// Gives scripts an instance with no native object behind it.
Actor* getNoActor() { return nullptr; }
Vec3* getNoVec() { return nullptr; }
int sumPoint(const Point& p) { return p.x + p.y; }
// Takes a non-const reference, so the script's own instance is changed in place rather than a
// copy.
void scaleVec(Vec3& v, float factor)
{
    v.x *= factor;
    v.y *= factor;
    v.z *= factor;
}
// Returned by value, so the script gets a new instance holding a copy. For x = 1 that is (1, 2,
// 3).
Vec3 makeVec(float x) { return Vec3{x, x + 1, x + 2}; }

// Never bound with SQClassDef, so returning it to a script fails with a push error.
struct Unbound {
    int a = 0;
};
class UnboundObject : public qe::Object {};
Unbound makeUnbound() { return Unbound{}; }
// Created on the first call and kept for the rest of the program. Its class is never bound either.
UnboundObject* getUnboundObject()
{
    static UnboundObject* object = new UnboundObject();
    return object;
}
// A raw native function, used only to test type masks. Returning 0 tells Squirrel that no value
// was pushed.
SQInteger nativeNoop(HSQUIRRELVM) { return 0; }

// ---------------------------------------------------------------- fixture

class ScriptVM : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset before the VM exists, so only destructions from this test are counted.
        g_destroyed = 0;
        script_ = new SysScript();
        script_->init(nullptr);
        vm_ = SquirrelVM::GetVMPtr();
        // Binding needs the VM that init just created, so it has to come after init.
        bindTestClasses();
    }

    void TearDown() override
    {
        // term runs while the SysScript is still alive, so the VM is shut down before the object
        // holding it is deleted.
        script_->term();
        delete script_;
    }

    static void bindTestClasses()
    {
        SQClassDef<Point>("Point").var(&Point::x, "x").var(&Point::y, "y");
        SQClassDef<Size>("Size").var(&Size::w, "w").var(&Size::h, "h");
        // ONE is read-only to scripts; MemberVariableErrors checks that a write to it is refused.
        SQClassDef<Vec3>("Vec3").var(&Vec3::x, "x").var(&Vec3::y, "y").var(&Vec3::z, "z").staticVar(&Vec3::ONE, "ONE");
        SQClassDef<Box>("Box")
            .var(&Box::pos, "pos")
            .var(&Box::count, "count")
            .var(&Box::open, "open")
            .var(&Box::label, "label");
        SQClassDef<Note>("Note").var(&Note::text, "text");
        SQClassDef<Actor>("Actor")
            .func(&Actor::setSpeed, "setSpeed")
            .func(&Actor::getSpeed, "getSpeed")
            .func(&Actor::setAll, "setAll");
        // Player binds only its own names; calls through Actor's methods still reach a Player.
        SQClassDef<Player>("Player").func(&Player::setSpeed, "setSpeed").func(&Player::jump, "jump");
        SQClassDef<Rock>("Rock").func(&Rock::setSpeed, "setSpeed");
        SquirrelObject root = SquirrelVM::GetRootTable();
        RegisterGlobal(root, &getHeldActor, "getHeldActor");
        RegisterGlobal(root, &getNoActor, "getNoActor");
        RegisterGlobal(root, &getNoVec, "getNoVec");
        RegisterGlobal(root, &sumPoint, "sumPoint");
        RegisterGlobal(root, &scaleVec, "scaleVec");
        RegisterGlobal(root, &makeVec, "makeVec");
        RegisterGlobal(root, &makeUnbound, "makeUnbound");
        RegisterGlobal(root, &getUnboundObject, "getUnboundObject");
    }

    // Compiles and runs the source; "" on success, else the error text.
    std::string run(const std::string& source)
    {
        // Recorded so that every path, compile failure, script error or success, can be checked to
        // leave the stack at the same height.
        const SQInteger top = sq_gettop(vm_);
        if (SQ_FAILED(sq_compilebuffer(vm_, source.c_str(), static_cast<SQInteger>(source.size()), "test", SQTrue))) {
            // A failed compile may leave values on the stack; they are dropped before the error
            // text is read.
            sq_settop(vm_, top);
            return "compile: " + SquirrelVM::lastErrorText();
        }
        SquirrelObject closure;
        // The closure is taken as an object before settop drops it from the stack, so it can still
        // be run afterwards.
        closure.AttachToStackObject(-1);
        sq_settop(vm_, top);
        try {
            SquirrelVM::RunScript(closure);
        } catch (const SquirrelError& error) {
            // A thrown script error must leave the stack as it was, too.
            EXPECT_EQ(top, sq_gettop(vm_));
            return error.desc();
        }
        EXPECT_EQ(top, sq_gettop(vm_));
        return "";
    }

    SquirrelObject global(const char* name) { return SquirrelVM::GetRootTable().GetValue(name); }

    SysScript* script_ = nullptr;
    HSQUIRRELVM vm_ = nullptr;
    // As a member, it is built before SetUp runs, so it captures diagnostics from init and binding
    // as well as from the test body.
    qe::diag::Capture capture_;
};

// ---------------------------------------------------------------- VM

TEST(ScriptVMMemory, VmBlocksLiveInTheScriptHeap)
{
    qe::system::Memory memory;
    // The Memory system must exist first, because the VM's blocks come from its script heap.
    memory.init(nullptr);
    {
        SysScript script;
        script.init(nullptr);
        // After init the VM holds many live blocks, all of them in the script heap.
        EXPECT_GT(memory.scriptHeap->getCount(), 100u);
        script.term();
        // term frees every block the VM held.
        EXPECT_EQ(0u, memory.scriptHeap->getCount());
    }
    memory.term();
}

TEST(ScriptVMMemory, ReallocCopiesTheSmallerSizeAndKeepsTheOldBlockOnFailure)
{
    qe::system::Memory memory;
    memory.init(nullptr);
    // A null block makes this a plain allocation of 8 bytes.
    auto* block = static_cast<char*>(scriptRealloc(nullptr, 8));
    std::memcpy(block, "abcdefgh", 8);
    // Shrinking to 4 keeps "abcd", and the heap then records the block's size as 4.
    block = static_cast<char*>(scriptRealloc(block, 4));
    EXPECT_EQ(0, std::memcmp(block, "abcd", 4));
    EXPECT_EQ(4u, memory.scriptHeap->getAllocSize(block));
    // Growing to 64 copies only the 4 bytes the block held.
    block = static_cast<char*>(scriptRealloc(block, 64));
    EXPECT_EQ(0, std::memcmp(block, "abcd", 4));
    // Size 0 frees the block and answers nullptr, after which the heap holds no blocks.
    EXPECT_EQ(nullptr, scriptRealloc(block, 0));
    EXPECT_EQ(0u, memory.scriptHeap->getCount());
    memory.term();
}

TEST_F(ScriptVM, PrintAndErrorsGoToTheDebuggerOutputAfterTheSwitch)
{
    EXPECT_EQ("", run("print(\"hello \" + 42);"));
    EXPECT_TRUE(capture_.contains("hello 42"));
    // Writing a field of null fails; the error output includes the call stack.
    EXPECT_NE("", run("local t = null; t.x = 1;"));
    EXPECT_TRUE(capture_.contains("CALLSTACK"));
}

TEST_F(ScriptVM, DeepRecursionIsAScriptErrorAtTheDepthLimitAndTheVmGoesOn)
{
    ASSERT_EQ("", run("function deep(n) { return n == 0 ? 0 : 1 + deep(n - 1); }"));
    // The expected message is built from the limit itself, so it stays correct if the limit
    // changes.
    const std::string overflow = "call stack overflow (more than " + std::to_string(kScriptCallDepthLimit) +
                                 " nested calls)";
    // Sixty thousand calls deep would fill the Script heap; the limit ends
    // the recursion at once, with its own message. The time is only shown:
    // a loaded or sanitized machine is many times slower.
    const auto start = std::chrono::steady_clock::now();
    // 60000 is far past the limit, so the recursion is stopped with the cap's message.
    EXPECT_EQ(overflow, run("::r <- deep(60000);"));
    std::printf("recursion stopped at the limit in %.1f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // A script catches it as any error; recursion within the limit still runs.
    EXPECT_EQ("", run("try { deep(60000); } catch (e) { ::caught <- e; } ::r <- deep(900);"));
    EXPECT_EQ(900, global("r").ToInteger());
    EXPECT_TRUE(global("caught").GetType() == OT_STRING);
    // A coroutine's thread counts its own calls.
    EXPECT_EQ(overflow, run("local t = newthread(deep); t.call(60000);"));
    EXPECT_EQ("", run("local t = newthread(deep); ::r <- t.call(900);"));
    EXPECT_EQ(900, global("r").ToInteger());
}

// The start-up checks what the cap rests on. A library function it cannot
// find, or a recursion past the cap that is not refused, turns the cap off
// with one line in the log; scripts go on without a crash.
void* withoutEnterFrame(const char* symbol)
{
    // A lookup that finds no symbol containing "EnterFrame" and resolves every other symbol
    // normally.
    return std::strstr(symbol, "EnterFrame") ? nullptr : dlsym(RTLD_NEXT, symbol);
}
void* withoutErrorHandler(const char* symbol)
{
    // Same, but it is "CallErrorHandler" that cannot be found.
    return std::strstr(symbol, "CallErrorHandler") ? nullptr : dlsym(RTLD_NEXT, symbol);
}
void* everySymbol(const char* symbol) { return dlsym(RTLD_NEXT, symbol); }
// A probe that claims a recursion past the cap was not refused.
bool probeNotRefused() { return false; }

TEST_F(ScriptVM, TheCallCapIsCheckedAtStartAndTurnedOffOnceWhenItCannotHold)
{
    ASSERT_TRUE(isScriptCallCapOn());
    ASSERT_EQ("", run("function deep(n) { return n == 0 ? 0 : 1 + deep(n - 1); }"));
    const std::string overflow = "call stack overflow (more than " + std::to_string(kScriptCallDepthLimit) +
                                 " nested calls)";
    // Run directly, the start-up probe confirms that the cap holds.
    EXPECT_TRUE(scriptRecursionPastCapRefused());

    struct Case {
        const char* what;
        ScriptSymbolLookup lookup;
        ScriptCapProbe probe;
        const char* logged;
        // In the first case a deep call fails with the logged reason; in the other two "" means
        // the deep call simply runs.
        const char* deepCall;  // what a call past the cap answers then
    };
    const Case cases[] = {
        {"EnterFrame not found", &withoutEnterFrame, &scriptRecursionPastCapRefused,
         "the script library's SQVM::EnterFrame was not found",
         "the script library's SQVM::EnterFrame was not found"},
        {"CallErrorHandler not found", &withoutErrorHandler, &scriptRecursionPastCapRefused,
         "the script library's SQVM::CallErrorHandler was not found", ""},
        {"the library enters its frames by itself", &everySymbol, &probeNotRefused, "was not refused", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        capture_.clear();
        // Arming with a lookup that misses a symbol, or with a failing probe, answers false and
        // leaves the cap off.
        EXPECT_FALSE(armScriptCallCap(c.lookup, c.probe));
        EXPECT_FALSE(isScriptCallCapOn());
        // kScriptCallDepthLimit + 100 is just past the cap, deep enough to show whether the cap
        // still acts.
        EXPECT_EQ(c.deepCall, run("::r <- deep(" + std::to_string(kScriptCallDepthLimit + 100) + ");"));
        // With the cap off, an ordinary script error is still reported and the VM goes on.
        EXPECT_NE("", run("local t = null; t.x = 1;"));
        const std::string text = capture_.text();
        std::size_t said = 0;
        // Searching again from at + 1 moves past the match just found, so each line is counted
        // once.
        for (std::size_t at = text.find("Script call cap off"); at != std::string::npos;
             at = text.find("Script call cap off", at + 1)) {
            ++said;
        }
        // Exactly one "cap off" line, even though a deep call and a failing script ran after it.
        EXPECT_EQ(1u, said) << text;
        EXPECT_TRUE(capture_.contains(c.logged)) << text;

        // Re-arming with the defaults restores the cap, so each case starts from a working cap.
        // The deep(60000) run checks that it works again.
        EXPECT_TRUE(armScriptCallCap());
        EXPECT_EQ(overflow, run("::r <- deep(60000);"));
    }
}

TEST_F(ScriptVM, StandardLibrariesAreRegistered)
{
    // blob, format, fabs, regexp and stdout each come from a different standard library; one
    // missing library makes this fail.
    EXPECT_EQ("", run("local b = blob(4); local s = format(\"%d\", 3); local f = fabs(-1.0);"
                      "local r = regexp(\"a+\"); local io = stdout;"));
}

TEST_F(ScriptVM, RemovingAnUnknownThreadVmIsAFailedCheckAndChangesNothing)
{
    // Each sq_newthread also pushes the thread onto the main stack; they are popped at the end.
    HSQUIRRELVM a = sq_newthread(vm_, 64);
    HSQUIRRELVM b = sq_newthread(vm_, 64);
    script_->addThreadVM(a);
    script_->addThreadVM(b);
    // The main VM was never added, so removal logs one failed check and leaves both threads in
    // their order.
    script_->removeThreadVM(vm_);
    EXPECT_EQ(std::vector<std::string>{"発見できない"}, capture_.failedChecks());
    EXPECT_EQ((std::vector<HSQUIRRELVM>{a, b}), script_->getThreadVMs());
    script_->removeThreadVM(a);
    EXPECT_EQ(std::vector<HSQUIRRELVM>{b}, script_->getThreadVMs());
    // Drops the two thread objects that sq_newthread left on the stack.
    sq_pop(vm_, 2);
}

TEST_F(ScriptVM, CollectGarbageCountsTheMainVmAndEveryThread)
{
    // Two live coroutines, each holding a cycle that becomes garbage.
    ASSERT_EQ("", run("function co() { suspend(0); }"
                      "::t1 <- newthread(co); ::t2 <- newthread(co); t1.call(); t2.call();"
                      "for (local i = 0; i < 5; ++i) { local a = {}; a.self <- a; }"));
    const SquirrelObject t1 = global("t1");
    const SquirrelObject t2 = global("t2");
    HSQUIRRELVM threads[2] = {};
    // Each thread object is pushed so that sq_getthread can read its VM handle; both are popped
    // afterwards.
    sq_pushobject(vm_, t1.GetObjectHandle());
    sq_getthread(vm_, -1, &threads[0]);
    sq_pushobject(vm_, t2.GetObjectHandle());
    sq_getthread(vm_, -1, &threads[1]);
    sq_pop(vm_, 2);
    // Only registered threads are visited by collectGarbage.
    script_->addThreadVM(threads[0]);
    script_->addThreadVM(threads[1]);
    gcwatch::calls.clear();
    // Each of the five loop runs left a table that refers to itself, so at least 5 objects are
    // freed.
    EXPECT_GE(script_->collectGarbage(), 5);
    // Everything was collected on the first call; a second one finds nothing.
    EXPECT_EQ(0, script_->collectGarbage());

    // The threads share the main VM's heap, so their own collections find
    // nothing left: give them counts of their own to see that they are added.
    gcwatch::calls.clear();
    // With 100 and 20000, each thread's share shows separately in the total: main + 100 + 20000 =
    // main + 20100.
    gcwatch::extra = {{threads[0], 100}, {threads[1], 20000}};
    const int total = script_->collectGarbage();
    gcwatch::extra.clear();
    // Three calls in order: the main VM first, then the threads in the order they were added.
    ASSERT_EQ(3u, gcwatch::calls.size());
    EXPECT_EQ(vm_, gcwatch::calls[0].first);
    EXPECT_EQ(threads[0], gcwatch::calls[1].first);
    EXPECT_EQ(threads[1], gcwatch::calls[2].first);
    EXPECT_EQ(gcwatch::calls[0].second + 20100, total);
    // Unregistered here, while the test still holds the thread objects.
    script_->removeThreadVM(threads[0]);
    script_->removeThreadVM(threads[1]);
}

TEST_F(ScriptVM, ClearRootFunctionsDeletesOnlyScriptFunctions)
{
    // At start the root holds only tables, classes and native functions, so nothing is cleared.
    const int before = SysScript::clearRootFunctions();
    EXPECT_EQ(0, before);  // tables, classes and native functions only
    ASSERT_EQ("", run("function f1() {} function f2() {} function f3() {} ::keep <- {}; ::n <- 3;"));
    // The three script functions go, and the table, the integer and the native sumPoint stay. The
    // timed form logs its time without raising a box.
    EXPECT_EQ(3, SysScript::clearRootFunctionsTimed());
    EXPECT_TRUE(global("f1").IsNull());
    EXPECT_FALSE(global("keep").IsNull());
    EXPECT_FALSE(global("sumPoint").IsNull());
    EXPECT_TRUE(capture_.contains("clear time:"));
    EXPECT_TRUE(capture_.boxes().empty());
}

// ---------------------------------------------------------------- calls into native code

TEST_F(ScriptVM, ClearRootFunctionsEndsWhenTheRootRefusesDeletion)
{
    // A root delegate whose _delslot refuses (or ignores) the deletion keeps the
    // function in place: the clearing reports it and stops instead of looping.
    struct Case {
        const char* delSlot;
        int failedChecks;
    };
    // One delegate throws and is logged as one failed check; the other ignores the deletion
    // silently, and nothing is logged.
    const Case cases[] = {{"function(key) { throw \"kept\"; }", 1}, {"function(key) {}", 0}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.delSlot);
        ASSERT_EQ("", run(std::string("::getroottable().setdelegate({ _delslot = ") + test.delSlot +
                          " }); function stays() {}"));
        // Scoped to the case, so each case counts only its own failed checks.
        qe::diag::Capture capture;
        // The function is still counted once, and the clearing returns instead of trying it again.
        EXPECT_EQ(1, SysScript::clearRootFunctions());
        EXPECT_FALSE(global("stays").IsNull());
        EXPECT_EQ(test.failedChecks, static_cast<int>(capture.failedChecks().size()));
        if (test.failedChecks > 0) {
            EXPECT_TRUE(capture.contains("関数クリアに失敗(stays)"));
        }
        // The delegate is removed first so that delete works, leaving the root clean for the next
        // case.
        ASSERT_EQ("", run("::getroottable().setdelegate(null); delete ::stays;"));
    }
}

TEST_F(ScriptVM, ArgumentTypesAndMissingArgumentsAreChecked)
{
    struct Case {
        const char* call;
        const char* error;
    };
    // An integer is not taken for a float, a float not for an int, 1 not for a bool, and null not
    // for a string.
    const Case cases[] = {
        {"a.setSpeed(1.0)", ""},
        {"a.setSpeed(1)", "Incorrect function argument"},
        {"a.setSpeed()", "Incorrect function argument"},
        {"a.setSpeed(1.0, 2.0)", ""},  // extra arguments are ignored
        {"a.setSpeed(\"1.0\")", "Incorrect function argument"},
        {"a.setAll(3, 2.5, true, \"ab\")", ""},
        {"a.setAll(3.0, 2.5, true, \"ab\")", "Incorrect function argument"},
        {"a.setAll(3, 2.5, 1, \"ab\")", "Incorrect function argument"},
        {"a.setAll(3, 2.5, true, null)", "Incorrect function argument"},
        {"Actor(1)", "wrong number of parameters"},
    };
    for (const Case& test : cases) {
        // Each case gets a fresh Actor in a local.
        const std::string error = run(std::string("local a = Actor(); ") + test.call + ";");
        // An empty expected text means the call must succeed.
        if (test.error[0] == '\0') {
            EXPECT_EQ("", error) << test.call;
        } else {
            EXPECT_NE(std::string::npos, error.find(test.error)) << test.call << " -> " << error;
        }
    }
    ASSERT_EQ("", run("::a <- Actor(); a.setAll(3, 2.5, true, \"ab\"); ::s <- a.getSpeed();"));
    // getSpeed's float result reaches the script as a float.
    EXPECT_EQ(OT_FLOAT, global("s").GetType());
}

TEST_F(ScriptVM, TagGroupsAcceptTheirMembersAndRefuseOthers)
{
    // A Size passes as a Point through the tag group: 2 + 3 = 5.
    ASSERT_EQ("", run("local s = Size(); s.w = 2; s.h = 3; ::r <- sumPoint(s);"));
    EXPECT_EQ(5, global("r").ToInteger());
    EXPECT_EQ("Incorrect function argument", run("sumPoint(Vec3());"));
    EXPECT_EQ("Incorrect function argument", run("sumPoint(Actor());"));
}

TEST_F(ScriptVM, ValueResultsArePushedByCopyAndReferencesInPlace)
{
    // makeVec(1.0) gives (1, 2, 3); scaling it in place by 2 makes y = 4.
    ASSERT_EQ("", run("::v <- makeVec(1.0); scaleVec(v, 2.0); ::y <- v.y;"));
    EXPECT_FLOAT_EQ(4.0f, static_cast<float>(global("y").ToInteger()));
    // The integer 2 is refused where the float factor is expected.
    EXPECT_EQ("Incorrect function argument", run("scaleVec(makeVec(1.0), 2);"));
}

TEST_F(ScriptVM, ResultsOfUnregisteredTypesAndLongMasksAreReported)
{
    // By value, an unbound type fails as a copy; by pointer, it fails as an instance.
    EXPECT_EQ("Push(): could not create INSTANCE copy (check registration name)", run("makeUnbound();"));
    EXPECT_EQ("Push(): could not create INSTANCE (check registration name)", run("getUnboundObject();"));
    SquirrelObject root = SquirrelVM::GetRootTable();
    // A type mask of 60 characters is refused with a SquirrelError; "*" accepts arguments of any
    // type.
    EXPECT_THROW(SquirrelVM::CreateFunction(root, &nativeNoop, "tooLong", std::string(60, 'n').c_str()), SquirrelError);
    SquirrelVM::CreateFunction(root, &nativeNoop, "anyArgs", "*");
    EXPECT_EQ("", run("anyArgs(1, \"a\", null);"));
}

TEST_F(ScriptVM, ScriptConstructedObjectIsDestroyedExactlyOnce)
{
    // Both the Actor and the Player lose their last reference, so one collection destroys both.
    ASSERT_EQ("", run("local a = Actor(); a.setSpeed(2.0); local b = Player(); b = null; a = null;"));
    script_->collectGarbage();
    EXPECT_EQ(2, g_destroyed);
    // No failed check, together with a count of exactly 2, means neither object was destroyed
    // twice.
    EXPECT_TRUE(capture_.failedChecks().empty());
}

TEST_F(ScriptVM, ScriptConstructedInstanceListsItsObject)
{
    ASSERT_EQ("", run("::a <- Actor();"));
    const SquirrelObject instance = global("a");
    // The instance has no __ci of its own; its object is listed in its own __ot table, which holds
    // one entry.
    EXPECT_TRUE(instance.GetValue("__ci").IsNull());
    const SquirrelObject owners = instance.GetValue("__ot");
    ASSERT_EQ(OT_TABLE, owners.GetType());
    EXPECT_EQ(1, owners.Len());
    // The class's own table stays empty for the next instance.
    EXPECT_EQ(0, global("Actor").GetValue("__ot").Len());
    // The class keeps -1 in __ci and an empty __ot, so a later instance inherits nothing from this
    // one.
    EXPECT_EQ(-1, global("Actor").GetValue("__ci").ToInteger());
}

TEST_F(ScriptVM, CoroutinesConstructAndReachMembers)
{
    // The Actor is built before suspend and used after wakeup, so it has to survive across the
    // thread's suspension.
    ASSERT_EQ("", run("function co() { local a = Actor(); suspend(0); a.setSpeed(2.0);"
                      "  local b = Box(); b.pos.x = 5; ::px <- b.pos.x; ::speed <- a.getSpeed(); }"
                      "::t <- newthread(co); t.call(); t.wakeup();"));
    EXPECT_EQ(5, global("px").ToInteger());
    EXPECT_EQ(2, global("speed").ToInteger());
}

TEST_F(ScriptVM, BorrowedObjectSurvivesItsInstance)
{
    // Natively owned: the script only borrows it, so dropping the script's reference must not
    // destroy it.
    auto* actor = new Actor();
    g_heldActor = actor;
    ASSERT_EQ("", run("local a = getHeldActor(); a.setSpeed(3.0); a = null;"));
    script_->collectGarbage();
    EXPECT_EQ(0, g_destroyed);
    EXPECT_FLOAT_EQ(3.0f, actor->speed);
    // The native owner drops it here, after the test has checked it.
    actor->release();
    g_heldActor = nullptr;
}

TEST_F(ScriptVM, MethodsRunOnlyOnLiveObjectsOfTheirClass)
{
    auto* actor = new Actor();
    g_heldActor = actor;
    ASSERT_EQ("", run("::held <- getHeldActor(); ::rock <- Rock(); ::player <- Player();"));
    // A subclass object is accepted, another class is not.
    EXPECT_EQ("", run("Actor.setSpeed.call(player, 1.0);"));
    EXPECT_EQ("Invalid Instance Type", run("Actor.setSpeed.call(rock, 1.0);"));
    EXPECT_EQ("Invalid Instance Type", run("Player.jump.call(held);"));
    EXPECT_EQ("Invalid Instance Type", run("Actor.setSpeed.call(Vec3(), 1.0);"));
    // A constructor never gives another class's instance an object of its type.
    EXPECT_EQ("Invalid Instance Type", run("Actor.constructor.call(rock);"));
    EXPECT_EQ("Invalid Instance Type", run("Vec3.constructor.call(Point());"));
    // No native object, and an object that has gone.
    EXPECT_EQ("Instance holds no native object", run("getNoActor().setSpeed(1.0);"));
    // After release, the held instance's object is gone; the next call is refused rather than run.
    actor->release();
    g_heldActor = nullptr;
    EXPECT_EQ("Native object of the instance no longer exists", run("held.setSpeed(1.0);"));
}

// ---------------------------------------------------------------- calls into scripts

TEST_F(ScriptVM, FailingScriptFunctionRaisesAndLeavesTheStack)
{
    ASSERT_EQ("", run("::fails <- function(n) { throw \"boom \" + n; }; ::twice <- function(n) { return n * 2; };"));
    const SQInteger top = sq_gettop(vm_);
    // Wraps the script function; the call's result is read as int.
    SquirrelFunction<int> fails(global("fails"));
    try {
        fails(SQInteger(5));
        ADD_FAILURE() << "no error raised";
    } catch (const SquirrelError& error) {
        // The caller gets only a general message; the script's own text "boom 5" goes to the log.
        EXPECT_STREQ("SquirrelFunction<> call failed", error.desc());
    }
    EXPECT_EQ(top, sq_gettop(vm_));
    EXPECT_TRUE(capture_.contains("boom 5"));

    SquirrelFunction<int> twice(global("twice"));
    EXPECT_EQ(8, twice(SQInteger(4)));
    EXPECT_EQ(top, sq_gettop(vm_));
    // A string argument makes n * 2 fail; the failure still raises SquirrelError and leaves the
    // stack unchanged.
    SquirrelFunction<int> wrongResult(global("twice"));
    EXPECT_THROW(wrongResult("text"), SquirrelError);
    EXPECT_EQ(top, sq_gettop(vm_));
}

// ---------------------------------------------------------------- member variables

TEST_F(ScriptVM, MemberVariablesConvertAndWriteThrough)
{
    // 1 into a float, 2.5, true, and an 11-character label into an 8-character buffer.
    ASSERT_EQ("", run("::b <- Box(); b.pos.x = 1; b.pos.y = 2.5; b.count = 4; b.open = true; b.label = \"abcdefghijk\";"
                      "::px <- b.pos.x; ::lb <- b.label; ::v <- Vec3(); v.z = 7; ::one <- v.ONE.y;"));
    // Reads the native Box held inside the script instance.
    const Box* record = GetValueRecord<Box>(global("b"));
    ASSERT_NE(nullptr, record);
    const Box& box = *record;
    EXPECT_EQ(1.0f, box.pos.x);  // the integer 1 stored as a float
    EXPECT_EQ(2.5f, box.pos.y);
    EXPECT_EQ(4, box.count);
    EXPECT_TRUE(box.open);
    // The label is cut to its capacity of 8 characters; + 1 skips the capacity byte.
    EXPECT_STREQ("abcdefgh", box.label + 1);
    EXPECT_EQ(OT_FLOAT, global("px").GetType());
    EXPECT_EQ(1, global("one").ToInteger());
    // An assigned instance is copied into the member.
    ASSERT_EQ("", run("local w = Vec3(); w.x = 9.0; b.pos = w; w.x = 1.0; ::px <- b.pos.x;"));
    EXPECT_EQ(9, global("px").ToInteger());
    // A member instance keeps its owner alive.
    ASSERT_EQ("", run("::p <- Box().pos; ::collectgarbage(); p.x = 3.0; ::px <- p.x;"));
    EXPECT_EQ(3, global("px").ToInteger());
}

TEST_F(ScriptVM, StringBuffersStayInsideTheirMember)
{
    // The write stops at the member's real 3 characters, not at the 100 the capacity byte claims.
    ASSERT_EQ("", run("::n <- Note(); n.text = \"abcdefghij\"; if (n.text != \"abc\") throw n.text;"));
    Note& note = *GetValueRecord<Note>(global("n"));
    EXPECT_STREQ("abc", note.text + 1);
    EXPECT_EQ('G', note.guard);
    // Text the native side left unterminated is read up to the member's end.
    std::memset(note.text + 1, 'x', sizeof(note.text) - 1);
    EXPECT_EQ("", run("if (n.text != \"xxxx\") throw n.text;"));
}

TEST_F(ScriptVM, MemberVariableErrors)
{
    struct Case {
        const char* code;
        const char* error;
    };
    // Writing a constant, an unknown member either way, a null value, a record of another type,
    // and a missing native object.
    const Case cases[] = {
        {"local v = Vec3(); v.ONE = Vec3();", "setVar(): Cannot write to constant: ONE"},
        {"local v = Vec3(); v.w = 1.0;", "getInstanceVarInfo: Could not retrieve UserData"},
        {"local v = Vec3(); local w = v.w;", "getInstanceVarInfo: Could not retrieve UserData"},
        {"local v = Vec3(); v.x = null;", "has an invalid type 'null'"},
        {"local b = Box(); b.pos = Point();", "INSTANCE type assignment mismatch"},
        {"local v = getNoVec(); v.x = 1.0;", "Instance holds no native object"},
        {"local v = getNoVec(); local x = v.x;", "Instance holds no native object"},
    };
    for (const Case& test : cases) {
        const std::string error = run(test.code);
        EXPECT_NE(std::string::npos, error.find(test.error)) << test.code << " -> " << error;
    }
    // The instance default delegate still answers.
    EXPECT_EQ("", run("local v = Vec3(); local c = v.getclass(); local s = v.tostring();"));
}

TEST_F(ScriptVM, LongMemberNamesUseTheirFirst255Characters)
{
    // 300 characters; the stored key "_v" plus the first 255 of them shows the cut.
    const std::string longName(300, 'q');
    SquirrelObject root = SquirrelVM::GetRootTable();
    SquirrelObject pointClass = root.GetValue("Point");
    EXPECT_NE(nullptr, createVarRef(pointClass, longName.c_str()));
    EXPECT_NE(nullptr, pointClass.RawGetUserData(("_v" + std::string(255, 'q')).c_str()));
}

TEST_F(ScriptVM, TypeNamesAreRecordedInSqTypes)
{
    const SquirrelObject types = global("__SqTypes");
    ASSERT_EQ(OT_TABLE, types.GetType());
    // __SqTypes is keyed by the type tag's address as an integer, and the value is the type's
    // name.
    const SQInteger key = static_cast<SQInteger>(reinterpret_cast<std::intptr_t>(ClassType<Vec3>::type()));
    EXPECT_EQ(OT_STRING, types.GetValue(key).GetType());
}

}  // namespace
