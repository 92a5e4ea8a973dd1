// The script classes "TaskEnemy" and "TaskScriptEnemy".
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
