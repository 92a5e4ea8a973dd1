// D3DX 9 math with Direct3D 9's conventions. Every function reads its inputs
// before writing, so the output may alias any input.
#include "d3dxmath.h"

#include <cmath>

namespace d3dx {

namespace {

// Cubic Hermite blend of end points v1, v2 and tangents t1, t2. The basis weights h1..h4 give
// exactly v1 at s = 0 (h1 = 1, the rest 0) and exactly v2 at s = 1 (h3 = 1, the rest 0). V only
// needs V * float and V + V, so one template serves the 2D, 3D and 4D vectors.
template <typename V>
V hermite(const V& v1, const V& t1, const V& v2, const V& t2, float s)
{
    const float s2 = s * s;
    const float s3 = s2 * s;
    // h1 + h3 is always 1, so the two end points are mixed by weights that sum to one, while h2
    // and h4 scale the tangents and vanish at both ends.
    const float h1 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const float h2 = s3 - 2.0f * s2 + s;
    const float h3 = -2.0f * s3 + 3.0f * s2;
    const float h4 = s3 - s2;
    return v1 * h1 + t1 * h2 + v2 * h3 + t2 * h4;
}

// Catmull-Rom segment between v1 and v2, with v0 and v3 shaping the tangents. At s = 0 every term
// but 2 * v1 drops out, giving v1. At s = 1 the v0, v1 and v3 coefficients cancel (v1: 2 - 5 + 3 =
// 0) and 2 * v2 remains, giving v2. The tangent at v1 is (v2 - v0) / 2.
template <typename V>
V catmullRom(const V& v0, const V& v1, const V& v2, const V& v3, float s)
{
    const float s2 = s * s;
    const float s3 = s2 * s;
    return (v1 * 2.0f + (v2 - v0) * s + (v0 * 2.0f - v1 * 5.0f + v2 * 4.0f - v3) * s2 +
            (v1 * 3.0f - v0 - v2 * 3.0f + v3) * s3) *
           0.5f;
}

// Barycentric point in the triangle v1, v2, v3: f = g = 0 gives v1, f = 1 and g = 0 gives v2, f =
// 0 and g = 1 gives v3. Points inside the triangle have f >= 0, g >= 0 and f + g <= 1.
template <typename V>
V baryCentric(const V& v1, const V& v2, const V& v3, float f, float g)
{
    return v1 + (v2 - v1) * f + (v3 - v1) * g;
}

// Determinant of the 3 x 3 matrix with rows (a, b, c), (d, e, f), (g, h, i), expanded along its
// first row. For the identity only a * (e * i) survives, giving 1.
float determinant3(float a, float b, float c, float d, float e, float f, float g, float h, float i)
{
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

}  // namespace

// ---- Matrix members ----

D3DXMATRIX::D3DXMATRIX(const float* f)
{
    // Copies 16 floats in row-major order starting at _11. This relies on _11 through _44 being
    // laid out contiguously, and f must point to at least 16 readable floats.
    for (int i = 0; i < 16; ++i) (&_11)[i] = f[i];
}

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& mat)
{
    // D3DXMatrixMultiply builds its product in a temporary before storing it, so passing this as
    // both output and input is allowed. With row vectors, this followed by mat means mat is
    // applied after the current transform.
    D3DXMatrixMultiply(this, this, &mat);
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator+=(const D3DXMATRIX& mat)
{
    // Walks all 16 elements through a pointer to _11, using the same contiguous layout the
    // float-array constructor relies on.
    for (int i = 0; i < 16; ++i) (&_11)[i] += (&mat._11)[i];
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator-=(const D3DXMATRIX& mat)
{
    for (int i = 0; i < 16; ++i) (&_11)[i] -= (&mat._11)[i];
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator*=(float f)
{
    for (int i = 0; i < 16; ++i) (&_11)[i] *= f;
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator/=(float f)
{
    // One reciprocal followed by 16 multiplications, so the result can differ in the last bit from
    // dividing each element by f.
    const float inv = 1.0f / f;
    return *this *= inv;
}

D3DXMATRIX D3DXMATRIX::operator-() const
{
    // Negation is the scalar multiply by -1, so every element, including the bottom-right one,
    // changes sign.
    D3DXMATRIX out = *this;
    return out *= -1.0f;
}

// The product is this on the left and mat on the right. A row vector transformed by the result
// gets this first and mat second.
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& mat) const
{
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, this, &mat);
    return out;
}

D3DXMATRIX D3DXMATRIX::operator+(const D3DXMATRIX& mat) const
{
    D3DXMATRIX out = *this;
    return out += mat;
}

D3DXMATRIX D3DXMATRIX::operator-(const D3DXMATRIX& mat) const
{
    D3DXMATRIX out = *this;
    return out -= mat;
}

D3DXMATRIX D3DXMATRIX::operator*(float f) const
{
    D3DXMATRIX out = *this;
    return out *= f;
}

D3DXMATRIX D3DXMATRIX::operator/(float f) const
{
    D3DXMATRIX out = *this;
    return out /= f;
}

// Exact element-wise comparison with no tolerance. -0.0 equals 0.0, and a matrix holding a NaN is
// unequal even to itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& mat) const
{
    for (int i = 0; i < 16; ++i) {
        if ((&_11)[i] != (&mat._11)[i]) return false;
    }
    return true;
}

// ---- Quaternion members ----

D3DXQUATERNION& D3DXQUATERNION::operator*=(const D3DXQUATERNION& q)
{
    // D3DXQuaternionMultiply copies both inputs before writing, so using this as the output is
    // allowed.
    D3DXQuaternionMultiply(this, this, &q);
    return *this;
}

D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& q) const
{
    D3DXQUATERNION out;
    D3DXQuaternionMultiply(&out, this, &q);
    return out;
}

// ---- 2D vectors ----

float D3DXVec2Length(const D3DXVECTOR2* pV) { return std::sqrt(pV->x * pV->x + pV->y * pV->y); }
// Skips the square root, so it is cheaper when only comparing lengths.
float D3DXVec2LengthSq(const D3DXVECTOR2* pV) { return pV->x * pV->x + pV->y * pV->y; }
float D3DXVec2Dot(const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2) { return pV1->x * pV2->x + pV1->y * pV2->y; }
// z component of the 3D cross product of (x1, y1, 0) and (x2, y2, 0). For example (1, 0) against
// (0, 1) gives 1, and swapping the arguments gives -1.
float D3DXVec2CCW(const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2) { return pV1->x * pV2->y - pV1->y * pV2->x; }

D3DXVECTOR2* D3DXVec2Add(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2)
{
    *pOut = *pV1 + *pV2;
    return pOut;
}

D3DXVECTOR2* D3DXVec2Subtract(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2)
{
    *pOut = *pV1 - *pV2;
    return pOut;
}

// Component-wise minimum. On a tie or a NaN the comparison is false, so pV2's component is taken.
D3DXVECTOR2* D3DXVec2Minimize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2)
{
    *pOut = D3DXVECTOR2(pV1->x < pV2->x ? pV1->x : pV2->x, pV1->y < pV2->y ? pV1->y : pV2->y);
    return pOut;
}

D3DXVECTOR2* D3DXVec2Maximize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2)
{
    *pOut = D3DXVECTOR2(pV1->x > pV2->x ? pV1->x : pV2->x, pV1->y > pV2->y ? pV1->y : pV2->y);
    return pOut;
}

