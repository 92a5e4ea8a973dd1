// SysStage: the game system that dresses the stage. It turns the elements of
// the current stage environment into live tasks (lights, background models
// and objects, fogs, filters, event areas, locators, wind, render settings),
// keeps them per element type, ends them when the mission changes, and writes
// the live tasks back into the environment for the stage tool to save.
//
// The stage tasks belong to the task lists; this system only watches them
// through weak handles, so a task that other code killed and freed is never
// touched again.
#pragma once

#include "ResStageEnv.h"
#include "qeObject.h"
#include "qeSingleton.h"
#include "qeTask.h"

#include <vector>

class SysStage : public qe::system::SystemBase, public qe::Singleton<SysStage> {
public:
    static constexpr qe::u32 kTypeCount = ResStageEnv::kTypeCount;

    SysStage() = default;
    ~SysStage();

    qe::b32 init(const qe::EngineInitParams* params) override;
    void term() override;
    // Forgets the tasks that are no longer alive; any removal marks a change.
    void lateUpdate() override;

    // The environment takes one reference; the previous one is released.
    void setEnvironment(ResStageEnv* env);
    ResStageEnv* getEnvironment() const { return environment_; }

    // Ends the old stage tasks and makes one task per element of the
    // environment; the number of elements (a failed one counted too).
    qe::s32 createElementTasks();
    // The task of one element of the type (a default element when null);
    // null for an element of another type or a task that cannot be made.
    qe::task::TaskBase* createElementTask(qe::u32 type, ResStageEnv::ElementBase* element);
    void clearElementTasks();
    qe::s32 countElementTasks() const;
    // Replaces the environment's elements by those of the live tasks.
    void storeTasksToEnv();

    // The live tasks of one type, in the order they were made.
    std::vector<qe::task::TaskBase*> getElementTasks(qe::u32 type) const;
    qe::b32 isChanged() const { return changed_; }

private:
    ResStageEnv* environment_ = nullptr;
    std::vector<qe::WeakRef<qe::task::TaskBase>> tasks_[kTypeCount];
    qe::b32 changed_ = false;
};
