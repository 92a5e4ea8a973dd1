/*
 * Gives the sword-and-shield boss its native side. The constructor loads and attaches the script,
 * makes the shield model task, joins the game camera and makes the life gauge. Each update runs
 * the enemy step, steers the sword trail and then puts the shield on the boss's scale, rotation
 * and position; lateUpdate forgets the shield once that task has died. applyHit either guards or
 * takes harm, depending on the guard flag, and then credits the attacker. The script reaches the
 * trail, the guard, the damage stacks, the shield motion and the two attack makers through the
 * class bound in defineScriptClass.
 */
#include "TaskTarren.h"

#include "EffectZo.h"
#include "GameZo.h"
#include "ResScript.h"
#include "SoundZo.h"
#include "SysCharacter.h"
#include "SysRecord.h"
#include "SysUI.h"
#include "TaskAttack.h"
#include "TaskAttackArea.h"
#include "TaskEnemyMultiCollisionScript.h"
#include "TaskFinishEffect.h"
#include "TaskObject.h"
#include "qeForm.h"
#include "qeResource.h"

#include <algorithm>
#include <cmath>
#include <string>

using qe::b32;
using qe::s32;
using qe::s64;
using qe::math::Vector3;

namespace {

// Degrees to radians (pi / 180), for the yaw and direction angles the script passes to makeNono.
constexpr float kDegToRad = 0.017453292f;
// Settings for the sword trail: the sub-step time and per-frame fade are set in the constructor,
// and the drift length along the facing is used in update.
constexpr float kTrailSubStep = 1.0f / 360.0f;
constexpr float kTrailFade = -0.055f;
constexpr float kTrailDrift = 5.0f;
// Start and duration of the blend into a new shield motion when one is already playing (see
// playEffectMotion).
constexpr float kEffectBlendStart = 0.05f;
constexpr float kEffectBlendTime = 0.05f;
// Offsets above the boss's position: the height of the tackle sphere, the spawn height of a thrown
// ring, and the point where the defeat burst sits and follows.
const Vector3 kTackleHeight(0.0f, 70.0f, 0.0f);
const Vector3 kThrowHeight(0.0f, 60.0f, 0.0f);
const Vector3 kFinishOffset(0.0f, 80.0f, 0.0f);

// The game's camera, or null when there is no game instance; every caller skips its camera work on
// null.
TaskCameraGame* gameCamera()
{
    qe::system::GameZo* game = qe::system::GameZo::getInstance();
    return game ? game->getGameCamera() : nullptr;
}

// The sound system as the game's own type; null when the instance is missing or of another type,
// because dynamic_cast on a pointer yields null on a mismatch.
SoundZo* soundZo() { return dynamic_cast<SoundZo*>(qe::system::Sound::getInstance()); }

// Hands a made task to a task list; with no task system the task is released instead of pushed.
void pushTask(qe::task::TaskBase* task, int list)
{
    if (qe::system::Task* tasks = qe::system::Task::getInstance()) {
        tasks->push(task, list);
    } else {
        task->release();
    }
}

}  // namespace

// ---------------------------------------------------------------- TaskBulletNono

void TaskBulletNono::render()
{
    // Draws the ring as a sprite at its position, three times its collision radius in size, white
    // with its fade as alpha, before the bullet base's own render.
    sprite.position = *getPos();
    sprite.size = collisionRadius * 3.0f;
    sprite.color = qe::ColorFloat(1.0f, 1.0f, 1.0f, fade);
    if (EffectZo* effects = EffectZo::getInstance()) effects->drawInSlot(kEffectSlot, &sprite);
    TaskBulletBase::render();
}

// ---------------------------------------------------------------- TaskTarren

TaskTarren::TaskTarren()
{
    // The trail is set up first. The script is attached only if it loads, and the constructor's
    // own reference is released after attaching.
    trail.subStepTime = kTrailSubStep;
    trail.fadePerFrame = kTrailFade;
    if (ResScript* script = qe::resource::loadFromRoot<ResScript>(kScriptPath)) {
        b32 attached = false;
        attachScript(attached, script);
        script->release();  // the driver keeps its own
    }
    makeShield();
    // The boss joins the camera's target list with automatic distance on; leaveCamera undoes this.
    if (TaskCameraGame* camera = gameCamera()) {
        camera->autoDistance = 1;
        camera->addTarget(this);
    }
    initLifeBar();
}

