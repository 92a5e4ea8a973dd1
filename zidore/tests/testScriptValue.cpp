// Script value classes through the real VM, registered in the start-up order.
#include "SquirrelBindArgs.h"
#include "qeDebug.h"
#include "scriptTestRun.h"
#include "sysScript.h"
#include "sysScriptError.h"
#include "SysStageRecord.h"
#include "TaskAttackParam.h"
#include "TaskBalloonParam.h"
#include "qePostFilterParam.h"
#include "qeRenderTag.h"
#include "sysScriptAttack.h"
#include "sysScriptRecord.h"
#include "sysScriptValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace script;

// Native functions that take records, as the issuing and drawing functions do.
qe::s32 forwardSpeed(const AttackForward& attack) { return static_cast<qe::s32>(attack.speed); }
// Takes a BalloonParam by const reference, so the argument check decides which records it accepts.
qe::s32 balloonTip(const BalloonParam& param) { return param.tipType; }

class ScriptValue : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh VM for every test; capture_ is declared before script_, so it already exists
        // when init logs.
        script_.init(nullptr);
        vm_ = SquirrelVM::GetVMPtr();
        // Registers in the listed order: the classes used as members, such as Vec3, ColorFloat and
        // SpriteTile, come before the records that hold them.
        for (auto registration : {&registerScriptB32, &registerScriptS64, &registerScriptPoint, &registerScriptSize,
                                  &registerScriptRangeF, &registerScriptVec2, &registerScriptVec3,
                                  &registerScriptVec4, &registerScriptQuat, &registerScriptMat,
                                  &registerScriptColor, &registerScriptColorFloat,
                                  // Material and TexSet come here.
                                  &registerScriptMaterialParam, &registerScriptTexScroll, &registerScriptParamWater,
                                  &registerScriptSpriteTile, &registerScriptAttackCollision,
                                  &registerScriptAttackPlain, &registerScriptAttackSlash,
                                  &registerScriptAttackForward, &registerScriptAttackBomb,
                                  &registerScriptParamGlare, &registerScriptParamTonemap,
                                  &registerScriptParamRandumParticle, &registerScriptGraphParam,
                                  &registerScriptGraphString, &registerScriptBalloonParam,
                                  &registerScriptStageRecord}) {
            registration(vm_);
        }
        SquirrelObject root = SquirrelVM::GetRootTable();
        // Records reach these natives by const reference, just as they would reach the engine's
        // functions.
        RegisterGlobal(root, &forwardSpeed, "forwardSpeed");
        RegisterGlobal(root, &balloonTip, "balloonTip");
    }

    void TearDown() override { script_.term(); }

    static std::string run(const std::string& source) { return runScriptSource(source); }

    // Runs the code twice after a summary of the repeats (every error is new
    // then) and answers the script errors logged: an accessor given a bad
    // argument reports once, its repeat is counted, and never as a failed
    // check or a box.
    std::vector<std::string> scriptErrorsOf(const std::string& code)
    {
        // After the summary, the first run's errors count as new, so each one is logged in full
        // once.
        qe::diag::summariseRepeats();
        qe::diag::Capture capture;
        EXPECT_EQ("", run(code)) << code;
        // The second run must not log the same error again; its repeat is only counted.
        EXPECT_EQ("", run(code)) << code;
        EXPECT_TRUE(capture.failedChecks().empty()) << code;
        EXPECT_TRUE(capture.boxes().empty()) << code;
        std::vector<std::string> errors;
        // rfind with a start position of 0 matches only at the beginning of the line, so this
        // keeps the lines that start with "Error: ".
        for (const std::string& line : capture.lines()) {
            if (line.rfind("Error: ", 0) == 0) errors.push_back(line);
        }
        return errors;
    }

    void expectOneScriptError(const std::string& code, const std::string& check)
    {
        const std::vector<std::string> errors = scriptErrorsOf(code);
        ASSERT_EQ(1u, errors.size()) << code;
        // The check's text must follow a space, so it matches as a whole word after the prefix.
        EXPECT_NE(std::string::npos, errors[0].find(" " + check)) << errors[0];
    }

    // The value of a script expression as a number (NaN when it fails or is no number).
    double number(const std::string& expression)
    {
        // Wrapped in parentheses so that any expression can be stored; a script error answers NaN.
        if (!run("::result <- (" + expression + ");").empty()) return NAN;
        const SquirrelObject value = global("result");
        HSQUIRRELVM vm = vm_;
        sq_pushobject(vm, value.GetObjectHandle());
        SQFloat f = NAN;
        // Integers and floats are read as floats, and bools as 1 or 0. Strings, null and instances
        // stay NaN.
        if (value.GetType() == OT_INTEGER || value.GetType() == OT_FLOAT || value.GetType() == OT_BOOL) {
            if (value.GetType() == OT_BOOL) {
                SQBool b = SQFalse;
                sq_getbool(vm, -1, &b);
                f = b ? 1.0f : 0.0f;
            } else {
                sq_getfloat(vm, -1, &f);
            }
        }
        // Pops the value pushed above, so the stack is unchanged.
        sq_pop(vm, 1);
        return f;
    }

    SquirrelObject global(const char* name) { return SquirrelVM::GetRootTable().GetValue(name); }

    template <class T>
    T record(const char* name)
    {
        // Copies the native record out of the instance; if it is missing, the failed expectation
        // is reported and T{} is returned.
        const T* value = GetValueRecord<T>(global(name));
        EXPECT_NE(nullptr, value) << name;
        return value ? *value : T{};
    }

    qe::diag::Capture capture_;
    SysScript script_;
    HSQUIRRELVM vm_ = nullptr;
};

