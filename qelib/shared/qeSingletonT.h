// The one-instance-per-class pattern of the systems, shared by the engine and
// the configuration program, which report misuse each in their own way.
// Reports names a type with static duplicate() and invalid().
#pragma once

namespace qe {

// The two reports of a singleton as a type, from two functions.
template <void (*Duplicate)(), void (*Invalid)()>
struct SingletonReportsT {
    static void duplicate() { Duplicate(); }
    static void invalid() { Invalid(); }
};

template <class T, class Reports>
class SingletonT {
public:
    static T* getInstance() { return instance_ ? static_cast<T*>(instance_) : nullptr; }

    virtual ~SingletonT()
    {
        if (instance_ != this) {
            // The registered instance is another, live object: keep it.
            Reports::invalid();
            return;
        }
        instance_ = nullptr;
    }

protected:
    SingletonT()
    {
        if (instance_) {
            Reports::duplicate();
        }
        instance_ = this;
    }

private:
    // Kept as the base: while the base is being built the T is not yet
    // complete, so the pointer becomes a T* only when asked for.
    static inline SingletonT* instance_ = nullptr;
};

}  // namespace qe
