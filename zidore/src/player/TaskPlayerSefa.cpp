/*
 * Runs the main player character, mostly on the native side. Each frame it applies hit push-back,
 * refills skill points, moves and jumps from the cached buttons, and starts the script's action
 * coroutines, which cost skill or spell points. Motion states are chosen natively from the action
 * state and the airborne state, and the table built in setupMotionTable decides what each state
 * plays and what follows it. Three HUD tasks are held through weak links, while the sword trails
 * (each with a start and end time) and the foot dust are updated, rendered and released here. The
 * attack makers fill in each attack's hit record and hand the attack to pushAttack.
 */
#include "TaskPlayerSefa.h"

#include "GameZo.h"
#include "SoundZo.h"
#include "SysRecord.h"
#include "SysUI.h"
#include "TaskAttack.h"
#include "TaskAttackArea.h"
#include "TaskAttackPlayer.h"
#include "TaskCameraGame.h"
#include "missionFuncs.h"
#include "qeDebug.h"
#include "qeForm.h"
#include "qeGame.h"
#include "qeGamePad.h"
#include "qeModel.h"
#include "qePlay.h"
#include "qeResource.h"
#include "qeView.h"

#include <algorithm>
#include <climits>
#include <cmath>

using qe::b32;
using qe::f32;
using qe::s32;
using qe::s64;
using qe::u32;
using qe::math::QUATERNION;
using qe::math::Vector3;
using qe::system::GamePad;

namespace {

// Per-frame amounts, such as the velocity push and the skill-cursor smoothing, are scaled by dt /
// kFrameTime.
constexpr f32 kFrameTime = 1.0f / 60.0f;
constexpr f32 kDegToRad = 0.017453292f;
constexpr f32 kRadToDeg = 57.295776f;

// Sound effects.
constexpr u32 kSeRun = 10;
constexpr u32 kSeDeath = 11;
constexpr u32 kSeLanding = 12;
constexpr u32 kSeKnockedDown = 14;
constexpr u32 kSeRollingSlash = 8;
constexpr u32 kSeGuard = 23;

// The pad button that turnSkillCursor checks for a fresh press.
constexpr s32 kSkillCursorButton = 5;
constexpr s32 kGroupTargets = TaskCharacter::GroupZako | TaskCharacter::GroupBoss | TaskCharacter::GroupGimmick;
constexpr s32 kRollingSlashPlay = 5;
constexpr int kDustSlot = 0;

// Motion states the native side chooses.
enum MotionState : u32 {
    MotionStand = 0,
    MotionRun = 1,
    MotionDamageFront = 2,
    MotionCollapse = 6,
    MotionLying = 7,
    MotionGetUp = 8,
    MotionRising = 9,
    MotionFalling = 10,
    MotionLanding = 11,
    MotionKnockedDown = 32,
};

// One setting per trail, used at the same index. The constructor copies the fade and shrink into
// the trail, updateTrails adds the drift each frame, and render uses the slot.
struct TrailSetting {
    f32 fadePerFrame;
    f32 shrinkPerFrame;
    f32 driftY;
    int slot;  // resident effect slot it draws through
};
// The first two trails share one setting. The third fades more slowly, shrinks by 1.1 and drifts 3
// upward per frame.
constexpr TrailSetting kTrailSettings[TaskPlayerSefa::kTrailCount] = {
    {-0.055f, 1.0f, 0.0f, 4},
    {-0.055f, 1.0f, 0.0f, 4},
    {-0.045f, 1.1f, 3.0f, 5},
};

struct SkillRow {
    const char* coroutine;
    u32 units;
};
// The skill cursor picks a row modulo 3. The row's units times kSkillUnitPoints are its cost, so
// the first row costs 2000 points.
constexpr SkillRow kSkills[3] = {{"threadRollingSlash", 2}, {"threadStinger", 1}, {"threadAttackCone", 1}};

// Null when there is no sound instance or it is not a SoundZo, so every caller checks the result.
SoundZo* soundZo() { return dynamic_cast<SoundZo*>(qe::system::Sound::getInstance()); }

void playSe(u32 number)
{
    if (SoundZo* sound = soundZo()) sound->playSE(number, 1.0f, 0);
}

QUATERNION rotationAboutY(f32 radians)
{
    QUATERNION q;
    const Vector3 up(0.0f, 1.0f, 0.0f);
    d3dx::D3DXQuaternionRotationAxis(&q, &up, radians);
    return q;
}

// An index out of range is reported through QE_FAIL, and the trail call is then skipped.
bool isTrailIndex(s32 index)
{
    if (index >= 0 && index < TaskPlayerSefa::kTrailCount) return true;
    QE_FAIL("index over");
    return false;
}

// The after-image's material: the mesh's own, tinted and blended.
class MatSelector final : public qe::task::Model::MaterialSelector {
public:
    MatSelector(qe::module::Material& scratch, const qe::ColorFloat& colour) : scratch_(scratch), colour_(colour) {}

