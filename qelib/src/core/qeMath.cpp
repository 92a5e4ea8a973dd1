/*
 * Wraps D3DX vector, quaternion and matrix routines behind qe's math types and adds helpers built
 * on them. The helpers cover colour conversion between bytes and floats, guarded normalising, a 1D
 * gradient noise over tables built once from qe::rand, a basis matrix from one direction, the
 * rotation between two vectors and a direction inside a cone. Matrices follow D3DX's row-vector
 * order, so in a product the left factor applies first.
 */
#include "qeMath.h"

#include "qeDebug.h"
#include "qeRandom.h"

#include <algorithm>
#include <cmath>

using namespace d3dx;

namespace {

constexpr float kFloatEpsilon = 1.1920929e-7f;  // FLT_EPSILON

}  // namespace

namespace qe {

namespace {

// Maps 0..1 to 0..255 by truncation: 0.5 gives 127, anything above 1 gives 255, and anything not
// at least 0 gives 0.
u8 byteFromUnit(float component)
{
    if (!(component >= 0.0f)) return 0;  // also NaN
    if (component > 1.0f) return 255;
    return static_cast<u8>(component * 255.0f);
}

}  // namespace

Color Color::fromColorFloat(const ColorFloat& color)
{
    return Color(byteFromUnit(color.r), byteFromUnit(color.g), byteFromUnit(color.b), byteFromUnit(color.a));
}

ColorFloat ColorFloat::fromColor(const Color& color)
{
    // 255 maps back to exactly 1.0 and 0 to 0.0.
    return ColorFloat(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f);
}

namespace math {

// ---- Vector3 ----

float Vector3::length() const { return D3DXVec3Length(this); }
float Vector3::lengthSq() const { return D3DXVec3LengthSq(this); }
float Vector3::Dot(const Vector3& a, const Vector3& b) { return D3DXVec3Dot(&a, &b); }

Vector3& Vector3::Cross(Vector3& out, const Vector3& a, const Vector3& b)
{
    D3DXVec3Cross(&out, &a, &b);
    return out;
}

float Vector3::Distance(const Vector3& a, const Vector3& b) { return (b - a).length(); }

Vector3& Vector3::Add(Vector3& out, const Vector3& a, const Vector3& b)
{
    out = a + b;
    return out;
}

Vector3& Vector3::Sub(Vector3& out, const Vector3& a, const Vector3& b)
{
    out = a - b;
    return out;
}

Vector3& Vector3::Scale(Vector3& out, const Vector3& v, float s)
{
    out = v * s;
    return out;
}

Vector3& Vector3::normalize()
{
    D3DXVec3Normalize(this, this);
    return *this;
}

Vector3 Vector3::makeNormalize() const
{
    Vector3 out;
    D3DXVec3Normalize(&out, this);
    return out;
}

Vector3& Vector3::transformCoord(const Matrix& m)
{
    D3DXVec3TransformCoord(this, this, &m);
    return *this;
}

Vector3& Vector3::transformNormal(const Matrix& m)
{
    D3DXVec3TransformNormal(this, this, &m);
    return *this;
}

Vector3 Scale(const Vector3& v, float s) { return v * s; }

// ---- QUATERNION ----

QUATERNION& QUATERNION::identity()
{
    D3DXQuaternionIdentity(this);
    return *this;
}

QUATERNION& QUATERNION::normalize()
{
    D3DXQuaternionNormalize(this, this);
    return *this;
}

// The degrees are converted to radians here, because rotationAxis itself takes radians.
void QUATERNION::rotationX(float degrees) { rotationAxis(AXIS_X, degrees * kDegToRad); }
void QUATERNION::rotationY(float degrees) { rotationAxis(AXIS_Y, degrees * kDegToRad); }
void QUATERNION::rotationZ(float degrees) { rotationAxis(AXIS_Z, degrees * kDegToRad); }

QUATERNION& QUATERNION::rotationAxis(const Vector3& axis, float radians)
{
    D3DXQuaternionRotationAxis(this, &axis, radians);
    return *this;
}

QUATERNION& QUATERNION::fromMatrix(const Matrix& m)
{
    D3DXQuaternionRotationMatrix(this, &m);
    return *this;
}

QUATERNION& QUATERNION::multiply(const QUATERNION& q)
{
    D3DXQuaternionMultiply(this, this, &q);
    return *this;
}

// The order follows D3DXQuaternionMultiply: the result rotates by a, then by b.
QUATERNION QUATERNION::Multiply(const QUATERNION& a, const QUATERNION& b)
{
    QUATERNION out;
    return Multiply(out, a, b);
}

QUATERNION& QUATERNION::Multiply(QUATERNION& out, const QUATERNION& a, const QUATERNION& b)
{
    D3DXQuaternionMultiply(&out, &a, &b);
    return out;
}

QUATERNION QUATERNION::Slerp(const QUATERNION& a, const QUATERNION& b, float t)
{
    QUATERNION out;
    return Slerp(out, a, b, t);
}

QUATERNION& QUATERNION::Slerp(QUATERNION& out, const QUATERNION& a, const QUATERNION& b, float t)
{
    D3DXQuaternionSlerp(&out, &a, &b, t);
    return out;
}

// ---- Matrix ----

Matrix& Matrix::identity()
{
    D3DXMatrixIdentity(this);
    return *this;
}

// True when D3DX finds the matrix invertible; D3DX returns null otherwise.
b32 Matrix::inverse() { return D3DXMatrixInverse(this, nullptr, this) != nullptr; }

Matrix& Matrix::fromQuat(const QUATERNION& q)
{
    D3DXMatrixRotationQuaternion(this, &q);
    return *this;
}

Matrix& Matrix::compose(const Vector3& scale, const QUATERNION& rotation, const Vector3& position)
{
    *this = composeMatrix(scale, rotation, position);
    return *this;
}

Matrix& Matrix::Multiply(Matrix& out, const Matrix& a, const Matrix& b)
{
    D3DXMatrixMultiply(&out, &a, &b);
    return out;
}

Matrix matrixScaling(const Vector3& scale)
{
    Matrix out;
    D3DXMatrixScaling(&out, scale.x, scale.y, scale.z);
    return out;
}

Matrix matrixTranslation(const Vector3& position)
{
    Matrix out;
    D3DXMatrixTranslation(&out, position.x, position.y, position.z);
    return out;
}

// Row-vector order: a point is scaled, then rotated, then translated.
Matrix composeMatrix(const Vector3& scale, const QUATERNION& rotation, const Vector3& position)
{
    Matrix rotationMatrix;
    D3DXMatrixRotationQuaternion(&rotationMatrix, &rotation);
    return matrixScaling(scale) * rotationMatrix * matrixTranslation(position);
}

// ---- Transform ----

Matrix Transform::toMatrix() const { return composeMatrix(scale, rotation, translation); }

b32 Transform::fromMatrix(const Matrix& m)
{
    // False when D3DX cannot split the matrix into scale, rotation and translation.
    return D3DXMatrixDecompose(&scale, &rotation, &translation, &m) == D3D_OK;
}

// Applies m after the current transform by composing, multiplying and splitting again; false when
// the split fails.
b32 Transform::transformBy(const Matrix& m) { return fromMatrix(toMatrix() * m); }

// The rotation goes into a local first, and each field reads its inputs before out's same field is
// written, so out may be from or to itself. A t of 0 gives from and 1 gives to; scale and
// translation move in straight lines.
void Transform::lerp(const Transform& from, const Transform& to, float t, Transform& out)
{
    QUATERNION rotation;
    D3DXQuaternionSlerp(&rotation, &from.rotation, &to.rotation, t);
    out.scale = from.scale + (to.scale - from.scale) * t;
    out.translation = from.translation + (to.translation - from.translation) * t;
    out.rotation = rotation;
}

// ---- Helpers ----

Vector3& safeNormalize(Vector3& out, const Vector3& in)
{
    const float length = in.length();
    // Below kFloatEpsilon the direction is undefined, so the zero vector is returned instead of
    // dividing by a tiny length.
    if (length < kFloatEpsilon) {
        out = Vector3(0.0f, 0.0f, 0.0f);
        return out;
    }
    out = in / length;
    return out;
}

// NaN fails both tests and x >= 1 as well, so it gives 0.
float saturate(float x)
{
    if (x > 0.0f && x < 1.0f) return x;
    return x >= 1.0f ? 1.0f : 0.0f;
}

// A qe::rand value of 0 gives a and 32767 gives b, with values in between mapped linearly.
float randomRange(float a, float b) { return a + static_cast<float>(qe::rand()) * (b - a) / 32767.0f; }

b32 quaternionFromAxisIndex(QUATERNION& out, s32 axisIndex, float radians)
{
    // An index outside 0..2 fails the check and leaves out unchanged.
    if (!QE_CHECK(axisIndex >= 0 && axisIndex < 3, "軸の指定が不正")) return false;
    D3DXQuaternionRotationAxis(&out, &kUnitAxes[axisIndex], radians);
    return true;
}

namespace {

// Perlin's reference set-up: B = 256 entries, each drawing its 1D gradient and
// the five values of the 2D and 3D gradients, then a shuffle.
struct NoiseTables {
    static constexpr int size = 256;
    int permutation[size + size + 2];
    float gradient[size + size + 2];

