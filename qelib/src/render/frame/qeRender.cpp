/*
 * Holds the renderer's shared settings and device limits, and starts and stops the renderer and
 * its render thread. The settings are relaxed atomics written by the game side and read by the
 * render thread, and many getters combine a user switch with the device's limits, through
 * getShaderModel. init builds things in order: device, device limits, default material and camera,
 * mesh, effect and filter parts, command pump, and finally the thread. term stops the thread
 * before it tears down the rest in reverse, and it also copes with a start that stopped part way.
 * RenderLayer hands init and term to the engine's layer sequence.
 */
#include "qeRender.h"

#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeLight.h"
#include "qeModTexture.h"
#include "qeRenderDevice.h"
#include "qeRenderParts.h"
#include "qeRenderRequest.h"
#include "qeRenderTag.h"
#include "qeRenderTargetPool.h"
#include "qeTask.h"
#include "qeView.h"

#include "d3d9.h"
#include "winHandle.h"
#include "winThread.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace qe::render {
namespace {

// Plain settings shared with the render thread: relaxed atomics.
std::atomic<b32> g_hdr{1};
std::atomic<b32> g_debugPrimitive{1};
std::atomic<b32> g_debugString{1};
std::atomic<b32> g_projectionShadow{1};
std::atomic<b32> g_lightSpacePerspective{1};
std::atomic<b32> g_shadow{0};
std::atomic<b32> g_deferred{0};
std::atomic<b32> g_shadowPoint{0};
std::atomic<b32> g_reflection{1};
std::atomic<b32> g_hwInstancing{1};
// The shader model asked for; the one in use is the smaller of this and the device's pixel shader
// version.
std::atomic<s32> g_shaderModel{2};
std::atomic<b32> g_clearTexturePool{0};
// Nanoseconds, as published by the game side.
std::atomic<u64> g_gameClock{0};
// Fixed when built; the matching getters always return these values.
constexpr b32 kEnable2DSprite = 1;
constexpr b32 kShowCollisionAll = 0;
constexpr b32 kDepthShadowPoint = 0;
constexpr b32 kRenderTargetView = 0;
constexpr s32 kRenderTargetViewStart = 0;
constexpr Color kClearColor{0, 32, 64, 255};

// Written by tools on the main thread, read by the shadow step on the render
// thread: copied in and out under a lock.
std::mutex g_shadowParamLock;
ShadowParam g_shadowParam;
ShadowBounds g_shadowBounds;  // main thread

// A copy of the device limits, filled by setDeviceCaps so any thread can read them without the
// device.
std::atomic<u32> g_psMajor{0};
std::atomic<u32> g_renderTargets{0};
std::atomic<b32> g_readableDepth{0};
std::atomic<u32> g_readableDepthFormat{0};

// Made in init and given back to the mesh source in term.
module::Material* g_defaultMaterial = nullptr;
win::HANDLE g_renderThread = nullptr;

constexpr u32 kRequiredPixelShader = 2;

// Any nonzero value counts as on.
bool load(const std::atomic<b32>& value) { return value.load(std::memory_order_relaxed) != 0; }

win::DWORD renderThreadMain(void*)
{
    debugPrintf("========== 描画スレッド開始 ============\n");
    // Returns when the pump's run flag is cleared.
    CommandPump::instance().run();
    debugPrintf("========== 描画スレッド終了 ============\n");
    return 0;
}

void copyCapsFromDevice()
{
    DeviceCaps caps;
    caps.pixelShaderMajor = RenderDevice::pixelShaderMajor;
    caps.simultaneousRenderTargets = RenderDevice::simultaneousRenderTargets;
    // Depth can be read back only when the device made a depth texture; its format is recorded for
    // isEnableDepthShadowPoint.
    caps.readableDepth = RenderDevice::depthTexture ? 1 : 0;
    caps.readableDepthFormat = RenderDevice::depthTexture ? static_cast<u32>(RenderDevice::depthTexture->getFormat()) : 0;
    setDeviceCaps(caps);
}


}  // namespace

// ---- settings ----