    // Copies the node's material into the one shared scratch material, so the pointer is good only
    // until the next select. The diffuse is multiplied channel by channel. Example: (1, 0.5, 0.5,
    // 1) times colour (0.5, 0.5, 1, 0.5) gives (0.5, 0.25, 0.5, 0.5). A missing model, node or
    // material gives null.
    qe::module::Material* select(qe::task::Model* task, u32 nodeIndex) override
    {
        const qe::resource::Model* model = task->getModel();
        if (!model || nodeIndex >= model->getNodeCount()) return nullptr;
        const u32 materialIndex = model->nodes[nodeIndex]->materialIndex;
        if (materialIndex >= task->getMaterialCount()) return nullptr;
        const qe::module::Material* source = task->getMaterial(materialIndex);
        if (!source) return nullptr;
        source->copyTo(scratch_);
        qe::ColorFloat& diffuse = scratch_.param.diffuse;
        diffuse = qe::ColorFloat(diffuse.r * colour_.r, diffuse.g * colour_.g, diffuse.b * colour_.b,
                                 diffuse.a * colour_.a);
        scratch_.param.flags &= ~1u;
        scratch_.param.blendOp = 2;
        return &scratch_;
    }

private:
    qe::module::Material& scratch_;
    qe::ColorFloat colour_;
};

// A script's number that sets a time, a rate or an offset: not finite is 0.
f32 finiteValue(f32 value) { return std::isfinite(value) ? value : 0.0f; }

// A script's number that sets a size: also kept within what collisions take.
f32 finiteSize(f32 value) { return std::clamp(finiteValue(value), 0.0f, TaskAttackBase::kSizeLimit); }

// The special attack's first hit passes through the charm boss while its
// guard is up; its guard sound, when playing, sounds once more.
bool guardFilter(TaskAttackBase*, TaskCharacter* target)
{
    // Returning true lets the hit land, and returning false skips this target. Targets other than
    // the charm boss are never filtered.
    if (!isPirra(target) || !target->isGuardEnable()) return true;
    qe::system::Sound* sound = qe::system::Sound::getInstance();
    if (sound && sound->isPlayingSE(kSeGuard)) playSe(kSeGuard);
    return false;
}

}  // namespace

// TaskPlayer(4) makes the four button-cache entries set up below. Each trail subdivides its update
// into steps of 1/360 s, a sixth of a 60 Hz frame.
TaskPlayerSefa::TaskPlayerSefa() : TaskPlayer(4)
{
    buttonCache[EntryJump].set("ジャンプ", 0.13333334f, 0);
    buttonCache[EntryCombo].set("コンボ", 0.16666667f, 1);
    buttonCache[EntrySkill].set("技", 0.3f, 2);
    buttonCache[EntrySpell].set("スペル", 0.3f, 3);
    moveSpeed = 2.8f;
    aiTimers.assign(1, 0.0f);
    // Without its script (a missing resource) the player only moves and jumps.
    if (ResScript* script = qe::resource::loadFromRoot<ResScript>("game/chara/chara0000/sefra.bnt")) {
        b32 attached = false;
        attachScript(attached, script);
        script->release();
    }
    for (s32 i = 0; i < kTrailCount; ++i) {
        ModTrail& trail = trails[i].trail;
        trail.subStepTime = 1.0f / 360.0f;
        trail.fadePerFrame = kTrailSettings[i].fadePerFrame;
        trail.shrinkPerFrame = kTrailSettings[i].shrinkPerFrame;
        trail.driftPerFrame = Vector3(0.0f, kTrailSettings[i].driftY, 0.0f);
    }
}

// releaseHeldModels nulls each pointer after releasing it. Calling it here after onFinalRelease
// has already run therefore releases nothing twice.
TaskPlayerSefa::~TaskPlayerSefa() { releaseHeldModels(); }

void TaskPlayerSefa::releaseHeldModels()
{
    if (thrownModel_) thrownModel_->release();
    if (thrownMotions_) thrownMotions_->release();
    if (afterImageMaterial_) afterImageMaterial_->release();
    thrownModel_ = nullptr;
    thrownMotions_ = nullptr;
    afterImageMaterial_ = nullptr;
}

void TaskPlayerSefa::onFinalRelease()
{
    // Dust and trails are cleared before the base's final release, while the player they are
    // attached to still exists.
    footDust.clear();
    for (TimedTrail& timed : trails) timed.trail.release();
    releaseHeldModels();
    TaskPlayer::onFinalRelease();
}

b32 TaskPlayerSefa::setup()
{
    // Space for 100 dust particles, which updateFootDust emits into.
    footDust.allocate(100);
    // Held so that the thrown weapons' effects load at once later.
    if (!thrownModel_) thrownModel_ = qe::resource::loadFromRoot<qe::resource::Model>("effect/tobidougu/tobidougu.mdl");
    if (!thrownMotions_) {
        thrownMotions_ = qe::resource::loadFromRoot<qe::resource::MotionPack>("effect/tobidougu/motPack.mot");
    }
    // The base setup runs after the resources are loaded and before the HUD. setup returns true
    // even when a load failed.
    TaskPlayer::setup();  // motion table, the script's setup, the character registry
    makeHUD();
    return true;
}

