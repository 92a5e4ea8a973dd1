/*
 * Moves the companion spirit after its owner, drives its particles and keeps an optional point
 * light with it. setup allocates the particle pool; each update first moves the spirit, then emits
 * particles at its new position and advances them, then creates, kills or moves the light to match
 * lightEnabled and the particles' average position. lateUpdate drops an owner or light that has
 * died and kills the task once it has no owner; terminate kills the light with it.
 */
#include "TaskLumet.h"

#include "qeCollision.h"
#include "qeForm.h"
#include "qeGame.h"
#include "qeGamePad.h"
#include "sysCollision.h"

using qe::b32;
using qe::math::Vector3;

namespace {

// Velocities are per 1/60 s; getDeltaTime() / kFrameTime turns them into this frame's step, e.g. a
// delta of 1/30 s gives a factor of 2.
constexpr float kFrameTime = 1.0f / 60.0f;

}  // namespace

void TaskLumet::resetPosition()
{
    // Without an owner the position stays as it is.
    if (qe::task::Model* model = owner.get()) setPos(*model->getPos() + Vector3(-200.0f, 200.0f, 200.0f));
}

b32 TaskLumet::setup()
{
    particles.allocate(kParticleCount);
    return true;
}

void TaskLumet::update()
{
    qe::task::Model* model = owner.get();
    if (follow && model) followOwner(*model);
    updateParticles();
    updateLight();
}

float TaskLumet::baseHeight(qe::task::Model& model) const
{
    const Vector3 from = *model.getPos();
    qe::system::GamePad* pad = qe::system::GamePad::getInstance();
    // Without a gamepad instance, or with the button not held, the spirit floats over the owner's
    // own height.
    if (!pad || !pad->checkButton(kGroundButton, qe::system::GamePad::Held)) return from.y;
    const qe::system::Collision* system = qe::system::Collision::getInstance();
    const qe::collision::World* world = system ? system->getWorld() : nullptr;
    qe::collision::RayHit hit;
    // A ray from the owner straight down kGroundRayLength units; when there is no collision world
    // or nothing is hit, the owner's height is used.
    if (world && world->rayTest(hit, from, from - Vector3(0.0f, kGroundRayLength, 0.0f))) return hit.position.y;
    return from.y;
}

void TaskLumet::followOwner(qe::task::Model& model)
{
    velocity = Vector3(0.0f, 0.0f, 0.0f);
    Vector3 d = *model.getPos() - *getPos();
    d.y = 0.0f;
    const float distance = d.length();
    // Horizontal motion only beyond keepDistance: with distance 100, keepDistance 60 and gain 0.15
    // the excess is 40 and the step 6 units per 1/60 s along the way to the owner; the test also
    // keeps the division away from zero while keepDistance is not negative.
    if (distance > keepDistance) {
        const Vector3 step = d / distance * (distance - keepDistance);
        velocity.x = gain * step.x;
        velocity.z = gain * step.z;
    }
    // Vertical easing is always applied: gain times the gap between the target height, baseHeight
    // plus height, and the spirit's own height.
    velocity.y = (baseHeight(model) + height - getPos()->y) * gain;
    setPos(*getPos() + velocity * (getDeltaTime() / kFrameTime));
}

void TaskLumet::updateParticles()
{
    particles.emit(*getPos());
    const qe::system::Game* game = qe::system::Game::getInstance();
    // Particles advance by the game's scaled frame time when the game system exists, otherwise by
    // the task's own delta time.
    particles.update(game ? game->getScaledFrameTime() : getDeltaTime(), 0.0f);
}

void TaskLumet::updateLight()
{
    // The light is made or killed here to match lightEnabled, so toggling the flag takes effect on
    // the next update.
    if (lightEnabled && !light.get()) createLight();
    if (!lightEnabled && light.get()) killLight();
    if (qe::task::LightPoint* point = light.get()) point->setPos(particles.averagePosition());
}

void TaskLumet::createLight()
{
    qe::system::Task* tasks = qe::system::Task::getInstance();
    // Without the task system no light is made; the empty weak reference makes the next update try
    // again.
    if (!tasks) return;
    auto* point = new qe::task::LightPoint();
    if (!point) return;  // the task heap is full: no light this frame
    point->colour = lightColour;
    point->attenuationConstant = lightAttenuation[0];
    point->attenuationLinear = lightAttenuation[1];
    point->attenuationQuadratic = lightAttenuation[2];
    point->priority = static_cast<qe::u32>(lightPriority);
    point->shadowEnabled = lightShadow ? 1 : 0;
    point->setPos(particles.averagePosition());
    light.reset(point);
    tasks->push(point, kTaskList);  // the list takes the creator's reference
}

void TaskLumet::killLight()
{
    // The light task is killed and the weak reference cleared, so updateLight can make a fresh
    // light later.
    if (qe::task::LightPoint* point = light.get()) point->kill();
    light.reset();
}

void TaskLumet::lateUpdate()
{
    Locater::lateUpdate();
    if (qe::task::Model* model = owner.get(); model && !model->isAlive()) owner.reset();
    // A light that died elsewhere is forgotten here; if lightEnabled is still set, the next update
    // creates a new one.
    if (qe::task::LightPoint* point = light.get(); point && !point->isAlive()) light.reset();
    // Also fires when no owner was ever set, so an owner must be given before the first late
    // update.
    if (!owner.get()) kill();
}

void TaskLumet::render()
{
    particles.render(kParticleSlot);
    Locater::render();
}

void TaskLumet::terminate()
{
    // The light is killed first so it does not outlive the spirit.
    killLight();
    Locater::terminate();
}

void TaskLumet::buildForm(qe::gui::FormInfo* form)
{
    Locater::buildForm(form);
    // The debug form toggles lightEnabled; updateLight applies the change on the next frame.
    qe::gui::addElemBool(form, &lightEnabled, "ライト有効", false);
}
