// Script value classes through the real VM, registered in the start-up order.
#include "SquirrelBind.h"
#include "qeDebug.h"
#include "sysScript.h"
#include "sysScriptValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace script;

class ScriptValue : public ::testing::Test {
protected:
    void SetUp() override
    {
        script_.init(nullptr);
        vm_ = SquirrelVM::GetVMPtr();
        for (auto registration : {&registerScriptB32, &registerScriptS64, &registerScriptPoint, &registerScriptSize,
                                  &registerScriptRangeF, &registerScriptVec2, &registerScriptVec3,
                                  &registerScriptVec4, &registerScriptQuat, &registerScriptMat,
                                  &registerScriptColor, &registerScriptColorFloat}) {
            registration(vm_);
        }
    }

    void TearDown() override { script_.term(); }

    // Compiles and runs the source; "" on success, else the error text.
    std::string run(const std::string& source)
    {
        const SQInteger top = sq_gettop(vm_);
        if (SQ_FAILED(sq_compilebuffer(vm_, source.c_str(), static_cast<SQInteger>(source.size()), "test", SQTrue))) {
            sq_settop(vm_, top);
            return "compile: " + SquirrelVM::lastErrorText();
        }
        SquirrelObject closure;
        closure.AttachToStackObject(-1);
        sq_settop(vm_, top);
        try {
            SquirrelVM::RunScript(closure);
        } catch (const SquirrelError& error) {
            return error.desc();
        }
        return "";
    }

    // The value of a script expression as a number (NaN when it fails or is no number).
    double number(const std::string& expression)
    {
        if (!run("::result <- (" + expression + ");").empty()) return NAN;
        const SquirrelObject value = global("result");
        HSQUIRRELVM vm = vm_;
        sq_pushobject(vm, value.GetObjectHandle());
        SQFloat f = NAN;
        if (value.GetType() == OT_INTEGER || value.GetType() == OT_FLOAT || value.GetType() == OT_BOOL) {
            if (value.GetType() == OT_BOOL) {
                SQBool b = SQFalse;
                sq_getbool(vm, -1, &b);
                f = b ? 1.0f : 0.0f;
            } else {
                sq_getfloat(vm, -1, &f);
            }
        }
        sq_pop(vm, 1);
        return f;
    }

    SquirrelObject global(const char* name) { return SquirrelVM::GetRootTable().GetValue(name); }

    template <class T>
    T record(const char* name)
    {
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
    EXPECT_EQ(OT_FLOAT, (run("::result <- Vec3(1, 2, 3).x;"), global("result").GetType()));
    EXPECT_EQ(OT_INTEGER, (run("::result <- Point(1.5, 2).x;"), global("result").GetType()));

    // Quat and Mat start as the identity, b32 and S64 as 0.
    ASSERT_EQ("", run("::q <- Quat(); ::m <- Mat(); ::b <- b32(); ::s <- S64();"));
    EXPECT_TRUE(record<Quat>("q") == Quat(0, 0, 0, 1));
    EXPECT_TRUE(record<Mat>("m") == qe::math::MATRIX_IDENTITY);
    EXPECT_EQ(0, record<B32>("b").value);
    EXPECT_EQ(0, record<S64>("s").value);
}

TEST_F(ScriptValue, ConstructorWithAWrongArgumentCountIsAScriptErrorReportedOncePerSite)
{
    for (const char* call : {"Vec3(1.0, 2.0)", "Point(1)", "Size(1, 2, 3)", "RangeF(1.0)", "Vec2(1.0, 2.0, 3.0)",
                             "Vec4(1.0)", "ColorFloat(1.0, 2.0)"}) {
        EXPECT_EQ("Squirrel:不正な引数", run(std::string("local v = ") + call + ";")) << call;
    }
    capture_.clear();
    // Caught in a loop: every call fails, one line reports the site.
    ASSERT_EQ("", run("::failures <- 0;\n"
                      "for (local i = 0; i < 5; ++i) {\n"
                      "  try { local v = Vec3(1.0); } catch (e) { ::failures += 1; }\n"
                      "}"));
    EXPECT_EQ(5, global("failures").ToInteger());
    EXPECT_EQ(1u, capture_.warnings().size());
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
    EXPECT_TRUE(qe::math::VECTOR3_ONE == Vec3(1, 1, 1));
    EXPECT_TRUE(qe::math::VECTOR3_ZERO == Vec3(0, 0, 0));
    EXPECT_TRUE(qe::math::QUATERNION_IDENTITY == Quat(0, 0, 0, 1));
    EXPECT_TRUE(qe::math::MATRIX_IDENTITY == Mat());
    ASSERT_EQ("", run("::q <- Quat().IDENTITY; ::m <- Mat().IDENTITY;"));
    EXPECT_TRUE(record<Quat>("q") == Quat(0, 0, 0, 1));
    EXPECT_TRUE(record<Mat>("m") == Mat());

    EXPECT_EQ("setVar(): Cannot write to constant: ONE", run("local v = Vec3(); v.ONE = Vec3();"));
    EXPECT_EQ("setVar(): Cannot write to constant: IDENTITY", run("local q = Quat(); q.IDENTITY = Quat();"));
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

}  // namespace
