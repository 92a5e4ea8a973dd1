// TaskTavila: the star-sorceress boss whose behaviour is her script
// "game/chara/chara0012/tavila.bnt" ("updateAI", "updateMotionState"). The
// native side gives the script a ring of five waypoints to move between, five
// coloured lines to draw through the arena (and let narrow away), a damage
// stack fed by slash hits only, the boss life bar, and three attack makers:
// a beam column that rides with her and two kinds of star bullets.
#pragma once

#include "TaskBoss.h"
#include "qeEffectElement.h"
#include "sysScriptValue.h"

class TaskBulletBatchEffect;
class TaskLaserCollision;

class TaskTavila : public ScriptEnemyHooksAs<TaskTavila, TaskBossBaseT<TaskScriptEnemy>> {
public:
    static constexpr const char* kModelPath = "game/chara/chara0012/tavila.mdl";
    static constexpr const char* kMotionPackPath = "game/chara/chara0012/motPack.mot";
    static constexpr const char* kScriptPath = "game/chara/chara0012/tavila.bnt";
    static constexpr qe::s32 kWayCount = 5;
    static constexpr qe::s32 kLineCount = 5;
    static constexpr qe::s32 kLineSlot = 44;  // resident effect of the line texture
    static constexpr qe::s32 kStarSlot = 45;  // resident effect of the nine star tiles
    static constexpr qe::s32 kStarTiles = 9;
    static constexpr float kLineReduceRate = 0.8f;  // per frame
    // A beam whose radius may grow past this knocks the player down.
    static constexpr float kKnockDownRadius = 200.0f;

    // A directional sprite from a start to an end point; drawn while lineOn.
    struct LineElem : qe::render::effect::SpriteDirElem {
        qe::b32 lineOn = 0;
    };

    TaskTavila();

    void update() override;
    void render() override;
    void buildForm(qe::gui::FormInfo* form) override;
    void setEnableLifeBar(qe::b32 on) override;
    // Only slash hits (attack type 1) fill the damage stack.
    void applyHit(const HitRecord& record) override;

    // --- waypoints -------------------------------------------------------------
    // Five points on a horizontal circle, the first `radius` towards -z from
    // the centre, the next ones 72 degrees further towards +x each.
    void setupWaypoint(const qe::math::Vector3& centre, qe::f32 radius);
    // Waypoint `index`; outside 0..4 a failed check and the zero vector.
    qe::math::Vector3 getWaypoint(qe::s32 index) const;
    // The farthest waypoint; among equal distances the lowest index.
    qe::s32 selectFarWaypoint();
    qe::s32 getWayCount() const { return kWayCount; }

    // --- lines -------------------------------------------------------------------
    void clearLines();
    // Starts the next line; the sixth start clears the five and starts line 0.
    void startLine(const qe::math::Vector3& start, const qe::ColorFloat& colour);
    // End point and width of the current line; nothing while there is none.
    void updateLine(const qe::math::Vector3& end, qe::f32 width);
    void setLineReduce(bool on) { lineReduce = on ? 1 : 0; }

    // --- attack makers (null when nothing was made) -----------------------------
    TaskBulletBatchEffect* makeLineStar(qe::f32 radius, const script::RangeF& speed, const script::RangeF& size,
                                        const script::RangeF& spin, qe::f32 acceleration, qe::f32 wait,
                                        qe::f32 damage);
    TaskBulletBatchEffect* makeStarDust(qe::f32 tile, qe::f32 yawDegrees, qe::f32 damage, qe::f32 radius,
                                        qe::f32 size, qe::f32 speed, qe::f32 lifeTime, qe::f32 spin);
    TaskLaserCollision* makeLaser(const qe::math::Vector3& sidePush, qe::f32 radius, qe::f32 radiusSpeed,
                                  qe::f32 radiusMax, qe::f32 damage, qe::f32 lifeTime, qe::f32 activeWait,
                                  qe::f32 height);

    // 1 when the player stands on her left (local x below 0) or is absent, else -1.
    qe::f32 getRotationSign();
    void setDamageStack(qe::s32 value) { damageStack = value; }

    qe::math::Vector3 waypoints[kWayCount];
    qe::s32 lineIndex = -1;
    qe::b32 lineReduce = 0;
    LineElem lines[kLineCount];

private:
    void loadContent();
    void reduceLines();
};

template <>
void defineScriptClass<TaskTavila>();