void setEnableHDR(b32 on) { g_hdr.store(on, std::memory_order_relaxed); }
// HDR also needs shader model 3 or higher: with device version 3 and a requested model of 2, HDR
// is off even when switched on.
b32 isEnableHDR() { return load(g_hdr) && getShaderModel() >= 3; }
void setEnableDebugPrimitive(b32 on) { g_debugPrimitive.store(on, std::memory_order_relaxed); }
b32 isEnableDebugPrimitive() { return load(g_debugPrimitive); }
void setEnableDebugString(b32 on) { g_debugString.store(on, std::memory_order_relaxed); }
b32 isEnableDebugString() { return load(g_debugString); }
void setEnableProjectionShadow(b32 on) { g_projectionShadow.store(on, std::memory_order_relaxed); }
b32 isEnableProjectionShadow() { return load(g_projectionShadow); }
void setEnableLightSpacePerspective(b32 on) { g_lightSpacePerspective.store(on, std::memory_order_relaxed); }
b32 isEnableLightSpacePerspective() { return load(g_lightSpacePerspective); }
void setEnableShadow(b32 on) { g_shadow.store(on, std::memory_order_relaxed); }
b32 isEnableShadow() { return load(g_shadow); }
void setEnableDeferred(b32 on) { g_deferred.store(on, std::memory_order_relaxed); }
// The switch alone is not enough; the device must also support deferred rendering.
b32 isEnableDeferred() { return load(g_deferred) && isSupportDeferred(); }
void setEnableShadowPoint(b32 on) { g_shadowPoint.store(on, std::memory_order_relaxed); }
// Point shadows depend on deferred being both switched on and supported.
b32 isEnableShadowPoint() { return load(g_shadowPoint) && load(g_deferred) && isSupportDeferred(); }
void setEnableReflection(b32 on) { g_reflection.store(on, std::memory_order_relaxed); }
b32 isEnableReflection() { return load(g_reflection); }
void setEnableHWInstancing(bool on) { g_hwInstancing.store(on ? 1 : 0, std::memory_order_relaxed); }
b32 isEnableHWInstancing() { return load(g_hwInstancing) && getShaderModel() > 2; }
void setShaderModel(s32 model) { g_shaderModel.store(model, std::memory_order_relaxed); }

u32 getShaderModel()
{
    // For example, device version 3 and requested model 2 give 2; device version 2 and requested
    // model 3 also give 2.
    return std::min(g_psMajor.load(std::memory_order_relaxed),
                    static_cast<u32>(g_shaderModel.load(std::memory_order_relaxed)));
}

b32 setShadowParam(const ShadowParam& param, s32 index)
{
    // Only one shadow parameter set exists, at index 0; any other index is refused.
    if (index != 0) return 0;
    const std::lock_guard<std::mutex> lock(g_shadowParamLock);
    g_shadowParam = param;
    return 1;
}

b32 getShadowParam(ShadowParam& param, s32 index)
{
    if (index != 0) return 0;
    const std::lock_guard<std::mutex> lock(g_shadowParamLock);
    param = g_shadowParam;
    return 1;
}

// No lock: the bounds are used only from the main thread, and the getter returns a pointer to the
// shared global.
void setShadowBounds(const ShadowBounds& bounds) { g_shadowBounds = bounds; }
const ShadowBounds* getShadowBounds() { return &g_shadowBounds; }

Color getClearColor() { return kClearColor; }
b32 isEnable2DSprite() { return kEnable2DSprite; }
b32 isShowCollisionAll() { return kShowCollisionAll; }

b32 isEnableDepthShadowPoint()
{
    const u32 format = g_readableDepthFormat.load(std::memory_order_relaxed);
    // The readable depth format must be one of these three FOURCC depth formats.
    const bool depthFormat = format == d3d9::MAKEFOURCC('D', 'F', '2', '4') ||
                             format == d3d9::MAKEFOURCC('D', 'F', '1', '6') ||
                             format == d3d9::MAKEFOURCC('I', 'N', 'T', 'Z');
    // While kDepthShadowPoint is 0, this always returns 0.
    return kDepthShadowPoint && load(g_readableDepth) && depthFormat;
}