b32 TaskPlayerSefa::setModel(qe::resource::Model* newModel)
{
    const b32 result = TaskPlayer::setModel(newModel);  // the model, then the collision
    // The trails attach to the new model's sword joint, 120 along its Z. This has to come after
    // the base call installs the model.
    for (TimedTrail& timed : trails) timed.trail.attach(this, kSwordJoint, Vector3(0.0f, 0.0f, 120.0f));
    return result;
}

// ---------------------------------------------------------------- the frame

void TaskPlayerSefa::update()
{
    const f32 dt = getDeltaTime();
    // showPoints runs before refillSkillPoints, so the counters show the points as they stood
    // before this frame's refill.
    applyKnockBack();
    showPoints();
    refillSkillPoints();
    updateAirTime();
    // A knocked-down player takes no control. A player with no life is put in ActionDead on every
    // frame it is not down.
    if (actionState != ActionDown) {
        if (isCharaAlive()) {
            updateControl();
        } else {
            setActionState(ActionDead);
        }
    }
    turnSkillCursor();
    updateCameraGoal();
    updateRunSoundAndFacing();
    TaskPlayer::update();
    showLife();
    updateTrails(dt);
    updateFootDust();
    // Closes 20% of the gap to skillCursor per 60 Hz frame, at any frame rate. At dt = 1/30 the
    // factor is 1 - 0.64 = 0.36, the same as two 1/60 steps.
    skillTrace += (1.0f - std::pow(0.8f, dt / kFrameTime)) * (static_cast<f32>(skillCursor) - skillTrace);
    // floatingTimer counts down only while the player is floating.
    if (isFloating()) floatingTimer -= dt;
}

void TaskPlayerSefa::applyKnockBack()
{
    if (damageQueue.empty()) return;
    const HitRecord& first = damageQueue.front();
    velocity += first.hitBack;
    // A hit marked down puts the player in ActionDown, so update skips control from then on.
    if (first.down) setActionState(ActionDown);
}

void TaskPlayerSefa::refillSkillPoints()
{
    const SysUI* ui = SysUI::getInstance();
    const s32 hits = ui ? ui->getActiveHitCount() : 0;
    const f32 rate = skillBonusRate(hits).rate;
    const s64 regen = static_cast<s64>(std::trunc(readGameValue("playerSkillRegen") * rate));
    // The cap is skillUnitCount times 1000, and a negative count is treated as 0. Example: 3
    // units, 2990 points and regen 25 give 3000. A negative regen cannot go below 0.
    const s64 cap = static_cast<s64>(std::max(skillUnitCount, 0)) * kSkillUnitPoints;
    const s64 refilled = std::max<s64>(static_cast<s64>(skillPoints) + regen, 0);
    skillPoints = static_cast<u32>(std::min(refilled, cap));
}

void TaskPlayerSefa::updateControl()
{
    const bool controlled = isControllableFinal();
    if (controlled) updateButtonCache();
    moveVector = computeMoveInput();
    // The two cuts multiply: attacking while airborne leaves 0.4 times 0.4, that is 0.16, of the
    // stick.
    if (!landed) moveVector = moveVector * 0.4f;
    if (isAttack()) moveVector = moveVector * 0.4f;
    // During a combo the facing follows the move a quarter as fast.
    traceSpeed = isCombo() ? 0.075f : 0.3f;
    if (!controlled) {
        moveVector = Vector3(0.0f, 0.0f, 0.0f);
        return;
    }
    velocity += moveVector * (getDeltaTime() / kFrameTime);

    ButtonCacheEntry& jumpEntry = buttonCache[EntryJump];
    // A cached press or a script request both jump, but only when landed or when jumpUnlimited is
    // set. The press is used up only when the jump happens.
    if (jumpEntry.pressed || jumpRequest) {
        if (landed || jumpUnlimited) {
            velocity.y = jumpPower;
            jumpEntry.clear();
            jumping = 1;
        }
    }
    // The request is cleared only on controlled frames. A request made while the player is not
    // controllable is kept until control returns.
    jumpRequest = 0;
    startAction();
}

// At most one action starts per frame, in the order skill, spell, combo.
void TaskPlayerSefa::startAction()
{
    ButtonCacheEntry& skill = buttonCache[EntrySkill];
    ButtonCacheEntry& spell = buttonCache[EntrySpell];
    ButtonCacheEntry& combo = buttonCache[EntryCombo];
    if (skill.pressed) {
        // When the player is busy, the skill press is left in the cache, so it can still fire once
        // the action ends.
        if (actionState != ActionFree) return;
        const SkillRow& row = kSkills[skillCursor % 3];
        const u32 cost = row.units * kSkillUnitPoints;
        if (skillPoints >= cost) {
            skillPoints -= cost;
            bootAction(row.coroutine);
        }
        skill.clear();  // a press without the points is lost, not repeated
    } else if (spell.pressed) {
        // The script spends the points itself.
        if (actionState == ActionFree && spellPoints >= kSpellPointsMax) {
            bootAction("threadSpell0");
            spell.clear();
        }
    } else if (combo.pressed && actionState == ActionFree) {
        bootAction("threadSlash");
        combo.clear();
    }
}

