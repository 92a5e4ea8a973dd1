// IDirect3D9 and the state-keeping half of IDirect3DDevice9.
#include "d3d9Internal.h"
#include "d3d9Limits.h"
#include "d3d9Trace.h"

#include <X11/Xlib.h>
#if QE_HAVE_XRANDR
#include <X11/extensions/Xrandr.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace d3d9 {

// --- simulated adapter limits ---------------------------------------------

namespace {
std::mutex g_limitsMutex;
std::set<DWORD> g_refusedFormats;
std::set<std::pair<DWORD, DWORD>> g_refusedCreations;  // (device type, behaviour bit)

bool formatRefused(D3DFORMAT format)
{
    std::lock_guard lock(g_limitsMutex);
    return g_refusedFormats.count(format) != 0;
}

bool creationRefused(D3DDEVTYPE type, DWORD flags)
{
    std::lock_guard lock(g_limitsMutex);
    for (const auto& [refusedType, bit] : g_refusedCreations) {
        if (refusedType == DWORD(type) && (flags & bit) == bit) return true;
    }
    return false;
}
}  // namespace

namespace limits {
void refuseFormat(D3DFORMAT format)
{
    std::lock_guard lock(g_limitsMutex);
    g_refusedFormats.insert(format);
}

void refuseCreation(D3DDEVTYPE type, DWORD behaviorBit)
{
    std::lock_guard lock(g_limitsMutex);
    g_refusedCreations.insert({type, behaviorBit});
}

void reset()
{
    std::lock_guard lock(g_limitsMutex);
    g_refusedFormats.clear();
    g_refusedCreations.clear();
}
}  // namespace limits

// --- IDirect3D9 -----------------------------------------------------------

namespace {

std::vector<D3DDISPLAYMODE> queryDisplayModes()
{
    std::vector<D3DDISPLAYMODE> modes;
    if (Display* display = XOpenDisplay(nullptr)) {
#if QE_HAVE_XRANDR
        const Window root = DefaultRootWindow(display);
        if (XRRScreenResources* resources = XRRGetScreenResources(display, root)) {
            for (int i = 0; i < resources->nmode; ++i) {
                const XRRModeInfo& info = resources->modes[i];
                UINT refresh = 60;
                if (info.hTotal != 0 && info.vTotal != 0)
                    refresh = UINT(double(info.dotClock) / (double(info.hTotal) * info.vTotal) + 0.5);
                modes.push_back({info.width, info.height, refresh, D3DFMT_X8R8G8B8});
            }
            XRRFreeScreenResources(resources);
        }
#endif
        if (modes.empty()) {
            const int screen = DefaultScreen(display);
            modes.push_back({UINT(DisplayWidth(display, screen)), UINT(DisplayHeight(display, screen)), 60,
                             D3DFMT_X8R8G8B8});
        }
        XCloseDisplay(display);
    }
    if (modes.empty()) {
        // No display: the modes a plain monitor offers.
        const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
        for (const auto& size : sizes) modes.push_back({size[0], size[1], 60, D3DFMT_X8R8G8B8});
    }
    std::sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
        if (a.Width != b.Width) return a.Width < b.Width;
        if (a.Height != b.Height) return a.Height < b.Height;
        return a.RefreshRate < b.RefreshRate;
    });
    modes.erase(std::unique(modes.begin(), modes.end(),
                            [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
                                return a.Width == b.Width && a.Height == b.Height && a.RefreshRate == b.RefreshRate;
                            }),
                modes.end());
    return modes;
}

// The display modes are read once per object: a caller counts them and then
// asks for each one.
class Direct3D9 final : public IDirect3D9 {
public:
    const std::vector<D3DDISPLAYMODE>& displayModes()
    {
        std::call_once(modesRead_, [this] { modes_ = queryDisplayModes(); });
        return modes_;
    }

private:
    std::once_flag modesRead_;
    std::vector<D3DDISPLAYMODE> modes_;
};

const std::vector<D3DDISPLAYMODE>& displayModesOf(IDirect3D9* d3d)
{
    // Direct3DCreate9 makes every IDirect3D9 there is.
    return static_cast<Direct3D9*>(d3d)->displayModes();
}

D3DDISPLAYMODE currentDisplayMode()
{
    D3DDISPLAYMODE mode = {1280, 720, 60, D3DFMT_X8R8G8B8};
    if (Display* display = XOpenDisplay(nullptr)) {
        const int screen = DefaultScreen(display);
        mode.Width = UINT(DisplayWidth(display, screen));
        mode.Height = UINT(DisplayHeight(display, screen));
        XCloseDisplay(display);
    }
    return mode;
}

