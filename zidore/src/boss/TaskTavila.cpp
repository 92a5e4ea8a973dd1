// The boss Tavila, her attack makers and her script class "TaskTavila".
#include "TaskTavila.h"

#include "EffectZo.h"
#include "ResScript.h"
#include "SysCharacter.h"
#include "TaskAttackArea.h"
#include "TaskBullet.h"
#include "TaskEnemyScript.h"
#include "d3dx9.h"
#include "qeDebugOutput.h"
#include "qeForm.h"
#include "qeModel.h"
#include "qeRandom.h"
#include "qeResource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using qe::b32;
using qe::f32;
using qe::s32;
using qe::math::Matrix;
using qe::math::Vector3;

// The name under which the class is registered with the script.
template <>
struct ScriptClassName<TaskTavila> {
    static constexpr const char* value = "TaskTavila";
};

namespace {

// Degrees to radians (pi / 180), for the script's yaw in makeStarDust.
constexpr float kDegToRad = 0.017453292f;
// Stars start at her chest.
constexpr float kStarHeight = 70.0f;
// Fixed length of every laser: it starts at full length and never grows, since its length speed is
// 0.
constexpr float kBeamLength = 2500.0f;

// A value drawn from a range: min + (max - min) * r, r uniform in 0..1.
float drawFrom(const script::RangeF& range)
{
    // Example: a range of 10..30 with r = 0.25 gives 15. Non-finite bounds count as 0, and a max
    // below the min draws downward.
    const float r = static_cast<float>(qe::rand()) / static_cast<float>(qe::kRandMax);
    return finiteOrZero(range.min) + (finiteOrZero(range.max) - finiteOrZero(range.min)) * r;
}

// A random sprite angle, degrees in 0..360.
float randomAngle() { return static_cast<float>(qe::rand()) * 360.0f / static_cast<float>(qe::kRandMax); }

// A star of slot 45 at her chest with what both star makers share.
TaskBulletBatchEffect* newStar(TaskTavila& boss, float radius, float damage, float lifeTime)
{
    // Both star makers call this first and then set motion, size and spin; the lifetime is passed
    // in so each maker chooses its own.
    auto* star = new TaskBulletBatchEffect();
    if (!star) return nullptr;  // the task heap refused
    aimAttackAtPlayer(*star, boss, damage, lifeTime);
    star->setCollisionSphere(finiteOrZero(radius));
    star->setPos(*boss.getPos() + Vector3(0.0f, kStarHeight, 0.0f));
    star->speedMin = 0.0f;
    star->hitPlayNumber = -1;
    // Every star draws through the star slot, white at 0.8 alpha, and fades out over 0.2.
    star->effectSlot = TaskTavila::kStarSlot;
    star->color = qe::ColorFloat(1.0f, 1.0f, 1.0f, 0.8f);
    star->fadeOutTime = 0.2f;
    star->imageSpeed = 0.0f;
    return star;
}

}  // namespace

// Content first, then the gauge, then every line cleared so that the line index starts at -1.
TaskTavila::TaskTavila()
{
    loadContent();
    initLifeBar();
    clearLines();
}

// Model, motions and script from the boss's three paths.
void TaskTavila::loadContent() { loadBossContent(*this, kModelPath, kMotionPackPath, kScriptPath); }

void TaskTavila::update()
{
    TaskBossBaseT<TaskScriptEnemy>::update();
    // Lines narrow only while the script has turned reduce on.
    if (lineReduce) reduceLines();
}

void TaskTavila::reduceLines()
{
    // Per update, not per second: the lines narrow as fast at any frame time.
    for (LineElem& line : lines) {
        // After n updates a line's width is its width times kLineReduceRate to the n; lines that
        // are off keep their width.
        if (line.lineOn) line.width *= kLineReduceRate;
    }
}

void TaskTavila::render()
{
    TaskBossBaseT<TaskScriptEnemy>::render();
    // Each line that is on is drawn into the line slot after the body; with no effect system only
    // the body is drawn.
    EffectZo* effects = EffectZo::getInstance();
    if (!effects) return;
    for (const LineElem& line : lines) {
        if (line.lineOn) effects->drawInSlot(kLineSlot, &line);
    }
}

