#include "ParticleElement.h"

#include "d3dx9.h"
#include "qeRandom.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <xmmintrin.h>

namespace particle {

float randomSpan(float base, float span)
{
    return base + span * static_cast<float>(qe::rand()) / static_cast<float>(qe::kRandMax);
}

float randomBetween(float lo, float hi) { return randomSpan(lo, hi - lo); }

qe::math::Vector3 turnedForward(float pitch, float yaw)
{
    // Only the rows of RotationX(pitch) x RotationY(yaw) that (0, 0, 1) reads
    // are multiplied, with every term the full product and transformNormal
    // have (a zero term can still turn the sign of a zero), so the floats are
    // theirs without building and multiplying two whole matrices.
    const float sp = std::sin(pitch), cp = std::cos(pitch);
    const float sy = std::sin(yaw), cy = std::cos(yaw);
    const float pitchRows[3][4] = {{1, 0, 0, 0}, {0, cp, sp, 0}, {0, -sp, cp, 0}};
    const float yawMatrix[4][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}, {0, 0, 0}};
    float product[3][3];
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            product[row][col] = pitchRows[row][0] * yawMatrix[0][col] + pitchRows[row][1] * yawMatrix[1][col] +
                                pitchRows[row][2] * yawMatrix[2][col] + pitchRows[row][3] * yawMatrix[3][col];
        }
    }
    const float x = 0.0f, y = 0.0f, z = 1.0f;
    return qe::math::Vector3(x * product[0][0] + y * product[1][0] + z * product[2][0],
                             x * product[0][1] + y * product[1][1] + z * product[2][1],
                             x * product[0][2] + y * product[1][2] + z * product[2][2]);
}

}  // namespace particle

using qe::math::Matrix;
using qe::math::QUATERNION;
using qe::math::Vector3;

void ParticleElementBase::update(float, float) {}

void ParticleVelocityBase::launchCone(const Vector3& from, const Matrix& frame, float radius, float lifeTime,
                                      float attenuation, float speed)
{
    const float angle = particle::randomBetween(0.0f, particle::kTwoPi);
    Vector3 direction(radius * std::cos(angle), radius * std::sin(angle), 1.0f);
    direction.normalize();
    direction.transformNormal(frame);
    launch(from, direction * speed, lifeTime, attenuation);
}

void ParticleVelocityBase::launchSpread(const Vector3& from, float speed, float lifeTime, float attenuation)
{
    const float pitch = particle::randomSpan(-1.5707964f, particle::kPi);
    const float yaw = particle::randomBetween(0.0f, particle::kTwoPi);
    launch(from, particle::turnedForward(pitch, yaw) * speed, lifeTime, attenuation);
}

void ParticleVelocityBase::launch(const Vector3& from, const Vector3& startVelocity, float lifeTime,
                                  float attenuation)
{
    position = from;
    velocity = startVelocity;
    life = lifeTime;
    atten = attenuation;
    alive = 1;
}

void ParticleEffectDirection::update(float dt, float gravity)
{
    if (life <= particle::kEpsilon) {
        alive = 0;
        return;
    }
    const float frames = particle::framesOf(dt);
    position = position + velocity * frames;
    velocity.y -= frames * gravity;
    const float damping = std::pow(atten, frames);
    velocity = velocity * damping;
    color.a *= damping;
    life -= dt;
}

void ParticleEffectRadiation::advance(float dt, const Vector3& centre)
{
    if (life > particle::kEpsilon) {
        const float frames = particle::framesOf(dt);
        position = position + velocity * frames;
        const float damping = std::pow(atten, frames);
        velocity = velocity * damping;
        color.a *= damping;
        life -= dt;
    } else if (respawnCount != 0) {
        // 0 to 3; 3 picks tint 0 again.
        const int tintIndex = qe::rand() * 3 / qe::kRandMax;
        respawn(tintIndex, centre, sizeRange, lifeBase, speedBase, atten);
        respawnCount -= 1;
    } else {
        alive = 0;
    }
}

void ParticleEffectRadiation::respawn(int tintIndex, const Vector3& centre, const float (&sizes)[2], float lifeScale,
                                      float speedScale, float attenuation)
{
    const float angle = particle::randomBetween(0.0f, particle::kTwoPi);
    Matrix turn;
    d3dx::D3DXMatrixRotationY(&turn, angle);
    Vector3 direction = qe::math::AXIS_Z;
    direction.transformNormal(turn);
    const float speed = particle::randomBetween(0.5f * speedScale, 1.5f * speedScale);
    velocity = direction * speed;
    if (tinted) {
        const Tint& tint = kTints[((tintIndex % 3) + 3) % 3];
        color = qe::ColorFloat(tint.r, tint.g, tint.b, tint.a);
    } else {
        color = qe::ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
    }
    speedBase = speedScale;
    atten = attenuation;
    life = particle::randomBetween(0.2f * lifeScale, 1.8f * lifeScale);
    size = particle::randomBetween(sizes[0], sizes[1]);
    position = centre;
}

