// Native classes, methods and functions seen from scripts, and calls from
// native code into scripts.
//
// Two kinds of bound classes:
//  - value classes (vectors, colours, parameter blocks): an instance holds a
//    ValueSlot, its own record or a view into the record of an owner that
//    the view keeps reachable (script owners) or checks (engine objects);
//    methods accept any instance whose class carries the method's type tag,
//    and classes of one tag group share a tag. Native results, reference
//    results and class constants reach scripts as copies;
//  - engine classes (qe::Object subclasses): an instance holds a ScriptObjectRef,
//    a weak link to the object. A call checks that the object still exists and
//    that its dynamic type is the method's class or a subclass.
// Which native object an instance stands for comes only from its class's
// type tag and its native pointer, never from slots that scripts can write.
#pragma once

#include "SquirrelObject.h"
#include "SquirrelVarRef.h"
#include "qeObject.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <typeinfo>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

// ---------------------------------------------------------------- type tags

// Value classes whose records are interchangeable as arguments (same layout)
// share one tag: the group names its leader.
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

// The script class a native type is registered as, in the VM that registered it.
struct ScriptClassHandle {
    SquirrelObject classObject;
    unsigned generation = 0;
    const SQChar* name = nullptr;

    bool valid() const { return name && generation == SquirrelVM::generation() && !classObject.IsNull(); }
};

template <class T>
struct ClassType {
    using Leader = typename TypeTagGroup<T>::type;
    static SQUserPointer type() { return const_cast<char*>(&TypeTagAnchor<Leader>::anchor); }
    // Copies one T onto another. Engine objects are never copied; a value
    // class that cannot be copied cannot be bound.
    static void copy(void* destination, const void* source)
    {
        if constexpr (isEngineClass<T>) {
            (void)destination;
            (void)source;
        } else {
            static_assert(std::is_copy_assignable_v<T>, "a value class must be copy-assignable");
            *static_cast<T*>(destination) = *static_cast<const T*>(source);
        }
    }
    static inline ScriptClassHandle scriptClass;
    // Script class name, set when the class is registered.
    static inline const SQChar* name = nullptr;
};

// Tags of engine classes: their instances hold a ScriptObjectRef.
void registerEngineTag(SQUserPointer tag);
bool isEngineTag(SQUserPointer tag);

// What an engine-class instance holds.
struct ScriptObjectRef {
    qe::WeakRef<qe::Object> object;
    bool owned = false;  // made by a script constructor: the instance keeps the creation reference
};

// What a value-class instance holds. Its record is either its own (made by a
// constructor or a result copy) or a view into the record of another owner:
// a script instance, held for as long as the view lives, or an engine
// object, reached through a weak link and an offset so that a view outliving
// its object reaches nothing.
class ValueSlot {
public:
    virtual ~ValueSlot();
    ValueSlot(const ValueSlot&) = delete;
    ValueSlot& operator=(const ValueSlot&) = delete;

    // The record, or null when the engine object of a view has gone.
    unsigned char* record() const
    {
        if (!engineView_) return data_;
        qe::Object* object = engineObject_.get();
        return object ? reinterpret_cast<unsigned char*>(object) + engineOffset_ : nullptr;
    }

    // A view `offset` bytes into the record of another instance's slot.
    static ValueSlot* viewInto(const ValueSlot& parent, HSQOBJECT parentInstance, std::size_t offset);
    // A view into an engine object at a byte offset from its qe::Object base.
    static ValueSlot* viewIntoObject(qe::Object* object, std::size_t offset);

protected:
    ValueSlot() = default;
    void own(unsigned char* data) { data_ = data; }

private:
    unsigned char* data_ = nullptr;    // own record, or a view into a script-owned record
    HSQOBJECT owner_{};                // views into a script record: the instance holding it
    unsigned ownerGeneration_ = 0;
    bool holdsOwner_ = false;
    bool engineView_ = false;
    qe::WeakRef<qe::Object> engineObject_;
    std::size_t engineOffset_ = 0;
};

template <class T>
class OwnedValue final : public ValueSlot {
public:
    OwnedValue() { own(reinterpret_cast<unsigned char*>(&value_)); }
    explicit OwnedValue(const T& value) : value_(value) { own(reinterpret_cast<unsigned char*>(&value_)); }
    // Type-erased copy for member descriptors.
    static ValueSlot* copyOf(const void* source) { return new OwnedValue(*static_cast<const T*>(source)); }

private:
    T value_;
};

// Release hook of every value instance.
SQInteger releaseValueSlot(SQUserPointer pointer, SQInteger size);

// ---------------------------------------------------------------- classes

bool CreateClass(HSQUIRRELVM vm, SquirrelObject& newClass, SQUserPointer typeTag, const SQChar* name,
                 const SQChar* baseName = nullptr);
void setupClassHierarchy(SquirrelObject& classObject);

