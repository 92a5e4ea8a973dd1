// Native classes, methods and functions seen from scripts, and calls from
// native code into scripts.
//
// Two kinds of bound classes:
//  - value classes (vectors, colours, parameter blocks): an instance's native
//    pointer is the value itself; methods accept any instance whose class
//    carries the method's type tag, and classes of one tag group share a tag;
//  - engine classes (qe::Object subclasses): an instance holds a ScriptObjectRef,
//    a weak link to the object. A call checks that the object still exists and
//    that its dynamic type is the method's class or a subclass.
#pragma once

#include "SquirrelObject.h"
#include "SquirrelVarRef.h"
#include "qeObject.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

// ---------------------------------------------------------------- type tags

// Value classes whose copies are interchangeable (same layout) share one tag:
// the group names its leader.
template <class T>
struct TypeTagGroup {
    using type = T;
};

#define QE_SCRIPT_TAG_GROUP(Member, Leader)                                                     \
    static_assert(sizeof(Member) == sizeof(Leader), "a tag group needs one layout");            \
    static_assert(std::is_trivially_copyable_v<Member>, "tag groups are for plain values");     \
    template <>                                                                                 \
    struct TypeTagGroup<Member> {                                                               \
        using type = Leader;                                                                    \
    }

template <class T>
struct TypeTagAnchor {
    static inline const char anchor = 0;
};

template <class T>
constexpr bool isEngineClass = std::is_base_of_v<qe::Object, T>;

template <class T>
struct ClassType {
    using Leader = typename TypeTagGroup<T>::type;
    static SQUserPointer type() { return const_cast<char*>(&TypeTagAnchor<Leader>::anchor); }
    // Copies one T onto another; engine objects are never copied.
    static void copy(void* destination, const void* source)
    {
        if constexpr (std::is_copy_assignable_v<T> && !isEngineClass<T>) {
            *static_cast<T*>(destination) = *static_cast<const T*>(source);
        }
    }
    // Script class name, set when the class is registered.
    static inline const SQChar* name = nullptr;
};

// One-byte members share one tag.
QE_SCRIPT_TAG_GROUP(qe::s8, qe::u8);
QE_SCRIPT_TAG_GROUP(bool, qe::u8);

// Tags of engine classes: their instances hold a ScriptObjectRef.
void registerEngineTag(SQUserPointer tag);
bool isEngineTag(SQUserPointer tag);

// What an engine-class instance holds.
struct ScriptObjectRef {
    qe::WeakRef<qe::Object> object;
    bool owned = false;  // made by a script constructor: the instance keeps the creation reference
};

// ---------------------------------------------------------------- classes

bool CreateClass(HSQUIRRELVM vm, SquirrelObject& newClass, SQUserPointer typeTag, const SQChar* name,
                 const SQChar* baseName = nullptr);
void setupClassHierarchy(SquirrelObject& classObject);

// Release hooks.
SQInteger releaseObjectRef(SQUserPointer pointer, SQInteger size);
SQInteger releaseUserDataInstance(SQUserPointer pointer, SQInteger size);

// Instance creation for native results.
bool CreateNativeClassInstance(HSQUIRRELVM vm, const SQChar* className, SQUserPointer pointer,
                               SQRELEASEHOOK hook);
bool CreateConstructNativeClassInstance(HSQUIRRELVM vm, const SQChar* className);

// Native pointer stored for a tag in the instance's "__ot" table, or null.
SQUserPointer findInOwnerTable(HSQUIRRELVM vm, SQInteger index, SQUserPointer typeTag);
// How an instance relates to an engine class with a given tag.
enum class EngineInstance {
    None,        // not an instance of an engine class
    OwnClass,    // its class (or a script base) carries the tag: it was made or pushed as that class
    OtherClass,  // another engine class: only the object's dynamic type can tell
};
// The ScriptObjectRef of an engine-class instance (null when it holds none).
ScriptObjectRef* engineRefOf(HSQUIRRELVM vm, SQInteger index, SQUserPointer typeTag, EngineInstance& kind);

// Messages of calls that cannot reach a native object.
extern const char* const kInvalidInstanceType;
extern const char* const kNoNativeObject;
extern const char* const kDeadNativeObject;
extern const char* const kIncorrectArgument;

