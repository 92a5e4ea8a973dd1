// How the global functions of the mission scripts meet the binding layer:
// task arguments and task results by their script class, the stand-in of a
// function whose native is not in the game yet, and the script view of a
// native signature ("int, Vec3 -> bool") that the registration table shows.
#pragma once

#include "SquirrelBindArgs.h"
#include "qeTypes.h"

#include <string>

// The task classes that global functions take and return. Natives that use
// the object itself include the class's own header.
class TaskObjectBase;
class TaskCharacter;
class TaskPlayer;
class TaskAttackBase;
class TaskAttackFound;
class TaskBackground;

// The script class a task argument or result is seen as.
template <class T>
struct TaskClassName;
template <>
struct TaskClassName<TaskObjectBase> {
    static constexpr const char* value = "TaskObjectBase";
};
template <>
struct TaskClassName<TaskCharacter> {
    static constexpr const char* value = "TaskCharacter";
};
template <>
struct TaskClassName<TaskPlayer> {
    static constexpr const char* value = "TaskPlayer";
};
template <>
struct TaskClassName<TaskAttackBase> {
    static constexpr const char* value = "TaskAttackBase";
};
template <>
struct TaskClassName<TaskAttackFound> {
    static constexpr const char* value = "TaskAttackFound";
};
template <>
struct TaskClassName<TaskBackground> {
    static constexpr const char* value = "TaskBackground";
};

// A task argument. The script passes an instance of exactly this class (an
// instance of another task class is refused even when its task derives from
// T); an instance that holds no task ("NullChara") or whose task has gone
// arrives as an empty argument, which every native checks before use.
template <class T>
class TaskArg {
public:
    using ownScriptArg = void;

    explicit TaskArg(qe::Object* object = nullptr) : object_(object) {}

    bool empty() const { return object_ == nullptr; }
    qe::Object* object() const { return object_; }
    // The task as its class; the class's header must be included.
    template <class U = T>
    U* get() const
    {
        return static_cast<U*>(object_);
    }

private:
    qe::Object* object_;
};

// A task result: an instance of exactly the class T that refers to the task
// without owning it, or holds nothing when the task is null.
template <class T>
struct TaskRef {
    qe::Object* object = nullptr;

    static SQInteger pushResult(HSQUIRRELVM vm, const TaskRef& result)
    {
        ScriptObjectRef* ref =
            result.object ? new ScriptObjectRef{qe::WeakRef<qe::Object>(result.object), false} : nullptr;
        SQRELEASEHOOK hook = ref ? &releaseObjectRef : nullptr;
        const ScriptClassHandle& handle = ClassType<T>::scriptClass;
        const bool created = handle.valid() ? CreateNativeClassInstance(vm, handle, ref, hook)
                                            : CreateNativeClassInstance(vm, TaskClassName<T>::value, ref, hook);
        if (!created) {
            delete ref;
            throw SquirrelError("Push(): could not create INSTANCE (check registration name)");
        }
        return 1;
    }
};

template <class T>
struct ScriptArg<TaskArg<T>> {
    static bool match(HSQUIRRELVM vm, SQInteger index, const HSQOBJECT& object)
    {
        if (object._type != OT_INSTANCE) return false;
        EngineInstance kind = EngineInstance::None;
        engineRefOf(vm, index, engineClassTag<T>(), kind);
        return kind == EngineInstance::OwnClass;
    }
    static TaskArg<T> get(HSQUIRRELVM vm, SQInteger index, const HSQOBJECT&)
    {
        EngineInstance kind = EngineInstance::None;
        ScriptObjectRef* ref = engineRefOf(vm, index, engineClassTag<T>(), kind);
        if (kind != EngineInstance::OwnClass) throw SquirrelError("GetInstance: Invalid argument type");
        return TaskArg<T>(ref ? ref->object.get() : nullptr);
    }
};

// ---------------------------------------------------------------- script view of a signature

template <class P>
struct ScriptKind;
template <>
struct ScriptKind<void> {
    static const char* name() { return "-"; }
};
template <>
struct ScriptKind<bool> {
    static const char* name() { return "bool"; }
};
template <>
struct ScriptKind<qe::s32> {
    static const char* name() { return "int"; }
};
template <>
struct ScriptKind<qe::f32> {
    static const char* name() { return "float"; }
};
template <>
struct ScriptKind<const char*> {
    static const char* name() { return "string"; }
};
template <class T>
struct ScriptKind<TaskArg<T>> {
    static const char* name() { return TaskClassName<T>::value; }
};
template <class T>
struct ScriptKind<TaskRef<T>> {
    static const char* name() { return TaskClassName<T>::value; }
};
// Value classes: the name they were registered under ("?" before that).
template <class T>
struct ScriptKind {
    using V = std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<T>>>;
    static const char* name() { return ClassType<V>::name ? ClassType<V>::name : "?"; }
};

template <class Signature>
struct ScriptSignature;

template <class R, class... P>
struct ScriptSignature<R(P...)> {
    // "int, Vec3 -> bool"; "-" for no parameters or no result.
    static std::string text()
    {
        std::string parameters;
        ((parameters += (parameters.empty() ? "" : ", "), parameters += ScriptKind<P>::name()), ...);
        return (parameters.empty() ? std::string("-") : parameters) + " -> " + ScriptKind<R>::name();
    }
};