D3DXVECTOR2* D3DXVec2Scale(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, float s)
{
    *pOut = *pV * s;
    return pOut;
}

// s = 0 gives pV1, s = 1 gives pV2, and values outside [0, 1] extrapolate along the same line.
D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2, float s)
{
    *pOut = *pV1 + (*pV2 - *pV1) * s;
    return pOut;
}

D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV)
{
    // A zero-length input yields the zero vector instead of dividing by zero.
    const float length = D3DXVec2Length(pV);
    *pOut = length == 0.0f ? D3DXVECTOR2(0.0f, 0.0f) : D3DXVECTOR2(pV->x / length, pV->y / length);
    return pOut;
}

D3DXVECTOR2* D3DXVec2Hermite(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pT1,
                             const D3DXVECTOR2* pV2, const D3DXVECTOR2* pT2, float s)
{
    *pOut = hermite(*pV1, *pT1, *pV2, *pT2, s);
    return pOut;
}

D3DXVECTOR2* D3DXVec2CatmullRom(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV0, const D3DXVECTOR2* pV1,
                                const D3DXVECTOR2* pV2, const D3DXVECTOR2* pV3, float s)
{
    *pOut = catmullRom(*pV0, *pV1, *pV2, *pV3, s);
    return pOut;
}

D3DXVECTOR2* D3DXVec2BaryCentric(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2,
                                 const D3DXVECTOR2* pV3, float f, float g)
{
    *pOut = baryCentric(*pV1, *pV2, *pV3, f, g);
    return pOut;
}

// Treats the input as the row vector (x, y, 0, 1). The third matrix row is multiplied by 0 and so
// ignored, and the fourth row is added in full as the translation.
D3DXVECTOR4* D3DXVec2Transform(D3DXVECTOR4* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM)
{
    const float x = pV->x, y = pV->y;
    *pOut = D3DXVECTOR4(x * pM->_11 + y * pM->_21 + pM->_41, x * pM->_12 + y * pM->_22 + pM->_42,
                        x * pM->_13 + y * pM->_23 + pM->_43, x * pM->_14 + y * pM->_24 + pM->_44);
    return pOut;
}

// Projects the 4D result back to 2D by dividing x and y by w. For an affine matrix w stays 1 and
// this is plain transformation.
D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM)
{
    D3DXVECTOR4 t;
    D3DXVec2Transform(&t, pV, pM);
    *pOut = D3DXVECTOR2(t.x / t.w, t.y / t.w);
    return pOut;
}

// Treats the input as (x, y, 0, 0), so only the upper-left 2 x 2 block acts: translation and
// projection terms are dropped.
D3DXVECTOR2* D3DXVec2TransformNormal(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM)
{
    const float x = pV->x, y = pV->y;
    *pOut = D3DXVECTOR2(x * pM->_11 + y * pM->_21, x * pM->_12 + y * pM->_22);
    return pOut;
}

// ---- 3D vectors ----

float D3DXVec3Length(const D3DXVECTOR3* pV) { return std::sqrt(D3DXVec3LengthSq(pV)); }
// Squared length, shared by D3DXVec3Length, which takes its square root.
float D3DXVec3LengthSq(const D3DXVECTOR3* pV) { return pV->x * pV->x + pV->y * pV->y + pV->z * pV->z; }

float D3DXVec3Dot(const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    return pV1->x * pV2->x + pV1->y * pV2->y + pV1->z * pV2->z;
}

// Right-hand-rule component formula. For example (1, 0, 0) x (0, 1, 0) = (0, 0, 1), and swapping
// the operands negates the result.
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    *pOut = D3DXVECTOR3(pV1->y * pV2->z - pV1->z * pV2->y, pV1->z * pV2->x - pV1->x * pV2->z,
                        pV1->x * pV2->y - pV1->y * pV2->x);
    return pOut;
}

D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    *pOut = *pV1 + *pV2;
    return pOut;
}

D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    *pOut = *pV1 - *pV2;
    return pOut;
}

// Component-wise minimum. A tie or NaN picks pV2's component, as in the 2D version.
D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    *pOut = D3DXVECTOR3(pV1->x < pV2->x ? pV1->x : pV2->x, pV1->y < pV2->y ? pV1->y : pV2->y,
                        pV1->z < pV2->z ? pV1->z : pV2->z);
    return pOut;
}

D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    *pOut = D3DXVECTOR3(pV1->x > pV2->x ? pV1->x : pV2->x, pV1->y > pV2->y ? pV1->y : pV2->y,
                        pV1->z > pV2->z ? pV1->z : pV2->z);
    return pOut;
}

D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, float s)
{
    *pOut = *pV * s;
    return pOut;
}

D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2, float s)
{
    *pOut = *pV1 + (*pV2 - *pV1) * s;
    return pOut;
}

// The zero vector maps to itself, so callers get no division by zero and no NaN from a zero input.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV)
{
    const float length = D3DXVec3Length(pV);
    if (length == 0.0f) {
        *pOut = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    } else {
        *pOut = D3DXVECTOR3(pV->x / length, pV->y / length, pV->z / length);
    }
    return pOut;
}

D3DXVECTOR3* D3DXVec3Hermite(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pT1,
                             const D3DXVECTOR3* pV2, const D3DXVECTOR3* pT2, float s)
{
    *pOut = hermite(*pV1, *pT1, *pV2, *pT2, s);
    return pOut;
}

D3DXVECTOR3* D3DXVec3CatmullRom(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV0, const D3DXVECTOR3* pV1,
                                const D3DXVECTOR3* pV2, const D3DXVECTOR3* pV3, float s)
{
    *pOut = catmullRom(*pV0, *pV1, *pV2, *pV3, s);
    return pOut;
}

D3DXVECTOR3* D3DXVec3BaryCentric(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2,
                                 const D3DXVECTOR3* pV3, float f, float g)
{
    *pOut = baryCentric(*pV1, *pV2, *pV3, f, g);
    return pOut;
}

// Row vector (x, y, z, 1) times the matrix. The fourth row supplies translation, and the fourth
// column supplies the w used for projection.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    const float x = pV->x, y = pV->y, z = pV->z;
    *pOut = D3DXVECTOR4(x * pM->_11 + y * pM->_21 + z * pM->_31 + pM->_41,
                        x * pM->_12 + y * pM->_22 + z * pM->_32 + pM->_42,
                        x * pM->_13 + y * pM->_23 + z * pM->_33 + pM->_43,
                        x * pM->_14 + y * pM->_24 + z * pM->_34 + pM->_44);
    return pOut;
}