// Where the instance at an index keeps its T, or an error message.
template <class T>
T* instanceTarget(HSQUIRRELVM vm, SQInteger index, const char*& error)
{
    error = kInvalidInstanceType;
    if constexpr (isEngineClass<T>) {
        EngineInstance kind = EngineInstance::None;
        ScriptObjectRef* ref = engineRefOf(vm, index, ClassType<T>::type(), kind);
        if (kind == EngineInstance::None) return nullptr;
        if (!ref) {
            error = kNoNativeObject;
            return nullptr;
        }
        qe::Object* object = ref->object.get();
        if (!object) {
            error = kDeadNativeObject;
            return nullptr;
        }
        // Constructors and pushes only ever give a class's instances objects
        // of that class, so the tag alone proves the type.
        if (kind == EngineInstance::OwnClass) return static_cast<T*>(object);
        return dynamic_cast<T*>(object);  // null: another class, kInvalidInstanceType
    } else {
        if (sq_gettype(vm, index) != OT_INSTANCE) return nullptr;
        SQUserPointer pointer = nullptr;
        if (SQ_FAILED(sq_getinstanceup(vm, index, &pointer, ClassType<T>::type()))) {
            sq_reseterror(vm);
            pointer = findInOwnerTable(vm, index, ClassType<T>::type());
            if (!pointer) return nullptr;
        }
        if (!pointer) error = kNoNativeObject;
        return static_cast<T*>(pointer);
    }
}

// ---------------------------------------------------------------- construction

template <class T>
SQInteger releaseValueInstance(SQUserPointer pointer, SQInteger)
{
    delete static_cast<T*>(pointer);
    return 0;
}

// Sets the instance at stack slot 1 up to own the new object.
SQInteger postConstructInstance(HSQUIRRELVM vm, SQUserPointer typeTag, SQUserPointer pointer,
                                SQRELEASEHOOK hook);

template <class T>
SQInteger PostConstruct(HSQUIRRELVM vm, T* object, SQRELEASEHOOK hook)
{
    return postConstructInstance(vm, ClassType<T>::type(), object, hook);
}

// True when the instance at stack slot 1 is of the tagged class or a script
// class derived from it.
bool constructsOwnClass(HSQUIRRELVM vm, SQUserPointer typeTag);

template <class T>
struct ConstructReleaseClass {
    static SQInteger construct(HSQUIRRELVM vm)
    {
        // A constructor called on another class's instance would give it a
        // native object of the wrong type.
        if (!constructsOwnClass(vm, ClassType<T>::type())) return sq_throwerror(vm, kInvalidInstanceType);
        if constexpr (isEngineClass<T>) {
            // The instance keeps the creation reference through a weak link.
            auto* ref = new ScriptObjectRef{qe::WeakRef<qe::Object>(new T()), true};
            return postConstructInstance(vm, ClassType<T>::type(), ref, &release);
        } else {
            return PostConstruct<T>(vm, new T(), &release);
        }
    }