void fillCaps(D3DCAPS9* caps, D3DDEVTYPE type, UINT adapter)
{
    std::memset(caps, 0, sizeof *caps);
    caps->DeviceType = type;
    caps->AdapterOrdinal = adapter;
    caps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    caps->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                              D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP |
                              D3DPMISCCAPS_INDEPENDENTWRITEMASKS | D3DPMISCCAPS_SEPARATEALPHABLEND |
                              D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS | D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING;
    caps->RasterCaps = D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_DEPTHBIAS | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS;
    caps->TextureCaps = D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_VOLUMEMAP;
    caps->MaxTextureWidth = 8192;
    caps->MaxTextureHeight = 8192;
    caps->MaxVolumeExtent = 2048;
    caps->MaxTextureRepeat = 8192;
    caps->MaxTextureAspectRatio = 8192;
    caps->MaxAnisotropy = 16;
    caps->MaxTextureBlendStages = 8;
    caps->MaxSimultaneousTextures = 8;
    caps->MaxActiveLights = 8;
    caps->MaxUserClipPlanes = 6;
    caps->MaxVertexBlendMatrices = 4;
    caps->MaxPointSize = 64.0f;
    caps->MaxPrimitiveCount = 0xFFFFF;
    caps->MaxVertexIndex = 0xFFFFFF;
    caps->MaxStreams = 8;
    caps->MaxStreamStride = 255;
    caps->VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps->MaxVertexShaderConst = 256;
    caps->PixelShaderVersion = D3DPS_VERSION(3, 0);
    caps->PixelShader1xMaxValue = 65504.0f;
    caps->NumSimultaneousRTs = 4;
    caps->StretchRectFilterCaps = 0x03000300;
    caps->MaxVShaderInstructionsExecuted = 65535;
    caps->MaxPShaderInstructionsExecuted = 65535;
    caps->MaxVertexShader30InstructionSlots = 32768;
    caps->MaxPixelShader30InstructionSlots = 32768;
    caps->NumberOfAdaptersInGroup = 1;
}

}  // namespace

IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    trace::record("Direct3DCreate9(%u)", sdkVersion);
    return new Direct3D9();
}

HRESULT IDirect3D9::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier)
{
    if (adapter != 0 || !identifier) return D3DERR_INVALIDCALL;
    std::memset(identifier, 0, sizeof *identifier);
    std::snprintf(identifier->Driver, sizeof identifier->Driver, "mesa");
    std::snprintf(identifier->Description, sizeof identifier->Description, "OpenGL 3.3 (Mesa)");
    std::snprintf(identifier->DeviceName, sizeof identifier->DeviceName, "\\\\.\\DISPLAY1");
    return D3D_OK;
}

UINT IDirect3D9::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    if (adapter != 0 || (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8)) return 0;
    return UINT(displayModesOf(this).size());
}

HRESULT IDirect3D9::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode)
{
    if (adapter != 0 || !displayMode || (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8))
        return D3DERR_INVALIDCALL;
    const std::vector<D3DDISPLAYMODE>& modes = displayModesOf(this);
    if (mode >= modes.size()) return D3DERR_INVALIDCALL;
    *displayMode = modes[mode];
    displayMode->Format = format;
    return D3D_OK;
}

HRESULT IDirect3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    trace::record("GetAdapterDisplayMode(%u)", adapter);
    if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
    *mode = currentDisplayMode();
    return D3D_OK;
}

HRESULT IDirect3D9::CheckDeviceType(UINT adapter, D3DDEVTYPE, D3DFORMAT displayFormat, D3DFORMAT, BOOL)
{
    if (adapter != 0) return D3DERR_INVALIDCALL;
    return (displayFormat == D3DFMT_X8R8G8B8) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT, DWORD usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat)
{
    trace::record("CheckDeviceFormat(%u, %u, 0x%x, %u, %s)", adapter, unsigned(type), usage,
                  unsigned(resourceType), formatName(checkFormat));
    if (adapter != 0) return D3DERR_INVALIDCALL;
    const detail::FormatInfo* info = detail::findFormat(checkFormat);
    if (!info || formatRefused(checkFormat)) return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_DEPTHSTENCIL) && !info->depth) return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_RENDERTARGET) && (info->depth || !info->renderable)) return D3DERR_NOTAVAILABLE;
    if (info->depth && resourceType == D3DRTYPE_VOLUMETEXTURE) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT IDirect3D9::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT depthFormat)
{
    if (adapter != 0) return D3DERR_INVALIDCALL;
    const detail::FormatInfo* info = detail::findFormat(depthFormat);
    return (info && info->depth && !formatRefused(depthFormat)) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
    fillCaps(caps, type, adapter);
    return D3D_OK;
}

