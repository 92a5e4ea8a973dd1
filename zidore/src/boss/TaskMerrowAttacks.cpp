/*
 * Runs the per-frame behaviour of Merrow's shots. TaskHomingButterfly adds three things to the
 * homing attack: an animated sprite, a rise towards a player in the air that tints it red, and the
 * release of its carried play loop when it loses its parent. The rolling butterfly and the
 * velmorcho steer it by passing a point on their orbit to aimForward before handing on to its
 * update. The two lasers turn their own quaternion about Y before TaskLaserHitback's update runs.
 * Rates given per 1/60 s are scaled by framesOf, so a 1/30 s frame applies them twice.
 */
#include "TaskMerrowAttacks.h"

#include "SysCharacter.h"
#include "qePlay.h"
#include "qeScreen.h"

#include <algorithm>
#include <cmath>

using qe::b32;
using qe::s32;
using qe::math::QUATERNION;
using qe::math::Vector3;

namespace {

// Shot rates are per 1/60 s, and framesOf turns a frame's delta time into that unit: 1/30 s gives
// 2.
constexpr float kFramesPerSecond = 60.0f;
// The butterfly aims for this height above the player's position, not the feet.
constexpr float kRiseAbovePlayer = 80.0f;
// The share of the gap to the base colour closed in each update while the shot is not closing in;
// it is not scaled by frame time.
constexpr float kColorFadeBack = 0.1f;
const qe::ColorFloat kCloseColor{1.0f, 0.0f, 0.0f, 1.0f};

float framesOf(const qe::task::TaskBase& task) { return task.getDeltaTime() * kFramesPerSecond; }

// A per-channel straight blend: k 0 gives from and k 1 gives to. k is not clamped here, so callers
// keep it in 0..1.
qe::ColorFloat colorLerp(const qe::ColorFloat& from, const qe::ColorFloat& to, float k)
{
    return qe::ColorFloat(from.r + (to.r - from.r) * k, from.g + (to.g - from.g) * k, from.b + (to.b - from.b) * k,
                          from.a + (to.a - from.a) * k);
}

// Post-multiplies the turn onto the task's own rotation, so the turn is about its local Y. It
// renormalizes so that many small turns do not drift the quaternion off unit length.
void turnAboutY(qe::task::Locater& task, float radians)
{
    QUATERNION about;
    about.rotationAxis(qe::math::AXIS_Y, radians);
    task.setQuat(QUATERNION::Multiply(*task.getQuat(), about).normalize());
}

}  // namespace

// ---------------------------------------------------------------- TaskHomingButterfly

const qe::ColorFloat TaskHomingButterfly::kKindColors[3] = {
    {1.0f, 0.5f, 0.5f, 1.0f}, {0.5f, 1.0f, 0.5f, 1.0f}, {0.5f, 0.5f, 1.0f, 1.0f}};

// For kind -1, C++ gives -1 % 3 = -1, and (-1 + 3) % 3 = 2, the last colour. For kind 4 the result
// is 1.
const qe::ColorFloat& TaskHomingButterfly::colorOfKind(s32 kind)
{
    // A negative kind wraps like a positive one instead of reading before the table.
    return kKindColors[((kind % 3) + 3) % 3];
}

b32 TaskHomingButterfly::setup()
{
    // Keeps the colour set before setup as the one the shot fades back to after being tinted.
    baseColor = spriteColor;
    return TaskAttackHoming::setup();
}

void TaskHomingButterfly::update()
{
    TaskAttackHoming::update();
    // The tile phase grows by animRate times speed per 1/60 s, but never by less than animMinRate,
    // so a shot at speed 0 still animates.
    animPhase += framesOf(*this) * std::max(animRate * speed, animMinRate);
    riseTowardsAirbornePlayer();
}

