// Script binding, native side of a call: bound engine classes, construction
// of instances, arguments read from the stack, results pushed onto it, and
// the wrappers that call native functions and methods from scripts.
#pragma once

#include "SquirrelBindTags.h"

#include <tuple>

// ---------------------------------------------------------------- bound engine classes

// Every bound engine class, so that an object is pushed as its most-derived
// bound class (or, when its own class is not bound, its nearest bound base).
struct BoundEngineClass {
    const std::type_info* type = nullptr;
    ScriptClassHandle* scriptClass = nullptr;
    bool (*isInstance)(qe::Object* object) = nullptr;  // the object is of this class or a subclass
    void (*throwNull)() = nullptr;                     // throws a null pointer of this class
    bool (*catchesNull)(void (*thrower)()) = nullptr;  // true when the thrown pointer converts to this class
};

void registerBoundEngineClass(const BoundEngineClass& entry);
// The class an object is pushed as; null when no bound class fits it.
const BoundEngineClass* boundClassOf(qe::Object* object);

template <class T>
const BoundEngineClass& boundEngineClassEntry()
{
    static const BoundEngineClass entry{
        &typeid(T), &ClassType<T>::scriptClass, [](qe::Object* object) { return dynamic_cast<T*>(object) != nullptr; },
        []() { throw static_cast<T*>(nullptr); },
        [](void (*thrower)()) {
            try {
                thrower();
            } catch (T*) {
                return true;
            } catch (...) {
            }
            return false;
        }};
    return entry;
}

// ---------------------------------------------------------------- construction

// Sets the instance at stack slot 1 up to own the new object.
SQInteger postConstructInstance(HSQUIRRELVM vm, SQUserPointer typeTag, SQUserPointer pointer,
                                SQRELEASEHOOK hook);

// True when the instance at stack slot 1 is of the tagged class (or a script
// class derived from it) and holds no native object yet.
bool constructsOwnClass(HSQUIRRELVM vm, SQUserPointer typeTag);

template <class T>
struct ConstructReleaseClass;

// Sets the instance at stack slot 1 up to own a new engine object: the
// instance keeps the object's creation reference through a weak link.
template <class T>
SQInteger PostConstruct(HSQUIRRELVM vm, T* object)
{
    static_assert(isEngineClass<T>);
    auto* ref = new ScriptObjectRef{qe::WeakRef<qe::Object>(object), true};
    return postConstructInstance(vm, ClassType<T>::type(), ref, &ConstructReleaseClass<T>::release);
}

template <class T>
struct ConstructReleaseClass {
    static SQInteger construct(HSQUIRRELVM vm)
    {
        // A constructor called on another class's instance would give it a
        // native object of the wrong type; called again on a constructed one
        // it would lose the first.
        if (!constructsOwnClass(vm, ClassType<T>::type())) return sq_throwerror(vm, kInvalidInstanceType);
        if constexpr (isEngineClass<T>) {
            T* object = nullptr;
            try {
                object = new T();
            } catch (...) {
                object = nullptr;
            }
            if (!object) return sq_throwerror(vm, kConstructionFailed);
            return PostConstruct<T>(vm, object);
        } else {
            auto* slot = new (std::nothrow) OwnedValue<T>();
            if (!slot) return sq_throwerror(vm, kConstructionFailed);
            return postConstructInstance(vm, ClassType<T>::type(), static_cast<ValueSlot*>(slot), &release);
        }
    }

    // A constructor with arguments for value classes: the record is made
    // with the defaults, then filled.
    template <class Fill>
    static SQInteger constructFilled(HSQUIRRELVM vm, Fill&& fill)
    {
        static_assert(!isEngineClass<T>);
        if (!constructsOwnClass(vm, ClassType<T>::type())) return sq_throwerror(vm, kInvalidInstanceType);
        auto* slot = new (std::nothrow) OwnedValue<T>();
        if (!slot) return sq_throwerror(vm, kConstructionFailed);
        fill(*reinterpret_cast<T*>(slot->record()));
        return postConstructInstance(vm, ClassType<T>::type(), static_cast<ValueSlot*>(slot), &release);
    }

    // The release hook of instances made by construct.
    static SQInteger release(SQUserPointer pointer, SQInteger size)
    {
        if constexpr (isEngineClass<T>) {
            return releaseObjectRef(pointer, size);
        } else {
            return releaseValueSlot(pointer, size);
        }
    }
};

// ---------------------------------------------------------------- arguments

// Scalars are matched and read from the stack object itself (one VM call per
// argument); the type must match exactly, a float never takes an integer.
template <class P, class Enable = void>
struct ScriptArg;

