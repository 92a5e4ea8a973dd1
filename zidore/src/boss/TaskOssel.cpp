// The boss Ossel, her vacuum, her attack makers and her script class "TaskOssel".
#include "TaskOssel.h"

#include "ResScript.h"
#include "SysCharacter.h"
#include "TaskAttackArea.h"
#include "TaskAttackFuda.h"
#include "TaskEnemyScript.h"
#include "TaskZabuton.h"
#include "d3dx9.h"
#include "qeDebugOutput.h"
#include "qeForm.h"
#include "qeModel.h"
#include "qePlay.h"
#include "qeResource.h"

#include <cmath>

using qe::f32;
using qe::s32;
using qe::math::QUATERNION;
using qe::math::Vector3;

// The name under which defineScriptClass registers her class with the script.
template <>
struct ScriptClassName<TaskOssel> {
    static constexpr const char* value = "TaskOssel";
};

namespace {

// Degrees to radians (pi / 180), for the yaw the script gives in degrees.
constexpr float kDegToRad = 0.017453292f;
// A shock wave rises by this much per 1/60 s.
constexpr float kShockHeightGrowth = 100.0f;
// The gap handed to spriteTiles.setup for each of her tiled shots.
constexpr float kTileGap = 0.0001f;

// The head every attack of hers shares: owned by her, aimed at the player
// and the gimmicks, its damage without fraction.
void aimAtPlayer(TaskAttackBase& attack, TaskOssel& boss, float damage, float lifeTime)
{
    // The shared aim sets owner, damage and lifetime; the target group is then replaced by hers,
    // so it also covers the gimmicks.
    aimAttackAtPlayer(attack, boss, damage, lifeTime);
    attack.hitRecord.groupTarget = TaskOssel::kAttackTargets;
}

}  // namespace

TaskOssel::TaskOssel()
{
    // The model, motions and script load first, then the sprite handles her makers later give to
    // shots, then the life bar.
    loadContent();
    openSprites(spriteHandles);
    initLifeBar();
}

void TaskOssel::loadContent() { loadBossContent(*this, kModelPath, kMotionPackPath, kScriptPath); }

void TaskOssel::openSprites(qe::screen::GraphHandle (&handles)[kSpriteCount])
{
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    // Without a screen nothing is opened.
    if (!screen) return;
    // Direction sprites in pass 3; the talisman blends as 1, the rest as 2.
    const qe::screen::BatchState state{1, 0, 1.0f};
    for (s32 i = 0; i < kSpriteCount; ++i) {
        // The talisman is opened with blend 1 and every other sprite with blend 2.
        const s32 blend = i == SpriteFuda ? 1 : 2;
        handles[i] = screen->openHandleFromFile(kSpritePaths[i], qe::render::effect::EffectSpriteDir, 3, blend, state);
        // A failed load is reported, the handle stays 0 and the loop goes on to the next sprite.
        if (!handles[i]) QE_FAIL("load error");
    }
}

void TaskOssel::closeSprites(qe::screen::GraphHandle (&handles)[kSpriteCount])
{
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    for (qe::screen::GraphHandle& handle : handles) {
        // Every handle is zeroed even when no screen exists, so closing twice does nothing.
        if (handle && screen) screen->closeHandle(handle);
        handle = 0;
    }
}

void TaskOssel::onFinalRelease()
{
    // Her sprites close before the base release runs.
    closeSprites(spriteHandles);
    TaskBossBaseT<TaskScriptEnemy>::onFinalRelease();
}

void TaskOssel::update()
{
    TaskBossBaseT<TaskScriptEnemy>::update();
    // The pull runs after the base update, so it uses her position from this frame.
    pullPlayer();
}

// The debug form exposes the vacuum switch, its five settings and the damage stack for live
// editing.
void TaskOssel::buildForm(qe::gui::FormInfo* form)
{
    TaskBossBaseT<TaskScriptEnemy>::buildForm(form);
    qe::gui::addElemBool(form, &vacuumEnabled, "吸引", false);
    qe::gui::addElemValue(form, &vacuumNearPower, "吸引力(近)", false);
    qe::gui::addElemValue(form, &vacuumFarPower, "吸引力(遠)", false);
    qe::gui::addElemValue(form, &vacuumHeight, "吸引高さ", false);
    qe::gui::addElemValue(form, &vacuumNearRadius, "吸引半径(近)", false);
    qe::gui::addElemValue(form, &vacuumFarRadius, "吸引半径(遠)", false);
    qe::gui::addElemValue(form, &damageStack, "ダメージスタック", false);
}