    // Each of the 256 entries takes six draws and the shuffle takes 255 more, so building the
    // tables consumes 1791 values of qe::rand in a fixed order.
    NoiseTables()
    {
        int i = 0;
        for (; i < size; ++i) {
            permutation[i] = i;
            // For a nonnegative draw, rand % 512 minus 256, divided by 256, gives a gradient in
            // [-1, 1) in steps of 1/256.
            gradient[i] = static_cast<float>((qe::rand() % (size + size)) - size) / size;
            // The 2D and 3D gradients are not used; their draws keep the sequence.
            for (int draw = 0; draw < 5; ++draw) qe::rand();
        }
        while (--i) {
            const int j = qe::rand() % size;
            std::swap(permutation[i], permutation[j]);
        }
        // Entries 256..513 copy entries 0..257, so any index up to 513 can be read without
        // wrapping.
        for (i = 0; i < size + 2; ++i) {
            permutation[size + i] = permutation[i];
            gradient[size + i] = gradient[i];
        }
    }
};

const NoiseTables& noiseTables()
{
    // Because the tables are built on first use, the first gradientNoise call advances qe::rand's
    // sequence.
    static const NoiseTables tables;  // built on first use
    return tables;
}

}  // namespace

float gradientNoise(double x)
{
    const NoiseTables& tables = noiseTables();
    const float t = static_cast<float>(x) + 4096.0f;
    // From 2^24 on every float is an integer, where the noise is 0; this also
    // keeps the integer conversion in range.
    if (!(std::fabs(t) < 16777216.0f)) return 0.0f;
    // Flooring equals truncation for t >= 0; below it keeps the fraction in [0, 1).
    const int i = static_cast<int>(std::floor(t));
    const float r0 = t - static_cast<float>(i);
    // Only the low byte picks the lattice point, so the noise repeats every 256 units.
    const int b0 = i & 255;
    const int b1 = (i + 1) & 255;
    const float u = r0 * tables.gradient[tables.permutation[b0]];
    const float v = (r0 - 1.0f) * tables.gradient[tables.permutation[b1]];
    // This is the smoothstep weight; r0 = 0.25 gives s = 0.15625. At an integer t, r0 is 0, so u
    // and s are 0 and the result is 0.
    const float s = r0 * r0 * (3.0f - 2.0f * r0);
    return u + s * (v - u);
}

// Builds a rotation matrix whose row axisIndex points along direction; the other two rows complete
// an orthonormal, right-handed set. An index outside 0..2 leaves out unchanged.
void frameFromDirection(Matrix& out, const Vector3& direction, s32 axisIndex)
{
    if (!QE_CHECK(axisIndex >= 0 && axisIndex < 3, "軸の指定が不正")) return;
    const Vector3 d = direction.makeNormalize();
    // Near the x axis the helper switches to Z, so the cross product with it does not vanish.
    const Vector3 helper = std::fabs(d.x) > 0.975f ? AXIS_Z : AXIS_X;

    const int a = axisIndex;
    const int b = (a + 1) % 3;
    const int c = (a + 2) % 3;
    Vector3 rows[3];
    rows[a] = direction;
    rows[b] = helper;
    // rows[c] = rows[a] × rows[b]; for axisIndex 0 that is row 2 = direction × helper.
    Vector3::Cross(rows[c], rows[(c + 1) % 3], rows[(c + 2) % 3]);
    for (Vector3& row : rows) row.normalize();
    // Recomputing rows[b] as rows[c] × rows[a] makes it perpendicular to direction, which the
    // helper in general is not.
    Vector3::Cross(rows[b], rows[(b + 1) % 3], rows[(b + 2) % 3]);

    out = Matrix(D3DXMATRIX(rows[0].x, rows[0].y, rows[0].z, 0.0f, rows[1].x, rows[1].y, rows[1].z, 0.0f,
                            rows[2].x, rows[2].y, rows[2].z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f));
}

namespace {

Vector3 nearlyUnit(const Vector3& v)
{
    // A squared length within 0.001 of 1 is used as it is, skipping the square root.
    if (std::fabs(v.lengthSq() - 1.0f) < 0.001f) return v;
    Vector3 out;
    return safeNormalize(out, v);
}

}  // namespace

QUATERNION rotationBetween(const Vector3& from, const Vector3& to)
{
    const Vector3 a = nearlyUnit(from);
    const Vector3 b = nearlyUnit(to);
    Vector3 axis;
    Vector3::Cross(axis, a, b);
    // Parallel inputs, or a zero input, give no usable axis, so identity is returned.
    if (axis.lengthSq() < kFloatEpsilon) return kQuaternionIdentity;
    // Nearly unit inputs can give a cosine just outside [-1, 1].
    const float cosine = std::clamp(Vector3::Dot(a, b), -1.0f, 1.0f);
    QUATERNION out;
    return out.rotationAxis(axis, std::acos(cosine));
}

}  // namespace math
}  // namespace qe

