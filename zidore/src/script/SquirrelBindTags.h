// Script binding, type tags and slots: which script class a native type is,
// what value and engine-class instances hold, and where an instance keeps
// its native object.
#pragma once

#include "SquirrelObject.h"
#include "SquirrelTypeTag.h"
#include "SquirrelVarRef.h"
#include "qeObject.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

// ---------------------------------------------------------------- type tags

// The tag of an engine class: its own. The class may still be incomplete
// where only its tag is needed (task arguments).
template <class T>
SQUserPointer engineClassTag()
{
    return const_cast<char*>(&TypeTagAnchor<T>::anchor);
}

// The tag of a value class: its declared leader's.
template <class T>
SQUserPointer valueClassTag()
{
    static_assert(HasTagDeclaration<T>::value,
                  "a value class bound to scripts needs its QE_SCRIPT_TAG or QE_SCRIPT_TAG_GROUP visible here");
    return const_cast<char*>(&TypeTagAnchor<typename TypeTagGroup<T>::type>::anchor);
}

// The script class a native type is registered as, in the VM that registered it.
struct ScriptClassHandle {
    SquirrelObject classObject;
    unsigned generation = 0;
    const SQChar* name = nullptr;

    bool valid() const { return name && generation == SquirrelVM::generation() && !classObject.IsNull(); }
};

template <class T>
struct ClassType {
    static SQUserPointer type()
    {
        if constexpr (isEngineClass<T>) {
            return engineClassTag<T>();
        } else {
            return valueClassTag<T>();
        }
    }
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
