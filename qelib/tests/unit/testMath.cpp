// Engine math types and helpers.
#include "qeDebug.h"
#include "qeMath.h"
#include "qeRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using qe::math::Matrix;
using qe::math::QUATERNION;
using qe::math::Transform;
using qe::math::Vector3;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTolerance = 1e-5f;

// Compares componentwise within eps, so rounding from normalisation or trigonometry passes.
void expectVector(const Vector3& actual, const Vector3& expected, float eps = kTolerance)
{
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

// Compares raw components, so q and -q count as different here.
void expectQuaternion(const QUATERNION& actual, const QUATERNION& expected)
{
    EXPECT_NEAR(actual.x, expected.x, kTolerance);
    EXPECT_NEAR(actual.y, expected.y, kTolerance);
    EXPECT_NEAR(actual.z, expected.z, kTolerance);
    EXPECT_NEAR(actual.w, expected.w, kTolerance);
}

QUATERNION axisRotation(const Vector3& axis, float angle)
{
    QUATERNION q;
    return q.rotationAxis(axis, angle);
}

// Reads the first three entries of a matrix row; the frame tests store one axis per row.
Vector3 row(const Matrix& m, int index) { return Vector3(m.m[index][0], m.m[index][1], m.m[index][2]); }

TEST(MathEdges, SafeNormalize)
{
    struct Case {
        Vector3 in, expected;
    };
    // 1e-8 along X is treated as zero length and gives the zero vector, as the zero vector does;
    // (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
    const Case cases[] = {
        {{1e-8f, 0, 0}, {0, 0, 0}},
        {{0, 3, 4}, {0, 0.6f, 0.8f}},
        {{0, 0, 0}, {0, 0, 0}},
        {{-2, 0, 0}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        // out starts at 9s so a result left unwritten would show; the second call passes the same
        // vector as source and target.
        Vector3 out(9, 9, 9);
        expectVector(qe::math::safeNormalize(out, c.in), c.expected);
        Vector3 inPlace = c.in;
        expectVector(qe::math::safeNormalize(inPlace, inPlace), c.expected);
    }
}

TEST(MathEdges, QuaternionFromAxisIndex)
{
    qe::diag::Capture capture;
    // out holds a marker so the test can see that a bad index writes nothing.
    QUATERNION out(1, 2, 3, 4);
    EXPECT_FALSE(qe::math::quaternionFromAxisIndex(out, 3, 1.0f));
    EXPECT_FALSE(qe::math::quaternionFromAxisIndex(out, -1, 1.0f));
    EXPECT_EQ(out, QUATERNION(1, 2, 3, 4));
    // Each bad index records exactly one failed check.
    ASSERT_EQ(capture.failedChecks().size(), 2u);
    EXPECT_TRUE(capture.contains("軸の指定が不正"));

    // Indices 0 to 2 select kUnitAxes[index] as the rotation axis.
    for (int index = 0; index < 3; ++index) {
        EXPECT_TRUE(qe::math::quaternionFromAxisIndex(out, index, kPi / 3));
        expectQuaternion(out, axisRotation(qe::math::kUnitAxes[index], kPi / 3));
    }
}

TEST(MathEdges, RotationBetween)
{
    struct Case {
        Vector3 from, to;
        QUATERNION expected;
    };
    const float h = std::sqrt(0.5f);
    // +Y onto +Z is a quarter turn about +X, (sin 45°, 0, 0, cos 45°) = (h, 0, 0, h); +X onto +Y
    // is (0, 0, h, h) about +Z. (0, 2, 0) shows inputs of any length are accepted.
    const Case cases[] = {
        {{1, 0, 0}, {-1, 0, 0}, {0, 0, 0, 1}},  // opposite: identity
        {{0, 2, 0}, {0, 0, 1}, {h, 0, 0, h}},   // normalised, quarter turn about +X
        {{3, 0, 0}, {5, 0, 0}, {0, 0, 0, 1}},   // parallel
        {{0, 0, 0}, {0, 1, 0}, {0, 0, 0, 1}},   // zero length
        {{1, 0, 0}, {0, 1, 0}, {0, 0, h, h}},
    };
    for (const Case& c : cases) expectQuaternion(qe::math::rotationBetween(c.from, c.to), c.expected);
}

TEST(MathEdges, RotationBetweenNearlyUnitParallelVectorsGivesNoNaN)
{
    // Both are within 0.001 of unit length, so they are used as they are; the
    // cross product is above FLT_EPSILON but the dot product exceeds 1.
    const Vector3 from(1.0004f, 0.0f, 0.0f);
    const Vector3 to(1.0004f, 0.0005f, 0.0f);
    // The dot is 1.0004 × 1.0004 ≈ 1.0008; the assertion guards the test's premise before
    // rotationBetween is called.
    ASSERT_GT(Vector3::Dot(from, to), 1.0f);
    const QUATERNION q = qe::math::rotationBetween(from, to);
    EXPECT_FALSE(std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z) || std::isnan(q.w));
    // The result must be the identity, the same as for exactly parallel vectors.
    expectQuaternion(q, QUATERNION(0, 0, 0, 1));
}

TEST(MathEdges, FrameFromDirection)
{
    // |d.x| > 0.975 switches the auxiliary vector to +Z.
    Matrix frame;
    // With the direction as the Y axis (index 1) and +Z auxiliary, row 0 is direction × Z = (0.1,
    // -0.99, 0) normalised, and row 2 is row 0 × row 1, whose z is (0.01 + 0.9801) / 0.9901 = 1.
    const Vector3 direction(0.99f, 0.1f, 0.0f);
    qe::math::frameFromDirection(frame, direction, 1);
    expectVector(row(frame, 1), direction.makeNormalize());
    expectVector(row(frame, 0), Vector3(0.1f, -0.99f, 0.0f).makeNormalize());
    expectVector(row(frame, 2), {0, 0, 1});
    // _44 is 1 and _14, _41 are 0, as in an identity.
    EXPECT_EQ(frame._44, 1.0f);
    EXPECT_EQ(frame._14, 0.0f);
    EXPECT_EQ(frame._41, 0.0f);

    // Direction +Z as the Z axis (index 2) gives the identity basis.
    qe::math::frameFromDirection(frame, Vector3(0, 0, 5), 2);
    for (int i = 0; i < 3; ++i) expectVector(row(frame, i), qe::math::kUnitAxes[i]);

    // The Y axis along +Y, with the auxiliary +X.
    qe::math::frameFromDirection(frame, Vector3(0, 3, 0), 1);
    // Row 0 = (0, 1, 0) × (1, 0, 0) = (0, 0, -1); row 2 = row 0 × row 1 = (1, 0, 0).
    expectVector(row(frame, 0), {0, 0, -1});
    expectVector(row(frame, 1), {0, 1, 0});
    expectVector(row(frame, 2), {1, 0, 0});
}

TEST(MathEdges, FrameFromDirectionRejectsBadAxisIndex)
{
    qe::diag::Capture capture;
    Matrix frame;
    // _11 is a marker: index 3 must leave the frame unwritten and log the axis diagnostic.
    frame._11 = 7.0f;
    qe::math::frameFromDirection(frame, Vector3(0, 1, 0), 3);
    EXPECT_EQ(frame._11, 7.0f);
    EXPECT_TRUE(capture.contains("軸の指定が不正"));
}

TEST(MathEdges, GradientNoise)
{
    // The noise is zero at whole numbers, negative ones included.
    for (const double x : {0.0, 1.0, -3.0, 100.0, 12345.0, -4095.0}) EXPECT_EQ(qe::math::gradientNoise(x), 0.0f) << x;

    float largest = 0.0f;
    bool varies = false;
    // 2000 samples from -100 to 639.63 in steps of 0.37: each value repeats on a second call, none
    // exceeds 0.5 in magnitude and at least one is nonzero.
    for (int i = 0; i < 2000; ++i) {
        const double x = i * 0.37 - 100.0;
        const float value = qe::math::gradientNoise(x);
        EXPECT_EQ(qe::math::gradientNoise(x), value);
        largest = std::max(largest, std::fabs(value));
        varies = varies || value != 0.0f;
    }
    EXPECT_LE(largest, 0.5f);
    EXPECT_TRUE(varies);

    // Far out of range and NaN stay finite.
    for (const double x : {1e30, -1e30, -5000.5, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_TRUE(std::isfinite(qe::math::gradientNoise(x))) << x;
    }
}

TEST(MathEdges, TransformLerp)
{
    // Default transforms have scale 1, identity rotation and zero translation, so at t = 0.5 scale
    // is (1 + 3) / 2 = 2, translation half of (10, -4, 2) and rotation half of the 90° turn about
    // Y.
    Transform from, to, out;
    to.scale = Vector3(3, 3, 3);
    to.rotation = axisRotation({0, 1, 0}, kPi / 2);
    to.translation = Vector3(10, -4, 2);

    Transform::lerp(from, to, 0.5f, out);
    expectVector(out.scale, {2, 2, 2});
    expectVector(out.translation, {5, -2, 1});
    expectQuaternion(out.rotation, axisRotation({0, 1, 0}, kPi / 4));

    // The ends must reproduce from and to within tolerance.
    Transform::lerp(from, to, 0.0f, out);
    expectVector(out.scale, from.scale);
    expectQuaternion(out.rotation, from.rotation);
    Transform::lerp(from, to, 1.0f, out);
    expectVector(out.translation, to.translation);
    expectQuaternion(out.rotation, to.rotation);
}

TEST(MathEdges, ComposeScalesRotatesThenMoves)
{
    struct Case {
        Vector3 scale;
        QUATERNION rotation;
        Vector3 position, point, expected;
    };
    // Second case: (1, 0, 0) scaled by (2, 1, 1) is (2, 0, 0), turned 90° about Z is (0, 2, 0),
    // moved by (0, 0, 5) is (0, 2, 5).
    const Case cases[] = {
        {{2, 2, 2}, {0, 0, 0, 1}, {10, 0, 0}, {1, 0, 0}, {12, 0, 0}},
        {{2, 1, 1}, axisRotation({0, 0, 1}, kPi / 2), {0, 0, 5}, {1, 0, 0}, {0, 2, 5}},
    };
    // composeMatrix, Matrix::compose and Transform::toMatrix must agree; p is reset before each
    // because transformCoord changes the vector it is called on.
    for (const Case& c : cases) {
        Vector3 p = c.point;
        expectVector(p.transformCoord(qe::math::composeMatrix(c.scale, c.rotation, c.position)), c.expected);
        Matrix m;
        p = c.point;
        expectVector(p.transformCoord(m.compose(c.scale, c.rotation, c.position)), c.expected);
        Transform t;
        t.scale = c.scale;
        t.rotation = c.rotation;
        t.translation = c.position;
        p = c.point;
        expectVector(p.transformCoord(t.toMatrix()), c.expected);
    }
}

TEST(MathEdges, Saturate)
{
    struct Case {
        float in, expected;
    };
    // Out-of-range values clamp to 0 or 1, and NaN maps to 0.
    const Case cases[] = {{-0.5f, 0}, {1.5f, 1}, {0.25f, 0.25f}, {0, 0}, {1, 1},
                          {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) EXPECT_EQ(qe::math::saturate(c.in), c.expected) << c.in;
}

TEST(MathTypes, Defaults)
{
    EXPECT_EQ(Vector3(), Vector3(0, 0, 0));
    Vector3 vectors[4];
    for (const Vector3& v : vectors) EXPECT_EQ(v, Vector3(0, 0, 0));
    // A default quaternion is the identity, (0, 0, 0, 1).
    EXPECT_EQ(QUATERNION(), QUATERNION(0, 0, 0, 1));
    EXPECT_TRUE(d3dx::D3DXMatrixIsIdentity(&qe::math::kMatrixIdentity));
    const Transform t;
    EXPECT_EQ(t.scale, Vector3(1, 1, 1));
    EXPECT_EQ(t.rotation, QUATERNION(0, 0, 0, 1));
    EXPECT_EQ(t.translation, Vector3(0, 0, 0));
    // The sizes pin a packed layout of 3, 4 and 16 floats, which the pointer walk below relies on.
    EXPECT_EQ(sizeof(Vector3), 12u);
    EXPECT_EQ(sizeof(QUATERNION), 16u);
    EXPECT_EQ(sizeof(Matrix), 64u);
    // The unit axes form the 3 x 3 identity in memory.
    const float* axes = &qe::math::kUnitAxes[0].x;
    // Of the nine floats, entries 0, 4 and 8 form the diagonal, where i % 4 == 0.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(axes[i], i % 4 == 0 ? 1.0f : 0.0f);
}

TEST(MathTypes, VectorOperations)
{
    const Vector3 a(1, 2, 3), b(4, -5, 6);
    // Dot: 4 - 10 + 18 = 12; cross: (2·6 - 3·(-5), 3·4 - 1·6, 1·(-5) - 2·4) = (27, 6, -13);
    // distance uses the difference (3, -7, 3).
    EXPECT_FLOAT_EQ(Vector3::Dot(a, b), 12.0f);
    Vector3 out;
    EXPECT_EQ(Vector3::Cross(out, a, b), Vector3(27, 6, -13));
    EXPECT_FLOAT_EQ(Vector3::Distance(a, b), std::sqrt(9.0f + 49.0f + 9.0f));
    EXPECT_EQ(Vector3::Add(out, a, b), Vector3(5, -3, 9));
    EXPECT_EQ(Vector3::Sub(out, a, b), Vector3(-3, 7, -3));
    EXPECT_EQ(Vector3::Scale(out, a, 2), Vector3(2, 4, 6));
    EXPECT_EQ(qe::math::Scale(a, 2), Vector3(2, 4, 6));
    EXPECT_FLOAT_EQ(Vector3(0, 3, 4).length(), 5.0f);

    // Division multiplies by the float reciprocal: 3 / 7 differs from 3 * (1 / 7) in the last bit.
    const float reciprocal = 1.0f / 7.0f;
    EXPECT_EQ((Vector3(3, 3, 3) / 7.0f).x, 3.0f * reciprocal);
    Vector3 divided(3, 3, 3);
    divided /= 7.0f;
    EXPECT_EQ(divided.z, 3.0f * reciprocal);

    Vector3 v(0, 3, 4);
    // makeNormalize returns a new vector and leaves v as it was; normalize changes v.
    const Vector3 unit = v.makeNormalize();
    expectVector(unit, {0, 0.6f, 0.8f});
    EXPECT_EQ(v, Vector3(0, 3, 4));
    v.normalize();
    expectVector(v, {0, 0.6f, 0.8f});

    Vector3 n(1, 0, 0);
    // transformNormal ignores the translation row. transformCoord changes n in place, so n is (6,
    // 5, 5) afterwards and the scaling gives (12, 15, 20).
    expectVector(n.transformNormal(qe::math::matrixTranslation({5, 5, 5})), {1, 0, 0});
    expectVector(n.transformCoord(qe::math::matrixTranslation({5, 5, 5})), {6, 5, 5});
    expectVector(n.transformCoord(qe::math::matrixScaling({2, 3, 4})), {12, 15, 20});
}

TEST(MathTypes, QuaternionMethods)
{
    QUATERNION q;
    // rotationX, rotationY and rotationZ take degrees: 90 is compared against 90 × 0.017453292
    // radians.
    q.rotationX(90.0f);
    expectQuaternion(q, axisRotation({1, 0, 0}, 90.0f * 0.017453292f));
    q.rotationY(90.0f);
    expectQuaternion(q, axisRotation({0, 1, 0}, kPi / 2));
    q.rotationZ(-45.0f);
    expectQuaternion(q, axisRotation({0, 0, 1}, -kPi / 4));

    // multiply: this rotation, then q.
    QUATERNION turn = axisRotation({1, 0, 0}, kPi / 2);
    // Under the combined turn +Y goes to +Z about X, then to +X about Y.
    turn.multiply(axisRotation({0, 1, 0}, kPi / 2));
    Vector3 up(0, 1, 0);
    Matrix m;
    expectVector(up.transformNormal(m.fromQuat(turn)), {1, 0, 0});
    expectQuaternion(QUATERNION::Multiply(axisRotation({1, 0, 0}, kPi / 2), axisRotation({0, 1, 0}, kPi / 2)), turn);

    QUATERNION back;
    // m still holds the matrix of turn from above, so fromMatrix must give turn back.
    expectQuaternion(back.fromMatrix(m), turn);
    // Half way from identity to 1 rad about Z is 0.5 rad.
    expectQuaternion(QUATERNION::Slerp(QUATERNION(), axisRotation({0, 0, 1}, 1.0f), 0.5f),
                     axisRotation({0, 0, 1}, 0.5f));
    QUATERNION scaled(0, 0, 0, 2);
    // normalize divides (0, 0, 0, 2) by its length 2; identity then resets to (0, 0, 0, 1)
    // whatever the value.
    expectQuaternion(scaled.normalize(), QUATERNION(0, 0, 0, 1));
    expectQuaternion(scaled.identity(), QUATERNION(0, 0, 0, 1));
}

TEST(MathTypes, MatrixInverseKeepsSingularMatrix)
{
    // Scaling by 2 multiplies every element, so _33 is 3 × 2 = 6.
    EXPECT_EQ((qe::math::matrixScaling({1, 2, 3}) * 2.0f)._33, 6.0f);
    Matrix singular = qe::math::matrixScaling({1, 0, 1});
    const Matrix before = singular;
    // A zero Y scale makes the matrix singular: inverse returns false and the matrix is left as it
    // was.
    EXPECT_FALSE(singular.inverse());
    EXPECT_EQ(singular, before);

    Matrix regular = qe::math::composeMatrix({2, 2, 2}, axisRotation({0, 1, 0}, 0.3f), {1, 2, 3});
    const Matrix original = regular;
    EXPECT_TRUE(regular.inverse());
    Matrix product;
    // original × inverse must be the identity within 1e-5.
    Matrix::Multiply(product, original, regular);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f);
    }
}

TEST(MathTypes, TransformFromMatrixAndTransformBy)
{
    Transform t;
    t.scale = Vector3(2, 3, 4);
    t.rotation = axisRotation({0, 0, 1}, 0.5f);
    t.translation = Vector3(1, 2, 3);
    Transform back;
    // fromMatrix splits toMatrix's result back into the same scale, rotation and translation.
    EXPECT_TRUE(back.fromMatrix(t.toMatrix()));
    expectVector(back.scale, t.scale);
    expectQuaternion(back.rotation, t.rotation);
    expectVector(back.translation, t.translation);

    // Translating by (10, 0, 0) moves (1, 2, 3) to (11, 2, 3) and keeps the scale.
    EXPECT_TRUE(back.transformBy(qe::math::matrixTranslation({10, 0, 0})));
    expectVector(back.translation, {11, 2, 3});
    expectVector(back.scale, t.scale);

    // A zero scale keeps the rotation it had.
    Transform flat = t;
    // fromMatrix reports failure yet still writes the scale (0, 1, 1).
    EXPECT_FALSE(flat.fromMatrix(qe::math::matrixScaling({0, 1, 1})));
    EXPECT_EQ(flat.rotation, t.rotation);
    EXPECT_EQ(flat.scale, Vector3(0, 1, 1));
}

TEST(MathHelpers, RandomRangeUsesTheProgramGenerator)
{
    // Seeding with 1 fixes the draws 41, 18467 and 6334. A range of width 32767 returns min plus
    // the raw draw, and (-1, 1) gives -1 + 6334 × 2 / 32767.
    qe::srand(1);
    EXPECT_FLOAT_EQ(qe::math::randomRange(0.0f, 32767.0f), 41.0f);      // first draw 41
    EXPECT_FLOAT_EQ(qe::math::randomRange(10.0f, 10.0f + 32767.0f), 10.0f + 18467.0f);
    EXPECT_FLOAT_EQ(qe::math::randomRange(-1.0f, 1.0f), -1.0f + 6334.0f * 2.0f / 32767.0f);
    // Later draws stay within the closed range [5, 6].
    for (int i = 0; i < 200; ++i) {
        const float value = qe::math::randomRange(5.0f, 6.0f);
        EXPECT_GE(value, 5.0f);
        EXPECT_LE(value, 6.0f);
    }
}

TEST(MathHelpers, ConeDirection)
{
    struct Case {
        Vector3 axis;
        float around, spread;
        Vector3 expected;
    };
    const float s = 0.1f;
    // Around angle 0 leans the axis towards +X and π/2 towards +Y, each by the spread, giving sin
    // and cos components.
    const Case cases[] = {
        {{0, 0, 1}, 0.0f, s, {std::sin(s), 0, std::cos(s)}},       // leans towards +X
        {{0, 0, 1}, kPi / 2, s, {0, std::sin(s), std::cos(s)}},     // leans towards +Y
        {{0, 3, 0}, 0.0f, 0.0f, {0, 1, 0}},                        // no spread: the axis
        {{0, 0, 1}, kPi, 0.0f, {0, 0, 1}},                          // no side axis: no lean
    };
    for (const Case& c : cases) expectVector(makeConeDirection(c.axis, c.around, c.spread), c.expected);
    // Always a unit vector at the spread angle from the axis.
    const Vector3 axis = Vector3(1, 2, -2) / 3.0f;
    const Vector3 direction = makeConeDirection(axis, 1.1f, 0.4f);
    EXPECT_NEAR(direction.length(), 1.0f, kTolerance);
    EXPECT_NEAR(Vector3::Dot(direction, axis), std::cos(0.4f), kTolerance);
}

TEST(Colors, ByteOrderAndConversions)
{
    // The 32-bit value holds r in the low byte and a in the high byte: 0x11223344 gives r 0x44, g
    // 0x33, b 0x22, a 0x11.
    const qe::Color color(0x11223344u);
    EXPECT_EQ(color.r, 0x44);
    EXPECT_EQ(color.g, 0x33);
    EXPECT_EQ(color.b, 0x22);
    EXPECT_EQ(color.a, 0x11);
    EXPECT_EQ(color.value(), 0x11223344u);
    const qe::Color blue(0, 0, 255, 255);
    // Blue (0, 0, 255, 255) is 0xffff0000 both through value() and read straight from memory.
    EXPECT_EQ(blue.value(), 0xffff0000u);
    std::uint32_t raw = 0;
    std::memcpy(&raw, &blue, sizeof raw);
    EXPECT_EQ(raw, 0xffff0000u);  // bytes r, g, b, a in memory

    struct Case {
        qe::ColorFloat in;
        qe::Color expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Conversion clamps to [0, 1], scales by 255 and truncates: 0.5 → 127.5 → 127, 0.999 → 254.745
    // → 254, 0.2 → 51; NaN becomes 0.
    const Case cases[] = {
        {{-0.5f, 0.5f, 1.5f, 1.0f}, {0, 127, 255, 255}},
        {{0.0f, 1.0f, 0.999f, 0.2f}, {0, 255, 254, 51}},
        {{nan, nan, nan, nan}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(qe::Color::fromColorFloat(c.in), c.expected);

    const qe::ColorFloat f = qe::ColorFloat::fromColor(qe::Color(255, 0, 51, 255));
    EXPECT_EQ(f, qe::ColorFloat(1.0f, 0.0f, 51.0f / 255.0f, 1.0f));
    // Default Color and ColorFloat are opaque white.
    EXPECT_EQ(qe::Color(), qe::Color(255, 255, 255, 255));
    EXPECT_EQ(qe::ColorFloat(), qe::ColorFloat(1, 1, 1, 1));
    EXPECT_EQ(qe::Point2(), (qe::Point2{0, 0}));
}

}  // namespace