b32 isEnableRenderTargetView() { return kRenderTargetView; }
s32 getRenderTargetViewStart() { return kRenderTargetViewStart; }

void setEnableTinyRender(u8 on)
{
    CommandPump& pump = CommandPump::instance();
    // The release store comes before wake, so the pump finds the new value when it wakes.
    pump.specialDraw.store(on, std::memory_order_release);
    pump.wake();
}

void setTinyRenderCallback(TinyRenderCallback* callback)
{
    CommandPump& pump = CommandPump::instance();
    pump.specialCallback.store(callback, std::memory_order_release);
    pump.wake();
}

void requestClearTexturePool() { g_clearTexturePool.store(1, std::memory_order_relaxed); }
// exchange reads and clears the request in one step, so a request is taken once even when made
// several times.
b32 takeClearTexturePoolRequest() { return g_clearTexturePool.exchange(0, std::memory_order_relaxed); }

void setDeviceCaps(const DeviceCaps& caps)
{
    g_psMajor.store(caps.pixelShaderMajor, std::memory_order_relaxed);
    g_renderTargets.store(caps.simultaneousRenderTargets, std::memory_order_relaxed);
    g_readableDepth.store(caps.readableDepth, std::memory_order_relaxed);
    g_readableDepthFormat.store(caps.readableDepthFormat, std::memory_order_relaxed);
}

DeviceCaps getDeviceCaps()
{
    DeviceCaps caps;
    caps.pixelShaderMajor = g_psMajor.load(std::memory_order_relaxed);
    caps.simultaneousRenderTargets = g_renderTargets.load(std::memory_order_relaxed);
    caps.readableDepth = g_readableDepth.load(std::memory_order_relaxed);
    caps.readableDepthFormat = g_readableDepthFormat.load(std::memory_order_relaxed);
    return caps;
}

b32 isSupportDeferred()
{
    // Needs shader model 3 or higher, at least four render targets at once, and readable depth.
    return getShaderModel() > 2 && g_renderTargets.load(std::memory_order_relaxed) > 3 && load(g_readableDepth);
}

b32 isSupportSceneDepth()
{
    // Scene depth can come from a second render target on shader model 3 or higher, or from
    // readable depth alone.
    return (getShaderModel() > 2 && g_renderTargets.load(std::memory_order_relaxed) > 1) || load(g_readableDepth);
}

b32 isDepthByRenderTarget()
{
    // Depth goes through a render target only when the device has no readable depth but can draw
    // to two targets.
    return getShaderModel() >= 3 && g_renderTargets.load(std::memory_order_relaxed) >= 2 && !load(g_readableDepth);
}

f32 getAverageFrameTime() { return CommandPump::instance().getAverageFrameTime(); }
u64 getPresentedFrameCount() { return CommandPump::instance().getPresentedCount(); }

void publishGameClock(u64 nanoseconds) { g_gameClock.store(nanoseconds, std::memory_order_relaxed); }
u64 getGameClock() { return g_gameClock.load(std::memory_order_relaxed); }

// ---- module state ----

module::Material* getDefaultMaterial() { return g_defaultMaterial; }

void setDefaultRenderStates()
{
    d3d9::IDirect3DDevice9* device = getDevice();
    if (!device) return;
    // Called from init, once the device exists.
    device->SetRenderState(d3d9::D3DRS_SPECULARENABLE, 1);
    device->SetRenderState(d3d9::D3DRS_NORMALIZENORMALS, 1);
    device->SetSamplerState(0, d3d9::D3DSAMP_MIPFILTER, d3d9::D3DTEXF_LINEAR);
    device->SetSamplerState(0, d3d9::D3DSAMP_MINFILTER, d3d9::D3DTEXF_LINEAR);
    device->SetSamplerState(0, d3d9::D3DSAMP_MAGFILTER, d3d9::D3DTEXF_LINEAR);
    device->SetRenderState(d3d9::D3DRS_CULLMODE, d3d9::D3DCULL_CW);
}

// ---- render thread ----

