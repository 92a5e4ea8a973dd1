// The registry of live render-target textures and the device accessor: the
// part of the render module that textures reach from both threads. Kept apart
// from the rest of the renderer so the texture wrapper can use it without
// linking the renderer.
#include "qeDebug.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeUtillity.h"

#include <algorithm>
#include <vector>

namespace qe::render {
namespace {

constexpr const char* RegistryLockName = "rtRegist";

std::vector<module::Texture*>& registry()
{
    static std::vector<module::Texture*> textures;
    return textures;
}

const char* nameOf(const module::Texture* texture) { return texture ? texture->getName().c_str() : "(null)"; }

}  // namespace

d3d9::IDirect3DDevice9* findDevice() { return RenderDevice::device; }

d3d9::IDirect3DDevice9* getDevice()
{
    d3d9::IDirect3DDevice9* device = RenderDevice::device;
    if (!device) {
        QE_FAIL("デバイスがありません。未初期化の可能性があります");
    }
    return device;
}

void registerRenderTarget(module::Texture* texture)
{
    Mutex lock(RegistryLockName);
    registry().push_back(texture);
    debugPrintf("Regist RenderTarget: ptr(%p), name(%s)\n", static_cast<void*>(texture), nameOf(texture));
}

void unregisterRenderTarget(module::Texture* texture)
{
    Mutex lock(RegistryLockName);
    auto& textures = registry();
    const auto found = std::find(textures.begin(), textures.end(), texture);
    if (found != textures.end()) {
        textures.erase(found);
    } else {
        QE_FAIL("登録されていないテクスチャが開放要求を受けた");
    }
    debugPrintf("UnRegist RenderTarget: ptr(%p), name(%s)\n", static_cast<void*>(texture), nameOf(texture));
}

module::Texture* getRenderTarget(s32 index)
{
    Mutex lock(RegistryLockName);
    const auto& textures = registry();
    // Out of range answers null rather than reading past the list.
    return (index >= 0 && static_cast<std::size_t>(index) < textures.size()) ? textures[index] : nullptr;
}

s32 getRenderTargetCount()
{
    Mutex lock(RegistryLockName);
    return static_cast<s32>(registry().size());
}

}  // namespace qe::render
