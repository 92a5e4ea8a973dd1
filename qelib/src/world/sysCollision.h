// qe::system::Collision: the engine's collision system. Holds the collision
// world and steps it once per frame, between the tasks' post-update and
// post-collision walks.
#pragma once

#include "qeCollision.h"
#include "qeSingleton.h"

namespace qe::system {

class Collision : public SystemBase, public Singleton<Collision> {
public:
    Collision() = default;
    ~Collision() override;

    // Builds the world over the box (-250000, -100000, -250000) to
    // (250000, 100000, 250000); always true.
    b32 init(const EngineInitParams* params) override;
    void term() override;
    // The frame's step: sweep, then the contact and push-out passes.
    void update() override;

    collision::World* getWorld() const { return world_; }
    // The running collision system's world; null without one.
    static collision::World* currentWorld();
    // The frame-time excess over 1/60 s in frames, clamped to [0, 1].
    static float frameExcess();

    s32 iterationCount = 2;

private:
    collision::World* world_ = nullptr;
};

}  // namespace qe::system
