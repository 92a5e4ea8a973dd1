// Until the global mission functions are bound, the registration defines
// only the class "Scene".
#include "missionFuncs.h"
#include "sceneMission.h"

void registerMissionFunctions(SQVM* vm) { registerSceneClass(vm); }
