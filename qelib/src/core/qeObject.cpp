/*
 * Implements the reference count, run-wide ids, weak anchors and cached type names behind
 * qe::Object. The count starts at 1 and release deletes the object when the last reference goes.
 * Weak handles share one WeakAnchor per object, created lazily. The destructor clears the anchor's
 * object pointer so handles see null afterwards.
 */
#include "qeObject.h"

#include "qeDebug.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>

namespace qe {
namespace {

// Ids start at 1; the relaxed increment only has to make them unique, not order them with other
// memory.
std::atomic<u32> g_nextObjectId{1};

}  // namespace

const char* typeNameOf(const std::type_info& type)
{
    // One stable string per type for the whole run.
    static std::mutex lock;
    // Map nodes never move, so a returned c_str stays valid as later types are added; the mutex
    // serialises lookup and insert.
    static std::map<std::type_index, std::string> names;
    std::lock_guard<std::mutex> guard(lock);
    auto found = names.find(type);
    if (found != names.end()) {
        return found->second.c_str();
    }
    int status = 0;
    // Demangled text is malloc'd and freed by std::free; a nonzero status falls back to the
    // mangled name.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string name = "class ";
    name += (status == 0 && demangled) ? demangled.get() : type.name();
    return names.emplace(type, std::move(name)).first->second.c_str();
}

Object::Object() : id_(g_nextObjectId.fetch_add(1, std::memory_order_relaxed)) {}

Object::~Object()
{
    if (refCount_.load(std::memory_order_acquire) != 0) {
        QE_FAIL("参照カウンタが残っている状態で開放されました");
    }
    if (WeakAnchor* anchor = weakAnchor_.load(std::memory_order_acquire)) {
        // Nulling the pointer first makes every handle's get answer null, while the anchor
        // outlives this object for them.
        anchor->object.store(nullptr, std::memory_order_release);
        releaseWeakAnchor(anchor);
    }
}

WeakAnchor* Object::acquireWeakAnchor()
{
    WeakAnchor* anchor = weakAnchor_.load(std::memory_order_acquire);
    if (!anchor) {
        // The object keeps one count on its anchor until it is destroyed.
        auto* created = new WeakAnchor{{this}, {1}};
        // A losing thread gets the winner's anchor loaded into anchor and deletes its own.
        if (weakAnchor_.compare_exchange_strong(anchor, created, std::memory_order_acq_rel)) {
            anchor = created;
        } else {
            delete created;
        }
    }
    anchor->refs.fetch_add(1, std::memory_order_relaxed);
    return anchor;
}

void releaseWeakAnchor(WeakAnchor* anchor)
{
    // fetch_sub returns the value before the decrement, so 1 means this was the last count.
    if (anchor && anchor->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete anchor;
    }
}

const char* Object::getTypeName() const { return typeNameOf(typeid(*this)); }

b32 Object::isAlive() const { return getRefCount() != 0; }

gui::FormInfo* Object::createFormInfo() { return nullptr; }

b32 Object::setResource(resource::ResourceBase*) { return false; }

void Object::release()
{
    // The zero test uses the value this decrement produced.
    if (dropReference()) {
        onFinalRelease();
        delete this;
    }
}

}  // namespace qe