// Returns whether bootThread reported the named script thread as started.
bool TaskPlayerSefa::bootAction(const char* name)
{
    b32 started = false;
    bootThread(started, name, -1);
    return started != 0;
}

// Turns the cursor only on a fresh press, while the player is alive and controllable.
void TaskPlayerSefa::turnSkillCursor()
{
    GamePad* pad = GamePad::getInstance();
    if (!pad || !pad->checkButton(kSkillCursorButton, GamePad::Pressed)) return;
    if (!isCharaAlive() || !isControllableFinal()) return;
    // The cursor goes back to 0 after INT_MAX. kSkills is indexed modulo 3, so this step can
    // change which skill comes next.
    skillCursor = skillCursor >= static_cast<u32>(INT_MAX) ? 0 : skillCursor + 1;
    bootAction("threadIconChange");
}

void TaskPlayerSefa::updateCameraGoal()
{
    // The game camera follows the player only while it is the one in use.
    auto* camera = dynamic_cast<TaskCameraGame*>(qe::render::getCurrentCamera());
    if (!camera) return;
    camera->followGoal = getCameraGoal();
}

void TaskPlayerSefa::updateRunSoundAndFacing()
{
    SoundZo* sound = soundZo();
    // Facing and the run sound need the same test. Below a move length of 0.1, or without control,
    // the run sound is stopped.
    if (isControllableFinal() && moveVector.length() >= 0.1f) {
        traceTarget = rotationAboutY(std::atan2(moveVector.x, moveVector.z));
        // The run sound starts only within about 7 frames (7/60 s) of touching ground, and only
        // when it is not already playing.
        if (sound && airTime < 0.11666667f && !sound->isPlayingSE(kSeRun)) sound->playSE(kSeRun, 1.0f, 0);
        return;
    }
    if (sound) sound->stopSE(kSeRun, true);
}

void TaskPlayerSefa::updateTrails(f32 dt)
{
    for (s32 i = 0; i < kTrailCount; ++i) {
        TimedTrail& timed = trails[i];
        // Each trail drifts with the player's horizontal velocity plus its own upward drift.
        timed.trail.driftPerFrame = Vector3(velocity.x, kTrailSettings[i].driftY, velocity.z);
        timed.trail.update(dt);
        // elapsed is tested before it is advanced. Example: with start 0.1 and end 0.4, the trail
        // turns on in the first update where elapsed has reached 0.1 and off in the first where it
        // has reached 0.4.
        if (timed.elapsed >= timed.end) {
            if (timed.trail.enabled) timed.trail.setEnable(false);
        } else if (timed.elapsed >= timed.start && !timed.trail.enabled) {
            timed.trail.setEnable(true);
        }
        timed.elapsed += dt;
    }
}

void TaskPlayerSefa::updateFootDust()
{
    if (landed) {
        const f32 horizontal = Vector3(velocity.x, 0.0f, velocity.z).length();
        // Dust is emitted only while landed, and the amount follows horizontal speed truncated.
        // Example: speed 12 gives 2.
        footDust.emit(*getPos(), static_cast<int>(0.2f * horizontal), *getQuat());
    }
    const qe::system::Game* game = qe::system::Game::getInstance();
    // The game's scaled frame time is used when there is a Game instance, and the player's delta
    // time otherwise.
    footDust.update(game ? game->getScaledFrameTime() : getDeltaTime(), 0.0f);
}

// ---------------------------------------------------------------- heads-up display

namespace {

// The skill counter's maximum: the units' points, as an unsigned number.
f32 skillCounterMax(s32 units)
{
    return static_cast<f32>(static_cast<u32>(units) * TaskPlayerSefa::kSkillUnitPoints);
}

}  // namespace

void TaskPlayerSefa::makeHUD()
{
    // If any link is still held, none is made, so calling setup again never duplicates the HUD.
    // Each push may fail and leave its link null.
    if (lifeGauge || skillCounter || spellCounter) return;
    lifeGauge.reset(pushHUDTask<TaskValueIndicator>("HUD/sefa_indicator.bnt"));
    if (TaskValueIndicator* gauge = lifeGauge.get()) gauge->batchType = TaskValueIndicator::kPlayerGaugeEntry;
    skillCounter.reset(pushHUDTask<TaskValueHUD>("HUD/sefa_skillCounter.bnt"));
    if (TaskValueHUD* counter = skillCounter.get()) {
        // The counter's maximum comes from skillUnitCount. setSkillUnitCount keeps that maximum
        // current later.
        counter->initValue(static_cast<f32>(skillPoints), skillCounterMax(skillUnitCount));
    }
    spellCounter.reset(pushHUDTask<TaskValueHUD>("HUD/sefa_spellCounter.bnt"));
    if (TaskValueHUD* counter = spellCounter.get()) {
        counter->initValue(static_cast<f32>(spellPoints), static_cast<f32>(kSpellPointsMax));
    }
}

