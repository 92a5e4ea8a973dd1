// The state-keeping half of IDirect3DDevice9: resources it creates, targets,
// transforms, lights, render and sampler states, streams and indices.
#include "d3d9Internal.h"
#include "d3d9Limits.h"
#include "d3d9Trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace d3d9 {

using detail::replaceReference;

// --- IDirect3DDevice9: state keeping --------------------------------------

namespace detail {
// Gives code outside the device class access to the core that a device shares with its resources.
DeviceCore& coreOf(IDirect3DDevice9* device) { return device->core(); }
}  // namespace detail

// Takes one reference on each bound texture, stream buffer, index buffer and declaration; a state
// holding these references is balanced by one releaseAll.
void DeviceState::retainAll()
{
    for (IDirect3DBaseTexture9* texture : textures)
        if (texture) texture->AddRef();
    for (Stream& stream : streams)
        if (stream.buffer) stream.buffer->AddRef();
    if (indices) indices->AddRef();
    if (declaration) declaration->AddRef();
}

// Each pointer is nulled after its release, so a second call releases nothing.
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

// The device's own references go with the device; records still held by the
// user keep the shared core (and so the GL context) until they are released.
static void dropBindings(detail::DeviceCore& core)
{
    // The state's bindings go first, then the render targets, depth buffer and back buffer. The
    // back buffer sits in both renderTargets[0] and backBuffer, and each field gives up its own
    // reference.
    core.state.releaseAll();
    for (IDirect3DSurface9*& target : core.renderTargets) replaceReference<IDirect3DSurface9>(target, nullptr);
    replaceReference<IDirect3DSurface9>(core.depthStencil, nullptr);
    replaceReference<IDirect3DSurface9>(core.backBuffer, nullptr);
}

IDirect3DDevice9::IDirect3DDevice9(IDirect3D9* d3d, std::shared_ptr<detail::DeviceCore> core)
    : d3d_(d3d), core_(std::move(core))
{
    // The device holds a reference on its IDirect3D9 for its whole life; the destructor gives it
    // back.
    d3d_->AddRef();
}

IDirect3DDevice9::~IDirect3DDevice9()
{
    // The core's mutex is held so no other call on the core sees the bindings half dropped. The
    // device pointer is cleared because the core can outlive the device.
    std::lock_guard lock(core_->mutex);
    dropBindings(*core_);
    core_->device = nullptr;
    d3d_->Release();
}

HRESULT IDirect3DDevice9::GetDirect3D(IDirect3D9** d3d)
{
    // The caller receives a new reference and must release it.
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
    // Switching is allowed only on a device created with mixed vertex processing; any other device
    // gets D3DERR_INVALIDCALL.
    if (!(core_->behaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING)) return D3DERR_INVALIDCALL;
    core_->softwareVertexProcessing = software ? TRUE : FALSE;
    return D3D_OK;
}

// Reset fails every time, whatever the parameters.
HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS*) { return D3DERR_INVALIDCALL; }

HRESULT IDirect3DDevice9::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface)
{
    std::lock_guard lock(core_->mutex);
    // Only swap chain 0, buffer 0; the back buffer is null once the device has dropped its
    // bindings. The caller gets a new reference.
    if (!surface || swapChain != 0 || index != 0 || !core_->backBuffer) return D3DERR_INVALIDCALL;
    *surface = core_->backBuffer;
    (*surface)->AddRef();
    return D3D_OK;
}

namespace {
// Same rules as CheckDeviceFormat, plus one more: a depth format needs depth usage. For example,
// D16 with usage 0 fails, so plain offscreen surfaces cannot be depth formats.
bool validTextureFormat(D3DFORMAT format, DWORD usage)
{
    const detail::FormatInfo* info = detail::findFormat(format);
    if (!info || limits::isFormatRefused(format)) return false;
    if ((usage & D3DUSAGE_RENDERTARGET) && (info->depth || !info->renderable)) return false;
    if ((usage & D3DUSAGE_DEPTHSTENCIL) && !info->depth) return false;
    if (info->depth && !(usage & D3DUSAGE_DEPTHSTENCIL)) return false;
    return true;
}

// Non-default pools always keep a CPU copy; the default pool keeps one unless the resource is a
// render or depth target. DEFAULT with DYNAMIC gives true, and DEFAULT with RENDERTARGET gives
// false.
bool keepsCpuCopy(DWORD usage, D3DPOOL pool)
{
    if (pool != D3DPOOL_DEFAULT) return true;
    return !(usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL));
}