void TaskHomingButterfly::riseTowardsAirbornePlayer()
{
    TaskCharacter* player = currentPlayer();
    // No player, a landed player or a zero riseRate means no rise, and the colour eases 10% of the
    // way back to the base.
    if (!player || player->landed || riseRate == 0.0f) {
        spriteColor = colorLerp(spriteColor, baseColor, kColorFadeBack);
        return;
    }
    const Vector3 goal = *player->getPos() + Vector3(0.0f, kRiseAbovePlayer, 0.0f);
    Vector3 position = *getPos();
    const float span = farDistance - nearDistance;
    const float distance = (goal - position).length();
    // Near and far at one distance: a step at that distance.
    const float share = span > 0.0f ? (distance - nearDistance) / span : (distance > nearDistance ? 1.0f : 0.0f);
    // With near 100, far 500 and distance 300, share is 0.5 and k is 0.5 * riseRate. At 100 or
    // closer k is the full riseRate; at 500 or beyond it is 0. y then moves the share k of the way
    // to the goal height.
    const float k = (1.0f - std::clamp(share, 0.0f, 1.0f)) * riseRate;
    position.y += (goal.y - position.y) * k;
    setPos(position);
    // Out of reach of the player, the shot fades back to its own colour.
    spriteColor = k > 0.0f ? colorLerp(spriteColor, kCloseColor, k) : colorLerp(spriteColor, baseColor, kColorFadeBack);
}

void TaskHomingButterfly::aimForward(const Vector3& to)
{
    const Vector3 way = to - *getPos();
    const float distance = way.length();
    speed = distance;
    if (!(distance > 0.0f)) return;  // already there: no direction to take
    QUATERNION heading;
    // Flattened to a yaw only; atan2(x, z) makes yaw 0 face +Z.
    heading.rotationAxis(qe::math::AXIS_Y, std::atan2(way.x / distance, way.z / distance));
    setQuat(heading);
}

void TaskHomingButterfly::render()
{
    TaskAttackHoming::render();
    drawSprite();
}

void TaskHomingButterfly::drawSprite()
{
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    if (!screen || !spriteHandle) return;
    switch (qe::screen::getHandleEffectType(spriteHandle)) {
    case qe::render::effect::EffectSpriteDir: {
        qe::render::effect::SpriteDirElem sprite;
        // The direction sprite spans size along the shot's forward axis (+Z turned by its
        // quaternion), centred on its position.
        const Vector3 half = rotateVector(Vector3(0.0f, 0.0f, 1.0f), *getQuat()) * (size * 0.5f);
        sprite.start = *getPos() - half;
        sprite.end = *getPos() + half;
        sprite.width = size;
        paintSprite(sprite);
        screen->drawSpriteDir(spriteHandle, sprite);
        break;
    }
    case qe::render::effect::EffectSpritePoint: {
        qe::render::effect::SpritePointElement sprite;
        sprite.position = *getPos();
        sprite.size = size;
        paintSprite(sprite);
        screen->drawSpritePoint(spriteHandle, sprite);
        break;
    }
    default:
        break;  // other element types draw nothing
    }
}

void TaskHomingButterfly::paintSprite(qe::render::effect::SpriteBaseElem& sprite) const
{
    sprite.color = spriteColor;
    qe::s32 finished = 0;
    // The phase is clamped to 0..65535 before the cast to unsigned, so a negative or huge phase
    // cannot wrap. The finished flag is not read.
    spriteTiles.getUv(static_cast<qe::u32>(std::clamp(animPhase, 0.0f, 65535.0f)), sprite.uvOffset, finished);
    sprite.uvSize[0] = spriteTiles.cellWidth;
    sprite.uvSize[1] = spriteTiles.cellHeight;
}

void TaskHomingButterfly::clearParent()
{
    // The carried glow fades out by itself.
    if (playHandle) {
        qe::system::Play* plays = qe::system::Play::getInstance();
        // Released only while the play system still finds the root. The handle is zeroed either
        // way, so a second call does nothing.
        if (plays && plays->findRoot(playHandle)) plays->releaseLoop(playHandle);
        playHandle = 0;
    }
    TaskAttackHoming::clearParent();
}

// ---------------------------------------------------------------- TaskRollingButterfly

Vector3 TaskRollingButterfly::orbitPoint() const
{
    // Angle 0 lies on +X, with x from cos and z from sin; the velmorcho's orbit puts 0 on +Z.
    return orbitCenter + Vector3(std::cos(orbitAngle) * orbitRadius, 0.0f, std::sin(orbitAngle) * orbitRadius);
}

void TaskRollingButterfly::update()
{
    // For orbitEnd seconds of age it steers round the orbit, and until accelWait it stands still.
    // After that this method leaves speed and heading to the homing update.
    const float age = hitRecord.elapsed;
    if (age < orbitEnd) {
        orbitAngle += framesOf(*this) * orbitAngleSpeed;
        aimForward(orbitPoint());
    } else if (age < accelWait) {
        speed = 0.0f;
    }
    TaskHomingButterfly::update();
}

