// qe::Singleton and qe::system::SystemBase: the base of every engine and game
// system; one global instance per system class.
#pragma once

#include "qeDebug.h"
#include "qeTypes.h"

namespace qe {

struct EngineInitParams;

namespace detail {
void reportSingletonDuplicate();
void reportSingletonInvalid();
}  // namespace detail

template <class T>
class Singleton {
public:
    static T* getInstance() { return instance_ ? static_cast<T*>(instance_) : nullptr; }

    virtual ~Singleton()
    {
        if (instance_ != this) {
            // The registered instance is another, live object: keep it.
            detail::reportSingletonInvalid();
            return;
        }
        instance_ = nullptr;
    }

protected:
    Singleton()
    {
        if (instance_) {
            detail::reportSingletonDuplicate();
        }
        instance_ = this;
    }

private:
    // Kept as the base: while the base is being built the T is not yet
    // complete, so the pointer is turned into a T* only when asked for.
    static inline Singleton* instance_ = nullptr;
};

namespace system {

class SystemBase {
public:
    virtual b32 init(const EngineInitParams* params);
    virtual void term() {}
    virtual void update() {}
    virtual void lateUpdate() {}
    virtual void render() {}

    u32 initialized = 0;

protected:
    ~SystemBase() = default;  // systems are deleted through their Singleton base
};

}  // namespace system
}  // namespace qe
