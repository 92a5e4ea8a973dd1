// Linked into every gl test program: a GL error fails the running test, with
// the GL call that caused it (the driver's message names it).
#include "d3d9Debug.h"

#include <gtest/gtest.h>

namespace {

void failOnGlError(const char* message) { ADD_FAILURE() << "GL error: " << message; }

const bool g_installed = [] {
    d3d9::debug::setGlErrorHandler(failOnGlError);
    return true;
}();

}  // namespace
