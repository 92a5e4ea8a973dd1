// qe::Singleton and qe::system::SystemBase: the base of every engine and game
// system; one global instance per system class.
#pragma once

#include "qeDebug.h"
#include "qeSingletonT.h"
#include "qeTypes.h"

namespace qe {

struct EngineInitParams;

namespace detail {
void reportSingletonDuplicate();
void reportSingletonInvalid();
}  // namespace detail

// Constructing a second instance reports "シングルトンオブジェクトが複数作られようとしました";
// destroying one that is not the registered instance reports
// "シングルトンオブジェクトが不正です".
template <class T>
using Singleton = SingletonT<T, SingletonReportsT<&detail::reportSingletonDuplicate, &detail::reportSingletonInvalid>>;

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
