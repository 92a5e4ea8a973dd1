// Global functions of the mission scripts that load stage environments into
// the mission's stage slots and place the stage from one of them.
#pragma once

#include "qeTypes.h"

#include <string>

namespace globalFunc {

bool LoadStageResource(const char* path, qe::s32 slot);
qe::s32 LocateStage(qe::s32 slot);
void ClearStageResource(qe::s32 slot);
void ClearStageResourceAll();

}  // namespace globalFunc

// A resource path given by a script, checked before anything is loaded: a
// path that would leave the resource root (absolute, a drive prefix, ".."
// above the root) raises the script error "<function>: ..." instead.
void requireScriptResourcePath(const char* function, const char* path);
