/*
 * Serves script reads and writes of native member variables through per-class descriptors and the
 * class's "_set" and "_get" metamethods. registerVar stores a VarRef copy as tagged userdata under
 * "_v" plus the variable name, records the member type's name and installs the metamethods once.
 * On each access runMetamethod checks that slot 1 is an instance, getInstanceVarInfo finds the
 * descriptor and the variable's address, and setVar or getVar converts between the native bytes
 * and script values. Native SquirrelError exceptions are turned into VM errors there, so none
 * leaves a metamethod.
 */
#include "SquirrelVarRef.h"

#include "SquirrelBindArgs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kMaxVarNameLength = 255;

// The address of a function-local static is unique to this program, so it serves as a userdata
// type tag that no script value can carry.
SQUserPointer descriptorTag()
{
    static const char tag = 0;
    return const_cast<char*>(&tag);
}

// Example: "hp" gives "_vhp"; a name is cut to its first 255 characters, so names sharing those
// characters share one descriptor.
std::string descriptorKey(const SQChar* name)
{
    std::string key = "_v";
    key.append(name, ::strnlen(name, kMaxVarNameLength));
    return key;
}

// A metamethod failure without a message: the VM reports the member access.
SQInteger silentFailure(HSQUIRRELVM vm)
{
    sq_pushnull(vm);
    return sq_throwobject(vm);
}

// Names the instance default delegate answers (getclass, tostring ...).
bool isDelegateName(HSQUIRRELVM vm, const SQChar* name)
{
    const SQInteger top = sq_gettop(vm);
    bool found = false;
    if (SQ_SUCCEEDED(sq_getdefaultdelegate(vm, OT_INSTANCE))) {
        sq_pushstring(vm, name, -1);
        found = SQ_SUCCEEDED(sq_rawget(vm, -2));
    }
    sq_settop(vm, top);
    // Clears any error left by the failed lookup so it does not surface as this access's error.
    if (!found) sq_reseterror(vm);
    return found;
}

// Keeps a root-table map "__SqTypes" from each type tag, as an integer, to its script class name,
// creating the table on first use; registering a tag again replaces its name.
void recordTypeName(SQUserPointer typeTag, const SQChar* typeName)
{
    if (!typeTag || !typeName) return;
    SquirrelObject root = SquirrelVM::GetRootTable();
    SquirrelObject types = root.GetValue("__SqTypes");
    if (types.GetType() != OT_TABLE) {
        types = SquirrelVM::CreateTable();
        root.SetValue("__SqTypes", types);
    }
    const SQInteger key = static_cast<SQInteger>(reinterpret_cast<std::intptr_t>(typeTag));
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    const SQInteger top = sq_gettop(vm);
    sq_pushobject(vm, types.GetObjectHandle());
    sq_pushinteger(vm, key);
    sq_pushstring(vm, typeName, -1);
    sq_newslot(vm, -3, SQFalse);
    sq_settop(vm, top);
}

// What one access needs: the descriptor, the variable's address (or, for constants, the value
// itself) and the instance's owner.
struct VarTarget {
    VarRef* descriptor = nullptr;
    unsigned char* data = nullptr;
    MemberOwner owner;
};

// Finds the descriptor of the key at slot 2 and the address of its variable.
// Answers a VM error result when it fails (0 on success).
SQInteger getInstanceVarInfo(HSQUIRRELVM vm, VarTarget& target)
{
    const SQChar* name = nullptr;
    if (SQ_FAILED(sq_getstring(vm, 2, &name))) return silentFailure(vm);
    const std::string key = descriptorKey(name);
    const SQInteger top = sq_gettop(vm);
    sq_pushstring(vm, key.c_str(), -1);
    SQUserPointer data = nullptr;
    SQUserPointer tag = nullptr;
    // A descriptor counts only when it is userdata carrying the private tag, so a script slot that
    // merely has the same "_v" key is refused.
    const bool found = SQ_SUCCEEDED(sq_rawget(vm, 1)) && sq_gettype(vm, -1) == OT_USERDATA &&
                       SQ_SUCCEEDED(sq_getuserdata(vm, -1, &data, &tag)) && tag == descriptorTag();
    sq_settop(vm, top);
    if (!found || !data) {
        // A name the default delegate answers gets the silent failure, not this message.
        if (isDelegateName(vm, name)) return silentFailure(vm);
        return sq_throwerror(vm, "getInstanceVarInfo: Could not retrieve UserData");
    }
    target.descriptor = static_cast<VarRef*>(data);
    const VarRef& descriptor = *target.descriptor;
    // Constants and statics take the descriptor's stored pointer as is; no instance record is
    // involved.
    if (descriptor.access & (VAR_ACCESS_CONSTANT | VAR_ACCESS_STATIC)) {
        target.data = static_cast<unsigned char*>(descriptor.offsetOrAddrOrConst);
        return 0;
    }
    if (!descriptor.resolveOwner) throw SquirrelError(kInvalidInstanceType);
    // The owner comes from the instance's class tag and native pointer only.
    if (!descriptor.resolveOwner(vm, 1, target.owner)) {
        // An instance that holds nothing must not reach address 0 + offset.
        throw SquirrelError(target.owner.error ? target.owner.error : kInvalidInstanceType);
    }
    // Example: a record at 0x1000 and an offset of 8 give 0x1008.
    target.data = target.owner.record + reinterpret_cast<std::uintptr_t>(descriptor.offsetOrAddrOrConst);
    return 0;
}

