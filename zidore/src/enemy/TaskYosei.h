// TaskYosei: the fairy. While the player is away it strolls about its action
// circle and rests by turns; once the player is in sight it either shoots
// spreads of bullets, backing off to keep its distance, or charges with a body
// tackle that leaves a trail. TaskYoseiW is the weak fairy with its own tuning.
#pragma once

#include "ModTrail.h"
#include "TaskZakoLegacy.h"

class TaskYosei : public TaskZakoLegacy {
public:
    // The resident effect entry the trail draws with.
    static constexpr int kTrailEffectSlot = 14;
    static constexpr qe::s32 kTrailJoint = 11;
    static constexpr qe::f32 kStrollSpeed = 0.9f;
    static constexpr qe::f32 kTackleSpeed = 1.6f;

    TaskYosei();
    ~TaskYosei() override;

    void render() override;
    qe::b32 setModel(qe::resource::Model* model) override;
    void setupMotionTable() override;
    void onDeath() override;
    void stepAI() override;

    virtual qe::s32 getShotDamage();
    virtual qe::s32 getTackleDamage();

    // Motion-end callback: the fairy is removed.
    qe::b32 killOnMotionEnd(qe::s32, qe::s32);

    // Volley k of a firing window (0..2): 3 - k bullets 3 degrees apart.
    void fireVolley(qe::s32 k);
    void makeTackle();

    ModTrail trail;

private:
    void takeInterruption();
    void decide(qe::f32 dist, const qe::math::Vector3& dir, qe::s32 r);
    void stepRest();
    void stepStroll();
    void pickStrollTarget();
    void stepShoot(qe::f32 dist, const qe::math::Vector3& dir);
    void approachKeepDistance(qe::f32 dist, const qe::math::Vector3& dir);
    void stepTackle();
    void stepTrailAndFade();
    // targetPos at the fairy's own height, a walk to it flagged.
    void walkTo(const qe::math::Vector3& point);

    qe::f32 deathAlpha_ = 1.0f;
};

class TaskYoseiW : public TaskYosei {
public:
    TaskYoseiW();
    qe::s32 getShotDamage() override;
    qe::s32 getTackleDamage() override;
};
