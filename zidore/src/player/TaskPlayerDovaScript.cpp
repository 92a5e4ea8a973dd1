// The script class "TaskPlayerDova".
#include "TaskPlayerDovaScript.h"

// Registers TaskPlayerDova under its script name, with every TaskPlayer entry plus its own three.
template <>
void defineScriptClass<TaskPlayerDova>()
{
    SQClassDef<TaskPlayerDova> def(ScriptClassName<TaskPlayerDova>::value);
    MethodList<TaskPlayerDova>::bind(def);
}
