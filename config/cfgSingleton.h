// The configuration program's own singleton and system base.
#pragma once

#include "qeSingletonT.h"

namespace qe::inline config {

namespace detail {
void reportSingletonDuplicate();
void reportSingletonInvalid();
}  // namespace detail

template <class T>
using Singleton = qe::SingletonT<T, qe::SingletonReportsT<&detail::reportSingletonDuplicate, &detail::reportSingletonInvalid>>;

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
}  // namespace qe::config