// ---------------------------------------------------------------- vacuum

void TaskOssel::setVaccumParam(f32 nearPower, f32 farPower, f32 height, f32 nearRadius, f32 farRadius)
{
    // Non-finite script values become 0, so a broken value switches that part of the pull off
    // instead of spreading NaN into the player's velocity.
    vacuumNearPower = finiteOrZero(nearPower);
    vacuumFarPower = finiteOrZero(farPower);
    vacuumHeight = finiteOrZero(height);
    vacuumNearRadius = finiteOrZero(nearRadius);
    vacuumFarRadius = finiteOrZero(farRadius);
}

// Near power applies inside the near radius, and also inside the far radius while the player is
// below vacuumHeight; otherwise far power applies, even beyond the far radius. With near 300, far
// 800 and height 50, a player at distance 500 and y 20 gets near power, and the same player at y
// 80 gets far power.
f32 TaskOssel::vacuumPowerAt(const Vector3& playerPos)
{
    if (!vacuumEnabled) return 0.0f;
    const float distance = (*getPos() - playerPos).length();
    if (distance < vacuumNearRadius) return vacuumNearPower;
    if (distance < vacuumFarRadius && playerPos.y < vacuumHeight) return vacuumNearPower;
    return vacuumFarPower;
}

void TaskOssel::pullPlayer()
{
    if (!vacuumEnabled) return;
    TaskCharacter* player = currentPlayer();
    if (!player) return;
    const Vector3 toBoss = *getPos() - *player->getPos();
    const float distance = toBoss.length();
    // Standing on her there is no way to pull along.
    if (!(distance > 0.0f) || !std::isfinite(distance)) return;
    // Divides by distance to get a unit vector, so power 2 at distance 400 adds toBoss * 0.005, a
    // push of length 2 towards her, every update.
    player->velocity += toBoss * (vacuumPowerAt(*player->getPos()) / distance);
}

// ---------------------------------------------------------------- attack makers

TaskAttackFollowing* TaskOssel::makeSlash(f32 damage, const Vector3& offset, f32 radius, f32 lifeTime,
                                          f32 backForward, f32 backUp, f32 activeWait, bool down)
{
    auto* slash = new TaskAttackFollowing();
    // On failure nothing is pushed and the script is told nothing.
    if (!slash) return nullptr;  // the task heap refused
    aimAtPlayer(*slash, *this, damage, lifeTime);
    slash->offset = finiteOrZero(offset);
    slash->setCollisionSphere(finiteOrZero(radius));
    HitRecord& hit = slash->hitRecord;
    hit.activeWait = finiteOrZero(activeWait);
    hit.down = down;
    hit.allowCancel = false;
    hit.hitSerial = true;
    // Its own knock-back powers stay 0: this vector is what every hit carries.
    qe::math::Matrix world;
    // The knock-back is given in her own frame (up, forward) and turned by her world matrix
    // without translation, so forward is the way she faces.
    computeWorldMatrix(world);
    hit.hitBack = Vector3(0.0f, finiteOrZero(backUp), finiteOrZero(backForward)).transformNormal(world);
    Vector3 start = slash->offset;
    // The start is the offset carried through the matrix followedFrame gives for -1; the following
    // attack keeps the same offset.
    slash->setPos(start.transformCoord(followedFrame(*this, -1)));
    return pushedAttack(slash);
}

TaskShockWave* TaskOssel::makeShock(f32 damage, f32 radiusMax, f32 radiusGrowth, f32 heightMax, f32 lifeTime,
                                    f32 backPower, f32 backUp)
{
    // A box that takes her transform every update.
    auto* wave = new TaskShockWave(0, 1);
    if (!wave) return nullptr;
    aimAtPlayer(*wave, *this, damage, lifeTime);
    HitRecord& hit = wave->hitRecord;
    hit.hitLimit = true;
    hit.hitSerial = true;
    hit.eraseByChara = true;
    hit.allowCancel = false;
    // The wave grows its radius by radiusGrowth and its height by 100 per 1/60 s, up to the two
    // maxima.
    wave->growFromPoint(radiusGrowth, radiusMax, kShockHeightGrowth, heightMax);
    wave->hitBackSide = finiteOrZero(backPower);
    wave->hitBackUp = finiteOrZero(backUp);
    // It starts from her full transform.
    wave->setTransform(*getTransform());
    return pushedAttack(wave);
}

