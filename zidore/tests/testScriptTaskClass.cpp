// The frame that binds task classes, with a small hierarchy of test tasks.
#include "SquirrelBindClass.h"
#include "qeDebug.h"
#include "scriptTestRun.h"
#include "qeTask.h"
#include "sysScript.h"
#include "sysScriptValue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Counts TestTaskBase destructor runs, including the base part of each derived object and of each
// failed construction.
int g_destroyed = 0;

// kind is virtual and name is not, so the tests can tell a virtual override apart from a name
// replaced at a derived level.
class TestTaskBase : public qe::task::TaskBase {
public:
    ~TestTaskBase() override { ++g_destroyed; }
    virtual qe::s32 kind() const { return 1; }
    qe::s32 name() const { return 100; }
    void setSpeed(float value) { speed = value; }
    float getSpeed() const { return speed; }
    const qe::math::Vector3& getPos() const { return pos; }
    // speed starts at 0 and pos at (1, 2, 3), which the getPos tests read back.
    float speed = 0.0f;
    qe::math::Vector3 pos{1.0f, 2.0f, 3.0f};
};

// Adds midOnly and nameMid, and nameMid is bound under the script name "name".
class TestTaskMid : public TestTaskBase {
public:
    qe::s32 kind() const override { return 2; }
    qe::s32 nameMid() const { return 200; }
    qe::s32 midOnly() const { return 7; }
};

class TestTaskLeaf : public TestTaskMid {
public:
    qe::s32 kind() const override { return 3; }
};

// Never bound: pushed as its nearest bound base.
class TestTaskUnbound : public TestTaskMid {
public:
    qe::s32 kind() const override { return 4; }
};

// The throw comes after the TestTaskBase part is built, so each attempt still runs the base
// destructor once.
class TestTaskFailing : public TestTaskBase {
public:
    TestTaskFailing() { throw std::runtime_error("no parts"); }
};

// An unrelated TaskBase class, used where a TestTaskBase argument or instance is required.
class TestTaskOther : public qe::task::TaskBase {};

// An engine object with value members, as a material has its parameter block.
class Lamp : public qe::Object {
public:
    qe::math::Vector3 offset{1.0f, 2.0f, 3.0f};
    float power = 0.5f;
};
// Handed to scripts by getLamp; the lamp test creates it and releases it.
Lamp* g_lamp = nullptr;
Lamp* getLamp() { return g_lamp; }

// Returned by getHeld, so a test can push any native pointer, null included.
TestTaskBase* g_held = nullptr;
TestTaskBase* getHeld() { return g_held; }
// These take typed parameters that the binding checks before the call.
qe::s32 kindOf(TestTaskBase* task) { return task->kind(); }
qe::s32 midOf(TestTaskMid* task) { return task->midOnly(); }

}  // namespace

// Gives each bound type its script class name; TestTaskUnbound has none and is never bound.
template <>
struct ScriptClassName<TestTaskBase> {
    static constexpr const char* value = "TestTaskBase";
};
template <>
struct ScriptClassName<TestTaskMid> {
    static constexpr const char* value = "TestTaskMid";
};
template <>
struct ScriptClassName<TestTaskLeaf> {
    static constexpr const char* value = "TestTaskLeaf";
};
template <>
struct ScriptClassName<TestTaskFailing> {
    static constexpr const char* value = "TestTaskFailing";
};
template <>
struct ScriptClassName<TestTaskOther> {
    static constexpr const char* value = "TestTaskOther";
};

// bind is a template over the class being defined, so a derived class's definition can take a
// base's list through bindMethods.
template <>
struct MethodList<TestTaskBase> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        def.func(&TestTaskBase::kind, "kind")
            .func(&TestTaskBase::name, "name")
            .func(&TestTaskBase::setSpeed, "setSpeed")
            .func(&TestTaskBase::getSpeed, "getSpeed")
            .func(&TestTaskBase::getPos, "getPos");
    }
};

template <>
struct MethodList<TestTaskMid> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        // The base's methods are bound first, so Mid's binding of "name" replaces the base's.
        bindMethods<T, TestTaskBase>(def);
        def.func(&TestTaskMid::midOnly, "midOnly").func(&TestTaskMid::nameMid, "name");
    }
};

template <>
struct MethodList<TestTaskLeaf> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        // Leaf adds nothing of its own and takes Mid's list, which already includes Base's.
        bindMethods<T, TestTaskMid>(def);
    }
};

template <>
struct MethodList<TestTaskFailing> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        bindMethods<T, TestTaskBase>(def);
    }
};

template <>
struct MethodList<TestTaskOther> {
    // Nothing is bound: TestTaskOther only serves as a type that matches no other class.
    template <class T>
    static void bind(SQClassDef<T>&)
    {
    }
};

