// libFuzzer target of the ".bfx" container parser and its state and sampler
// value checks (what the effect loader runs before any GLSL is compiled).
#include "d3dx9.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    d3dx::EffectSource parsed;
    std::string error;
    if (!d3dx::parseEffectSource(text, &parsed, &error)) return 0;
    for (const auto& technique : parsed.techniques) {
        for (const auto& pass : technique.passes) {
            for (const auto& [name, value] : pass.states) {
                d3d9::D3DRENDERSTATETYPE state;
                d3d9::DWORD number = 0;
                d3dx::parseEffectState(name, value, &state, &number);
            }
        }
    }
    return 0;
}
