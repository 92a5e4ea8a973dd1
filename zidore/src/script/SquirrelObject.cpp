/*
 * Implements the handles that keep one VM object alive, and the process-wide VM that owns them.
 * Each handle records the VM generation when it takes its reference, and releases only if that
 * same VM is still open, so handles that outlive Shutdown just reset. Accessors push the object
 * and its key, make one VM call, attach any result as a new handle, and let a StackGuard restore
 * the stack top on return. Init must run before any handle takes a reference; Shutdown releases
 * the root table, bumps the generation and then closes the VM.
 */
#include "SquirrelObject.h"

#include <sqstdaux.h>
#include <sqstdblob.h>
#include <sqstdio.h>
#include <sqstdmath.h>
#include <sqstdstring.h>

#include <cstdarg>

#include <cstdio>
#include <cstring>
#include <utility>

// Heap-allocated so that Shutdown can delete it, releasing its reference, while the VM is still
// open.
SquirrelObject* SquirrelVM::root_ = nullptr;

namespace {

// Restores the VM stack top when a helper leaves.
class StackGuard {
public:
    // With no VM the guard records 0 and its destructor does nothing.
    explicit StackGuard(HSQUIRRELVM vm) : vm_(vm), top_(vm ? sq_gettop(vm) : 0) {}
    ~StackGuard()
    {
        if (vm_) sq_settop(vm_, top_);
    }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;

private:
    HSQUIRRELVM vm_;
    SQInteger top_;
};

}  // namespace

// ---------------------------------------------------------------- SquirrelObject

SquirrelObject::SquirrelObject() { sq_resetobject(&object_); }

// Takes a reference of its own on the raw object, so the caller keeps whatever reference it
// already held.
SquirrelObject::SquirrelObject(const HSQOBJECT& object) : object_(object) { addRef(); }

SquirrelObject::SquirrelObject(const SquirrelObject& other) : object_(other.object_) { addRef(); }

SquirrelObject& SquirrelObject::operator=(const SquirrelObject& other)
{
    if (this != &other) {
        // Copy-and-swap: the swapped generation travels with the old object, so the copy's
        // destructor releases it against the VM that took it.
        SquirrelObject copy(other);  // takes the new reference; releases the old one on leaving
        std::swap(object_, copy.object_);
        std::swap(vmGeneration_, copy.vmGeneration_);
    }
    return *this;
}

SquirrelObject::~SquirrelObject() { releaseRef(); }

void SquirrelObject::addRef()
{
    // Recorded even with no VM open; once a VM opens, the generation moves on and this handle will
    // never release.
    vmGeneration_ = SquirrelVM::generation();
    if (SquirrelVM::GetVMPtr()) sq_addref(SquirrelVM::GetVMPtr(), &object_);
}

void SquirrelObject::releaseRef()
{
    // After the VM closed (or a new one opened) the reference is gone with it.
    if (SquirrelVM::GetVMPtr() && vmGeneration_ == SquirrelVM::generation()) {
        sq_release(SquirrelVM::GetVMPtr(), &object_);
    }
    sq_resetobject(&object_);
}

void SquirrelObject::AttachToStackObject(SQInteger index) { AttachToStackObject(SquirrelVM::GetVMPtr(), index); }

void SquirrelObject::AttachToStackObject(HSQUIRRELVM vm, SQInteger index)
{
    HSQOBJECT taken;
    // Starts null so the handle is well defined whatever sq_getstackobj leaves in it.
    sq_resetobject(&taken);
    sq_getstackobj(vm, index, &taken);
    *this = SquirrelObject(taken);
}

// Leaves a null object; a later addRef records a fresh generation.
void SquirrelObject::Reset() { releaseRef(); }

// Tables, arrays and strings report their size; every other type, null included, gives 0.
SQInteger SquirrelObject::Len() const
{
    switch (GetType()) {
    case OT_TABLE:
    case OT_ARRAY:
    case OT_STRING: {
        HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
        StackGuard guard(vm);
        sq_pushobject(vm, object_);
        return sq_getsize(vm, -1);
    }
    default:
        return 0;
    }
}