TaskTarren::~TaskTarren()
{
    // A boss that never ran as a task (made by a script) goes without a kill.
    killShield();
    trail.release();
}

void TaskTarren::makeShield()
{
    // madeTask may give null, in which case no shield exists and shield stays empty; every user of
    // shield checks for that.
    auto* model = qe::task::madeTask(new TaskObjectBase());
    if (!model) return;
    if (auto* mesh = qe::resource::loadFromRoot<qe::resource::Model>(kShieldModel)) {
        model->setModel(mesh);
        mesh->release();
    }
    if (auto* pack = qe::resource::loadFromRoot<qe::resource::MotionPack>(kShieldMotions)) {
        // The motion count is read before the pack is handed over and released, so
        // playMotionIndex(0) runs only when a first motion exists.
        const bool hasMotions = pack->getMotionCount() > 0;
        model->setMotionPack(pack);
        pack->release();  // the model keeps its own
        if (hasMotions) model->playMotionIndex(0, 0.0f);
    }
    // Kept as a weak reference, so a shield that was killed elsewhere reads back as null.
    shield.reset(model);
    pushTask(model, kShieldTaskList);
}

void TaskTarren::placeShield()
{
    // Copies scale, rotation and position so the shield model sits on the boss; does nothing when
    // there is no shield.
    TaskObjectBase* model = shield.get();
    if (!model) return;
    model->setScale(*getScale());
    model->setQuat(*getQuat());
    model->setPos(*getPos());
}

void TaskTarren::killShield()
{
    // Detached and killed only while still alive. The reference is cleared in every case, so a
    // second call does nothing.
    if (TaskObjectBase* model = shield.get(); model && model->isAlive()) {
        model->clearParent();
        model->kill();
    }
    shield.reset();
}

void TaskTarren::update()
{
    // The enemy update, then the gauge fed.
    ScriptEnemyHooksAs::update();
    // The trail drifts along the boss's facing: local +z turned by its rotation, normalised and
    // scaled by kTrailDrift. This is recomputed each frame before the trail steps by the frame
    // time.
    trail.driftPerFrame = rotateVector(Vector3(0.0f, 0.0f, 1.0f), *getQuat()).makeNormalize() * kTrailDrift;
    trail.update(getDeltaTime());
    // Placed after the enemy update, so the shield follows this frame's position.
    placeShield();
}

void TaskTarren::lateUpdate()
{
    ScriptEnemyHooksAs::lateUpdate();
    // A shield task that has died is forgotten here, so later frames skip it.
    if (TaskObjectBase* model = shield.get(); !model || !model->isAlive()) shield.reset();
}

void TaskTarren::render()
{
    ScriptEnemyHooksAs::render();
    // The trail is drawn after the body, into its own effect slot.
    trail.render(kTrailEffectSlot);
}

void TaskTarren::buildForm(qe::gui::FormInfo* form)
{
    // Adds the guard flag and both damage stacks to the debug form as fields.
    ScriptEnemyHooksAs::buildForm(form);
    qe::gui::addElemBool(form, &guardOn, "ガードフラグ", false);
    qe::gui::addElemValue(form, &damageStack, "ダメージスタック", false);
    qe::gui::addElemValue(form, &guardDamage, "ガードダメージスタック", false);
}

void TaskTarren::clearParent()
{
    // The shield and the camera entry are let go first, then the base does its own clearing.
    killShield();
    leaveCamera();
    // The gauge goes with the boss's base.
    ScriptEnemyHooksAs::clearParent();
}

// Only this boss leaves the camera's list: other bosses and the targets a
// mission added stay, and the distance keeps adjusting while any is left.
void TaskTarren::leaveCamera()
{
    TaskCameraGame* camera = gameCamera();
    if (!camera) return;
    // Entries whose weak reference has already gone empty are dropped together with this boss's
    // own entry.
    std::erase_if(camera->targets, [this](const qe::WeakRef<qe::task::Locater>& target) {
        const qe::task::Locater* task = target.get();
        return !task || task == this;
    });
    if (camera->targets.empty()) camera->autoDistance = 0;
}

b32 TaskTarren::setModel(qe::resource::Model* newModel)
{
    // The object's own step makes the collision; a fading enemy copies materials.
    const b32 set = ScriptEnemyHooksAs::setModel(newModel);
    // The trail is attached again on every model set, whether or not the set succeeded. It goes to
    // the sword joint, with its tip kBladeLength along local z.
    trail.attach(this, kSwordJoint, Vector3(0.0f, 0.0f, kBladeLength));
    return set;
}

