/*
 * Reports duplicate or mismatched singletons and gives systems a default init that only marks them
 * initialized and succeeds.
 */
#include "qeSingleton.h"

namespace qe {
namespace detail {

void reportSingletonDuplicate() { QE_FAIL("シングルトンオブジェクトが複数作られようとしました"); }
void reportSingletonInvalid() { QE_FAIL("シングルトンオブジェクトが不正です"); }

}  // namespace detail

namespace system {

b32 SystemBase::init(const EngineInitParams*)
{
    initialized = 1;
    return true;
}

}  // namespace system
}  // namespace qe
