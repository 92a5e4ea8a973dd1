// Script binding, class definition: the script classes of native types with
// their constructors, methods, variables and constants.
#pragma once

#include "SquirrelBindArgs.h"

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
