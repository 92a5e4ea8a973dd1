// The sunflower's shot: a sprite bullet that flies one leg, then turns onto
// a second leg at another speed.
#pragma once

#include "TaskBullet.h"

class TaskBulletHima : public TaskBulletBase {
public:
    // The slot of the game's effect system that draws it.
    static constexpr int kEffectSlot = 29;

    void update() override;
    void render() override;

    qe::math::Vector3 firstDirection{0.0f, 0.0f, -1.0f};
    qe::math::Vector3 secondDirection{0.0f, 0.0f, -1.0f};
    float firstSpeed = 20.0f;  // per 1/60 s
    float secondSpeed = 5.0f;
    float switchTime = 0.2f;  // age at which the second leg starts
    qe::s32 tile = 0;         // of the slot's tile layout; its low two bits count
};
