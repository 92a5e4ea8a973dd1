// The engine's one Direct3D 9 device and the thin wrappers the renderer uses
// for device state and surfaces: state blocks, surface wrappers, depth-stencil
// surfaces, target bindings and client-area screen-position conversions.
#pragma once

#include "d3d9Types.h"
#include "qeMath.h"
#include "qeObject.h"
#include "qeTypes.h"
#include "winTypes.h"

#include <string>

namespace qe::module { class Texture; }

namespace qe::render {

// One static record for the whole program, all zero before creation and
// after release. Written only at start-up and shutdown.
class RenderDevice {
public:
    static bool create(win::HWND window, bool fullScreen, bool multithreaded, bool verticalSync, u32 adapter,
                       u32 width, u32 height);
    static void release();
    static bool clear(u32 flags, Color colour, f32 depth);
    static bool beginScene();
    static bool endScene();
    static bool present();
    static void setSoftwareVertexProcessing(bool on);
    static u32 getPixelShaderMajor() { return pixelShaderMajor; }

    static inline d3d9::IDirect3D9* d3d = nullptr;
    static inline d3d9::IDirect3DDevice9* device = nullptr;
    static inline d3d9::D3DPRESENT_PARAMETERS presentParams = {};
    static inline d3d9::D3DCAPS9 caps = {};
    static inline u32 behaviorFlags = 0;
    static inline s32 softwareVertexProcessing = 0;
    static inline u32 pixelShaderMajor = 0;
    static inline u32 simultaneousRenderTargets = 0;
    static inline module::Texture* depthTexture = nullptr;  // "Depth Texture", or null
};

// Saves all device state and puts it back.
class StateBlock {
public:
    StateBlock() = default;
    StateBlock(const StateBlock&) = delete;
    StateBlock& operator=(const StateBlock&) = delete;
    virtual ~StateBlock();
    bool capture();
    bool apply();
    void release();

private:
    d3d9::IDirect3DStateBlock9* block_ = nullptr;
};

class DepthStencil;

// One surface with its description; empty: null surface, size -1.
class SurfaceInterface {
public:
    SurfaceInterface() = default;
    explicit SurfaceInterface(DepthStencil* depthStencil);
    SurfaceInterface(module::Texture* cubeTexture, d3d9::D3DCUBEMAP_FACES face);
    explicit SurfaceInterface(module::Texture* texture);
    SurfaceInterface(const SurfaceInterface&) = delete;
    SurfaceInterface& operator=(const SurfaceInterface&) = delete;
    virtual ~SurfaceInterface();
    virtual d3d9::IDirect3DSurface9* getSurface() const { return surface; }
    void setSurface(d3d9::IDirect3DSurface9* newSurface);

    d3d9::IDirect3DSurface9* surface = nullptr;
    u32 usage = 0;
    s32 width = -1;
    s32 height = -1;
    u32 format = 0;
};

// A reference-counted depth-stencil surface (always D3DFMT_D24S8).
class DepthStencil : public Object {
public:
    static DepthStencil* create(u32 width, u32 height);
    void onFinalRelease() override;

    d3d9::IDirect3DSurface9* surface = nullptr;
    u32 width = 0;
    u32 height = 0;
    u32 format = d3d9::D3DFMT_D24S8;
    std::string name = "NoName";
};

// Switches a render target (index 0..3) or the depth-stencil surface (index 5)
// and puts the saved one back.
struct TargetBinding {
    static constexpr s32 kDepthStencilIndex = 5;

    s32 index = 0;
    d3d9::IDirect3DSurface9* saved = nullptr;
    s32 active = 0;

    TargetBinding() = default;
    TargetBinding(const TargetBinding&) = delete;
    TargetBinding& operator=(const TargetBinding&) = delete;
    ~TargetBinding();

    static bool bindSurface(s32 index, TargetBinding& binding, const SurfaceInterface& surface, bool set, bool save);
    static bool bindTexture(module::Texture* texture, TargetBinding& binding, s32 index, bool set, bool save);
    static bool bindDepthStencil(TargetBinding& binding, DepthStencil* depthStencil, bool set, bool save);
    static bool restore(TargetBinding& binding);
};

// A view's own output target as view records carry it.
class BackBuffer {
public:
    BackBuffer() = default;
    BackBuffer(const BackBuffer& other);
    BackBuffer& operator=(const BackBuffer& other);
    virtual ~BackBuffer();

    d3d9::D3DPRESENT_PARAMETERS presentParams = {};
    d3d9::IDirect3DSurface9* surfaces[3] = {};
    u32 words[3] = {};
};

// Client area of the main window (the back buffer's size without a window).
// False, with outputs untouched, while the area is empty.
bool getClientSize(s32& width, s32& height);
f32 getClientAspect();
bool toPixelScreenPos(f32 x, f32 y, s32& pixelX, s32& pixelY);
bool toNormalizedScreenPos(s32 pixelX, s32 pixelY, f32& x, f32& y);

}  // namespace qe::render
