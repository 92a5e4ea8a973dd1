/*
 * Creates and tears down the single Direct3D 9 device held in RenderDevice's static fields, and
 * wraps the device calls the renderer makes through it. create builds the presentation parameters,
 * swaps the automatic depth buffer for a sampleable depth texture when the adapter offers one, and
 * falls back through slower device types; release undoes it in reverse and zeroes every field.
 * StateBlock, SurfaceInterface, DepthStencil and TargetBinding all reach the device through
 * RenderDevice::device, so they are only useful between create and release. The screen-position
 * helpers convert between the -1..1 range and pixels of the main window's client area.
 */
#include "qeRenderDevice.h"

#include "d3d9.h"
#include "d3d9Trace.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeModTexture.h"
#include "winWindow.h"


#include <cstring>
#include <mutex>

namespace qe::render {

using namespace d3d9;

namespace {

// Reinterprets the engine's window handle as the device API's handle type; the bits are unchanged.
HWND toDeviceWindow(win::HWND window) { return reinterpret_cast<HWND>(window); }

// The automatic depth buffer's replacement: the first readable depth format.
D3DFORMAT findReadableDepthFormat(IDirect3D9* d3d, u32 adapter, D3DFORMAT displayFormat)
{
    // Tried in this order, and the first format the adapter accepts as a depth-stencil texture on
    // the display format wins; D3DFMT_UNKNOWN means none, and create then keeps the automatic
    // depth buffer.
    for (D3DFORMAT format : {D3DFMT_INTZ, D3DFMT_RAWZ, D3DFMT_DF24, D3DFMT_DF16}) {
        if (SUCCEEDED(d3d->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, displayFormat, D3DUSAGE_DEPTHSTENCIL,
                                             D3DRTYPE_TEXTURE, format)))
            return format;
    }
    return D3DFMT_UNKNOWN;
}

bool createDepthTexture(D3DFORMAT format)
{
    // Sized from render target 0, which is the back buffer right after creation, so the texture
    // matches it: a 1280x720 back buffer gives a 1280x720 single-level depth texture.
    IDirect3DSurface9* target = nullptr;
    if (FAILED(RenderDevice::device->GetRenderTarget(0, &target))) return false;
    D3DSURFACE_DESC desc = {};
    target->GetDesc(&desc);
    // Only the description is needed, so the reference that GetRenderTarget added is given back at
    // once.
    target->Release();
    module::Texture* texture = module::Texture::create(desc.Width, desc.Height, 1, D3DUSAGE_DEPTHSTENCIL, format, 0);
    if (!texture) return false;
    texture->setName("Depth Texture");
    // Stored before the surface is bound, so release frees the texture even when the binding step
    // below does not happen.
    RenderDevice::depthTexture = texture;
    // From now on the scene's depth goes into the texture that later passes sample.
    IDirect3DSurface9* surface = nullptr;
    auto* texture2D = static_cast<IDirect3DTexture9*>(texture->getTexture());
    if (texture2D && SUCCEEDED(texture2D->GetSurfaceLevel(0, &surface))) {
        RenderDevice::device->SetDepthStencilSurface(surface);
        // The device keeps its own reference to the bound depth surface, so the one from
        // GetSurfaceLevel is returned.
        surface->Release();
    }
    return true;
}

}  // namespace