// Widens by the member's size; for example, a 1-byte 0xFF reads as 255 when unsigned and -1 when
// signed. An 8-byte member is always read signed, and an unknown size is read as 32 bits.
SQInteger readInteger(const unsigned char* data, unsigned size, bool isUnsigned)
{
    switch (size) {
    case 1: return isUnsigned ? SQInteger{*data} : SQInteger{*reinterpret_cast<const std::int8_t*>(data)};
    case 2:
        return isUnsigned ? SQInteger{*reinterpret_cast<const std::uint16_t*>(data)}
                          : SQInteger{*reinterpret_cast<const std::int16_t*>(data)};
    case 4:
        return isUnsigned ? SQInteger{*reinterpret_cast<const std::uint32_t*>(data)}
                          : SQInteger{*reinterpret_cast<const std::int32_t*>(data)};
    case 8: return *reinterpret_cast<const std::int64_t*>(data);
    default: return *reinterpret_cast<const std::int32_t*>(data);
    }
}

// Truncates to the member's size: 300 into one byte stores 44. Size 4 and any unknown size write
// 32 bits.
void writeInteger(unsigned char* data, unsigned size, SQInteger value)
{
    switch (size) {
    case 1: *reinterpret_cast<std::int8_t*>(data) = static_cast<std::int8_t>(value); break;
    case 2: *reinterpret_cast<std::int16_t*>(data) = static_cast<std::int16_t>(value); break;
    case 8: *reinterpret_cast<std::int64_t*>(data) = value; break;
    default: *reinterpret_cast<std::int32_t*>(data) = static_cast<std::int32_t>(value); break;
    }
}

const SQChar* variableName(HSQUIRRELVM vm)
{
    // Stays empty when slot 2 is not a string, so the messages below still format.
    const SQChar* name = "";
    sq_getstring(vm, 2, &name);
    return name;
}

SQInteger setVar(HSQUIRRELVM vm, const VarTarget& target)
{
    const VarRef& descriptor = *target.descriptor;
    unsigned char* data = target.data;
    if (descriptor.access & (VAR_ACCESS_READ_ONLY | VAR_ACCESS_CONSTANT)) {
        // snprintf cuts a long variable name to fit this buffer.
        char message[259];
        std::snprintf(message, sizeof(message), "setVar(): Cannot write to constant: %s", variableName(vm));
        throw SquirrelError(message);
    }
    switch (descriptor.type) {
    case VAR_TYPE_INT: {
        if (!data) return silentFailure(vm);
        // A float is truncated toward zero; any other value stores 0.
        SQInteger value = 0;
        if (sq_gettype(vm, 3) == OT_INTEGER || sq_gettype(vm, 3) == OT_FLOAT) sq_getinteger(vm, 3, &value);
        writeInteger(data, descriptor.size, value);
        // Answers the value read back, so the script sees the truncation: 300 set on an unsigned
        // 1-byte member returns 44.
        return StackHandler::Return(vm, readInteger(data, descriptor.size, descriptor.isUnsigned));
    }
    case VAR_TYPE_FLOAT: {
        if (!data) return silentFailure(vm);
        SQFloat value = 0;  // an integer is converted; any other value stores 0
        if (sq_gettype(vm, 3) == OT_INTEGER || sq_gettype(vm, 3) == OT_FLOAT) sq_getfloat(vm, 3, &value);
        *reinterpret_cast<float*>(data) = static_cast<float>(value);
        // Reading back shows the float's precision rather than the script's SQFloat.
        return StackHandler::Return(vm, *reinterpret_cast<float*>(data));
    }
    case VAR_TYPE_BOOL: {
        if (!data) return silentFailure(vm);
        SQBool value = SQFalse;
        // A non-bool value stores false.
        if (sq_gettype(vm, 3) != OT_BOOL || SQ_FAILED(sq_getbool(vm, 3, &value))) value = SQFalse;
        writeInteger(data, descriptor.size, value ? 1 : 0);
        return StackHandler::Return(vm, value != SQFalse);
    }
    case VAR_TYPE_STRING: {
        const SQChar* text = nullptr;
        // At least 2 bytes are needed, one for the capacity byte and one for the terminator.
        if (!data || descriptor.size < 2 || sq_gettype(vm, 3) != OT_STRING || SQ_FAILED(sq_getstring(vm, 3, &text))) {
            return silentFailure(vm);
        }
        copyStringVar(reinterpret_cast<char*>(data), descriptor.size, text);
        // Returns the stored text, which may be shorter than the script's.
        return StackHandler::Return(vm, reinterpret_cast<const SQChar*>(data + 1));
    }
    case VAR_TYPE_CONST_STRING:
        return silentFailure(vm);
    case VAR_TYPE_USER_POINTER: {
        char message[259];
        std::snprintf(message, sizeof(message), "setVar(): Cannot write to an SQUserPointer: %s", variableName(vm));
        throw SquirrelError(message);
    }
    case VAR_TYPE_INSTANCE: {
        const char* error = nullptr;
        const unsigned char* source =
            sq_gettype(vm, 3) == OT_INSTANCE ? valueRecordOf(vm, 3, descriptor.typeTag, error) : nullptr;
        if (!source || !data || !descriptor.copyFunc) throw SquirrelError("INSTANCE type assignment mismatch");
        descriptor.copyFunc(data, source);
        // No value is returned to the script for an instance assignment.
        return 0;
    }
    }
    return silentFailure(vm);
}

