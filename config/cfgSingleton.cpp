#include "cfgSingleton.h"

#include "cfgDebug.h"

namespace qe {
inline namespace config {

namespace detail {
void reportSingletonDuplicate()
{
    QE_CONFIG_FAIL("シングルトンオブジェクトが複数作られようとしました");
}

void reportSingletonInvalid()
{
    QE_CONFIG_FAIL("シングルトンオブジェクトが不正です");
}
}  // namespace detail

namespace system {
void SystemBase::init(bool* success)
{
    initialized = 1;
    if (success) {
        *success = true;
    }
}
}  // namespace system

}  // namespace config
}  // namespace qe
