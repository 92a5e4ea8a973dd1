/*
 * Random helpers and the motion of several particle kinds. Launching sets position, velocity, life
 * and attenuation and marks the particle alive. Each update moves the particle by its velocity
 * scaled to a frame count, damps velocity and alpha by the attenuation raised to that count, and
 * takes the elapsed time off its life. Once life is at or below the epsilon, the particle stops
 * being alive. The radiation kind is reborn from a centre a set number of times before it dies,
 * and the spin kind orbits a centre instead of flying.
 */
#include "ParticleElement.h"

#include "d3dx9.h"
#include "qeRandom.h"

#include <cmath>

namespace particle {

float randomSpan(float base, float span)
{
    // Maps a draw of qe::rand onto the span: a draw of 0 gives base, and a draw equal to kRandMax
    // gives base + span.
    return base + span * static_cast<float>(qe::rand()) / static_cast<float>(qe::kRandMax);
}

float randomBetween(float lo, float hi) { return randomSpan(lo, hi - lo); }

qe::math::Vector3 turnedForward(float pitch, float yaw)
{
    qe::math::Matrix pitchMatrix;
    qe::math::Matrix yawMatrix;
    d3dx::D3DXMatrixRotationX(&pitchMatrix, pitch);
    d3dx::D3DXMatrixRotationY(&yawMatrix, yaw);
    qe::math::Vector3 direction = qe::math::AXIS_Z;
    // With pitch and yaw both 0, the direction stays on the Z axis.
    direction.transformNormal(pitchMatrix * yawMatrix);
    return direction;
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
    // The direction keeps z at 1 and has a circle of the given radius in x and y, so radius sets
    // the cone's opening. After normalizing, radius 1 lies 45 degrees off the axis and radius 0
    // lies on the axis itself.
    Vector3 direction(radius * std::cos(angle), radius * std::sin(angle), 1.0f);
    direction.normalize();
    // The frame then turns the cone from the local Z axis into the caller's orientation.
    direction.transformNormal(frame);
    launch(from, direction * speed, lifeTime, attenuation);
}

void ParticleVelocityBase::launchSpread(const Vector3& from, float speed, float lifeTime, float attenuation)
{
    // Pitch spans -1.5707964 to -1.5707964 + kPi. Together with a full turn of yaw, the directions
    // cover the whole sphere.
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
    // The particle is marked dead only on the update after its life fell to kEpsilon, so the step
    // that used up its life still moved it.
    if (life <= particle::kEpsilon) {
        alive = 0;
        return;
    }
    // Velocity, gravity and damping are applied per frame, using the frame count from
    // framesOf(dt); life counts down by dt itself.
    const float frames = particle::framesOf(dt);
    position = position + velocity * frames;
    velocity.y -= frames * gravity;
    // Attenuation is a per-frame factor raised to the frame count: an atten of 0.9 over 2 frames
    // multiplies velocity and alpha by 0.81.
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
        // The rebirth reuses the stored size range, life base, speed base and atten, so each one
        // draws fresh values from the same ranges that start set.
        respawn(tintIndex, centre, sizeRange, lifeBase, speedBase, atten);
        // The particle dies only when its life runs out with respawnCount at 0.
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
    // Speed is drawn from half to one and a half times speedScale, e.g. 0.5 to 1.5 for a
    // speedScale of 1. The direction lies in the XZ plane at a random angle about Y.
    const float speed = particle::randomBetween(0.5f * speedScale, 1.5f * speedScale);
    velocity = direction * speed;
    if (tinted) {
        // The double modulo maps any index into 0..2, negative ones included: -1 becomes 2.
        const Tint& tint = kTints[((tintIndex % 3) + 3) % 3];
        color = qe::ColorFloat(tint.r, tint.g, tint.b, tint.a);
    } else {
        color = qe::ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
    }
    speedBase = speedScale;
    atten = attenuation;
    // Life is drawn from 0.2 to 1.8 times lifeScale, which averages lifeScale.
    life = particle::randomBetween(0.2f * lifeScale, 1.8f * lifeScale);
    size = particle::randomBetween(sizes[0], sizes[1]);
    position = centre;
}

void ParticleEffectRadiation::start(const Vector3& centre, const float (&sizes)[2], float lifeScale, float speedScale,
                                    float attenuation, int tintIndex, qe::b32 tint)
{
    origin = centre;
    // Start stores the bases that later rebirths in advance reuse; respawn stores speedBase and
    // atten itself.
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
    // The orbit offset is perpendicular to both the axis and Y and is scaled to the radius. An
    // axis along Y makes this cross product zero.
    Vector3::Cross(side, orbitAxis, qe::math::AXIS_Y);
    qe::math::safeNormalize(offset, side);
    offset = offset * orbitRadius;
    spin.identity();
    // The orbit starts at a random angle from 0 to kPi about the axis.
    spin.rotationAxis(orbitAxis, particle::randomBetween(0.0f, particle::kPi));
    alive = 1;
}

void ParticleSpin::update(float dt, float)
{
    if (life <= particle::kEpsilon) {
        alive = 0;
        return;
    }
    const float frames = particle::framesOf(dt);
    QUATERNION step;
    // Each update adds frames * spinRate about the axis. Renormalizing keeps the repeated products
    // from drifting off unit length.
    step.rotationAxis(axis, frames * spinRate);
    spin = QUATERNION::Multiply(spin, step);
    spin.normalize();
    Matrix turn;
    turn.fromQuat(spin);
    Vector3 turned = offset;
    turned.transformNormal(turn);
    // The position is rebuilt from centre and the turned offset each time instead of being
    // accumulated, so errors do not build up from frame to frame.
    position = centre + turned;
    color.a *= std::pow(atten, frames);
    life -= dt;
}