// Release hook of engine-class instances.
SQInteger releaseObjectRef(SQUserPointer pointer, SQInteger size);

// Instance creation for native results: an instance of the class, with the
// pointer and the hook, its constructor not run.
bool CreateNativeClassInstance(HSQUIRRELVM vm, const SQChar* className, SQUserPointer pointer,
                               SQRELEASEHOOK hook);
bool CreateNativeClassInstance(HSQUIRRELVM vm, const ScriptClassHandle& handle, SQUserPointer pointer,
                               SQRELEASEHOOK hook);
// Calls the named class like a script constructor; leaves the instance on the stack.
bool CreateConstructNativeClassInstance(HSQUIRRELVM vm, const SQChar* className);

// How an instance relates to an engine class with a given tag.
enum class EngineInstance {
    None,        // not an instance of an engine class
    OwnClass,    // its class (or a script base) carries the tag: it was made or pushed as that class
    OtherClass,  // another engine class: only the object's dynamic type can tell
};
// The ScriptObjectRef of an engine-class instance (null when it holds none).
// Identity comes from the instance's class tag and its native pointer alone,
// which scripts cannot change; script-writable slots are never consulted.
ScriptObjectRef* engineRefOf(HSQUIRRELVM vm, SQInteger index, SQUserPointer typeTag, EngineInstance& kind);
// The record of a value instance whose class carries the tag, or null with
// the reason in `error`.
unsigned char* valueRecordOf(HSQUIRRELVM vm, SQInteger index, SQUserPointer typeTag, const char*& error);
// The slot of a value instance whose class carries the tag, or null.
ValueSlot* valueSlotOf(HSQUIRRELVM vm, SQInteger index, SQUserPointer typeTag);

// Messages of calls that cannot reach a native object.
extern const char* const kInvalidInstanceType;
extern const char* const kNoNativeObject;
extern const char* const kDeadNativeObject;
extern const char* const kIncorrectArgument;
extern const char* const kConstructionFailed;

// Where the instance at an index keeps its T, or an error message.
template <class T>
T* instanceTarget(HSQUIRRELVM vm, SQInteger index, const char*& error)
{
    if constexpr (isEngineClass<T>) {
        error = kInvalidInstanceType;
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
        // of that class or a subclass, so the tag alone proves the type.
        if (kind == EngineInstance::OwnClass) return static_cast<T*>(object);
        return dynamic_cast<T*>(object);  // null: another class, kInvalidInstanceType
    } else {
        return reinterpret_cast<T*>(valueRecordOf(vm, index, ClassType<T>::type(), error));
    }
}

// The record of a value instance held by a handle (native code and tests).
template <class T>
T* GetValueRecord(const SquirrelObject& instance)
{
    static_assert(!isEngineClass<T>);
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    sq_pushobject(vm, instance.GetObjectHandle());
    const char* error = nullptr;
    T* record = instanceTarget<T>(vm, -1, error);
    sq_pop(vm, 1);
    return record;
}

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

// ---------------------------------------------------------------- class definition

void rememberScriptClass(ScriptClassHandle& handle, const SquirrelObject& classObject, const SQChar* name);

template <class T>
SquirrelObject RegisterClassType(HSQUIRRELVM vm, const SQChar* name, const SQChar* baseName = nullptr)
{
    const SQInteger top = sq_gettop(vm);
    SquirrelObject newClass;
    if (CreateClass(vm, newClass, ClassType<T>::type(), name, baseName)) {
        ClassType<T>::name = name;
        rememberScriptClass(ClassType<T>::scriptClass, newClass, name);
        if constexpr (isEngineClass<T>) {
            registerEngineTag(ClassType<T>::type());
            registerBoundEngineClass(boundEngineClassEntry<T>());
        }
        SquirrelVM::CreateFunction(newClass, &ConstructReleaseClass<T>::construct, "constructor");
        setupClassHierarchy(newClass);
    }
    sq_settop(vm, top);
    return newClass;
}