void TaskPlayerSefa::showPoints()
{
    if (TaskValueHUD* counter = skillCounter.get()) counter->value = static_cast<f32>(skillPoints);
    if (TaskValueHUD* counter = spellCounter.get()) counter->value = static_cast<f32>(spellPoints);
}

void TaskPlayerSefa::showLife()
{
    if (TaskValueIndicator* gauge = lifeGauge.get()) gauge->setValue(getLifeRatio());
}

void TaskPlayerSefa::killHUD()
{
    // Kills whichever of the three is still alive, then clears all three links.
    for (qe::task::TaskBase* task : {static_cast<qe::task::TaskBase*>(lifeGauge.get()),
                                     static_cast<qe::task::TaskBase*>(skillCounter.get()),
                                     static_cast<qe::task::TaskBase*>(spellCounter.get())}) {
        if (task) task->kill();
    }
    lifeGauge.reset();
    skillCounter.reset();
    spellCounter.reset();
}

void TaskPlayerSefa::lateUpdate()
{
    // Clears a weak link whose task has ended, so the getters and showPoints stop touching it.
    const auto forgetEnded = [](auto& link) {
        if (link.get() && !link.get()->isAlive()) link.reset();
    };
    forgetEnded(lifeGauge);
    forgetEnded(skillCounter);
    forgetEnded(spellCounter);
    TaskCharacter::lateUpdate();
}

void TaskPlayerSefa::clearParent()
{
    killHUD();
    TaskPlayer::clearParent();
}

bool TaskPlayerSefa::bootSkillExtendSignal()
{
    TaskValueHUD* counter = skillCounter.get();
    if (!counter) return false;
    // The cast selects TaskScriptBase's bootThread. The result is false only when the counter is
    // gone.
    static_cast<TaskScriptBase*>(counter)->bootThread("threadExtendSignal", 1);
    return true;
}

void TaskPlayerSefa::setSkillCounterRender(bool show)
{
    TaskValueHUD* counter = skillCounter.get();
    if (!counter) return;
    if (show) {
        // Sets or clears only the render flag; the counter keeps updating.
        counter->flags |= qe::task::TaskBase::FlagRender;
    } else {
        counter->flags &= ~static_cast<u32>(qe::task::TaskBase::FlagRender);
    }
}

void TaskPlayerSefa::render()
{
    TaskPlayer::render();
    // Each trail draws through its own resident slot, after the model.
    for (s32 i = 0; i < kTrailCount; ++i) trails[i].trail.render(kTrailSettings[i].slot);
    footDust.render(kDustSlot);
}

void TaskPlayerSefa::buildForm(qe::gui::FormInfo* form)
{
    TaskPlayer::buildForm(form);
    qe::gui::addElemSlider(form, &moveSpeed, 0.5f, 10.0f, 0.01f, "移動速度", false);
    qe::gui::addElemSlider(form, &jumpPower, 20.0f, 200.0f, 0.01f, "ジャンプ力", false);
    qe::gui::addElemBool(form, &landed, "着地フラグ", true);
    qe::gui::addElemBool(form, &jumping, "ジャンプ中", true);
    qe::gui::addElemValue(form, &airTime, "滞空時間", false);
    qe::gui::addElemBool(form, &jumpUnlimited, "ジャンプ無制限", false);
}

// ---------------------------------------------------------------- motions

void TaskPlayerSefa::setupMotionTable()
{
    // The table is built only once. setupMotionTable does nothing when rows are already there.
    if (!motionTable.empty()) return;
    constexpr f32 kDamageBlend = 0.033333335f;
    struct Row {
        s32 motion;
        f32 blend;
        bool loop;
        bool startAtZero;
        // A row's index in rows is its state number. kStay makes the row's next state itself.
        s32 next;  // -2: stays at its last frame
    };
    constexpr s32 kStay = -2;
    const Row rows[] = {
        {0, 0.15f, true, false, kStay},           {1, 0.15f, true, false, kStay},
        {20, kDamageBlend, false, false, 0},      {21, kDamageBlend, false, false, 0},
        {22, kDamageBlend, false, false, 0},      {23, kDamageBlend, false, false, 0},
        {29, 0.3f, false, true, MotionLying},     {25, 0.1f, true, true, kStay},
        {26, 0.1f, false, true, 0},               {2, 0.06f, false, false, kStay},
        {4, 0.06f, false, false, kStay},          {5, 0.01f, false, true, 0},
        {40, 0.01f, false, false, kStay},         {41, 0.01f, false, false, kStay},
        {42, 0.01f, false, false, kStay},         {43, 0.01f, false, false, kStay},
        {44, 0.01f, false, false, kStay},         {45, 0.01f, false, false, kStay},
        {50, 0.01f, false, false, kStay},         {51, 0.01f, false, false, kStay},
        {52, 0.01f, false, false, kStay},         {53, 0.01f, false, false, kStay},
        {54, 0.01f, false, false, kStay},         {55, 0.01f, false, false, kStay},
        {70, 0.02f, false, false, 0},             {73, 0.03f, false, false, 0},
        {42, 0.02f, false, false, 0},             {75, 0.02f, false, false, 0},
        {80, 0.05f, false, false, kStay},         {81, 0.05f, true, false, kStay},
        {82, 0.05f, false, false, kStay},         {83, 0.05f, false, false, kStay},
        {24, 0.02f, false, false, 0},
    };
    for (const Row& row : rows) {
        const s32 state = static_cast<s32>(motionTable.size());
        // The state is the table size before the row is added. Example: the first row becomes
        // state 0 with next 0.
        addMotionInfoEx(row.motion, row.blend, row.loop, row.startAtZero, row.next == kStay ? state : row.next);
    }
    // Stores a callback and the object it is called on in one state's table entry.
    const auto setEnd = [this](u32 state, MotionInfo::Callback callback) {
        motionTable[state].callbackObject = this;
        motionTable[state].callback = callback;
    };
    // The four damage states, 2 to 5, all end through TaskCharacter::endAction.
    for (u32 state = MotionDamageFront; state < MotionDamageFront + 4; ++state) setEnd(state, &TaskCharacter::endAction);
    setEnd(MotionGetUp, static_cast<MotionInfo::Callback>(&TaskPlayerSefa::endGetUp));
    setEnd(MotionKnockedDown, static_cast<MotionInfo::Callback>(&TaskPlayerSefa::endKnockedDown));
}

