// The boss Pirra, her attack makers and her script class "TaskPirra".
#include "TaskPirra.h"

#include "ResScript.h"
#include "SquirrelObject.h"
#include "SysCharacter.h"
#include "TaskAttackArea.h"
#include "TaskAttackFuda.h"
#include "TaskEnemyScript.h"
#include "TaskPirraAttack.h"
#include "missionFuncsBind.h"
#include "qeDebugOutput.h"
#include "qeForm.h"
#include "qeModel.h"
#include "qePlay.h"
#include "qeResource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

using qe::b32;
using qe::f32;
using qe::s32;
using qe::math::QUATERNION;
using qe::math::Vector3;

// The class name the Squirrel side sees; defineScriptClass below registers every binding under it.
template <>
struct ScriptClassName<TaskPirra> {
    static constexpr const char* value = "TaskPirra";
};

namespace {

// Degrees to radians, so 90 * kDegToRad is about 1.5708, the same as kQuarterTurn.
constexpr float kDegToRad = 0.017453292f;
constexpr float kQuarterTurn = 1.5707964f;
constexpr float kFullTurn = 6.2831855f;
constexpr float kPi = 3.1415927f;
// The element, pass and per-sprite blend values are all passed to openHandleFromFile for each of
// the four sheets.
constexpr int kSpriteElement = 1;  // directional sprites
constexpr int kSpritePass = 3;
// The charm sheet blends otherwise than the shots and the trail.
constexpr int kSpriteBlend[TaskPirra::kSpriteCount] = {2, 2, 1, 2};
// Indices into shotHandles. They follow the order of kSpritePaths and kSpriteBlend, so a reordered
// path list must reorder these as well.
constexpr int kShotSprite = 0;
constexpr int kHomingSprite = 1;
constexpr int kFudaSprite = 2;
constexpr int kFudaTrailSprite = 3;
// The task list that makeSenpu pushes its columns onto by hand.
constexpr int kSenpuTaskList = 5;
// Above this many shots per edge a volley would flood the task lists.
constexpr s32 kMaxStarCount = 256;

// Play ids handed to pirra::startCarriedPlay. kujiPlay picks between the first two by the beam's
// x.
constexpr s32 kKujiPlayRight = 189;
constexpr s32 kKujiPlayLeft = 190;
constexpr s32 kWavePlay = 191;
constexpr s32 kRadialStarPlay = 195;
constexpr s32 kHomingPlay = 196;
constexpr s32 kSenpuPlay = 197;

// Offsets above her position: star shots start from centre + 40 on y, and homing shots spawn 50
// above her.
const Vector3 kStarHeight(0.0f, 40.0f, 0.0f);
const Vector3 kHomingHeight(0.0f, 50.0f, 0.0f);

// A turn of the given radians about the world Y axis, used for every yaw in this file.
QUATERNION aboutY(float radians)
{
    QUATERNION turn;
    turn.rotationAxis(qe::math::AXIS_Y, radians);
    return turn;
}

// The heading of a direction on the ground plane; zero gives 0, never NaN.
QUATERNION headingOf(const Vector3& direction) { return aboutY(std::atan2(direction.x, direction.z)); }

// Guards the star makers before any shot is made. A count below 0 or above kMaxStarCount throws a
// SquirrelError back to the script. A count of 0 passes and makes nothing.
void refuseNegativeCount(const char* maker, s32 count)
{
    if (count < 0) throw SquirrelError(std::string(maker) + ": negative shot count " + std::to_string(count));
    if (count > kMaxStarCount) throw SquirrelError(std::string(maker) + ": shot count over " + std::to_string(count));
}

}  // namespace

// Loads her model, motion pack and script first, then opens the sprite sheets that the attack
// makers read from shotHandles.
TaskPirra::TaskPirra()
{
    loadContent();
    openSpriteHandles();
}

// Shared boss loader, given the three paths this class declares.
void TaskPirra::loadContent() { loadBossContent(*this, kModelPath, kMotionPackPath, kScriptPath); }

