/*
 * Registers the engine's value types as script classes and gives most of them constructors taking
 * either no argument or all their components. Each constructor checks the argument count first,
 * builds the record through ConstructReleaseClass<T>::constructFilled, and fills it only when
 * arguments were given. A wrong count goes to wrongConstructorArguments, which warns once per
 * script source line but raises a script error every time. Small wrappers adapt the math types'
 * operations for the static bindings.
 */
#include "sysScriptValue.h"

#include "SquirrelBindClass.h"
#include "qeDebug.h"
#include "sysScriptError.h"

#include <cmath>
#include <string>
#include <utility>

namespace script {

namespace {

// The text of both the warning and the raised error; it is also the message half of the
// once-per-site key.
const char* const kWrongArguments = "Squirrel:不正な引数";

// Numeric conversion of a constructor argument: another type gives 0.
float argumentFloat(HSQUIRRELVM vm, SQInteger index)
{
    // A non-number such as a string or null reads as 0.0 rather than failing; an integer 3 is
    // widened to 3.0.
    const SQObjectType type = sq_gettype(vm, index);
    if (type != OT_INTEGER && type != OT_FLOAT) return 0.0f;
    SQFloat value = 0;
    sq_getfloat(vm, index, &value);
    return static_cast<float>(value);
}

qe::s32 argumentInt(HSQUIRRELVM vm, SQInteger index)
{
    const SQObjectType type = sq_gettype(vm, index);
    if (type != OT_INTEGER && type != OT_FLOAT) return 0;
    SQInteger value = 0;
    sq_getinteger(vm, index, &value);  // a float is truncated toward zero
    return static_cast<qe::s32>(value);
}

// Script arguments after `this`.
SQInteger argumentCount(HSQUIRRELVM vm) { return sq_gettop(vm) - 1; }

// A constructor taking no argument or exactly the record's components.
template <class T, class Fill>
SQInteger constructWith(HSQUIRRELVM vm, SQInteger components, Fill&& fill)
{
    // Index 1 holds `this`, so components start at index 2. For Vec3, new Vec3() and new
    // Vec3(1,2,3) pass, while new Vec3(1,2) is refused.
    const SQInteger count = argumentCount(vm);
    if (count != 0 && count != components) return wrongConstructorArguments(vm);
    return ConstructReleaseClass<T>::constructFilled(vm, [&](T& record) {
        // With no arguments the record keeps the state constructFilled gives it.
        if (count != 0) fill(record);
    });
}

SQInteger constructPoint(HSQUIRRELVM vm)
{
    // x and y come from indices 2 and 3; a non-number there becomes 0 rather than an error.
    return constructWith<Point>(vm, 2, [vm](Point& p) { p = Point{argumentInt(vm, 2), argumentInt(vm, 3)}; });
}

SQInteger constructSize(HSQUIRRELVM vm)
{
    return constructWith<Size>(vm, 2, [vm](Size& s) { s = Size{argumentInt(vm, 2), argumentInt(vm, 3)}; });
}

SQInteger constructRangeF(HSQUIRRELVM vm)
{
    return constructWith<RangeF>(vm, 2,
                                 [vm](RangeF& r) { r = RangeF{argumentFloat(vm, 2), argumentFloat(vm, 3)}; });
}

SQInteger constructVec2(HSQUIRRELVM vm)
{
    return constructWith<Vec2>(vm, 2, [vm](Vec2& v) { v = Vec2{argumentFloat(vm, 2), argumentFloat(vm, 3)}; });
}

SQInteger constructVec3(HSQUIRRELVM vm)
{
    return constructWith<Vec3>(
        vm, 3, [vm](Vec3& v) { v = Vec3(argumentFloat(vm, 2), argumentFloat(vm, 3), argumentFloat(vm, 4)); });
}

SQInteger constructVec4(HSQUIRRELVM vm)
{
    return constructWith<Vec4>(vm, 4, [vm](Vec4& v) {
        v = Vec4{argumentFloat(vm, 2), argumentFloat(vm, 3), argumentFloat(vm, 4), argumentFloat(vm, 5)};
    });
}

SQInteger constructColorFloat(HSQUIRRELVM vm)
{
    // Accepts 0, 3 or 4 arguments. With 3, alpha is 1.0, so ColorFloat(1, 0.5, 0) is opaque; 1, 2
    // or 5 arguments are refused.
    const SQInteger count = argumentCount(vm);
    if (count != 0 && count != 3 && count != 4) return wrongConstructorArguments(vm);
    return ConstructReleaseClass<ColorFloat>::constructFilled(vm, [vm, count](ColorFloat& c) {
        if (count == 0) return;
        c = ColorFloat(argumentFloat(vm, 2), argumentFloat(vm, 3), argumentFloat(vm, 4),
                       count == 4 ? argumentFloat(vm, 5) : 1.0f);
    });
}

// The constructor with arguments replaces the default one.
void replaceConstructor(SquirrelObject& classObject, SQFUNCTION constructor)
{
    // The "*" mask accepts any argument types, so each constructor does its own count and type
    // checks.
    SquirrelVM::CreateFunction(classObject, constructor, "constructor", "*");
}

// ---------------------------------------------------------------- Vec3

void vec3Add(Vec3& dst, const Vec3& a, const Vec3& b) { Vec3::Add(dst, a, b); }
void vec3Sub(Vec3& dst, const Vec3& a, const Vec3& b) { Vec3::Sub(dst, a, b); }
void vec3Scale(Vec3& dst, const Vec3& src, float s) { Vec3::Scale(dst, src, s); }

float vec3Distance(const Vec3& a, const Vec3& b)
{
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float dz = b.z - a.z;
    // From (0,0,0) to (3,4,0) this gives sqrt(16 + 9 + 0) = 5.
    return std::sqrt(dy * dy + dx * dx + dz * dz);
}

// For (1,2,3) and (4,5,6) this gives 10 + 4 + 18 = 32.
float vec3Dot(const Vec3& a, const Vec3& b) { return a.y * b.y + a.x * b.x + a.z * b.z; }
Vec3& vec3Cross(Vec3& dst, const Vec3& a, const Vec3& b) { return Vec3::Cross(dst, a, b); }

// ---------------------------------------------------------------- Quat and Mat

void quatMultiply(Quat& dst, const Quat& a, const Quat& b) { Quat::Multiply(dst, a, b); }
Quat& quatSlerp(Quat& dst, const Quat& a, const Quat& b, float t) { return Quat::Slerp(dst, a, b, t); }

// A matrix without an inverse stays as it was.
Mat& matInverse(Mat& m)
{
    // Returning m hands the script back the same object it called inverse on.
    m.inverse();
    return m;
}

void matCompose(Mat& m, const Vec3& scale, const Quat& rotation, const Vec3& position)
{
    m.compose(scale, rotation, position);
}

Mat& matMultiply(Mat& dst, const Mat& a, const Mat& b) { return Mat::Multiply(dst, a, b); }

}  // namespace

SQInteger wrongConstructorArguments(HSQUIRRELVM vm)
{
    // One line per script site: a loop that repeats the mistake does not
    // flood the output (the script error itself is raised every time).
    SQStackInfos site{};
    std::string where = "?";
    // Level 1 is the script function that called the constructor, so its source and line name the
    // site. When that lookup fails the site stays "?", and all such failures share one key.
    if (SQ_SUCCEEDED(sq_stackinfos(vm, 1, &site))) {
        where = std::string(site.source ? site.source : "?") + ":" + std::to_string(site.line);
    }
    if (isFirstScriptError(where.c_str(), kWrongArguments)) {
        std::string line;
        qe::formatString(line, "%s (%s)", kWrongArguments, where.c_str());
        QE_WARNING(line.c_str());
    }
    // The constructor must return the code sq_throwerror gives back, so the script sees an
    // exception on each call.
    return sq_throwerror(vm, kWrongArguments);
}

}  // namespace script

