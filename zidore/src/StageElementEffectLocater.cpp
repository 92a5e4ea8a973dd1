// The task of the stage's effect-locator element: a script and a transform.
#include "StageElements.h"

#include "qeDebug.h"

// Moves the effect-locator element's slot-0 resource path and block transform to and from a
// Locater task. newTask uses taskHooks.create when set, else the base default; copyToTask loads
// the path through slot 0's type; copyFromTask reads the path back via taskHooks.scriptOf.
ResStageEnv::ElementEffectLocater::TaskHooks ResStageEnv::ElementEffectLocater::taskHooks;

qe::task::TaskBase* ResStageEnv::ElementEffectLocater::newTask()
{
    if (!taskHooks.create) return ElementBase::newTask();
    return taskHooks.create();
}

void ResStageEnv::ElementEffectLocater::copyToTask(qe::task::TaskBase& task)
{
    auto* locater = dynamic_cast<qe::task::Locater*>(&task);
    if (!locater) return;
    const std::string& path = paths[0];
    const qe::resource::ResourceTypeInfo* type = slotType(0);
    // An empty path or untyped slot skips loading, but the transform below is still copied.
    if (!path.empty() && type) {
        if (qe::resource::ResourceBase* script = type->load(path.c_str())) {
            task.setResource(script);
            script->release();
        }
    }
    locater->setTransform(block.transform);
}

void ResStageEnv::ElementEffectLocater::copyFromTask(const qe::task::TaskBase& task)
{
    auto* locater = dynamic_cast<qe::task::Locater*>(const_cast<qe::task::TaskBase*>(&task));
    if (!locater) return;
    const qe::resource::ResourceBase* script = taskHooks.scriptOf ? taskHooks.scriptOf(task) : nullptr;
    // Without a scriptOf hook or resource, the stored path becomes empty.
    paths[0] = script ? script->getPath() : std::string();
    block.transform = *locater->getTransform();
}