// Opens one handle per sprite sheet. A sheet that fails to load trips QE_FAIL and leaves its
// handle at 0. The loop still goes on to the rest.
void TaskPirra::openSpriteHandles()
{
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    if (!screen) return;  // nothing to draw with: the shots go unseen
    const qe::screen::BatchState state{1, 0, 1.0f};
    for (int i = 0; i < kSpriteCount; ++i) {
        shotHandles[i] = screen->openHandleFromFile(kSpritePaths[i], kSpriteElement, kSpritePass, kSpriteBlend[i], state);
        if (!shotHandles[i]) QE_FAIL("texture load error");
    }
}

// Closes each open handle while a screen exists. It zeroes all of them either way, so a second
// call closes nothing twice. Only after that is the base release run.
void TaskPirra::onFinalRelease()
{
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    for (qe::screen::GraphHandle& handle : shotHandles) {
        if (handle && screen) screen->closeHandle(handle);
        handle = 0;
    }
    ScriptEnemyHooksAs::onFinalRelease();
}

// Adds the guard flag and the damage stack to the debug form after the base elements. Both are
// added as not read-only, so they can be edited live.
void TaskPirra::buildForm(qe::gui::FormInfo* form)
{
    ScriptEnemyHooksAs::buildForm(form);
    qe::gui::addElemBool(form, &guardOn, "ガードフラグ", false);
    qe::gui::addElemValue(form, &damageStack, "ダメージスタック", false);
}

// While guarding, an incoming hit only plays the guard sound. The base applyHit is skipped, so she
// takes no damage from it.
void TaskPirra::applyHit(const HitRecord& record)
{
    if (guardOn) {
        playAttackSound(kGuardSound);
        return;
    }
    ScriptEnemyHooksAs::applyHit(record);
}

// The sum is taken in 64 bits and clamped into the s32 range, so it saturates instead of wrapping.
// For example, a stack of INT32_MAX plus 10 stays INT32_MAX, and INT32_MIN plus -1 stays
// INT32_MIN.
void TaskPirra::addDamageStack(s32 value)
{
    const qe::s64 sum = static_cast<qe::s64>(damageStack) + value;
    damageStack = static_cast<s32>(std::clamp<qe::s64>(sum, INT32_MIN, INT32_MAX));
}

// ---------------------------------------------------------------- attack makers

TaskAttackBase* TaskPirra::makeSlash(float damage, const Vector3& offset, float radius, float lifeTime, float push,
                                     float lift, float activeWait, bool down)
{
    // madeTask may give null, and then nothing is made and the script gets null. Every float is
    // passed through finiteOrZero, so NaN or infinity becomes 0.
    auto* slash = qe::task::madeTask(new TaskAttackFollowing());
    if (!slash) return nullptr;
    aimAttackAtPlayer(*slash, *this, damage, lifeTime);
    slash->offset = finiteOrZero(offset);
    // Joint -1 matches followedFrame(*this, -1) below. The slash's offset is turned from that
    // frame into a world position, so it starts at her body, not the origin.
    slash->joint = -1;
    HitRecord& hit = slash->hitRecord;
    hit.activeWait = finiteOrZero(activeWait);
    hit.hitSerial = true;
    hit.allowCancel = false;
    hit.down = down;
    // Her facing when she swung: the push does not turn with her afterwards.
    hit.hitBack = rotateVector(Vector3(0.0f, finiteOrZero(lift), finiteOrZero(push)), *getQuat());
    // One sphere of the given radius. The attack is placed at the followed frame and faces her
    // current facing.
    slash->setCollisionSphere(finiteOrZero(radius));
    Vector3 start = slash->offset;
    slash->setPos(start.transformCoord(followedFrame(*this, -1)));
    slash->setQuat(*getQuat());
    return pushedAttack(slash);
}

