// The engine's value types and math helpers on top of the D3DX math layer:
// row vectors (v' = v x M), A x B applies A first, the translation in the
// fourth row, QUATERNION::Multiply(q1, q2) = the rotation q1 followed by q2.
#pragma once

#include "d3dxmath.h"
#include "qeTypes.h"

namespace qe {

struct ColorFloat;

// Four bytes red, green, blue, alpha; as one 32-bit value 0xAABBGGRR.
struct Color {
    u8 r = 255;
    u8 g = 255;
    u8 b = 255;
    u8 a = 255;

    constexpr Color() = default;
    constexpr Color(u8 red, u8 green, u8 blue, u8 alpha) : r(red), g(green), b(blue), a(alpha) {}
    constexpr explicit Color(u32 value)
        : r(static_cast<u8>(value)), g(static_cast<u8>(value >> 8)), b(static_cast<u8>(value >> 16)),
          a(static_cast<u8>(value >> 24))
    {
    }

    constexpr u32 value() const
    {
        return static_cast<u32>(r) | static_cast<u32>(g) << 8 | static_cast<u32>(b) << 16 |
               static_cast<u32>(a) << 24;
    }
    constexpr bool operator==(const Color&) const = default;

    // Each component clamped to 0..1, times 255, truncated.
    static Color fromColorFloat(const ColorFloat& color);
};
static_assert(sizeof(Color) == 4);

struct ColorFloat {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;

    constexpr ColorFloat() = default;
    constexpr ColorFloat(float red, float green, float blue, float alpha = 1.0f)
        : r(red), g(green), b(blue), a(alpha)
    {
    }
    constexpr bool operator==(const ColorFloat&) const = default;

    // Each byte divided by 255.
    static ColorFloat fromColor(const Color& color);
};

namespace math {

struct Matrix;
struct QUATERNION;

struct Vector3 : d3dx::D3DXVECTOR3 {
    constexpr Vector3() : D3DXVECTOR3(0.0f, 0.0f, 0.0f) {}
    constexpr Vector3(float fx, float fy, float fz) : D3DXVECTOR3(fx, fy, fz) {}
    constexpr Vector3(const d3dx::D3DXVECTOR3& v) : D3DXVECTOR3(v) {}

    float length() const;
    float lengthSq() const;
    static float Dot(const Vector3& a, const Vector3& b);
    static Vector3& Cross(Vector3& out, const Vector3& a, const Vector3& b);
    static float Distance(const Vector3& a, const Vector3& b);
    static Vector3& Add(Vector3& out, const Vector3& a, const Vector3& b);
    static Vector3& Sub(Vector3& out, const Vector3& a, const Vector3& b);
    static Vector3& Scale(Vector3& out, const Vector3& v, float s);

    Vector3 operator+(const Vector3& v) const { return D3DXVECTOR3::operator+(v); }
    Vector3 operator-(const Vector3& v) const { return D3DXVECTOR3::operator-(v); }
    Vector3 operator-() const { return D3DXVECTOR3::operator-(); }
    Vector3 operator*(float s) const { return D3DXVECTOR3::operator*(s); }
    friend Vector3 operator*(float s, const Vector3& v) { return v * s; }
    // The reciprocal is formed first, then multiplied.
    Vector3 operator/(float s) const { return D3DXVECTOR3::operator/(s); }
    Vector3& operator/=(float s)
    {
        D3DXVECTOR3::operator/=(s);
        return *this;
    }

    Vector3& normalize();
    Vector3 makeNormalize() const;

    void set(float fx, float fy, float fz) { x = fx; y = fy; z = fz; }
    void setX(float value) { x = value; }
    void setY(float value) { y = value; }
    void setZ(float value) { z = value; }
    float getX() const { return x; }
    float getY() const { return y; }
    float getZ() const { return z; }
    void copyFrom(const Vector3& v) { *this = v; }

    // As a point, divided by the resulting w.
    Vector3& transformCoord(const Matrix& m);
    // By the upper 3 x 3 only.
    Vector3& transformNormal(const Matrix& m);
};

Vector3 Scale(const Vector3& v, float s);

struct QUATERNION : d3dx::D3DXQUATERNION {
    constexpr QUATERNION() : D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f) {}
    constexpr QUATERNION(float fx, float fy, float fz, float fw) : D3DXQUATERNION(fx, fy, fz, fw) {}
    constexpr QUATERNION(const d3dx::D3DXQUATERNION& q) : D3DXQUATERNION(q) {}

