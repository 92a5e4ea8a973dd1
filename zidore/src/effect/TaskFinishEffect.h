// TaskFinishEffect: the burst of coloured sparks that marks a boss's defeat.
// Its particles respawn at the task's position until 0.6 seconds are left,
// then die out; the task ends itself when its time is up. It may follow a
// target, whose per-frame motion its particles then share.
#pragma once

#include "ParticleElement.h"
#include "TaskObject.h"
#include "qeTask.h"

class TaskFinishEffect : public qe::task::Locater {
public:
    TaskFinishEffect() = default;
    ~TaskFinishEffect() override;

    void update() override;
    void lateUpdate() override;
    void render() override;
    void terminate() override;

    // 80 tinted particles in three groups through the slot in effectSlot;
    // false (reported) when the slot has no tiled-texture animation.
    qe::b32 setupDefault();

    void setTarget(TaskObject* followed) { target.reset(followed); }
    TaskObject* getTarget() const { return target.get(); }
    const ParticleEffectRadiation* getParticles() const { return particles; }

    qe::WeakRef<TaskObject> target;
    qe::math::Vector3 targetOffset{0.0f, 70.0f, 0.0f};
    qe::s32 particleCount = 0;
    ParticleEffectRadiation* particles = nullptr;
    float timeLeft = 3.0f;
    qe::s32 effectSlot = 0;

protected:
    // The 150 particles of a boss's defeat through resident slot `slot`: 50
    // tinted ones showing cell 0, 100 white ones showing cell 1.
    qe::b32 setupBurst(qe::s32 slot);

private:
    struct Group {
        qe::s32 first;
        qe::s32 end;
        float lifeBase;
        float sizes[2];
        float speed;
        float atten;
        qe::b32 tinted;
        qe::u32 cell;
    };
    qe::b32 placeGroups(qe::s32 slot, qe::s32 count, const Group* groups, std::size_t groupCount);
    void freeParticles();
};

class TaskRukFinish : public TaskFinishEffect {
public:
    static constexpr qe::s32 kSlot = 26;
    qe::b32 setup() override { return setupBurst(kSlot); }
};

class TaskVobbiFinish : public TaskFinishEffect {
public:
    static constexpr qe::s32 kSlot = 20;
    qe::b32 setup() override { return setupBurst(kSlot); }
};
