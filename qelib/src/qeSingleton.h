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
    static T* getInstance() { return instance_; }

    virtual ~Singleton()
    {
        if (instance_ != static_cast<T*>(this)) {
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
        instance_ = static_cast<T*>(this);
    }

private:
    static inline T* instance_ = nullptr;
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