TaskAttackBase* TaskPirra::makeFuda(float damage, s32 tile, float height, float yawDegrees, float speed,
                                    float radius, float size, float lifeTime)
{
    // A negative tile is refused by throwing to the script before any task exists.
    if (tile < 0) throw SquirrelError("makeFuda: negative tile " + std::to_string(tile));
    auto* fuda = qe::task::madeTask(new TaskAttackFuda());
    if (!fuda) return nullptr;
    aimAttackAtPlayer(*fuda, *this, damage, lifeTime);
    // The charm starts 150 units along the shot direction from her feet, raised by height. The
    // trail is anchored at that same point, so it starts with no length.
    const Vector3 d = calcBulletVec(0.0f, finiteOrZero(yawDegrees) * kDegToRad);
    const Vector3 at = *getPos() + d * 150.0f + Vector3(0.0f, finiteOrZero(height), 0.0f);
    fuda->setPos(at);
    fuda->trailStart = at;
    // Facing comes from the direction's ground heading, so it points where it flies.
    fuda->setQuat(headingOf(d));
    fuda->setCollisionSphere(finiteOrZero(radius));
    fuda->speed = finiteOrZero(speed);
    fuda->turnCollision = 0;
    fuda->spriteHandle = shotHandles[kFudaSprite];
    // A 2x2 sheet of four cells. The cell size just under 0.5 keeps each cell inside its quarter
    // of the texture.
    fuda->spriteTiles.setup(2, 2, 4, 0.0001f, 1);
    fuda->spriteTiles.cellWidth = fuda->spriteTiles.cellHeight = 0.4999f;
    fuda->trailHandle = shotHandles[kFudaTrailSprite];
    fuda->image = tile;
    // length and width are both set to size, so the charm is drawn square.
    fuda->length = fuda->width = finiteOrZero(size);
    return pushedAttack(fuda);
}

TaskLaserHitback* TaskPirra::makeLaser(const Vector3& offset, float yawDegrees, float push, float activeWait,
                                       float lifeTime, float length, float, float damage)
{
    auto* laser = qe::task::madeTask(new TaskLaserHitback());
    if (!laser) return nullptr;
    aimAttackAtPlayer(*laser, *this, damage, lifeTime);
    Vector3 start = finiteOrZero(offset);
    laser->setPos(start.transformCoord(followedFrame(*this, -1)));
    // Her facing turned further by yawDegrees about Y, normalised so repeated products do not
    // drift. A yaw of 0 fires straight along her facing.
    laser->setQuat(QUATERNION::Multiply(*getQuat(), aboutY(finiteOrZero(yawDegrees) * kDegToRad)).normalize());
    laser->radius = 20.0f;
    laser->length = finiteOrZero(length);
    // The side push is fixed at 20 on x and y. Only the z part comes from the script's push.
    laser->sidePush = Vector3(20.0f, 20.0f, finiteOrZero(push));
    HitRecord& hit = laser->hitRecord;
    hit.activeWait = finiteOrZero(activeWait);
    hit.eraseByChara = false;
    hit.allowCancel = false;
    // The laser knocks down, and a hit does not erase it (eraseByChara false).
    hit.down = true;
    return pushedAttack(laser);
}

TaskWave* TaskPirra::makeWave(const Vector3& position, const Vector3& velocity, const Vector3& halfExtents,
                              float visualOffset, float lifeTime, float activeWait, float push, float damage)
{
    auto* wave = qe::task::madeTask(new TaskWave());
    if (!wave) return nullptr;
    aimAttackAtPlayer(*wave, *this, damage, lifeTime);
    wave->setPos(finiteOrZero(position));
    HitRecord& hit = wave->hitRecord;
    hit.activeWait = finiteOrZero(activeWait);
    hit.eraseByChara = false;
    hit.allowCancel = false;
    const Vector3 v = finiteOrZero(velocity);
    Vector3 u;
    // The push direction is the unit velocity on x and z, with a fixed 10 upward. For example,
    // velocity (3,0,4) with push 20 gives u (0.6,0,0.8), hitBack (12,10,16) and speed 5.
    qe::math::safeNormalize(u, v);
    hit.hitBack = Vector3(u.x * finiteOrZero(push), 10.0f, u.z * finiteOrZero(push));
    wave->speed = v.length();
    // The same heading as the unit vector's; a still wave faces +z.
    wave->setQuat(headingOf(v));
    // Box half-extents, after finiteOrZero.
    const Vector3 half = finiteOrZero(halfExtents);
    wave->setCollisionBox(half);
    wave->playHandle = pirra::startCarriedPlay(kWavePlay, wave);
    // When the play system and the wave's play root exist, the effect is moved forward by
    // visualOffset plus the box's half-width on x, and turned a quarter turn. Otherwise the wave
    // still hits but the effect is left unplaced.
    if (qe::system::Play* plays = qe::system::Play::getInstance()) {
        if (qe::play::TaskPlayRoot* root = plays->findRoot(wave->playHandle)) {
            root->setPos(Vector3(0.0f, 0.0f, finiteOrZero(visualOffset) + half.x));
            root->setQuat(aboutY(kQuarterTurn));
        }
    }
    return pushedAttack(wave);
}

