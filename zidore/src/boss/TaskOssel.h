// TaskOssel: the shrine-maiden boss whose behaviour is her script
// "game/chara/ossel/ossel.bnt" ("updateAI", "updateMotionState"). The native
// side gives the script a vacuum that pulls the player towards her, a damage
// stack, the boss life bar, and five attack makers: a slash that rides with
// her, a growing shock wave, a talisman with a trail, and two homing
// cushions (the plain one and the spell orb in three colours).
#pragma once

#include "TaskBoss.h"
#include "qeScreen.h"

class TaskAttackFollowing;
class TaskAttackFuda;
class TaskShockWave;
class TaskZabuton;

class TaskOssel : public ScriptEnemyHooksAs<TaskOssel, TaskBossBaseT<TaskScriptEnemy>> {
public:
    static constexpr const char* kModelPath = "game/chara/ossel/ossel_model.mdl";
    static constexpr const char* kMotionPackPath = "game/chara/ossel/motPack.mot";
    static constexpr const char* kScriptPath = "game/chara/ossel/ossel.bnt";

    enum Sprite : qe::s32 { SpriteFuda, SpriteFudaTrail, SpriteZabuton, SpriteTirv, kSpriteCount };
    static constexpr const char* kSpritePaths[kSpriteCount] = {
        "effect/ossel/fuda.dds", "effect/ossel/fudaTrail.dds", "effect/ossel/zabuton.dds", "effect/ossel/tirv.dds"};

    static constexpr qe::s32 kCushionPlay = 116;
    static constexpr qe::s32 kFirstTirvPlay = 113;
    static constexpr qe::s32 kTirvVariants = 3;
    // The group mask of every attack of hers: the player and the gimmicks.
    static constexpr qe::s32 kAttackTargets = TaskCharacter::GroupPlayer | TaskCharacter::GroupGimmick;

    TaskOssel();

    // Opens her four sprites as direction sprites (a failed check "load error"
    // and a 0 handle for a texture that does not load) and closes them again.
    static void openSprites(qe::screen::GraphHandle (&handles)[kSpriteCount]);
    static void closeSprites(qe::screen::GraphHandle (&handles)[kSpriteCount]);

    void update() override;
    void onFinalRelease() override;
    void buildForm(qe::gui::FormInfo* form) override;

    // --- the vacuum ------------------------------------------------------------
    void setVaccumEnable(bool on) { vacuumEnabled = on ? 1 : 0; }
    // Values that are not finite count as 0.
    void setVaccumParam(qe::f32 nearPower, qe::f32 farPower, qe::f32 height, qe::f32 nearRadius, qe::f32 farRadius);
    // The pull per frame the player gets at its position now (0 while off).
    qe::f32 vacuumPowerAt(const qe::math::Vector3& playerPos);

    // --- attack makers (null when nothing was made) -----------------------------
    TaskAttackFollowing* makeSlash(qe::f32 damage, const qe::math::Vector3& offset, qe::f32 radius, qe::f32 lifeTime,
                                   qe::f32 backForward, qe::f32 backUp, qe::f32 activeWait, bool down);
    TaskShockWave* makeShock(qe::f32 damage, qe::f32 radiusMax, qe::f32 radiusGrowth, qe::f32 heightMax,
                             qe::f32 lifeTime, qe::f32 backPower, qe::f32 backUp);
    TaskAttackFuda* makeFuda(qe::f32 damage, qe::s32 image, qe::f32 height, qe::f32 yawDegrees, qe::f32 speed,
                             qe::f32 radius, qe::f32 size, qe::f32 lifeTime);
    TaskZabuton* makeHoming(qe::f32 damage, qe::f32 yawDegrees, const qe::math::Vector3& speeds, qe::f32 accelWait,
                            const qe::math::Vector3& homing, qe::f32 radius, qe::f32 lifeTime, qe::f32 spinRate);
    // A negative variant is refused: a failed check, and nothing is made.
    TaskZabuton* makeTirv(qe::f32 damage, qe::f32 yawDegrees, const qe::math::Vector3& speeds, qe::f32 accelWait,
                          const qe::math::Vector3& homing, qe::f32 radius, qe::f32 lifeTime, qe::s32 variant);

    qe::screen::GraphHandle spriteHandles[kSpriteCount] = {};
    qe::b32 vacuumEnabled = 0;
    qe::f32 vacuumNearPower = 0.0f;  // per frame
    qe::f32 vacuumFarPower = 0.0f;
    qe::f32 vacuumHeight = 50.0f;
    qe::f32 vacuumNearRadius = 500.0f;
    qe::f32 vacuumFarRadius = 1000.0f;

private:
    struct CushionKind {
        qe::f32 height;
        qe::f32 sizePerRadius;
        Sprite sprite;
        qe::s32 play;
        bool erasedOnHit;
    };

    void loadContent();
    void pullPlayer();
    TaskZabuton* makeZabuton(const CushionKind& kind, qe::f32 damage, qe::f32 yawDegrees,
                             const qe::math::Vector3& speeds, qe::f32 accelWait, const qe::math::Vector3& homing,
                             qe::f32 radius, qe::f32 lifeTime, qe::f32 spinRate);
};

template <>
void defineScriptClass<TaskOssel>();
