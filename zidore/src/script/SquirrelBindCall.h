// Script binding, calls from native code into script functions.
#pragma once

#include "SquirrelBindArgs.h"

// ---------------------------------------------------------------- calls into scripts

// A bound object passed to a script function as an instance of a named class.
template <class T>
struct ScriptInstanceArg {
    T* object;
};

namespace detail {

inline void pushArg(HSQUIRRELVM vm, SQUserPointer pointer) { sq_pushuserpointer(vm, pointer); }
inline void pushArg(HSQUIRRELVM vm, int value) { sq_pushinteger(vm, value); }
inline void pushArg(HSQUIRRELVM vm, SQInteger value) { sq_pushinteger(vm, value); }
inline void pushArg(HSQUIRRELVM vm, float value) { sq_pushfloat(vm, value); }
inline void pushArg(HSQUIRRELVM vm, bool value) { sq_pushbool(vm, value ? SQTrue : SQFalse); }
inline void pushArg(HSQUIRRELVM vm, const SQChar* value) { sq_pushstring(vm, value, -1); }
template <class T>
void pushArg(HSQUIRRELVM vm, ScriptInstanceArg<T> value)
{
    PushBorrowed(vm, value.object);
}

}  // namespace detail

// Calls a script function with the root table as `this`. The VM's error
// handler has printed a script error before SquirrelError is raised; the VM
// stack is as it was in every case.
template <class R = void>
class SquirrelFunction {
public:
    explicit SquirrelFunction(const SquirrelObject& function)
        : vm_(SquirrelVM::GetVMPtr()), object_(SquirrelVM::GetRootTable()), function_(function)
    {
    }

    template <class... A>
    R operator()(A... args)
    {
        const SQInteger top = sq_gettop(vm_);
        try {
            sq_pushobject(vm_, function_.GetObjectHandle());
            sq_pushobject(vm_, object_.GetObjectHandle());
            (detail::pushArg(vm_, args), ...);
        } catch (...) {
            sq_settop(vm_, top);
            throw;
        }
        const bool ok = SQ_SUCCEEDED(sq_call(vm_, static_cast<SQInteger>(sizeof...(A)) + 1, SQTrue, SQTrue));
        if (!ok) {
            sq_settop(vm_, top);
            throw SquirrelError("SquirrelFunction<> call failed");
        }
        return takeResult(top);
    }

private:
    R takeResult(SQInteger top)
    {
        if constexpr (std::is_void_v<R>) {
            sq_settop(vm_, top);
        } else if constexpr (std::is_floating_point_v<R>) {
            SQFloat value = 0;
            const bool ok = isNumber(sq_gettype(vm_, -1)) && SQ_SUCCEEDED(sq_getfloat(vm_, -1, &value));
            sq_settop(vm_, top);
            if (!ok) throw SquirrelError("sq_get*() failed (type error)");
            return static_cast<R>(value);
        } else {
            static_assert(std::is_integral_v<R>, "script results are void, integers or floats");
            SQInteger value = 0;
            const bool ok = isNumber(sq_gettype(vm_, -1)) && SQ_SUCCEEDED(sq_getinteger(vm_, -1, &value));
            sq_settop(vm_, top);
            if (!ok) throw SquirrelError("sq_get*() failed (type error)");
            return static_cast<R>(value);
        }
    }

    static bool isNumber(SQObjectType type) { return type == OT_INTEGER || type == OT_FLOAT; }

    HSQUIRRELVM vm_;
    SquirrelObject object_;
    SquirrelObject function_;
};
