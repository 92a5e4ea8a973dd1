// The D3DX math layer against hand-computed Direct3D 9 results.
#include "d3dxmath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace d3dx;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTolerance = 1e-5f;

void expectVector(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float eps = kTolerance)
{
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

// Checks all 16 elements and names the row and column of a mismatch.
void expectMatrix(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float eps = kTolerance)
{
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            EXPECT_NEAR(actual.m[row][col], expected.m[row][col], eps) << "row " << row << " col " << col;
        }
    }
}

// q and -q are the same rotation.
void expectSameRotation(const D3DXQUATERNION& actual, const D3DXQUATERNION& expected)
{
    // A negative dot means the two point opposite ways in 4D, so expected is flipped before
    // comparing.
    const float sign = D3DXQuaternionDot(&actual, &expected) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(actual.x, sign * expected.x, kTolerance);
    EXPECT_NEAR(actual.y, sign * expected.y, kTolerance);
    EXPECT_NEAR(actual.z, sign * expected.z, kTolerance);
    EXPECT_NEAR(actual.w, sign * expected.w, kTolerance);
}

D3DXQUATERNION axisRotation(D3DXVECTOR3 axis, float angle)
{
    D3DXQUATERNION q;
    D3DXQuaternionRotationAxis(&q, &axis, angle);
    return q;
}

// With row vectors, s * r * t scales first, then rotates, then translates.
D3DXMATRIX compose(const D3DXVECTOR3& scale, const D3DXQUATERNION& rotation, const D3DXVECTOR3& position)
{
    D3DXMATRIX s, r, t, out;
    D3DXMatrixScaling(&s, scale.x, scale.y, scale.z);
    D3DXMatrixRotationQuaternion(&r, &rotation);
    D3DXMatrixTranslation(&t, position.x, position.y, position.z);
    return out = s * r * t;
}

TEST(D3dxMath, ComposeAndDecomposeRoundTrip)
{
    struct Case {
        D3DXVECTOR3 scale;
        D3DXQUATERNION rotation;
        D3DXVECTOR3 position;
    };
    // Each matrix must decompose back into its parts; the rotation may come back negated, which
    // expectSameRotation accepts.
    const Case cases[] = {
        {{1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0}},
        {{2, 3, 4}, axisRotation({0, 1, 0}, 0.7f), {10, -20, 30}},
        {{0.5f, 0.5f, 0.5f}, axisRotation({1, 1, 0}, 2.5f), {-1, 2, -3}},
        // 180° turns take the small-trace branches of the matrix-to-quaternion conversion.
        {{1, 2, 1}, axisRotation({1, 0, 0}, kPi), {0, 0, 5}},
        {{3, 1, 1}, axisRotation({0, 1, 0}, kPi), {1, 0, 0}},
        {{1, 1, 7}, axisRotation({0, 0, 1}, kPi), {0, 4, 0}},
    };
    for (const Case& c : cases) {
        const D3DXMATRIX m = compose(c.scale, c.rotation, c.position);
        D3DXVECTOR3 scale, position;
        D3DXQUATERNION rotation;
        ASSERT_EQ(D3DXMatrixDecompose(&scale, &rotation, &position, &m), D3D_OK);
        expectVector(scale, c.scale);
        expectVector(position, c.position);
        expectSameRotation(rotation, c.rotation);
    }
}

TEST(D3dxMath, DecomposeOfZeroScaleFails)
{
    D3DXMATRIX m;
    // Y scale 0 and x translation 7: decompose fails, but the test expects scale and position
    // written and the rotation left at its 9s.
    D3DXMatrixScaling(&m, 2, 0, 1);
    m._41 = 7;
    D3DXVECTOR3 scale, position;
    D3DXQUATERNION rotation(9, 9, 9, 9);
    EXPECT_EQ(D3DXMatrixDecompose(&scale, &rotation, &position, &m), D3DERR_INVALIDCALL);
    expectVector(scale, {2, 0, 1});
    expectVector(position, {7, 0, 0});
    EXPECT_EQ(rotation, D3DXQUATERNION(9, 9, 9, 9));
}