void TaskPlayerSefa::switchMotionState(u32 state) { setMotionState(state, false); }

void TaskPlayerSefa::updateMotionState()
{
    // The priority is dead, then down, then (when not attacking) airborne, landing, damage and
    // moving. An attack leaves the state to the script.
    if (actionState == ActionDead) {
        if (motionState != MotionCollapse && motionState != MotionLying) switchMotionState(MotionCollapse);
    } else if (actionState == ActionDown) {
        if (motionState != MotionKnockedDown && motionState != MotionGetUp) {
            playSe(kSeKnockedDown);
            switchMotionState(MotionKnockedDown);
        }
        // While down, every cached button is dropped, so no press survives the get-up.
        clearAllButtonCache();
    } else if (!isAttack()) {
        const f32 moving = moveVector.length();
        // Airborne means jumping, or more than about 6 frames (0.1 s) off the ground.
        if (jumping || airTime > 0.10000001f) {
            switchMotionState(velocity.y > 0.0f && !isFloating() ? MotionRising : MotionFalling);
        } else if (motionState == MotionFalling || motionState == MotionLanding) {
            if (motionChanged) playSe(kSeLanding);
            // After a fall, a move of at least 1.0 goes straight to running. Otherwise the landing
            // motion plays.
            switchMotionState(moving >= 1.0f ? MotionRun : MotionLanding);
        } else if (damageTime > kEpsilon) {
            chooseDamageReaction();
        } else {
            switchMotionState(moving >= 0.1f ? MotionRun : MotionStand);
        }
    }
    // Once the player has been out of an attack for over 0.2 s, the trails' stored points are
    // cleared.
    if (!isAttack() && actionTime > 0.2f) {
        for (TimedTrail& timed : trails) timed.trail.clear();
    }
    TaskPlayer::updateMotionState();
}

void TaskPlayerSefa::chooseDamageReaction()
{
    if (damageQueue.empty()) return;
    const HitRecord& first = damageQueue.front();
    Vector3 towards = -first.hitBack;
    // When the push is too small to give a direction, the attack's position gives it instead.
    if (towards.length() < kEpsilon) towards = first.attackPos - *getPos();
    const Vector3 local = getLocalPos(*getPos() + towards);
    const f32 degrees = std::atan2(local.x, local.z) * kRadToDeg;
    // The angle is measured from local +Z. Example: an attacker straight behind gives 180 degrees,
    // side 1, state 3. An attacker at 90 degrees gives side 2, state 4.
    const u32 side = degrees < -135.0f ? 1 : degrees < -45.0f ? 3 : degrees < 45.0f ? 0 : degrees < 135.0f ? 2 : 1;
    setMotionState(MotionDamageFront + side, true);
}

b32 TaskPlayerSefa::endKnockedDown(s32, s32)
{
    // A player with no life left after the knock-down dies lying down. Any other player gets up.
    if (life < 1) {
        setActionState(ActionDead);
        switchMotionState(MotionLying);
    } else {
        switchMotionState(MotionGetUp);
    }
    return true;
}

b32 TaskPlayerSefa::endGetUp(s32, s32)
{
    // Life below 1 is restored to initialLife before the player is freed.
    if (life < 1) life = initialLife;
    setActionState(ActionFree);
    return true;
}

void TaskPlayerSefa::onDeath()
{
    // The base's death handling runs before the death sound.
    TaskPlayer::onDeath();
    playSe(kSeDeath);
}