// A value-class member: class-level values as copies (a script never holds
// the constant itself), other members as views into their owner's record.
SQInteger pushMemberInstance(HSQUIRRELVM vm, const VarTarget& target)
{
    const VarRef& descriptor = *target.descriptor;
    const ScriptClassHandle* memberClass = descriptor.memberClass;
    ValueSlot* slot = nullptr;
    if (target.data && memberClass && memberClass->valid()) {
        // A static member is handed out as a fresh copy made by makeCopy.
        if (descriptor.access & VAR_ACCESS_STATIC) {
            if (descriptor.makeCopy) slot = descriptor.makeCopy(target.data);
        } else if (target.owner.engineObject) {
            // The view is placed by the member's byte distance from the start of the engine
            // object.
            slot = ValueSlot::viewIntoObject(
                target.owner.engineObject,
                static_cast<std::size_t>(target.data - reinterpret_cast<unsigned char*>(target.owner.engineObject)));
        } else if (target.owner.slot) {
            HSQOBJECT instance;
            sq_resetobject(&instance);
            sq_getstackobj(vm, 1, &instance);
            // The slot view also gets the instance at slot 1 together with the member's offset.
            slot = ValueSlot::viewInto(*target.owner.slot, instance,
                                       reinterpret_cast<std::uintptr_t>(descriptor.offsetOrAddrOrConst));
        }
    }
    // When memberClass is null, slot stays null, so the dereference is never reached.
    if (!slot || !pushValueSlot(vm, *memberClass, slot)) {
        char message[512];
        std::snprintf(message, sizeof(message), "getVar(): Could not create instance: %s",
                      descriptor.typeName ? descriptor.typeName : "");
        throw SquirrelError(message);
    }
    return 1;
}

SQInteger getVar(HSQUIRRELVM vm, const VarTarget& target)
{
    const VarRef& descriptor = *target.descriptor;
    const bool constant = (descriptor.access & VAR_ACCESS_CONSTANT) != 0;
    unsigned char* data = target.data;
    switch (descriptor.type) {
    case VAR_TYPE_INT:
        // For an integer constant the stored pointer is the value itself, for example a pointer of
        // 5 reads as 5.
        if (constant) return StackHandler::Return(vm, static_cast<SQInteger>(reinterpret_cast<std::intptr_t>(data)));
        if (!data) return silentFailure(vm);
        return StackHandler::Return(vm, readInteger(data, descriptor.size, descriptor.isUnsigned));
    case VAR_TYPE_FLOAT:
        if (!data) return silentFailure(vm);
        return StackHandler::Return(vm, *reinterpret_cast<const float*>(data));
    case VAR_TYPE_BOOL:
        // A bool constant is true exactly when its stored pointer is non-null.
        if (constant) return StackHandler::Return(vm, data != nullptr);
        if (!data) return silentFailure(vm);
        return StackHandler::Return(vm, readInteger(data, descriptor.size, true) != 0);
    case VAR_TYPE_CONST_STRING:
        if (!constant) {
            throw SquirrelError("getVar(): Invalid type+access: 'const SQChar *' without VAR_ACCESS_CONSTANT");
        }
        // Here the stored pointer is the text itself.
        return StackHandler::Return(vm, reinterpret_cast<const SQChar*>(data));
    case VAR_TYPE_STRING:
        if (constant) {
            throw SquirrelError("getVar(): Invalid type+access: 'ScriptStringVarBase' with VAR_ACCESS_CONSTANT "
                                "(use VAR_ACCESS_READ_ONLY instead)");
        }
        if (!data || descriptor.size < 1) return silentFailure(vm);
        // The text ends at the member's end even when the native side left it unterminated.
        sq_pushstring(vm, reinterpret_cast<const SQChar*>(data + 1),
                      static_cast<SQInteger>(::strnlen(reinterpret_cast<const char*>(data + 1), descriptor.size - 1u)));
        return 1;
    case VAR_TYPE_USER_POINTER:
        // The pointer is pushed as the member's address; it is never read through.
        sq_pushuserpointer(vm, data);
        return 1;
    case VAR_TYPE_INSTANCE:
        return pushMemberInstance(vm, target);
    }
    return silentFailure(vm);
}

