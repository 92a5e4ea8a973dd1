// Runs script source on the program's VM for tests.
#pragma once

#include "SquirrelObject.h"

#include <string>

// Compiles and runs the source with the root table as `this`; "" on success,
// else the compile error or the error the run raised.
inline std::string runScriptSource(const std::string& source)
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    const SQInteger top = sq_gettop(vm);
    if (SQ_FAILED(sq_compilebuffer(vm, source.c_str(), static_cast<SQInteger>(source.size()), "test", SQTrue))) {
        sq_settop(vm, top);
        return "compile: " + SquirrelVM::lastErrorText();
    }
    SquirrelObject closure;
    closure.AttachToStackObject(-1);
    sq_settop(vm, top);
    try {
        SquirrelVM::RunScript(closure);
    } catch (const SquirrelError& error) {
        return error.desc();
    }
    return "";
}
