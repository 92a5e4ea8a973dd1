// Test stand-in for the render module's device access and render-target
// registry: the device is the render device's, registrations are counted.
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderDevice.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {
std::mutex g_mutex;
std::vector<qe::module::Texture*> g_targets;
}  // namespace

namespace qe::render {

d3d9::IDirect3DDevice9* getDevice() { return RenderDevice::device; }

void registerRenderTarget(module::Texture* texture)
{
    std::lock_guard lock(g_mutex);
    g_targets.push_back(texture);
}

void unregisterRenderTarget(module::Texture* texture)
{
    std::lock_guard lock(g_mutex);
    g_targets.erase(std::remove(g_targets.begin(), g_targets.end(), texture), g_targets.end());
}

module::Texture* getRenderTarget(s32 index)
{
    std::lock_guard lock(g_mutex);
    return index >= 0 && size_t(index) < g_targets.size() ? g_targets[size_t(index)] : nullptr;
}

s32 getRenderTargetCount()
{
    std::lock_guard lock(g_mutex);
    return s32(g_targets.size());
}

}  // namespace qe::render