// Perspective divide. Under a perspective matrix from this file, w is the view depth, so x, y and
// z are divided by it.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    D3DXVECTOR4 t;
    D3DXVec3Transform(&t, pV, pM);
    *pOut = D3DXVECTOR3(t.x / t.w, t.y / t.w, t.z / t.w);
    return pOut;
}

// Treats the input as a direction (x, y, z, 0), so translation is ignored. Under non-uniform
// scaling, normals keep perpendicular to their surfaces only if the matrix passed is the inverse
// transpose of the one used for the points.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    const float x = pV->x, y = pV->y, z = pV->z;
    *pOut = D3DXVECTOR3(x * pM->_11 + y * pM->_21 + z * pM->_31, x * pM->_12 + y * pM->_22 + z * pM->_32,
                        x * pM->_13 + y * pM->_23 + z * pM->_33);
    return pOut;
}

namespace {

// Strides are in bytes, so the vectors can sit inside larger vertex records: a packed array uses
// sizeof(D3DXVECTOR3). Element i is read at pV + i * vStride and written at pOut + i * outStride.
// n = 0 writes nothing. transform receives one vector and the matrix per element.
template <typename Transform>
D3DXVECTOR3* transformArray(D3DXVECTOR3* pOut, unsigned outStride, const D3DXVECTOR3* pV, unsigned vStride,
                            const D3DXMATRIX* pM, unsigned n, Transform transform)
{
    auto* out = reinterpret_cast<unsigned char*>(pOut);
    const auto* in = reinterpret_cast<const unsigned char*>(pV);
    for (unsigned i = 0; i < n; ++i) {
        // Byte arithmetic on unsigned char pointers is needed because the strides need not be
        // multiples of the vector size.
        transform(reinterpret_cast<D3DXVECTOR3*>(out + i * outStride),
                  reinterpret_cast<const D3DXVECTOR3*>(in + i * vStride), pM);
    }
    return pOut;
}

}  // namespace

D3DXVECTOR3* D3DXVec3TransformCoordArray(D3DXVECTOR3* pOut, unsigned outStride, const D3DXVECTOR3* pV,
                                         unsigned vStride, const D3DXMATRIX* pM, unsigned n)
{
    // Applies D3DXVec3TransformCoord, including its divide by w, to each of the n strided vectors.
    return transformArray(pOut, outStride, pV, vStride, pM, n, D3DXVec3TransformCoord);
}

D3DXVECTOR3* D3DXVec3TransformNormalArray(D3DXVECTOR3* pOut, unsigned outStride, const D3DXVECTOR3* pV,
                                          unsigned vStride, const D3DXMATRIX* pM, unsigned n)
{
    // Applies D3DXVec3TransformNormal to each vector, so translation plays no part.
    return transformArray(pOut, outStride, pV, vStride, pM, n, D3DXVec3TransformNormal);
}

// ---- 4D vectors ----

float D3DXVec4Length(const D3DXVECTOR4* pV) { return std::sqrt(D3DXVec4LengthSq(pV)); }

// Squared length over all four components, w included.
float D3DXVec4LengthSq(const D3DXVECTOR4* pV)
{
    return pV->x * pV->x + pV->y * pV->y + pV->z * pV->z + pV->w * pV->w;
}

float D3DXVec4Dot(const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2)
{
    return pV1->x * pV2->x + pV1->y * pV2->y + pV1->z * pV2->z + pV1->w * pV2->w;
}

D3DXVECTOR4* D3DXVec4Add(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2)
{
    *pOut = *pV1 + *pV2;
    return pOut;
}

D3DXVECTOR4* D3DXVec4Subtract(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2)
{
    *pOut = *pV1 - *pV2;
    return pOut;
}

D3DXVECTOR4* D3DXVec4Minimize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2)
{
    *pOut = D3DXVECTOR4(pV1->x < pV2->x ? pV1->x : pV2->x, pV1->y < pV2->y ? pV1->y : pV2->y,
                        pV1->z < pV2->z ? pV1->z : pV2->z, pV1->w < pV2->w ? pV1->w : pV2->w);
    return pOut;
}

D3DXVECTOR4* D3DXVec4Maximize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2)
{
    *pOut = D3DXVECTOR4(pV1->x > pV2->x ? pV1->x : pV2->x, pV1->y > pV2->y ? pV1->y : pV2->y,
                        pV1->z > pV2->z ? pV1->z : pV2->z, pV1->w > pV2->w ? pV1->w : pV2->w);
    return pOut;
}

D3DXVECTOR4* D3DXVec4Scale(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, float s)
{
    *pOut = *pV * s;
    return pOut;
}

D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2, float s)
{
    *pOut = *pV1 + (*pV2 - *pV1) * s;
    return pOut;
}

D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV)
{
    const float length = D3DXVec4Length(pV);
    if (length == 0.0f) {
        *pOut = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
    } else {
        *pOut = D3DXVECTOR4(pV->x / length, pV->y / length, pV->z / length, pV->w / length);
    }
    return pOut;
}

D3DXVECTOR4* D3DXVec4Hermite(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pT1,
                             const D3DXVECTOR4* pV2, const D3DXVECTOR4* pT2, float s)
{
    *pOut = hermite(*pV1, *pT1, *pV2, *pT2, s);
    return pOut;
}

D3DXVECTOR4* D3DXVec4CatmullRom(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV0, const D3DXVECTOR4* pV1,
                                const D3DXVECTOR4* pV2, const D3DXVECTOR4* pV3, float s)
{
    *pOut = catmullRom(*pV0, *pV1, *pV2, *pV3, s);
    return pOut;
}

D3DXVECTOR4* D3DXVec4BaryCentric(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2,
                                 const D3DXVECTOR4* pV3, float f, float g)
{
    *pOut = baryCentric(*pV1, *pV2, *pV3, f, g);
    return pOut;
}

// Full 4 x 4 row-vector product, where w scales the fourth row instead of being assumed to be 1.
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, const D3DXMATRIX* pM)
{
    const float x = pV->x, y = pV->y, z = pV->z, w = pV->w;
    *pOut = D3DXVECTOR4(x * pM->_11 + y * pM->_21 + z * pM->_31 + w * pM->_41,
                        x * pM->_12 + y * pM->_22 + z * pM->_32 + w * pM->_42,
                        x * pM->_13 + y * pM->_23 + z * pM->_33 + w * pM->_43,
                        x * pM->_14 + y * pM->_24 + z * pM->_34 + w * pM->_44);
    return pOut;
}

// ---- Quaternions ----

float D3DXQuaternionLength(const D3DXQUATERNION* pQ) { return std::sqrt(D3DXQuaternionLengthSq(pQ)); }

float D3DXQuaternionLengthSq(const D3DXQUATERNION* pQ)
{
    return pQ->x * pQ->x + pQ->y * pQ->y + pQ->z * pQ->z + pQ->w * pQ->w;
}