    QUATERNION& identity();
    QUATERNION& normalize();
    // Angles in degrees.
    void rotationX(float degrees);
    void rotationY(float degrees);
    void rotationZ(float degrees);
    // Angle in radians.
    QUATERNION& rotationAxis(const Vector3& axis, float radians);
    QUATERNION& fromMatrix(const Matrix& m);
    // This rotation, then q.
    QUATERNION& multiply(const QUATERNION& q);

    // The rotation a, then b.
    static QUATERNION Multiply(const QUATERNION& a, const QUATERNION& b);
    static QUATERNION& Multiply(QUATERNION& out, const QUATERNION& a, const QUATERNION& b);
    static QUATERNION Slerp(const QUATERNION& a, const QUATERNION& b, float t);
    static QUATERNION& Slerp(QUATERNION& out, const QUATERNION& a, const QUATERNION& b, float t);
};

struct Matrix : d3dx::D3DXMATRIX {
    constexpr Matrix() : D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1) {}
    constexpr Matrix(const d3dx::D3DXMATRIX& m) : D3DXMATRIX(m) {}

    using D3DXMATRIX::operator*;
    Matrix operator*(const Matrix& m) const { return D3DXMATRIX::operator*(m); }

    Matrix& identity();
    // False for a matrix without an inverse, which stays unchanged.
    b32 inverse();
    Matrix& fromQuat(const QUATERNION& q);
    Matrix& compose(const Vector3& scale, const QUATERNION& rotation, const Vector3& position);

    // out = a x b: a applies first.
    static Matrix& Multiply(Matrix& out, const Matrix& a, const Matrix& b);
};

// The pose record of locators, joints and collision objects.
struct Transform {
    Vector3 scale{1.0f, 1.0f, 1.0f};
    QUATERNION rotation;
    Vector3 translation;

    Matrix toMatrix() const;
    // False when the matrix has a zero scale: then the rotation is kept.
    b32 fromMatrix(const Matrix& m);
    // This record becomes the decomposition of toMatrix() x m.
    b32 transformBy(const Matrix& m);
    // Scale and translation linear, rotation spherical; t = 0 gives from.
    static void lerp(const Transform& from, const Transform& to, float t, Transform& out);
};

// The unit axes X, Y, Z one after the other: together the 3 x 3 identity.
inline constexpr Vector3 kUnitAxes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
inline constexpr const Vector3& AXIS_X = kUnitAxes[0];
inline constexpr const Vector3& AXIS_Y = kUnitAxes[1];
inline constexpr const Vector3& AXIS_Z = kUnitAxes[2];
inline constexpr Vector3 kVector3One{1.0f, 1.0f, 1.0f};
inline constexpr Vector3 kVector3Zero{0.0f, 0.0f, 0.0f};
inline constexpr QUATERNION kQuaternionIdentity{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Matrix kMatrixIdentity{};

// Degrees to radians as the engine converts them.
constexpr float kDegToRad = 0.017453292f;

Matrix matrixScaling(const Vector3& scale);
Matrix matrixTranslation(const Vector3& position);
// Scaling(scale) x RotationQuaternion(rotation) x Translation(position).
Matrix composeMatrix(const Vector3& scale, const QUATERNION& rotation, const Vector3& position);

// The unit vector, or the zero vector below FLT_EPSILON length. in may be out.
Vector3& safeNormalize(Vector3& out, const Vector3& in);
// x clamped to [0, 1]; NaN gives 0.
float saturate(float x);
// a + rand() * (b - a) / 32767 with the program's generator.
float randomRange(float a, float b);
// A rotation about the unit axis 0 (X), 1 (Y) or 2 (Z); another index is a
// failed check and leaves out unwritten.
b32 quaternionFromAxisIndex(QUATERNION& out, s32 axisIndex, float radians);
// Perlin's one-dimensional gradient noise: in [-0.5, 0.5], 0 at integers.
float gradientNoise(double x);
// A rotation whose row axisIndex (0..2) follows direction.
void frameFromDirection(Matrix& out, const Vector3& direction, s32 axisIndex);
// The shortest rotation turning from onto to; the identity for parallel or
// opposite vectors.
QUATERNION rotationBetween(const Vector3& from, const Vector3& to);

}  // namespace math
}  // namespace qe

// A direction leaning spreadAngle away from axis, on the side chosen by
// aroundAngle (radians both).
qe::math::Vector3 makeConeDirection(const qe::math::Vector3& axis, float aroundAngle, float spreadAngle);
