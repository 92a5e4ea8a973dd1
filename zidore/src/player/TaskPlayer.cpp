/*
 * Implements the player base: a buffered button cache, hit feedback, air time and camera-relative
 * movement. Each cache entry latches a press of its pad button for holdTime seconds.
 * updateButtonCache steps every entry once per frame, and getButtonCache reads the latch, so a
 * press a few frames before the check still counts. Turning either control switch off clears every
 * latch, so no buffered press fires when control returns. computeMoveInput reads the pad and the
 * current camera on each call and keeps no state.
 */
#include "TaskPlayer.h"

#include "SoundZo.h"
#include "SysCharacter.h"
#include "SysUI.h"
#include "missionFuncs.h"
#include "qeCamera.h"
#include "qeDebug.h"
#include "qeGamePad.h"
#include "qeTask.h"
#include "qeView.h"

#include <cmath>

using qe::b32;
using qe::f32;
using qe::s32;
using qe::math::Vector3;
using qe::system::GamePad;

namespace {

constexpr s32 kSeDamaged = 13;

}  // namespace

// ---------------------------------------------------------------- ButtonCacheEntry

void ButtonCacheEntry::set(const char* label, f32 hold, s32 logicalButton)
{
    name = label;
    holdTime = hold;
    button = logicalButton;
    clear();
}

void ButtonCacheEntry::clear()
{
    pressed = 0;
    timer = 0.0f;
}

void ButtonCacheEntry::update(f32 dt)
{
    GamePad* pad = GamePad::getInstance();
    // A negative button never latches. Each frame the pad reports the button pressed, the latch
    // and a full holdTime are set again.
    if (pad && button >= 0 && pad->checkButton(static_cast<qe::u32>(button), GamePad::Pressed)) {
        pressed = 1;
        timer = holdTime;
    }
    // With holdTime 1/3 s at 60 fps, the timer loses 1/60 per update and the latch drops on the
    // first update that finds it at or below kEpsilon, about 21 updates after the press. A forced
    // timer runs down the same way.
    if (timer <= TaskCharacter::kEpsilon) {
        pressed = 0;
    } else {
        timer -= dt;
    }
}

// ---------------------------------------------------------------- TaskPlayer

TaskCharacter* findPlayerTask(const qe::system::Task& tasks) { return tasks.findTaskOfType<TaskPlayer>(); }

// A count of zero or less gives an empty cache, in which every index check fails.
TaskPlayer::TaskPlayer(s32 buttonCount) : buttonCache(buttonCount > 0 ? static_cast<std::size_t>(buttonCount) : 0) {}

TaskPlayer::~TaskPlayer() = default;

void TaskPlayer::applyHit(const HitRecord& record)
{
    TaskCharacter::applyHit(record);
    // The damage sound plays only when the sound system is a SoundZo.
    if (auto* sound = dynamic_cast<SoundZo*>(qe::system::Sound::getInstance())) sound->playSE(kSeDamaged, 1.0f, 0);
    // A hit on the player leaves at most "hitCounterDamage" seconds of the combo count on screen.
    if (SysUI* ui = SysUI::getInstance()) ui->cutHitCounter(readGameValue("hitCounterDamage"));
}

void TaskPlayer::updateAirTime()
{
    if (landed) {
        jumping = 0;
        airTime = 0.0f;
    } else {
        airTime += getDeltaTime();
    }
}

void TaskPlayer::setRevive()
{
    // Restores the starting life and clears deathHandled, so a later death is handled again.
    life = initialLife;
    deathHandled = 0;
}

ButtonCacheEntry* TaskPlayer::entryAt(s32 index)
{
    // Valid indices are 0 to count - 1. Anything else trips QE_FAIL and yields null, and every
    // caller then does nothing.
    if (index < 0 || index >= getButtonCacheCount()) {
        QE_FAIL("index over");
        return nullptr;
    }
    return &buttonCache[static_cast<std::size_t>(index)];
}

bool TaskPlayer::getButtonCache(s32 index) const
{
    // entryAt changes nothing, so casting away const only reuses its range check.
    const ButtonCacheEntry* entry = const_cast<TaskPlayer*>(this)->entryAt(index);
    return entry && entry->pressed;
}

void TaskPlayer::setButtonCacheForce(s32 index, f32 seconds)
{
    // A forced press ignores the entry's holdTime: it lasts the given seconds.
    if (ButtonCacheEntry* entry = entryAt(index)) {
        entry->pressed = 1;
        entry->timer = seconds;
    }
}

void TaskPlayer::clearButtonCache(s32 index)
{
    if (ButtonCacheEntry* entry = entryAt(index)) entry->clear();
}

void TaskPlayer::clearAllButtonCache()
{
    for (ButtonCacheEntry& entry : buttonCache) entry.clear();
}

void TaskPlayer::updateButtonCache()
{
    const f32 dt = getDeltaTime();
    for (ButtonCacheEntry& entry : buttonCache) entry.update(dt);
}

void TaskPlayer::setControllable(bool on)
{
    // Only switching off clears the cache; switching on leaves it as it is.
    controllable = on ? 1 : 0;
    if (!on) clearAllButtonCache();
}

void TaskPlayer::setControllableSelf(bool on)
{
    controllableSelf = on ? 1 : 0;
    if (!on) clearAllButtonCache();
}

Vector3 TaskPlayer::computeMoveInput() const
{
    f32 x = 0.0f;
    f32 y = 0.0f;
    if (GamePad* pad = GamePad::getInstance()) {
        const d3dx::D3DXVECTOR2 stick = pad->getStick(0);
        // The stick is negated. The direction buttons then add ±1 on top, so stick and buttons
        // together can exceed length 1 until the clamp below.
        x = -stick.x;
        y = -stick.y;
        if (pad->checkPov(3, GamePad::Held)) x += 1.0f;
        if (pad->checkPov(1, GamePad::Held)) x -= 1.0f;
        if (pad->checkPov(0, GamePad::Held)) y += 1.0f;
        if (pad->checkPov(2, GamePad::Held)) y -= 1.0f;
    }
    const f32 length = std::sqrt(x * x + y * y);
    // Scales down only beyond 1. Two direction buttons held together, (1, 1), become about (0.707,
    // 0.707), while a half-tilted stick keeps its shorter length.
    if (length > 1.0f) {
        x /= length;
        y /= length;
    }
    // Without a current camera, forward stays -Z.
    Vector3 forward(0.0f, 0.0f, -1.0f);
    if (const qe::task::Camera* camera = qe::render::getCurrentCamera()) {
        Vector3 look = camera->target - camera->eye;
        // The view direction is flattened onto the ground plane, so the camera's pitch does not
        // shorten the move.
        look.y = 0.0f;
        qe::math::safeNormalize(forward, look);
    }
    Vector3 side;
    const Vector3 up(0.0f, 1.0f, 0.0f);
    // side is up × forward; x scales side and y scales forward, so the result never exceeds
    // moveSpeed in length.
    d3dx::D3DXVec3Cross(&side, &up, &forward);
    return (side * x + forward * y) * moveSpeed;
}
