// The script class "TaskEnemyMultiCollision".
#include "TaskEnemyMultiCollisionScript.h"

template <>
void defineScriptClass<TaskEnemyMultiCollision>()
{
    // The class is created under the name ScriptClassName holds, and the full
    // TaskEnemyMultiCollision method list is bound to it.
    SQClassDef<TaskEnemyMultiCollision> def(ScriptClassName<TaskEnemyMultiCollision>::value);
    MethodList<TaskEnemyMultiCollision>::bind(def);
}