namespace {

void setDefaultStates(DeviceState& state, bool depth, UINT width, UINT height)
{
    auto floatBits = [](float f) {
        DWORD bits;
        std::memcpy(&bits, &f, 4);
        return bits;
    };
    DWORD* rs = state.renderStates;
    rs[D3DRS_ZENABLE] = depth ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGEND] = floatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = floatBits(1.0f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_POINTSIZE] = floatBits(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = floatBits(1.0f);
    rs[D3DRS_POINTSIZE_MAX] = floatBits(64.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
        rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    for (auto& sampler : state.samplerStates) {
        sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
    state.viewport = {0, 0, width, height, 0.0f, 1.0f};
    state.scissor = {0, 0, LONG(width), LONG(height)};
}

}  // namespace

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** device)
{
    trace::record("CreateDevice(%u, %u, 0x%x)", adapter, unsigned(type), behaviorFlags);
    if (!device || !pp || adapter != 0) return D3DERR_INVALIDCALL;
    *device = nullptr;
    const DWORD vertexProcessing = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                                    D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                                    D3DCREATE_MIXED_VERTEXPROCESSING);
    if (vertexProcessing == 0 || (vertexProcessing & (vertexProcessing - 1)) != 0) return D3DERR_INVALIDCALL;
    if (creationRefused(type, vertexProcessing)) return D3DERR_NOTAVAILABLE;