    // The release hook of instances made by construct.
    static SQInteger release(SQUserPointer pointer, SQInteger size)
    {
        if constexpr (isEngineClass<T>) {
            return releaseObjectRef(pointer, size);
        } else {
            return releaseValueInstance<T>(pointer, size);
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

template <class P>
struct ScriptArg<P, std::enable_if_t<std::is_class_v<P>>> {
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

// A copy of the value in a new instance of its script class.
template <class T>
void CreateCopyInstance(HSQUIRRELVM vm, const T& value)
{
    const SQChar* name = ClassType<T>::name;
    SQUserPointer pointer = nullptr;
    if (!name || !CreateConstructNativeClassInstance(vm, name) ||
        SQ_FAILED(sq_getinstanceup(vm, -1, &pointer, ClassType<T>::type())) || !pointer) {
        throw SquirrelError("Push(): could not create INSTANCE copy (check registration name)");
    }
    ClassType<T>::copy(pointer, &value);
}

// An instance that refers to a native object without owning it.
template <class T>
void PushBorrowed(HSQUIRRELVM vm, T* object)
{
    const SQChar* name = ClassType<std::remove_cv_t<T>>::name;
    bool created = false;
    if (name) {
        if constexpr (isEngineClass<T>) {
            if (!object) {
                created = CreateNativeClassInstance(vm, name, nullptr, nullptr);
            } else {
                auto* ref = new ScriptObjectRef{qe::WeakRef<qe::Object>(const_cast<std::remove_cv_t<T>*>(object)), false};
                created = CreateNativeClassInstance(vm, name, ref, &releaseObjectRef);
                if (!created) delete ref;
            }
        } else {
            created = CreateNativeClassInstance(vm, name, const_cast<std::remove_cv_t<T>*>(object), nullptr);
        }
    }
    if (!created) throw SquirrelError("Push(): could not create INSTANCE (check registration name)");
}

template <class R>
SQInteger Push(HSQUIRRELVM vm, R&& result)
{
    using V = std::remove_cv_t<std::remove_reference_t<R>>;
    if constexpr (std::is_same_v<V, bool>) {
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
    } else if constexpr (std::is_lvalue_reference_v<R> && !std::is_const_v<std::remove_reference_t<R>>) {
        PushBorrowed(vm, &result);  // a reference result names the object itself
        return 1;
    } else {
        CreateCopyInstance<V>(vm, result);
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

// Checks the argument list exactly (count and types), fetches, calls, pushes.
template <class Signature>
struct Call;

template <class R, class... P>
struct Call<R(P...)> {
    // Arguments start at `first`; the closure's free variable sits on top.
    template <class Invoke>
    static SQInteger run(HSQUIRRELVM vm, SQInteger first, Invoke&& invoke)
    {
        const SQInteger count = sq_gettop(vm) - first;  // without the free variable
        if (count != static_cast<SQInteger>(sizeof...(P))) return sq_throwerror(vm, kIncorrectArgument);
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

// ---------------------------------------------------------------- class definition

template <class T>
SquirrelObject RegisterClassType(HSQUIRRELVM vm, const SQChar* name, const SQChar* baseName = nullptr)
{
    const SQInteger top = sq_gettop(vm);
    SquirrelObject newClass;
    if (CreateClass(vm, newClass, ClassType<T>::type(), name, baseName)) {
        ClassType<T>::name = name;
        if constexpr (isEngineClass<T>) registerEngineTag(ClassType<T>::type());
        SquirrelVM::CreateFunction(newClass, &ConstructReleaseClass<T>::construct, "constructor");
        setupClassHierarchy(newClass);
    }
    sq_settop(vm, top);
    return newClass;
}

template <class T>
class SQClassDef {
public:
    explicit SQClassDef(const SQChar* name, const SQChar* baseName = nullptr)
        : vm_(SquirrelVM::GetVMPtr()), name_(name), newClass(RegisterClassType<T>(vm_, name, baseName))
    {
    }

    template <class F>
    SQClassDef& func(F method, const SQChar* name)
    {
        static_assert(std::is_member_function_pointer_v<F>);
        registerBoundClosure(newClass, name, &DirectCallInstanceMemberFunction<T, F>::Dispatch, &method,
                             sizeof(method));
        return *this;
    }

    template <class R, class... P>
    SQClassDef& staticFunc(R (*function)(P...), const SQChar* name)
    {
        registerBoundClosure(newClass, name, &DirectCallFunction<R(P...)>::Dispatch, &function,
                             sizeof(function));
        return *this;
    }

    template <class M>
    SQClassDef& var(M T::*member, const SQChar* name, unsigned short access = VAR_ACCESS_READ_WRITE)
    {
        static_assert(!isEngineClass<T>, "member variables belong to value classes");
        registerVar(newClass, name, describe<M>(reinterpret_cast<void*>(memberOffset(member)), ClassType<T>::type(), access));
        return *this;
    }

    // A class-level value at a fixed address, read-only.
    template <class M>
    SQClassDef& staticVar(M* address, const SQChar* name)
    {
        registerVar(newClass, name,
                    describe<M>(const_cast<std::remove_cv_t<M>*>(address), nullptr,
                                VAR_ACCESS_READ_ONLY | VAR_ACCESS_STATIC));
        return *this;
    }

    // A constant held in the descriptor itself (integers, bools, texts).
    SQClassDef& constant(SQInteger value, const SQChar* name)
    {
        registerVar(newClass, name,
                    VarRef(reinterpret_cast<void*>(value), VAR_TYPE_INT, nullptr, nullptr, nullptr,
                           sizeof(SQInteger), VAR_ACCESS_CONSTANT | VAR_ACCESS_READ_ONLY, "int"));
        return *this;
    }

private:
    template <class M>
    static std::size_t memberOffset(M T::*member)
    {
        alignas(T) static unsigned char probe[sizeof(T)];
        const T* object = reinterpret_cast<const T*>(probe);
        return reinterpret_cast<const unsigned char*>(&(object->*member)) - probe;
    }

    template <class M>
    static VarRef describe(void* where, SQUserPointer ownerTag, unsigned short access)
    {
        using V = std::remove_cv_t<M>;
        if constexpr (std::is_same_v<V, bool>) {
            return VarRef(where, VAR_TYPE_BOOL, ownerTag, nullptr, nullptr, sizeof(V), access, "bool");
        } else if constexpr (std::is_integral_v<V>) {
            return VarRef(where, VAR_TYPE_INT, ownerTag, nullptr, nullptr, sizeof(V), access, "int");
        } else if constexpr (std::is_same_v<V, float>) {
            return VarRef(where, VAR_TYPE_FLOAT, ownerTag, nullptr, nullptr, sizeof(V), access, "float");
        } else if constexpr (std::is_array_v<V> && std::is_same_v<std::remove_extent_t<V>, char>) {
            return VarRef(where, VAR_TYPE_STRING, ownerTag, nullptr, nullptr, sizeof(V), access, "string");
        } else if constexpr (std::is_same_v<V, SQUserPointer>) {
            return VarRef(where, VAR_TYPE_USER_POINTER, ownerTag, nullptr, nullptr, sizeof(V), access, "ptr");
        } else {
            static_assert(std::is_class_v<V>, "unsupported member type");
            return VarRef(where, VAR_TYPE_INSTANCE, ownerTag, &ClassType<V>::copy, ClassType<V>::type(),
                          sizeof(V), access, ClassType<V>::name);
        }
    }

    HSQUIRRELVM vm_;
    const SQChar* name_;

public:
    SquirrelObject newClass;
};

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
