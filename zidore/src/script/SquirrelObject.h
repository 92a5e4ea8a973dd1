// Handles on VM objects, the script exception and the program-wide VM.
#pragma once

#include <squirrel.h>

#include <string>

// Raised by native code when a script call, a compile, a stack fetch or a
// conversion fails.
class SquirrelError {
public:
    explicit SquirrelError(std::string message) : message_(std::move(message)) {}
    const char* desc() const { return message_.c_str(); }

private:
    std::string message_;
};

// Keeps one VM object alive. Every operation leaves the VM stack as it found it.
class SquirrelObject {
public:
    SquirrelObject();
    explicit SquirrelObject(const HSQOBJECT& object);
    SquirrelObject(const SquirrelObject& other);
    SquirrelObject& operator=(const SquirrelObject& other);
    ~SquirrelObject();

    void AttachToStackObject(SQInteger index);
    // The object at an index of another VM's stack (a coroutine thread).
    void AttachToStackObject(HSQUIRRELVM vm, SQInteger index);
    void Reset();
    bool IsNull() const { return sq_isnull(object_); }
    SQObjectType GetType() const { return sq_type(object_); }
    SQInteger Len() const;

    SquirrelObject GetValue(const SQChar* key) const;
    SquirrelObject GetValue(SQInteger index) const;
    bool SetValue(const SQChar* key, const SquirrelObject& value);
    bool SetValue(SQInteger index, const SquirrelObject& value);
    bool SetValue(SQInteger index, const SQChar* value);
    bool SetValue(const SQChar* key, SQInteger value);
    bool SetUserPointer(SQInteger index, SQUserPointer pointer);
    SQUserPointer GetUserPointer(SQInteger index) const;

    // Userdata slots by string key; the tag is the userdata's type tag.
    SQUserPointer NewUserData(const SQChar* key, SQInteger size, SQUserPointer typeTag = nullptr);
    SQUserPointer GetUserData(const SQChar* key, SQUserPointer* typeTag = nullptr) const;
    SQUserPointer RawGetUserData(const SQChar* key, SQUserPointer* typeTag = nullptr) const;
    bool Exists(const SQChar* key) const;

    SQUserPointer GetTypeTag() const;
    // Native pointer of an instance of the tagged class (or a subclass);
    // null on a mismatch, which is not left behind as a VM error.
    SQUserPointer GetInstanceUP(SQUserPointer typeTag) const;
    SQInteger ToInteger() const;
    bool ArrayAppend(const SquirrelObject& value);

    HSQOBJECT& GetObjectHandle() { return object_; }
    const HSQOBJECT& GetObjectHandle() const { return object_; }

private:
    void addRef();
    void releaseRef();
    SQUserPointer getUserData(const SQChar* key, SQUserPointer* typeTag, bool raw) const;

    HSQOBJECT object_;
    unsigned vmGeneration_ = 0;  // the VM that holds our reference
};

// The program's one VM and its root table.
class SquirrelVM {
public:
    static HSQUIRRELVM GetVMPtr() { return vm_; }
    // Opens the VM (stack of stackSize slots, print to the standard output,
    // the I/O, blob, math and string libraries, the standard error handlers)
    // and keeps its root table; Shutdown closes it. Called by the script system.
    static void Init(SQInteger stackSize);
    static void Shutdown();
    static unsigned generation() { return generation_; }

    static SquirrelObject GetRootTable();
    static SquirrelObject CreateTable();
    static SquirrelObject CreateArray(SQInteger size);
    // Native closure without free variables. No mask: only `this` (table,
    // class or instance); a mask starting with '*': no check; otherwise the
    // mask follows the `this` entry.
    static SquirrelObject CreateFunction(SquirrelObject& object, SQFUNCTION function, const SQChar* name,
                                         const SQChar* typeMask = nullptr);
    static SquirrelObject CompileScript(const SQChar* path);
    static SquirrelObject RunScript(const SquirrelObject& closure, const SquirrelObject* thisObject = nullptr);

    // Text of the VM's last error, or "unknown error".
    static std::string lastErrorText();

private:
    static inline HSQUIRRELVM vm_ = nullptr;
    static inline unsigned generation_ = 0;
    static SquirrelObject* root_;
};
