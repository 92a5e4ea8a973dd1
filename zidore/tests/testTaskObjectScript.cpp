// The script classes of the game objects as scripts use them: made by their
// constructors, their methods with the right and the wrong kinds of argument.
#include "TaskObject.h"

#include "objectTaskFixture.h"
#include "scriptTestRun.h"

namespace {

class TaskObjectScript : public ObjectTaskFixture {
protected:
    // The value of an expression after the prelude, as an integer; the error
    // text when the script fails.
    std::string evaluate(const std::string& prelude, const std::string& expression)
    {
        const std::string error = runScriptSource(prelude + "\n::result <- (" + expression + ").tostring();");
        if (!error.empty()) return "error: " + error;
        HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
        const SQInteger top = sq_gettop(vm);
        sq_pushroottable(vm);
        sq_pushstring(vm, "result", -1);
        const SQChar* text = "";
        if (SQ_SUCCEEDED(sq_get(vm, -2))) sq_getstring(vm, -1, &text);
        std::string value = text;
        sq_settop(vm, top);
        return value;
    }
};

TEST_F(TaskObjectScript, ObjectBaseMethods)
{
    struct Case {
        const char* expression;
        const char* expected;  // the value, or part of the error
    };
    const Case cases[] = {
        {"o.getPosElem(1)", "2"},
        {"o.getPos().z", "3"},
        {"(function() { local p = o.getPos(); p.x = 100.0; return o.getPosElem(0); })()", "1"},  // a copy
        {"(function() { o.addPos(Vec3(1.0, 1.0, 1.0)); return o.getPosElem(2); })()", "4"},
        {"(function() { o.setPosForce(Vec3(7.0, 0.0, 0.0)); return o.getPosElem(0); })()", "7"},
        {"o.getPosElem(3)", "error: getPosElem: index out of range"},
        {"o.getPosElem(-1)", "error: getPosElem: index out of range"},
        {"o.getPosElem(1.0)", "error: Incorrect function argument"},
        {"o.setPos(Quat())", "error: Incorrect function argument"},
        {"o.getMaterialCount()", "0"},
        {"o.getMaterial(0) == null", "false"},  // an instance holding nothing
        {"(function() { o.setRenderEnable(false); return o.isRenderEnable(); })()", "false"},
        {"o.setRenderEnable(0)", "error: Incorrect function argument"},
        {"o.loadModel(\"missing.mdl\")", "false"},
        {"o.loadModel(\"../outside.mdl\")", "error: Resource path outside the resource root"},
        {"o.loadMotionPack(\"/etc/passwd\")", "error: Resource path outside the resource root"},
        {"o.loadCollision(\"a/../../b.col\", true)", "error: Resource path outside the resource root"},
        {"o.loadCollision(\"missing.col\", 1)", "error: Incorrect function argument"},
        {"o.playLerp(0, 0.0, 0.5)", "false"},
        {"o.bootThread(\"nothing\", 0)", "0"},
        // "base" is a keyword of the language: scripts reach the method by name.
        {"o[\"base\"]().getID() == o.getID()", "true"},
        {"o[\"base\"]() == o[\"base\"]()", "false"},
        {"o.getQuat() instanceof Quat", "true"},
        {"TaskObjectBase(1)", "error: wrong number of parameters"},
    };
    for (const Case& c : cases) {
        const std::string prelude = "local o = TaskObjectBase(); o.setPos(Vec3(1.0, 2.0, 3.0));";
        const std::string result = evaluate(prelude, c.expression);
        EXPECT_NE(std::string::npos, result.find(c.expected)) << c.expression << " -> " << result;
    }
}

TEST_F(TaskObjectScript, SetRenderEnableLeavesTheOtherFlags)
{
    auto* task = new TaskObjectBase();
    task->scriptSetRenderEnable(false);
    EXPECT_EQ(task->flags, static_cast<qe::u32>(qe::task::TaskBase::FlagUpdate));
    task->scriptSetRenderEnable(true);
    EXPECT_EQ(task->flags, static_cast<qe::u32>(qe::task::TaskBase::FlagUpdate | qe::task::TaskBase::FlagRender));
    task->release();
}

}  // namespace