b32 startRenderThread()
{
    // The flag is set before the thread starts, so the pump's loop sees it from the start; it is
    // cleared again if the thread cannot be made.
    CommandPump::instance().runFlag.store(1, std::memory_order_release);
    g_renderThread = win::CreateThread(renderThreadMain, nullptr);
    if (!g_renderThread) {
        CommandPump::instance().runFlag.store(0, std::memory_order_release);
        return 0;
    }
    return 1;
}

void stopRenderThread()
{
    CommandPump::instance().runFlag.store(0, std::memory_order_release);
    // Wakes a pump that is waiting, so it sees the cleared flag and returns.
    CommandPump::instance().wake();
    // With no thread started, only the flag and the wake take effect.
    if (g_renderThread) {
        win::WaitForSingleObject(g_renderThread, win::INFINITE);
        win::CloseHandle(g_renderThread);
        g_renderThread = nullptr;
    }
}

bool isRenderThreadRunning() { return g_renderThread != nullptr; }

// ---- start and end ----

b32 init(const EngineInitParams& p)
{
    // Fails before anything is made when a frame renderer is missing.
    if (!checkFrameRenderers()) return 0;
    const FrameRenderers& parts = frameRenderers();
    if (!RenderDevice::create(p.renderWindow, p.fullScreen != 0, true, p.vsync != 0, p.adapter, p.backBufferWidth,
                              p.backBufferHeight)) {
        return 0;
    }
    // The limits must be copied before the pixel shader check and before any getter that uses
    // getShaderModel.
    copyCapsFromDevice();
    if (RenderDevice::getPixelShaderMajor() < kRequiredPixelShader) {
        messageBox(MessageKind::Error, "必要動作環境を満たしていません。PixelShader2.0が必要です。\n");
        return 0;
    }
    setShaderModel(static_cast<s32>(p.shaderModel));
    setEnableShadow(p.shadow ? 1 : 0);

    // parts.meshSource is used without a null check, which checkFrameRenderers must ensure.
    g_defaultMaterial = parts.meshSource->createDefaultMaterial();
    if (!createDefaultCamera()) {
        return 0;
    }
    setDefaultRenderStates();
    genericTargetPool.clear();

    // Each failure returns 0 at once and leaves the parts already started to term.
    if (!parts.meshes->start(p)) return 0;
    // The hook is set only after the mesh part has started, and term clears it before the mesh
    // part ends.
    task::Locater::debugShapeHook = requestCullingShape;
    if (!parts.effects->start(p)) return 0;
    if (!parts.filters->start(p)) return 0;

    if (!CommandPump::instance().init(p.commandBufferCount, p.commandBufferSize, p.commandWait != 0)) {
        return 0;
    }
    // The thread starts last, after the command buffers it reads from exist.
    return startRenderThread();
}

void term()
{
    // The thread is stopped before its command buffers are destroyed, so it is no longer reading
    // them.
    stopRenderThread();
    CommandPump::instance().destroyBuffers();

    // term also follows a start that stopped half-way, or never began.
    const FrameRenderers& parts = frameRenderers();
    if (parts.filters) parts.filters->end();
    if (parts.effects) parts.effects->end();
    task::Locater::debugShapeHook = nullptr;
    if (parts.meshes) parts.meshes->end();
    genericTargetPool.clear();

    releaseDefaultCamera();
    if (g_defaultMaterial && parts.meshSource) parts.meshSource->releaseMaterial(g_defaultMaterial);
    g_defaultMaterial = nullptr;
    RenderDevice::release();
    // Every render-target texture should have been unregistered by now; a nonzero count means one
    // was never released.
    if (getRenderTargetCount() > 0) {
        QE_FAIL("レンダーターゲットの開放漏れ");
    }
}

namespace {

class RenderLayer : public engine::Layer {
public:
    // The engine asks this before start, and it makes the same check that init makes first.
    bool complete() const override { return checkFrameRenderers(); }
    b32 start(const EngineInitParams& params) override { return init(params); }
    void end() override { term(); }
};

}  // namespace

engine::Layer& engineLayer()
{
    // A function-local static, built on first use; every call returns the same layer.
    static RenderLayer layer;
    return layer;
}

}  // namespace qe::render
