// The global functions of the mission scripts: one table row per function,
// in the order they are registered in the script VM's root table.
#pragma once

#include "SquirrelObject.h"
#include "sysScript.h"

#include <span>
#include <string>

struct MissionFunction {
    const char* name;
    // Creates the function's slot in the table: a native closure of its
    // signature's dispatcher holding the native's address.
    void (*registerIn)(SquirrelObject& table, const char* name);
    // False while the function's game system is not built: its native only
    // raises the script error "<name>: not available yet".
    bool available;
    // Its parameters and result as scripts see them: "int, Vec3 -> bool".
    std::string (*signature)();
};

std::span<const MissionFunction> missionFunctionTable();

// Defines the script class "Scene" and every function of the table in the
// root table of the given VM: the mission runtime's definer, registered at boot.
void registerMissionFunctions(SQVM* vm);

// The script types the start-up of the script system registers, in their
// fixed order: registered with it at boot.
std::span<const ScriptTypeRegistration> gameScriptTypes();