TEST(D3dxMath, MatrixProductAppliesLeftFactorFirst)
{
    D3DXMATRIX scaling, translation;
    D3DXMatrixScaling(&scaling, 2, 2, 2);
    D3DXMatrixTranslation(&translation, 10, 0, 0);
    const D3DXVECTOR3 point(1, 0, 0);
    D3DXVECTOR3 out;

    // (1, 0, 0) × 2 = (2, 0, 0), plus 10 gives 12; moving first gives (11, 0, 0) × 2 = 22.
    const D3DXMATRIX scaleThenMove = scaling * translation;
    expectVector(*D3DXVec3TransformCoord(&out, &point, &scaleThenMove), {12, 0, 0});
    const D3DXMATRIX moveThenScale = translation * scaling;
    expectVector(*D3DXVec3TransformCoord(&out, &point, &moveThenScale), {22, 0, 0});
}

TEST(D3dxMath, QuaternionProductIsFirstArgumentThenSecond)
{
    const D3DXQUATERNION aboutX = axisRotation({1, 0, 0}, kPi / 2);
    const D3DXQUATERNION aboutY = axisRotation({0, 1, 0}, kPi / 2);
    D3DXQUATERNION product;
    // D3DXQuaternionMultiply(&out, a, b) gives rotation a followed by rotation b.
    D3DXQuaternionMultiply(&product, &aboutX, &aboutY);

    // +Y turns onto +Z about X, then +Z onto +X about Y.
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &product);
    const D3DXVECTOR3 up(0, 1, 0);
    D3DXVECTOR3 out;
    expectVector(*D3DXVec3TransformNormal(&out, &up, &m), {1, 0, 0});

    // The same as multiplying the rotation matrices in that order.
    D3DXMATRIX mx, my;
    D3DXMatrixRotationQuaternion(&mx, &aboutX);
    D3DXMatrixRotationQuaternion(&my, &aboutY);
    expectMatrix(m, mx * my);

    // In Hamilton terms: aboutY · aboutX.
    const float h = std::sqrt(0.5f);
    // Hamilton product of (0, h, 0, h) and (h, 0, 0, h): w = h², vector h(h, 0, 0) + h(0, h, 0) +
    // (0, h, 0) × (h, 0, 0) = (h², h², -h²).
    const D3DXQUATERNION hamilton(h * h, h * h, -h * h, h * h);
    expectSameRotation(product, hamilton);
    // The * operator gives the same product as D3DXQuaternionMultiply.
    expectSameRotation(aboutX * aboutY, product);
}

TEST(D3dxMath, SlerpMidpointAndEnds)
{
    const D3DXQUATERNION identity(0, 0, 0, 1);
    const D3DXQUATERNION quarter = axisRotation({0, 0, 1}, kPi / 2);
    D3DXQUATERNION out;

    expectSameRotation(*D3DXQuaternionSlerp(&out, &identity, &quarter, 0.5f), axisRotation({0, 0, 1}, kPi / 4));
    expectSameRotation(*D3DXQuaternionSlerp(&out, &identity, &quarter, 0.0f), identity);
    expectSameRotation(*D3DXQuaternionSlerp(&out, &identity, &quarter, 1.0f), quarter);
    // The shorter arc is taken when the second quaternion is on the far side.
    const D3DXQUATERNION farSide = -quarter;
    expectSameRotation(*D3DXQuaternionSlerp(&out, &identity, &farSide, 0.5f), axisRotation({0, 0, 1}, kPi / 4));
    // Nearly equal rotations blend linearly.
    const D3DXQUATERNION tiny = axisRotation({0, 0, 1}, 1e-4f);
    // 1e-4 rad halves to 5e-5 rad.
    expectSameRotation(*D3DXQuaternionSlerp(&out, &identity, &tiny, 0.5f), axisRotation({0, 0, 1}, 5e-5f));
}

TEST(D3dxMath, LookAtAgainstHandComputedMatrices)
{
    struct Case {
        bool rightHanded;
        D3DXVECTOR3 eye, at, up;
        D3DXMATRIX expected;
    };
    // Right-handed, eye (10, 0, 0): z is eye - at normalised, (1, 0, 0); x = up × z = (0, 0, -1);
    // y = z × x = (0, 1, 0). The axes fill the columns and the last row holds -dot(axis, eye),
    // here (0, 0, -10). Left-handed uses z = at - eye.
    const Case cases[] = {
        {true, {0, 0, 10}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -10, 1}},
        {true, {10, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, -10, 1}},
        {false, {0, 0, -10}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1}},
        {false, {0, 5, 0}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 5, 1}},
    };
    for (const Case& c : cases) {
        D3DXMATRIX view;
        if (c.rightHanded) {
            D3DXMatrixLookAtRH(&view, &c.eye, &c.at, &c.up);
        } else {
            D3DXMatrixLookAtLH(&view, &c.eye, &c.at, &c.up);
        }
        expectMatrix(view, c.expected);
    }
}