using namespace script;

// B32 and S64 are registered with no members and no replacement constructor here.
void registerScriptB32(HSQUIRRELVM) { SQClassDef<B32> def("b32"); }

void registerScriptS64(HSQUIRRELVM) { SQClassDef<S64> def("S64"); }

void registerScriptPoint(HSQUIRRELVM)
{
    SQClassDef<Point> def("Point");
    def.var(&Point::x, "x").var(&Point::y, "y");
    replaceConstructor(def.newClass, &constructPoint);
}

void registerScriptSize(HSQUIRRELVM)
{
    SQClassDef<Size> def("Size");
    def.var(&Size::w, "w").var(&Size::h, "h");
    replaceConstructor(def.newClass, &constructSize);
}

void registerScriptRangeF(HSQUIRRELVM)
{
    SQClassDef<RangeF> def("RangeF");
    def.var(&RangeF::min, "min").var(&RangeF::max, "max");
    replaceConstructor(def.newClass, &constructRangeF);
}

void registerScriptVec2(HSQUIRRELVM)
{
    SQClassDef<Vec2> def("Vec2");
    def.var(&Vec2::x, "x").var(&Vec2::y, "y");
    replaceConstructor(def.newClass, &constructVec2);
}

void registerScriptVec3(HSQUIRRELVM)
{
    SQClassDef<Vec3> def("Vec3");
    def.varAt<float>(offsetof(Vec3, x), "x").varAt<float>(offsetof(Vec3, y), "y").varAt<float>(offsetof(Vec3, z), "z");
    def.func(&Vec3::set, "set")
        .func(&Vec3::setX, "setX")
        .func(&Vec3::setY, "setY")
        .func(&Vec3::setZ, "setZ")
        .func(&Vec3::getX, "getX")
        .func(&Vec3::getY, "getY")
        .func(&Vec3::getZ, "getZ")
        .staticFunc(&vec3Add, "Add")
        .staticFunc(&vec3Sub, "Sub")
        .staticFunc(&vec3Scale, "Scale")
        .staticFunc(&vec3Distance, "Distance")
        .func(&Vec3::copyFrom, "copyFrom")
        .func(&Vec3::length, "length")
        .func(&Vec3::normalize, "normalize")
        .func(&Vec3::makeNormalize, "makeNormalize")
        .func(&Vec3::transformCoord, "transformCoord")
        .func(&Vec3::transformNormal, "transformNormal")
        .staticFunc(&vec3Dot, "Dot")
        .staticFunc(&vec3Cross, "Cross")
        .staticVar(&qe::math::kVector3One, "ONE")
        .staticVar(&qe::math::kVector3Zero, "ZERO");
    replaceConstructor(def.newClass, &constructVec3);
}