bool RenderDevice::create(win::HWND window, bool fullScreen, bool multithreaded, bool verticalSync, u32 adapter,
                          u32 width, u32 height)
{
    if (!fullScreen && window == 0) QE_FAIL("フルスクリーンでない場合は、ウィンドウハンドルの指定が必須です");
    // Any earlier device is torn down first, so create can be called again to rebuild everything
    // from scratch.
    release();

    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) {
        QE_FAIL("Direct3Dオブジェクトの生成に失敗");
        return false;
    }
    D3DDISPLAYMODE mode = {};
    if (FAILED(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) {
        QE_FAIL("ディスプレイモードの取得に失敗");
        return false;
    }

    // Zeroed so that every field not set below keeps its zero default.
    std::memset(&presentParams, 0, sizeof presentParams);
    presentParams.Windowed = fullScreen ? FALSE : TRUE;
    // Windowed, a back buffer size of 0 lets the device take the window's client size.
    presentParams.BackBufferWidth = fullScreen ? width : 0;
    presentParams.BackBufferHeight = fullScreen ? height : 0;
    presentParams.BackBufferFormat = mode.Format;
    presentParams.BackBufferCount = 1;
    presentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
    presentParams.EnableAutoDepthStencil = TRUE;
    presentParams.AutoDepthStencilFormat = D3DFMT_D24S8;
    // The default interval waits for the vertical blank; immediate presents as soon as asked.
    presentParams.PresentationInterval = verticalSync ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;
    if (!fullScreen && window == 0) {
        // Headless: the offscreen back buffer takes the requested size.
        presentParams.BackBufferWidth = width;
        presentParams.BackBufferHeight = height;
    }

    const D3DFORMAT depthFormat = findReadableDepthFormat(d3d, adapter, mode.Format);
    // With a readable depth format the device gets no automatic depth buffer; createDepthTexture
    // binds the texture's surface in its place.
    if (depthFormat != D3DFMT_UNKNOWN) presentParams.EnableAutoDepthStencil = FALSE;

    const DWORD threading = multithreaded ? D3DCREATE_MULTITHREADED : 0;
    const struct {
        D3DDEVTYPE type;
        DWORD flags;
    } attempts[] = {
        {D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING | threading},
        {D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING | threading},
        {D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING | threading},
    };
    // Hardware vertex processing first, then software processing on the same hardware, then the
    // reference device; the first success decides behaviorFlags.
    for (const auto& attempt : attempts) {
        // Each attempt gets its own copy, since CreateDevice may write back into the parameters it
        // is given, while presentParams keeps the values as built.
        D3DPRESENT_PARAMETERS parameters = presentParams;
        if (SUCCEEDED(d3d->CreateDevice(adapter, attempt.type, toDeviceWindow(window), attempt.flags, &parameters,
                                        &device))) {
            behaviorFlags = attempt.flags;
            break;
        }
    }
    if (!device) {
        QE_FAIL("Direct3Dデバイスの生成に失敗");
        return false;
    }

    // Runs only once the device exists, because the texture is created on it and sized from its
    // back buffer.
    if (depthFormat != D3DFMT_UNKNOWN) createDepthTexture(depthFormat);

    softwareVertexProcessing = device->GetSoftwareVertexProcessing();
    device->GetDeviceCaps(&caps);
    // The major version sits in bits 8-15 of the version word, so a pixel shader 3.0 device gives
    // 3.
    pixelShaderMajor = (caps.PixelShaderVersion >> 8) & 0xFF;
    simultaneousRenderTargets = caps.NumSimultaneousRTs;
    return true;
}

// The depth texture goes first, then the device it was made on, then the Direct3D object that made
// the device; the fields are then zeroed so capability reads after release see 0.
void RenderDevice::release()
{
    if (depthTexture) {
        depthTexture->release();
        depthTexture = nullptr;
    }
    if (device) {
        device->Release();
        device = nullptr;
    }
    if (d3d) {
        d3d->Release();
        d3d = nullptr;
    }
    std::memset(&presentParams, 0, sizeof presentParams);
    std::memset(&caps, 0, sizeof caps);
    behaviorFlags = 0;
    softwareVertexProcessing = 0;
    pixelShaderMajor = 0;
    simultaneousRenderTargets = 0;
}

bool RenderDevice::clear(u32 flags, Color colour, f32 depth)
{
    if (!device) return false;
    // The engine colour keeps red in the lowest byte, Direct3D in bits 16-23.
    const D3DCOLOR d3dColour = D3DCOLOR_ARGB(colour.a, colour.r, colour.g, colour.b);
    return SUCCEEDED(device->Clear(0, nullptr, flags, d3dColour, depth, 0));
}