TaskBulletRadial* TaskPirra::makeRadialStar(float size, float lifeTime, float radius, float radiusSpeed,
                                            float angleDegrees, float angleSpeedDegrees, float spinDegrees,
                                            float damage)
{
    auto* star = qe::task::madeTask(new TaskBulletRadial());
    if (!star) return nullptr;
    aimAttackAtPlayer(*star, *this, damage, lifeTime);
    // Fixed active wait of 0.4, and touching a character does not erase the star.
    star->hitRecord.activeWait = 0.4f;
    star->hitRecord.eraseByChara = false;
    // The orbit centre is fixed where she stands at creation, 40 up. Moving afterwards does not
    // drag the star.
    star->center = *getPos() + kStarHeight;
    star->setPos(star->center);
    star->size = finiteOrZero(size);
    star->orbitRadius = finiteOrZero(radius);
    star->orbitRadiusSpeed = finiteOrZero(radiusSpeed);
    // Script angles are degrees. They are stored as radians, and speeds are per step in the same
    // unit.
    star->orbitAngle = finiteOrZero(angleDegrees) * kDegToRad;
    star->orbitAngleSpeed = finiteOrZero(angleSpeedDegrees) * kDegToRad;
    star->spriteSpin = finiteOrZero(spinDegrees) * kDegToRad;
    star->spriteAngle = 0.0f;
    star->sprite.handle = shotHandles[kShotSprite];
    star->sprite.setTiles(1, 1, 1, 0.0001f, 0.9999f);
    // The hit cylinder has a radius of a quarter of the drawn size and a height of 10. For
    // example, size 80 gives radius 20.
    star->setCollisionCylinder(star->size * 0.25f, 10.0f);
    star->playHandle = pirra::startCarriedPlay(kRadialStarPlay, star);
    return pushedAttack(star);
}

TaskLaserKuji* TaskPirra::makeLaserKuji(const Vector3& position, const Vector3& beam, const Vector3& target,
                                        float followRate, float maxStep, float lifeTime, float activeWait,
                                        float damage)
{
    auto* laser = qe::task::madeTask(new TaskLaserKuji());
    if (!laser) return nullptr;
    aimAttackAtPlayer(*laser, *this, damage, lifeTime);
    const Vector3 b = finiteOrZero(beam);
    laser->setPos(finiteOrZero(position));
    // The laser is turned so that its +z axis lies along the beam, and the beam's own length sets
    // how far it reaches. A zero beam gives length 0.
    laser->setQuat(qe::math::rotationBetween(qe::math::AXIS_Z, b));
    laser->length = b.length();
    laser->radius = 15.0f;
    laser->targetPoint = finiteOrZero(target);
    laser->followRate = finiteOrZero(followRate);
    laser->maxStep = finiteOrZero(maxStep);
    // releaseTime is nine tenths of the active wait. For example, activeWait 2 gives 1.8, so
    // release comes before the hit goes live at 2.
    laser->releaseTime = finiteOrZero(activeWait) * 0.9f;
    HitRecord& hit = laser->hitRecord;
    hit.activeWait = finiteOrZero(activeWait);
    hit.hitBack = Vector3(0.0f, 45.0f, 0.0f);
    hit.allowCancel = false;
    hit.down = true;
    laser->playHandle = pirra::startCarriedPlay(kujiPlay(b), laser);
    return pushedAttack(laser);
}

// The beam's x picks the effect. Beam (1,0,0) gets kKujiPlayRight; beam (0.5,0,1) or (0,0,1) gets
// kKujiPlayLeft, because the test is strictly greater than 0.5.
s32 TaskPirra::kujiPlay(const Vector3& beam) { return beam.x > 0.5f ? kKujiPlayRight : kKujiPlayLeft; }

