// A trace of device calls: tests switch it on and read what was asked for.
// One line per call, the call's name and its arguments as numbers, e.g.
//   SetRenderState(22, 1)            state and value (D3DRS_..., decimal)
//   SetSamplerState(0, 6, 2)         sampler, type, value
//   SetTexture(0, 0x55d0...)         stage, record address (0 for none)
//   Clear(0, 0x3, 0xff000000, 1, 0)  rects, flags, colour, depth, stencil
//   CreateTexture(64, 64, 1, 0x1, D3DFMT_A8R8G8B8, 0)
//   DrawIndexedPrimitive(4, 0, 24, 0, 12), Present(), Effect::Begin(TDefault)
// Lines of D3DX start with the object ("Effect::", "Line::", "Font::")
// or with the D3DX function's name.
#pragma once

#include <string>
#include <vector>

namespace d3d9::trace {

void enable(bool on);
bool enabled();
void clear();
std::vector<std::string> lines();
// True when some recorded line starts with the text.
bool containsPrefix(const std::string& prefix);

// Records one line ("SetRenderState(22, 1)") when the trace is on.
void record(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace d3d9::trace