// Each of these returns false when there is no device as well as when the call fails.
bool RenderDevice::beginScene() { return device && SUCCEEDED(device->BeginScene()); }
bool RenderDevice::endScene() { return device && SUCCEEDED(device->EndScene()); }
bool RenderDevice::present() { return device && SUCCEEDED(device->Present(nullptr, nullptr, nullptr, nullptr)); }

void RenderDevice::setSoftwareVertexProcessing(bool on)
{
    // Acts only on a device created with mixed vertex processing, and only when the requested mode
    // differs from the cached one.
    if (!device || !(behaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING)) return;
    if ((softwareVertexProcessing != 0) == on) return;
    // The cached flag follows the device only on success, so a failed switch leaves it as it was.
    if (SUCCEEDED(device->SetSoftwareVertexProcessing(on ? TRUE : FALSE))) softwareVertexProcessing = on ? 1 : 0;
}

// --- state blocks ---------------------------------------------------------

StateBlock::~StateBlock() { release(); }

bool StateBlock::capture()
{
    // Any earlier block is dropped first, so capturing again replaces it instead of keeping two.
    release();
    // D3DSBT_ALL records every device state as it is now; apply writes all of them back.
    return RenderDevice::device && SUCCEEDED(RenderDevice::device->CreateStateBlock(D3DSBT_ALL, &block_));
}

bool StateBlock::apply() { return block_ && SUCCEEDED(block_->Apply()); }

void StateBlock::release()
{
    if (block_) {
        block_->Release();
        block_ = nullptr;
    }
}

// --- surface wrappers -----------------------------------------------------

SurfaceInterface::SurfaceInterface(DepthStencil* depthStencil)
{
    // Borrows the depth-stencil's surface: setSurface adds this wrapper's own reference, and the
    // DepthStencil keeps its own.
    if (!depthStencil) return;
    if (!depthStencil->surface) {
        QE_FAIL("surface取得に失敗");
        return;
    }
    setSurface(depthStencil->surface);
}

SurfaceInterface::SurfaceInterface(module::Texture* cubeTexture, D3DCUBEMAP_FACES face)
{
    if (!cubeTexture) return;
    // A wrong kind is reported but not refused; when getTexture is not a cube texture the cast
    // below yields null and the wrapper stays empty.
    if (cubeTexture->getKind() != module::Texture::KindCube) QE_FAIL("arg must be cube texture");
    auto* cube = dynamic_cast<IDirect3DCubeTexture9*>(cubeTexture->getTexture());
    IDirect3DSurface9* level = nullptr;
    if (!cube || FAILED(cube->GetCubeMapSurface(face, 0, &level))) {
        QE_FAIL("surface取得に失敗");
        return;
    }
    setSurface(level);
    // GetCubeMapSurface handed over a reference and setSurface took another, so this one is
    // returned and the wrapper holds exactly one.
    level->Release();
}

SurfaceInterface::SurfaceInterface(module::Texture* texture)
{
    if (!texture) return;
    if (texture->getKind() != module::Texture::Kind2D) QE_FAIL("arg must be 2d texture");
    auto* texture2D = dynamic_cast<IDirect3DTexture9*>(texture->getTexture());
    IDirect3DSurface9* level = nullptr;
    if (!texture2D || FAILED(texture2D->GetSurfaceLevel(0, &level))) {
        QE_FAIL("surface取得に失敗");
        return;
    }
    setSurface(level);
    // As with the cube face, the wrapper keeps only the reference that setSurface added.
    level->Release();
}

SurfaceInterface::~SurfaceInterface()
{
    if (surface) surface->Release();
}

void SurfaceInterface::setSurface(IDirect3DSurface9* newSurface)
{
    // AddRef comes before Release so that setting the surface already held does not drop its count
    // to zero in between.
    if (newSurface) newSurface->AddRef();
    if (surface) surface->Release();
    surface = newSurface;
    if (!surface) return;
    D3DSURFACE_DESC desc = {};
    // On failure the surface is still held, but usage, size and format keep their previous values
    // (-1 sizes for a fresh wrapper).
    if (FAILED(surface->GetDesc(&desc))) {
        QE_FAIL("surface desc取得に失敗");
        return;
    }
    usage = desc.Usage;
    width = s32(desc.Width);
    height = s32(desc.Height);
    format = desc.Format;
}