SquirrelObject SquirrelObject::GetValue(const SQChar* key) const
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    StackGuard guard(vm);
    SquirrelObject result;
    sq_pushobject(vm, object_);
    sq_pushstring(vm, key, -1);
    // Attached before the guard pops the stack; a missing key leaves the result null.
    if (SQ_SUCCEEDED(sq_get(vm, -2))) result.AttachToStackObject(-1);
    return result;
}

SquirrelObject SquirrelObject::GetValue(SQInteger index) const
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    StackGuard guard(vm);
    SquirrelObject result;
    sq_pushobject(vm, object_);
    sq_pushinteger(vm, index);
    if (SQ_SUCCEEDED(sq_get(vm, -2))) result.AttachToStackObject(-1);
    return result;
}

namespace {

// Raw set of the pushed key/value pair into the object below them; a new slot
// for tables, an existing member for classes, instances and arrays.
bool setPushedPair(HSQUIRRELVM vm, SQObjectType type)
{
    // Tables and classes get a new slot, or an update if the key exists; arrays and instances only
    // accept keys that already exist, so the set fails otherwise.
    if (type == OT_TABLE || type == OT_CLASS) return SQ_SUCCEEDED(sq_newslot(vm, -3, SQFalse));
    return SQ_SUCCEEDED(sq_rawset(vm, -3));
}

}  // namespace

bool SquirrelObject::SetValue(const SQChar* key, const SquirrelObject& value)
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    StackGuard guard(vm);
    sq_pushobject(vm, object_);
    sq_pushstring(vm, key, -1);
    sq_pushobject(vm, value.object_);
    return setPushedPair(vm, GetType());
}

bool SquirrelObject::SetValue(SQInteger index, const SquirrelObject& value)
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    StackGuard guard(vm);
    sq_pushobject(vm, object_);
    sq_pushinteger(vm, index);
    sq_pushobject(vm, value.object_);
    return setPushedPair(vm, GetType());
}

bool SquirrelObject::SetValue(SQInteger index, const SQChar* value)
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    StackGuard guard(vm);
    sq_pushobject(vm, object_);
    sq_pushinteger(vm, index);
    sq_pushstring(vm, value, -1);
    return setPushedPair(vm, GetType());
}

bool SquirrelObject::SetValue(const SQChar* key, SQInteger value)
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    StackGuard guard(vm);
    sq_pushobject(vm, object_);
    sq_pushstring(vm, key, -1);
    sq_pushinteger(vm, value);
    return setPushedPair(vm, GetType());
}

bool SquirrelObject::SetUserPointer(SQInteger index, SQUserPointer pointer)
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    StackGuard guard(vm);
    sq_pushobject(vm, object_);
    sq_pushinteger(vm, index);
    sq_pushuserpointer(vm, pointer);
    return setPushedPair(vm, GetType());
}

SQUserPointer SquirrelObject::GetUserPointer(SQInteger index) const
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    StackGuard guard(vm);
    sq_pushobject(vm, object_);
    sq_pushinteger(vm, index);
    SQUserPointer pointer = nullptr;
    // A value of any other type yields null rather than a reinterpreted pointer.
    if (SQ_SUCCEEDED(sq_get(vm, -2)) && sq_gettype(vm, -1) == OT_USERPOINTER) {
        sq_getuserpointer(vm, -1, &pointer);
    }
    return pointer;
}

SQUserPointer SquirrelObject::NewUserData(const SQChar* key, SQInteger size, SQUserPointer typeTag)
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    StackGuard guard(vm);
    sq_pushobject(vm, object_);
    sq_pushstring(vm, key, -1);
    // The userdata sits above the key at -1, so the tag is set before the pair is stored. If
    // storing fails, the guard drops the unreferenced userdata.
    SQUserPointer data = sq_newuserdata(vm, size);
    if (typeTag) sq_settypetag(vm, -1, typeTag);
    if (!setPushedPair(vm, GetType())) return nullptr;
    return data;
}

