// The script classes of the small enemies.
#include "TaskZakoScript.h"

namespace {

// Registers T under its script class name and binds what its MethodList gives, a list that begins
// with the parent's methods.
template <class T>
void defineSmallEnemyClass()
{
    SQClassDef<T> def(ScriptClassName<T>::value);
    MethodList<T>::bind(def);
}

}  // namespace

// Each specialization only instantiates that helper for its own class.
template <>
void defineScriptClass<TaskZakoBase>()
{
    defineSmallEnemyClass<TaskZakoBase>();
}

template <>
void defineScriptClass<TaskAmagaeru>()
{
    defineSmallEnemyClass<TaskAmagaeru>();
}

template <>
void defineScriptClass<TaskKinoko>()
{
    defineSmallEnemyClass<TaskKinoko>();
}

template <>
void defineScriptClass<TaskHima>()
{
    defineSmallEnemyClass<TaskHima>();
}

template <>
void defineScriptClass<TaskCrowAir>()
{
    defineSmallEnemyClass<TaskCrowAir>();
}

template <>
void defineScriptClass<TaskCrowLand>()
{
    defineSmallEnemyClass<TaskCrowLand>();
}
