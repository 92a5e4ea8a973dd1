// ResScript: a compiled script (".bnt", headerless) loaded as a resource. Its
// top-level code runs at load; the functions it defined move out of the root
// table into the script's own map, so scripts never see each other's functions.
#pragma once

#include "SquirrelObject.h"
#include "qeResource.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class ResScript : public qe::resource::ResourceT<ResScript> {
public:
    static constexpr const char* Extension = "bnt";
    static constexpr const char* TypeName = "ResScript";
    static constexpr qe::u32 kVersion = 1;
    static constexpr qe::b32 kHeaderless = true;

    enum EntryPoint : int {
        EntryMain = 0,
        EntrySetupProc,
        EntryUpdateProc,
        EntryTermProc,
        EntryThreadProc,
        EntryRenderProc,
        EntryPointCount
    };

    ResScript();
    ~ResScript() override;

    static ResScript* loadFromPath(const char* path);

    qe::b32 load(qe::StreamBase& stream, const qe::u8* header) override;
    qe::b32 save(qe::StreamBase& stream) override;
    void onFinalRelease() override;
    // Drops the map and the entry points; the closure stays until the next load.
    void unload();

    // The script's function of that name, or null.
    const SquirrelObject* findClosure(const char* name) const;
    const SquirrelObject* getEntryPoint(EntryPoint entry) const { return entryPoints_[entry]; }
    static const char* entryName(int index);
    const SquirrelObject& getClosure() const { return closure_; }

    // Every live script, ordered by path as the resource registry is.
    static std::vector<ResScript*> liveScripts();

private:
    void cacheEntryPoints();
    void collectClosures();

    SquirrelObject closure_;
    const SquirrelObject* entryPoints_[EntryPointCount] = {};
    std::map<std::string, SquirrelObject> functions_;
};

// Reads one closure stream onto the VM stack and into the handle.
void readClosure(HSQUIRRELVM vm, qe::b32& success, SquirrelObject& closure, qe::StreamBase* stream);
SQInteger readClosureCallback(SQUserPointer stream, SQUserPointer buffer, SQInteger size);

// ---------------------------------------------------------------- development rebuild

// Runs the script compiler with its argument vector: { compiler, full source path }.
// Answers whether the program could be started.
using ScriptCompilerRunner = std::function<bool(const std::vector<std::string>& arguments)>;
void setScriptCompilerRunner(ScriptCompilerRunner runner);  // empty: start the program
void setScriptCompilerPath(const std::string& path);        // empty: "sqc" beside this program
const std::string& getScriptCompilerPath();

void rebuildScript(qe::b32& success, const char* compiledPath, qe::b32 onlyWhenNewer);
int rebuildAllScripts();
void onScriptError(qe::b32& out, const SquirrelError& error, ResScript* resource);