// ---------------------------------------------------------------- basic and math classes

TEST_F(ScriptValue, ConstructorsGiveDefinedValuesAndConvertTheirArguments)
{
    struct Case {
        const char* expression;
        double expected;
    };
    // Integer members truncate toward zero: Point(2.9, -2.9) gives 2 and -2. A string for a float
    // gives 0, and a three-argument ColorFloat gets an alpha of 1.
    const Case cases[] = {
        {"Point().x", 0},           {"Point(3, 4).y", 4},         {"Point(2.9, -2.9).x", 2},
        {"Point(2.9, -2.9).y", -2}, {"Size().h", 0},              {"Size(5, 6).w", 5},
        {"RangeF().max", 0},        {"RangeF(1, 2.5).max", 2.5},  {"Vec2().y", 0},
        {"Vec2(1, 2).x", 1},        {"Vec3().z", 0},              {"Vec3(1, 2, 3).z", 3},
        {"Vec3(\"a\", 2, 3).x", 0}, {"Vec4().w", 0},              {"Vec4(1, 2, 3, 4).w", 4},
        {"Color().r", 255},         {"Color().a", 255},           {"ColorFloat().g", 1},
        {"ColorFloat().a", 1},      {"ColorFloat(0.5, 0.25, 1.0).a", 1}, {"ColorFloat(0.5, 0.25, 1.0, 0.5).a", 0.5},
        {"ColorFloat(0.5, 0.25, 1.0).g", 0.25},
    };
    for (const Case& test : cases) EXPECT_EQ(test.expected, number(test.expression)) << test.expression;
    // Vec3 stores integers as floats, and Point stores 1.5 as the integer 1.
    EXPECT_EQ(OT_FLOAT, (run("::result <- Vec3(1, 2, 3).x;"), global("result").GetType()));
    EXPECT_EQ(OT_INTEGER, (run("::result <- Point(1.5, 2).x;"), global("result").GetType()));

    // Quat and Mat start as the identity, b32 and S64 as 0.
    ASSERT_EQ("", run("::q <- Quat(); ::m <- Mat(); ::b <- b32(); ::s <- S64();"));
    // Quat starts as the identity, (0, 0, 0, 1), and Mat as the identity matrix.
    EXPECT_TRUE(record<Quat>("q") == Quat(0, 0, 0, 1));
    EXPECT_TRUE(record<Mat>("m") == qe::math::kMatrixIdentity);
    EXPECT_EQ(0, record<B32>("b").value);
    EXPECT_EQ(0, record<S64>("s").value);
}

TEST_F(ScriptValue, ConstructorWithAWrongArgumentCountIsAScriptErrorReportedOncePerSite)
{
    for (const char* call : {"Vec3(1.0, 2.0)", "Point(1)", "Size(1, 2, 3)", "RangeF(1.0)", "Vec2(1.0, 2.0, 3.0)",
                             "Vec4(1.0)", "ColorFloat(1.0, 2.0)"}) {
        // Each wrong count fails the run with the same error text.
        EXPECT_EQ("Squirrel:不正な引数", run(std::string("local v = ") + call + ";")) << call;
    }
    capture_.clear();
    // Caught in a loop: every call fails, one line reports the site.
    ASSERT_EQ("", run("::failures <- 0;\n"
                      "for (local i = 0; i < 5; ++i) {\n"
                      "  try { local v = Vec3(1.0); } catch (e) { ::failures += 1; }\n"
                      "}"));
    EXPECT_EQ(5, global("failures").ToInteger());
    ASSERT_EQ(1u, capture_.warnings().size());
    EXPECT_NE(std::string::npos, capture_.warnings()[0].find("test:3"));
    // Another site has its own line.
    EXPECT_EQ("Squirrel:不正な引数", run("\n\n\n\nlocal v = Vec3(1.0);"));
    EXPECT_EQ(2u, capture_.warnings().size());
    EXPECT_TRUE(capture_.failedChecks().empty());
    EXPECT_TRUE(capture_.boxes().empty());
    // The default constructors take no argument at all.
    EXPECT_NE("", run("local q = Quat(1.0);"));
}