float D3DXQuaternionDot(const D3DXQUATERNION* pQ1, const D3DXQUATERNION* pQ2)
{
    return pQ1->x * pQ2->x + pQ1->y * pQ2->y + pQ1->z * pQ2->z + pQ1->w * pQ2->w;
}

// w is stored last. (0, 0, 0, 1) is the no-rotation quaternion, and D3DXMatrixRotationQuaternion
// turns it into the identity matrix.
D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* pOut)
{
    *pOut = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
    return pOut;
}

// Exact comparison. A quaternion that is the identity only up to rounding returns false.
bool D3DXQuaternionIsIdentity(const D3DXQUATERNION* pQ)
{
    return pQ->x == 0.0f && pQ->y == 0.0f && pQ->z == 0.0f && pQ->w == 1.0f;
}

// For a unit quaternion the conjugate is also the inverse rotation, and it is cheaper than
// D3DXQuaternionInverse.
D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ)
{
    *pOut = D3DXQUATERNION(-pQ->x, -pQ->y, -pQ->z, pQ->w);
    return pOut;
}

// The zero quaternion becomes all zeros, not the identity (0, 0, 0, 1).
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ)
{
    const float length = D3DXQuaternionLength(pQ);
    if (length == 0.0f) {
        *pOut = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 0.0f);
    } else {
        *pOut = D3DXQUATERNION(pQ->x / length, pQ->y / length, pQ->z / length, pQ->w / length);
    }
    return pOut;
}

// Conjugate divided by the squared norm. For example (0, 0, 0, 2) has norm 4 and inverts to (0, 0,
// 0, 0.5). For unit quaternions this equals the conjugate.
D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ)
{
    const float norm = D3DXQuaternionLengthSq(pQ);
    *pOut = D3DXQUATERNION(-pQ->x / norm, -pQ->y / norm, -pQ->z / norm, pQ->w / norm);
    return pOut;
}

// Computes the Hamilton product pQ2 * pQ1, so the result applies pQ1's rotation first and pQ2's
// second. This is the same order as D3DXMatrixMultiply with row vectors. Copying both inputs first
// lets pOut alias either one.
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1, const D3DXQUATERNION* pQ2)
{
    const D3DXQUATERNION a = *pQ1;
    const D3DXQUATERNION b = *pQ2;
    *pOut = D3DXQUATERNION(b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y,
                           b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
                           b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w,
                           b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z);
    return pOut;
}

// Uses the half angle, with the axis normalized first. For angle pi about (0, 0, 2) the axis
// becomes (0, 0, 1) and the result is (0, 0, 1, cos(pi / 2)). A zero axis leaves only the w part.
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* pOut, const D3DXVECTOR3* pV, float angle)
{
    D3DXVECTOR3 axis;
    D3DXVec3Normalize(&axis, pV);
    const float s = std::sin(angle / 2.0f);
    *pOut = D3DXQUATERNION(s * axis.x, s * axis.y, s * axis.z, std::cos(angle / 2.0f));
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* pOut, const D3DXMATRIX* pM)
{
    const auto& m = pM->m;
    // For a rotation built from a unit quaternion, m00 + m11 + m22 + 1 equals 4 * w^2. So trace >
    // 1 means |w| > 0.5, and dividing by s = 4|w| stays well conditioned.
    const float trace = m[0][0] + m[1][1] + m[2][2] + 1.0f;
    if (trace > 1.0f) {
        // With the matrix layout of D3DXMatrixRotationQuaternion, m12 - m21 = 4xw, so dividing by
        // s = 4w recovers x, and likewise for y and z. For the identity, trace = 4, s = 4, and the
        // result is (0, 0, 0, 1).
        const float s = 2.0f * std::sqrt(trace);
        *pOut = D3DXQUATERNION((m[1][2] - m[2][1]) / s, (m[2][0] - m[0][2]) / s, (m[0][1] - m[1][0]) / s,
                               0.25f * s);
        return pOut;
    }
    // Build from the largest diagonal element for precision.
    int largest = 0;
    // The strict > keeps the lower index on ties.
    for (int i = 1; i < 3; ++i) {
        if (m[i][i] > m[largest][largest]) largest = i;
    }
    switch (largest) {
    case 0: {
        // 1 + m00 - m11 - m22 equals 4 * x^2, so s = 4|x|. For a half turn about X (diagonal 1,
        // -1, -1) the trace test fails, s = 4, and the result is (1, 0, 0, 0).
        const float s = 2.0f * std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]);
        *pOut = D3DXQUATERNION(0.25f * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s,
                               (m[1][2] - m[2][1]) / s);
        break;
    }
    case 1: {
        // Same construction, led by y: 1 + m11 - m00 - m22 equals 4 * y^2.
        const float s = 2.0f * std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]);
        *pOut = D3DXQUATERNION((m[0][1] + m[1][0]) / s, 0.25f * s, (m[1][2] + m[2][1]) / s,
                               (m[2][0] - m[0][2]) / s);
        break;
    }
    default: {
        // Same construction, led by z: 1 + m22 - m00 - m11 equals 4 * z^2.
        const float s = 2.0f * std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]);
        *pOut = D3DXQUATERNION((m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25f * s,
                               (m[0][1] - m[1][0]) / s);
        break;
    }
    }
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* pOut, float yaw, float pitch, float roll)
{
    // Expanding the product of the three half-angle quaternions gives the formula below. It
    // matches rotating by roll about Z first, then pitch about X, then yaw about Y, the same order
    // as D3DXMatrixRotationYawPitchRoll. All angles zero give (0, 0, 0, 1).
    const float sy = std::sin(yaw / 2.0f), cy = std::cos(yaw / 2.0f);
    const float sp = std::sin(pitch / 2.0f), cp = std::cos(pitch / 2.0f);
    const float sr = std::sin(roll / 2.0f), cr = std::cos(roll / 2.0f);
    *pOut = D3DXQUATERNION(cy * sp * cr + sy * cp * sr, sy * cp * cr - cy * sp * sr, cy * cp * sr - sy * sp * cr,
                           cy * cp * cr + sy * sp * sr);
    return pOut;
}

// The axis is the raw x, y, z part, not normalized. For a unit quaternion its length is sin(angle
// / 2). Either output pointer may be null, and that output is then skipped.
void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* pQ, D3DXVECTOR3* pAxis, float* pAngle)
{
    if (pAxis) *pAxis = D3DXVECTOR3(pQ->x, pQ->y, pQ->z);
    // acos returns values in [0, pi], so the angle lies in [0, 2pi] for w in [-1, 1].
    if (pAngle) *pAngle = 2.0f * std::acos(pQ->w);
}

