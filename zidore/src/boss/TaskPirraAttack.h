// The attacks of the boss Pirra. Most carry a play effect that follows them
// (AttackPlayAttachment) and is let out of its loop when they end; most are
// drawn as one directional sprite through one of the boss's screen handles
// (PirraSprite).
//
// TaskSenpu is a wind column that lifts the player; TaskHomingShot a spinning
// shot that may home on the player; TaskBulletRadial a star on an outward
// spiral; TaskLaserKuji a laser whose origin glides to a point; TaskWave a box
// that travels forward.
#pragma once

#include "TaskAttackArea.h"
#include "TaskObject.h"
#include "TaskZabuton.h"
#include "qeEffectElement.h"
#include "qeScreen.h"

class TaskCharacter;

namespace pirra {

// Lets a carried play leave its loop (it runs out by itself) and forgets it.
void releaseCarriedPlay(qe::u64& playHandle);
// Starts a play at the origin and attaches it to the task; 0 without a play system.
qe::u64 startCarriedPlay(qe::s32 number, qe::task::TaskBase* carrier);
// The hit reaction of the wave, the radial star and the kuji laser: a spark
// where a character was struck.
void sparkOnHit(qe::b32 isCharacter, const qe::math::Vector3* point);
// Opacity of something that fades in over `fade` seconds after its birth and
// out over the last `fade` seconds of its life, in 0..1.
float fadeInOut(float age, float lifeTime, float fade);

}  // namespace pirra

// A sprite drawn through a screen handle: a cell of a tiled texture in a colour.
struct PirraSprite {
    qe::screen::GraphHandle handle = 0;
    qe::render::UtilTiledUv tiles{4, 4, 16, 0.0f, 0};
    qe::ColorFloat colour{1.0f, 1.0f, 1.0f, 1.0f};

    void setTiles(qe::u32 columns, qe::u32 rows, qe::u32 frames, float gap, float cellSize);
    // From position + half to position - half, `width` wide; nothing without a handle.
    void drawDir(const qe::math::Vector3& position, const qe::math::Vector3& half, float width, qe::u32 tile,
                 float alpha) const;
};

template <class T>
class AttackPlayAttachment : public T {
public:
    // The play runs out of its loop; the base kills what it carries and drops the parent.
    void clearParent() override
    {
        pirra::releaseCarriedPlay(playHandle);
        T::clearParent();
    }

    qe::u64 playHandle = 0;
};

class TaskSenpu : public AttackPlayAttachment<TaskObjectBase> {
public:
    explicit TaskSenpu(TaskCharacter* boss);

    void update() override;
    void lateUpdate() override;
    void render() override;

    float lifeLeft = 1.0f;  // seconds
    float waitLeft = 0.0f;  // seconds
    float radius = 10.0f;
    float height = 1000.0f;
    float forceTop = 2.0f;
    float forceBottom = 6.0f;
    qe::math::Vector3 velocity{0.0f, 0.0f, 0.0f};  // per 1/60 s
    qe::WeakRef<TaskCharacter> owner;

private:
    void liftPlayer();
    bool ownerGone() const;
};

class TaskHomingShot : public TaskAttackHoming {
public:
    void update() override;
    void render() override;
    void clearParent() override;
    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;

    float size = 100.0f;
    float spin = 0.0f;  // radians
    float spinRate = 0.0f;
    float hitBackPower = 0.0f;
    float hitBackUp = 0.0f;
    float fadeTime = 0.0f;  // seconds
    float alpha = 1.0f;
    qe::u64 playHandle = 0;
};

class TaskBulletRadial : public AttackPlayAttachment<TaskAttackBase> {
public:
    TaskBulletRadial();

    void update() override;
    void render() override;
    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;

    // Fully drawn this long after its birth and until this long before its end.
    static constexpr float kFadeTime = 0.4f;

    PirraSprite sprite;
    qe::math::Vector3 center{0.0f, 0.0f, 0.0f};
    float size = 100.0f;
    float orbitAngle = 0.0f;  // radians
    float spriteAngle = 0.0f;
    float orbitRadius = 0.0f;
    float orbitAngleSpeed = 0.0f;  // per 1/60 s
    float spriteSpin = 0.0f;
    float orbitRadiusSpeed = 0.0f;
};

class TaskLaserKuji : public AttackPlayAttachment<TaskLaserBase> {
public:
    void update() override;
    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;

    qe::math::Vector3 targetPoint{0.0f, 0.0f, 0.0f};
    float followRate = 0.1f;  // share of the way per 1/60 s
    float maxStep = 100.0f;
    float releaseTime = 1.0f;  // seconds: the play leaves its loop then

private:
    void glideToTarget();
};

class TaskWave : public AttackPlayAttachment<TaskAttackForward> {
public:
    TaskWave() { turnCollision = 0; }

    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;
};