template <class P>
struct ScriptArg<P, std::enable_if_t<std::is_integral_v<P> && !std::is_same_v<P, bool>>> {
    static bool match(HSQUIRRELVM, SQInteger, const HSQOBJECT& object) { return object._type == OT_INTEGER; }
    static P get(HSQUIRRELVM, SQInteger, const HSQOBJECT& object)
    {
        if (object._type != OT_INTEGER) throw SquirrelError("sq_get*() failed (type error)");
        return static_cast<P>(object._unVal.nInteger);  // script integers are 64-bit; bound values narrow explicitly
    }
};

template <class P>
struct ScriptArg<P, std::enable_if_t<std::is_floating_point_v<P>>> {
    static bool match(HSQUIRRELVM, SQInteger, const HSQOBJECT& object) { return object._type == OT_FLOAT; }
    static P get(HSQUIRRELVM, SQInteger, const HSQOBJECT& object)
    {
        if (object._type != OT_FLOAT) throw SquirrelError("sq_get*() failed (type error)");
        return static_cast<P>(object._unVal.fFloat);
    }
};

template <>
struct ScriptArg<bool> {
    static bool match(HSQUIRRELVM, SQInteger, const HSQOBJECT& object) { return object._type == OT_BOOL; }
    static bool get(HSQUIRRELVM, SQInteger, const HSQOBJECT& object)
    {
        if (object._type != OT_BOOL) throw SquirrelError("sq_get*() failed (type error)");
        return object._unVal.nInteger != 0;
    }
};

template <>
struct ScriptArg<const SQChar*> {
    static bool match(HSQUIRRELVM, SQInteger, const HSQOBJECT& object) { return object._type == OT_STRING; }
    static const SQChar* get(HSQUIRRELVM vm, SQInteger index, const HSQOBJECT&)
    {
        const SQChar* value = nullptr;
        if (SQ_FAILED(sq_getstring(vm, index, &value))) throw SquirrelError("sq_get*() failed (type error)");
        return value;  // owned by the VM
    }
};

// A scalar argument at a stack index (integers, floats, bools, strings).
template <class P>
P Get(HSQUIRRELVM vm, SQInteger index)
{
    HSQOBJECT object;
    sq_resetobject(&object);
    sq_getstackobj(vm, index, &object);
    return ScriptArg<P>::get(vm, index, object);
}

// Instances of bound classes, by pointer, reference or value.
template <class T>
T* GetInstance(HSQUIRRELVM vm, SQInteger index)
{
    const char* error = nullptr;
    T* object = instanceTarget<T>(vm, index, error);
    if (!object) throw SquirrelError("GetInstance: Invalid argument type");
    return object;
}

template <class T>
bool Match(HSQUIRRELVM vm, SQInteger index)
{
    if (sq_gettype(vm, index) != OT_INSTANCE) return false;
    const char* error = nullptr;
    return instanceTarget<T>(vm, index, error) != nullptr;
}

template <class P>
struct ScriptArg<P*, std::enable_if_t<std::is_class_v<P>>> {
    static bool match(HSQUIRRELVM vm, SQInteger index, const HSQOBJECT&) { return Match<std::remove_cv_t<P>>(vm, index); }
    static P* get(HSQUIRRELVM vm, SQInteger index, const HSQOBJECT&) { return GetInstance<std::remove_cv_t<P>>(vm, index); }
};

template <class P>
struct ScriptArg<P&, std::enable_if_t<std::is_class_v<P>>> {
    static bool match(HSQUIRRELVM vm, SQInteger index, const HSQOBJECT&) { return Match<std::remove_cv_t<P>>(vm, index); }
    static P& get(HSQUIRRELVM vm, SQInteger index, const HSQOBJECT&) { return *GetInstance<std::remove_cv_t<P>>(vm, index); }
};

// Argument types that bring their own ScriptArg (they declare
// `using ownScriptArg = void;`) are not read as value-class instances.
template <class P>
concept OwnScriptArg = requires { typename P::ownScriptArg; };

template <class P>
struct ScriptArg<P, std::enable_if_t<std::is_class_v<P> && !OwnScriptArg<P>>> {
    static bool match(HSQUIRRELVM vm, SQInteger index, const HSQOBJECT&) { return Match<P>(vm, index); }
    static P get(HSQUIRRELVM vm, SQInteger index, const HSQOBJECT&) { return *GetInstance<P>(vm, index); }
};

// ---------------------------------------------------------------- results