void TaskTarren::killLifebar()
{
    // Kills the gauge only while it is still alive, then forgets it.
    if (TaskValueIndicator* bar = lifeIndicator.get(); bar && bar->isAlive()) bar->kill();
    lifeIndicator.reset();
}

// ---------------------------------------------------------------- damage

void TaskTarren::applyHit(const HitRecord& record)
{
    // The guard flag chooses between absorbing and suffering the hit. The attacker is credited
    // either way, so guarded hits still count for hits and score.
    if (guardOn) {
        absorbHit(record);
    } else {
        sufferHit(record);
    }
    creditAttacker(record);
}

void TaskTarren::absorbHit(const HitRecord& record)
{
    if (TaskCharacter* player = currentPlayer()) {
        const Vector3 to = *player->getPos() - *getPos();
        // Distance on the ground plane only (x and z), so a height difference is ignored.
        if (std::sqrt(to.x * to.x + to.z * to.z) < kGuardRange) {
            // Summed in 64 bits and clamped to the int range, so a huge stack saturates instead of
            // wrapping.
            guardDamage = static_cast<s32>(std::clamp<s64>(s64(guardDamage) + record.damage, INT32_MIN, INT32_MAX));
        }
    }
    SoundZo* sound = soundZo();
    // The guard sound plays only for non-slash hits, and only when it is not already playing, so
    // hits landing at the same time start it once.
    if (record.attackType != kSlashAttackType && sound && !sound->isPlayingSE(kGuardSound)) {
        sound->playSE(kGuardSound, 1.0f, 0);
    }
}

// Slashes hurt in full and stack once; other hits below 100 hurt half and stack double.
void TaskTarren::sufferHit(const HitRecord& record)
{
    s64 harm = record.damage;
    s64 stacked = harm;
    // Example: a non-slash hit of 40 stacks 80 and takes 20 life, and one of 99 stacks 198 and
    // takes 49 (integer halving). A non-slash hit of 100, or a slash of any size, stacks and takes
    // its full amount.
    if (record.attackType != kSlashAttackType && harm <= 99) {
        stacked = 2 * harm;
        harm /= 2;
    }
    damageStack = static_cast<s32>(std::clamp<s64>(s64(damageStack) + stacked, INT32_MIN, INT32_MAX));
    // Life never drops below lifeMin, and the result saturates at INT32_MAX when the damage is
    // negative.
    life = static_cast<s32>(std::clamp<s64>(s64(life) - harm, lifeMin, INT32_MAX));
}

void TaskTarren::creditAttacker(const HitRecord& record)
{
    // The attacker hears of its hit first. Only the player, and no other character, adds to the UI
    // hit count and the score.
    TaskCharacter* attacker = record.owner.get();
    if (!attacker) return;
    attacker->onAttackHit(this, record);
    SysCharacter* characters = SysCharacter::getInstance();
    if (!characters || attacker != characters->getPlayer()) return;
    if (SysUI* ui = SysUI::getInstance()) ui->addHit();
    // Score is damage times 100, with a floor of 1000: a 5-damage hit scores 1000 and a 30-damage
    // hit scores 3000, capped at INT32_MAX.
    const s64 points = std::max<s64>(s64(record.damage) * 100, 1000);
    if (SysRecord* records = SysRecord::getInstance()) records->addScore(static_cast<s32>(std::min<s64>(points, INT32_MAX)));
}

// No drop and no kill counted here: the script ends the fight.
void TaskTarren::onDeath()
{
    // The burst is placed 80 up and follows the boss at that offset. When no burst could be made,
    // the death sound is skipped as well.
    auto* burst = qe::task::madeTask(new TaskRukFinish());
    if (!burst) return;
    burst->setPos(*getPos() + kFinishOffset);
    burst->setTarget(this);
    burst->targetOffset = kFinishOffset;
    pushTask(burst, kFinishTaskList);
    if (SoundZo* sound = soundZo()) sound->playSE(kDeathSound, 1.0f, 0);
}

// ---------------------------------------------------------------- script methods

void TaskTarren::setEnableTrail(s32, bool on) { trail.setEnable(on ? 1 : 0); }

