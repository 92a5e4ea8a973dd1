// The global functions of the mission scripts: one table row per function,
// in the order they are registered in the script VM's root table.
#pragma once

#include "SquirrelObject.h"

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