void registerScriptVec4(HSQUIRRELVM)
{
    SQClassDef<Vec4> def("Vec4");
    def.var(&Vec4::x, "x").var(&Vec4::y, "y").var(&Vec4::z, "z").var(&Vec4::w, "w");
    replaceConstructor(def.newClass, &constructVec4);
}

void registerScriptQuat(HSQUIRRELVM)
{
    // Quat gets no replacement constructor, so it has no component constructor from this file.
    SQClassDef<Quat> def("Quat");
    def.func(&Quat::identity, "identity")
        .func(&Quat::normalize, "normalize")
        .func(&Quat::fromMatrix, "fromMatrix")
        .func(&Quat::rotationX, "rotationX")
        .func(&Quat::rotationY, "rotationY")
        .func(&Quat::rotationZ, "rotationZ")
        .func(&Quat::rotationAxis, "rotationAxis")
        .func(&Quat::multiply, "multiply")
        .staticFunc(&quatMultiply, "Multiply")
        .staticFunc(&quatSlerp, "Slerp")
        .staticVar(&qe::math::kQuaternionIdentity, "IDENTITY");
}

void registerScriptMat(HSQUIRRELVM)
{
    SQClassDef<Mat> def("Mat");
    // matInverse and matCompose take the Mat as their first parameter and are bound with func
    // beside the class's own member functions.
    def.func(&Mat::identity, "identity")
        .func(&matInverse, "inverse")
        .func(&matCompose, "compose")
        .func(&Mat::fromQuat, "fromQuat")
        .staticFunc(&matMultiply, "Multiply")
        .staticVar(&qe::math::kMatrixIdentity, "IDENTITY");
}

void registerScriptColor(HSQUIRRELVM)
{
    // Color's fields are bound, but unlike ColorFloat its constructor is not replaced.
    SQClassDef<Color> def("Color");
    def.var(&Color::r, "r").var(&Color::g, "g").var(&Color::b, "b").var(&Color::a, "a");
}

void registerScriptColorFloat(HSQUIRRELVM)
{
    SQClassDef<ColorFloat> def("ColorFloat");
    def.var(&ColorFloat::r, "r").var(&ColorFloat::g, "g").var(&ColorFloat::b, "b").var(&ColorFloat::a, "a");
    replaceConstructor(def.newClass, &constructColorFloat);
}