TEST(D3dxMath, ProjectionsMapNearAndFarToClipDepthZeroAndOne)
{
    D3DXMATRIX rh, lh;
    D3DXMatrixPerspectiveFovRH(&rh, kPi / 2, 2.0f, 1.0f, 101.0f);
    // Field of view π/2 gives yScale 1 and xScale 1 / aspect = 0.5; near 1, far 101 give RH depth
    // terms far / (near - far) = -1.01 and near·far / (near - far) = -1.01, and LH 1.01 and -1.01.
    expectMatrix(rh, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.01f, -1, 0, 0, -1.01f, 0});
    D3DXMatrixPerspectiveFovLH(&lh, kPi / 2, 2.0f, 1.0f, 101.0f);
    expectMatrix(lh, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0});

    struct Case {
        const D3DXMATRIX* projection;
        D3DXVECTOR3 viewPoint, clip;
    };
    D3DXMATRIX ortho, orthoOffCenter;
    D3DXMatrixOrthoRH(&ortho, 4, 2, 1, 11);
    D3DXMatrixOrthoOffCenterLH(&orthoOffCenter, 0, 10, -2, 2, 5, 10);
    // RH at z -101: z' = 101 × 1.01 - 1.01 = 101 and w = 101, so depth 1; at z -1, z' = 1.01 -
    // 1.01 = 0. The orthographic cases map the box edges to ±1 in x and y and to 0 and 1 in depth.
    const Case cases[] = {
        {&rh, {0, 0, -1}, {0, 0, 0}},
        {&rh, {0, 0, -101}, {0, 0, 1}},
        {&rh, {2, 1, -1}, {1, 1, 0}},  // the edge of the 90° view
        {&lh, {0, 0, 1}, {0, 0, 0}},
        {&lh, {0, 0, 101}, {0, 0, 1}},
        {&ortho, {2, 1, -1}, {1, 1, 0}},
        {&ortho, {-2, -1, -11}, {-1, -1, 1}},
        {&orthoOffCenter, {0, -2, 5}, {-1, -1, 0}},
        {&orthoOffCenter, {10, 2, 10}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        D3DXVECTOR3 out;
        expectVector(*D3DXVec3TransformCoord(&out, &c.viewPoint, c.projection), c.clip);
    }
}

TEST(D3dxMath, InverseOfRegularMatrices)
{
    // The first determinant is 2 × 3 × 4 = 24 times the rotation's 1; the third has a nonzero _14,
    // so its last column is not (0, 0, 0, 1).
    const D3DXMATRIX cases[] = {
        compose({2, 3, 4}, axisRotation({1, 2, 3}, 0.9f), {5, -6, 7}),
        {1, 2, 0, 0, 0, 1, 3, 0, 4, 0, 1, 0, 1, 1, 1, 1},
        {2, 0, 0, 1, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 5},  // fourth column in use
    };
    for (const D3DXMATRIX& m : cases) {
        D3DXMATRIX inverse, product, identity;
        float determinant = 0.0f;
        ASSERT_NE(D3DXMatrixInverse(&inverse, &determinant, &m), nullptr);
        EXPECT_NEAR(determinant, D3DXMatrixDeterminant(&m), 1e-3f);
        // m × inverse must be the identity within 1e-4.
        expectMatrix(product = m * inverse, *D3DXMatrixIdentity(&identity), 1e-4f);
    }
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, 2, 3, 4);
    float determinant = 0.0f;
    // Source and destination are the same matrix: determinant 2 × 3 × 4 = 24, and _22 becomes 1/3.
    D3DXMatrixInverse(&scaling, &determinant, &scaling);  // in place
    EXPECT_FLOAT_EQ(determinant, 24.0f);
    EXPECT_FLOAT_EQ(scaling._22, 1.0f / 3.0f);
}