TaskHomingShot* TaskPirra::makeHoming(const script::Vec4& motion, const Vector3& homing, float yawDegrees, float size,
                                      float spinRate, float lifeTime, float activeWait, float damage)
{
    auto* shot = qe::task::madeTask(new TaskHomingShot());
    if (!shot) return nullptr;
    aimAttackAtPlayer(*shot, *this, damage, lifeTime);
    HitRecord& hit = shot->hitRecord;
    hit.activeWait = finiteOrZero(activeWait);
    hit.hitSerial = true;
    hit.down = true;
    // A single hit that knocks down, and the shot is erased when it touches a character.
    hit.hitCountMax = 1;
    hit.eraseByChara = true;
    // The shot spawns 50 above her and starts facing the yaw heading. Homing then steers it toward
    // the current player, set as its target below.
    const Vector3 d = calcBulletVec(0.0f, finiteOrZero(yawDegrees) * kDegToRad);
    shot->size = finiteOrZero(size);
    shot->setCollisionCylinder(shot->size * 0.5f, 50.0f);
    shot->setPos(*getPos() + kHomingHeight);
    shot->setQuat(headingOf(d));
    // The script's Vec4 packs the motion as x speed, y accel, z speedMax and w accelWait.
    shot->speed = finiteOrZero(motion.x);
    shot->accel = finiteOrZero(motion.y);
    shot->speedMax = finiteOrZero(motion.z);
    shot->accelWait = finiteOrZero(motion.w);
    shot->turnCollision = 0;
    shot->target.reset(currentPlayer());
    // The homing Vec3 packs x turn rate, y end and z start, so the order differs from the field
    // names' order.
    shot->turnRate = finiteOrZero(homing.x);
    shot->homingEnd = finiteOrZero(homing.y);
    shot->homingStart = finiteOrZero(homing.z);
    shot->spriteHandle = shotHandles[kHomingSprite];
    shot->spriteTiles.setup(1, 1, 1, 0.0005f, 1);
    shot->spriteTiles.cellWidth = shot->spriteTiles.cellHeight = 0.9995f;
    // The sprite is tinted green-ish: half red, full green, half blue, opaque.
    shot->spriteColor = qe::ColorFloat(0.5f, 1.0f, 0.5f, 1.0f);
    shot->spinRate = finiteOrZero(spinRate);
    shot->hitBackPower = 30.0f;
    shot->hitBackUp = 20.0f;
    shot->fadeTime = 0.2f;
    shot->playHandle = pirra::startCarriedPlay(kHomingPlay, shot);
    return pushedAttack(shot);
}

int TaskPirra::makeStarRadial(float radius, s32 count, float size, float lifeTime, float activeWait,
                              const script::Vec4& motion, const script::Vec4& colour, float damage)
{
    // motion.x is the aim shift of each lane, not a speed. It is also what turnOntoPlayer uses to
    // find the first lane.
    refuseNegativeCount("makeStarRadial", count);
    const float turn = turnOntoPlayer(finiteOrZero(radius), finiteOrZero(motion.x));
    return shootStar(radius, count, size, lifeTime, activeWait, motion, colour, damage, turn, StarAim::Point);
}

float TaskPirra::turnOntoPlayer(float radius, float aimShift)
{
    // The burst's lanes are straight lines fixed to the star: on a star drawn
    // the same way every time, a player who stays put may stand between them
    // for ever. The star is turned about its centre until the lane of its
    // first shot crosses the player's circle where the player stands.
    TaskCharacter* player = currentPlayer();
    // With no player there is nothing to aim at, and the star is drawn unturned.
    if (!player) return 0.0f;
    const Vector3 centre = *getPos() + kStarHeight;
    // Point k of the star sits at angle k * kFullTurn / kStarPoints. sin goes on x and cos on z,
    // so point 0 lies on +z from the centre.
    const auto pointAt = [&](int k) {
        const float a = static_cast<float>(k) * kFullTurn / kStarPoints;
        return centre + Vector3(radius * std::sin(a), 0.0f, radius * std::cos(a));
    };
    // The first edge runs from point 0 to point 2; its first shot starts on
    // point 0 and flies through the aim point near point 1.
    const Vector3 from = pointAt(0);
    // The aim point slides from point 1 toward the midpoint of edge 0 to 2 by aimShift. 0 aims at
    // point 1 and 1 aims at the midpoint. The lane's direction, point 0's offset and the player's
    // offset from the centre are handed to turnLaneOnto.
    const Vector3 aimPoint = pointAt(1) + ((from + pointAt(2)) * 0.5f - pointAt(1)) * aimShift;
    return turnLaneOnto(from - centre, horizontalDirection(from, aimPoint), *player->getPos() - centre);
}

