/*
 * Connects engine objects to Squirrel classes. It creates tagged script classes in the root table,
 * makes instances that carry a native pointer and a release hook, and reads those pointers back
 * with type-tag checks. Engine class tags are kept in a set, so an instance of any engine class
 * can be recognised by walking its class's bases. Value slots refer either to storage inside a
 * script instance, kept alive by a VM reference to the instance that owns it, or to an offset into
 * an engine object. Bound engine classes are registered by C++ type, and pushing an object looks
 * up the class of its dynamic type, caching the result per VM generation.
 */
#include "SquirrelBind.h"

#include <cstdint>
#include <map>
#include <set>
#include <typeindex>
#include <vector>

// valueRecordOf reports the first three of these, depending on which of its checks failed.
const char* const kInvalidInstanceType = "Invalid Instance Type";
const char* const kNoNativeObject = "Instance holds no native object";
const char* const kDeadNativeObject = "Native object of the instance no longer exists";
const char* const kIncorrectArgument = "Incorrect function argument";
const char* const kConstructionFailed = "Native object could not be constructed";

namespace {

std::set<SQUserPointer>& engineTags()
{
    static std::set<SQUserPointer> tags;
    return tags;
}

// Turns a tag pointer into the integer key used in the owners table that postConstructInstance
// builds.
SQInteger tagKey(SQUserPointer tag) { return static_cast<SQInteger>(reinterpret_cast<std::intptr_t>(tag)); }

// True when the class of the instance at the index, or one of its bases,
// is an engine class.
bool hasEngineClass(HSQUIRRELVM vm, SQInteger index)
{
    // sq_getclass and each sq_getbase push onto the stack; restoring the top undoes all of them.
    const SQInteger top = sq_gettop(vm);
    bool found = false;
    if (SQ_SUCCEEDED(sq_getclass(vm, index))) {
        // Each sq_getbase pushes the base of the class on top; the walk stops once the pushed
        // value is no longer a class.
        while (!found && sq_gettype(vm, -1) == OT_CLASS) {
            SQUserPointer tag = nullptr;
            if (SQ_SUCCEEDED(sq_gettypetag(vm, -1, &tag)) && isEngineTag(tag)) found = true;
            if (SQ_FAILED(sq_getbase(vm, -1))) break;
        }
    }
    sq_settop(vm, top);
    return found;
}

}  // namespace

void registerEngineTag(SQUserPointer tag) { engineTags().insert(tag); }

// A null tag never counts as an engine tag.
bool isEngineTag(SQUserPointer tag) { return tag && engineTags().count(tag) != 0; }

// A base, if named, must already be a class in the root table; otherwise nothing is created and
// the stack is left as it was. The new class is stored in the root table under name.
bool CreateClass(HSQUIRRELVM vm, SquirrelObject& newClass, SQUserPointer typeTag, const SQChar* name,
                 const SQChar* baseName)
{
    const SQInteger top = sq_gettop(vm);
    sq_pushroottable(vm);
    sq_pushstring(vm, name, -1);
    bool hasBase = false;
    if (baseName) {
        sq_pushstring(vm, baseName, -1);
        // Stack: root, name, baseName. sq_get on the root replaces baseName with the value found
        // for it.
        if (SQ_FAILED(sq_get(vm, -3)) || sq_gettype(vm, -1) != OT_CLASS) {
            sq_settop(vm, top);
            return false;
        }
        hasBase = true;
    }
    if (SQ_FAILED(sq_newclass(vm, hasBase ? SQTrue : SQFalse))) {
        sq_settop(vm, top);
        return false;
    }
    // The handle takes its reference before sq_newslot pops the class.
    newClass.AttachToStackObject(vm, -1);
    sq_settypetag(vm, -1, typeTag);
    // Stack: root, name, class, so the slot goes into the root table.
    if (SQ_FAILED(sq_newslot(vm, -3, SQFalse))) {
        sq_settop(vm, top);
        return false;
    }
    sq_settop(vm, top);
    return true;
}

// Ensures "__ot" exists and appends this class to whatever array "__ca" holds, creating the array
// when "__ca" is missing or not an array. Each call appends one entry, in call order.
void setupClassHierarchy(SquirrelObject& classObject)
{
    if (!classObject.Exists("__ot")) classObject.SetValue("__ot", SquirrelVM::CreateTable());
    SquirrelObject classes = classObject.GetValue("__ca");
    if (classes.GetType() != OT_ARRAY) {
        classes = SquirrelVM::CreateArray(0);
        classObject.SetValue("__ca", classes);
    }
    classes.ArrayAppend(classObject);
    classObject.SetValue("__ci", SQInteger(-1));
}