// For a unit quaternion (v sin(theta), cos(theta)), the logarithm is (v theta, 0), so x, y and z
// are scaled by theta / sin(theta). For (1, 0, 0, 0), theta = pi / 2 and the result is (pi / 2, 0,
// 0, 0).
D3DXQUATERNION* D3DXQuaternionLn(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ)
{
    const D3DXQUATERNION q = *pQ;
    float scale = 1.0f;
    // When w is exactly +1 or -1, or sin(theta) is 0, scale stays 1 and x, y, z pass through
    // unchanged.
    if (q.w < 1.0f && q.w > -1.0f) {
        const float theta = std::acos(q.w);
        const float sinTheta = std::sin(theta);
        if (sinTheta != 0.0f) scale = theta / sinTheta;
    }
    *pOut = D3DXQUATERNION(q.x * scale, q.y * scale, q.z * scale, 0.0f);
    return pOut;
}

// Inverse of D3DXQuaternionLn, and the input's w is ignored. (pi / 2, 0, 0, 0) has norm pi / 2,
// giving (1, 0, 0, cos(pi / 2)). A zero vector part gives (0, 0, 0, 1).
D3DXQUATERNION* D3DXQuaternionExp(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ)
{
    const D3DXQUATERNION q = *pQ;
    const float norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (norm == 0.0f) {
        *pOut = D3DXQUATERNION(q.x, q.y, q.z, 1.0f);
    } else {
        const float scale = std::sin(norm) / norm;
        *pOut = D3DXQUATERNION(q.x * scale, q.y * scale, q.z * scale, std::cos(norm));
    }
    return pOut;
}

// Spherical interpolation with t = 0 giving pQ1 and t = 1 giving pQ2. The inputs are copied first,
// so pOut may alias either one.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1, const D3DXQUATERNION* pQ2,
                                    float t)
{
    const D3DXQUATERNION a = *pQ1;
    const D3DXQUATERNION b = *pQ2;
    float dot = D3DXQuaternionDot(&a, &b);
    float weightA = 1.0f - t;
    float weightB = t;
    // q and -q are the same rotation. A negative dot product flips the second weight so that the
    // shorter arc is taken. At t = 1 the result is then -pQ2.
    if (dot < 0.0f) {
        weightB = -weightB;
        dot = -dot;
    }
    // Nearly equal rotations fall back to linear weights.
    if (1.0f - dot > 0.001f) {
        const float theta = std::acos(dot);
        const float sinTheta = std::sin(theta);
        // Standard slerp weights sin((1 - t) * theta) / sin(theta) and sin(t * theta) /
        // sin(theta). For example, dot 0 gives theta = pi / 2, and t = 0.5 gives both weights
        // sin(pi / 4), about 0.707.
        weightA = std::sin(theta * weightA) / sinTheta;
        weightB = std::sin(theta * weightB) / sinTheta;
    }
    *pOut = D3DXQUATERNION(weightA * a.x + weightB * b.x, weightA * a.y + weightB * b.y,
                           weightA * a.z + weightB * b.z, weightA * a.w + weightB * b.w);
    return pOut;
}

// Nested slerps with outer parameter 2t(1 - t). It is 0 at t = 0 and t = 1, so the result is pQ1
// and pC there. It peaks at 0.5 when t = 0.5, where pA and pB have the most pull. pA and pB come
// from the caller.
D3DXQUATERNION* D3DXQuaternionSquad(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1, const D3DXQUATERNION* pA,
                                    const D3DXQUATERNION* pB, const D3DXQUATERNION* pC, float t)
{
    D3DXQUATERNION outer, inner;
    D3DXQuaternionSlerp(&outer, pQ1, pC, t);
    D3DXQuaternionSlerp(&inner, pA, pB, t);
    return D3DXQuaternionSlerp(pOut, &outer, &inner, 2.0f * t * (1.0f - t));
}

// When f + g is 0 the result is pQ1 unchanged, which also avoids dividing by zero in g / sum.
// Otherwise it slerps toward pQ2 and toward pQ3 by f + g, then between those by g / (f + g). With
// f = g = 0.5 this ends halfway between pQ2 and pQ3.
D3DXQUATERNION* D3DXQuaternionBaryCentric(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1,
                                          const D3DXQUATERNION* pQ2, const D3DXQUATERNION* pQ3, float f, float g)
{
    const float sum = f + g;
    if (sum == 0.0f) {
        *pOut = *pQ1;
        return pOut;
    }
    D3DXQUATERNION toSecond, toThird;
    D3DXQuaternionSlerp(&toSecond, pQ1, pQ2, sum);
    D3DXQuaternionSlerp(&toThird, pQ1, pQ3, sum);
    return D3DXQuaternionSlerp(pOut, &toSecond, &toThird, g / sum);
}

// ---- Matrices ----

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* pOut)
{
    *pOut = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return pOut;
}

// Exact comparison through operator==, so rounding noise makes it false.
bool D3DXMatrixIsIdentity(const D3DXMATRIX* pM)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return *pM == identity;
}

// For the identity matrix only m33 * c3 survives, with c3 = 1, giving 1.
float D3DXMatrixDeterminant(const D3DXMATRIX* pM)
{
    const auto& m = pM->m;
    // Laplace expansion along the fourth column.
    const float c0 = determinant3(m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2], m[3][0], m[3][1], m[3][2]);
    const float c1 = determinant3(m[0][0], m[0][1], m[0][2], m[2][0], m[2][1], m[2][2], m[3][0], m[3][1], m[3][2]);
    const float c2 = determinant3(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[3][0], m[3][1], m[3][2]);
    const float c3 = determinant3(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
    return -m[0][3] * c0 + m[1][3] * c1 - m[2][3] * c2 + m[3][3] * c3;
}

// Row-vector convention: transforming by pM1 * pM2 applies pM1 first. The temporary result lets
// pOut alias either input.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2)
{
    D3DXMATRIX result;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            result.m[row][col] = pM1->m[row][0] * pM2->m[0][col] + pM1->m[row][1] * pM2->m[1][col] +
                                 pM1->m[row][2] * pM2->m[2][col] + pM1->m[row][3] * pM2->m[3][col];
        }
    }
    *pOut = result;
    return pOut;
}

// Returns (pM1 * pM2) transposed. The in-place transpose works because D3DXMatrixTranspose also
// goes through a temporary.
D3DXMATRIX* D3DXMatrixMultiplyTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2)
{
    D3DXMatrixMultiply(pOut, pM1, pM2);
    return D3DXMatrixTranspose(pOut, pOut);
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM)
{
    D3DXMATRIX result;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) result.m[row][col] = pM->m[col][row];
    }
    *pOut = result;
    return pOut;
}

