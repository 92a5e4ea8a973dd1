/*
 * Implements the pick-up orbs. Each orb counts its age, and after armDelay it drifts toward the
 * player it took as its target at setup once that player is within attractRadius. On reaching
 * pickUpRadius it calls onPickUp exactly once and cuts its remaining life to 0.8 s; fadeOut then
 * lowers the particle alpha and kills the item after lifeEnd, and that kill unregisters it from
 * SysItem. TaskHealLarge adds a second, red particle layer, and TaskSkillExtend records a skill
 * orb in place of the heal.
 */
#include "TaskItem.h"

#include "SoundZo.h"
#include "SysCharacter.h"
#include "SysItem.h"
#include "SysRecord.h"
#include "SysUI.h"
#include "TaskBalloon.h"
#include "TaskCharacter.h"
#include "missionValues.h"
#include "qeGame.h"
#include "qeMain.h"
#include "qePlay.h"

#include <algorithm>
#include <cmath>

using qe::s32;
using qe::s64;
using qe::math::Vector3;

namespace {

constexpr float kFrameTime = 0.016666668f;  // one 60 Hz frame
constexpr int kPickUpSound = 15;
constexpr s32 kPickUpPlay = 4;
// The orb aims 80 units above the player's position, and the pick-up play starts at this same
// offset.
const Vector3 kAboveTarget(0.0f, 80.0f, 0.0f);

// The heal shown as a green number that rises from the item.
void showHealAmount(s32 amount, qe::task::Locater* item)
{
    SysUI* ui = SysUI::getInstance();
    if (!ui) return;
    DigitLayout layout;
    layout.x = 0;
    layout.y = 0;
    layout.width = 26;
    layout.height = 26;
    layout.color = qe::ColorFloat(0.15f, 1.0f, 0.0f, 1.0f);
    layout.layer = 0;
    layout.spacing = 16;
    layout.digitCount = 3;
    layout.zeroFill = 0;
    const s32 id = ui->issueDigitSign(amount, 2.0f, 0.35f, 75.0f, layout);
    if (TaskBalloonBase* sign = ui->getBalloon(id)) {
        sign->setAnchor(item);
        sign->anchorOffset[0] = 0.0f;
        sign->anchorOffset[1] = 160.0f;
        sign->anchorOffset[2] = 0.0f;
        sign->screenOffsetX = -32;
        sign->screenOffsetY = -32;
        sign->anchorJoint = -1;
        sign->followTime = 0.5f;
    }
}

}  // namespace

// ---------------------------------------------------------------- TaskItemBase

void TaskItemBase::clearParent()
{
    if (SysItem* items = SysItem::getInstance()) {
        // The task under the id must be this one; a missing or empty entry is reported. Without a
        // SysItem instance no check is made.
        if (items->unregisterItem(itemId) != this) QE_FAIL("アイテムタスクの登録解除に失敗");
    }
    TaskObjectBase::clearParent();
}

// ---------------------------------------------------------------- TaskHealSmall

float TaskHealSmall::particleStep()
{
    const qe::system::Main* main = qe::system::Main::getInstance();
    const qe::system::Game* game = qe::system::Game::getInstance();
    // Falls back to a 60 Hz frame when Main is missing and to a scale of 1 when Game is missing.
    return (main ? main->frameTime : kFrameTime) * (game ? game->timeScale : 1.0f);
}

qe::b32 TaskHealSmall::setup()
{
    healParticles.allocate(50);
    // The target is fixed here; a player taken over later is not followed.
    target.reset(currentPlayer());
    // The game value replaces the member default of 25.
    healAmount = hud::truncToInt(readGameValue("healSmall"));
    TaskItemBase::setup();  // the model's motion step, then the script's setup
    return true;
}

void TaskHealSmall::approachTarget()
{
    TaskCharacter* player = target.get();
    if (!player) return;
    Vector3* position = getPos();
    const Vector3 toTarget = *player->getPos() + kAboveTarget - *position;
    const float distanceSq = toTarget.x * toTarget.x + toTarget.y * toTarget.y + toTarget.z * toTarget.z;
    // Written with ! so that a NaN distance also leaves the orb where it is.
    if (!(distanceSq < attractRadius * attractRadius)) return;
    // The share of the way covered does not depend on the frame time.
    const float frames = getDeltaTime() / kFrameTime;
    // The move covers 1-(1-rate)^frames of the gap. At rate 0.3 a 60 Hz frame covers 30%; a 30 Hz
    // frame (frames = 2) covers 1-0.7² = 51%, the same as two 60 Hz frames.
    setPos(*position + toTarget * (1.0f - std::pow(1.0f - attractRate, frames)));
    // picked keeps the pick-up to a single time; the distance tested is the one measured before
    // this frame's move.
    if (distanceSq < pickUpRadius * pickUpRadius && !picked) {
        picked = 1;
        onPickUp();
        // From here fadeOut gives fadeRatio = remaining/1.0×2, so 1.6 at pick-up, falling to 0
        // over the 0.8 s.
        lifeEnd = age + 0.8f;
        particleSize *= 2.0f;
        particleSpread *= 2.5f;
        fadeRatio *= 2.0f;
    }
}

