// Direct3D 9 on OpenGL 3.3 core (EGL, Mesa).
//
// The vocabulary the renderer uses: IDirect3D9, IDirect3DDevice9, surfaces,
// 2D / cube / volume textures, vertex and index buffers, declarations, state
// blocks, with Direct3D's names and numeric values.
//
// How it maps onto GL:
// - Direct3D's conventions hold: clip depth 0..1 and upper-left origin
//   (glClipControl), memory row 0 of every texture and render target is the
//   top row, pixel centres on integer coordinates (every program shifts its
//   output half a pixel), clockwise front faces with D3DCULL_CCW culling.
// - The back buffer is an offscreen render target; Present copies it into the
//   window (an X11 window given as HWND) or, without one, does nothing more.
// - Threads: one EGL context belongs to the thread that draws, from its
//   first drawing call of a frame until Present hands it back. Records
//   (textures, surfaces, buffers, declarations) can be created, locked, filled
//   and released on any thread: managed and dynamic resources keep a CPU copy
//   that is uploaded when first used after a change; default-pool targets are
//   made on the GL thread when first used; GL names of released records are
//   deleted by the GL thread. GL work asked for on another thread (read-back,
//   mip generation, effect compilation) runs at once while the context is
//   free, else on the drawing thread at its next call. Every device call
//   holds the device lock.
// - Vertex inputs reach programs by semantic name: attributes POSITION,
//   BLENDWEIGHT, BLENDINDICES, NORMAL, TANGENT, BINORMAL, COLOR0, COLOR1,
//   TEXCOORD0..TEXCOORD7 (see d3dx9.h for the effect format).
#pragma once

#include "d3d9Types.h"

#include <atomic>
#include <memory>

namespace d3d9 {

namespace detail {
struct Store;
struct BufferStore;
class DeviceCore;
}  // namespace detail

// COM-like reference counting: objects start with one reference.
class IUnknown {
public:
    IUnknown() = default;
    IUnknown(const IUnknown&) = delete;
    IUnknown& operator=(const IUnknown&) = delete;
    virtual ULONG AddRef();
    virtual ULONG Release();

protected:
    virtual ~IUnknown() = default;

private:
    std::atomic<ULONG> refCount_{1};
};

class IDirect3DResource9 : public IUnknown {
public:
    HRESULT GetDevice(IDirect3DDevice9** device);
    virtual D3DRESOURCETYPE GetType() const = 0;
    DWORD SetPriority(DWORD priority);
    DWORD GetPriority() const { return priority_; }
    void PreLoad() {}

protected:
    // Records do not keep the device alive (Direct3D's own references are
    // internal); they share its core, so late releases stay safe.
    explicit IDirect3DResource9(IDirect3DDevice9* device);
    ~IDirect3DResource9() override;
    IDirect3DDevice9* device_;

private:
    DWORD priority_ = 0;
};

class IDirect3DSurface9;

class IDirect3DBaseTexture9 : public IDirect3DResource9 {
public:
    DWORD GetLevelCount() const;
    DWORD SetLOD(DWORD lod);
    DWORD GetLOD() const { return 0; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE type);
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() const { return D3DTEXF_LINEAR; }
    void GenerateMipSubLevels();

    detail::Store& store() const { return *store_; }

protected:
    IDirect3DBaseTexture9(IDirect3DDevice9* device, std::unique_ptr<detail::Store> store);
    ~IDirect3DBaseTexture9() override;
    std::unique_ptr<detail::Store> store_;
    // Surface records of every face and level, made on first request.
    std::unique_ptr<IDirect3DSurface9*[]> surfaces_;
    IDirect3DSurface9* surfaceOf(UINT face, UINT level);
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_TEXTURE; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface);
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(UINT level);
    HRESULT AddDirtyRect(const RECT*) { return D3D_OK; }

    IDirect3DTexture9(IDirect3DDevice9* device, std::unique_ptr<detail::Store> store);
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
public:
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_CUBETEXTURE; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface);
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level);

    IDirect3DCubeTexture9(IDirect3DDevice9* device, std::unique_ptr<detail::Store> store);
};

class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9 {
public:
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_VOLUMETEXTURE; }
    HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc);
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags);
    HRESULT UnlockBox(UINT level);

    IDirect3DVolumeTexture9(IDirect3DDevice9* device, std::unique_ptr<detail::Store> store);
};

// A surface is either a face/level of a texture (its references are the
// container's) or a standalone record (render target, depth-stencil,
// offscreen plain, back buffer) that owns its store.
class IDirect3DSurface9 : public IDirect3DResource9 {
public:
    ULONG AddRef() override;
    ULONG Release() override;
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc);
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect();
    // The texture this surface belongs to, or null for a standalone surface.
    IDirect3DBaseTexture9* container() const { return container_; }

    detail::Store& store() const { return *store_; }
    UINT face() const { return face_; }
    UINT level() const { return level_; }

    IDirect3DSurface9(IDirect3DDevice9* device, std::unique_ptr<detail::Store> own);
    IDirect3DSurface9(IDirect3DDevice9* device, IDirect3DBaseTexture9* container, detail::Store* store, UINT face,
                      UINT level);
    ~IDirect3DSurface9() override;

