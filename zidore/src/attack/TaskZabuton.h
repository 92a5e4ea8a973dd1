// Attacks that fly forward along their own facing: TaskAttackForward moves
// once its start time has passed, TaskAttackAccel speeds up to a limit,
// TaskAttackHoming turns towards a target for a window of its life (at most
// half a turn in all), and TaskZabuton, the homing cushion, also rises and
// sinks with the player and spins as it flies.
#pragma once

#include "TaskAttack.h"
#include "qeEffectElement.h"
#include "qeScreen.h"

// Shows the tile grid's image on the sprite (an image below 0 shows the first).
void showTile(const qe::render::UtilTiledUv& tiles, qe::s32 image, qe::render::effect::SpriteBaseElem& sprite);

class TaskAttackForward : public TaskAttackBase {
public:
    qe::b32 setup() override;
    void update() override;

    qe::b32 turnCollision = 1;
    float speed = 1.0f;  // per 1/60 s
    float startTime = 0.0f;

protected:
    void turnCollisionWithAttack();
};

class TaskAttackAccel : public TaskAttackForward {
public:
    void update() override;

    float accel = 0.0f;  // per 1/60 s
    float speedMax = 1000.0f;
    float accelWait = 0.0f;
};

class TaskAttackHoming : public TaskAttackAccel {
public:
    static constexpr float kHalfTurn = 3.1415927f;

    void update() override;
    void lateUpdate() override;

    // The sprite it is drawn with: a screen handle (0 draws nothing), the
    // tile grid of its texture and its colour.
    qe::screen::GraphHandle spriteHandle = 0;
    qe::render::UtilTiledUv spriteTiles{4, 4, 16, 0.0f, 0};
    qe::ColorFloat spriteColor{1.0f, 1.0f, 1.0f, 1.0f};

    qe::WeakRef<TaskCharacter> target;
    float turnRate = 0.0f;  // radians per frame
    float homingEnd = 0.0f;
    float homingStart = 0.0f;
    float turnBudget = kHalfTurn;

private:
    void turnTowardsTarget();
};

class TaskZabuton : public TaskAttackHoming {
public:
    // How long the homing goes on after the player leaves the ground.
    static constexpr float kAirHoming = 0.083333336f;

    // Half the height of the upright cylinder a launched cushion hits with.
    static constexpr float kHalfHeight = 50.0f;

    void update() override;
    void render() override;
    void clearParent() override;

    // Sets the cushion off from its thrower: `height` above it, facing the
    // thrower's forward turned by yawDegrees, with speeds (speed, acceleration,
    // top speed), homing (turn per frame, window start, window end) on the
    // current player, and an upright cylinder of the radius. Numbers that are
    // not finite count as 0.
    void launchFrom(TaskCharacter& thrower, float yawDegrees, float height, const qe::math::Vector3& speeds,
                    float accelWait, const qe::math::Vector3& homing, float radius);

    float size = 10.0f;
    float spin = 0.0f;  // radians
    float spinRate = 0.0f;
    float heightOffset = 70.0f;
    float heightFollow = 0.1f;
    qe::s32 image = 0;
    float airWeight = 0.0f;
    qe::u64 playHandle = 0;

private:
    void drawSprite();
};