TaskAttackFuda* TaskOssel::makeFuda(f32 damage, s32 image, f32 height, f32 yawDegrees, f32 speed, f32 radius,
                                    f32 size, f32 lifeTime)
{
    auto* fuda = new TaskAttackFuda();
    if (!fuda) return nullptr;
    aimAtPlayer(*fuda, *this, damage, lifeTime);
    fuda->drawCollision = 0;  // only her slash and shock wave show their collision
    fuda->setCollisionSphere(finiteOrZero(radius));
    // The direction comes from calcBulletVec with pitch 0, and the facing yaw is atan2(x, z) of
    // it, so yaw 0 flies along +Z.
    const Vector3 d = calcBulletVec(0.0f, finiteOrZero(yawDegrees) * kDegToRad);
    const Vector3 start = *getPos() + Vector3(0.0f, finiteOrZero(height), 0.0f);
    fuda->setPos(start);
    // The trail is anchored where the talisman starts.
    fuda->trailStart = start;
    QUATERNION facing;
    facing.rotationAxis(qe::math::AXIS_Y, std::atan2(d.x, d.z));
    fuda->setQuat(facing);
    fuda->speed = finiteOrZero(speed);
    fuda->turnCollision = 0;
    fuda->spriteHandle = spriteHandles[SpriteFuda];
    fuda->trailHandle = spriteHandles[SpriteFudaTrail];
    // A 2x2 sheet with 4 cells; image picks the look.
    fuda->spriteTiles.setup(2, 2, 4, kTileGap, 1);
    fuda->image = image;
    // size sets both sides, so the talisman is square.
    fuda->length = finiteOrZero(size);
    fuda->width = finiteOrZero(size);
    return pushedAttack(fuda);
}

// Returns the cushion not yet pushed; the callers set its tiles and image, then hand it to
// pushedAttack. A null cushion returns before anything else is touched.
TaskZabuton* TaskOssel::makeZabuton(const CushionKind& kind, f32 damage, f32 yawDegrees, const Vector3& speeds,
                                    f32 accelWait, const Vector3& homing, f32 radius, f32 lifeTime, f32 spinRate)
{
    auto* cushion = new TaskZabuton();
    if (!cushion) return nullptr;
    aimAtPlayer(*cushion, *this, damage, lifeTime);
    cushion->drawCollision = 0;
    HitRecord& hit = cushion->hitRecord;
    hit.hitSerial = true;
    hit.hitCountMax = 1;
    hit.eraseByChara = kind.erasedOnHit;
    cushion->launchFrom(*this, yawDegrees, kind.height, speeds, accelWait, homing, radius);
    cushion->spriteHandle = spriteHandles[kind.sprite];
    // The drawn size grows with the collision radius by the kind's factor.
    cushion->size = finiteOrZero(radius) * kind.sizePerRadius;
    cushion->spinRate = finiteOrZero(spinRate);
    if (qe::system::Play* plays = qe::system::Play::getInstance()) {
        // The play starts at the origin and is attached to the cushion so it follows it; a zero
        // handle is kept as 0 and not attached.
        cushion->playHandle = plays->start(kind.play, Vector3(0.0f, 0.0f, 0.0f));
        if (cushion->playHandle) plays->attach(cushion->playHandle, cushion);
    }
    return cushion;
}

TaskZabuton* TaskOssel::makeHoming(f32 damage, f32 yawDegrees, const Vector3& speeds, f32 accelWait,
                                   const Vector3& homing, f32 radius, f32 lifeTime, f32 spinRate)
{
    // One fixed kind serves every homing cushion, and it has a single 1x1 tile.
    static constexpr CushionKind kCushion{70.0f, 2.0f, SpriteZabuton, kCushionPlay, false};
    TaskZabuton* cushion =
        makeZabuton(kCushion, damage, yawDegrees, speeds, accelWait, homing, radius, lifeTime, spinRate);
    if (!cushion) return nullptr;
    cushion->spriteTiles.setup(1, 1, 1, kTileGap, 1);
    cushion->image = 0;
    return pushedAttack(cushion);
}

