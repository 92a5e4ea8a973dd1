// GL errors made visible: a handler that receives every GL error of the
// layer's contexts, during the GL call that caused it. Test programs install
// one that fails the running test.
#pragma once

namespace d3d9::debug {

using GlErrorHandler = void (*)(const char* message);

// Applies to contexts set up after the call; null removes the handler.
void setGlErrorHandler(GlErrorHandler handler);
GlErrorHandler glErrorHandler();

}  // namespace d3d9::debug
