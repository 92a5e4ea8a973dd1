// The script class "TaskPlayer".
#include "TaskPlayerScript.h"

template <>
void defineScriptClass<TaskPlayer>()
{
    SQClassDef<TaskPlayer> def(ScriptClassName<TaskPlayer>::value);
    MethodList<TaskPlayer>::bind(def);
}