TaskZabuton* TaskOssel::makeTirv(f32 damage, f32 yawDegrees, const Vector3& speeds, f32 accelWait,
                                 const Vector3& homing, f32 radius, f32 lifeTime, s32 variant)
{
    // Taken as unsigned a negative variant would pick its play by wrap-around
    // and show a tile before the first.
    if (variant < 0) {
        QE_FAIL("variant over");
        return nullptr;
    }
    // The play wraps by kTirvVariants while image keeps the raw variant. Each orb spins at a fixed
    // 0.015.
    const CushionKind orb{150.0f, 7.0f, SpriteTirv, kFirstTirvPlay + variant % kTirvVariants, true};
    TaskZabuton* cushion = makeZabuton(orb, damage, yawDegrees, speeds, accelWait, homing, radius, lifeTime, 0.015f);
    if (!cushion) return nullptr;
    cushion->spriteTiles.setup(2, 2, 3, kTileGap, 1);
    cushion->image = variant;
    return pushedAttack(cushion);
}

// ---------------------------------------------------------------- script class

namespace {

using script::Vec3;

// The makers answer nothing to the script: the attacks live on by themselves.
struct OsselMethods {
    static void makeFuda(TaskOssel& o, f32 damage, s32 image, f32 height, f32 yaw, f32 speed, f32 radius, f32 size,
                         f32 lifeTime)
    {
        o.makeFuda(damage, image, height, yaw, speed, radius, size, lifeTime);
    }
    static void makeHoming(TaskOssel& o, f32 damage, f32 yaw, const Vec3& speeds, f32 accelWait, const Vec3& homing,
                           f32 radius, f32 lifeTime, f32 spinRate)
    {
        o.makeHoming(damage, yaw, speeds, accelWait, homing, radius, lifeTime, spinRate);
    }
    static void makeTirv(TaskOssel& o, f32 damage, f32 yaw, const Vec3& speeds, f32 accelWait, const Vec3& homing,
                         f32 radius, f32 lifeTime, s32 variant)
    {
        o.makeTirv(damage, yaw, speeds, accelWait, homing, radius, lifeTime, variant);
    }
    // The integer in second place is asked for and not used.
    static void makeShock(TaskOssel& o, f32 damage, s32, f32 radiusMax, f32 radiusGrowth, f32 heightMax,
                          f32 lifeTime, f32 backPower, f32 backUp)
    {
        o.makeShock(damage, radiusMax, radiusGrowth, heightMax, lifeTime, backPower, backUp);
    }
    static void makeSlash(TaskOssel& o, f32 damage, const Vec3& offset, f32 radius, f32 lifeTime, f32 backForward,
                          f32 backUp, f32 activeWait, bool down)
    {
        o.makeSlash(damage, offset, radius, lifeTime, backForward, backUp, activeWait, down);
    }
};

}  // namespace

template <>
void defineScriptClass<TaskOssel>()
{
    // Binds the base enemy's methods first, then the makers through OsselMethods so the script
    // gets no return value, then the vacuum and damage-stack calls directly. setVaccumParam's
    // clean-up of values applies to script calls as well.
    SQClassDef<TaskOssel> def(ScriptClassName<TaskOssel>::value);
    bindMethods<TaskOssel, TaskScriptEnemy>(def);
    def.func(&OsselMethods::makeFuda, "makeFuda")
        .func(&OsselMethods::makeHoming, "makeHoming")
        .func(&OsselMethods::makeTirv, "makeTirv")
        .func(&OsselMethods::makeShock, "makeShock")
        .func(&OsselMethods::makeSlash, "makeSlash")
        .func(&TaskOssel::setVaccumEnable, "setVaccumEnable")
        .func(&TaskOssel::setVaccumParam, "setVaccumParam")
        .func(&TaskOssel::getDamageStack, "getDamageStack")
        .func(&TaskOssel::clearDamageStack, "clearDamageStack");
}