// Inverts by cofactors and determinant. The inputs are read through m and the result is built in r
// before pOut is written, so pOut may alias pM.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* pOut, float* pDeterminant, const D3DXMATRIX* pM)
{
    const auto& m = pM->m;
    // Cofactors through the 2 x 2 minors of the upper and lower row pairs.
    const float s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    const float s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    const float s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
    const float s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    const float s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
    const float s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
    const float c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
    const float c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    const float c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    const float c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    const float c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    const float c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];

    // Laplace expansion by complementary minors: each minor of rows 0 to 1 multiplies the minor of
    // rows 2 to 3 on the remaining columns.
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (pDeterminant) *pDeterminant = det;
    // Only an exact zero is rejected. pOut is then left untouched, but the determinant has already
    // been reported.
    if (det == 0.0f) return nullptr;

    const float inv = 1.0f / det;
    D3DXMATRIX r;
    r.m[0][0] = (m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3) * inv;
    r.m[0][1] = (-m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3) * inv;
    r.m[0][2] = (m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3) * inv;
    r.m[0][3] = (-m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3) * inv;
    r.m[1][0] = (-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1) * inv;
    r.m[1][1] = (m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1) * inv;
    r.m[1][2] = (-m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1) * inv;
    r.m[1][3] = (m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1) * inv;
    r.m[2][0] = (m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0) * inv;
    r.m[2][1] = (-m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0) * inv;
    r.m[2][2] = (m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0) * inv;
    r.m[2][3] = (-m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0) * inv;
    r.m[3][0] = (-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0) * inv;
    r.m[3][1] = (m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0) * inv;
    r.m[3][2] = (-m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0) * inv;
    r.m[3][3] = (m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0) * inv;
    *pOut = r;
    return pOut;
}

// The fourth diagonal element stays 1, so points keep w = 1.
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* pOut, float sx, float sy, float sz)
{
    *pOut = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
    return pOut;
}

// Row-vector convention puts the offset in the fourth row. (0, 0, 0, 1) times this matrix becomes
// (x, y, z, 1).
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* pOut, float x, float y, float z)
{
    *pOut = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
    return pOut;
}

// Rotates y toward z for positive angles. With angle pi / 2, (0, 1, 0) maps to (0, 0, 1) in
// row-vector form.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* pOut, float angle)
{
    const float s = std::sin(angle), c = std::cos(angle);
    *pOut = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return pOut;
}

// Rotates z toward x for positive angles. With angle pi / 2, (0, 0, 1) maps to (1, 0, 0).
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* pOut, float angle)
{
    const float s = std::sin(angle), c = std::cos(angle);
    *pOut = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return pOut;
}

// Rotates x toward y for positive angles. With angle pi / 2, (1, 0, 0) maps to (0, 1, 0).
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* pOut, float angle)
{
    const float s = std::sin(angle), c = std::cos(angle);
    *pOut = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return pOut;
}

// Rotation about a unit axis in the usual (1 - cos) k form, written for row vectors. The axis is
// normalized first, and a zero axis leaves cos(angle) on the diagonal and zeros elsewhere.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* pOut, const D3DXVECTOR3* pV, float angle)
{
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, pV);
    const float s = std::sin(angle), c = std::cos(angle), k = 1.0f - c;
    *pOut = D3DXMATRIX(k * v.x * v.x + c, k * v.x * v.y + s * v.z, k * v.x * v.z - s * v.y, 0,
                       k * v.x * v.y - s * v.z, k * v.y * v.y + c, k * v.y * v.z + s * v.x, 0,
                       k * v.x * v.z + s * v.y, k * v.y * v.z - s * v.x, k * v.z * v.z + c, 0,
                       0, 0, 0, 1);
    return pOut;
}

// Expects a unit quaternion. Other lengths give rows that are not unit length, so the result also
// scales. (0, 0, 0, 1) yields the identity.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* pOut, const D3DXQUATERNION* pQ)
{
    const float x = pQ->x, y = pQ->y, z = pQ->z, w = pQ->w;
    *pOut = D3DXMATRIX(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0,
                       2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), 0,
                       2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), 0,
                       0, 0, 0, 1);
    return pOut;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* pOut, float yaw, float pitch, float roll)
{
    D3DXMATRIX rollM, pitchM, yawM;
    D3DXMatrixRotationZ(&rollM, roll);
    D3DXMatrixRotationX(&pitchM, pitch);
    D3DXMatrixRotationY(&yawM, yaw);
    // Roll is applied first, then pitch, then yaw. The second multiply uses pOut as an input,
    // which D3DXMatrixMultiply allows.
    D3DXMatrixMultiply(pOut, &rollM, &pitchM);
    return D3DXMatrixMultiply(pOut, pOut, &yawM);
}

namespace {

// A null vector means no translation. sign = -1 builds the move that takes the point to the
// origin.
D3DXMATRIX translationOf(const D3DXVECTOR3* v, float sign)
{
    D3DXMATRIX out;
    if (v) {
        D3DXMatrixTranslation(&out, sign * v->x, sign * v->y, sign * v->z);
    } else {
        D3DXMatrixIdentity(&out);
    }
    return out;
}

// Null means no rotation. For a unit quaternion the transpose of a rotation matrix is its inverse,
// which gives the inverse cheaply.
D3DXMATRIX rotationOf(const D3DXQUATERNION* q, bool inverse)
{
    D3DXMATRIX out;
    if (!q) return *D3DXMatrixIdentity(&out);
    D3DXMatrixRotationQuaternion(&out, q);
    if (inverse) D3DXMatrixTranspose(&out, &out);
    return out;
}

}  // namespace

// Every pointer may be null, which drops that factor. Read left to right, a row vector is moved so
// the scaling center is at the origin, unrotated by the scaling rotation, scaled, rotated back,
// and moved back. It is then rotated about the rotation center and finally translated.
D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* pOut, const D3DXVECTOR3* pScalingCenter,
                                     const D3DXQUATERNION* pScalingRotation, const D3DXVECTOR3* pScaling,
                                     const D3DXVECTOR3* pRotationCenter, const D3DXQUATERNION* pRotation,
                                     const D3DXVECTOR3* pTranslation)
{
    D3DXMATRIX scaling;
    if (pScaling) {
        D3DXMatrixScaling(&scaling, pScaling->x, pScaling->y, pScaling->z);
    } else {
        D3DXMatrixIdentity(&scaling);
    }
    D3DXMATRIX result = translationOf(pScalingCenter, -1.0f) * rotationOf(pScalingRotation, true) * scaling *
                        rotationOf(pScalingRotation, false) * translationOf(pScalingCenter, 1.0f) *
                        translationOf(pRotationCenter, -1.0f) * rotationOf(pRotation, false) *
                        translationOf(pRotationCenter, 1.0f) * translationOf(pTranslation, 1.0f);
    *pOut = result;
    return pOut;
}

// The scale is uniform and applied about the origin first. Then comes rotation about
// pRotationCenter and then pTranslation. Null pointers drop their factor, but pOut must be valid.
D3DXMATRIX* D3DXMatrixAffineTransformation(D3DXMATRIX* pOut, float scaling, const D3DXVECTOR3* pRotationCenter,
                                           const D3DXQUATERNION* pRotation, const D3DXVECTOR3* pTranslation)
{
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, scaling, scaling, scaling);
    *pOut = scale * translationOf(pRotationCenter, -1.0f) * rotationOf(pRotation, false) *
            translationOf(pRotationCenter, 1.0f) * translationOf(pTranslation, 1.0f);
    return pOut;
}