template <class Step>
SQInteger runMetamethod(HSQUIRRELVM vm, Step step)
{
    // Both metamethods require slot 1 to be an instance before anything is looked up.
    if (sq_gettype(vm, 1) != OT_INSTANCE) return silentFailure(vm);
    try {
        VarTarget target;
        // A negative result is a VM error already raised by the lookup and is passed on unchanged.
        if (const SQInteger failed = getInstanceVarInfo(vm, target); failed < 0) return failed;
        return step(vm, target);
    } catch (const SquirrelError& error) {
        // Converts native errors into a VM error with the same description.
        return sq_throwerror(vm, error.desc());
    }
}

}  // namespace

// resolveOwner, memberClass, makeCopy and isUnsigned keep their defaults here; size is narrowed to
// unsigned short.
VarRef::VarRef(void* offsetOrAddrOrConst_, VarType type_, VarCopyFunc copyFunc_, SQUserPointer typeTag_, int size_,
               unsigned short access_, const SQChar* typeName_)
    : offsetOrAddrOrConst(offsetOrAddrOrConst_),
      type(type_),
      copyFunc(copyFunc_),
      typeTag(typeTag_),
      size(static_cast<unsigned short>(size_)),
      access(access_),
      typeName(typeName_)
{
}

// Returns the class's existing descriptor for the name when there is one, so registering a name
// again reuses its storage.
VarRef* createVarRef(SquirrelObject& classObject, const SQChar* name)
{
    const std::string key = descriptorKey(name);
    auto* descriptor = static_cast<VarRef*>(classObject.RawGetUserData(key.c_str()));
    if (!descriptor) {
        // The private tag marks descriptors made here: a script cannot make a
        // userdata that passes for one.
        classObject.NewUserData(key.c_str(), sizeof(VarRef), descriptorTag());
        descriptor = static_cast<VarRef*>(classObject.RawGetUserData(key.c_str()));
    }
    // Throws when the userdata still cannot be read back after creation.
    if (!descriptor) throw SquirrelError("Could not create UserData.");
    return descriptor;
}

void createInstanceSetGetHandlers(SquirrelObject& classObject)
{
    // Only "_set" is checked, and both handlers are added together.
    if (classObject.Exists("_set")) return;
    // The mask takes a string key and a value that is a number, bool, string or instance.
    SquirrelVM::CreateFunction(classObject, &setVarFunc, "_set", "sn|b|s|x");
    SquirrelVM::CreateFunction(classObject, &getVarFunc, "_get", "s");
}

void registerVar(SquirrelObject& classObject, const SQChar* name, const VarRef& descriptor)
{
    VarRef* stored = createVarRef(classObject, name);
    *stored = descriptor;
    recordTypeName(descriptor.typeTag, descriptor.typeName);
    createInstanceSetGetHandlers(classObject);
}

SQInteger setVarFunc(HSQUIRRELVM vm) { return runMetamethod(vm, &setVar); }

SQInteger getVarFunc(HSQUIRRELVM vm) { return runMetamethod(vm, &getVar); }

void copyStringVar(char* buffer, std::size_t bufferSize, const SQChar* text)
{
    if (bufferSize < 2) return;
    // Example: a capacity byte of 10 in an 8-byte buffer allows 6 characters, so "abcdefgh" is
    // stored as "abcdef" with buffer[7] set to 0.
    const std::size_t capacity = std::min<std::size_t>(static_cast<unsigned char>(buffer[0]), bufferSize - 2);
    const std::size_t length = ::strnlen(text, capacity);
    std::memcpy(buffer + 1, text, length);
    buffer[1 + length] = '\0';
}