// Release hook for ScriptObjectRef. A ref with owned false is only deleted. The weak reference
// gives null once the object is gone, so a destroyed object is never released.
SQInteger releaseObjectRef(SQUserPointer pointer, SQInteger)
{
    auto* ref = static_cast<ScriptObjectRef*>(pointer);
    if (!ref) return 0;
    if (ref->owned) {
        // Gives back the creation reference: the object goes unless native code
        // took one of its own.
        if (qe::Object* object = ref->object.get()) object->release();
    }
    delete ref;
    return 0;
}

// The class is fetched from the root table with rawget, so no delegate lookup takes place. On
// success only the new instance is left above the previous top.
bool CreateNativeClassInstance(HSQUIRRELVM vm, const SQChar* className, SQUserPointer pointer,
                               SQRELEASEHOOK hook)
{
    const SQInteger top = sq_gettop(vm);
    sq_pushroottable(vm);
    sq_pushstring(vm, className, -1);
    if (SQ_FAILED(sq_rawget(vm, -2)) || sq_gettype(vm, -1) != OT_CLASS || SQ_FAILED(sq_createinstance(vm, -1))) {
        sq_settop(vm, top);
        return false;
    }
    sq_setinstanceup(vm, -1, pointer);
    sq_setreleasehook(vm, -1, hook);
    // Leave only the instance.
    sq_remove(vm, -2);
    sq_remove(vm, -2);
    return true;
}

// An invalid handle fails with nothing pushed; on success exactly one instance is pushed.
bool CreateNativeClassInstance(HSQUIRRELVM vm, const ScriptClassHandle& handle, SQUserPointer pointer,
                               SQRELEASEHOOK hook)
{
    if (!handle.valid()) return false;
    sq_pushobject(vm, handle.classObject.GetObjectHandle());
    if (SQ_FAILED(sq_createinstance(vm, -1))) {
        sq_pop(vm, 1);
        return false;
    }
    sq_setinstanceup(vm, -1, pointer);
    sq_setreleasehook(vm, -1, hook);
    sq_remove(vm, -2);
    return true;
}

// Calls the class with the root table as this, which constructs an instance through the script
// constructor; the pushed return value is the instance.
bool CreateConstructNativeClassInstance(HSQUIRRELVM vm, const SQChar* className)
{
    const SQInteger top = sq_gettop(vm);
    sq_pushroottable(vm);
    sq_pushstring(vm, className, -1);
    if (SQ_FAILED(sq_get(vm, -2)) || sq_gettype(vm, -1) != OT_CLASS) {
        sq_settop(vm, top);
        return false;
    }
    sq_pushroottable(vm);
    if (SQ_FAILED(sq_call(vm, 1, SQTrue, SQTrue))) {
        sq_settop(vm, top);
        return false;
    }
    // Stack: root, class, instance.
    sq_remove(vm, -2);
    sq_remove(vm, -2);
    return true;
}

// A matching type tag gives OwnClass; an instance of any other engine class in its hierarchy gives
// OtherClass with the untyped pointer; anything else gives None and null. The pointer can itself
// be null, as for an instance pushed with no object.
ScriptObjectRef* engineRefOf(HSQUIRRELVM vm, SQInteger index, SQUserPointer typeTag, EngineInstance& kind)
{
    kind = EngineInstance::None;
    if (sq_gettype(vm, index) != OT_INSTANCE) return nullptr;
    SQUserPointer pointer = nullptr;
    if (SQ_SUCCEEDED(sq_getinstanceup(vm, index, &pointer, typeTag))) {
        kind = EngineInstance::OwnClass;
        return static_cast<ScriptObjectRef*>(pointer);
    }
    // A failed tag check leaves an error in the VM; clearing it keeps it from surfacing later.
    sq_reseterror(vm);
    // An instance of another engine class: the object's dynamic type decides.
    if (hasEngineClass(vm, index)) {
        kind = EngineInstance::OtherClass;
        pointer = nullptr;
        // A null type tag makes sq_getinstanceup skip the tag check.
        sq_getinstanceup(vm, index, &pointer, nullptr);
        return static_cast<ScriptObjectRef*>(pointer);
    }
    return nullptr;
}

// Null for a value that is not an instance, or an instance of another class.
ValueSlot* valueSlotOf(HSQUIRRELVM vm, SQInteger index, SQUserPointer typeTag)
{
    SQUserPointer pointer = nullptr;
    if (SQ_FAILED(sq_getinstanceup(vm, index, &pointer, typeTag))) {
        sq_reseterror(vm);
        return nullptr;
    }
    return static_cast<ValueSlot*>(pointer);
}