void ParticleEffectRadiation::start(const Vector3& centre, const float (&sizes)[2], float lifeScale, float speedScale,
                                    float attenuation, int tintIndex, qe::b32 tint)
{
    origin = centre;
    lifeBase = lifeScale;
    sizeRange[0] = sizes[0];
    sizeRange[1] = sizes[1];
    tinted = tint;
    respawn(tintIndex, centre, sizes, lifeScale, speedScale, attenuation);
}

void ParticleSpin::start(const Vector3& orbitCentre, const Vector3& orbitAxis, float rate, float orbitRadius,
                         float lifeTime)
{
    centre = orbitCentre;
    axis = orbitAxis;
    spinRate = rate;
    radius = orbitRadius;
    life = lifeTime;
    Vector3 side;
    Vector3::Cross(side, orbitAxis, qe::math::AXIS_Y);
    qe::math::safeNormalize(offset, side);
    offset = offset * orbitRadius;
    spin.identity();
    spin.rotationAxis(orbitAxis, particle::randomBetween(0.0f, particle::kPi));
    alive = 1;
}

namespace {

// The orbit's maths written out inline: the same operations in the same order
// as the engine's quaternion and matrix functions, so the same floats, without
// a call per operation (a heal item steps some fifty sparks a frame).

Vector3 unitVector(const Vector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f) return Vector3(0.0f, 0.0f, 0.0f);
    return Vector3(v.x / length, v.y / length, v.z / length);
}

QUATERNION turnAbout(const Vector3& axis, float angle)
{
    const Vector3 unit = unitVector(axis);
    const float s = std::sin(angle / 2.0f);
    return QUATERNION(s * unit.x, s * unit.y, s * unit.z, std::cos(angle / 2.0f));
}

// Four floats, one per spark, worked on side by side: each lane gets the
// very operations a single float would.
typedef float Lanes __attribute__((vector_size(16)));

struct QuaternionLanes {
    Lanes x, y, z, w;
};

struct VectorLanes {
    Lanes x, y, z;
};

// a then b, as QUATERNION::Multiply(a, b).
QuaternionLanes turnThen(const QuaternionLanes& a, const QuaternionLanes& b)
{
    return {b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y, b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
            b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w, b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
}

// As QUATERNION::normalize: a zero quaternion stays zero.
QuaternionLanes unitQuaternion(const QuaternionLanes& q)
{
    const Lanes squared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // One square root for the four lanes: correctly rounded, as each alone.
    const Lanes length = __builtin_ia32_sqrtps(squared);
    const auto zero = length == 0.0f;
    const Lanes none = {0.0f, 0.0f, 0.0f, 0.0f};
    return {zero ? none : q.x / length, zero ? none : q.y / length, zero ? none : q.z / length,
            zero ? none : q.w / length};
}

// v turned by the rotation matrix of q (Matrix::fromQuat, then transformNormal).
VectorLanes turnedBy(const VectorLanes& v, const QuaternionLanes& q)
{
    const Lanes x = q.x, y = q.y, z = q.z, w = q.w;
    const Lanes m11 = 1.0f - 2.0f * (y * y + z * z), m12 = 2.0f * (x * y + z * w), m13 = 2.0f * (x * z - y * w);
    const Lanes m21 = 2.0f * (x * y - z * w), m22 = 1.0f - 2.0f * (x * x + z * z), m23 = 2.0f * (y * z + x * w);
    const Lanes m31 = 2.0f * (x * z + y * w), m32 = 2.0f * (y * z - x * w), m33 = 1.0f - 2.0f * (x * x + y * y);
    return {v.x * m11 + v.y * m21 + v.z * m31, v.x * m12 + v.y * m22 + v.z * m32, v.x * m13 + v.y * m23 + v.z * m33};
}

// Four quaternions, each loaded whole, as lanes (lane i holds quaternion i):
// filling lanes one float at a time costs more than their arithmetic.
QuaternionLanes lanesOf(const QUATERNION* const (&q)[4])
{
    __m128 a = _mm_loadu_ps(&q[0]->x), b = _mm_loadu_ps(&q[1]->x);
    __m128 c = _mm_loadu_ps(&q[2]->x), d = _mm_loadu_ps(&q[3]->x);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    return {Lanes(a), Lanes(b), Lanes(c), Lanes(d)};
}

// x, y and z of a vector in the first three floats (the fourth is 0).
__m128 loadVector(const Vector3& v)
{
    const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&v.x));
    return _mm_movelh_ps(xy, _mm_load_ss(&v.z));
}