void TaskPlayerSefa::onAttackHit(TaskCharacter* target, const HitRecord&)
{
    if (!target) return;
    const s32 group = target->getCharaGroup();
    const bool alive = target->isCharaAlive();
    const char* value = nullptr;
    // Zako is tested before Boss, so a target in both groups counts as Zako. Gimmicks give no
    // spell points.
    if (group & GroupZako) {
        value = alive ? "spellRegenZakoHit" : "spellRegenZakoDead";
    } else if (group & GroupBoss) {
        value = alive ? "spellRegenBossHit" : "spellRegenBossDead";
    }
    if (value) addSpellPoint(static_cast<s32>(std::trunc(readGameValue(value))));
}

// ---------------------------------------------------------------- player operations

void TaskPlayerSefa::setRevive()
{
    setActionState(ActionDown);
    // Life comes back now, not at the end of the get-up: a player still
    // without life would die again on its next frame.
    life = initialLife;
    switchMotionState(MotionGetUp);
    // deathHandled is cleared so a later death is handled again.
    deathHandled = 0;
}

void TaskPlayerSefa::setSkillUnitCount(s32 count)
{
    // A negative count would make the cap of the points meaningless.
    if (count < 0) {
        QE_FAIL("skill unit count below 0: %d", count);
        return;
    }
    skillUnitCount = count;
    // The counter's maximum follows the new count at once.
    if (TaskValueHUD* counter = skillCounter.get()) counter->valueMax = skillCounterMax(skillUnitCount);
}

bool TaskPlayerSefa::useSpellPoint()
{
    // All or nothing: only a full bar can be spent, and it empties the bar exactly.
    if (spellPoints < kSpellPointsMax) return false;
    spellPoints -= kSpellPointsMax;
    return true;
}

void TaskPlayerSefa::addSpellPoint(s32 points)
{
    // The sum is taken in s64, so a large or negative addition cannot wrap. Example: 10 points
    // plus -25 gives 0.
    const s64 sum = static_cast<s64>(spellPoints) + points;
    spellPoints = static_cast<u32>(std::clamp<s64>(sum, 0, kSpellPointsMax));
}

void TaskPlayerSefa::beginTrail(s32 index, f32 delay, f32 duration)
{
    if (!isTrailIndex(index)) return;
    TimedTrail& timed = trails[index];
    // With no delay, the trail is turned on now rather than on the next updateTrails.
    if (delay == 0.0f) timed.trail.setEnable(true);
    timed.start = delay;
    timed.elapsed = 0.0f;
    timed.end = delay + duration;
}

void TaskPlayerSefa::endTrail(s32 index)
{
    if (!isTrailIndex(index)) return;
    TimedTrail& timed = trails[index];
    // Setting elapsed to end keeps updateTrails from turning the trail back on.
    timed.elapsed = timed.end;
    timed.trail.setEnable(false);
    timed.trail.clear();
}

// Example: 9 becomes 7, and 0 becomes 2.
void TaskPlayerSefa::setComboState(s32 state) { comboState = std::clamp(state, 2, 7); }

void TaskPlayerSefa::drawCopied(f32 angle, f32 distance, f32 turn, const qe::ColorFloat& colour)
{
    // The scratch material is created on first use and kept. releaseHeldModels frees it.
    if (!afterImageMaterial_) afterImageMaterial_ = new qe::module::Material();
    qe::math::Matrix placed;
    qe::math::Matrix step;
    d3dx::D3DXMatrixRotationY(&placed, angle * kDegToRad);
    d3dx::D3DXMatrixTranslation(&step, 0.0f, 0.0f, distance);
    // D3DX matrices act on row vectors, so a point is turned by angle, moved distance along Z,
    // turned by turn, and then placed by the world matrix.
    placed = placed * step;
    const Vector3 up(0.0f, 1.0f, 0.0f);
    d3dx::D3DXMatrixRotationAxis(&step, &up, turn * kDegToRad);
    placed = placed * step;
    qe::math::Matrix world;
    computeWorldMatrix(world);
    MatSelector selector(*afterImageMaterial_, colour);
    renderModel(&selector, this, placed * world);
}

// ---------------------------------------------------------------- attack makers

// The head every slash of the player shares: its damage against enemies and
// gimmicks, cancelling what it meets, the player its owner.
void TaskPlayerSefa::ownAttack(TaskAttackBase& attack)
{
    // The base setup for every attack: it targets Zako, Boss and Gimmick, the player is its owner,
    // and its collision is drawn.
    attack.hitRecord.groupTarget = kGroupTargets;
    attack.hitRecord.owner.reset(this);
    attack.drawCollision = 1;
}

void TaskPlayerSefa::ownSlash(TaskAttackFollowing& attack, s32 damage, const Vector3& offset)
{
    // The slash head adds a fixed hit-stop ratio of 0.2, cancel target 2 and serial hits.
    ownAttack(attack);
    attack.offset = offset;
    HitRecord& record = attack.hitRecord;
    record.damage = damage;
    record.hitStopRatio = 0.2f;
    record.cancelTarget = 2;
    record.hitSerial = true;
}

