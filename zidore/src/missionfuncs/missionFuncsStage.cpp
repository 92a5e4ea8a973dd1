// Global functions of the mission scripts: the stage slots and the stage.
#include "missionFuncsStage.h"

#include "ResStageEnv.h"
#include "SquirrelObject.h"
#include "SysStage.h"
#include "missionFuncs.h"
#include "qeResource.h"

namespace {

// Walks the name's folders: ".." may climb only back out of folders the name
// went into. Absolute names and drive prefixes are refused as they stand.
bool staysBelowRoot(const std::string& name)
{
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
    if (name.find(':') != std::string::npos) return false;
    int depth = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

void requireScriptResourcePath(const char* function, const char* path)
{
    const std::string name = path ? path : "";
    if (!staysBelowRoot(name)) {
        throw SquirrelError(std::string(function) + ": \"" + name + "\" lies outside the resource root");
    }
}

namespace globalFunc {

using qe::s32;

bool LoadStageResource(const char* path, s32 slot)
{
    requireScriptResourcePath("LoadStageResource", path);
    if (slot < 0 || slot >= kStageResourceSlots) return false;
    ResStageEnv* env = qe::resource::loadFromRoot<ResStageEnv>(path);
    if (!env) return false;
    setStageResource(slot, env);
    env->release();
    return true;
}

s32 LocateStage(s32 slot)
{
    auto* env = dynamic_cast<ResStageEnv*>(getStageResource(slot));
    SysStage* stage = SysStage::getInstance();
    if (!env || !stage) return 0;
    stage->setEnvironment(env);
    return stage->createElementTasks();
}

void ClearStageResource(s32 slot) { setStageResource(slot, nullptr); }

void ClearStageResourceAll()
{
    for (s32 slot = 0; slot < kStageResourceSlots; ++slot) setStageResource(slot, nullptr);
}

}  // namespace globalFunc
