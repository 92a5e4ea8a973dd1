// The configuration program's own singleton and system base.
#pragma once

namespace qe {
inline namespace config {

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
    // complete, so the pointer becomes a T* only when asked for.
    static inline Singleton* instance_ = nullptr;
};

namespace system {

class SystemBase {
public:
    // Sets the initialised flag and reports success through `success`.
    virtual void init(bool* success);
    virtual void term() {}
    virtual void update() {}
    virtual void lateUpdate() {}

    int initialized = 0;

protected:
    ~SystemBase() = default;  // deleted through the singleton base
};

}  // namespace system
}  // namespace config
}  // namespace qe
