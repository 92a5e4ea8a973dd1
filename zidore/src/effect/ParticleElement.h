// Particle elements: point sprites that carry their own motion. A particle is
// drawn by handing it to the effect renderer as it is (its sprite fields are
// copied into the frame's draw memory), so it needs no draw code of its own.
//
// Rates are per 1/60-second frame: an update with dt seconds runs
// f = dt / (1/60) frames, a per-frame factor k applies as pow(k, f) and a
// per-frame increment r as r * f.
#pragma once

#include "qeEffectElement.h"
#include "qeMath.h"

namespace particle {

constexpr float kFrameTime = 0.016666668f;
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

inline float framesOf(float dt) { return dt / kFrameTime; }
// base + span * r / 32767 with the program's generator: both ends can occur.
float randomSpan(float base, float span);
// lo + (hi - lo) * r / 32767.
float randomBetween(float lo, float hi);
// (0, 0, 1) turned by RotationX(pitch) x RotationY(yaw).
qe::math::Vector3 turnedForward(float pitch, float yaw);

}  // namespace particle

class ParticleElementBase : public qe::render::effect::SpritePointElement {
public:
    virtual void update(float dt, float gravity);

    qe::b32 alive = 1;
    float life = 1.0f;   // seconds left
    float atten = 1.0f;  // per-frame factor of speed and alpha
};

class ParticleVelocityBase : public ParticleElementBase {
public:
    // Each launch sets position, velocity, life, attenuation and alive, and
    // leaves colour, size and texture cell to the caller.
    // Along a cone of half-angle atan(radius) round the matrix's +Z axis.
    void launchCone(const qe::math::Vector3& from, const qe::math::Matrix& frame, float radius, float lifeTime,
                    float attenuation, float speed);
    // In a random direction: pitch in [-pi/2, pi/2], yaw in [0, 2pi].
    void launchSpread(const qe::math::Vector3& from, float speed, float lifeTime, float attenuation);
    void launch(const qe::math::Vector3& from, const qe::math::Vector3& startVelocity, float lifeTime,
                float attenuation);

    qe::math::Vector3 velocity{0.0f, 100.0f, 100.0f};  // units per frame
};

// Falls under its driver's gravity; not alive until launched.
class ParticleEffectDirection : public ParticleVelocityBase {
public:
    ParticleEffectDirection() { alive = 0; }
    // The position moves with last frame's velocity; gravity and damping act
    // after the move.
    void update(float dt, float gravity) override;
};

// Bursts out of a centre and respawns there while respawns are left. Its
// owner steps it with advance, not with update.
class ParticleEffectRadiation : public ParticleVelocityBase {
public:
    struct Tint {
        float r, g, b, a;
    };
    static constexpr Tint kTints[3] = {{1.0f, 0.5f, 0.5f, 0.8f}, {0.5f, 1.0f, 0.5f, 0.8f}, {0.5f, 0.5f, 1.0f, 0.8f}};

    void advance(float dt, const qe::math::Vector3& centre);
    void respawn(int tintIndex, const qe::math::Vector3& centre, const float (&sizes)[2], float lifeScale,
                 float speedScale, float attenuation);
    void start(const qe::math::Vector3& centre, const float (&sizes)[2], float lifeScale, float speedScale,
               float attenuation, int tintIndex, qe::b32 tint);

    qe::math::Vector3 origin{0.0f, 0.0f, 0.0f};
    float lifeBase = 1.0f;
    float speedBase = 20.0f;
    float sizeRange[2] = {100.0f, 200.0f};
    qe::b32 tinted = 0;
    qe::s32 respawnCount = -1;  // negative: respawns until set to 0
};

// Orbits a centre about an axis.
class ParticleSpin : public ParticleElementBase {
public:
    // The position is first computed by the next update.
    void start(const qe::math::Vector3& orbitCentre, const qe::math::Vector3& orbitAxis, float rate,
               float orbitRadius, float lifeTime);
    // The update in two halves, for a driver that steps many sparks: age
    // tests the life (false, and no longer alive, when it has run out) and
    // fades by this step's pow(atten, frames); orbit then turns the aged
    // sparks kOrbitBatch side by side, the same floats as one by one.
    void update(float dt, float gravity) override;
    // Inline: a driver ages every live spark each frame.
    bool age(float dt, float fade)
    {
        if (life <= particle::kEpsilon) {
            alive = 0;
            return false;
        }
        color.a *= fade;
        life -= dt;
        return true;
    }
    static constexpr int kOrbitBatch = 4;
    static void orbit(ParticleSpin* const* sparks, int count, float frames);

    qe::math::Vector3 axis{0.0f, 1.0f, 0.0f};
    float spinRate = 0.0f;  // radians per frame
    qe::math::Vector3 offset{0.0f, 0.0f, 0.0f};
    float radius = 0.0f;
    qe::math::QUATERNION spin;
    qe::math::Vector3 centre{0.0f, 0.0f, 0.0f};

private:
    // This step's turn about the axis; at a steady frame rate it is the same
    // every frame, so it is kept with the angle and axis it was made from.
    const qe::math::QUATERNION& stepTurn(float angle);

    qe::math::QUATERNION stepTurn_;
    float stepAngle_ = 0.0f;
    qe::math::Vector3 stepAxis_{0.0f, 0.0f, 0.0f};
    bool stepKnown_ = false;
};