TEST_F(ScriptValue, ClassConstantsAreReadAsCopies)
{
    // Every way of reaching a constant and writing to what was read.
    const char* writes[] = {
        "local o = Vec3().ONE; o.x = 5.0;",
        "local v = Vec3(); v.ONE.y = 5.0;",
        "local o = Vec3().ONE; Vec3.Add(o, o, o);",
        "Vec3().ZERO.set(1.0, 1.0, 1.0);",
        "Vec3().ONE.normalize();",
        "Vec3().ONE.copyFrom(Vec3(9, 9, 9));",
        "local q = Quat().IDENTITY; q.rotationY(90.0);",
        "Mat().IDENTITY.compose(Vec3(2, 2, 2), Quat(), Vec3(1, 2, 3));",
        "Mat.Multiply(Mat().IDENTITY, Mat(), Mat());",
    };
    for (const char* write : writes) EXPECT_EQ("", run(write)) << write;
    EXPECT_EQ(1, number("Vec3().ONE.y"));
    EXPECT_EQ(0, number("Vec3().ZERO.x"));
    // The engine's own constants are unchanged too.
    EXPECT_TRUE(qe::math::kVector3One == Vec3(1, 1, 1));
    EXPECT_TRUE(qe::math::kVector3Zero == Vec3(0, 0, 0));
    EXPECT_TRUE(qe::math::kQuaternionIdentity == Quat(0, 0, 0, 1));
    EXPECT_TRUE(qe::math::kMatrixIdentity == Mat());
    ASSERT_EQ("", run("::q <- Quat().IDENTITY; ::m <- Mat().IDENTITY;"));
    EXPECT_TRUE(record<Quat>("q") == Quat(0, 0, 0, 1));
    EXPECT_TRUE(record<Mat>("m") == Mat());

    EXPECT_EQ("setVar(): Cannot write to constant: ONE", run("local v = Vec3(); v.ONE = Vec3();"));
    EXPECT_EQ("setVar(): Cannot write to constant: IDENTITY", run("local q = Quat(); q.IDENTITY = Quat();"));
    // Constants are reached through an instance; through the class, the name is not found.
    EXPECT_NE(std::string::npos, run("local o = Vec3.ONE;").find("does not exist"));
}