SQUserPointer SquirrelObject::getUserData(const SQChar* key, SQUserPointer* typeTag, bool raw) const
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    StackGuard guard(vm);
    sq_pushobject(vm, object_);
    sq_pushstring(vm, key, -1);
    // Raw lookup skips delegates and metamethods; non-raw also finds members reached through them.
    const SQRESULT found = raw ? sq_rawget(vm, -2) : sq_get(vm, -2);
    if (SQ_FAILED(found) || sq_gettype(vm, -1) != OT_USERDATA) return nullptr;
    SQUserPointer data = nullptr;
    SQUserPointer tag = nullptr;
    sq_getuserdata(vm, -1, &data, &tag);
    if (typeTag) *typeTag = tag;
    return data;
}

SQUserPointer SquirrelObject::GetUserData(const SQChar* key, SQUserPointer* typeTag) const
{
    return getUserData(key, typeTag, false);
}

SQUserPointer SquirrelObject::RawGetUserData(const SQChar* key, SQUserPointer* typeTag) const
{
    return getUserData(key, typeTag, true);
}

bool SquirrelObject::Exists(const SQChar* key) const
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    StackGuard guard(vm);
    sq_pushobject(vm, object_);
    sq_pushstring(vm, key, -1);
    // Non-raw, so members reached through delegates or a class also count as existing.
    return SQ_SUCCEEDED(sq_get(vm, -2));
}

SQUserPointer SquirrelObject::GetTypeTag() const
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    StackGuard guard(vm);
    sq_pushobject(vm, object_);
    SQUserPointer tag = nullptr;
    // Objects without a tag report null.
    if (SQ_FAILED(sq_gettypetag(vm, -1, &tag))) tag = nullptr;
    return tag;
}

SQUserPointer SquirrelObject::GetInstanceUP(SQUserPointer typeTag) const
{
    // Non-instances are refused before the VM is asked, so no error is raised for them.
    if (GetType() != OT_INSTANCE) return nullptr;
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    StackGuard guard(vm);
    sq_pushobject(vm, object_);
    SQUserPointer pointer = nullptr;
    if (SQ_FAILED(sq_getinstanceup(vm, -1, &pointer, typeTag))) {
        sq_reseterror(vm);
        return nullptr;
    }
    return pointer;
}

SQInteger SquirrelObject::ToInteger() const
{
    switch (GetType()) {
    case OT_INTEGER:
        return sq_objtointeger(&object_);
    case OT_FLOAT:
        // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<SQInteger>(sq_objtofloat(&object_));
    default:
        return 0;
    }
}

bool SquirrelObject::ArrayAppend(const SquirrelObject& value)
{
    if (GetType() != OT_ARRAY) return false;
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    StackGuard guard(vm);
    sq_pushobject(vm, object_);
    sq_pushobject(vm, value.object_);
    return SQ_SUCCEEDED(sq_arrayappend(vm, -2));
}

// ---------------------------------------------------------------- SquirrelVM