namespace {

class ScriptTaskClass : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset for each test so that destructions from one test do not count in the next.
        g_destroyed = 0;
        script_.init(nullptr);
        vm_ = SquirrelVM::GetVMPtr();
        // Vec3 is registered first so that getPos can return a script Vec3.
        registerScriptVec3(vm_);
        // No class names a script base, so a derived class may come first.
        defineScriptClass<TestTaskLeaf>();
        defineScriptClass<TestTaskBase>();
        defineScriptClass<TestTaskMid>();
        defineScriptClass<TestTaskFailing>();
        defineScriptClass<TestTaskOther>();
        SquirrelObject root = SquirrelVM::GetRootTable();
        RegisterGlobal(root, &getHeld, "getHeld");
        RegisterGlobal(root, &kindOf, "kindOf");
        RegisterGlobal(root, &midOf, "midOf");
        // Lamp's members are bound as variables, which scripts see as views into the object.
        SQClassDef<Lamp>("Lamp").var(&Lamp::offset, "offset").var(&Lamp::power, "power");
        RegisterGlobal(root, &getLamp, "getLamp");
    }

    void TearDown() override
    {
        script_.term();
        g_held = nullptr;
    }

    static std::string run(const std::string& source) { return runScriptSource(source); }

    SQInteger integer(const std::string& expression)
    {
        // -9999 marks a script error; none of the expected values uses it.
        if (!run("::result <- (" + expression + ");").empty()) return -9999;
        return SquirrelVM::GetRootTable().GetValue("result").ToInteger();
    }

    qe::diag::Capture capture_;
    SysScript script_;
    HSQUIRRELVM vm_ = nullptr;
};

TEST_F(ScriptTaskClass, EachClassCarriesItsLevelsListsBaseFirst)
{
    struct Case {
        const char* expression;
        SQInteger expected;
    };
    const Case cases[] = {
        {"TestTaskBase().name()", 100},
        {"TestTaskMid().name()", 200},   // the own level's name replaces the base's
        {"TestTaskLeaf().name()", 200},
        {"TestTaskLeaf().midOnly()", 7},
        {"TestTaskBase().kind()", 1},
        {"TestTaskLeaf().kind()", 3},    // a virtual runs the most-derived override
        {"(\"midOnly\" in TestTaskBase) ? 1 : 0", 0},
        {"(TestTaskLeaf().getPos().y).tointeger()", 2},
    };
    for (const Case& test : cases) EXPECT_EQ(test.expected, integer(test.expression)) << test.expression;
}

TEST_F(ScriptTaskClass, ArgumentsAndCounts)
{
    struct Case {
        const char* call;
        const char* error;
    };
    // The binding ignores extra arguments but refuses a missing one, an integer for a float, and
    // any instance not of the parameter's class or a class derived from it.
    const Case cases[] = {
        {"t.setSpeed(2.0)", ""},
        {"t.setSpeed(2.0, \"extra\")", ""},
        {"t.setSpeed()", "Incorrect function argument"},
        {"t.setSpeed(2)", "Incorrect function argument"},
        {"TestTaskLeaf(1)", "wrong number of parameters"},
        {"kindOf(t)", ""},
        {"midOf(t)", ""},
        {"midOf(TestTaskBase())", "Incorrect function argument"},
        {"kindOf(TestTaskOther())", "Incorrect function argument"},
        {"kindOf(Vec3())", "Incorrect function argument"},
        {"kindOf(null)", "Incorrect function argument"},
        {"TestTaskMid.midOnly.call(TestTaskBase())", "Invalid Instance Type"},
        {"TestTaskBase.kind.call(t)", ""},  // a derived object where its base is expected
        {"TestTaskBase.kind.call(TestTaskOther())", "Invalid Instance Type"},
        {"TestTaskLeaf.constructor.call(t)", "Invalid Instance Type"},  // constructed once only
    };
    for (const Case& test : cases) {
        // Every call runs with t as a fresh TestTaskLeaf.
        const std::string error = run(std::string("local t = TestTaskLeaf(); ") + test.call + ";");
        // An empty expected error matches at position 0 of any string, so those cases are checked
        // just below for no error at all.
        EXPECT_NE(std::string::npos, error.find(test.error)) << test.call << " -> " << error;
        if (test.error[0] == '\0') {
            EXPECT_EQ("", error) << test.call;
        }
    }
    // A value result is the script's own copy.
    EXPECT_EQ("", run("local t = TestTaskLeaf(); local p = t.getPos(); p.x = 9.0; if (t.getPos().x != 1.0) throw \"view\";"));
}

