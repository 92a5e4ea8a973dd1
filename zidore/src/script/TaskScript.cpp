#include "TaskScript.h"

#include "SquirrelBindClass.h"
#include "qeTaskObject.h"

// The scripted flavours of the plain task, of the positioned task and of the
// object task that every game object derives from.
template class TaskScriptT<qe::task::TaskBase, 8>;
template class TaskScriptT<qe::task::Locater, 4>;
template class TaskScriptT<qe::task::ObjectBase, 8>;

int TaskScriptBase::bootThread(const char* name, int slot)
{
    qe::b32 started = false;
    bootThread(started, name, slot);
    return started ? 1 : 0;
}

template <>
void defineScriptClass<TaskScriptBase>()
{
    SQClassDef<TaskScriptBase>("TaskScriptBase")
        .func(&TaskScriptBase::getID, "getID")
        .func(static_cast<int (TaskScriptBase::*)(const char*, int)>(&TaskScriptBase::bootThread), "bootThread")
        .func(&TaskScriptBase::getDeltaTime, "getDeltaTime");
}
