// Member variables of script value classes: one descriptor per variable in the
// class ("_v" + name) and the "_set" / "_get" metamethods that serve them all.
#pragma once

#include "SquirrelObject.h"

namespace qe {
class Object;
}

#include <cstddef>

enum VarType : int {
    VAR_TYPE_INT = 0,
    VAR_TYPE_FLOAT = 1,
    VAR_TYPE_BOOL = 2,
    VAR_TYPE_CONST_STRING = 3,
    VAR_TYPE_STRING = 4,
    VAR_TYPE_USER_POINTER = 5,
    VAR_TYPE_INSTANCE = 6,
};

enum VarAccess : unsigned short {
    VAR_ACCESS_READ_WRITE = 0,
    VAR_ACCESS_READ_ONLY = 1,
    VAR_ACCESS_CONSTANT = 2,
    VAR_ACCESS_STATIC = 4,
};

// Copies one value of a member type onto another.
using VarCopyFunc = void (*)(void* destination, const void* source);

class ValueSlot;
struct ScriptClassHandle;

// Where the variables of the instance being accessed live.
struct MemberOwner {
    unsigned char* record = nullptr;       // the native record (or engine object) of the instance
    ValueSlot* slot = nullptr;             // value instances: their slot
    qe::Object* engineObject = nullptr;    // engine instances: their object
    const char* error = nullptr;           // why no record was found
};
// Finds the owner of a variable for the instance at a stack index; false with
// the reason in owner.error. Each class's descriptors carry their class's.
using MemberOwnerResolver = bool (*)(HSQUIRRELVM vm, SQInteger index, MemberOwner& owner);
// A new value slot holding a copy of a member type's value.
using MakeValueCopy = ValueSlot* (*)(const void* source);

struct VarRef {
    VarRef() = default;
    VarRef(void* offsetOrAddrOrConst, VarType type, VarCopyFunc copyFunc, SQUserPointer typeTag, int size,
           unsigned short access, const SQChar* typeName);

    void* offsetOrAddrOrConst = nullptr;  // offset in the record, static address, or the constant
    VarType type = VAR_TYPE_INT;
    MemberOwnerResolver resolveOwner = nullptr;  // none for class-level values
    VarCopyFunc copyFunc = nullptr;    // member type's copy (instance variables)
    SQUserPointer typeTag = nullptr;   // member type's tag (instance variables)
    const ScriptClassHandle* memberClass = nullptr;  // member type's script class (instance variables)
    MakeValueCopy makeCopy = nullptr;  // copies for class-level values (instance variables)
    unsigned short size = 0;
    unsigned short access = VAR_ACCESS_READ_WRITE;
    bool isUnsigned = false;           // integers: read without sign extension
    const SQChar* typeName = nullptr;  // script class of the member type
};

// The descriptor stored in the class under "_v" + name; created when missing.
VarRef* createVarRef(SquirrelObject& classObject, const SQChar* name);
// Installs "_set" and "_get" once per class.
void createInstanceSetGetHandlers(SquirrelObject& classObject);
// Both steps of one variable registration.
void registerVar(SquirrelObject& classObject, const SQChar* name, const VarRef& descriptor);

SQInteger setVarFunc(HSQUIRRELVM vm);
SQInteger getVarFunc(HSQUIRRELVM vm);

// String-buffer variables: capacity in the first byte, then room for that
// many characters and the terminator. A capacity that claims more than the
// bufferSize bytes of the member holds is cut to what fits.
void copyStringVar(char* buffer, std::size_t bufferSize, const SQChar* text);