unsigned char* valueRecordOf(HSQUIRRELVM vm, SQInteger index, SQUserPointer typeTag, const char*& error)
{
    // error starts at the type failure and is overwritten by each later check, so it always names
    // the first check that failed.
    error = kInvalidInstanceType;
    if (sq_gettype(vm, index) != OT_INSTANCE) return nullptr;
    SQUserPointer pointer = nullptr;
    if (SQ_FAILED(sq_getinstanceup(vm, index, &pointer, typeTag))) {
        sq_reseterror(vm);
        return nullptr;
    }
    if (!pointer) {
        error = kNoNativeObject;
        return nullptr;
    }
    unsigned char* record = static_cast<ValueSlot*>(pointer)->record();
    if (!record) error = kDeadNativeObject;
    return record;
}

// True only when this (stack index 1) is an instance of the tagged class whose user pointer is
// still null, that is, an instance no native object has been attached to yet.
bool constructsOwnClass(HSQUIRRELVM vm, SQUserPointer typeTag)
{
    SQUserPointer pointer = nullptr;
    if (sq_gettype(vm, 1) == OT_INSTANCE && SQ_SUCCEEDED(sq_getinstanceup(vm, 1, &pointer, typeTag))) {
        return pointer == nullptr;
    }
    sq_reseterror(vm);
    return false;
}

// The owners table maps tagKey(typeTag), and that of every "__ca" class but the last, to the same
// pointer: with three classes in "__ca", entries 0 and 1 and typeTag get keys. The pointer and
// hook are set last.
SQInteger postConstructInstance(HSQUIRRELVM vm, SQUserPointer typeTag, SQUserPointer pointer, SQRELEASEHOOK hook)
{
    const SQInteger top = sq_gettop(vm);
    // The object tables of the class hierarchy are kept for scripts that read
    // them; native code never takes an object from them (scripts can write
    // them), only from the instance's own pointer.
    SquirrelObject instance;
    instance.AttachToStackObject(vm, 1);
    SquirrelObject owners = SquirrelVM::CreateTable();
    owners.SetUserPointer(tagKey(typeTag), pointer);
    const SquirrelObject classes = instance.GetValue("__ca");
    const SQInteger count = classes.Len();
    for (SQInteger i = 0; i + 1 < count; ++i) {
        owners.SetUserPointer(tagKey(classes.GetValue(i).GetTypeTag()), pointer);
    }
    instance.SetValue("__ot", owners);
    instance.SetValue("__ci", SquirrelObject());
    sq_setinstanceup(vm, 1, pointer);
    sq_setreleasehook(vm, 1, hook);
    sq_settop(vm, top);
    return 1;
}

// ---------------------------------------------------------------- value slots

ValueSlot::~ValueSlot()
{
    // The script owner of a view goes back to the VM it came from, unless
    // that VM is closing or gone (it frees everything itself then).
    if (holdsOwner_ && SquirrelVM::GetVMPtr() && ownerGeneration_ == SquirrelVM::generation()) {
        // The generation check keeps a newer VM from getting a release for a reference that it
        // never added.
        sq_release(SquirrelVM::GetVMPtr(), &owner_);
    }
}

// An engine view keeps the parent's object and adds the offset, so a parent at offset 16 and
// offset 8 give 24. A storage view points into the parent's data and takes a VM reference on the
// owner, which the destructor gives back.
ValueSlot* ValueSlot::viewInto(const ValueSlot& parent, HSQOBJECT parentInstance, std::size_t offset)
{
    auto* view = new ValueSlot();
    if (parent.engineView_) {
        view->engineView_ = true;
        view->engineObject_ = parent.engineObject_;
        view->engineOffset_ = parent.engineOffset_ + offset;
        return view;
    }
    // A view of a view holds the instance that owns the storage itself.
    view->data_ = parent.data_ + offset;
    view->owner_ = parent.holdsOwner_ ? parent.owner_ : parentInstance;
    view->ownerGeneration_ = SquirrelVM::generation();
    view->holdsOwner_ = true;
    sq_addref(SquirrelVM::GetVMPtr(), &view->owner_);
    return view;
}

// No VM reference is taken here, so this view does not depend on any VM generation.
ValueSlot* ValueSlot::viewIntoObject(qe::Object* object, std::size_t offset)
{
    auto* view = new ValueSlot();
    view->engineView_ = true;
    view->engineObject_.reset(object);
    view->engineOffset_ = offset;
    return view;
}

// Deleting the slot runs its destructor, which gives back any owner reference.
SQInteger releaseValueSlot(SQUserPointer pointer, SQInteger)
{
    delete static_cast<ValueSlot*>(pointer);
    return 0;
}

bool pushValueSlot(HSQUIRRELVM vm, const ScriptClassHandle& handle, ValueSlot* slot)
{
    // On failure the slot is deleted here, so the caller must never use it after a false result.
    if (!CreateNativeClassInstance(vm, handle, slot, &releaseValueSlot)) {
        delete slot;
        return false;
    }
    return true;
}