TEST_F(ScriptTaskClass, ObjectsArePushedAsTheirMostDerivedBoundClass)
{
    struct Case {
        TestTaskBase* object;
        const char* className;
        SQInteger kind;
    };
    TestTaskLeaf leaf;
    TestTaskUnbound unbound;
    TestTaskMid mid;
    // TestTaskUnbound comes back as a TestTaskMid instance, yet kind returns 4 because the call
    // reaches the native object's virtual.
    const Case cases[] = {
        {&leaf, "TestTaskLeaf", 3},
        {&unbound, "TestTaskMid", 4},  // its own class is not bound: the nearest bound base
        {&mid, "TestTaskMid", 2},
    };
    for (const Case& test : cases) {
        g_held = test.object;
        EXPECT_EQ(1, integer(std::string("(getHeld() instanceof ") + test.className + ") ? 1 : 0")) << test.className;
        EXPECT_EQ(test.kind, integer("getHeld().kind()")) << test.className;
    }
    g_held = &leaf;
    EXPECT_EQ(7, integer("getHeld().midOnly()"));
    // Two pushes of the same object make two instances, which do not compare equal.
    EXPECT_EQ(0, integer("(getHeld() == getHeld()) ? 1 : 0"));  // each push is a new instance
    g_held = nullptr;
    // A null pointer still becomes an instance of the declared TestTaskBase, but with no native
    // object, so calls on it fail.
    EXPECT_EQ(1, integer("(getHeld() instanceof TestTaskBase) ? 1 : 0"));
    EXPECT_NE(std::string::npos, run("getHeld().kind();").find("no native object"));
    g_destroyed = 0;
}

TEST_F(ScriptTaskClass, ScriptMadeTasksAreReleasedAndReferencesNeverOwn)
{
    // Both script-made tasks are destroyed once their instances are collected, giving 2.
    ASSERT_EQ("", run("local a = TestTaskLeaf(); a.setSpeed(1.0); local b = TestTaskBase(); a = null; b = null;"));
    script_.collectGarbage();
    EXPECT_EQ(2, g_destroyed);

    // Native code that took a reference keeps the object past its instance.
    ASSERT_EQ("", run("::kept <- TestTaskMid();"));
    // The instance's user pointer is a ScriptObjectRef whose object holds the native task.
    auto* kept = static_cast<TestTaskBase*>(static_cast<ScriptObjectRef*>(
                     SquirrelVM::GetRootTable().GetValue("kept").GetInstanceUP(ClassType<TestTaskMid>::type()))
                     ->object.get());
    // The native reference keeps the task alive after the script drops its instance, so the count
    // stays 2.
    kept->addRef();
    ASSERT_EQ("", run("::kept <- null;"));
    script_.collectGarbage();
    EXPECT_EQ(2, g_destroyed);
    // A reference instance neither owns nor keeps it; once gone, calls fail.
    g_held = kept;
    // A pushed instance only refers to the task: its writes reach the task, yet releasing the
    // native reference below destroys it.
    ASSERT_EQ("", run("::ref <- getHeld(); ref.setSpeed(5.0);"));
    EXPECT_FLOAT_EQ(5.0f, kept->speed);
    g_held = nullptr;
    kept->release();
    EXPECT_EQ(3, g_destroyed);
    // Afterwards the same instance reports the object as gone instead of touching it.
    EXPECT_NE(std::string::npos, run("ref.setSpeed(1.0);").find("no longer exists"));
    EXPECT_TRUE(capture_.failedChecks().empty());
}

TEST_F(ScriptTaskClass, ConstructionFailureIsAScriptError)
{
    // The constructor's exception becomes a script error with a fixed message, which try and catch
    // can handle.
    EXPECT_EQ("Native object could not be constructed", run("local t = TestTaskFailing();"));
    ASSERT_EQ("", run("::caught <- 0; try { TestTaskFailing(); } catch (e) { ::caught = 1; }"));
    EXPECT_EQ(1, integer("::caught"));
    script_.collectGarbage();
    EXPECT_EQ(2, g_destroyed);  // the base parts of the two attempts, unwound
}

TEST_F(ScriptTaskClass, MembersOfEngineObjectsAreViewsThatNeverOutliveTheObject)
{
    g_lamp = new Lamp();
    // off is a view of the lamp's offset, so writing off.y changes the native vector; power turns
    // the integer 2 into 2.0.
    ASSERT_EQ("", run("::lamp <- getLamp(); ::off <- lamp.offset; off.y = 7.0; lamp.power = 2;"
                      "::nested <- Lamp().offset;"));
    EXPECT_FLOAT_EQ(7.0f, g_lamp->offset.y);
    EXPECT_FLOAT_EQ(2.0f, g_lamp->power);
    // The lamp is released while scripts still hold views of it.
    g_lamp->release();
    g_lamp = nullptr;
    // The views hold a weak link and an offset: the object has gone.
    for (const char* code : {"off.y = 1.0;", "local y = off.y;", "lamp.power = 1.0;", "Vec3().copyFrom(off);"}) {
        const std::string error = run(code);
        // Either message is accepted: a direct access finds the object gone, and a view passed as
        // an argument may instead be refused as the wrong type.
        EXPECT_TRUE(error.find("no longer exists") != std::string::npos ||
                    error.find("Incorrect function argument") != std::string::npos)
            << code << " -> " << error;
    }
    // A view of an object the script made itself: the object went with its instance.
    EXPECT_NE(std::string::npos, run("::collectgarbage(); nested.x = 1.0;").find("no longer exists"));
}

}  // namespace
