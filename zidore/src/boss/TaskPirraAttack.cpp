/*
 * Implements the helpers shared by Pirra's attacks and what each attack does every frame. The
 * pirra helpers start or release a play effect that a task carries, put a spark where a character
 * was struck, and give a fade-in and fade-out opacity. PirraSprite draws one tiled cell as a
 * directional sprite. Each attack's update moves it using framesOf, which turns elapsed time into
 * 1/60 s frames, then calls its base. Its render draws through PirraSprite, and its onHit sparks.
 * The wind column holds its boss through a weak reference and dies with it.
 */
#include "TaskPirraAttack.h"

#include "SysCharacter.h"
#include "TaskPlayerSefa.h"
#include "missionFuncsBind.h"
#include "missionFuncsSenpu.h"
#include "qePlay.h"

#include <algorithm>
#include <cmath>

using qe::b32;
using qe::math::Vector3;

namespace {

// Per-frame speeds are given per 1/60 s, so delta time in seconds is scaled by this.
constexpr float kFramesPerSecond = 60.0f;
constexpr qe::s32 kSparkPlay = 2;
// The player's action state in which no wind lifts it.
constexpr qe::s32 kUnliftedAction = 8;

// At 30 fps, dt is 1/30 s, which gives 2 frames, so a speed per 1/60 s moves twice as far in that
// update.
float framesOf(const qe::task::TaskBase& task) { return task.getDeltaTime() * kFramesPerSecond; }

}  // namespace

// ---------------------------------------------------------------- shared pieces

namespace pirra {

void releaseCarriedPlay(qe::u64& playHandle)
{
    // A zero handle means no play is carried, so there is nothing to release.
    if (playHandle == 0) return;
    if (qe::system::Play* plays = qe::system::Play::getInstance()) plays->releaseLoop(playHandle);
    // Zeroing the handle makes a second call do nothing, so an early release and a later
    // clearParent don't release the same loop twice.
    playHandle = 0;
}

qe::u64 startCarriedPlay(qe::s32 number, qe::task::TaskBase* carrier)
{
    qe::system::Play* plays = qe::system::Play::getInstance();
    if (!plays) return 0;
    const qe::u64 handle = plays->start(number, Vector3(0.0f, 0.0f, 0.0f));
    // When start fails it returns 0, nothing is attached and 0 is returned.
    if (handle) plays->attach(handle, carrier);
    return handle;
}

void sparkOnHit(b32 isCharacter, const Vector3* point)
{
    if (isCharacter && point) startPlayAt(kSparkPlay, *point);
}

float fadeInOut(float age, float lifeTime, float fade)
{
    // A fade of zero, a negative fade or NaN means no fade, and this also avoids dividing by zero.
    if (!(fade > 0.0f)) return 1.0f;
    // With lifeTime 2 and fade 0.4: age 0.1 gives min(0.25, 4.75) = 0.25, age 1.9 gives 0.25, and
    // age 1 gives 2.5, which saturate clamps to 1.
    return qe::math::saturate(std::min(age / fade, (lifeTime - age) / fade));
}

}  // namespace pirra

void PirraSprite::setTiles(qe::u32 columns, qe::u32 rows, qe::u32 frames, float gap, float cellSize)
{
    tiles.setup(columns, rows, frames, gap, 1);
    // One size sets both UV cell sides, and drawDir uses them as the sprite's uvSize.
    tiles.cellWidth = cellSize;
    tiles.cellHeight = cellSize;
}

void PirraSprite::drawDir(const Vector3& position, const Vector3& half, float width, qe::u32 tile, float alpha) const
{
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    if (!screen || !handle) return;
    qe::render::effect::SpriteDirElem element;
    // The sprite is centred on position and is twice `half` long.
    element.start = position + half;
    element.end = position - half;
    element.width = width;
    element.color = colour;
    // Alpha scales only the alpha of the sprite's own colour.
    element.color.a = colour.a * alpha;
    qe::s32 finished = 0;
    tiles.getUv(tile, element.uvOffset, finished);
    element.uvSize[0] = tiles.cellWidth;
    element.uvSize[1] = tiles.cellHeight;
    screen->drawSpriteDir(handle, element);
}

// ---------------------------------------------------------------- TaskSenpu

TaskSenpu::TaskSenpu(TaskCharacter* boss) { owner.reset(boss); }

void TaskSenpu::update()
{
    AttackPlayAttachment::update();
    const float dt = getDeltaTime();
    // Life counts down during the wait as well. With life 3 and wait 1, the column moves and lifts
    // for about 2 seconds.
    if (waitLeft > 0.0f) {
        waitLeft -= dt;
    } else {
        addPos(velocity * (dt * kFramesPerSecond));
        liftPlayer();
    }
    if (lifeLeft > 0.0f) {
        lifeLeft -= dt;
    } else {
        kill();
    }
    // This is checked every frame, so the column ends as soon as its boss is gone, whatever life
    // is left.
    if (ownerGone()) kill();
}

void TaskSenpu::liftPlayer()
{
    const auto* player = dynamic_cast<TaskPlayerSefa*>(currentPlayer());
    // A player that isn't a TaskPlayerSefa, or is in the unlifted action, is left alone.
    if (!player || player->actionState == kUnliftedAction) return;
    globalFunc::_affectSenpu(TaskArg<TaskObjectBase>(this), radius, height, forceTop, forceBottom);
}

