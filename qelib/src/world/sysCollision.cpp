/*
 * Creates the collision world for the collision system singleton and steps it once per frame. init
 * drops any earlier world before building a new one, and term releases it. currentWorld lets tasks
 * reach the world without holding the system. The step size comes from the main loop's frame time
 * and the game's time scale.
 */
#include "sysCollision.h"

#include "qeEngine.h"
#include "qeGame.h"
#include "qeMain.h"

#include <algorithm>

namespace qe::system {

Collision::~Collision() { term(); }

b32 Collision::init(const EngineInitParams* params)
{
    SystemBase::init(params);
    term();
    world_ = new collision::World();
    world_->build(math::Vector3(-250000.0f, -100000.0f, -250000.0f), math::Vector3(250000.0f, 100000.0f, 250000.0f));
    return true;
}

void Collision::term()
{
    if (world_) {
        world_->release();
        world_ = nullptr;
    }
}

collision::World* Collision::currentWorld()
{
    const Collision* system = getInstance();
    return system ? system->getWorld() : nullptr;
}

float Collision::frameExcess()
{
    constexpr float Frame = 0.016666668f;
    const Main* main = Main::getInstance();
    const Game* game = Game::getInstance();
    const float frameTime = main ? main->frameTime : Frame;
    const float timeScale = game ? game->timeScale : 1.0f;
    // At 1/30 s and time scale 1 this is (0.0333 - 0.0167) / 0.0167 = 1. At 1/60 s it is 0. Faster
    // frames give a negative value, which is clamped to 0.
    const float k = (frameTime * timeScale - Frame) / Frame;
    return math::saturate(k);  // NaN gives 0
}

void Collision::update()
{
    if (world_) world_->step(frameExcess(), iterationCount);
}

}  // namespace qe::system