void TaskPlayerSefa::makeSlash(s32 damage)
{
    auto* slash = new TaskComboSlash(1);
    // The sphere has radius 100 and sits 70 up and 80 ahead. It is removed on hitting a character.
    slash->setCollisionSphere(100.0f);
    ownSlash(*slash, damage, Vector3(0.0f, 70.0f, 80.0f));
    slash->hitRecord.lifeTime = 0.25f;
    slash->hitRecord.hitStopTime = 0.06666667f;
    slash->hitRecord.eraseByChara = true;
    pushAttack(slash);
}

void TaskPlayerSefa::makeRollingSlash(s32 damage)
{
    auto* rolling = new TaskRollingSlash();
    // The radius grows by a factor of 1.09. Each target is hit at most once, and only after 0.27 s
    // of wait.
    rolling->radiusGrowth = 1.09f;
    ownSlash(*rolling, damage, Vector3(0.0f, 70.0f, 0.0f));
    HitRecord& record = rolling->hitRecord;
    record.activeWait = 0.26666668f;
    record.lifeTime = 0.6666667f;
    record.hitStopTime = 0.18333334f;
    record.hitLimit = true;
    record.hitCountMax = 1;
    record.eraseByChara = false;
    if (qe::system::Play* plays = qe::system::Play::getInstance()) {
        const auto handle = plays->start(kRollingSlashPlay, Vector3(0.0f, 0.0f, 0.0f));
        // The play is attached only when it started. The sound and the attack go out even without
        // a Play instance.
        if (handle) plays->attach(handle, this);
    }
    playSe(kSeRollingSlash);
    pushAttack(rolling);
}

void TaskPlayerSefa::makeAttackCone(f32 length, f32 radius, f32 lengthFactor, f32 lengthAdd, f32 radiusFactor,
                                    f32 radiusAdd, f32 radiusWait, f32 lifeTime)
{
    auto* cone = new TaskAttackCone();
    if (!cone) return;
    ownAttack(*cone);
    // The current and the last length and radius start equal. Each is cleaned and clamped to the
    // collision limit.
    cone->length = cone->lastLength = finiteSize(length);
    cone->radius = cone->lastRadius = finiteSize(radius);
    cone->lengthFactor = finiteValue(lengthFactor);
    cone->lengthAdd = finiteValue(lengthAdd);
    cone->radiusFactor = finiteValue(radiusFactor);
    cone->radiusAdd = finiteValue(radiusAdd);
    cone->radiusWait = finiteValue(radiusWait);
    cone->setQuat(*getQuat());
    // The cone starts 50 above the player and faces the player's way.
    cone->setPos(*getPos() + Vector3(0.0f, 50.0f, 0.0f));
    HitRecord& record = cone->hitRecord;
    // The damage comes from the game value, not from the script.
    record.damage = truncatedDamage(readGameValue("playerReigeki"));
    record.attackType = 3;
    record.lifeTime = finiteValue(lifeTime);
    record.hitStopTime = 0.10000001f;
    record.hitStopRatio = 0.25f;
    record.hitLimit = true;
    record.hitCountMax = 1;
    record.hitSerial = true;
    record.eraseByChara = false;
    pushAttack(cone);
}

TaskAttackBase* TaskPlayerSefa::makeSpFirst(const Vector3& offset, f32 radius, f32 lifeTime, f32 reactionTime,
                                            f32 hitStopTime, f32 hitStopRatio)
{
    // The first hit does no damage, and guardFilter decides which targets it touches. The pointer
    // is returned only when pushAttack accepted the attack.
    auto* first = new TaskAttackSpFirst();
    if (!first) return nullptr;
    ownAttack(*first);
    first->setCollisionSphere(radius);
    first->offset = Vector3(finiteValue(offset.x), finiteValue(offset.y), finiteValue(offset.z));
    first->hitFilter = &guardFilter;
    HitRecord& record = first->hitRecord;
    record.damage = 0;
    record.lifeTime = finiteValue(lifeTime);
    record.reactionTime = finiteValue(reactionTime);
    record.hitStopTime = finiteValue(hitStopTime);
    record.hitStopRatio = finiteValue(hitStopRatio);
    record.eraseByChara = false;
    record.hitLimit = true;
    return pushAttack(first) ? first : nullptr;
}

void TaskPlayerSefa::makeSpFinish(f32 radiusMax, f32 radiusAdd, f32 heightMax, f32 heightAdd, f32 damage, f32 lifeTime,
                                  f32, f32)
{
    auto* wave = new TaskShockWave(1, 0);
    if (!wave) return;
    ownAttack(*wave);
    wave->setPos(*getPos());
    // The shock wave grows from the player's position by the given steps, up to the given maximum
    // radius and height. The last two parameters are not used.
    wave->growFromPoint(radiusAdd, radiusMax, heightAdd, heightMax);
    HitRecord& record = wave->hitRecord;
    record.damage = truncatedDamage(damage);
    record.lifeTime = finiteValue(lifeTime);
    record.hitStopTime = 0.25f;
    record.hitStopRatio = 0.2f;
    record.hitLimit = true;
    record.hitSerial = true;
    record.eraseByChara = false;
    pushAttack(wave);
}
