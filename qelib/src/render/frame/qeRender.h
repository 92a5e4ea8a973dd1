// The renderer's front door: start and end with the render thread, the
// registry of live render targets, the device, and the process-wide settings
// with their capability queries. Settings are written on the main thread and
// read on both; each is a relaxed atomic so a change is seen by the next read.
#pragma once

#include "qeMath.h"
#include "qeTypes.h"

namespace d3d9 { class IDirect3DDevice9; }

namespace qe {
struct EngineInitParams;
namespace engine { class Layer; }
namespace module {
class Material;
class Texture;
}  // namespace module
namespace task { class Locater; }

namespace render {

class TinyRenderCallback;

// Refuses to start (reporting each by name) while a piece of the frame's
// renderers is missing (qeRenderParts.h).
b32 init(const EngineInitParams& params);
void term();
// init and term as the engine's render layer, which is complete only with
// every piece of the frame's renderers installed.
engine::Layer& engineLayer();

d3d9::IDirect3DDevice9* getDevice();
// The device or null, without a report (the render loop asks every frame).
d3d9::IDirect3DDevice9* findDevice();
void setDefaultRenderStates();

b32 startRenderThread();
void stopRenderThread();
bool isRenderThreadRunning();

// Render-target registry under the "rtRegist" lock.
void registerRenderTarget(module::Texture* texture);
void unregisterRenderTarget(module::Texture* texture);
module::Texture* getRenderTarget(s32 index);
s32 getRenderTargetCount();

f32 getAverageFrameTime();
// Frames the render thread has presented since the program started.
u64 getPresentedFrameCount();

// The game clock (scaled nanoseconds) of the frame last submitted: end()
// copies it from the game system so that shaders drawn on the render thread
// never read the game system, which the main thread updates and, at shutdown,
// deletes while the render thread may still draw.
void publishGameClock(u64 nanoseconds);
u64 getGameClock();

// The material of mesh requests that name none (null until the model module
// provides one).
module::Material* getDefaultMaterial();


// Settings.
void setEnableHDR(b32 on);
b32 isEnableHDR();
void setEnableDebugPrimitive(b32 on);
b32 isEnableDebugPrimitive();
void setEnableDebugString(b32 on);
b32 isEnableDebugString();
void setEnableProjectionShadow(b32 on);
b32 isEnableProjectionShadow();
void setEnableLightSpacePerspective(b32 on);
b32 isEnableLightSpacePerspective();
void setEnableShadow(b32 on);
b32 isEnableShadow();
void setEnableDeferred(b32 on);
b32 isEnableDeferred();
void setEnableShadowPoint(b32 on);
b32 isEnableShadowPoint();
// Whether models may render mirror reflections of the scene.
void setEnableReflection(b32 on);
b32 isEnableReflection();
void setEnableHWInstancing(bool on);
b32 isEnableHWInstancing();
void setShaderModel(s32 model);
u32 getShaderModel();

struct ShadowParam {
    f32 nearZ = 100.0f;
    f32 farZ = 10000.0f;
    f32 distanceBias = 0.005f;
    f32 constantBias = 0.01f;
};
// Index 0 only; another index copies nothing and answers false.
b32 setShadowParam(const ShadowParam& param, s32 index);
b32 getShadowParam(ShadowParam& param, s32 index);

struct ShadowBounds {
    f32 minX = -10000.0f;
    f32 minY = -500.0f;
    f32 minZ = -10000.0f;
    f32 maxX = 10000.0f;
    f32 maxY = 2500.0f;
    f32 maxZ = 10000.0f;
};
// Main thread (tools and missions); the shadow fit reads it there too.
void setShadowBounds(const ShadowBounds& bounds);
const ShadowBounds* getShadowBounds();

Color getClearColor();
b32 isEnable2DSprite();
b32 isShowCollisionAll();
b32 isEnableDepthShadowPoint();
b32 isEnableRenderTargetView();
s32 getRenderTargetViewStart();
void setEnableTinyRender(u8 on);
void setTinyRenderCallback(TinyRenderCallback* callback);
inline void setSpecialDraw(b32 on) { setEnableTinyRender(on ? 1 : 0); }
inline void setSpecialDrawCallback(TinyRenderCallback* callback) { setTinyRenderCallback(callback); }
void requestClearTexturePool();
// Render thread: takes the pending request (true once per request).
b32 takeClearTexturePoolRequest();

// Capabilities of the device, copied from it when it is created (tests set
// them directly).
struct DeviceCaps {
    u32 pixelShaderMajor = 0;
    u32 simultaneousRenderTargets = 0;
    b32 readableDepth = 0;
    u32 readableDepthFormat = 0;  // FourCC of the readable depth texture
};
void setDeviceCaps(const DeviceCaps& caps);
DeviceCaps getDeviceCaps();
b32 isSupportDeferred();
b32 isSupportSceneDepth();
b32 isDepthByRenderTarget();

}  // namespace render
}  // namespace qe
