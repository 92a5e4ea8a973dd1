// IDirect3D9: the adapter, its modes, formats and caps, device creation, and
// the simulated limits of a weaker adapter.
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
#include <mutex>
#include <set>

namespace d3d9 {

// --- simulated adapter limits ---------------------------------------------

namespace {
// One mutex guards both refusal sets, so a test thread can change the limits while other threads
// create devices or check formats.
std::mutex g_limitsMutex;
// Formats listed here are reported unavailable by CheckDeviceFormat, CheckDepthStencilMatch and
// the device's texture checks, even when the format table knows them.
std::set<DWORD> g_refusedFormats;
// Being a set, refusing the same pair twice stores it once.
std::set<std::pair<DWORD, DWORD>> g_refusedCreations;  // (device type, behaviour bit)

// Matches when a refused pair has the same device type and every bit of its behaviour mask is set
// in flags. For example, a refused (HAL, HARDWARE_VERTEXPROCESSING) matches flags that carry that
// bit, whatever else is set.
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
// Only the refusal list is consulted here; whether the format exists at all is checked separately
// through findFormat.
bool isFormatRefused(D3DFORMAT format)
{
    std::lock_guard lock(g_limitsMutex);
    return g_refusedFormats.count(format) != 0;
}

void refuseFormat(D3DFORMAT format)
{
    std::lock_guard lock(g_limitsMutex);
    g_refusedFormats.insert(format);
}

// The behaviour bit may hold several bits; the pair then refuses only creations whose flags carry
// all of them.
void refuseCreation(D3DDEVTYPE type, DWORD behaviorBit)
{
    std::lock_guard lock(g_limitsMutex);
    g_refusedCreations.insert({type, behaviorBit});
}

// Clears both sets, so every format and creation is offered again.
void reset()
{
    std::lock_guard lock(g_limitsMutex);
    g_refusedFormats.clear();
    g_refusedCreations.clear();
}
}  // namespace limits

// --- IDirect3D9 -----------------------------------------------------------

namespace {

// Lists XRandR modes when the build has XRandR, else the root screen's size, else a fixed list
// when no display opens. The list is then sorted by width, height and refresh, and exact repeats
// are dropped.
std::vector<D3DDISPLAYMODE> queryDisplayModes()
{
    std::vector<D3DDISPLAYMODE> modes;
    if (Display* display = XOpenDisplay(nullptr)) {
#if QE_HAVE_XRANDR
        const Window root = DefaultRootWindow(display);
        if (XRRScreenResources* resources = XRRGetScreenResources(display, root)) {
            for (int i = 0; i < resources->nmode; ++i) {
                const XRRModeInfo& info = resources->modes[i];
                // A mode whose totals are zero gets 60 rather than dividing by zero.
                UINT refresh = 60;
                if (info.hTotal != 0 && info.vTotal != 0)
                    refresh = UINT(double(info.dotClock) / (double(info.hTotal) * info.vTotal) + 0.5);
                // Every entry is stored as X8R8G8B8; EnumAdapterModes writes the requested format
                // over it.
                modes.push_back({info.width, info.height, refresh, D3DFMT_X8R8G8B8});
            }
            XRRFreeScreenResources(resources);
        }
#endif
        // Reached without XRandR, or when XRandR gives no modes: one mode at the screen's current
        // size and 60 Hz.
        if (modes.empty()) {
            const int screen = DefaultScreen(display);
            modes.push_back({UINT(DisplayWidth(display, screen)), UINT(DisplayHeight(display, screen)), 60,
                             D3DFMT_X8R8G8B8});
        }
        XCloseDisplay(display);
    }
    // Reached only when XOpenDisplay failed, so headless runs still enumerate modes.
    if (modes.empty()) {
        // No display: the modes a plain monitor offers.
        const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
        for (const auto& size : sizes) modes.push_back({size[0], size[1], 60, D3DFMT_X8R8G8B8});
    }
    // The ascending order keeps mode indices the same for every call on this object.
    std::sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
        if (a.Width != b.Width) return a.Width < b.Width;
        if (a.Height != b.Height) return a.Height < b.Height;
        return a.RefreshRate < b.RefreshRate;
    });
    // Sorting puts equal modes side by side, so unique removes them; XRandR can list one size and
    // rate under several timings. The format is not compared because every entry holds X8R8G8B8.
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
    // call_once queries X only for the first caller, and concurrent callers wait for it, so
    // GetAdapterModeCount and EnumAdapterModes see the same list for the object's lifetime.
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

// Only the size comes from X; refresh stays 60 and format X8R8G8B8. With no display, the result is
// 1280x720.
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

// The struct is zeroed first, so every cap not set below reads as 0. The values do not depend on
// the device type; CreateDevice later replaces MaxAnisotropy in the device's own copy.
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

// A mismatched SDK version gives null. Every object returned is a Direct3D9, which the cast in
// displayModesOf depends on.
IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    trace::record("Direct3DCreate9(%u)", sdkVersion);
    return new Direct3D9();
}

// Only adapter 0 exists. Zeroing first leaves the vendor, device and version fields at 0 and ends
// the strings.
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
    // Any other adapter or format reports 0 modes, so a caller enumerating an unsupported format
    // simply finds none.
    if (adapter != 0 || (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8)) return 0;
    return UINT(displayModesOf(this).size());
}