int TaskPirra::makeStar4Player(float radius, s32 count, float size, float lifeTime, float activeWait,
                               const script::Vec4& motion, const script::Vec4& colour, float damage)
{
    // startAngle π puts point 0 on -z from her centre. Every shot then heads toward the player,
    // from where she stands.
    refuseNegativeCount("makeStar4Player", count);
    return shootStar(radius, count, size, lifeTime, activeWait, motion, colour, damage, kPi, StarAim::Player);
}

int TaskPirra::shootStar(float radius, s32 count, float size, float lifeTime, float activeWait,
                         const script::Vec4& motion, const script::Vec4& colour, float damage, float startAngle,
                         StarAim aim)
{
    const Vector3 centre = *getPos() + kStarHeight;
    Vector3 points[kStarPoints];
    for (int k = 0; k < kStarPoints; ++k) {
        // The same point layout as turnOntoPlayer, turned by startAngle. A non-finite radius
        // collapses all points to the centre.
        const float a = static_cast<float>(k) * kFullTurn / kStarPoints + startAngle;
        points[k] = centre + Vector3(finiteOrZero(radius) * std::sin(a), 0.0f, finiteOrZero(radius) * std::cos(a));
    }
    // Only player aim looks up the player. Its heading is one ground direction from her to the
    // player, shared by every shot.
    TaskCharacter* player = aim == StarAim::Player ? currentPlayer() : nullptr;
    const Vector3 toPlayer = player ? horizontalDirection(*getPos(), *player->getPos()) : Vector3(0.0f, 0.0f, 0.0f);
    // The pentagram's edges in drawing order, each from point i to point i + 2.
    constexpr int kEdgeStarts[kStarPoints] = {0, 2, 4, 1, 3};
    int made = 0;
    for (const int i : kEdgeStarts) {
        const Vector3& from = points[i];
        const Vector3& to = points[(i + 2) % kStarPoints];
        const Vector3& between = points[(i + 1) % kStarPoints];
        const Vector3 aimPoint = between + ((from + to) * 0.5f - between) * finiteOrZero(motion.x);
        for (s32 n = 0; n < count; ++n) {
            // Shots sit at n/count along the edge, so count 4 gives 0, 0.25, 0.5 and 0.75. The end
            // point is left out because the next edge starts there. The division only runs when
            // count > 0, and at most kStarPoints * count shots are made.
            const Vector3 at = from + (to - from) * (static_cast<float>(n) / static_cast<float>(count));
            Vector3 heading;
            if (player) {
                heading = toPlayer;
            } else if (aim == StarAim::Player) {
                heading = aimPoint;  // no player: the aim point serves as a direction
            } else {
                heading = horizontalDirection(at, aimPoint);
            }
            // Only shots actually made are counted, so the return can fall short of kStarPoints *
            // count.
            if (newStarShot(at, std::atan2(heading.x, heading.z), size, lifeTime, activeWait, motion, colour, damage)) {
                ++made;
            }
        }
    }
    return made;
}

