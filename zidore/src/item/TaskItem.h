// The pick-up items: glowing orbs of particles that wait a moment, drift
// toward the player when the player comes near and are collected on
// contact. TaskHealSmall and TaskHealLarge heal the player by the game
// values "healSmall" and "healLarge"; TaskSkillExtend adds a skill orb.
// Only SysItem creates them.
#pragma once

#include "ModParticleDriver.h"
#include "TaskObject.h"

class TaskCharacter;

class TaskItemBase : public TaskObjectBase {
public:
    // Run when the item is killed: it leaves SysItem's map.
    void clearParent() override;

    qe::s32 itemId = -1;
};

class TaskHealSmall : public TaskItemBase {
public:
    // The resident effect entry the orb's particles are drawn with.
    static constexpr int kParticleEntry = 1;

    qe::b32 setup() override;
    void update() override;
    void lateUpdate() override;
    void render() override;
    // Once, when collected.
    virtual void onPickUp();

    TaskCharacter* getTarget() const { return target.get(); }

    float fadeRatio = 1.0f;
    float age = 0.0f;
    float lifeEnd = 12.0f;
    float attractRadius = 180.0f;
    float attractRate = 0.3f;
    float pickUpRadius = 30.0f;
    float particleSize = 20.0f;
    qe::s32 picked = 0;
    qe::s32 healAmount = 25;
    float armDelay = 0.6f;
    float particleSpread = 40.0f;
    float fadeDuration = 1.0f;
    qe::ColorFloat colour{0.6f, 1.0f, 1.0f, 0.3f};
    qe::WeakRef<TaskCharacter> target;
    ModParticleHeal healParticles;

protected:
    // The particles' time step: the main frame time times the game's time scale.
    static float particleStep();
    // Starts play 4 above the target and lets it follow the target.
    void playPickUpEffect() const;

private:
    // Drifts toward the target and collects when near enough.
    void approachTarget();
    // Fades in the last second; past the life end the item is killed.
    void fadeOut();
};

class TaskHealLarge : public TaskHealSmall {
public:
    TaskHealLarge();

    qe::b32 setup() override;
    void update() override;
    void render() override;

    ModParticleHeal innerParticles;
};

class TaskSkillExtend : public TaskHealSmall {
public:
    TaskSkillExtend();

    void onPickUp() override;
};