// --- depth-stencil surfaces -----------------------------------------------

DepthStencil* DepthStencil::create(u32 width, u32 height)
{
    // Null with no device or when creation fails, and no DepthStencil object is made in that case.
    if (!RenderDevice::device) return nullptr;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(RenderDevice::device->CreateDepthStencilSurface(width, height, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0,
                                                               FALSE, &surface, nullptr)) ||
        !surface)
        return nullptr;
    auto* depthStencil = new DepthStencil();
    depthStencil->surface = surface;
    depthStencil->width = width;
    depthStencil->height = height;
    return depthStencil;
}

// Runs when the last reference goes; the surface's single reference from creation is given back
// here.
void DepthStencil::onFinalRelease()
{
    if (surface) {
        surface->Release();
        surface = nullptr;
    }
}

// --- target bindings ------------------------------------------------------

TargetBinding::~TargetBinding()
{
    // One more try for a binding whose restore failed; it ends here either way.
    if (active) restore(*this);
    active = 0;
    // The saved reference is owned by the binding until restore takes it or this destructor drops
    // it.
    if (saved) {
        saved->Release();
        saved = nullptr;
    }
}

bool TargetBinding::bindSurface(s32 index, TargetBinding& binding, const SurfaceInterface& surface, bool set, bool save)
{
    IDirect3DDevice9* device = RenderDevice::device;
    if (!device) return false;
    binding.index = index;
    HRESULT last = D3DERR_INVALIDCALL;
    // Saving takes the current target with the reference the Get call adds; an earlier saved one
    // is dropped first so rebinding does not leak it, and a failed save returns before active is
    // set, leaving nothing to restore.
    if (save) {
        if (binding.saved) {
            binding.saved->Release();
            binding.saved = nullptr;
        }
        last = index == kDepthStencilIndex ? device->GetDepthStencilSurface(&binding.saved)
                                           : device->GetRenderTarget(DWORD(index), &binding.saved);
        if (FAILED(last)) return false;
    }
    if (set) {
        // Traced so that tests can tell which device binds went through a binding.
        d3d9::trace::record("TargetBinding::bind(%d, %p)", index, static_cast<void*>(surface.getSurface()));
        // Index 5 selects the depth-stencil surface; any other index is the render target of that
        // number.
        last = index == kDepthStencilIndex ? device->SetDepthStencilSurface(surface.getSurface())
                                           : device->SetRenderTarget(DWORD(index), surface.getSurface());
    }
    // Active even when nothing was saved: restoring it then sets null, which
    // is how render targets 1..3 are unbound after a section of drawing.
    binding.active = 1;
    // True only when the last device call succeeded and something was asked, so with set the
    // result is the set's. Example: bindTexture(t, b, 1, true, false) binds t to target 1, saves
    // null and returns true; restoring then unbinds target 1.
    return SUCCEEDED(last) && (set || save);
}

bool TargetBinding::bindTexture(module::Texture* texture, TargetBinding& binding, s32 index, bool set, bool save)
{
    // The wrapper holds its reference only for this call; once the target is set the device keeps
    // its own.
    const SurfaceInterface surface(texture);
    return bindSurface(index, binding, surface, set, save);
}

bool TargetBinding::bindDepthStencil(TargetBinding& binding, DepthStencil* depthStencil, bool set, bool save)
{
    const SurfaceInterface surface(depthStencil);
    return bindSurface(kDepthStencilIndex, binding, surface, set, save);
}