// Managed resources cannot be targets or dynamic, and targets must live in the default pool. A
// render target in SYSTEMMEM fails.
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
    // The 8192 limit matches MaxTextureWidth and MaxTextureHeight in the caps; levels go to
    // makeStore unchecked.
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || !validTextureFormat(format, usage) ||
        !validPoolForUsage(usage, pool))
        return D3DERR_INVALIDCALL;
    auto store = detail::makeStore(core_, D3DRTYPE_TEXTURE, width, height, 1, levels, usage, format, pool,
                                   keepsCpuCopy(usage, pool));
    // makeStore returning null is reported as out of memory.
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
    // The 2048 limit matches MaxVolumeExtent. Volumes cannot be targets, always keep a CPU copy,
    // and their pool is not checked.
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
    // A cube has one edge size for width and height, under the same 8192 limit as 2D textures.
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
    // Lengths run from 1 byte to 256 MiB (268435456 bytes); usage, FVF and pool are not checked.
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
    // Same size limit as vertex buffers, and the format must be 16- or 32-bit indices.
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
    // Multisampling, quality and lockability are ignored; the surface is a single-level
    // default-pool target with no CPU copy.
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
    // As with render targets, multisampling, quality and the discard flag are ignored.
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
    // Usage 0 rules out depth formats; every pool except managed is accepted, and the surface
    // always keeps a CPU copy.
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
    // Only whole-surface copies: a source rectangle or destination point is refused.
    if (!source || !destination || sourceRect || destPoint) return D3DERR_INVALIDCALL;
    detail::Store& from = source->store();
    detail::Store& to = destination->store();
    // Both sides need CPU copies, the same format and the same size at their levels; a level 1 of
    // 256x256 matches a 128x128 surface.
    if (!from.hasCpu() || !to.hasCpu() || from.format != to.format ||
        from.levelWidth(source->level()) != to.levelWidth(destination->level()) ||
        from.levelHeight(source->level()) != to.levelHeight(destination->level()))
        return D3DERR_INVALIDCALL;
    // scoped_lock takes both store locks without depending on their order, so two copies in
    // opposite directions cannot block each other.
    std::scoped_lock lock(from.lockMutex, to.lockMutex);
    // Copies one level of one face and sets the destination's dirty flag.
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
    // The sizes are compared at level 0, and the source must have at least as many levels. A
    // 10-level source updates only the first 4 levels of a 4-level destination.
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
    // Slots run from 0 to 3 to match NumSimultaneousRTs; slot 0 cannot be emptied, and only
    // surfaces with render-target usage are accepted.
    if (index >= 4 || (index == 0 && !renderTarget)) return D3DERR_INVALIDCALL;
    if (renderTarget && !(renderTarget->store().usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    replaceReference(core_->renderTargets[index], renderTarget);
    if (index == 0) {
        // As in Direct3D: a new first target resets viewport and scissor to its size.
        const detail::Store& store = renderTarget->store();
        // The size is that of the surface's own level: level 1 of a 256x256 texture gives a
        // 128x128 viewport.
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
    // An empty slot gives D3DERR_NOTFOUND with a null pointer; a filled one gives the caller a new
    // reference.
    if (!*renderTarget) return D3DERR_NOTFOUND;
    (*renderTarget)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* depthStencil)
{
    trace::record("SetDepthStencilSurface(%p)", static_cast<void*>(depthStencil));
    std::lock_guard lock(core_->mutex);
    // Null unbinds the depth buffer; any other surface needs depth-stencil usage.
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
    // With no depth buffer bound, the caller gets null and D3DERR_NOTFOUND.
    if (!*depthStencil) return D3DERR_NOTFOUND;
    (*depthStencil)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene()
{
    trace::record("BeginScene()");
    std::lock_guard lock(core_->mutex);
    // Scenes do not nest: a second BeginScene, or an EndScene without a scene, gives
    // D3DERR_INVALIDCALL.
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
    // Transforms are kept in a map keyed by state, so any state value is accepted.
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
        // A transform never set reads as the identity matrix.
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
    // Any light index is accepted and stored by key; GetLight fails only for an index never set.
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
    // Enabling works for any index, even one with no light set; GetLightEnable reads FALSE for an
    // index never touched.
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
    // The six planes match MaxUserClipPlanes in the caps.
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
    // The state value indexes the renderStates array directly, so anything at or past
    // D3D_RENDERSTATE_COUNT is refused.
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
    // Only the types from D3DSBT_ALL to D3DSBT_VERTEXSTATE are accepted; the new block captures
    // the current state at once.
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
    // An empty stage gives null with D3D_OK, unlike the render-target getters.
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
    // Any stage and type is accepted and reported as success.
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
    // A declaration and an FVF are not kept together: setting a declaration zeroes the FVF.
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
    // A nonzero FVF unbinds the declaration, while SetFVF(0) leaves it bound; whichever was set
    // last is the one in effect.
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
    // Eight streams, matching MaxStreams; offset and stride are stored unchecked.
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
    // A stream is either indexed data or instance data, never both.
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
    // Null unbinds the index buffer.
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

}  // namespace d3d9
