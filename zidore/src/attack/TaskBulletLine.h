// The line bullet: it waits, then speeds up (or slows down) by a factor
// every frame along its direction, may home in on the player for a while
// and may push the player back. Its look is chosen by the effect slot that
// draws it: an arrow, a ring of sparks, or a growing point.
#pragma once

#include "TaskBullet.h"

// A bullet that moves by its velocity; the line bullet's base.
class TaskAttackMoving : public TaskBulletBase {};

class TaskBulletLine : public TaskAttackMoving {
public:
    void update() override;
    void render() override;
    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;

    qe::math::Vector3 direction{0.0f, 0.0f, -1.0f};
    float speed = 50.0f;
    float speedFactor = 1.05f;  // per frame
    float homingTime = 1.0f;   // seconds of homing from the start
    float homingRate = 0.05f;  // per frame, towards the player
    qe::b32 hitBackOnPlayer = 0;
    float hitBackPower = 50.0f;
    float hitBackUp = 50.0f;
    float startDelay = 0.0f;
    qe::s32 effectSlot = 0;
    float tileAngle = 0.0f;  // degrees: the yaw it was fired with

private:
    void homeIn();
    void drawArrow(const qe::math::Vector3& position, float radius);
    void drawSparkRing(const qe::math::Vector3& position, float radius, float age);
    void drawPoint(const qe::math::Vector3& position, float size);
    void drawShape(const qe::math::Vector3& position, float radius);
};