// Scale is the length of each of the first three rows, and translation is the fourth row. Both are
// written before the zero check. D3DERR_INVALIDCALL is returned, leaving pOutRotation untouched,
// when any row has zero length. All three outputs must be non-null.
HRESULT D3DXMatrixDecompose(D3DXVECTOR3* pOutScale, D3DXQUATERNION* pOutRotation, D3DXVECTOR3* pOutTranslation,
                            const D3DXMATRIX* pM)
{
    const D3DXMATRIX m = *pM;
    D3DXVECTOR3 rows[3] = {D3DXVECTOR3(m._11, m._12, m._13), D3DXVECTOR3(m._21, m._22, m._23),
                           D3DXVECTOR3(m._31, m._32, m._33)};
    const D3DXVECTOR3 scale(D3DXVec3Length(&rows[0]), D3DXVec3Length(&rows[1]), D3DXVec3Length(&rows[2]));
    *pOutScale = scale;
    *pOutTranslation = D3DXVECTOR3(m._41, m._42, m._43);
    if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f) return D3DERR_INVALIDCALL;

    // Divides each row by its own scale to leave the rotation part, then
    // D3DXQuaternionRotationMatrix converts it to a quaternion.
    const D3DXMATRIX rotation(rows[0].x / scale.x, rows[0].y / scale.x, rows[0].z / scale.x, 0,
                              rows[1].x / scale.y, rows[1].y / scale.y, rows[1].z / scale.y, 0,
                              rows[2].x / scale.z, rows[2].y / scale.z, rows[2].z / scale.z, 0,
                              0, 0, 0, 1);
    D3DXQuaternionRotationMatrix(pOutRotation, &rotation);
    return D3D_OK;
}

namespace {

// The view matrix from the three camera axes and the eye.
D3DXMATRIX viewFromAxes(const D3DXVECTOR3& xAxis, const D3DXVECTOR3& yAxis, const D3DXVECTOR3& zAxis,
                        const D3DXVECTOR3& eye)
{
    // The axes fill the columns, so a world vector is projected onto each camera axis. The last
    // row subtracts each axis's dot with the eye, so the eye maps to the origin: eye (0, 0, -5)
    // with identity axes gives (0, 0, 5) there.
    return D3DXMATRIX(xAxis.x, yAxis.x, zAxis.x, 0,
                      xAxis.y, yAxis.y, zAxis.y, 0,
                      xAxis.z, yAxis.z, zAxis.z, 0,
                      -D3DXVec3Dot(&xAxis, &eye), -D3DXVec3Dot(&yAxis, &eye), -D3DXVec3Dot(&zAxis, &eye), 1);
}

// zAxis points along forward, xAxis = up x z, and yAxis = z x x. yAxis needs no normalizing
// because z and x are already unit length and perpendicular. An up parallel to forward gives a
// zero xAxis, and the matrix then collapses to fewer dimensions.
D3DXMATRIX lookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& forward, const D3DXVECTOR3& up)
{
    D3DXVECTOR3 zAxis, xAxis, yAxis;
    D3DXVec3Normalize(&zAxis, &forward);
    D3DXVec3Cross(&xAxis, &up, &zAxis);
    D3DXVec3Normalize(&xAxis, &xAxis);
    D3DXVec3Cross(&yAxis, &zAxis, &xAxis);
    return viewFromAxes(xAxis, yAxis, zAxis, eye);
}

}  // namespace

// Forward is eye minus target, so in view space the camera looks down -z.
D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                               const D3DXVECTOR3* pUp)
{
    *pOut = lookAt(*pEye, *pEye - *pAt, *pUp);
    return pOut;
}

// Forward is target minus eye, so in view space the camera looks down +z.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                               const D3DXVECTOR3* pUp)
{
    *pOut = lookAt(*pEye, *pAt - *pEye, *pUp);
    return pOut;
}

// w and h are the view volume's size at the near plane. View z = -zn maps to depth 0 and z = -zf
// maps to 1 after dividing by w = -z. For example zn = 1 and zf = 100 give m22 = 100 / -99.
D3DXMATRIX* D3DXMatrixPerspectiveRH(D3DXMATRIX* pOut, float w, float h, float zn, float zf)
{
    *pOut = D3DXMATRIX(2.0f * zn / w, 0, 0, 0, 0, 2.0f * zn / h, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0,
                       zn * zf / (zn - zf), 0);
    return pOut;
}

// w = +z here. View z = zn gives (zn*zf - zn*zf) / (zf - zn) = 0, and z = zf gives zf / zf = 1.
D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* pOut, float w, float h, float zn, float zf)
{
    *pOut = D3DXMATRIX(2.0f * zn / w, 0, 0, 0, 0, 2.0f * zn / h, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0,
                       zn * zf / (zn - zf), 0);
    return pOut;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* pOut, float fovy, float aspect, float zn, float zf)
{
    // yScale is cot(fovy / 2). fovy = pi / 2 gives 1, and aspect 2 then gives xScale 0.5.
    const float yScale = 1.0f / std::tan(fovy / 2.0f);
    const float xScale = yScale / aspect;
    *pOut = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0);
    return pOut;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, float fovy, float aspect, float zn, float zf)
{
    const float yScale = 1.0f / std::tan(fovy / 2.0f);
    const float xScale = yScale / aspect;
    *pOut = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, zn * zf / (zn - zf), 0);
    return pOut;
}

// l, r, b, t bound the view volume at the near plane. The third row shifts x and y toward the
// window's center. With l = -r and b = -t those terms vanish, and the matrix equals
// D3DXMatrixPerspectiveRH with w = r - l and h = t - b.
D3DXMATRIX* D3DXMatrixPerspectiveOffCenterRH(D3DXMATRIX* pOut, float l, float r, float b, float t, float zn,
                                             float zf)
{
    *pOut = D3DXMATRIX(2.0f * zn / (r - l), 0, 0, 0,
                       0, 2.0f * zn / (t - b), 0, 0,
                       (l + r) / (r - l), (t + b) / (t - b), zf / (zn - zf), -1,
                       0, 0, zn * zf / (zn - zf), 0);
    return pOut;
}

// Since w = z here, the offset terms use (l - r) and (b - t). At x = r and z = zn, x' = zn * (2r -
// l - r) / (r - l) = zn, which gives 1 after the divide.
D3DXMATRIX* D3DXMatrixPerspectiveOffCenterLH(D3DXMATRIX* pOut, float l, float r, float b, float t, float zn,
                                             float zf)
{
    *pOut = D3DXMATRIX(2.0f * zn / (r - l), 0, 0, 0,
                       0, 2.0f * zn / (t - b), 0, 0,
                       (l + r) / (l - r), (t + b) / (b - t), zf / (zf - zn), 1,
                       0, 0, zn * zf / (zn - zf), 0);
    return pOut;
}

