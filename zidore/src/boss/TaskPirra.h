// TaskPirra: the charm-priestess boss whose behaviour is her script
// "game/chara/pirra/pirra.bnt" ("updateAI", "updateMotionState"). The native
// side gives the script a guard that swallows hits (with the guard's ring), a
// damage stack, the boss life bar, four sprite sheets for her shots, and ten
// attack makers: a slash, a charm, two lasers, a wave, a circling star, a
// homing shot, two star volleys and four wind columns.
#pragma once

#include "TaskBoss.h"
#include "qeScreen.h"
#include "sysScriptValue.h"

class TaskAttackBase;
class TaskBulletRadial;
class TaskHomingShot;
class TaskLaserHitback;
class TaskLaserKuji;
class TaskWave;

class TaskPirra : public ScriptEnemyHooksAs<TaskPirra, TaskBossBaseT<TaskScriptEnemy>> {
public:
    static constexpr const char* kModelPath = "game/chara/pirra/pirra.mdl";
    static constexpr const char* kMotionPackPath = "game/chara/pirra/motPack.mot";
    static constexpr const char* kScriptPath = "game/chara/pirra/pirra.bnt";
    static constexpr int kSpriteCount = 4;
    // Shot, second shot, charm sheet, charm trail sheet.
    static constexpr const char* kSpritePaths[kSpriteCount] = {
        "effect/pirra/pirra_shot.dds", "effect/pirra/pirra_shotB.dds", "effect/pirra/fuda.dds",
        "effect/pirra/fudaTrail.dds"};
    static constexpr qe::u32 kGuardSound = 43;
    static constexpr int kSenpuCount = 4;
    static constexpr int kStarPoints = 5;

    // How a star volley aims its shots.
    enum class StarAim { Point, Player };

    TaskPirra();

    void onFinalRelease() override;
    void buildForm(qe::gui::FormInfo* form) override;
    bool isGuardEnable() const override { return guardOn != 0; }
    // Guarded: the ring and nothing else. Otherwise the hit, and its full damage stacked.
    void applyHit(const HitRecord& record) override;

    void initLivebar() { initLifeBar(); }
    void addDamageStack(qe::s32 value);
    void guard(bool on) { guardOn = on ? 1 : 0; }

    // --- attack makers; each returns what it made (null when nothing was) ----
    TaskAttackBase* makeSlash(float damage, const qe::math::Vector3& offset, float radius, float lifeTime,
                              float push, float lift, float activeWait, bool down);
    TaskAttackBase* makeFuda(float damage, qe::s32 tile, float height, float yawDegrees, float speed, float radius,
                             float size, float lifeTime);
    TaskLaserHitback* makeLaser(const qe::math::Vector3& offset, float yawDegrees, float push, float activeWait,
                                float lifeTime, float length, float ignored, float damage);
    TaskWave* makeWave(const qe::math::Vector3& position, const qe::math::Vector3& velocity,
                       const qe::math::Vector3& halfExtents, float visualOffset, float lifeTime, float activeWait,
                       float push, float damage);
    TaskBulletRadial* makeRadialStar(float size, float lifeTime, float radius, float radiusSpeed, float angleDegrees,
                                     float angleSpeedDegrees, float spinDegrees, float damage);
    TaskLaserKuji* makeLaserKuji(const qe::math::Vector3& position, const qe::math::Vector3& beam,
                                 const qe::math::Vector3& target, float followRate, float maxStep, float lifeTime,
                                 float activeWait, float damage);
    TaskHomingShot* makeHoming(const script::Vec4& motion, const qe::math::Vector3& homing, float yawDegrees,
                               float size, float spinRate, float lifeTime, float activeWait, float damage);
    // The play of a kuji laser: one for beams that point to the right (x above 0.5), another otherwise.
    static qe::s32 kujiPlay(const qe::math::Vector3& beam);
    // Shots made; a negative count is refused with a script error.
    int makeStarRadial(float radius, qe::s32 count, float size, float lifeTime, float activeWait,
                       const script::Vec4& motion, const script::Vec4& colour, float damage);
    int makeStar4Player(float radius, qe::s32 count, float size, float lifeTime, float activeWait,
                        const script::Vec4& motion, const script::Vec4& colour, float damage);
    // Columns made (four, fewer only when the task heap refused).
    int makeSenpu(const qe::math::Vector3& centre, float distance, float radius, float height, float force,
                  float speed, float life, float wait);

    qe::screen::GraphHandle shotHandles[kSpriteCount] = {};
    qe::b32 guardOn = 0;

private:
    void loadContent();
    void openSpriteHandles();
    // The turn of the star volley's shape that lays one lane across the player.
    float turnOntoPlayer(float radius, float aimShift);
    int shootStar(float radius, qe::s32 count, float size, float lifeTime, float activeWait,
                  const script::Vec4& motion, const script::Vec4& colour, float damage, float startAngle,
                  StarAim aim);
    TaskHomingShot* newStarShot(const qe::math::Vector3& at, float yaw, float size, float lifeTime, float activeWait,
                                const script::Vec4& motion, const script::Vec4& colour, float damage);
};

template <>
void defineScriptClass<TaskPirra>();
