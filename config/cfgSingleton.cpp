/*
 * Report hooks passed to the singleton template, plus the default init that sets a system object's
 * flag.
 */
#include "cfgSingleton.h"

#include "cfgDebug.h"

namespace qe::inline config::detail {
void reportSingletonDuplicate()
{
    QE_CONFIG_FAIL("シングルトンオブジェクトが複数作られようとしました");
}

void reportSingletonInvalid()
{
    QE_CONFIG_FAIL("シングルトンオブジェクトが不正です");
}
}  // namespace qe::config::detail

namespace qe::inline config::system {
void SystemBase::init(bool* success)
{
    initialized = 1;
    if (success) {
        *success = true;
    }
}
}  // namespace qe::config::system