TEST_F(ScriptValue, MethodArgumentsAreCheckedByKindAndCount)
{
    struct Case {
        const char* call;
        const char* error;
    };
    const Case cases[] = {
        {"v.set(1.0, 2.0, 3.0)", ""},
        {"v.set(1, 2, 3)", "Incorrect function argument"},
        {"v.set(1.0, 2.0)", "Incorrect function argument"},
        {"v.set(1.0, 2.0, 3.0, 4.0)", ""},  // extra arguments are ignored
        {"v.setX(null)", "Incorrect function argument"},
        {"v.copyFrom(Vec4())", "Incorrect function argument"},
        {"v.transformCoord(Quat())", "Incorrect function argument"},
        {"q.multiply(Vec4(0, 0, 0, 1))", ""},  // four-float records pass for a Quat
        {"q.multiply(ColorFloat())", ""},
        {"q.multiply(Vec3())", "Incorrect function argument"},
        {"q.rotationAxis(Vec3(0, 1, 0), 1)", "Incorrect function argument"},
        {"Vec3.Add(v, v, Point())", "Incorrect function argument"},
        {"Vec3.set.call(Point(), 1.0, 2.0, 3.0)", "Invalid Instance Type"},
        {"Vec3.set.call(Vec3, 1.0, 2.0, 3.0)", "Invalid Instance Type"},
        {"Vec3.instance().set(1.0, 2.0, 3.0)", "Instance holds no native object"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(test.error, run(std::string("local v = Vec3(); local q = Quat(); ") + test.call + ";"))
            << test.call;
    }
}

TEST_F(ScriptValue, StaticStyleFunctionsWorkThroughClassAndInstance)
{
    // a + b gives d = (11, 22, 33), so d.y = 22. Sub sets d = b - a, so d.y = 20 - 2 = 18. Then a
    // = (11, 22, 33), and b scaled by 0.5 = (5, 10, 15).
    ASSERT_EQ("", run("::a <- Vec3(1, 2, 3); ::b <- Vec3(10, 20, 30); ::d <- Vec3();"
                      "Vec3.Add(d, a, b); ::viaClass <- d.y;"
                      "a.Sub(d, b, a); ::viaInstance <- d.y;"
                      "Vec3.Add(a, a, b); Vec3.Scale(b, b, 0.5);"));
    EXPECT_EQ(22, number("viaClass"));
    EXPECT_EQ(18, number("viaInstance"));
    EXPECT_TRUE(record<Vec3>("a") == Vec3(11, 22, 33));
    EXPECT_TRUE(record<Vec3>("b") == Vec3(5, 10, 15));
}

TEST_F(ScriptValue, MethodResultsAreCopies)
{
    // normalize changes v itself and returns a copy, so n.x = 9 leaves v. makeNormalize leaves w
    // and returns the result. Rotating r leaves q at the identity.
    ASSERT_EQ("", run("::v <- Vec3(3, 0, 4); ::n <- v.normalize(); n.x = 9.0;"
                      "::w <- Vec3(3, 0, 4); ::m <- w.makeNormalize();"
                      "::q <- Quat(); ::r <- q.identity(); r.rotationY(90.0);"));
    EXPECT_TRUE(record<Vec3>("v") == Vec3(0.6f, 0, 0.8f));
    EXPECT_TRUE(record<Vec3>("w") == Vec3(3, 0, 4));
    EXPECT_TRUE(record<Vec3>("m") == Vec3(0.6f, 0, 0.8f));
    EXPECT_TRUE(record<Quat>("q") == Quat(0, 0, 0, 1));
}

TEST_F(ScriptValue, MathMatchesTheEngine)
{
    // Each result is compared with the same call made on the engine's types.
    ASSERT_EQ("", run(R"(
        ::a <- Vec3(1, 2, 3); ::b <- Vec3(-4, 5, 0.5);
        ::dot <- Vec3.Dot(a, b); ::dist <- Vec3.Distance(a, b); ::len <- b.length();
        ::cross <- Vec3(); ::crossCopy <- Vec3.Cross(cross, a, b);
        ::zero <- Vec3().normalize();
        ::qy <- Quat(); qy.rotationY(90.0);
        ::qa <- Quat(); qa.rotationAxis(Vec3(0, 1, 0), 90.0);
        ::qm <- Quat(); qm.rotationX(30.0); qm.multiply(qy);
        ::qs <- Quat(); Quat.Slerp(qs, Quat(), qy, 0.25);
        ::m <- Mat(); m.compose(Vec3(2, 2, 2), qm, Vec3(1, 2, 3));
        ::pt <- Vec3(1, 1, 1); pt.transformCoord(m);
        ::nm <- Vec3(1, 1, 1); nm.transformNormal(m);
        ::inv <- Mat(); inv.compose(Vec3(2, 2, 2), qm, Vec3(1, 2, 3)); inv.inverse();
        ::prod <- Mat(); Mat.Multiply(prod, m, inv);
        ::singular <- Mat(); singular.compose(Vec3(0, 1, 1), Quat(), Vec3(5, 6, 7));
        ::singularAfter <- singular.inverse();
        ::qFromM <- Quat(); qFromM.fromMatrix(m);
        ::mFromQ <- Mat(); mFromQ.fromQuat(qm);
    )"));
    const Vec3 a(1, 2, 3), b(-4, 5, 0.5f);
    EXPECT_FLOAT_EQ(Vec3::Dot(a, b), static_cast<float>(number("dot")));
    EXPECT_FLOAT_EQ(Vec3::Distance(a, b), static_cast<float>(number("dist")));
    EXPECT_FLOAT_EQ(b.length(), static_cast<float>(number("len")));
    Vec3 cross;
    Vec3::Cross(cross, a, b);
    EXPECT_TRUE(record<Vec3>("cross") == cross);
    EXPECT_TRUE(record<Vec3>("crossCopy") == cross);
    EXPECT_TRUE(record<Vec3>("zero") == Vec3(0, 0, 0));

    Quat qy;
    qy.rotationY(90.0f);
    EXPECT_TRUE(record<Quat>("qy") == qy);
    // The angle is in degrees: 90° about Y gives y = sin 45° = sqrt(0.5).
    EXPECT_NEAR(std::sqrt(0.5), record<Quat>("qy").y, 1e-6);
    Quat qa;
    qa.rotationAxis(qe::math::AXIS_Y, 90.0f);
    EXPECT_TRUE(record<Quat>("qa") == qa);
    Quat qm;
    qm.rotationX(30.0f);
    qm.multiply(qy);
    EXPECT_TRUE(record<Quat>("qm") == qm);
    Quat qs;
    Quat::Slerp(qs, Quat(), qy, 0.25f);
    EXPECT_TRUE(record<Quat>("qs") == qs);

    Mat m;
    m.compose(Vec3(2, 2, 2), qm, Vec3(1, 2, 3));
    EXPECT_TRUE(record<Mat>("m") == m);
    Vec3 pt(1, 1, 1);
    pt.transformCoord(m);
    EXPECT_TRUE(record<Vec3>("pt") == pt);
    Vec3 nm(1, 1, 1);
    nm.transformNormal(m);
    EXPECT_TRUE(record<Vec3>("nm") == nm);
    Mat inv = m;
    inv.inverse();
    EXPECT_TRUE(record<Mat>("inv") == inv);
    Mat prod;
    Mat::Multiply(prod, m, inv);
    EXPECT_TRUE(record<Mat>("prod") == prod);
    // A zero scale makes the matrix singular; inverse leaves it as it was, and its result equals
    // it too.
    Mat singular;
    singular.compose(Vec3(0, 1, 1), Quat(), Vec3(5, 6, 7));
    EXPECT_TRUE(record<Mat>("singular") == singular);  // left as it was
    EXPECT_TRUE(record<Mat>("singularAfter") == singular);
    Quat fromM;
    fromM.fromMatrix(m);
    EXPECT_TRUE(record<Quat>("qFromM") == fromM);
    Mat fromQ;
    fromQ.fromQuat(qm);
    EXPECT_TRUE(record<Mat>("mFromQ") == fromQ);
}

TEST_F(ScriptValue, MembersConvertByKind)
{
    struct Case {
        const char* code;
        double expected;
    };
    // Integer members truncate; a bool or a string gives 0. A Color channel is kept in a byte, so
    // 300 wraps to 44 (300 - 256) and -1 to 255.
    const Case cases[] = {
        {"local p = Point(); p.x = 2.9; return p.x;", 2},
        {"local p = Point(); p.x = -2.9; return p.x;", -2},
        {"local p = Point(); p.x = true; return p.x;", 0},
        {"local p = Point(); p.x = \"7\"; return p.x;", 0},
        {"local v = Vec2(); v.x = 3; return v.x;", 3},
        {"local v = Vec2(); v.x = \"3\"; return v.x;", 0},
        {"local c = Color(); c.g = 300; return c.g;", 44},
        {"local c = Color(); c.b = -1; return c.b;", 255},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(test.expected, number(std::string("(function() { ") + test.code + " })()")) << test.code;
    }
}

// ---------------------------------------------------------------- records and attack descriptions

TEST_F(ScriptValue, RecordsAndAttackDescriptionsStartWithTheirDefaults)
{
    struct Case {
        const char* expression;
        float expected;
    };
    const Case cases[] = {
        {"MaterialParam().diffuse.r", 0.5f},      {"MaterialParam().ambient.g", 1.0f},
        {"MaterialParam().specular.a", 0.0f},     {"MaterialParam().normalFactor", 1.0f},
        {"MaterialParam().blendOp", 0},           {"MaterialParam().priority", 0},
        {"TexScroll().scale.y", 1.0f},            {"TexScroll().offset.x", 0.0f},
        {"ParamWater().etaRatio.r", 1.0f},        {"ParamWater().colorWater.a", 1.0f},
        {"ParamWater().fresnelPower", 0.0f},      {"ParamWater().envRefWeight", 0.0f},
        {"SpriteTile().divU", 1},                 {"SpriteTile().tileCount", -1},
        {"SpriteTile().tileLoop", 1},             {"SpriteTile().viewRotate", 0},
        {"SpriteTile().radius", 100.0f},          {"SpriteTile().length", 100.0f},
        {"SpriteTile().width", 100.0f},           {"SpriteTile().color.b", 1.0f},
        {"SpriteTile().fadeIn", 0.1f},            {"SpriteTile().fadeOut", 0.1f},
        {"AttackCollision().type", 0},            {"AttackCollision().radius", 100.0f},
        {"AttackCollision().length", 100.0f},     {"AttackCollision().size.z", 100.0f},
        {"AttackCollision().sizeMax.y", 1000.0f}, {"AttackCollision().sizeAdd.x", 0.0f},
        {"AttackCollision().syncRotation", 0},    {"AttackCollision().updateSize", 0},
        {"AttackPlain().groupTarget", 2},         {"AttackPlain().attackType", 0},
        {"AttackPlain().damage", 1},              {"AttackPlain().lifeTime", 1.0f},
        {"AttackPlain().hitStopRatio", 0.3f},     {"AttackPlain().hitCountMax", 1},
        {"AttackPlain().needOwner", 1},           {"AttackPlain().damageSelf", 0},
        {"AttackPlain().eraseByChara", 1},        {"AttackPlain().allowCancel", 1},
        {"AttackPlain().hitLimit", 0},            {"AttackPlain().effectNumber", -1},
        {"AttackPlain().hitEffectType", 1},       {"AttackPlain().hitEffectNumber", 2},
        {"AttackPlain().tile.tileCount", -1},     {"AttackPlain().pos.y", 0.0f},
        {"AttackSlash().attackType", 1},          {"AttackSlash().joint", -1},
        {"AttackSlash().syncTime", 120.0f},       {"AttackSlash().needOwner", 1},
        {"AttackForward().attackType", 2},        {"AttackForward().speed", 5.0f},
        {"AttackForward().center.y", 50.0f},      {"AttackForward().speedLimit", 100000.0f},
        {"AttackForward().directHitback", 0},     {"AttackBomb().attackType", 2},
        {"AttackBomb().speed", 10.0f},            {"AttackBomb().gravity", 1.0f},
        {"AttackBomb().center.y", 50.0f},         {"AttackBomb().eraseByWall", 1},
        {"AttackBomb().worldSpace", 0},           {"ParamGlare().extractThreshold", 0.8f},
        {"ParamGlare().bloomLuminance", 0.25f},   {"ParamGlare().gaussDispersion", 25.0f},
        {"ParamGlare().bloomAbarrate.r", -0.35f}, {"ParamGlare().bloomAbarrate.a", 0.2f},
        {"ParamTonemap().exposure", 0.35f},       {"ParamTonemap().adaptationSpeedDown", 0.005f},
        {"ParamTonemap().adaptationSpeedUp", 0.03f}, {"ParamTonemap().lumiMaxClampMax", 2.0f},
        {"ParamRandumParticle().color1.g", 1.0f}, {"ParamRandumParticle().size1", 0.0f},
        {"GraphParam().pos.x", 0},                {"GraphParam().size.w", 100},
        {"GraphParam().size.h", 100},             {"GraphParam().uvOffset.y", 0.0f},
        {"GraphParam().uvSize.x", 1.0f},          {"GraphParam().color.a", 1.0f},
        {"GraphParam().rotation", 0.0f},          {"GraphParam().rotCenter.y", 0.5f},
        {"GraphString().fontBaseSize", 32},       {"GraphString().pitchRatio.x", 0.1f},
        {"GraphString().pitchRatio.y", 0.0f},     {"GraphString().pass", 5},
        {"GraphString().blendOp", 1},             {"GraphString().scale.x", 1.0f},
        {"GraphString().rotCenter.x", 0.5f},      {"BalloonParam().colorTitle.r", 0.0f},
        {"BalloonParam().colorTitle.g", 1.0f},    {"BalloonParam().colorFont.b", 1.0f},
        {"BalloonParam().baseLayer", 1},          {"BalloonParam().sizeFont", 32},
        {"BalloonParam().sizeFrameBlock", 32},    {"BalloonParam().tipType", 1},
        {"BalloonParam().balloonCardinal", 0},    {"BalloonParam().progressString", -1.0f},
        {"StageRecord().missionID", 0},           {"StageRecord().level", 0},
        {"StageRecord().getScore()", 0},          {"StageRecord().getNameCount()", 0},
    };
    for (const Case& test : cases) {
        EXPECT_FLOAT_EQ(test.expected, static_cast<float>(number(test.expression))) << test.expression;
    }
    // Fields scripts cannot see.
    ASSERT_EQ("", run("::plain <- AttackPlain(); ::slash <- AttackSlash(); ::forward <- AttackForward();"
                      "::bomb <- AttackBomb(); ::glare <- ParamGlare(); ::tone <- ParamTonemap(); ::rec <- StageRecord();"));
    // recordKind is invisible to scripts; each attack constructor sets it to its own kind.
    EXPECT_EQ(AttackDescription::KindPlain, record<AttackPlain>("plain").recordKind);
    EXPECT_EQ(AttackDescription::KindSlash, record<AttackSlash>("slash").recordKind);
    EXPECT_EQ(AttackDescription::KindForward, record<AttackForward>("forward").recordKind);
    EXPECT_EQ(AttackDescription::KindBomb, record<AttackBomb>("bomb").recordKind);
    EXPECT_EQ(0, record<AttackPlain>("plain").spriteHandle);
    EXPECT_FALSE(record<AttackPlain>("plain").hitBackground);
    EXPECT_EQ(0, record<qe::render::post::ParamGlare>("glare").useYCbCr);
    EXPECT_EQ(1, record<qe::render::post::ParamTonemap>("tone").useYCbCr);
    const StageRecord blank{};
    const StageRecord rec = record<StageRecord>("rec");
    // Every byte of the script-made StageRecord equals that of a value-initialised one.
    EXPECT_EQ(0, std::memcmp(&blank, &rec, sizeof(StageRecord)));
}

TEST_F(ScriptValue, MemberReadsReferToTheOwnerAndAssignmentsCopy)
{
    struct Case {
        const char* code;
        float expected;
    };
    // Reading a member gives a view into the owner, and assigning copies. radius and size.x read
    // as one value, as do length and size.y.
    const Case cases[] = {
        {"local gp = GraphParam(); local p = gp.pos; p.x = 5; return gp.pos.x;", 5},
        {"local gp = GraphParam(); local q = Point(1, 2); gp.pos = q; q.x = 9; return gp.pos.x;", 1},
        {"local gp = GraphParam(); gp.pos = Size(3, 4); return gp.pos.y;", 4},
        {"local c = AttackCollision(); c.radius = 7; return c.size.x;", 7},
        {"local c = AttackCollision(); c.size = Vec3(1, 2, 3); return c.length;", 2},
        {"local t = SpriteTile(); t.length = 5; return t.radius;", 5},
        {"local a = AttackPlain(); a.tile.divU = 4; return a.tile.divU;", 4},
        {"local a = AttackPlain(); local t = SpriteTile(); t.divV = 6; a.tile = t; t.divV = 9; return a.tile.divV;", 6},
        {"local a = AttackBomb(); local c = a.tile.color; c.g = 0.25; return a.tile.color.g;", 0.25f},
        {"local a = AttackPlain(); a.needOwner = 1; return a.needOwner;", 0},
        {"local a = AttackPlain(); a.damage = 3.7; return a.damage;", 3},
        {"local a = AttackPlain(); a.hitBack = Vec3().ONE; return a.hitBack.z;", 1},
        {"local m = MaterialParam(); m.diffuse.r = 0.2; return m.diffuse.r;", 0.2f},
        {"local m = MaterialParam(); m.blendOp = 3; return m.blendOp;", 3},
        {"local p = ParamWater(); p.colorWater = ColorFloat(0.5, 0.5, 0.5); return p.colorWater.a;", 1},
        // A view keeps its owner: the record stays while the view is reachable.
        {"local p = GraphParam().rotCenter; ::collectgarbage(); p.x = 3; return p.x;", 3},
        {"local c = AttackForward().tile.color; ::collectgarbage(); local r = c.r; c.r = 0.5; return r + c.r;", 1.5f},
    };
    for (const Case& test : cases) {
        EXPECT_FLOAT_EQ(test.expected, static_cast<float>(number(std::string("(function() { ") + test.code + " })()")))
            << test.code;
    }
}

TEST_F(ScriptValue, OnlyTheRecordsThatShareALayoutPassForEachOther)
{
    struct Case {
        const char* code;
        const char* error;
    };
    // Point and Vec2 are not interchangeable, nor are different attack descriptions. S64 fits
    // spriteHandle. texScroll and mipBias are read-only.
    const Case cases[] = {
        {"GraphParam().uvOffset = Point(1, 2);", "INSTANCE type assignment mismatch"},
        {"GraphParam().uvOffset = Vec2(1, 2);", ""},
        {"GraphString().pos = Vec2();", "INSTANCE type assignment mismatch"},
        {"AttackPlain().spriteHandle = S64();", ""},
        {"AttackPlain().spriteHandle = Point();", "INSTANCE type assignment mismatch"},
        {"AttackPlain().spriteHandle = Vec2();", "INSTANCE type assignment mismatch"},
        {"AttackPlain().tile = AttackCollision();", "INSTANCE type assignment mismatch"},
        {"AttackPlain().hitBack = 1.0;", "INSTANCE type assignment mismatch"},
        {"forwardSpeed(AttackForward());", ""},
        {"forwardSpeed(AttackSlash());", "Incorrect function argument"},
        {"balloonTip(BalloonParam());", ""},
        {"balloonTip(ParamGlare());", "Incorrect function argument"},
        {"ParamTonemap().setUseYCbCr(false);", ""},
        {"ParamGlare().setUseYCbCr(1);", "Incorrect function argument"},
        {"MaterialParam().scrollTexture(0, Point(1, 1));", "Incorrect function argument"},
        {"MaterialParam().texScroll = 1;", "setVar(): Cannot write to constant: texScroll"},
        {"MaterialParam().mipBias = 1;", "setVar(): Cannot write to constant: mipBias"},
    };
    for (const Case& test : cases) EXPECT_EQ(test.error, run(test.code)) << test.code;
    // A texScroll read gives a user pointer, not a record instance.
    EXPECT_EQ(OT_USERPOINTER, (run("::result <- MaterialParam().texScroll;"), global("result").GetType()));
}

TEST_F(ScriptValue, MaterialParamScrollsAndScalesItsTwoEntries)
{
    // Scaling entry 1 by (2, 2) sets [1][0] and [1][1] to 2; two scrolls of 0.1 on entry 0 add up
    // to 0.2 in [0][2], leaving [0][3] at 0 and the scale [0][0] at 1.
    ASSERT_EQ("", run("::p <- MaterialParam(); p.scaleTexture(1, Vec2(2.0, 2.0));"
                      "p.scrollTexture(0, Vec2(0.1, 0.0)); p.scrollTexture(0, Vec2(0.1, 0.0));"));
    const qe::render::MaterialParam before = record<qe::render::MaterialParam>("p");
    EXPECT_FLOAT_EQ(2.0f, before.texScroll[1][0]);
    EXPECT_FLOAT_EQ(2.0f, before.texScroll[1][1]);
    EXPECT_FLOAT_EQ(0.2f, before.texScroll[0][2]);
    EXPECT_FLOAT_EQ(0.0f, before.texScroll[0][3]);
    EXPECT_FLOAT_EQ(1.0f, before.texScroll[0][0]);
    // Index 2 and index -1 are both out of range; each reports one error, and the record must stay
    // byte for byte as before.
    for (const char* call : {"p.scrollTexture(2, Vec2(1.0, 1.0));", "p.scaleTexture(-1, Vec2(5.0, 5.0));"}) {
        expectOneScriptError(call, "index over");
    }
    const qe::render::MaterialParam after = record<qe::render::MaterialParam>("p");
    EXPECT_EQ(0, std::memcmp(&before, &after, sizeof(after)));
    // In a debugger session the bad index is a failed check, which breaks there.
    overrideScriptDebugSession(1);
    qe::diag::Capture capture;
    EXPECT_EQ("", run("p.scrollTexture(2, Vec2(1.0, 1.0));"));
    overrideScriptDebugSession(-1);
    EXPECT_EQ(std::vector<std::string>{"index over"}, capture.failedChecks());
}

TEST_F(ScriptValue, StageRecordAccessorsStayInsideTheName)
{
    // setName(3, 65) puts 65 at position 3, and the unset position 0 reads 32.
    ASSERT_EQ("", run("::r <- StageRecord(); r.setName(3, 65); ::third <- r.getName(3); ::first <- r.getName(0);"
                      "r.setNameCount(4); ::count <- r.getNameCount(); r.killCount = 12;"));
    EXPECT_EQ(65, global("third").ToInteger());
    EXPECT_EQ(32, global("first").ToInteger());
    EXPECT_EQ(4, global("count").ToInteger());
    StageRecord& stage = *GetValueRecord<StageRecord>(global("r"));
    EXPECT_EQ(32, stage.name[2]);
    EXPECT_EQ(0, stage.name[4]);
    EXPECT_EQ(12, stage.killCount);

    struct Case {
        const char* code;
        const char* check;
        qe::s64 result;
    };
    // Positions 8 and -1 are outside the name; counts 9 and -1 are refused, and the count stays 4.
    const Case cases[] = {
        {"::result <- r.getName(8);", "over index", 0},
        {"::result <- r.getName(-1);", "over index", 0},
        {"r.setName(8, 66); ::result <- 0;", "over index", 0},
        {"r.setNameCount(9); ::result <- r.getNameCount();", "size over", 4},
        {"r.setNameCount(-1); ::result <- r.getNameCount();", "size over", 4},
    };
    for (const Case& test : cases) {
        expectOneScriptError(test.code, test.check);
        EXPECT_EQ(test.result, global("result").ToInteger()) << test.code;
    }
    // A stored count outside 0..8 (a damaged record) is answered clamped.
    stage.nameCount = 1000;
    EXPECT_EQ(8, number("r.getNameCount()"));
    expectOneScriptError("r.getNameCount();", "size over");
    stage.nameCount = -5;
    EXPECT_EQ(0, number("r.getNameCount()"));
    stage.playTime = 2500000000LL;
    stage.score = (qe::s64{1} << 32) + 7;
    // 2500000000 reads back as 2, and a score of 2^32 + 7 as 7, the low 32 bits.
    EXPECT_EQ(2, number("r.getSecond()"));
    EXPECT_EQ(7, number("r.getScore()"));
}

TEST_F(ScriptValue, AForgedOwnerTableReachesNothing)
{
    // The type tags are visible to scripts as the keys of __SqTypes, and a
    // user pointer comes from any raw-storage member: neither lets a script
    // make one value pass for another.
    const std::string forge = R"(
        local vecTag = null;
        foreach (tag, name in ::__SqTypes) if (name == "Vec3") vecTag = tag;
        if (vecTag == null) throw "no tag";
        ::p <- Point(1, 2);
        local table = {};
        table[vecTag] <- MaterialParam().texScroll;
        p.__ot = table;
        p.__ci = -1;
    )";
    ASSERT_EQ("", run(forge));
    // Even with the forged table, methods, arguments and assignments all still see a Point, not a
    // Vec3.
    EXPECT_EQ("Invalid Instance Type", run("Vec3.set.call(::p, 1.0, 2.0, 3.0);"));
    EXPECT_EQ("Invalid Instance Type", run("Vec3.getX.call(::p);"));
    EXPECT_EQ("Incorrect function argument", run("Vec3().copyFrom(::p);"));
    EXPECT_EQ("INSTANCE type assignment mismatch", run("AttackPlain().pos = ::p;"));
    // The forged table does not disturb the instance's own record either.
    EXPECT_EQ(2, number("::p.y"));
}

}  // namespace