// ---------------------------------------------------------------- TaskVelmorcho

Vector3 TaskVelmorcho::orbitPoint() const
{
    return orbitCenter + Vector3(std::sin(orbitAngle) * orbitRadius, 0.0f, std::cos(orbitAngle) * orbitRadius);
}

b32 TaskVelmorcho::setup()
{
    const b32 ready = TaskHomingButterfly::setup();
    // Set on its orbit right after the base setup, so the first frame starts on the circle and not
    // where the shot was made.
    setPos(orbitPoint());
    return ready;
}

float TaskVelmorcho::turnUntilOrbitReaches(float distance) const
{
    // Frame by frame as update() widens and turns the orbit.
    constexpr int kMostFrames = 60 * 60;
    // Replays update()'s steps ahead with the current delta time held for every frame: widen,
    // speed up the widening once past radiusAccelStart, then turn. A zero or negative delta gives
    // 0, and so does running out of life or of the 3600 steps first.
    const float frameTime = getDeltaTime();
    if (!(frameTime > 0.0f)) return 0.0f;
    const float s = frameTime * kFramesPerSecond;
    float radius = orbitRadius;
    float widening = radiusSpeed;
    float turned = 0.0f;
    float age = hitRecord.elapsed;
    for (int frame = 0; frame < kMostFrames && age < hitRecord.lifeTime; ++frame, age += frameTime) {
        radius += s * widening;
        if (age >= radiusAccelStart) widening = std::min(widening + s * radiusAccel, radiusSpeedMax);
        turned += s * orbitAngleSpeed;
        if (radius >= distance) return turned;
    }
    return 0.0f;
}

void TaskVelmorcho::update()
{
    const float s = framesOf(*this);
    orbitRadius += s * radiusSpeed;
    if (hitRecord.elapsed >= radiusAccelStart) radiusSpeed = std::min(radiusSpeed + s * radiusAccel, radiusSpeedMax);
    orbitAngle += s * orbitAngleSpeed;
    Vector3 to = orbitPoint();
    // Height is kept, so aimForward turns the shot only about Y and its speed is the flat
    // distance.
    to.y = getPos()->y;  // along the ground plane only
    aimForward(to);
    TaskHomingButterfly::update();
}

// ---------------------------------------------------------------- TaskLaserRot

void TaskLaserRot::update()
{
    // Turns by turnRate radians per 1/60 s once the turn start has passed; before that the beam
    // holds still.
    if (hitRecord.elapsed >= turnStart) turnAboutY(*this, framesOf(*this) * turnRate);
    TaskLaserHitback::update();
}

// ---------------------------------------------------------------- TaskLaserVelmor

void TaskLaserVelmor::easeTowardsTarget()
{
    // Frame-rate independent easing: each 1/60 s the remaining angle shrinks by the factor (1 -
    // turnRate). With turnRate 0.1 over 2 frames, k = 1 - 0.81 = 0.19.
    const float k = 1.0f - std::pow(1.0f - turnRate, framesOf(*this));
    const float yaw = currentYaw + (targetYaw - currentYaw) * k;
    if (!std::isfinite(yaw)) return;  // a rate that gives no angle leaves the beam where it is
    // A step no larger than kEpsilon skips the quaternion turn, while currentYaw still moves to
    // the new value.
    if (std::fabs(yaw - currentYaw) > kEpsilon) turnAboutY(*this, yaw - currentYaw);
    currentYaw = yaw;
}

void TaskLaserVelmor::update()
{
    if (hitRecord.elapsed >= turnStart) easeTowardsTarget();
    // Each update the beam sits beamDistance along its facing from beamOrigin, so turning swings
    // it round that pivot.
    setPos(beamOrigin + rotateVector(Vector3(0.0f, 0.0f, 1.0f), *getQuat()) * beamDistance);
    // The glow's loop ends once, at releaseTime; zeroing the handle stops later updates and
    // clearParent from releasing it again.
    if (playHandle && hitRecord.elapsed >= releaseTime) {
        if (qe::system::Play* plays = qe::system::Play::getInstance()) plays->releaseLoop(playHandle);
        playHandle = 0;
    }
    TaskLaserHitback::update();
}

void TaskLaserVelmor::clearParent()
{
    // Stops the carried glow before the base drops the parent.
    stopCarriedPlay(playHandle);
    TaskLaserHitback::clearParent();
}
