/*
 * The untemplated half of the script binding. Engine-class tags sit in one process-wide set that
 * lookups consult. Class creation makes a tagged class in the root table and gives it owner-table,
 * class-array and construct-index slots. Construction then either gives the instance an owner
 * table keyed by the tags of its listed classes, or adds an ancestor's object to a table that
 * already exists. Lookups find an instance's native pointer through its class tag first, then its
 * owner table, then its class chain.
 */
#include "SquirrelBind.h"

#include <cstdint>
#include <set>

const char* const kInvalidInstanceType = "Invalid Instance Type";
const char* const kNoNativeObject = "Instance holds no native object";
const char* const kDeadNativeObject = "Native object of the instance no longer exists";
const char* const kIncorrectArgument = "Incorrect function argument";

namespace {

std::set<SQUserPointer>& engineTags()
{
    // The set is built on first use, so registrations made while other files are being statically
    // initialised still find it.
    static std::set<SQUserPointer> tags;
    return tags;
}

// Tags become integer keys of the owner table; the pointer's value itself is the key.
SQInteger tagKey(SQUserPointer tag) { return static_cast<SQInteger>(reinterpret_cast<std::intptr_t>(tag)); }

// The object that an ancestor's constructor made, kept alive by a userdata.
struct AncestorObject {
    SQUserPointer pointer;
    SQRELEASEHOOK hook;
};

// True when the class of the instance at the index, or one of its bases,
// is an engine class.
bool hasEngineClass(HSQUIRRELVM vm, SQInteger index)
{
    const SQInteger top = sq_gettop(vm);
    bool found = false;
    if (SQ_SUCCEEDED(sq_getclass(vm, index))) {
        // Walks from the instance's class up through its bases, each sq_getbase pushing the next
        // one. The walk ends at a class with a registered tag, when sq_getbase fails, or when the
        // pushed value is no longer a class.
        while (!found && sq_gettype(vm, -1) == OT_CLASS) {
            SQUserPointer tag = nullptr;
            if (SQ_SUCCEEDED(sq_gettypetag(vm, -1, &tag)) && isEngineTag(tag)) found = true;
            if (SQ_FAILED(sq_getbase(vm, -1))) break;
        }
    }
    // Every class the walk pushed is dropped in this one step.
    sq_settop(vm, top);
    return found;
}

}  // namespace

void registerEngineTag(SQUserPointer tag) { engineTags().insert(tag); }

// A null tag never counts, even if it was registered.
bool isEngineTag(SQUserPointer tag) { return tag && engineTags().count(tag) != 0; }

bool CreateClass(HSQUIRRELVM vm, SquirrelObject& newClass, SQUserPointer typeTag, const SQChar* name,
                 const SQChar* baseName)
{
    const SQInteger top = sq_gettop(vm);
    sq_pushroottable(vm);
    sq_pushstring(vm, name, -1);
    bool hasBase = false;
    if (baseName) {
        sq_pushstring(vm, baseName, -1);
        // The stack holds root, name and base name, so -3 is the root table. A missing base or a
        // value that is not a class aborts with the stack restored.
        if (SQ_FAILED(sq_get(vm, -3)) || sq_gettype(vm, -1) != OT_CLASS) {
            sq_settop(vm, top);
            return false;
        }
        hasBase = true;
    }
    // With a base on the stack, sq_newclass takes it and derives the new class from it.
    if (SQ_FAILED(sq_newclass(vm, hasBase ? SQTrue : SQFalse))) {
        sq_settop(vm, top);
        return false;
    }
    newClass.AttachToStackObject(vm, -1);
    sq_settypetag(vm, -1, typeTag);
    // With root, name and class on the stack, the new class is stored in the root table under its
    // name.
    if (SQ_FAILED(sq_newslot(vm, -3, SQFalse))) {
        sq_settop(vm, top);
        return false;
    }
    sq_settop(vm, top);
    return true;
}