TEST(D3dxMath, InverseOfSingularMatrixIsReported)
{
    const D3DXMATRIX singular[] = {
        {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},     // a zero row
        {1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 0, 0, 0, 1},     // two parallel rows
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const D3DXMATRIX& m : singular) {
        // out holds 1 to 16 and determinant 99, so the test sees that a singular input sets the
        // determinant to 0 yet leaves out untouched; a null determinant pointer is also accepted.
        D3DXMATRIX out(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
        const D3DXMATRIX before = out;
        float determinant = 99.0f;
        EXPECT_EQ(D3DXMatrixInverse(&out, &determinant, &m), nullptr);
        EXPECT_EQ(determinant, 0.0f);
        EXPECT_EQ(out, before);
        EXPECT_EQ(D3DXMatrixInverse(&out, nullptr, &m), nullptr);
    }
}

TEST(D3dxMath, RotationFormsAgree)
{
    // Axis-angle matrix, quaternion matrix and the single-axis matrices.
    struct Case {
        D3DXVECTOR3 axis;
        float angle;
        // Captureless lambdas convert to plain function pointers, one per axis.
        D3DXMATRIX (*single)(float);
    };
    // Axes (0, 3, 0) and (0, 0, 0.5) are not unit length, yet the results must match the
    // single-axis matrices.
    const Case cases[] = {
        {{1, 0, 0}, 0.6f, [](float a) { D3DXMATRIX m; return *D3DXMatrixRotationX(&m, a); }},
        {{0, 3, 0}, -1.2f, [](float a) { D3DXMATRIX m; return *D3DXMatrixRotationY(&m, a); }},
        {{0, 0, 0.5f}, 2.0f, [](float a) { D3DXMATRIX m; return *D3DXMatrixRotationZ(&m, a); }},
    };
    for (const Case& c : cases) {
        D3DXMATRIX fromAxis, fromQuaternion;
        D3DXMatrixRotationAxis(&fromAxis, &c.axis, c.angle);
        const D3DXQUATERNION q = axisRotation(c.axis, c.angle);
        D3DXMatrixRotationQuaternion(&fromQuaternion, &q);
        expectMatrix(fromAxis, c.single(c.angle));
        expectMatrix(fromQuaternion, c.single(c.angle));
        D3DXQUATERNION back;
        // Converting the axis-angle matrix back gives q, up to sign.
        expectSameRotation(*D3DXQuaternionRotationMatrix(&back, &fromAxis), q);
    }
    // Right-handed sense: a quarter turn about X takes +Y to +Z.
    D3DXMATRIX rx;
    D3DXMatrixRotationX(&rx, kPi / 2);
    const D3DXVECTOR3 up(0, 1, 0);
    D3DXVECTOR3 out;
    expectVector(*D3DXVec3TransformNormal(&out, &up, &rx), {0, 0, 1});
}

TEST(D3dxMath, YawPitchRollIsRollThenPitchThenYaw)
{
    const float yaw = 0.4f, pitch = -0.9f, roll = 1.3f;
    D3DXMATRIX fromAngles, rz, rxm, ry, fromQuaternion;
    D3DXMatrixRotationYawPitchRoll(&fromAngles, yaw, pitch, roll);
    D3DXMatrixRotationZ(&rz, roll);
    D3DXMatrixRotationX(&rxm, pitch);
    D3DXMatrixRotationY(&ry, yaw);
    // With row vectors, rz * rxm * ry applies roll about Z, then pitch about X, then yaw about Y.
    expectMatrix(fromAngles, rz * rxm * ry);

    D3DXQUATERNION q;
    D3DXQuaternionRotationYawPitchRoll(&q, yaw, pitch, roll);
    // The quaternion built from the same angles must give the same matrix.
    expectMatrix(*D3DXMatrixRotationQuaternion(&fromQuaternion, &q), fromAngles);
}

TEST(D3dxMath, TransformationMatchesScaleRotateTranslate)
{
    const D3DXVECTOR3 scale(2, 1, 3), position(4, 5, 6);
    const D3DXQUATERNION rotation = axisRotation({0, 1, 1}, 0.8f);
    D3DXMATRIX m;
    // Null scaling centre, scaling rotation and rotation centre reduce this to scale, rotate,
    // translate, matching compose.
    D3DXMatrixTransformation(&m, nullptr, nullptr, &scale, nullptr, &rotation, &position);
    expectMatrix(m, compose(scale, rotation, position));

    // Rotation about a centre keeps the centre in place.
    const D3DXVECTOR3 centre(1, 1, 1);
    // Scale 1, rotation about centre and no translation: the centre maps to itself.
    D3DXMatrixAffineTransformation(&m, 1.0f, &centre, &rotation, nullptr);
    D3DXVECTOR3 out;
    expectVector(*D3DXVec3TransformCoord(&out, &centre, &m), centre);
}

TEST(D3dxMath, ReflectionAndPlaneIntersection)
{
    struct Case {
        D3DXPLANE plane;
        D3DXVECTOR3 point, mirrored;
    };
    // Plane (0, 2, 0, -4) is 2y - 4 = 0, so y = 2; y 5 lies 3 above, so the mirror is y -1. Plane
    // (1, 0, 0, 1) is x = -1, and x 1 maps to -3.
    const Case cases[] = {
        {{0, 1, 0, 0}, {1, 2, 3}, {1, -2, 3}},
        {{0, 2, 0, -4}, {0, 5, 0}, {0, -1, 0}},  // y = 2, not normalised
        {{1, 0, 0, 1}, {1, 7, 0}, {-3, 7, 0}},   // x = -1
    };
    for (const Case& c : cases) {
        D3DXMATRIX reflect;
        D3DXMatrixReflect(&reflect, &c.plane);
        D3DXVECTOR3 out;
        expectVector(*D3DXVec3TransformCoord(&out, &c.point, &reflect), c.mirrored);
    }

    D3DXPLANE ground;
    const D3DXVECTOR3 origin(0, 2, 0), normal(0, 1, 0);
    // d = -dot(point, normal) = -2, giving y - 2 = 0.
    D3DXPlaneFromPointNormal(&ground, &origin, &normal);
    EXPECT_EQ(ground, D3DXPLANE(0, 1, 0, -2));
    const D3DXVECTOR3 a(1, 5, 1), b(2, 4, 1), sideways(3, 5, 1);
    D3DXVECTOR3 hit;
    // The line from a moves (1, -1, 0) per unit of t; from y 5 it needs t = 3 to reach y 2 at (4,
    // 2, 1), past b at t = 1.
    ASSERT_NE(D3DXPlaneIntersectLine(&hit, &ground, &a, &b), nullptr);  // beyond the segment
    expectVector(hit, {4, 2, 1});
    // a to sideways runs along y = 5, parallel to the plane, so nothing is returned.
    EXPECT_EQ(D3DXPlaneIntersectLine(&hit, &ground, &a, &sideways), nullptr);
}

TEST(D3dxMath, VectorEdgeCases)
{
    const D3DXVECTOR3 zero(0, 0, 0);
    D3DXVECTOR3 out(5, 5, 5);
    // A zero vector normalises to zero, overwriting out's 5s.
    EXPECT_EQ(*D3DXVec3Normalize(&out, &zero), zero);

    // The coordinate transform divides by w.
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, 1, 1, 1);
    // w = 2: the coordinate transform divides (2, 4, 6) by it to (1, 2, 3); the normal transform
    // ignores the last row and column and keeps (2, 4, 6).
    m._44 = 2.0f;
    const D3DXVECTOR3 point(2, 4, 6);
    expectVector(*D3DXVec3TransformCoord(&out, &point, &m), {1, 2, 3});
    expectVector(*D3DXVec3TransformNormal(&out, &point, &m), {2, 4, 6});

    const D3DXVECTOR3 a(0, 0, 0), b(10, -10, 4);
    // 0.25 of the way from 0 to (10, -10, 4) is (2.5, -2.5, 1).
    expectVector(*D3DXVec3Lerp(&out, &a, &b, 0.25f), {2.5f, -2.5f, 1});
    const D3DXVECTOR3 p0(0, 0, 0), p1(1, 0, 0), p2(2, 0, 0), p3(3, 0, 0);
    // Evenly spaced points on a line make the spline linear, so s = 0.5 lands midway between p1
    // and p2, at 1.5.
    expectVector(*D3DXVec3CatmullRom(&out, &p0, &p1, &p2, &p3, 0.5f), {1.5f, 0, 0});
}

}  // namespace