namespace {

// Used for both print and error output, so script errors also go to the standard output.
void printToStdout(HSQUIRRELVM, const SQChar* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

}  // namespace

void SquirrelVM::Init(SQInteger stackSize)
{
    HSQUIRRELVM vm = sq_open(stackSize);
    sq_setprintfunc(vm, &printToStdout, &printToStdout);
    // The standard libraries register into the table at the stack top, so the root table must be
    // pushed first.
    sq_pushroottable(vm);
    sqstd_register_iolib(vm);
    sqstd_register_bloblib(vm);
    sqstd_register_mathlib(vm);
    sqstd_register_stringlib(vm);
    sqstd_seterrorhandlers(vm);
    // vm_ is set and the generation bumped before root_ attaches, so its addRef reaches this VM
    // and records the new generation.
    vm_ = vm;
    ++generation_;
    root_ = new SquirrelObject();
    root_->AttachToStackObject(-1);
    sq_pop(vm, 1);
}

void SquirrelVM::Shutdown()
{
    HSQUIRRELVM vm = vm_;
    if (!vm) return;
    // Setting the root table to null drops the VM's own root link before the handle's reference is
    // released.
    sq_pushnull(vm);
    sq_setroottable(vm);
    // Deleted while vm_ is still set and the generation still matches, so its reference is
    // actually released.
    delete root_;
    root_ = nullptr;
    vm_ = nullptr;
    ++generation_;  // handles still alive no longer release into a VM
    sq_close(vm);
}

// Returns a copy with its own reference, or a null handle when no VM is open.
SquirrelObject SquirrelVM::GetRootTable() { return root_ ? *root_ : SquirrelObject(); }

SquirrelObject SquirrelVM::CreateTable()
{
    StackGuard guard(vm_);
    sq_newtable(vm_);
    SquirrelObject table;
    table.AttachToStackObject(-1);
    return table;
}

SquirrelObject SquirrelVM::CreateArray(SQInteger size)
{
    StackGuard guard(vm_);
    sq_newarray(vm_, size);
    SquirrelObject array;
    array.AttachToStackObject(-1);
    return array;
}

SquirrelObject SquirrelVM::CreateFunction(SquirrelObject& object, SQFUNCTION function, const SQChar* name,
                                          const SQChar* typeMask)
{
    StackGuard guard(vm_);
    sq_pushobject(vm_, object.GetObjectHandle());
    sq_pushstring(vm_, name, -1);
    // The closure is attached before newslot or rawset pops it, so the returned handle keeps it
    // alive.
    sq_newclosure(vm_, function, 0);
    SquirrelObject closure;
    closure.AttachToStackObject(-1);
    if (!typeMask) {
        // Exactly one parameter, `this`, which must be a table, class or instance.
        sq_setparamscheck(vm_, 1, "t|y|x");
    } else if (typeMask[0] != '*') {
        char mask[64];
        // The 5-character prefix leaves room for a mask of up to 58 characters in the 64-byte
        // buffer; a 59-character mask writes 64 and throws.
        const int written = std::snprintf(mask, sizeof(mask), "t|y|x%s", typeMask);
        if (written < 0 || written >= static_cast<int>(sizeof(mask))) {
            throw SquirrelError("CreateFunction: typeMask string too long.");
        }
        // SQ_MATCHTYPEMASKSTRING takes the parameter count from the mask itself, for example
        // "t|y|xn" for `this` plus one number.
        sq_setparamscheck(vm_, SQ_MATCHTYPEMASKSTRING, mask);
    }
    sq_setnativeclosurename(vm_, -1, name);
    // Same choice as setPushedPair: a new slot for tables and classes, a raw set of an existing
    // member otherwise.
    if (object.GetType() == OT_TABLE || object.GetType() == OT_CLASS) {
        sq_newslot(vm_, -3, SQFalse);
    } else {
        sq_rawset(vm_, -3);
    }
    return closure;
}

std::string SquirrelVM::lastErrorText()
{
    StackGuard guard(vm_);
    sq_getlasterror(vm_);
    const SQChar* text = nullptr;
    if (sq_gettype(vm_, -1) == OT_STRING && SQ_SUCCEEDED(sq_getstring(vm_, -1, &text)) && text) {
        // Copied into the std::string before the guard pops the error.
        return text;
    }
    return "unknown error";
}

SquirrelObject SquirrelVM::CompileScript(const SQChar* path)
{
    StackGuard guard(vm_);
    // On success the compiled closure is left at -1 for the attach below.
    if (SQ_FAILED(sqstd_loadfile(vm_, path, SQTrue))) throw SquirrelError(lastErrorText());
    SquirrelObject closure;
    closure.AttachToStackObject(-1);
    return closure;
}

SquirrelObject SquirrelVM::RunScript(const SquirrelObject& closure, const SquirrelObject* thisObject)
{
    StackGuard guard(vm_);
    sq_pushobject(vm_, closure.GetObjectHandle());
    if (thisObject) {
        sq_pushobject(vm_, thisObject->GetObjectHandle());
    } else {
        sq_pushroottable(vm_);
    }
    // One parameter (the `this` pushed above), the return value kept and errors raised to the
    // handler; the result at -1 is attached before the guard unwinds.
    if (SQ_FAILED(sq_call(vm_, 1, SQTrue, SQTrue))) throw SquirrelError(lastErrorText());
    SquirrelObject result;
    result.AttachToStackObject(-1);
    return result;
}