// The index argument is ignored here, as in setEnableTrail.
void TaskTarren::clearTrail(s32) { trail.clear(); }

void TaskTarren::playEffectMotion(s32 index)
{
    // Refused before the cast to unsigned, where a negative index would become a huge one.
    if (index < 0) throw SquirrelError("playEffectMotion: negative motion index " + std::to_string(index));
    TaskObjectBase* model = shield.get();
    if (!model) return;
    const auto at = static_cast<qe::u32>(index);
    // A playing shield blends into the new motion, and the blend begins only if setLerpMotion
    // accepts it; an idle shield starts the motion at once.
    if (model->playing) {
        if (model->setLerpMotion(at, kEffectBlendStart, kEffectBlendTime)) model->beginLerp();
    } else {
        model->playMotionIndex(at, 0.0f);
    }
    // Recorded even when there is no shield or the blend was refused, so getEffectMotionIndex
    // reports the script's last request.
    effectMotionIndex = index;
}

void TaskTarren::makeTackle(float radius, float hitBackPower, float hitBackUp, float activeWait, float forward,
                            float lifeTime, float down, float damage)
{
    // A hit sphere at kTackleHeight, moved forward by 'forward' along z. The first character does
    // not erase it, it cannot be cancelled, and any nonzero 'down' makes it knock down.
    auto* tackle = qe::task::madeTask(new TaskTackle());
    if (!tackle) return;
    aimAttackAtPlayer(*tackle, *this, damage, lifeTime);
    tackle->offset = kTackleHeight + Vector3(0.0f, 0.0f, finiteOrZero(forward));
    tackle->hitBackPower = finiteOrZero(hitBackPower);
    tackle->hitBackUp = finiteOrZero(hitBackUp);
    tackle->hitRecord.activeWait = finiteOrZero(activeWait);
    tackle->hitRecord.eraseByChara = false;
    tackle->hitRecord.allowCancel = false;
    tackle->hitRecord.down = down != 0.0f;
    tackle->drawCollision = 1;
    tackle->setPos(*getPos());
    tackle->setCollisionSphere(radius);
    pushAttack(tackle);
}

void TaskTarren::makeNono(float radius, float lifeTime, float yaw, float distance, float direction, float speed,
                          float, float damage)
{
    // The ring spawns 'distance' out along the yaw's bullet direction from the throw height, then
    // travels along the 'direction' angle at 'speed'.
    auto* bullet = qe::task::madeTask(new TaskBulletNono());
    if (!bullet) return;
    aimAttackAtPlayer(*bullet, *this, damage, lifeTime);
    const Vector3 spawn = calcBulletVec(0.0f, finiteOrZero(yaw) * kDegToRad);
    const Vector3 heading = calcBulletVec(0.0f, finiteOrZero(direction) * kDegToRad);
    bullet->setPos(*getPos() + kThrowHeight + spawn * finiteOrZero(distance));
    bullet->setVelocity(heading * finiteOrZero(speed));
    bullet->setCollisionSphere(radius);
    pushAttack(bullet);
}

// ---------------------------------------------------------------- script class

template <>
struct ScriptClassName<TaskTarren> {
    static constexpr const char* value = "TaskTarren";
};

template <>
void defineScriptClass<TaskTarren>()
{
    // Registers the enemy script methods first, then the boss's own methods under the names its
    // script calls.
    SQClassDef<TaskTarren> def(ScriptClassName<TaskTarren>::value);
    bindMethods<TaskTarren, TaskScriptEnemy>(def);
    def.func(&TaskTarren::setEnableTrail, "setEnableTrail")
        .func(&TaskTarren::clearTrail, "clearTrail")
        .func(&TaskTarren::guardEnable, "guardEnable")
        .func(&TaskTarren::getGuardDamage, "getGuardDamage")
        .func(&TaskTarren::clearGuardDamage, "clearGuardDamage")
        .func(&TaskTarren::getDamageStack, "getDamageStack")
        .func(&TaskTarren::clearDamageStack, "clearDamageStack")
        .func(&TaskTarren::setDamageStack, "setDamageStack")
        .func(&TaskTarren::playEffectMotion, "playEffectMotion")
        .func(&TaskTarren::getEffectMotionIndex, "getEffectMotionIndex")
        .func(&TaskTarren::makeTackle, "makeTackle")
        .func(&TaskTarren::makeNono, "makeNono");
}