bool TargetBinding::restore(TargetBinding& binding)
{
    // Only a binding made active by a bind call is put back.
    if (!binding.active || !RenderDevice::device) return false;
    IDirect3DDevice9* device = RenderDevice::device;
    d3d9::trace::record("TargetBinding::restore(%d, %p)", binding.index, static_cast<void*>(binding.saved));
    const HRESULT result = binding.index == kDepthStencilIndex
                               ? device->SetDepthStencilSurface(binding.saved)
                               : device->SetRenderTarget(DWORD(binding.index), binding.saved);
    // The saved reference is given up whatever the result; after a failed restore the binding
    // stays active, and a later try sets null.
    if (binding.saved) {
        binding.saved->Release();
        binding.saved = nullptr;
    }
    if (FAILED(result)) return false;
    binding.active = 0;
    return true;
}

// --- back buffers ---------------------------------------------------------

BackBuffer::BackBuffer(const BackBuffer& other) { *this = other; }

BackBuffer& BackBuffer::operator=(const BackBuffer& other)
{
    // Self-assignment returns early; the per-slot AddRef before Release also keeps alive a surface
    // that both sides share.
    if (this == &other) return *this;
    for (int i = 0; i < 3; ++i) {
        if (other.surfaces[i]) other.surfaces[i]->AddRef();
        if (surfaces[i]) surfaces[i]->Release();
        surfaces[i] = other.surfaces[i];
        words[i] = other.words[i];
    }
    presentParams = other.presentParams;
    return *this;
}

BackBuffer::~BackBuffer()
{
    // Each held surface reference is given back, last slot first, and the record is then zeroed.
    for (int i = 2; i >= 0; --i) {
        if (surfaces[i]) surfaces[i]->Release();
        surfaces[i] = nullptr;
    }
    std::memset(&presentParams, 0, sizeof presentParams);
    std::memset(words, 0, sizeof words);
}

// --- screen positions -----------------------------------------------------

namespace {
// The main window's client area; the back buffer's size when there is no window.
bool clientArea(s32& width, s32& height)
{
    const EngineInitParams& params = engineInitParams();
    win::RECT rect = {};
    // With no window, or when GetClientRect fails, the back buffer size from the init params is
    // used; either way the result is true, and getClientSize judges the size.
    if (params.renderWindow != 0 && win::GetClientRect(params.renderWindow, &rect)) {
        width = rect.right - rect.left;
        height = rect.bottom - rect.top;
        return true;
    }
    width = s32(params.backBufferWidth);
    height = s32(params.backBufferHeight);
    return true;
}
}  // namespace

bool getClientSize(s32& width, s32& height)
{
    s32 w = 0, h = 0;
    clientArea(w, h);
    // A zero or negative size fails, so the conversions below never divide by it.
    if (w <= 0 || h <= 0) return false;
    width = w;
    height = h;
    return true;
}

f32 getClientAspect()
{
    s32 width = 0, height = 0;
    // 1.0 when the area is empty; 1920x1080 gives about 1.778.
    if (!getClientSize(width, height)) return 1.0f;
    return f32(width) / f32(height);
}

bool toPixelScreenPos(f32 x, f32 y, s32& pixelX, s32& pixelY)
{
    s32 width = 0, height = 0;
    if (!getClientSize(width, height)) return false;
    // x in -1..1 maps to 0..width, and y is flipped so that 1 is the top row: on 1280x720, (0, 0)
    // gives (640, 360) and (-1, 1) gives (0, 0).
    pixelX = s32(f32(width) * (x + 1.0f) * 0.5f);
    pixelY = s32(f32(height) * (1.0f - (y + 1.0f) * 0.5f));
    return true;
}

bool toNormalizedScreenPos(s32 pixelX, s32 pixelY, f32& x, f32& y)
{
    s32 width = 0, height = 0;
    if (!getClientSize(width, height)) return false;
    // The inverse of toPixelScreenPos: pixel (640, 0) on 1280x720 gives (0, 1).
    x = f32(pixelX) / f32(width) * 2.0f - 1.0f;
    y = (1.0f - f32(pixelY) / f32(height)) * 2.0f - 1.0f;
    return true;
}

}  // namespace qe::render