struct StackHandler {
    static SQInteger Return(HSQUIRRELVM vm, const SQChar* value)
    {
        if (value) {
            sq_pushstring(vm, value, -1);
        } else {
            sq_pushnull(vm);
        }
        return 1;
    }
    static SQInteger Return(HSQUIRRELVM vm, float value)
    {
        sq_pushfloat(vm, value);
        return 1;
    }
    static SQInteger Return(HSQUIRRELVM vm, SQInteger value)
    {
        sq_pushinteger(vm, value);
        return 1;
    }
    static SQInteger Return(HSQUIRRELVM vm, bool value)
    {
        sq_pushbool(vm, value ? SQTrue : SQFalse);
        return 1;
    }
};

// Pushes a new instance of the class that owns the slot; deletes the slot
// and answers false when the class cannot be made.
bool pushValueSlot(HSQUIRRELVM vm, const ScriptClassHandle& handle, ValueSlot* slot);

// A copy of the value in a new instance of its script class: the instance
// owns the copy, and no script constructor runs for it.
template <class T>
void CreateCopyInstance(HSQUIRRELVM vm, const T& value)
{
    if (!pushValueSlot(vm, ClassType<T>::scriptClass, new OwnedValue<T>(value))) {
        throw SquirrelError("Push(): could not create INSTANCE copy (check registration name)");
    }
}

// An instance that refers to an engine object without owning it, of the
// object's most-derived bound class; a null object gives an instance of the
// declared class holding nothing.
bool pushEngineObject(HSQUIRRELVM vm, qe::Object* object, const ScriptClassHandle& declared);

template <class T>
void PushBorrowed(HSQUIRRELVM vm, T* object)
{
    using V = std::remove_cv_t<T>;
    bool created = false;
    if constexpr (isEngineClass<V>) {
        created = pushEngineObject(vm, const_cast<V*>(object), ClassType<V>::scriptClass);
    } else if (object) {
        // Values reach scripts as copies: a script never holds native storage
        // that another owner may free.
        CreateCopyInstance<V>(vm, *object);
        return;
    } else {
        created = CreateNativeClassInstance(vm, ClassType<V>::scriptClass, nullptr, nullptr);
    }
    if (!created) throw SquirrelError("Push(): could not create INSTANCE (check registration name)");
}

template <class R>
SQInteger Push(HSQUIRRELVM vm, R&& result)
{
    using V = std::remove_cv_t<std::remove_reference_t<R>>;
    if constexpr (requires { V::pushResult(vm, result); }) {
        return V::pushResult(vm, result);  // result kinds that push themselves (task references)
    } else if constexpr (std::is_same_v<V, bool>) {
        return StackHandler::Return(vm, static_cast<bool>(result));
    } else if constexpr (std::is_integral_v<V>) {
        return StackHandler::Return(vm, static_cast<SQInteger>(result));
    } else if constexpr (std::is_floating_point_v<V>) {
        return StackHandler::Return(vm, static_cast<float>(result));
    } else if constexpr (std::is_same_v<V, const SQChar*> || std::is_same_v<V, SQChar*>) {
        return StackHandler::Return(vm, static_cast<const SQChar*>(result));
    } else if constexpr (std::is_pointer_v<V>) {
        PushBorrowed(vm, result);
        return 1;
    } else if constexpr (isEngineClass<V>) {
        PushBorrowed(vm, &result);  // a reference to an engine object names the object itself
        return 1;
    } else {
        CreateCopyInstance<V>(vm, result);  // values, by value or by reference, as copies
        return 1;
    }
}

// ---------------------------------------------------------------- calls

namespace detail {

// Free variable of a bound closure: the stored function or member pointer.
template <class F>
F* boundPointer(HSQUIRRELVM vm)
{
    SQUserPointer data = nullptr;
    SQUserPointer tag = nullptr;
    if (SQ_FAILED(sq_getuserdata(vm, sq_gettop(vm), &data, &tag)) || tag) {
        return nullptr;
    }
    return static_cast<F*>(data);
}

template <class... P, std::size_t... I>
bool matchArgs([[maybe_unused]] HSQUIRRELVM vm, [[maybe_unused]] SQInteger first,
               [[maybe_unused]] const HSQOBJECT* objects, std::index_sequence<I...>)
{
    return (ScriptArg<P>::match(vm, first + static_cast<SQInteger>(I), objects[I]) && ...);
}

// Runs a native body; a SquirrelError inside becomes a VM error so that it
// unwinds through the script, not through the VM's own frames.
template <class Body>
SQInteger guarded(HSQUIRRELVM vm, Body&& body)
{
    try {
        return body();
    } catch (const SquirrelError& error) {
        return sq_throwerror(vm, error.desc());
    }
}

}  // namespace detail

// Checks the arguments (types, and that none is missing), fetches, calls,
// pushes. Arguments beyond the signature are ignored.
template <class Signature>
struct Call;