void TaskHealSmall::fadeOut()
{
    const float remaining = lifeEnd - age;
    if (remaining < fadeDuration) {
        fadeRatio = remaining / fadeDuration * (picked ? 2.0f : 1.0f);
    } else {
        fadeRatio = 1.0f;
    }
    // The isAlive check keeps kill from being called on a task that is already dead.
    if (remaining < 0.0f && isAlive()) kill();  // kill leaves the item map through clearParent
}

void TaskHealSmall::update()
{
    age += getDeltaTime();
    // Before armDelay the orb neither moves nor can be collected.
    if (age > armDelay) approachTarget();
    fadeOut();
    const qe::ColorFloat emitted(colour.r, colour.g, colour.b, colour.a * fadeRatio);
    healParticles.emit(*getPos(), particleSize, particleSpread, emitted);
    healParticles.update(particleStep(), 0.0f);
    TaskItemBase::update();  // the script's update, then the motion
}

void TaskHealSmall::lateUpdate()
{
    // A target that has died (or gone) is dropped: the item stays put.
    if (TaskCharacter* player = target.get(); player && !player->isAlive()) target.reset(nullptr);
    TaskItemBase::lateUpdate();
}

void TaskHealSmall::render()
{
    healParticles.render(kParticleEntry);
    TaskItemBase::render();
}

void TaskHealSmall::playPickUpEffect() const
{
    qe::system::Play* plays = qe::system::Play::getInstance();
    if (!plays) return;
    const qe::PlayHandle handle = plays->start(kPickUpPlay, kAboveTarget);
    // The play is attached only when it started (nonzero handle) and the target still exists.
    if (TaskCharacter* player = target.get(); handle != 0 && player) plays->attach(handle, player);
}

void TaskHealSmall::onPickUp()
{
    TaskCharacter* player = target.get();
    if (!player) return;
    const s64 healed = static_cast<s64>(player->life) + healAmount;
    // The sum is formed in 64 bits so life plus heal cannot overflow s32, then capped at
    // initialLife: life 90, heal 25 and initialLife 100 give 100.
    player->life = static_cast<s32>(std::clamp<s64>(healed, INT32_MIN, player->initialLife));
    // The full healAmount is shown even when the cap cuts it, so the example above shows 25 while
    // the player gains 10.
    showHealAmount(healAmount, this);
    // The sound plays only when the sound system is a SoundZo.
    if (auto* sound = dynamic_cast<SoundZo*>(qe::system::Sound::getInstance())) sound->playSE(kPickUpSound, 1.0f, 0);
    playPickUpEffect();
}

// ---------------------------------------------------------------- TaskHealLarge

TaskHealLarge::TaskHealLarge()
{
    particleSize = 50.0f;
    // setup replaces this with the "healLarge" game value.
    healAmount = 1000;
    particleSpread = 60.0f;
    colour.a = 0.5f;
}

qe::b32 TaskHealLarge::setup()
{
    // The base setup allocates the outer particles, picks the target and reads "healSmall", which
    // the next lines replace.
    TaskHealSmall::setup();
    innerParticles.allocate(20);
    healAmount = hud::truncToInt(readGameValue("healLarge"));
    return true;
}

void TaskHealLarge::update()
{
    TaskHealSmall::update();
    // Emitted after the base update, so it uses this frame's fadeRatio, at half the size and half
    // the alpha.
    innerParticles.emit(*getPos(), particleSize * 0.5f, particleSpread,
                        qe::ColorFloat(1.0f, 0.2f, 0.2f, fadeRatio * 0.5f));
    innerParticles.update(particleStep(), 0.0f);
}

void TaskHealLarge::render()
{
    TaskHealSmall::render();
    innerParticles.render(kParticleEntry);
}

// ---------------------------------------------------------------- TaskSkillExtend

TaskSkillExtend::TaskSkillExtend()
{
    // Without a pick-up this orb lives 40 s instead of 12.
    lifeEnd = 40.0f;
    particleSize = 45.0f;
    particleSpread = 60.0f;
    colour = qe::ColorFloat(1.0f, 0.55f, 0.2f, 0.4f);
}

void TaskSkillExtend::onPickUp()
{
    playPickUpEffect();
    // The effect is requested before this check, but the orb is recorded only while the target
    // link still holds.
    if (!target.get()) return;
    if (SysRecord* records = SysRecord::getInstance()) records->addSkillOrb();
}