// No projection: w stays 1. View z = -zn maps to 0 and z = -zf to (zn - zf) / (zn - zf) = 1.
D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* pOut, float w, float h, float zn, float zf)
{
    *pOut = D3DXMATRIX(2.0f / w, 0, 0, 0, 0, 2.0f / h, 0, 0, 0, 0, 1.0f / (zn - zf), 0, 0, 0, zn / (zn - zf), 1);
    return pOut;
}

// View z = zn maps to zn / (zf - zn) + zn / (zn - zf) = 0, and z = zf maps to 1.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* pOut, float w, float h, float zn, float zf)
{
    *pOut = D3DXMATRIX(2.0f / w, 0, 0, 0, 0, 2.0f / h, 0, 0, 0, 0, 1.0f / (zf - zn), 0, 0, 0, zn / (zn - zf), 1);
    return pOut;
}

// x = l maps to (2l - l - r) / (r - l) = -1 and x = r to +1. y maps the same way between b and t.
D3DXMATRIX* D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* pOut, float l, float r, float b, float t, float zn, float zf)
{
    *pOut = D3DXMATRIX(2.0f / (r - l), 0, 0, 0,
                       0, 2.0f / (t - b), 0, 0,
                       0, 0, 1.0f / (zn - zf), 0,
                       (l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1);
    return pOut;
}

// Same x and y mapping as the right-handed version. Only depth differs: view z = zn maps to 0 and
// z = zf to 1.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* pOut, float l, float r, float b, float t, float zn, float zf)
{
    *pOut = D3DXMATRIX(2.0f / (r - l), 0, 0, 0,
                       0, 2.0f / (t - b), 0, 0,
                       0, 0, 1.0f / (zf - zn), 0,
                       (l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1);
    return pOut;
}

// The plane is normalized first, so the 3 x 3 part is I - 2nn^T and the fourth row moves by -2dn.
// For the plane y = 2, stored as (0, 1, 0, -2), the point y = 0 maps to 4.
D3DXMATRIX* D3DXMatrixReflect(D3DXMATRIX* pOut, const D3DXPLANE* pPlane)
{
    D3DXPLANE p;
    D3DXPlaneNormalize(&p, pPlane);
    *pOut = D3DXMATRIX(-2.0f * p.a * p.a + 1.0f, -2.0f * p.b * p.a, -2.0f * p.c * p.a, 0,
                       -2.0f * p.a * p.b, -2.0f * p.b * p.b + 1.0f, -2.0f * p.c * p.b, 0,
                       -2.0f * p.a * p.c, -2.0f * p.b * p.c, -2.0f * p.c * p.c + 1.0f, 0,
                       -2.0f * p.a * p.d, -2.0f * p.b * p.d, -2.0f * p.c * p.d, 1);
    return pOut;
}

// ---- Planes ----

float D3DXPlaneDot(const D3DXPLANE* pP, const D3DXVECTOR4* pV)
{
    // Full 4D dot, so a point must supply w = 1 and a direction w = 0.
    return pP->a * pV->x + pP->b * pV->y + pP->c * pV->z + pP->d * pV->w;
}

float D3DXPlaneDotCoord(const D3DXPLANE* pP, const D3DXVECTOR3* pV)
{
    // Treats the vector as a point (w = 1). For a normalized plane the result is the signed
    // distance, positive on the side the normal points to.
    return pP->a * pV->x + pP->b * pV->y + pP->c * pV->z + pP->d;
}

float D3DXPlaneDotNormal(const D3DXPLANE* pP, const D3DXVECTOR3* pV)
{
    // Treats the vector as a direction (w = 0). The plane offset d is ignored.
    return pP->a * pV->x + pP->b * pV->y + pP->c * pV->z;
}

D3DXPLANE* D3DXPlaneScale(D3DXPLANE* pOut, const D3DXPLANE* pP, float s)
{
    *pOut = *pP * s;
    return pOut;
}

// d is divided by the same length as the normal, so the plane's point set stays the same. A zero
// normal yields all zeros.
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* pOut, const D3DXPLANE* pP)
{
    const float length = std::sqrt(pP->a * pP->a + pP->b * pP->b + pP->c * pP->c);
    if (length == 0.0f) {
        *pOut = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
    } else {
        *pOut = D3DXPLANE(pP->a / length, pP->b / length, pP->c / length, pP->d / length);
    }
    return pOut;
}

// d = -normal . point, so the given point satisfies the plane equation. The normal is not
// normalized, so DotCoord distances are scaled by its length.
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* pOut, const D3DXVECTOR3* pPoint, const D3DXVECTOR3* pNormal)
{
    *pOut = D3DXPLANE(pNormal->x, pNormal->y, pNormal->z, -D3DXVec3Dot(pPoint, pNormal));
    return pOut;
}

// The normal is (v2 - v1) x (v3 - v1), normalized. For (0, 0, 0), (1, 0, 0), (0, 1, 0) this gives
// plane (0, 0, 1, 0). Collinear points give a zero normal and therefore a zero plane.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2,
                               const D3DXVECTOR3* pV3)
{
    const D3DXVECTOR3 point = *pV1;
    const D3DXVECTOR3 edge1 = *pV2 - *pV1;
    const D3DXVECTOR3 edge2 = *pV3 - *pV1;
    D3DXVECTOR3 normal;
    D3DXVec3Cross(&normal, &edge1, &edge2);
    D3DXVec3Normalize(&normal, &normal);
    return D3DXPlaneFromPointNormal(pOut, &point, &normal);
}

// Intersects the infinite line through pV1 and pV2; t is not clamped to the segment. A line
// parallel to the plane returns nullptr and leaves pOut untouched.
D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* pOut, const D3DXPLANE* pP, const D3DXVECTOR3* pV1,
                                    const D3DXVECTOR3* pV2)
{
    const D3DXVECTOR3 start = *pV1;
    const D3DXVECTOR3 direction = *pV2 - *pV1;
    const float denominator = D3DXPlaneDotNormal(pP, &direction);
    if (denominator == 0.0f) return nullptr;
    // Solves n . (start - direction * t) + d = 0. For the plane y = 0 with pV1 = (0, 2, 0) and pV2
    // = (0, 1, 0), denominator = -1, t = -2, and the result is (0, 0, 0).
    const float t = (pP->d + D3DXPlaneDotNormal(pP, &start)) / denominator;
    *pOut = start - direction * t;
    return pOut;
}

// The plane is treated as a row 4-vector times pM. Points v on the plane satisfy v . p = 0, and
// that relation holds after the points are moved by T only if pM is the inverse transpose of T.
D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* pOut, const D3DXPLANE* pP, const D3DXMATRIX* pM)
{
    const D3DXVECTOR4 plane(pP->a, pP->b, pP->c, pP->d);
    D3DXVECTOR4 out;
    D3DXVec4Transform(&out, &plane, pM);
    *pOut = D3DXPLANE(out.x, out.y, out.z, out.w);
    return pOut;
}

}  // namespace d3dx