VectorLanes lanesOf(const Vector3* const (&v)[4])
{
    __m128 a = loadVector(*v[0]), b = loadVector(*v[1]), c = loadVector(*v[2]), d = loadVector(*v[3]);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    return {Lanes(a), Lanes(b), Lanes(c)};
}

// The same float to the bit (a turn of -0 is not one of +0).
bool sameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

bool sameBits(const Vector3& a, const Vector3& b) { return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z); }

// The batch's sparks (the first n lanes) take their turned spins and move to
// centre + offset turned by them.
void placeBatch(ParticleSpin* const* batch, int n, const QuaternionLanes& turned)
{
    const Vector3* offsets[ParticleSpin::kOrbitBatch];
    for (int i = 0; i < ParticleSpin::kOrbitBatch; ++i) offsets[i] = &batch[std::min(i, n - 1)]->offset;
    const VectorLanes moved = turnedBy(lanesOf(offsets), turned);
    __m128 spin[4] = {__m128(turned.x), __m128(turned.y), __m128(turned.z), __m128(turned.w)};
    _MM_TRANSPOSE4_PS(spin[0], spin[1], spin[2], spin[3]);
    __m128 move[4] = {__m128(moved.x), __m128(moved.y), __m128(moved.z), _mm_setzero_ps()};
    _MM_TRANSPOSE4_PS(move[0], move[1], move[2], move[3]);
    for (int i = 0; i < n; ++i) {
        ParticleSpin& spark = *batch[i];
        _mm_storeu_ps(&spark.spin.x, spin[i]);
        // centre + moved, x, y and z, as Vector3's sum.
        const __m128 position = _mm_add_ps(loadVector(spark.centre), move[i]);
        _mm_storel_pi(reinterpret_cast<__m64*>(&spark.position.x), position);
        _mm_store_ss(&spark.position.z, _mm_movehl_ps(position, position));
    }
}

}  // namespace

const QUATERNION& ParticleSpin::stepTurn(float angle)
{
    if (!stepKnown_ || !sameBits(angle, stepAngle_) || !sameBits(axis, stepAxis_)) {
        stepTurn_ = turnAbout(axis, angle);
        stepAngle_ = angle;
        stepAxis_ = axis;
        stepKnown_ = true;
    }
    return stepTurn_;
}

void ParticleSpin::update(float dt, float)
{
    const float frames = particle::framesOf(dt);
    if (!age(dt, std::pow(atten, frames))) return;
    ParticleSpin* self = this;
    orbit(&self, 1, frames);
}

void ParticleSpin::orbit(ParticleSpin* const* sparks, int count, float frames)
{
    // A chunk of batches is turned before any of them is placed: a batch's
    // square root and divisions wait long for their inputs, and batches
    // side by side let that wait overlap.
    constexpr int kChunk = 8;
    // Short batches repeat their last spark in the spare lanes, whose results
    // are not kept.
    const auto turnBatch = [frames](ParticleSpin* const* batch, int n) {
        const QUATERNION* spins[kOrbitBatch];
        const QUATERNION* steps[kOrbitBatch];
        for (int i = 0; i < kOrbitBatch; ++i) {
            ParticleSpin& spark = *batch[std::min(i, n - 1)];
            spins[i] = &spark.spin;
            steps[i] = &spark.stepTurn(frames * spark.spinRate);
        }
        return unitQuaternion(turnThen(lanesOf(spins), lanesOf(steps)));
    };
    QuaternionLanes turned[kChunk];
    for (int first = 0; first < count; first += kChunk * kOrbitBatch) {
        const int inChunk = std::min(count - first, kChunk * kOrbitBatch);
        const int batches = (inChunk + kOrbitBatch - 1) / kOrbitBatch;
        for (int b = 0; b < batches; ++b) {
            turned[b] = turnBatch(sparks + first + b * kOrbitBatch, std::min(kOrbitBatch, inChunk - b * kOrbitBatch));
        }
        for (int b = 0; b < batches; ++b) {
            placeBatch(sparks + first + b * kOrbitBatch, std::min(kOrbitBatch, inChunk - b * kOrbitBatch), turned[b]);
        }
    }
}