template <class R, class... P>
struct Call<R(P...)> {
    // Arguments start at `first`; the closure's free variable sits on top.
    template <class Invoke>
    static SQInteger run(HSQUIRRELVM vm, SQInteger first, Invoke&& invoke)
    {
        const SQInteger count = sq_gettop(vm) - first;  // without the free variable
        if (count < static_cast<SQInteger>(sizeof...(P))) return sq_throwerror(vm, kIncorrectArgument);
        HSQOBJECT objects[sizeof...(P) + 1];
        for (std::size_t i = 0; i < sizeof...(P); ++i) {
            sq_getstackobj(vm, first + static_cast<SQInteger>(i), &objects[i]);
        }
        if (!detail::matchArgs<P...>(vm, first, objects, std::index_sequence_for<P...>{})) {
            return sq_throwerror(vm, kIncorrectArgument);
        }
        return callWith(vm, first, objects, std::forward<Invoke>(invoke), std::index_sequence_for<P...>{});
    }

private:
    template <class Invoke, std::size_t... I>
    static SQInteger callWith(HSQUIRRELVM vm, SQInteger first, [[maybe_unused]] const HSQOBJECT* objects,
                              Invoke&& invoke, std::index_sequence<I...>)
    {
        // Arguments are fetched left to right before the call.
        std::tuple<P...> args{ScriptArg<P>::get(vm, first + static_cast<SQInteger>(I), objects[I])...};
        if constexpr (std::is_void_v<R>) {
            std::apply(invoke, std::forward<std::tuple<P...>>(args));
            return 0;
        } else {
            return Push<R>(vm, std::apply(invoke, std::forward<std::tuple<P...>>(args)));
        }
    }
};

template <class F>
struct MemberSignature;
template <class C, class R, class... P>
struct MemberSignature<R (C::*)(P...)> {
    using type = R(P...);
};
template <class C, class R, class... P>
struct MemberSignature<R (C::*)(P...) const> {
    using type = R(P...);
};

template <class T, class F>
struct DirectCallInstanceMemberFunction {
    static SQInteger Dispatch(HSQUIRRELVM vm)
    {
        return detail::guarded(vm, [vm]() -> SQInteger {
            F* method = detail::boundPointer<F>(vm);
            const char* error = nullptr;
            T* object = instanceTarget<T>(vm, 1, error);
            if (!object) return sq_throwerror(vm, error);
            if (!method) return sq_throwerror(vm, kInvalidInstanceType);
            return Call<typename MemberSignature<F>::type>::run(
                vm, 2, [object, method](auto&&... args) -> decltype(auto) {
                    return (object->*(*method))(std::forward<decltype(args)>(args)...);
                });
        });
    }
};

// A method written as a free function whose first parameter is the record.
template <class T, class Signature>
struct DirectCallInstanceFunction;

template <class T, class R, class... P>
struct DirectCallInstanceFunction<T, R(P...)> {
    using Function = R (*)(T&, P...);
    static SQInteger Dispatch(HSQUIRRELVM vm)
    {
        return detail::guarded(vm, [vm]() -> SQInteger {
            Function* function = detail::boundPointer<Function>(vm);
            const char* error = nullptr;
            T* object = instanceTarget<T>(vm, 1, error);
            if (!object) return sq_throwerror(vm, error);
            if (!function) return sq_throwerror(vm, kInvalidInstanceType);
            return Call<R(P...)>::run(vm, 2, [object, function](auto&&... args) -> decltype(auto) {
                return (*function)(*object, std::forward<decltype(args)>(args)...);
            });
        });
    }
};

template <class Signature>
struct DirectCallFunction;

template <class R, class... P>
struct DirectCallFunction<R(P...)> {
    using Function = R (*)(P...);
    static SQInteger Dispatch(HSQUIRRELVM vm)
    {
        return detail::guarded(vm, [vm]() -> SQInteger {
            Function* function = detail::boundPointer<Function>(vm);
            if (!function) return sq_throwerror(vm, kIncorrectArgument);
            return Call<R(P...)>::run(vm, 2, [function](auto&&... args) -> decltype(auto) {
                return (*function)(std::forward<decltype(args)>(args)...);
            });
        });
    }
};

// A native closure with the pointer as its one free variable, stored under the name.
void registerBoundClosure(SquirrelObject& target, const SQChar* name, SQFUNCTION dispatch, const void* pointer,
                          std::size_t size);

template <class R, class... P>
void RegisterGlobal(SquirrelObject& table, R (*function)(P...), const SQChar* name)
{
    registerBoundClosure(table, name, &DirectCallFunction<R(P...)>::Dispatch, &function, sizeof(function));
}