void TaskTavila::buildForm(qe::gui::FormInfo* form)
{
    TaskBossBaseT<TaskScriptEnemy>::buildForm(form);
    // The damage stack is shown as a field of the debug form.
    qe::gui::addElemValue(form, &damageStack, "ダメージスタック", false);
}

void TaskTavila::setEnableLifeBar(b32 on)
{
    // Only the gauge's render flag changes; when there is no gauge the call does nothing.
    TaskValueIndicator* bar = lifeIndicator.get();
    if (!bar) return;
    if (on) bar->flags |= qe::task::TaskBase::FlagRender;
    else bar->flags &= ~static_cast<qe::u32>(qe::task::TaskBase::FlagRender);
}

void TaskTavila::applyHit(const HitRecord& record)
{
    // The character's damage, without the boss base's stack of every hit.
    TaskScriptEnemy::applyHit(record);
    // Life is lowered for every hit by the character's applyHit above, but only attack type 1 adds
    // to the stack; the sum is taken in 64 bits and clamped to the int range.
    if (record.attackType != 1) return;
    const qe::s64 sum = static_cast<qe::s64>(damageStack) + record.damage;
    damageStack = static_cast<s32>(std::clamp<qe::s64>(sum, INT32_MIN, INT32_MAX));
}

// ---------------------------------------------------------------- waypoints

void TaskTavila::setupWaypoint(const Vector3& centre, f32 radius)
{
    for (s32 i = 0; i < kWayCount; ++i) {
        // Point i sits at angle 2*pi*i/kWayCount. Angle 0 is radius towards -z from the centre,
        // and the points go round towards +x; all of them share the centre's height.
        const float angle = static_cast<float>(i * 6.2831855 / kWayCount);
        waypoints[i] = Vector3(centre.x + radius * std::sin(angle), centre.y, centre.z - radius * std::cos(angle));
    }
}

Vector3 TaskTavila::getWaypoint(s32 index) const
{
    // An out-of-range index reports a failure and gives the origin instead of reading past the
    // table.
    if (index < 0 || index >= kWayCount) {
        QE_FAIL("index over");
        return Vector3(0.0f, 0.0f, 0.0f);
    }
    return waypoints[index];
}

s32 TaskTavila::selectFarWaypoint()
{
    const Vector3 at = *getPos();
    s32 farthest = 0;
    // Starts from waypoint 0 and keeps the one at the greatest straight 3D distance from her
    // current position.
    float farthestDistance = (waypoints[0] - at).length();
    for (s32 i = 1; i < kWayCount; ++i) {
        const float distance = (waypoints[i] - at).length();
        // Strictly farther: an equal distance keeps the lower index.
        if (distance > farthestDistance) {
            farthest = i;
            farthestDistance = distance;
        }
    }
    return farthest;
}

// ---------------------------------------------------------------- lines

void TaskTavila::clearLines()
{
    for (LineElem& line : lines) {
        line.lineOn = 0;
        line.width = 0.0f;
    }
    lineIndex = -1;
    lineReduce = 0;
}

void TaskTavila::startLine(const Vector3& start, const qe::ColorFloat& colour)
{
    // When the last slot is in use, all lines are cleared and numbering restarts at 0, so at most
    // kLineCount lines exist and the whole group vanishes at once.
    if (lineIndex >= kLineCount - 1) clearLines();
    ++lineIndex;
    // Slots are reused only after clearLines, so a new line has width 0 until updateLine sets it.
    LineElem& line = lines[lineIndex];
    line.lineOn = 1;
    line.start = start;
    line.color = colour;
}

void TaskTavila::updateLine(const Vector3& end, f32 width)
{
    // Ignored when no line has been started; otherwise the latest line gets its end and width.
    if (lineIndex < 0 || lineIndex >= kLineCount) return;  // no line started
    lines[lineIndex].end = end;
    lines[lineIndex].width = width;
}

// ---------------------------------------------------------------- attack makers