void setupClassHierarchy(SquirrelObject& classObject)
{
    // Each slot is made only when missing. When __ca already holds an array, this class is
    // appended after the classes already listed, so the last entry is always the class being set
    // up.
    if (!classObject.Exists("__ot")) classObject.SetValue("__ot", SquirrelVM::CreateTable());
    SquirrelObject classes = classObject.GetValue("__ca");
    if (classes.GetType() != OT_ARRAY) {
        classes = SquirrelVM::CreateArray(0);
        classObject.SetValue("__ca", classes);
    }
    classes.ArrayAppend(classObject);
    // A __ci of -1 marks an instance that has not been constructed yet; postConstructInstance
    // reads it and then clears it on the instance.
    classObject.SetValue("__ci", SQInteger(-1));
}

SQInteger releaseObjectRef(SQUserPointer pointer, SQInteger)
{
    auto* ref = static_cast<ScriptObjectRef*>(pointer);
    if (!ref) return 0;
    // Only objects made by a script constructor carry the creation reference; for borrowed objects
    // only the ref itself is freed.
    if (ref->owned) {
        // Gives back the creation reference: the object goes unless native code
        // took one of its own.
        if (qe::Object* object = ref->object.get()) object->release();
    }
    delete ref;
    return 0;
}

SQInteger releaseUserDataInstance(SQUserPointer pointer, SQInteger)
{
    const auto* held = static_cast<const AncestorObject*>(pointer);
    // This runs when the owner table's userdata is collected and hands the ancestor's object to
    // its own hook; it does nothing when a part is missing.
    if (held && held->hook && held->pointer) held->hook(held->pointer, 0);
    return 0;
}

bool CreateNativeClassInstance(HSQUIRRELVM vm, const SQChar* className, SQUserPointer pointer,
                               SQRELEASEHOOK hook)
{
    const SQInteger top = sq_gettop(vm);
    sq_pushroottable(vm);
    sq_pushstring(vm, className, -1);
    // sq_rawget skips delegates, so only a class stored directly in the root table is used.
    // sq_createinstance makes the instance without running its constructor.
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
    // Calling the class with the root table as this runs its constructor and pushes the new
    // instance as the result.
    if (SQ_FAILED(sq_call(vm, 1, SQTrue, SQTrue))) {
        sq_settop(vm, top);
        return false;
    }
    // Stack: root, class, instance.
    sq_remove(vm, -2);
    sq_remove(vm, -2);
    return true;
}

SQUserPointer findInOwnerTable(HSQUIRRELVM vm, SQInteger index, SQUserPointer typeTag)
{
    if (sq_gettype(vm, index) != OT_INSTANCE) return nullptr;
    const SQInteger top = sq_gettop(vm);
    // A negative index is made absolute first because the pushes below shift relative positions:
    // with a top of 5, index -1 becomes 5.
    const SQInteger instance = index < 0 ? top + index + 1 : index;
    SQUserPointer pointer = nullptr;
    sq_pushstring(vm, "__ot", -1);
    if (SQ_SUCCEEDED(sq_get(vm, instance)) && sq_gettype(vm, -1) == OT_TABLE) {
        // The key is the tag's integer value, the same key that postConstructInstance writes.
        sq_pushinteger(vm, tagKey(typeTag));
        if (SQ_SUCCEEDED(sq_rawget(vm, -2)) && sq_gettype(vm, -1) == OT_USERPOINTER) {
            sq_getuserpointer(vm, -1, &pointer);
        }
    }
    sq_settop(vm, top);
    return pointer;
}

ScriptObjectRef* engineRefOf(HSQUIRRELVM vm, SQInteger index, SQUserPointer typeTag, EngineInstance& kind)
{
    kind = EngineInstance::None;
    SQUserPointer pointer = nullptr;
    // A tagged sq_getinstanceup succeeds only when the instance's class or one of its bases
    // carries that tag.
    if (SQ_SUCCEEDED(sq_getinstanceup(vm, index, &pointer, typeTag))) {
        kind = EngineInstance::OwnClass;
        return static_cast<ScriptObjectRef*>(pointer);
    }
    // The failed tagged lookup leaves an error in the VM, which is cleared before the other routes
    // are tried.
    sq_reseterror(vm);
    if (sq_gettype(vm, index) != OT_INSTANCE) return nullptr;
    if (SQUserPointer listed = findInOwnerTable(vm, index, typeTag)) {
        kind = EngineInstance::OtherClass;
        return static_cast<ScriptObjectRef*>(listed);
    }
    // An instance of another engine class: the object's dynamic type decides.
    if (hasEngineClass(vm, index)) {
        kind = EngineInstance::OtherClass;
        pointer = nullptr;
        // A null tag takes the native pointer without any type check; instanceTarget then checks
        // the object's dynamic type.
        sq_getinstanceup(vm, index, &pointer, nullptr);
        return static_cast<ScriptObjectRef*>(pointer);
    }
    return nullptr;
}

