// The script classes "TaskEnemy" and "TaskScriptEnemy", and a character's
// "enemy" result as a "TaskEnemy" instance.
#include "TaskEnemyScript.h"

template <>
void defineScriptClass<TaskEnemy>()
{
    SQClassDef<TaskEnemy> def(ScriptClassName<TaskEnemy>::value);
    MethodList<TaskEnemy>::bind(def);
}

template <>
void defineScriptClass<TaskScriptEnemy>()
{
    SQClassDef<TaskScriptEnemy> def(ScriptClassName<TaskScriptEnemy>::value);
    MethodList<TaskScriptEnemy>::bind(def);
}

SQInteger pushEnemyResult(HSQUIRRELVM vm, TaskEnemy* enemy) { return TaskRef<TaskEnemy>::pushResult(vm, {enemy}); }