    auto core = std::make_shared<detail::DeviceCore>();
    HWND window = pp->hDeviceWindow ? pp->hDeviceWindow : focusWindow;
    UINT width = pp->BackBufferWidth;
    UINT height = pp->BackBufferHeight;
    if (!core->createContext(window, &width, &height)) {
        std::fprintf(stderr, "d3d9: no EGL context for the device\n");
        return D3DERR_NOTAVAILABLE;
    }
    pp->BackBufferWidth = width;
    pp->BackBufferHeight = height;
    if (pp->BackBufferFormat == D3DFMT_UNKNOWN) pp->BackBufferFormat = D3DFMT_X8R8G8B8;
    if (pp->BackBufferCount == 0) pp->BackBufferCount = 1;
    core->present = *pp;
    core->behaviorFlags = behaviorFlags;
    core->softwareVertexProcessing = (behaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE;
    core->displayMode = currentDisplayMode();
    fillCaps(&core->caps, type, adapter);
    setDefaultStates(core->state, pp->EnableAutoDepthStencil != 0, width, height);

    std::shared_ptr<detail::DeviceCore> shared = core;
    detail::DeviceCore* raw = core.get();
    auto* created = new IDirect3DDevice9(this, std::move(core));
    raw->device = created;

    auto backStore = detail::makeStore(shared, D3DRTYPE_SURFACE, width, height, 1, 1, D3DUSAGE_RENDERTARGET,
                                       pp->BackBufferFormat, D3DPOOL_DEFAULT, false);
    raw->backBuffer = new IDirect3DSurface9(created, std::move(backStore));
    raw->renderTargets[0] = raw->backBuffer;
    raw->backBuffer->AddRef();
    if (pp->EnableAutoDepthStencil) {
        auto depthStore = detail::makeStore(shared, D3DRTYPE_SURFACE, width, height, 1, 1, D3DUSAGE_DEPTHSTENCIL,
                                            pp->AutoDepthStencilFormat, D3DPOOL_DEFAULT, false);
        if (!depthStore->info || !depthStore->info->depth) {
            raw->backBuffer->Release();
            raw->renderTargets[0]->Release();
            raw->backBuffer = raw->renderTargets[0] = nullptr;
            created->Release();
            return D3DERR_INVALIDCALL;
        }
        raw->depthStencil = new IDirect3DSurface9(created, std::move(depthStore));
    }
    // Anisotropic filtering is what the driver's extension gives: without it
    // the caps say 1, the filter's value when it cannot be applied.
    raw->runWithGl([raw] {});
    raw->caps.MaxAnisotropy = raw->maxAnisotropy >= 1.0f ? DWORD(raw->maxAnisotropy) : 1;
    *device = created;
    return D3D_OK;
}

// --- IDirect3DDevice9: state keeping --------------------------------------

namespace detail {
DeviceCore& coreOf(IDirect3DDevice9* device) { return device->core(); }
}  // namespace detail

void DeviceState::retainAll()
{
    for (IDirect3DBaseTexture9* texture : textures)
        if (texture) texture->AddRef();
    for (Stream& stream : streams)
        if (stream.buffer) stream.buffer->AddRef();
    if (indices) indices->AddRef();
    if (declaration) declaration->AddRef();
}

void DeviceState::releaseAll()
{
    for (IDirect3DBaseTexture9*& texture : textures) {
        if (texture) texture->Release();
        texture = nullptr;
    }
    for (Stream& stream : streams) {
        if (stream.buffer) stream.buffer->Release();
        stream.buffer = nullptr;
    }
    if (indices) indices->Release();
    indices = nullptr;
    if (declaration) declaration->Release();
    declaration = nullptr;
}

namespace {
template <class T>
void replaceReference(T*& slot, T* value)
{
    if (value) value->AddRef();
    if (slot) slot->Release();
    slot = value;
}
}  // namespace

// The device's own references go with the device; records still held by the
// user keep the shared core (and so the GL context) until they are released.
static void dropBindings(detail::DeviceCore& core)
{
    core.state.releaseAll();
    for (IDirect3DSurface9*& target : core.renderTargets) replaceReference<IDirect3DSurface9>(target, nullptr);
    replaceReference<IDirect3DSurface9>(core.depthStencil, nullptr);
    replaceReference<IDirect3DSurface9>(core.backBuffer, nullptr);
}

IDirect3DDevice9::IDirect3DDevice9(IDirect3D9* d3d, std::shared_ptr<detail::DeviceCore> core)
    : d3d_(d3d), core_(std::move(core))
{
    d3d_->AddRef();
}

IDirect3DDevice9::~IDirect3DDevice9()
{
    std::lock_guard lock(core_->mutex);
    dropBindings(*core_);
    core_->device = nullptr;
    d3d_->Release();
}

HRESULT IDirect3DDevice9::GetDirect3D(IDirect3D9** d3d)
{
    if (!d3d) return D3DERR_INVALIDCALL;
    *d3d = d3d_;
    d3d_->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps)
{
    if (!caps) return D3DERR_INVALIDCALL;
    *caps = core_->caps;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDisplayMode(UINT, D3DDISPLAYMODE* mode)
{
    if (!mode) return D3DERR_INVALIDCALL;
    *mode = core_->displayMode;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetCreationParameters(DWORD* behaviorFlags)
{
    if (!behaviorFlags) return D3DERR_INVALIDCALL;
    *behaviorFlags = core_->behaviorFlags;
    return D3D_OK;
}

BOOL IDirect3DDevice9::GetSoftwareVertexProcessing()
{
    std::lock_guard lock(core_->mutex);
    return core_->softwareVertexProcessing;
}

HRESULT IDirect3DDevice9::SetSoftwareVertexProcessing(BOOL software)
{
    trace::record("SetSoftwareVertexProcessing(%d)", software);
    std::lock_guard lock(core_->mutex);
    if (!(core_->behaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING)) return D3DERR_INVALIDCALL;
    core_->softwareVertexProcessing = software ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS*) { return D3DERR_INVALIDCALL; }

HRESULT IDirect3DDevice9::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface)
{
    std::lock_guard lock(core_->mutex);
    if (!surface || swapChain != 0 || index != 0 || !core_->backBuffer) return D3DERR_INVALIDCALL;
    *surface = core_->backBuffer;
    (*surface)->AddRef();
    return D3D_OK;
}

namespace {
bool validTextureFormat(D3DFORMAT format, DWORD usage)
{
    const detail::FormatInfo* info = detail::findFormat(format);
    if (!info || formatRefused(format)) return false;
    if ((usage & D3DUSAGE_RENDERTARGET) && (info->depth || !info->renderable)) return false;
    if ((usage & D3DUSAGE_DEPTHSTENCIL) && !info->depth) return false;
    if (info->depth && !(usage & D3DUSAGE_DEPTHSTENCIL)) return false;
    return true;
}

bool keepsCpuCopy(DWORD usage, D3DPOOL pool)
{
    if (pool != D3DPOOL_DEFAULT) return true;
    return !(usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL));
}

bool validPoolForUsage(DWORD usage, D3DPOOL pool)
{
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC)) && pool == D3DPOOL_MANAGED)
        return false;
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) return false;
    return true;
}
}  // namespace

HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9** texture, void*)
{
    trace::record("CreateTexture(%u, %u, %u, 0x%x, %s, %u)", width, height, levels, usage, formatName(format),
                  unsigned(pool));
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || !validTextureFormat(format, usage) ||
        !validPoolForUsage(usage, pool))
        return D3DERR_INVALIDCALL;
    auto store = detail::makeStore(core_, D3DRTYPE_TEXTURE, width, height, 1, levels, usage, format, pool,
                                   keepsCpuCopy(usage, pool));
    if (!store) return E_OUTOFMEMORY;
    *texture = new IDirect3DTexture9(this, std::move(store));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                              D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                              void*)
{
    trace::record("CreateVolumeTexture(%u, %u, %u, %u, 0x%x, %s)", width, height, depth, levels, usage,
                  formatName(format));
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || height == 0 || depth == 0 || width > 2048 || height > 2048 || depth > 2048 ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) || !validTextureFormat(format, usage))
        return D3DERR_INVALIDCALL;
    auto store = detail::makeStore(core_, D3DRTYPE_VOLUMETEXTURE, width, height, depth, levels, usage, format,
                                   pool, true);
    if (!store) return E_OUTOFMEMORY;
    *texture = new IDirect3DVolumeTexture9(this, std::move(store));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DCubeTexture9** texture, void*)
{
    trace::record("CreateCubeTexture(%u, %u, 0x%x, %s, %u)", edge, levels, usage, formatName(format),
                  unsigned(pool));
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (edge == 0 || edge > 8192 || !validTextureFormat(format, usage) || !validPoolForUsage(usage, pool))
        return D3DERR_INVALIDCALL;
    auto store = detail::makeStore(core_, D3DRTYPE_CUBETEXTURE, edge, edge, 1, levels, usage, format, pool,
                                   keepsCpuCopy(usage, pool));
    if (!store) return E_OUTOFMEMORY;
    *texture = new IDirect3DCubeTexture9(this, std::move(store));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** buffer, void*)
{
    trace::record("CreateVertexBuffer(%u, 0x%x, 0x%x, %u)", length, usage, fvf, unsigned(pool));
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || length > (256u << 20)) return D3DERR_INVALIDCALL;
    *buffer = new IDirect3DVertexBuffer9(this, length, usage, fvf, pool);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9** buffer, void*)
{
    trace::record("CreateIndexBuffer(%u, 0x%x, %s, %u)", length, usage, formatName(format), unsigned(pool));
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || length > (256u << 20) || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    *buffer = new IDirect3DIndexBuffer9(this, length, usage, format, pool);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE,
                                             DWORD, BOOL, IDirect3DSurface9** surface, void*)
{
    trace::record("CreateRenderTarget(%u, %u, %s)", width, height, formatName(format));
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 ||
        !validTextureFormat(format, D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    auto store = detail::makeStore(core_, D3DRTYPE_SURFACE, width, height, 1, 1, D3DUSAGE_RENDERTARGET, format,
                                   D3DPOOL_DEFAULT, false);
    *surface = new IDirect3DSurface9(this, std::move(store));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE,
                                                    DWORD, BOOL, IDirect3DSurface9** surface, void*)
{
    trace::record("CreateDepthStencilSurface(%u, %u, %s)", width, height, formatName(format));
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 ||
        !validTextureFormat(format, D3DUSAGE_DEPTHSTENCIL))
        return D3DERR_INVALIDCALL;
    auto store = detail::makeStore(core_, D3DRTYPE_SURFACE, width, height, 1, 1, D3DUSAGE_DEPTHSTENCIL, format,
                                   D3DPOOL_DEFAULT, false);
    *surface = new IDirect3DSurface9(this, std::move(store));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9** surface, void*)
{
    trace::record("CreateOffscreenPlainSurface(%u, %u, %s, %u)", width, height, formatName(format), unsigned(pool));
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || !validTextureFormat(format, 0) ||
        pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    auto store = detail::makeStore(core_, D3DRTYPE_SURFACE, width, height, 1, 1, 0, format, pool, true);
    if (!store) return E_OUTOFMEMORY;
    *surface = new IDirect3DSurface9(this, std::move(store));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect,
                                        IDirect3DSurface9* destination, const POINT* destPoint)
{
    if (!source || !destination || sourceRect || destPoint) return D3DERR_INVALIDCALL;
    detail::Store& from = source->store();
    detail::Store& to = destination->store();
    if (!from.hasCpu() || !to.hasCpu() || from.format != to.format ||
        from.levelWidth(source->level()) != to.levelWidth(destination->level()) ||
        from.levelHeight(source->level()) != to.levelHeight(destination->level()))
        return D3DERR_INVALIDCALL;
    std::scoped_lock lock(from.lockMutex, to.lockMutex);
    to.data(destination->face(), destination->level()) = from.data(source->face(), source->level());
    to.dirty = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination)
{
    trace::record("UpdateTexture()");
    if (!source || !destination || source->GetType() != destination->GetType()) return D3DERR_INVALIDCALL;
    detail::Store& from = source->store();
    detail::Store& to = destination->store();
    if (!from.hasCpu() || !to.hasCpu() || from.format != to.format || from.width != to.width ||
        from.height != to.height || from.depth != to.depth || from.levels < to.levels)
        return D3DERR_INVALIDCALL;
    std::scoped_lock lock(from.lockMutex, to.lockMutex);
    for (UINT face = 0; face < to.faces; ++face) {
        for (UINT level = 0; level < to.levels; ++level) to.data(face, level) = from.data(face, level);
    }
    to.dirty = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* renderTarget)
{
    trace::record("SetRenderTarget(%u, %p)", index, static_cast<void*>(renderTarget));
    std::lock_guard lock(core_->mutex);
    if (index >= 4 || (index == 0 && !renderTarget)) return D3DERR_INVALIDCALL;
    if (renderTarget && !(renderTarget->store().usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    replaceReference(core_->renderTargets[index], renderTarget);
    if (index == 0) {
        // As in Direct3D: a new first target resets viewport and scissor to its size.
        const detail::Store& store = renderTarget->store();
        const UINT width = store.levelWidth(renderTarget->level());
        const UINT height = store.levelHeight(renderTarget->level());
        core_->state.viewport = {0, 0, width, height, 0.0f, 1.0f};
        core_->state.scissor = {0, 0, LONG(width), LONG(height)};
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** renderTarget)
{
    std::lock_guard lock(core_->mutex);
    if (index >= 4 || !renderTarget) return D3DERR_INVALIDCALL;
    *renderTarget = core_->renderTargets[index];
    if (!*renderTarget) return D3DERR_NOTFOUND;
    (*renderTarget)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* depthStencil)
{
    trace::record("SetDepthStencilSurface(%p)", static_cast<void*>(depthStencil));
    std::lock_guard lock(core_->mutex);
    if (depthStencil && !(depthStencil->store().usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    if (depthStencil != core_->depthStencil) ++core_->depthWrites;  // a copy for sampling is of the old one
    replaceReference(core_->depthStencil, depthStencil);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** depthStencil)
{
    std::lock_guard lock(core_->mutex);
    if (!depthStencil) return D3DERR_INVALIDCALL;
    *depthStencil = core_->depthStencil;
    if (!*depthStencil) return D3DERR_NOTFOUND;
    (*depthStencil)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene()
{
    trace::record("BeginScene()");
    std::lock_guard lock(core_->mutex);
    if (core_->inScene) return D3DERR_INVALIDCALL;
    core_->inScene = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene()
{
    trace::record("EndScene()");
    std::lock_guard lock(core_->mutex);
    if (!core_->inScene) return D3DERR_INVALIDCALL;
    core_->inScene = false;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    trace::record("SetTransform(%u)", unsigned(state));
    if (!matrix) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    core_->state.transforms[state] = *matrix;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    if (!matrix) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    const auto found = core_->state.transforms.find(state);
    if (found != core_->state.transforms.end()) {
        *matrix = found->second;
    } else {
        std::memset(matrix, 0, sizeof *matrix);
        matrix->_11 = matrix->_22 = matrix->_33 = matrix->_44 = 1.0f;
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport)
{
    if (!viewport) return D3DERR_INVALIDCALL;
    trace::record("SetViewport(%u, %u, %u, %u)", viewport->X, viewport->Y, viewport->Width, viewport->Height);
    std::lock_guard lock(core_->mutex);
    core_->state.viewport = *viewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* viewport)
{
    if (!viewport) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    *viewport = core_->state.viewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* material)
{
    if (!material) return D3DERR_INVALIDCALL;
    trace::record("SetMaterial(diffuse %g %g %g %g, emissive %g %g %g %g)", material->Diffuse.r, material->Diffuse.g,
                  material->Diffuse.b, material->Diffuse.a, material->Emissive.r, material->Emissive.g,
                  material->Emissive.b, material->Emissive.a);
    std::lock_guard lock(core_->mutex);
    core_->state.material = *material;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetMaterial(D3DMATERIAL9* material)
{
    if (!material) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    *material = core_->state.material;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetLight(DWORD index, const D3DLIGHT9* light)
{
    if (!light) return D3DERR_INVALIDCALL;
    trace::record("SetLight(%u, %u)", index, unsigned(light->Type));
    std::lock_guard lock(core_->mutex);
    core_->state.lights[index] = *light;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetLight(DWORD index, D3DLIGHT9* light)
{
    if (!light) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    const auto found = core_->state.lights.find(index);
    if (found == core_->state.lights.end()) return D3DERR_INVALIDCALL;
    *light = found->second;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::LightEnable(DWORD index, BOOL enable)
{
    trace::record("LightEnable(%u, %d)", index, enable);
    std::lock_guard lock(core_->mutex);
    core_->state.lightEnabled[index] = enable ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetLightEnable(DWORD index, BOOL* enable)
{
    if (!enable) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    const auto found = core_->state.lightEnabled.find(index);
    *enable = found == core_->state.lightEnabled.end() ? FALSE : found->second;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetClipPlane(DWORD index, const float* plane)
{
    if (index >= 6 || !plane) return D3DERR_INVALIDCALL;
    trace::record("SetClipPlane(%u, %g, %g, %g, %g)", index, plane[0], plane[1], plane[2], plane[3]);
    std::lock_guard lock(core_->mutex);
    std::memcpy(core_->state.clipPlanes[index], plane, sizeof(float) * 4);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetClipPlane(DWORD index, float* plane)
{
    if (index >= 6 || !plane) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    std::memcpy(plane, core_->state.clipPlanes[index], sizeof(float) * 4);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    trace::record("SetRenderState(%u, %u)", unsigned(state), value);
    if (state >= D3D_RENDERSTATE_COUNT) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    core_->state.renderStates[state] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (state >= D3D_RENDERSTATE_COUNT || !value) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    *value = core_->state.renderStates[state];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** stateBlock)
{
    trace::record("CreateStateBlock(%u)", unsigned(type));
    if (!stateBlock || type < D3DSBT_ALL || type > D3DSBT_VERTEXSTATE) return D3DERR_INVALIDCALL;
    *stateBlock = new IDirect3DStateBlock9(this, type);
    (*stateBlock)->Capture();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture)
{
    if (stage >= D3D_MAX_SAMPLERS || !texture) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    *texture = core_->state.textures[stage];
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    trace::record("SetTexture(%u, %p)", stage, static_cast<void*>(texture));
    if (stage >= D3D_MAX_SAMPLERS) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    replaceReference(core_->state.textures[stage], texture);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    if (sampler >= D3D_MAX_SAMPLERS || type >= D3D_SAMPLERSTATE_COUNT || !value) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    *value = core_->state.samplerStates[sampler][type];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    trace::record("SetSamplerState(%u, %u, %u)", sampler, unsigned(type), value);
    if (sampler >= D3D_MAX_SAMPLERS || type >= D3D_SAMPLERSTATE_COUNT) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    core_->state.samplerStates[sampler][type] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD stage, DWORD type, DWORD value)
{
    // Texture stages of the fixed pipeline: recorded only; the built-in
    // program modulates the first texture with the vertex colour.
    trace::record("SetTextureStageState(%u, %u, %u)", stage, type, value);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetScissorRect(const RECT* rect)
{
    if (!rect) return D3DERR_INVALIDCALL;
    trace::record("SetScissorRect(%d, %d, %d, %d)", rect->left, rect->top, rect->right, rect->bottom);
    std::lock_guard lock(core_->mutex);
    core_->state.scissor = *rect;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetScissorRect(RECT* rect)
{
    if (!rect) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    *rect = core_->state.scissor;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** decl)
{
    if (!elements || !decl) return D3DERR_INVALIDCALL;
    *decl = new IDirect3DVertexDeclaration9(elements);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl)
{
    trace::record("SetVertexDeclaration(%p)", static_cast<void*>(decl));
    std::lock_guard lock(core_->mutex);
    replaceReference(core_->state.declaration, decl);
    core_->state.fvf = 0;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetVertexDeclaration(IDirect3DVertexDeclaration9** decl)
{
    if (!decl) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    *decl = core_->state.declaration;
    if (*decl) (*decl)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetFVF(DWORD fvf)
{
    trace::record("SetFVF(0x%x)", fvf);
    std::lock_guard lock(core_->mutex);
    core_->state.fvf = fvf;
    if (fvf != 0) replaceReference<IDirect3DVertexDeclaration9>(core_->state.declaration, nullptr);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetFVF(DWORD* fvf)
{
    if (!fvf) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    *fvf = core_->state.fvf;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* data, UINT offset, UINT stride)
{
    trace::record("SetStreamSource(%u, %p, %u, %u)", stream, static_cast<void*>(data), offset, stride);
    if (stream >= 8) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    DeviceState::Stream& slot = core_->state.streams[stream];
    replaceReference(slot.buffer, data);
    slot.offset = offset;
    slot.stride = stride;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** data, UINT* offset, UINT* stride)
{
    if (stream >= 8 || !data || !offset || !stride) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    const DeviceState::Stream& slot = core_->state.streams[stream];
    *data = slot.buffer;
    if (*data) (*data)->AddRef();
    *offset = slot.offset;
    *stride = slot.stride;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSourceFreq(UINT stream, UINT setting)
{
    trace::record("SetStreamSourceFreq(%u, 0x%x)", stream, setting);
    if (stream >= 8) return D3DERR_INVALIDCALL;
    if ((setting & D3DSTREAMSOURCE_INDEXEDDATA) && (setting & D3DSTREAMSOURCE_INSTANCEDATA)) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    core_->state.streams[stream].frequency = setting;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetStreamSourceFreq(UINT stream, UINT* setting)
{
    if (stream >= 8 || !setting) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    *setting = core_->state.streams[stream].frequency;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* indexData)
{
    trace::record("SetIndices(%p)", static_cast<void*>(indexData));
    std::lock_guard lock(core_->mutex);
    replaceReference(core_->state.indices, indexData);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetIndices(IDirect3DIndexBuffer9** indexData)
{
    if (!indexData) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    *indexData = core_->state.indices;
    if (*indexData) (*indexData)->AddRef();
    return D3D_OK;
}

// --- state blocks ---------------------------------------------------------

IDirect3DStateBlock9::IDirect3DStateBlock9(IDirect3DDevice9* device, D3DSTATEBLOCKTYPE type)
    : device_(device), type_(type), state_(std::make_unique<DeviceState>())
{
    device_->AddRef();
}

IDirect3DStateBlock9::~IDirect3DStateBlock9()
{
    state_->releaseAll();
    device_->Release();
}

HRESULT IDirect3DStateBlock9::GetDevice(IDirect3DDevice9** device)
{
    if (!device) return D3DERR_INVALIDCALL;
    *device = device_;
    device_->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DStateBlock9::Capture()
{
    trace::record("StateBlock::Capture()");
    detail::DeviceCore& core = device_->core();
    std::lock_guard lock(core.mutex);
    state_->releaseAll();
    *state_ = core.state;
    state_->retainAll();
    return D3D_OK;
}

HRESULT IDirect3DStateBlock9::Apply()
{
    trace::record("StateBlock::Apply()");
    detail::DeviceCore& core = device_->core();
    std::lock_guard lock(core.mutex);
    const DeviceState& saved = *state_;
    DeviceState& live = core.state;
    std::memcpy(live.renderStates, saved.renderStates, sizeof live.renderStates);
    std::memcpy(live.samplerStates, saved.samplerStates, sizeof live.samplerStates);
    for (unsigned i = 0; i < D3D_MAX_SAMPLERS; ++i) replaceReference(live.textures[i], saved.textures[i]);
    if (type_ != D3DSBT_PIXELSTATE) {
        for (unsigned i = 0; i < 8; ++i) {
            replaceReference(live.streams[i].buffer, saved.streams[i].buffer);
            live.streams[i].offset = saved.streams[i].offset;
            live.streams[i].stride = saved.streams[i].stride;
            live.streams[i].frequency = saved.streams[i].frequency;
        }
        replaceReference(live.indices, saved.indices);
        replaceReference(live.declaration, saved.declaration);
        live.fvf = saved.fvf;
        live.transforms = saved.transforms;
        live.lights = saved.lights;
        live.lightEnabled = saved.lightEnabled;
        std::memcpy(live.clipPlanes, saved.clipPlanes, sizeof live.clipPlanes);
    }
    live.viewport = saved.viewport;
    live.scissor = saved.scissor;
    live.material = saved.material;
    // The program is both vertex and pixel state: every kind of block puts it back.
    live.program = saved.program;
    return D3D_OK;
}

}  // namespace d3d9