private:
    friend class IDirect3DBaseTexture9;
    IDirect3DBaseTexture9* container_ = nullptr;
    std::unique_ptr<detail::Store> own_;
    detail::Store* store_;
    UINT face_ = 0;
    UINT level_ = 0;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
public:
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc);

    detail::BufferStore& store() const { return *store_; }
    IDirect3DVertexBuffer9(IDirect3DDevice9* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    ~IDirect3DVertexBuffer9() override;

private:
    std::unique_ptr<detail::BufferStore> store_;
    DWORD fvf_;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
public:
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc);

    detail::BufferStore& store() const { return *store_; }
    D3DFORMAT format() const { return format_; }
    IDirect3DIndexBuffer9(IDirect3DDevice9* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~IDirect3DIndexBuffer9() override;

private:
    std::unique_ptr<detail::BufferStore> store_;
    D3DFORMAT format_;
};

class IDirect3DVertexDeclaration9 : public IUnknown {
public:
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count);

    const D3DVERTEXELEMENT9* elements() const { return elements_; }
    UINT elementCount() const { return count_; }  // without the end marker
    explicit IDirect3DVertexDeclaration9(const D3DVERTEXELEMENT9* elements);

private:
    D3DVERTEXELEMENT9 elements_[MAXD3DDECLLENGTH + 1];
    UINT count_ = 0;
};

struct DeviceState;

class IDirect3DStateBlock9 : public IUnknown {
public:
    HRESULT Capture();
    HRESULT Apply();
    HRESULT GetDevice(IDirect3DDevice9** device);

    IDirect3DStateBlock9(IDirect3DDevice9* device, D3DSTATEBLOCKTYPE type);
    ~IDirect3DStateBlock9() override;

private:
    IDirect3DDevice9* device_;
    D3DSTATEBLOCKTYPE type_;
    std::unique_ptr<DeviceState> state_;
};

class IDirect3D9 : public IUnknown {
public:
    UINT GetAdapterCount() const { return 1; }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier);
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format);
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode);
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode);
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                            BOOL windowed);
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat);
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat);
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* presentationParameters, IDirect3DDevice9** device);

protected:
    ~IDirect3D9() override = default;
};

IDirect3D9* Direct3DCreate9(UINT sdkVersion);

class IDirect3DDevice9 : public IUnknown {
public:
    HRESULT GetDirect3D(IDirect3D9** d3d);
    HRESULT GetDeviceCaps(D3DCAPS9* caps);
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode);
    HRESULT GetCreationParameters(DWORD* behaviorFlags);
    HRESULT TestCooperativeLevel() { return D3D_OK; }
    UINT GetAvailableTextureMem() { return 512u << 20; }
    BOOL GetSoftwareVertexProcessing();
    HRESULT SetSoftwareVertexProcessing(BOOL software);

    HRESULT Reset(D3DPRESENT_PARAMETERS* presentationParameters);
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const void* dirtyRegion);
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer);

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, void* sharedHandle);
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DVolumeTexture9** texture, void* sharedHandle);
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, void* sharedHandle);
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               void* sharedHandle);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, void* sharedHandle);
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                               void* sharedHandle);
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface,
                                      void* sharedHandle);
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void* sharedHandle);

    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                          const POINT* destPoint);
    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination);
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination);
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter);
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color);

    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* renderTarget);
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** renderTarget);
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* depthStencil);
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** depthStencil);

    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix);
    HRESULT SetViewport(const D3DVIEWPORT9* viewport);
    HRESULT GetViewport(D3DVIEWPORT9* viewport);
    HRESULT SetMaterial(const D3DMATERIAL9* material);
    HRESULT GetMaterial(D3DMATERIAL9* material);
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
    HRESULT GetLight(DWORD index, D3DLIGHT9* light);
    HRESULT LightEnable(DWORD index, BOOL enable);
    HRESULT GetLightEnable(DWORD index, BOOL* enable);
    HRESULT SetClipPlane(DWORD index, const float* plane);
    HRESULT GetClipPlane(DWORD index, float* plane);
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value);
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** stateBlock);

    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture);
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value);
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT SetTextureStageState(DWORD stage, DWORD type, DWORD value);
    HRESULT SetScissorRect(const RECT* rect);
    HRESULT GetScissorRect(RECT* rect);

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount);
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData, UINT stride);
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                   UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                   const void* vertexData, UINT stride);

    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl);
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl);
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** decl);
    HRESULT SetFVF(DWORD fvf);
    HRESULT GetFVF(DWORD* fvf);
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* data, UINT offset, UINT stride);
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** data, UINT* offset, UINT* stride);
    HRESULT SetStreamSourceFreq(UINT stream, UINT setting);
    HRESULT GetStreamSourceFreq(UINT stream, UINT* setting);
    HRESULT SetIndices(IDirect3DIndexBuffer9* indexData);
    HRESULT GetIndices(IDirect3DIndexBuffer9** indexData);

    // Layer internals shared with D3DX (effects bind their programs here).
    detail::DeviceCore& core() { return *core_; }
    const std::shared_ptr<detail::DeviceCore>& sharedCore() const { return core_; }

    IDirect3DDevice9(IDirect3D9* d3d, std::shared_ptr<detail::DeviceCore> core);

protected:
    ~IDirect3DDevice9() override;

private:
    IDirect3D9* d3d_;
    std::shared_ptr<detail::DeviceCore> core_;
};

}  // namespace d3d9