// The boss gone, killed, or out of life: the wind dies with it.
bool TaskSenpu::ownerGone() const
{
    const TaskCharacter* boss = owner.get();
    return !boss || !boss->isAlive() || !boss->isCharaAlive();
}

void TaskSenpu::lateUpdate()
{
    AttackPlayAttachment::lateUpdate();
    // After the reference is dropped, ownerGone stays true, so the next update kills the column.
    if (ownerGone()) owner.reset();
}

void TaskSenpu::render()
{
    AttackPlayAttachment::render();
    // The column has no model of its own; its volume shows in the debug display.
    const qe::system::Play* plays = qe::system::Play::getInstance();
    if (plays && plays->isDebugDisplay()) {
        globalFunc::_drawSenpuVolume(TaskArg<TaskObjectBase>(this), radius, height);
    }
}

// ---------------------------------------------------------------- TaskHomingShot

void TaskHomingShot::update()
{
    TaskAttackHoming::update();
    // Spin grows by spinRate radians per frame, scaled by the shot's speed.
    spin += framesOf(*this) * spinRate * speed;
    // Without a fade time, alpha keeps whatever value it was given.
    if (fadeTime > 0.0f) alpha = pirra::fadeInOut(hitRecord.elapsed, hitRecord.lifeTime, fadeTime);
}

void TaskHomingShot::render()
{
    TaskAttackHoming::render();
    PirraSprite sprite{spriteHandle, spriteTiles, spriteColor};
    // The sprite lies in the horizontal plane and turns about the vertical axis with spin.
    const Vector3 half = Vector3(std::sin(spin), 0.0f, std::cos(spin)) * (size * 0.5f);
    sprite.drawDir(*getPos(), half, size, 0, alpha);
}

void TaskHomingShot::clearParent()
{
    // The carried play is released before the base drops the parent.
    pirra::releaseCarriedPlay(playHandle);
    TaskAttackHoming::clearParent();
}

void TaskHomingShot::onHit(qe::task::Locater*, b32 isCharacter, const Vector3* point)
{
    if (!isCharacter) return;
    pirra::sparkOnHit(isCharacter, point);
    // Facing +z with power 30 and up 10, the push is (0, 10, 30).
    hitRecord.hitBack = rotateVector(Vector3(0.0f, 0.0f, 1.0f), *getQuat()) * hitBackPower +
                        Vector3(0.0f, hitBackUp, 0.0f);
}

// ---------------------------------------------------------------- TaskBulletRadial

TaskBulletRadial::TaskBulletRadial() { sprite.tiles.setup(4, 4, 16, 0.0f, 0); }

void TaskBulletRadial::update()
{
    const float s = framesOf(*this);
    // The angle and radius grow together, so the star moves out on a spiral. With radius speed 5,
    // it is 300 from the centre after 60 frames.
    orbitAngle += s * orbitAngleSpeed;
    spriteAngle += s * spriteSpin;
    orbitRadius += s * orbitRadiusSpeed;
    // The position is set outright each frame, and angle 0 lies along +x from the centre.
    setPos(center + Vector3(std::cos(orbitAngle) * orbitRadius, 0.0f, std::sin(orbitAngle) * orbitRadius));
    AttackPlayAttachment::update();
}

void TaskBulletRadial::render()
{
    AttackPlayAttachment::render();
    const Vector3 half = Vector3(std::cos(spriteAngle), 0.0f, std::sin(spriteAngle)) * (size * 0.5f);
    sprite.drawDir(*getPos(), half, size, 0, pirra::fadeInOut(hitRecord.elapsed, hitRecord.lifeTime, kFadeTime));
}

void TaskBulletRadial::onHit(qe::task::Locater*, b32 isCharacter, const Vector3* point)
{
    pirra::sparkOnHit(isCharacter, point);
}

// ---------------------------------------------------------------- TaskLaserKuji

void TaskLaserKuji::update()
{
    // Releasing zeroes the handle, so this happens only once, on the first frame past releaseTime.
    if (playHandle && hitRecord.elapsed > releaseTime) pirra::releaseCarriedPlay(playHandle);
    glideToTarget();
    AttackPlayAttachment::update();
}

void TaskLaserKuji::glideToTarget()
{
    const float s = framesOf(*this);
    // The share is taken over whole frames. With rate 0.1 and 2 frames, k = 1 − 0.9² = 0.19, the
    // same as two single-frame steps.
    const float k = 1.0f - std::pow(1.0f - followRate, s);
    Vector3 step = (targetPoint - *getPos()) * k;
    // A long glide is held to maxStep per update but keeps its direction.
    if (step.length() > maxStep) {
        Vector3 unit;
        step = qe::math::safeNormalize(unit, step) * maxStep;
    }
    // A rate or a step that is not a number leaves the laser where it is.
    if (std::isfinite(step.x) && std::isfinite(step.y) && std::isfinite(step.z)) addPos(step);
}

void TaskLaserKuji::onHit(qe::task::Locater*, b32 isCharacter, const Vector3* point)
{
    pirra::sparkOnHit(isCharacter, point);
}

// ---------------------------------------------------------------- TaskWave

void TaskWave::onHit(qe::task::Locater*, b32 isCharacter, const Vector3* point)
{
    pirra::sparkOnHit(isCharacter, point);
}
