// qe::Object: the reference-counted root of every engine and game object.
#pragma once

#include "qeTypes.h"

#include <atomic>
#include <typeinfo>

namespace qe {

namespace gui { struct FormInfo; }
namespace resource { class ResourceBase; }

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // "class X" for the dynamic type, demangled; resources return their type name.
    virtual const char* getTypeName() const;
    virtual b32 isAlive() const;
    virtual gui::FormInfo* createFormInfo();
    virtual b32 setResource(resource::ResourceBase* resource);
    // Drops one reference; the last one runs onFinalRelease and deletes the object.
    virtual void release();
    virtual void onFinalRelease() {}

    void addRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }
    s32 getRefCount() const { return refCount_.load(std::memory_order_acquire); }
    // A serial number unique for the run; stands in for the 32-bit address.
    u32 getID() const { return id_; }

    u32 formRebuild = 0;  // set by an object that wants its open form rebuilt

private:
    std::atomic<s32> refCount_{1};
    u32 id_;
};

// "class Name" of a run-time type, in the form forms and task lists show.
const char* typeNameOf(const std::type_info& type);

}  // namespace qe
