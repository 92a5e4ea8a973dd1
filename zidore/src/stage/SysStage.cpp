/*
 * Keeps one list of weak task handles per stage element type and moves data between the current
 * ResStageEnv and the task system. createElementTasks ends the old tasks, then hands each element
 * to createElementTask, which makes the task, copies the element into it and pushes it onto the
 * element's task line. lateUpdate drops handles whose tasks died, and storeTasksToEnv rebuilds the
 * environment's elements from the tasks still alive. changed_ is cleared at the start of each
 * lateUpdate and set by any removal, creation or clearing.
 */
#include "SysStage.h"

#include "qeDebug.h"

#include <algorithm>

using qe::b32;
using qe::s32;
using qe::u32;
using qe::task::TaskBase;

SysStage::~SysStage() { term(); }

b32 SysStage::init(const qe::EngineInitParams*) { return true; }

void SysStage::term() { setEnvironment(nullptr); }

void SysStage::lateUpdate()
{
    // Cleared first, so isChanged reports only this pass's removals plus any creation or clearing
    // done after it.
    changed_ = false;
    for (auto& list : tasks_) {
        const auto gone = [](const qe::WeakRef<TaskBase>& handle) {
            const TaskBase* task = handle.get();
            return !task || !task->isAlive();
        };
        // remove_if keeps the surviving handles in their old order, so getElementTasks still
        // returns tasks in creation order.
        const auto kept = std::remove_if(list.begin(), list.end(), gone);
        // Nothing removed from this list, so it must not set changed_.
        if (kept == list.end()) continue;
        list.erase(kept, list.end());
        changed_ = true;
    }
}

void SysStage::setEnvironment(ResStageEnv* env)
{
    // The new reference is taken before the old one is dropped, so passing the current environment
    // again never lets its count reach zero in between.
    if (env) env->addRef();
    ResStageEnv* previous = environment_;
    environment_ = env;
    if (previous) previous->release();
}

s32 SysStage::createElementTasks()
{
    clearElementTasks();
    s32 count = 0;
    if (environment_) {
        for (u32 type = 0; type < kTypeCount; ++type) {
            // A copy: an element's own calls cannot change the list under the walk.
            const std::vector<ResStageEnv::ElementBase*> elements = environment_->getElements(type);
            for (ResStageEnv::ElementBase* element : elements) {
                // The walk goes on after a failure and the element is still counted, so the result
                // is the element count, not the task count.
                if (!createElementTask(type, element)) QE_FAIL("エレメントからのタスク生成に失敗");
                ++count;
            }
        }
    }
    changed_ = true;
    return count;
}

TaskBase* SysStage::createElementTask(u32 type, ResStageEnv::ElementBase* element)
{
    if (type >= kTypeCount) return nullptr;
    ResStageEnv::ElementBase* made = nullptr;
    if (element) {
        // A given element must match the type; otherwise no task is made.
        if (!isStageElementOfType(type, element)) return nullptr;
    } else {
        // With no element, a default one is made just to build the task; it is released below once
        // copyToTask has run.
        made = newStageElement(type);
        element = made;
        if (!element) return nullptr;
    }
    TaskBase* task = element->createTask();
    auto* taskSystem = qe::system::Task::getInstance();
    // Without a task system there is no list to push onto, so the task is dropped.
    if (task && !taskSystem) {
        // Nowhere to live: the creator's reference is the only one.
        task->release();
        task = nullptr;
    }
    if (task) {
        element->copyToTask(*task);
        taskSystem->push(task, element->getTaskLine());
        // Only a weak handle is stored; the task system holds the task.
        tasks_[type].emplace_back(task);
    }
    if (made) made->release();
    return task;
}

void SysStage::clearElementTasks()
{
    for (auto& list : tasks_) {
        for (const qe::WeakRef<TaskBase>& handle : list) {
            // Handles whose task is already gone give null and are skipped.
            if (TaskBase* task = handle.get()) task->kill();
        }
        list.clear();
    }
    changed_ = true;
}

s32 SysStage::countElementTasks() const
{
    s32 count = 0;
    for (const auto& list : tasks_) {
        for (const qe::WeakRef<TaskBase>& handle : list) {
            // Counts every task still present, including ones no longer alive that lateUpdate has
            // not yet pruned, unlike getElementTasks.
            if (handle.get()) ++count;
        }
    }
    return count;
}

void SysStage::storeTasksToEnv()
{
    if (!environment_) return;
    // Cleared first, so with no live tasks the environment ends up empty; elements are then added
    // by type, and within a type in creation order.
    environment_->clearElements();
    for (u32 type = 0; type < kTypeCount; ++type) {
        for (const qe::WeakRef<TaskBase>& handle : tasks_[type]) {
            const TaskBase* task = handle.get();
            if (task && task->isAlive()) environment_->addElementFromTask(type, *task);
        }
    }
}

std::vector<TaskBase*> SysStage::getElementTasks(u32 type) const
{
    std::vector<TaskBase*> live;
    if (type >= kTypeCount) return live;
    for (const qe::WeakRef<TaskBase>& handle : tasks_[type]) {
        TaskBase* task = handle.get();
        if (task && task->isAlive()) live.push_back(task);
    }
    return live;
}