TaskHomingShot* TaskPirra::newStarShot(const Vector3& at, float yaw, float size, float lifeTime, float activeWait,
                                       const script::Vec4& motion, const script::Vec4& colour, float damage)
{
    auto* shot = qe::task::madeTask(new TaskHomingShot());
    if (!shot) return nullptr;
    aimAttackAtPlayer(*shot, *this, damage, lifeTime);
    HitRecord& hit = shot->hitRecord;
    hit.activeWait = finiteOrZero(activeWait);
    hit.hitCountMax = 1;
    hit.hitSerial = false;
    hit.eraseByChara = false;
    shot->setPos(at);
    shot->setQuat(aboutY(finiteOrZero(yaw)));
    // Star shots start still. accel raises speed up to speedMax after accelWait, and motion.x is
    // not used as a speed here.
    shot->speed = 0.0f;
    shot->accel = finiteOrZero(motion.y);
    shot->speedMax = finiteOrZero(motion.z);
    shot->accelWait = finiteOrZero(motion.w);
    shot->turnCollision = 0;
    shot->spriteHandle = shotHandles[kShotSprite];
    shot->spriteTiles.setup(1, 1, 1, 0.0005f, 1);
    shot->spriteTiles.cellWidth = shot->spriteTiles.cellHeight = 0.9995f;
    // The colour Vec4 is taken as r, g, b, a as given, without finiteOrZero.
    shot->spriteColor = qe::ColorFloat(colour.x, colour.y, colour.z, colour.w);
    shot->size = finiteOrZero(size);
    shot->spinRate = 0.01f;
    // The fade lasts three quarters of the active wait. For example, activeWait 0.4 gives a fade
    // of 0.3.
    shot->fadeTime = finiteOrZero(activeWait) * 0.75f;
    // The hit cylinder has a radius of a quarter of the size and a height of 20.
    shot->setCollisionCylinder(shot->size * 0.25f, 20.0f);
    return pushedAttack(shot);
}

int TaskPirra::makeSenpu(const Vector3& centre, float distance, float radius, float height, float force, float speed,
                         float life, float wait)
{
    // Columns are pushed here by hand rather than through pushedAttack, onto kSenpuTaskList.
    qe::system::Task* tasks = qe::system::Task::getInstance();
    int made = 0;
    for (int i = 0; i < kSenpuCount; ++i) {
        auto* column = qe::task::madeTask(new TaskSenpu(this));
        if (!column) continue;
        column->lifeLeft = finiteOrZero(life);
        column->waitLeft = finiteOrZero(wait);
        column->radius = finiteOrZero(radius);
        column->height = finiteOrZero(height);
        // Top and bottom force are the same value.
        column->forceTop = column->forceBottom = finiteOrZero(force);
        // Laid on its side, then turned to face its quarter.
        QUATERNION tilt;
        tilt.rotationAxis(qe::math::AXIS_X, kQuarterTurn);
        column->setQuat(QUATERNION::Multiply(tilt, aboutY(static_cast<float>(i) * kQuarterTurn)).normalize());
        // Each column's direction is i * 90 + 128 degrees. i = 0 gives 128°, i = 1 gives 218°, and
        // so on, so the directions are a quarter turn apart. Each column starts distance out along
        // its direction and moves outward at speed.
        const float around = (static_cast<float>(i) * 90.0f + 128.0f) * kDegToRad;
        const Vector3 d(std::sin(around), 0.0f, std::cos(around));
        column->setPos(finiteOrZero(centre) + d * finiteOrZero(distance));
        column->velocity = d * finiteOrZero(speed);
        column->playHandle = pirra::startCarriedPlay(kSenpuPlay, column);
        // Without a task system the column is released after its play was started and is not
        // counted. The return is how many columns were pushed.
        if (!tasks) {
            column->release();
            continue;
        }
        tasks->push(column, kSenpuTaskList);
        ++made;
    }
    return made;
}

// ---------------------------------------------------------------- script class