bool constructsOwnClass(HSQUIRRELVM vm, SQUserPointer typeTag)
{
    SQUserPointer pointer = nullptr;
    // Slot 1 is the instance the constructor was called on. It counts only when its class or a
    // base carries the tag.
    if (sq_gettype(vm, 1) == OT_INSTANCE && SQ_SUCCEEDED(sq_getinstanceup(vm, 1, &pointer, typeTag))) return true;
    sq_reseterror(vm);
    return false;
}

SQInteger postConstructInstance(HSQUIRRELVM vm, SQUserPointer typeTag, SQUserPointer pointer, SQRELEASEHOOK hook)
{
    const SQInteger top = sq_gettop(vm);
    SquirrelObject instance;
    instance.AttachToStackObject(vm, 1);
    const SquirrelObject index = instance.GetValue("__ci");
    // An instance not yet constructed still reads the -1 that setupClassHierarchy put on its
    // class.
    if (index.GetType() == OT_INTEGER && index.ToInteger() == -1) {
        // Constructed as the class itself: every listed class finds the object.
        SquirrelObject owners = SquirrelVM::CreateTable();
        owners.SetUserPointer(tagKey(typeTag), pointer);
        const SquirrelObject classes = instance.GetValue("__ca");
        const SQInteger count = classes.Len();
        // The loop stops before the last entry of __ca; with three listed classes, the first two
        // get entries besides typeTag.
        for (SQInteger i = 0; i + 1 < count; ++i) {
            owners.SetUserPointer(tagKey(classes.GetValue(i).GetTypeTag()), pointer);
        }
        instance.SetValue("__ot", owners);
        // Clearing __ci on the instance sends constructor calls of its ancestors to the branch
        // below.
        instance.SetValue("__ci", SquirrelObject());
        sq_setinstanceup(vm, 1, pointer);
        sq_setreleasehook(vm, 1, hook);
    } else {
        // An ancestor of an instance that already has its table: the table
        // lists the object and keeps it until the instance goes.
        SquirrelObject owners = instance.GetValue("__ot");
        if (owners.GetType() == OT_TABLE) {
            owners.SetUserPointer(tagKey(typeTag), pointer);
            sq_pushobject(vm, owners.GetObjectHandle());
            auto* held = static_cast<AncestorObject*>(sq_newuserdata(vm, sizeof(AncestorObject)));
            *held = AncestorObject{pointer, hook};
            sq_setreleasehook(vm, -1, &releaseUserDataInstance);
            sq_push(vm, -1);  // the userdata is its own key
            // The userdata is both key and value in the owner table, so it lives as long as the
            // table; its release hook then passes the object to the ancestor's hook.
            sq_newslot(vm, -3, SQFalse);
        } else if (hook) {
            // Without an owner table the object has nowhere to be kept, so it is released at once
            // through its hook.
            hook(pointer, 0);
        }
    }
    sq_settop(vm, top);
    return 1;
}

void registerBoundClosure(SquirrelObject& target, const SQChar* name, SQFUNCTION dispatch, const void* pointer,
                          std::size_t size)
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    const SQInteger top = sq_gettop(vm);
    sq_pushobject(vm, target.GetObjectHandle());
    sq_pushstring(vm, name, -1);
    void* data = sq_newuserdata(vm, static_cast<SQUnsignedInteger>(size));
    // The function or member pointer is copied byte for byte into the userdata. That userdata
    // becomes the closure's one free variable, which boundPointer reads back from the top of the
    // stack.
    std::memcpy(data, pointer, size);
    sq_newclosure(vm, dispatch, 1);
    sq_setnativeclosurename(vm, -1, name);
    sq_newslot(vm, -3, SQFalse);
    sq_settop(vm, top);
}