HRESULT IDirect3D9::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode)
{
    if (adapter != 0 || !displayMode || (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8))
        return D3DERR_INVALIDCALL;
    const std::vector<D3DDISPLAYMODE>& modes = displayModesOf(this);
    // Indices run from 0 to the count GetAdapterModeCount gave; the list cannot change between the
    // two calls.
    if (mode >= modes.size()) return D3DERR_INVALIDCALL;
    *displayMode = modes[mode];
    // An A8R8G8B8 query therefore gets A8R8G8B8 modes, although each one is stored as X8R8G8B8.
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

// Only the display format is checked; device type, back buffer format and windowed mode are
// ignored.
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
    // The checks run in order: the format must be known and not refused, depth usage needs a depth
    // format, and render-target usage needs a renderable colour format. Depth formats are also
    // refused as volume textures. For example, D24S8 with D3DUSAGE_RENDERTARGET gives
    // D3DERR_NOTAVAILABLE.
    if (adapter != 0) return D3DERR_INVALIDCALL;
    const detail::FormatInfo* info = detail::findFormat(checkFormat);
    if (!info || limits::isFormatRefused(checkFormat)) return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_DEPTHSTENCIL) && !info->depth) return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_RENDERTARGET) && (info->depth || !info->renderable)) return D3DERR_NOTAVAILABLE;
    if (info->depth && resourceType == D3DRTYPE_VOLUMETEXTURE) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT IDirect3D9::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT depthFormat)
{
    if (adapter != 0) return D3DERR_INVALIDCALL;
    const detail::FormatInfo* info = detail::findFormat(depthFormat);
    // Only the depth format is judged; it must be known, a depth format, and not refused.
    return (info && info->depth && !limits::isFormatRefused(depthFormat)) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
    // Gives the same fixed caps for any device type; a device's own caps may differ in
    // MaxAnisotropy.
    fillCaps(caps, type, adapter);
    return D3D_OK;
}

namespace {

// Fills the render states, sampler states, viewport and scissor of a new device; entries not
// written here keep what DeviceState already held.
void setDefaultStates(DeviceState& state, bool depth, UINT width, UINT height)
{
    // Float render states are kept as their bit pattern in a DWORD; memcpy copies the 4 bytes
    // without a type-punning cast.
    auto floatBits = [](float f) {
        DWORD bits;
        std::memcpy(&bits, &f, 4);
        return bits;
    };
    DWORD* rs = state.renderStates;
    // Depth testing starts on only when the present parameters asked for an automatic depth
    // buffer.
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
    // Every sampler starts with wrap addressing and point filtering without mipmaps.
    for (auto& sampler : state.samplerStates) {
        sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
    // Viewport and scissor cover the whole back buffer, with depth 0 to 1.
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
    // Exactly one vertex processing flag must be set: v & (v - 1) is nonzero when two or more bits
    // are set. SOFTWARE | HARDWARE fails this test, and so does no flag at all.
    if (vertexProcessing == 0 || (vertexProcessing & (vertexProcessing - 1)) != 0) return D3DERR_INVALIDCALL;
    // Only the single chosen vertex processing bit is matched against the refused creations.
    if (creationRefused(type, vertexProcessing)) return D3DERR_NOTAVAILABLE;

    auto core = std::make_shared<detail::DeviceCore>();
    // The device window wins over the focus window; when both are null, createContext makes a
    // surfaceless context.
    HWND window = pp->hDeviceWindow ? pp->hDeviceWindow : focusWindow;
    UINT width = pp->BackBufferWidth;
    UINT height = pp->BackBufferHeight;
    // createContext may change width and height: a zero takes the window's size, or 640x480
    // without a window.
    if (!core->createContext(window, &width, &height)) {
        std::fprintf(stderr, "d3d9: no EGL context for the device\n");
        return D3DERR_NOTAVAILABLE;
    }
    // The chosen size and the defaults below are written back into the caller's parameters, and
    // the core keeps a copy of the result.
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

    // A second owner and a raw pointer are kept because core is moved into the device; the stores
    // and surfaces are made through them afterwards.
    std::shared_ptr<detail::DeviceCore> shared = core;
    detail::DeviceCore* raw = core.get();
    auto* created = new IDirect3DDevice9(this, std::move(core));
    raw->device = created;

    auto backStore = detail::makeStore(shared, D3DRTYPE_SURFACE, width, height, 1, 1, D3DUSAGE_RENDERTARGET,
                                       pp->BackBufferFormat, D3DPOOL_DEFAULT, false);
    // The back buffer is also render target 0, and the AddRef gives that second field its own
    // reference, so each field is released once.
    raw->backBuffer = new IDirect3DSurface9(created, std::move(backStore));
    raw->renderTargets[0] = raw->backBuffer;
    raw->backBuffer->AddRef();
    if (pp->EnableAutoDepthStencil) {
        auto depthStore = detail::makeStore(shared, D3DRTYPE_SURFACE, width, height, 1, 1, D3DUSAGE_DEPTHSTENCIL,
                                            pp->AutoDepthStencilFormat, D3DPOOL_DEFAULT, false);
        // An unknown or non-depth depth format undoes the two back buffer references, nulls the
        // fields so nothing releases them again, and releases the new device.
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
    // Values below 1, including 0, give 1; a value of 16.0 gives 16.
    raw->caps.MaxAnisotropy = raw->maxAnisotropy >= 1.0f ? DWORD(raw->maxAnisotropy) : 1;
    *device = created;
    return D3D_OK;
}

}  // namespace d3d9