namespace {

using script::Vec3;
using script::Vec4;

// The makers that answer the script with the attack, as a TaskAttackBase, and those that answer nothing.
struct PirraMethods {
    // Static wrappers taking TaskPirra& first, so the script binds them as methods. Those typed
    // void drop the made task, and the TaskRef ones hand it back, which may be null.
    static void makeSlash(TaskPirra& p, f32 damage, const Vec3& offset, f32 radius, f32 lifeTime, f32 push, f32 lift,
                          f32 activeWait, bool down)
    {
        p.makeSlash(damage, offset, radius, lifeTime, push, lift, activeWait, down);
    }
    static void makeFuda(TaskPirra& p, f32 damage, s32 tile, f32 height, f32 yaw, f32 speed, f32 radius, f32 size,
                         f32 lifeTime)
    {
        p.makeFuda(damage, tile, height, yaw, speed, radius, size, lifeTime);
    }
    static TaskRef<TaskAttackBase> makeLaser(TaskPirra& p, const Vec3& offset, f32 yaw, f32 push, f32 activeWait,
                                             f32 lifeTime, f32 length, f32 ignored, f32 damage)
    {
        return {p.makeLaser(offset, yaw, push, activeWait, lifeTime, length, ignored, damage)};
    }
    static TaskRef<TaskAttackBase> makeWave(TaskPirra& p, const Vec3& position, const Vec3& velocity,
                                            const Vec3& halfExtents, f32 visualOffset, f32 lifeTime, f32 activeWait,
                                            f32 push, f32 damage)
    {
        return {p.makeWave(position, velocity, halfExtents, visualOffset, lifeTime, activeWait, push, damage)};
    }
    static TaskRef<TaskAttackBase> makeRadialStar(TaskPirra& p, f32 size, f32 lifeTime, f32 radius, f32 radiusSpeed,
                                                  f32 angle, f32 angleSpeed, f32 spin, f32 damage)
    {
        return {p.makeRadialStar(size, lifeTime, radius, radiusSpeed, angle, angleSpeed, spin, damage)};
    }
    static TaskRef<TaskAttackBase> makeLaserKuji(TaskPirra& p, const Vec3& position, const Vec3& beam,
                                                 const Vec3& target, f32 followRate, f32 maxStep, f32 lifeTime,
                                                 f32 activeWait, f32 damage)
    {
        return {p.makeLaserKuji(position, beam, target, followRate, maxStep, lifeTime, activeWait, damage)};
    }
    static void makeHoming(TaskPirra& p, const Vec4& motion, const Vec3& homing, f32 yaw, f32 size, f32 spinRate,
                           f32 lifeTime, f32 activeWait, f32 damage)
    {
        p.makeHoming(motion, homing, yaw, size, spinRate, lifeTime, activeWait, damage);
    }
    static void makeStar4Player(TaskPirra& p, f32 radius, s32 count, f32 size, f32 lifeTime, f32 activeWait,
                                const Vec4& motion, const Vec4& colour, f32 damage)
    {
        p.makeStar4Player(radius, count, size, lifeTime, activeWait, motion, colour, damage);
    }
    static void makeStarRadial(TaskPirra& p, f32 radius, s32 count, f32 size, f32 lifeTime, f32 activeWait,
                               const Vec4& motion, const Vec4& colour, f32 damage)
    {
        p.makeStarRadial(radius, count, size, lifeTime, activeWait, motion, colour, damage);
    }
    static void makeSenpu(TaskPirra& p, const Vec3& centre, f32 distance, f32 radius, f32 height, f32 force,
                          f32 speed, f32 life, f32 wait)
    {
        p.makeSenpu(centre, distance, radius, height, force, speed, life, wait);
    }
};

}  // namespace

// The base TaskScriptEnemy bindings come first, then her damage stack, guard and life bar, then
// each maker under the script name shown.
template <>
void defineScriptClass<TaskPirra>()
{
    SQClassDef<TaskPirra> def(ScriptClassName<TaskPirra>::value);
    bindMethods<TaskPirra, TaskScriptEnemy>(def);
    def.func(&TaskPirra::initLivebar, "initLivebar")
        .func(&TaskPirra::getDamageStack, "getDamageStack")
        .func(&TaskPirra::clearDamageStack, "clearDamageStack")
        .func(&TaskPirra::addDamageStack, "addDamageStack")
        .func(&TaskPirra::guard, "guard")
        .func(&PirraMethods::makeSlash, "makeSlash")
        .func(&PirraMethods::makeFuda, "makeFuda")
        .func(&PirraMethods::makeLaser, "makeLaser")
        .func(&PirraMethods::makeWave, "makeWave")
        .func(&PirraMethods::makeRadialStar, "makeRadialStar")
        .func(&PirraMethods::makeLaserKuji, "makeLaserKuji")
        .func(&PirraMethods::makeHoming, "makeHoming")
        .func(&PirraMethods::makeStar4Player, "makeStar4Player")
        .func(&PirraMethods::makeStarRadial, "makeStarRadial")
        .func(&PirraMethods::makeSenpu, "makeSenpu");
}