// Leans AXIS_Z by spreadAngle toward the horizontal direction at aroundAngle, then carries it by
// the rotation that takes AXIS_Z onto axis.
qe::math::Vector3 makeConeDirection(const qe::math::Vector3& axis, float aroundAngle, float spreadAngle)
{
    using namespace qe::math;
    // side lies halfway between Z and the around direction, so Z × side is the horizontal axis
    // perpendicular to it. Example: aroundAngle 0 gives side (0.707, 0, 0.707) and leanAxis (0,
    // 0.707, 0).
    Vector3 side = Vector3(std::cos(aroundAngle), std::sin(aroundAngle), 0.0f) + AXIS_Z;
    side.normalize();
    Vector3 leanAxis;
    Vector3::Cross(leanAxis, AXIS_Z, side);

    QUATERNION lean;
    if (leanAxis.lengthSq() > kFloatEpsilon) lean.rotationAxis(leanAxis, spreadAngle);
    // The lean applies first, then the rotation onto axis, following D3DX's multiply order.
    const QUATERNION rotation = QUATERNION::Multiply(lean, rotationBetween(AXIS_Z, axis));

    Matrix rotationMatrix;
    rotationMatrix.fromQuat(rotation);
    Vector3 out;
    // Only the rotation is applied, because the normal transform ignores translation.
    D3DXVec3TransformNormal(&out, &AXIS_Z, &rotationMatrix);
    return out;
}