// Records the VM generation when the class was captured, together with the class and its name.
void rememberScriptClass(ScriptClassHandle& handle, const SquirrelObject& classObject, const SQChar* name)
{
    handle.classObject = classObject;
    handle.generation = SquirrelVM::generation();
    handle.name = name;
}

// ---------------------------------------------------------------- bound engine classes

namespace {

// classes maps a C++ type to its bound entry; resolved caches lookups by dynamic type and is
// cleared on every registration and every VM generation change.
struct BoundClassRegistry {
    std::map<std::type_index, const BoundEngineClass*> classes;
    // Dynamic type -> class it is pushed as (null: none fits).
    std::map<std::type_index, const BoundEngineClass*> resolved;
    unsigned resolvedGeneration = 0;
};

BoundClassRegistry& boundClasses()
{
    static BoundClassRegistry registry;
    return registry;
}

// The bound class the object belongs to that derives from every other one it
// belongs to.
const BoundEngineClass* mostDerivedBoundClass(qe::Object* object)
{
    // Collects every bound class with a valid script class that the object is an instance of.
    std::vector<const BoundEngineClass*> fitting;
    for (const auto& [type, entry] : boundClasses().classes) {
        if (entry->scriptClass->valid() && entry->isInstance(object)) fitting.push_back(entry);
    }
    for (const BoundEngineClass* candidate : fitting) {
        bool derivesFromAll = true;
        for (const BoundEngineClass* other : fitting) {
            // other->catchesNull(candidate->throwNull) is the test of candidate deriving from
            // other. If A and B fit and B derives from A, B is chosen; two unrelated fitting
            // classes give null.
            if (other != candidate && !other->catchesNull(candidate->throwNull)) {
                derivesFromAll = false;
                break;
            }
        }
        if (derivesFromAll) return candidate;
    }
    return nullptr;
}

}  // namespace

void registerBoundEngineClass(const BoundEngineClass& entry)
{
    BoundClassRegistry& registry = boundClasses();
    // Registering the same type again replaces the entry. Only the pointer is stored, so the entry
    // must outlive the registry.
    registry.classes[std::type_index(*entry.type)] = &entry;
    registry.resolved.clear();
}

const BoundEngineClass* boundClassOf(qe::Object* object)
{
    BoundClassRegistry& registry = boundClasses();
    // A new VM generation invalidates cached results, since the validity of script classes is tied
    // to the VM.
    if (registry.resolvedGeneration != SquirrelVM::generation()) {
        registry.resolved.clear();
        registry.resolvedGeneration = SquirrelVM::generation();
    }
    // typeid on the dereferenced object gives its dynamic type; object must not be null, which
    // pushEngineObject ensures.
    const std::type_index type(typeid(*object));
    const auto found = registry.resolved.find(type);
    if (found != registry.resolved.end()) return found->second;
    const auto exact = registry.classes.find(type);
    // An exact type match with a valid script class wins; otherwise the most-derived search runs,
    // and a null answer is cached as well.
    const BoundEngineClass* entry = exact != registry.classes.end() && exact->second->scriptClass->valid()
                                        ? exact->second
                                        : mostDerivedBoundClass(object);
    registry.resolved[type] = entry;
    return entry;
}

bool pushEngineObject(HSQUIRRELVM vm, qe::Object* object, const ScriptClassHandle& declared)
{
    // A null object becomes an instance of the declared class with no pointer and no hook.
    if (!object) return CreateNativeClassInstance(vm, declared, nullptr, nullptr);
    const BoundEngineClass* entry = boundClassOf(object);
    if (!entry) return false;
    // The ref is borrowed (owned false), so the instance never releases the object.
    auto* ref = new ScriptObjectRef{qe::WeakRef<qe::Object>(object), false};
    if (!CreateNativeClassInstance(vm, *entry->scriptClass, ref, &releaseObjectRef)) {
        delete ref;
        return false;
    }
    return true;
}

void registerBoundClosure(SquirrelObject& target, const SQChar* name, SQFUNCTION dispatch, const void* pointer,
                          std::size_t size)
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    const SQInteger top = sq_gettop(vm);
    sq_pushobject(vm, target.GetObjectHandle());
    sq_pushstring(vm, name, -1);
    // The size bytes at pointer are copied into a userdata that becomes the closure's one free
    // variable, for dispatch to read.
    void* data = sq_newuserdata(vm, static_cast<SQUnsignedInteger>(size));
    std::memcpy(data, pointer, size);
    // Binding one free variable pops the userdata; the closure then goes into target under name.
    sq_newclosure(vm, dispatch, 1);
    sq_setnativeclosurename(vm, -1, name);
    sq_newslot(vm, -3, SQFalse);
    sq_settop(vm, top);
}