// Finds the record (or engine object) behind the instance at an index for a
// member descriptor of class T.
template <class T>
bool resolveMemberOwner(HSQUIRRELVM vm, SQInteger index, MemberOwner& owner)
{
    if constexpr (isEngineClass<T>) {
        T* object = instanceTarget<T>(vm, index, owner.error);
        if (!object) return false;
        owner.record = reinterpret_cast<unsigned char*>(object);
        owner.engineObject = static_cast<qe::Object*>(object);
        return true;
    } else {
        owner.slot = valueSlotOf(vm, index, ClassType<T>::type());
        owner.record = reinterpret_cast<unsigned char*>(instanceTarget<T>(vm, index, owner.error));
        return owner.record != nullptr;
    }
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

    // A method written as a free function taking the record first.
    template <class R, class... P>
    SQClassDef& func(R (*function)(T&, P...), const SQChar* name)
    {
        registerBoundClosure(newClass, name, &DirectCallInstanceFunction<T, R(P...)>::Dispatch, &function,
                             sizeof(function));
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
        return varAt<M>(memberOffset(member), name, access);
    }

    // A field seen by scripts as the value class M of the same layout (records
    // that keep pairs and handles as plain fields).
    template <class M, class F>
    SQClassDef& varAs(F T::*member, const SQChar* name, unsigned short access = VAR_ACCESS_READ_WRITE)
    {
        static_assert(sizeof(F) == sizeof(M) && std::is_trivially_copyable_v<F>, "one layout for both");
        return varAt<M>(memberOffset(member), name, access);
    }

    // A member of type M at a byte offset in the record: for fields that two
    // names share and for parts of a member.
    template <class M>
    SQClassDef& varAt(std::size_t offset, const SQChar* name, unsigned short access = VAR_ACCESS_READ_WRITE)
    {
        VarRef descriptor = describe<M>(reinterpret_cast<void*>(offset), access);
        descriptor.resolveOwner = &resolveMemberOwner<T>;
        registerVar(newClass, name, descriptor);
        return *this;
    }

    // A class-level value at a fixed address, read-only; a read gives a copy.
    template <class M>
    SQClassDef& staticVar(const M* address, const SQChar* name)
    {
        registerVar(newClass, name,
                    describe<M>(const_cast<M*>(address), VAR_ACCESS_READ_ONLY | VAR_ACCESS_STATIC));
        return *this;
    }

    // A constant held in the descriptor itself (integers, bools, texts).
    SQClassDef& constant(SQInteger value, const SQChar* name)
    {
        registerVar(newClass, name,
                    VarRef(reinterpret_cast<void*>(value), VAR_TYPE_INT, nullptr, nullptr,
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
    static VarRef describe(void* where, unsigned short access)
    {
        using V = std::remove_cv_t<M>;
        if constexpr (std::is_same_v<V, bool>) {
            return VarRef(where, VAR_TYPE_BOOL, nullptr, nullptr, sizeof(V), access, "bool");
        } else if constexpr (std::is_integral_v<V>) {
            VarRef descriptor(where, VAR_TYPE_INT, nullptr, nullptr, sizeof(V), access,
                              sizeof(V) == 1 ? "qe::u8" : "int");
            descriptor.isUnsigned = std::is_unsigned_v<V>;
            return descriptor;
        } else if constexpr (std::is_enum_v<V>) {
            static_assert(sizeof(V) == 4, "enumerations are bound as 32-bit integers");
            return VarRef(where, VAR_TYPE_INT, nullptr, nullptr, sizeof(V), access, "int");
        } else if constexpr (std::is_same_v<V, float>) {
            return VarRef(where, VAR_TYPE_FLOAT, nullptr, nullptr, sizeof(V), access, "float");
        } else if constexpr (std::is_array_v<V> && std::is_same_v<std::remove_extent_t<V>, char>) {
            return VarRef(where, VAR_TYPE_STRING, nullptr, nullptr, sizeof(V), access, "string");
        } else if constexpr (std::is_array_v<V>) {
            // Plain storage that scripts may only hand on: its address, read-only.
            static_assert(std::is_arithmetic_v<std::remove_all_extents_t<V>>,
                          "arrays of pointers or objects are not exposed");
            return VarRef(where, VAR_TYPE_USER_POINTER, nullptr, nullptr, sizeof(V),
                          access | VAR_ACCESS_READ_ONLY, "SQUserPointer");
        } else {
            static_assert(!std::is_pointer_v<V>, "pointer members are not exposed to scripts");
            static_assert(std::is_class_v<V> && !isEngineClass<V>, "members are values of value classes");
            VarRef descriptor(where, VAR_TYPE_INSTANCE, &ClassType<V>::copy, ClassType<V>::type(),
                              sizeof(V), access, ClassType<V>::name);
            descriptor.memberClass = &ClassType<V>::scriptClass;
            descriptor.makeCopy = &OwnedValue<V>::copyOf;
            return descriptor;
        }
    }

    HSQUIRRELVM vm_;
    const SQChar* name_;

public:
    SquirrelObject newClass;
};

// ---------------------------------------------------------------- engine class frame

// The script name of a bound engine class: each class binding specialises it.
template <class T>
struct ScriptClassName;

// The method list of one class level. Each level specialises it with
//   template <class T> static void bind(SQClassDef<T>& def)
// which first binds its base level's list, then its own names in order, so
// that every class carries all its levels' methods, base first.
template <class Level>
struct MethodList;

template <class T, class Level>
void bindMethods(SQClassDef<T>& def)
{
    MethodList<Level>::template bind<T>(def);
}

// Defines the script class of an engine class: its class, constructor and
// instance set-up, then its own level's method list.
template <class T>
void defineScriptClass()
{
    SQClassDef<T> def(ScriptClassName<T>::value);
    bindMethods<T, T>(def);
}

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
