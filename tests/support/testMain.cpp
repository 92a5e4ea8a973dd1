// Test entry point: message boxes never block and OK/Cancel questions answer
// Cancel unless a test asks otherwise.
#include "qeDebug.h"
#include "winDebug.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

namespace {
// Mesa unloads its software driver when the last display closes; leaks inside
// it would then be reported without a library name, which the suppression
// file cannot name. Held loaded for the whole run, they keep their name.
const bool kMesaDriverHeld =
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE) != nullptr;
// The EGL dispatcher unloads Mesa's EGL vendor library at exit: what that
// library still points to (its display list) would then be reported as
// leaked, from a module without a name. Held loaded, it stays reachable.
const bool kMesaEglHeld = dlopen("libEGL_mesa.so.0", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE) != nullptr;
}  // namespace
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    win::setMessageBoxesHeadless(true);
    qe::diag::setHeadlessConfirmAnswer(false);
    return RUN_ALL_TESTS();
}
