/*
 * Defines the two Singleton failure reports and SystemBase's default init, which only sets
 * initialized and succeeds.
 */
#include "qeSingleton.h"

namespace qe::detail {

void reportSingletonDuplicate() { QE_FAIL("シングルトンオブジェクトが複数作られようとしました"); }
void reportSingletonInvalid() { QE_FAIL("シングルトンオブジェクトが不正です"); }

}  // namespace qe::detail

namespace qe::system {

b32 SystemBase::init(const EngineInitParams*)
{
    initialized = 1;
    return true;
}

}  // namespace qe::system