TaskBulletBatchEffect* TaskTavila::makeLineStar(f32 radius, const script::RangeF& speed, const script::RangeF& size,
                                                const script::RangeF& spin, f32 acceleration, f32 wait, f32 damage)
{
    // The star hangs for wait + 1 and lives 1.8 longer than that: a wait of 2 gives a hold of 3
    // and a lifetime of 4.8.
    const float holdTime = finiteOrZero(wait) + 1.0f;
    TaskBulletBatchEffect* star = newStar(*this, radius, damage, holdTime + 1.8f);
    if (!star) return nullptr;
    // Flung out along her local +x once it has hung in the air.
    star->direction = rotateVector(Vector3(1.0f, 0.0f, 0.0f), *getQuat()).makeNormalize();
    // The draws in this order: speed, size, spin, tile, angle.
    star->speed = drawFrom(speed);
    star->sizeMax = drawFrom(size);
    star->spinSpeed = drawFrom(spin);
    // The tile index is rand modulo kStarTiles, always a whole number below the tile count.
    star->image = static_cast<float>(qe::rand() % kStarTiles);
    star->angle = randomAngle();
    // It grows from size 0 by sizeAdd up to the drawn size, and fades in from 0 over 0.5.
    star->speedMax = 100.0f;
    star->accel = finiteOrZero(acceleration);
    star->moveWait = holdTime;
    star->fade = 0.0f;
    star->fadeInTime = 0.5f;
    star->size = 0.0f;
    star->sizeAdd = 2.0f;
    star->spinWait = 0.8f;
    return pushedAttack(star);
}

TaskBulletBatchEffect* TaskTavila::makeStarDust(f32 tile, f32 yawDegrees, f32 damage, f32 radius, f32 size,
                                                f32 speed, f32 lifeTime, f32 spin)
{
    // The slot holds nine tiles; any other number would show a cell that is not a star.
    if (!(tile >= 0.0f && tile < static_cast<float>(kStarTiles))) {
        // The negated check also refuses NaN, which fails both comparisons.
        QE_FAIL("tile over");
        return nullptr;
    }
    TaskBulletBatchEffect* star = newStar(*this, radius, damage, lifeTime);
    if (!star) return nullptr;
    // Flies along the script's yaw at once, with no hold and at full alpha.
    star->direction = calcBulletVec(0.0f, finiteOrZero(yawDegrees) * kDegToRad);
    star->speed = finiteOrZero(speed);
    star->speedMax = 200.0f;
    star->accel = 0.0f;
    star->moveWait = 0.0f;
    star->fade = 1.0f;
    star->fadeInTime = 0.1f;
    star->angle = randomAngle();
    star->spinSpeed = finiteOrZero(spin);
    star->spinWait = 0.0f;
    star->size = finiteOrZero(size);
    star->sizeAdd = 0.0f;
    star->sizeMax = 200.0f;
    // The tile is floored, so 3.7 shows tile 3.
    star->image = std::floor(tile);
    return pushedAttack(star);
}

TaskLaserCollision* TaskTavila::makeLaser(const Vector3& sidePush, f32 radius, f32 radiusSpeed, f32 radiusMax,
                                          f32 damage, f32 lifeTime, f32 activeWait, f32 height)
{
    auto* beam = new TaskLaserCollision();
    if (!beam) return nullptr;  // the task heap refused
    aimAttackAtPlayer(*beam, *this, damage, lifeTime);
    HitRecord& hit = beam->hitRecord;
    hit.activeWait = finiteOrZero(activeWait);
    hit.allowCancel = false;
    // A beam that may grow wide knocks down and is not spent on the first body it meets.
    const bool knockDown = radiusMax > kKnockDownRadius;
    hit.down = knockDown;
    hit.eraseByChara = !knockDown;
    beam->length = kBeamLength;
    beam->lengthSpeed = 0.0f;
    beam->lengthMax = kBeamLength;
    beam->radius = finiteOrZero(radius);
    beam->radiusSpeed = finiteOrZero(radiusSpeed);
    beam->radiusMax = finiteOrZero(radiusMax);
    beam->offset = Vector3(0.0f, finiteOrZero(height), 0.0f);
    beam->sidePush = Vector3(finiteOrZero(sidePush.x), finiteOrZero(sidePush.y), finiteOrZero(sidePush.z));
    // The collision cylinder matches the starting radius and the full length.
    beam->setCollisionCylinder(beam->radius, beam->length);
    // Where its first post-update puts it.
    beam->setTransform(*getTransform());
    Vector3 start = beam->offset;
    beam->setPos(start.transformCoord(followedFrame(*this, -1)));
    return pushedAttack(beam);
}

