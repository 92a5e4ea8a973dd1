// qe::Object: the reference-counted root of every engine and game object.
#pragma once

#include "qeFormSubject.h"
#include "qeTypes.h"

#include <atomic>
#include <typeinfo>
#include <utility>

namespace qe {

class Object;

// Shared between an object and its weak handles; outlives the object while a
// handle still refers to it.
struct WeakAnchor {
    std::atomic<Object*> object;
    std::atomic<s32> refs;
};

class Object : public gui::FormSubject {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // "class X" for the dynamic type, demangled; resources return their type name.
    const char* getTypeName() const override;
    b32 isAlive() const override;
    gui::FormInfo* createFormInfo() override;
    b32 setResource(resource::ResourceBase* resource) override;
    // Drops one reference; the last one runs onFinalRelease and deletes the object.
    virtual void release();
    virtual void onFinalRelease() {}

    void addRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }
    s32 getRefCount() const { return refCount_.load(std::memory_order_acquire); }
    // A serial number unique for the run; stands in for the 32-bit address.
    u32 getID() const { return id_; }

    // The anchor that weak handles share; created on first use.
    WeakAnchor* acquireWeakAnchor();

protected:
    // Drops one reference; true when it was the last one. For classes that
    // must defer their destruction (a task still inside one of its own calls).
    bool dropReference() { return refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1; }

private:
    std::atomic<s32> refCount_{1};
    u32 id_;
    std::atomic<WeakAnchor*> weakAnchor_{nullptr};
};

void releaseWeakAnchor(WeakAnchor* anchor);

// A link to an object that holds no reference: get() answers null once the
// object has been destroyed, so a holder never touches freed memory.
template <class T>
class WeakRef {
public:
    WeakRef() = default;
    explicit WeakRef(T* object) { reset(object); }
    WeakRef(const WeakRef& other) : anchor_(other.anchor_), object_(other.object_)
    {
        if (anchor_) anchor_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    WeakRef& operator=(const WeakRef& other)
    {
        if (this != &other) {
            WeakRef copy(other);
            swap(copy);
        }
        return *this;
    }
    ~WeakRef() { releaseWeakAnchor(anchor_); }

    void reset(T* object = nullptr)
    {
        releaseWeakAnchor(anchor_);
        anchor_ = object ? static_cast<Object*>(object)->acquireWeakAnchor() : nullptr;
        object_ = object;
    }
    T* get() const
    {
        return anchor_ && anchor_->object.load(std::memory_order_acquire) ? object_ : nullptr;
    }
    explicit operator bool() const { return get() != nullptr; }
    void swap(WeakRef& other)
    {
        std::swap(anchor_, other.anchor_);
        std::swap(object_, other.object_);
    }

private:
    WeakAnchor* anchor_ = nullptr;
    T* object_ = nullptr;
};

// "class Name" of a run-time type, in the form forms and task lists show.
const char* typeNameOf(const std::type_info& type);

}  // namespace qe
