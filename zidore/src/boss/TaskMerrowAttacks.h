// The attacks of the butterfly boss Merrow: butterflies and bullets that fly
// out and may home on the player (rising towards a player in the air and
// turning red as they close in), butterflies that circle a point before they
// fly off, butterflies riding a widening orbit about the boss, a laser that
// turns at a steady rate and one that eases round to a target yaw.
#pragma once

#include "TaskAttackArea.h"
#include "TaskZabuton.h"

class TaskHomingButterfly : public TaskAttackHoming {
public:
    // Sprite colours by kind (wrapped into 0..2).
    static const qe::ColorFloat kKindColors[3];
    static const qe::ColorFloat& colorOfKind(qe::s32 kind);

    qe::b32 setup() override;
    void update() override;
    void render() override;
    void clearParent() override;

    float size = 200.0f;
    float animPhase = 0.0f;
    float animRate = 0.0f;  // tiles per unit of speed
    float animMinRate = 0.0f;
    qe::u64 playHandle = 0;
    float nearDistance = 100.0f;
    float farDistance = 500.0f;
    float riseRate = 0.0f;  // 0: never rises nor tints
    qe::ColorFloat baseColor{1.0f, 1.0f, 1.0f, 1.0f};

protected:
    // Heads for the point: speed = the distance to it, heading = its yaw. A
    // point on the shot itself leaves the heading as it is.
    void aimForward(const qe::math::Vector3& to);

private:
    void riseTowardsAirbornePlayer();
    void drawSprite();
    // Colour and tile of the current look.
    void paintSprite(qe::render::effect::SpriteBaseElem& sprite) const;
};

class TaskRollingButterfly : public TaskHomingButterfly {
public:
    void update() override;
    qe::math::Vector3 orbitPoint() const;

    qe::math::Vector3 orbitCenter{0.0f, 0.0f, 0.0f};
    float orbitAngle = 0.0f;  // radians
    float orbitRadius = 100.0f;
    float orbitAngleSpeed = 0.01f;  // radians per 1/60 s
    float orbitEnd = 0.5f;  // seconds of circling
};

class TaskVelmorcho : public TaskHomingButterfly {
public:
    qe::b32 setup() override;
    void update() override;
    qe::math::Vector3 orbitPoint() const;
    // The orbit angle the shot turns by (radians) until its orbit first
    // widens to the distance, as it flies from now; 0 when it ends first.
    float turnUntilOrbitReaches(float distance) const;

    qe::math::Vector3 orbitCenter{0.0f, 0.0f, 0.0f};
    float orbitRadius = 10.0f;
    float radiusSpeed = 1.0f;  // per 1/60 s
    float radiusSpeedMax = 10.0f;
    float radiusAccel = 1.0f;
    float radiusAccelStart = 1.0f;  // seconds
    float orbitAngle = 0.0f;  // radians
    float orbitAngleSpeed = 0.1f;  // radians per 1/60 s
    // Stored from the script's spin values; nothing reads them.
    float spinExtra[4] = {0.5f, 0.01f, 1.0f, 0.0f};
};

// A beam that, once its turn start has passed, turns about the vertical at a steady rate.
class TaskLaserRot : public TaskLaserHitback {
public:
    void update() override;

    float turnRate = 0.0f;  // radians per 1/60 s
    float turnStart = 0.0f;  // seconds
};

// A beam about a pivot that eases its yaw towards a target: each 1/60 s it
// turns by the share turnRate of the angle that is left.
class TaskLaserVelmor : public TaskLaserHitback {
public:
    static constexpr float kBeamLength = 1000.0f;

    void update() override;
    void clearParent() override;

    qe::math::Vector3 beamOrigin{0.0f, 0.0f, 0.0f};
    float beamDistance = 100.0f;
    float currentYaw = 0.0f;  // radians, from the yaw it was made with
    float targetYaw = 0.0f;
    float turnRate = 0.1f;
    float turnStart = 0.0f;  // seconds
    qe::u64 playHandle = 0;
    float releaseTime = 0.0f;  // seconds; the glow's loop ends then

private:
    void easeTowardsTarget();
};