f32 TaskTavila::getRotationSign()
{
    // Gives 1 when there is no player.
    const SysCharacter* characters = SysCharacter::getInstance();
    TaskCharacter* player = characters ? characters->getPlayer() : nullptr;
    if (!player) return 1.0f;
    Matrix world;
    // The inverse of her world matrix takes the player's position into her local space. A player
    // on her local -x side gives 1; on +x, or at x of exactly 0, it gives -1.
    computeWorldMatrix(world);
    Matrix inverse;
    d3dx::D3DXMatrixInverse(&inverse, nullptr, &world);
    Vector3 local = *player->getPos();
    local.transformCoord(inverse);
    return local.x < 0.0f ? 1.0f : -1.0f;
}

// ---------------------------------------------------------------- script class

namespace {

using script::RangeF;
using script::Vec3;

// The makers answer nothing to the script: the attacks live on by themselves.
struct TavilaMethods {
    static void makeLineStar(TaskTavila& t, f32 radius, const RangeF& speed, const RangeF& size, const RangeF& spin,
                             f32 acceleration, f32 wait, f32 damage)
    {
        t.makeLineStar(radius, speed, size, spin, acceleration, wait, damage);
    }
    static void makeStarDust(TaskTavila& t, f32 tile, f32 angle, f32 damage, f32 radius, f32 size, f32 speed,
                             f32 lifeTime, f32 spin)
    {
        t.makeStarDust(tile, angle, damage, radius, size, speed, lifeTime, spin);
    }
    static void makeLaser(TaskTavila& t, const Vec3& sidePush, f32 radius, f32 radiusSpeed, f32 radiusMax,
                          f32 damage, f32 lifeTime, f32 activeWait, f32 height)
    {
        t.makeLaser(sidePush, radius, radiusSpeed, radiusMax, damage, lifeTime, activeWait, height);
    }
    // A ring that is not finite would send her gliding to nowhere: refused.
    static void setupWaypoint(TaskTavila& t, const Vec3& centre, f32 radius)
    {
        // acceptFinite checks the centre and the radius before any waypoint is written; a refused
        // call leaves the old ring in place.
        if (acceptFinite("setupWaypoint", centre, radius)) t.setupWaypoint(centre, radius);
    }
};

}  // namespace

template <>
void defineScriptClass<TaskTavila>()
{
    // The enemy script methods come first, then hers, with the wrappers used where the script must
    // get nothing back or where input is checked.
    SQClassDef<TaskTavila> def(ScriptClassName<TaskTavila>::value);
    bindMethods<TaskTavila, TaskScriptEnemy>(def);
    def.func(&TavilaMethods::setupWaypoint, "setupWaypoint")
        .func(&TaskTavila::getWaypoint, "getWaypoint")
        .func(&TaskTavila::selectFarWaypoint, "selectFarWaypoint")
        .func(&TaskTavila::getWayCount, "getWayCount")
        .func(&TaskTavila::clearLines, "clearLines")
        .func(&TaskTavila::startLine, "startLine")
        .func(&TaskTavila::updateLine, "updateLine")
        .func(&TaskTavila::setLineReduce, "setLineReduce")
        .func(&TavilaMethods::makeLineStar, "makeLineStar")
        .func(&TavilaMethods::makeStarDust, "makeStarDust")
        .func(&TavilaMethods::makeLaser, "makeLaser")
        .func(&TaskTavila::getRotationSign, "getRotationSign")
        .func(&TaskTavila::getDamageStack, "getDamageStack")
        .func(&TaskTavila::clearDamageStack, "clearDamageStack")
        .func(&TaskTavila::setDamageStack, "setDamageStack");
}
