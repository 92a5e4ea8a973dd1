// Device basics on real GL (EGL surfaceless, llvmpipe).
#include "d3d9Internal.h"
#include "d3d9Limits.h"
#include "d3d9TestDevice.h"
#include "d3d9Trace.h"
#include "d3dx9.h"

#include <cstring>
#include <fstream>

#include <unistd.h>

using namespace d3d9;
using d3d9::testing::createTestDevice;
using d3d9::testing::readBackBuffer;
using d3d9::testing::readPixels;

namespace {

struct ColourVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
constexpr DWORD kColourFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = createTestDevice(64, 64);
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        if (device) device->Release();
        // limits::reset undoes any global limit a test set, such as the format refused by
        // refuseFormat in CapabilitiesAndReadableDepthFormats; without it the next test's device
        // would still see that format as unavailable.
        limits::reset();
        // Switching tracing off and clearing its lines here means TraceRecordsCallsWhileSwitchedOn
        // can expect an empty trace at its start whatever ran before it.
        trace::enable(false);
        trace::clear();
    }
    // A screen-space rectangle (pixel coordinates) as two clockwise triangles.
    void drawRect(float left, float top, float right, float bottom, D3DCOLOR colour)
    {
        // The vertices are pretransformed (XYZRHW), so x and y are render-target pixels with y
        // growing downwards. Going (left,top) to (right,top) to (right,bottom), then (left,top) to
        // (right,bottom) to (left,bottom), turns clockwise on screen for both triangles.
        const ColourVertex v[6] = {
            {left, top, 0.5f, 1.0f, colour},     {right, top, 0.5f, 1.0f, colour},
            {right, bottom, 0.5f, 1.0f, colour}, {left, top, 0.5f, 1.0f, colour},
            {right, bottom, 0.5f, 1.0f, colour}, {left, bottom, 0.5f, 1.0f, colour},
        };
        device->SetFVF(kColourFvf);
        // An ASSERT inside this void helper only returns from the helper, so the calling test
        // carries on after a failed draw and fails on its pixel checks instead.
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ColourVertex)), D3D_OK);
    }
    // Owned by the fixture: created in SetUp and released in TearDown, so tests must not release
    // it themselves.
    IDirect3DDevice9* device = nullptr;
};

TEST_F(DeviceTest, ClearFillsTheBackBufferWithTheArgbColour)
{
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 200, 100, 50), 1.0f, 0),
              D3D_OK);
    const std::vector<D3DCOLOR> pixels = readBackBuffer(device);
    // The back buffer is read as one D3DCOLOR per pixel, row-major, so pixel (x, y) sits at y * 64
    // + x.
    ASSERT_EQ(pixels.size(), 64u * 64u);
    EXPECT_EQ(pixels[0], D3DCOLOR_ARGB(255, 200, 100, 50));
    // Index 4095 is the bottom-right pixel, so together with index 0 both corners of the clear are
    // checked.
    EXPECT_EQ(pixels[64 * 64 - 1], D3DCOLOR_ARGB(255, 200, 100, 50));
}

TEST_F(DeviceTest, ClearHonoursRectanglesAndTheViewport)
{
    // The first clear sets an opaque black baseline, so any pixel outside the rectangle must still
    // read 0xFF000000.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // The fields are left, top, right, bottom, with right and bottom exclusive, so the rectangle
    // covers x 8..15 and y 4..11.
    const RECT rect = {8, 4, 16, 12};
    device->Clear(1, &rect, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    const std::vector<D3DCOLOR> pixels = readBackBuffer(device);
    EXPECT_EQ(pixels[4 * 64 + 8], 0xFFFF0000u);    // top-left inside: row 0 is the top
    EXPECT_EQ(pixels[11 * 64 + 15], 0xFFFF0000u);  // bottom-right inside
    // Pixel (16, 12) lies one step past both exclusive edges.
    EXPECT_EQ(pixels[12 * 64 + 16], 0xFF000000u);
    // Pixel (8, 3) lies in the column of the left edge, one row above the top.
    EXPECT_EQ(pixels[3 * 64 + 8], 0xFF000000u);
}

TEST_F(DeviceTest, ScreenSpaceTrianglesCoverDirect3DPixels)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Direct3D 9 puts pixel centres on integers: a rectangle from -0.5 to 7.5
    // covers exactly pixels 0..7.
    drawRect(-0.5f, -0.5f, 7.5f, 3.5f, 0xFF00FF00);
    const std::vector<D3DCOLOR> pixels = readBackBuffer(device);
    EXPECT_EQ(pixels[0], 0xFF00FF00u);
    // Pixel (7, 3) is the last one inside. Pixel (8, 3) sits just past the right edge at 7.5, and
    // pixel (7, 4) just below the bottom at 3.5.
    EXPECT_EQ(pixels[3 * 64 + 7], 0xFF00FF00u);
    EXPECT_EQ(pixels[3 * 64 + 8], 0xFF000000u);
    EXPECT_EQ(pixels[4 * 64 + 7], 0xFF000000u);
}

TEST_F(DeviceTest, CullModesFollowDirect3DWinding)
{
    // With lighting off, the vertex diffuse colour reaches the pixels unchanged, so white vertices
    // give exactly 0xFFFFFFFF.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    struct Case {
        DWORD cull;
        bool visible;
    };
    // drawRect issues clockwise triangles (front faces in Direct3D).
    for (const Case& c : {Case{D3DCULL_CCW, true}, Case{D3DCULL_CW, false}, Case{D3DCULL_NONE, true}}) {
        // Clearing on each pass stops the white left by a visible case from hiding a culled draw
        // in the next one.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_CULLMODE, c.cull);
        drawRect(0, 0, 32, 32, 0xFFFFFFFF);
        // Pixel (10, 10) lies well inside the 0..32 rectangle. Streaming the cull value into the
        // assertion names the failing case.
        EXPECT_EQ(readBackBuffer(device)[10 * 64 + 10], c.visible ? 0xFFFFFFFFu : 0xFF000000u) << c.cull;
    }
}

TEST_F(DeviceTest, StateBlockPutsCapturedStateBack)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetTexture(0, texture);
    IDirect3DStateBlock9* block = nullptr;
    // D3DSBT_ALL records the state as it is at creation: CW culling, the linear min filter, the
    // bound texture, and the alpha blending still at its value of that moment.
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);

    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Alpha blending was not set before the capture. Apply must still put it back to the captured
    // FALSE, so the block holds states beyond those changed.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetTexture(0, nullptr);
    ASSERT_EQ(block->Apply(), D3D_OK);

    DWORD value = 0;
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, DWORD(D3DCULL_CW));
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, DWORD(FALSE));
    device->GetSamplerState(0, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, DWORD(D3DTEXF_LINEAR));
    IDirect3DBaseTexture9* bound = nullptr;
    // GetTexture hands back a counted reference, which is why it is released after the comparison.
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, texture);
    if (bound) bound->Release();
    block->Release();
    // Unbinding before the final release leaves the test owning the last reference it knows of.
    device->SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(DeviceTest, CapabilitiesAndReadableDepthFormats)
{
    D3DCAPS9 caps = {};
    device->GetDeviceCaps(&caps);
    // The major shader version sits in bits 8..15; for a version word ending in 0x0300, shifting
    // by 8 and masking with 0xFF gives 3.
    EXPECT_EQ((caps.PixelShaderVersion >> 8) & 0xFF, 3u);
    EXPECT_EQ(caps.NumSimultaneousRTs, 4u);
    IDirect3D9* d3d = nullptr;
    device->GetDirect3D(&d3d);
    // These depth formats must be accepted as depth-stencil textures, the kind a shader can sample
    // as depth.
    for (D3DFORMAT format : {D3DFMT_INTZ, D3DFMT_RAWZ, D3DFMT_DF24, D3DFMT_DF16}) {
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE,
                                         format),
                  D3D_OK);
    }
    // The same INTZ format is refused as a colour render target, so the format check depends on
    // the usage flag.
    EXPECT_NE(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                     D3DFMT_INTZ),
              D3D_OK);
    // refuseFormat makes the device act as if INTZ were unsupported. TearDown's limits::reset
    // lifts it again.
    limits::refuseFormat(D3DFMT_INTZ);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE,
                                     D3DFMT_INTZ),
              D3DERR_NOTAVAILABLE);
    EXPECT_GT(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 0u);
    D3DDISPLAYMODE mode = {};
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 0, &mode), D3D_OK);
    EXPECT_GT(mode.Width, 0u);
    // GetDirect3D adds a reference to the IDirect3D9 object, so it is released here.
    d3d->Release();
}

}  // namespace

namespace {

TEST_F(DeviceTest, TraceRecordsCallsWhileSwitchedOn)
{
    // This call comes before tracing is switched on, so it must not appear in the lines.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    EXPECT_TRUE(trace::lines().empty());
    trace::enable(true);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    D3DMATERIAL9 material = {};
    material.Emissive = {1, 0, 0, 1};
    device->SetMaterial(&material);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
    trace::enable(false);
    // This call comes after tracing is switched off, so exactly three lines stay: the cull mode,
    // the material and the clear.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    const std::vector<std::string> lines = trace::lines();
    ASSERT_EQ(lines.size(), 3u);
    // The trace prints enum values as numbers: 22 is D3DRS_CULLMODE and 2 is D3DCULL_CW.
    EXPECT_EQ(lines[0], "SetRenderState(22, 2)");
    EXPECT_TRUE(trace::containsPrefix("SetMaterial(diffuse 0 0 0 0, emissive 1 0 0 1)"));
    // 0x1 is D3DCLEAR_TARGET. Matching only a prefix leaves the depth and stencil arguments of the
    // line unchecked.
    EXPECT_TRUE(trace::containsPrefix("Clear(0, 0x1, 0xff102030"));
}

TEST_F(DeviceTest, FixedFunctionLightingUsesTheMaterial)
{
    // Position-only lines lit by their material: the emissive colour shows.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    D3DMATERIAL9 material = {};
    material.Emissive = {0.0f, 0.0f, 1.0f, 1.0f};
    // In fixed-function lighting the lit alpha comes from the material's diffuse alpha, so this
    // makes the expected pixel 0xFF0000FF rather than having a zero alpha.
    material.Diffuse.a = 1.0f;
    device->SetMaterial(&material);
    // The strip runs from (-1, 0.5) to (1, 0.5), then down the right edge to (1, -1). y = 0.5 of
    // the -1..1 range lands at row (1 - 0.5) / 2 * 64 = 16.
    const float strip[3][3] = {{-1, 0.5f, 0.5f}, {1, 0.5f, 0.5f}, {1, -1, 0.5f}};
    device->SetFVF(D3DFVF_XYZ);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_LINESTRIP, 2, strip, sizeof strip[0]), D3D_OK);
    const std::vector<D3DCOLOR> pixels = readBackBuffer(device);
    int blue = 0;
    // Rows 15 and 16 are both accepted, to allow for where the rasteriser puts the line. Needing
    // more than 50 of the 64 columns leaves some slack at the line's ends.
    for (int x = 0; x < 64; ++x) blue += pixels[16 * 64 + x] == 0xFF0000FFu || pixels[15 * 64 + x] == 0xFF0000FFu;
    EXPECT_GT(blue, 50);
    // Pixel (10, 40) lies far from both segments, so only the lines, not a fill, turned pixels
    // blue.
    EXPECT_EQ(pixels[40 * 64 + 10], 0xFF000000u);
}

TEST_F(DeviceTest, InvalidCallsAreRefused)
{
    IDirect3DTexture9* texture = nullptr;
    // A zero width is refused.
    EXPECT_EQ(device->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_INVALIDCALL);
    // A render-target texture in the managed pool is refused.
    EXPECT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL);
    // A depth format combined with render-target usage is refused as well.
    EXPECT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_D24S8, D3DPOOL_DEFAULT, &texture, nullptr),
              D3DERR_INVALIDCALL);
    // None of the refused creations writes a texture to the out pointer.
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderState(D3DRENDERSTATETYPE(4000), 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetSamplerState(16, D3DSAMP_MINFILTER, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);  // no stream: nothing drawn, no crash
    IDirect3DIndexBuffer9* indices = nullptr;
    // Six bytes hold three 16-bit indices, fewer than the two triangles drawn next need.
    device->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr);
    device->SetIndices(indices);
    // Indices past the buffer's end are refused instead of read.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 2), D3DERR_INVALIDCALL);
    device->SetIndices(nullptr);
    indices->Release();
    IDirect3DVertexBuffer9* buffer = nullptr;
    device->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr);
    void* data = nullptr;
    EXPECT_EQ(buffer->Lock(8, 16, &data, 0), D3DERR_INVALIDCALL);
    // 8 + 0xFFFFFFFF taken in 32 bits wraps to 7, which would pass a check of the end against the
    // size of 16.
    EXPECT_EQ(buffer->Lock(8, 0xFFFFFFFFu, &data, 0), D3DERR_INVALIDCALL);  // the end must not wrap around
    // Unlocks without a lock are refused; the resources stay usable.
    EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL);
    EXPECT_EQ(buffer->Lock(0, 16, &data, 0), D3D_OK);
    // The lock belongs to the thread that took it. An unlock from another thread is refused and
    // leaves the lock held, which is why the main thread's unlock still succeeds.
    std::thread([&] { EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL); }).join();  // not the holder
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    // Once the lock has been released, a second unlock is refused like one with no lock at all.
    EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL);
    buffer->Release();
    IDirect3DTexture9* plain = nullptr;
    device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr);
    D3DLOCKED_RECT rect{};
    EXPECT_EQ(plain->UnlockRect(0), D3DERR_INVALIDCALL);
    EXPECT_EQ(plain->LockRect(0, &rect, nullptr, 0), D3D_OK);
    EXPECT_EQ(plain->UnlockRect(0), D3D_OK);
    plain->Release();
    // More primitives than the device draws at once: refused before any count is worked out.
    const float point[3] = {};
    device->SetFVF(D3DFVF_XYZ);
    // 0x55555556 triangles need 0x55555556 * 3 = 0x100000002 vertices. In 32 bits that wraps to 2,
    // which would look like a tiny draw.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0x55555556, point, 12), D3DERR_INVALIDCALL);
    // Volumes of another depth would leave levels the wrong size for their upload.
    IDirect3DVolumeTexture9* shallow = nullptr;
    IDirect3DVolumeTexture9* deep = nullptr;
    // The source is 2 deep in system memory and the destination 8 deep in the managed pool. Width,
    // height and format match, so only the depth differs.
    device->CreateVolumeTexture(4, 4, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &shallow, nullptr);
    device->CreateVolumeTexture(4, 4, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &deep, nullptr);
    EXPECT_EQ(device->UpdateTexture(shallow, deep), D3DERR_INVALIDCALL);
    shallow->Release();
    deep->Release();
}

}  // namespace

namespace {

// A size no memory holds (a corrupt file's header, say) is refused, not a crash.
TEST_F(DeviceTest, TexturesBeyondMemoryAreRefused)
{
    // 128 GiB in one piece: refused at once unless the system promises any size
    // or has that much memory.
    std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
    // Starting at 1 means an unreadable file leads to the skip, since nothing then tells that
    // allocations can fail.
    int mode = 1;
    overcommit >> mode;
    const double memory = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGESIZE));
    // Mode 1 lets any allocation succeed, and a machine with 64 GiB or more might have the memory.
    // Either way E_OUTOFMEMORY cannot be counted on.
    if (mode == 1 || memory >= 64.0 * (1u << 30)) GTEST_SKIP() << "this system may grant the allocation";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator ends the program instead of failing the allocation";
#endif
    IDirect3DVolumeTexture9* volume = nullptr;
    // 2048^3 texels at 16 bytes each (four 32-bit floats) come to 2^37 bytes, 128 GiB in one
    // allocation.
    EXPECT_EQ(device->CreateVolumeTexture(2048, 2048, 2048, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_MANAGED, &volume,
                                          nullptr),
              E_OUTOFMEMORY);
    EXPECT_EQ(volume, nullptr);
}

TEST_F(DeviceTest, DrawsReadingPastTheirStreamsAreRefused)
{
    // Three positions of 12 bytes each make a 36-byte buffer, enough for exactly vertices 0..2.
    const float three[3][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}};
    IDirect3DVertexBuffer9* vertices = nullptr;
    device->CreateVertexBuffer(sizeof three, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vertices, nullptr);
    void* data = nullptr;
    // Offset 0 with size 0 locks the whole buffer.
    vertices->Lock(0, 0, &data, 0);
    std::memcpy(data, three, sizeof three);
    vertices->Unlock();
    // Index 7 in the second triangle points past the three vertices in the buffer.
    const WORD indices[6] = {0, 1, 2, 0, 2, 7};
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    device->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indexBuffer, nullptr);
    indexBuffer->Lock(0, 0, &data, 0);
    std::memcpy(data, indices, sizeof indices);
    indexBuffer->Unlock();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetFVF(D3DFVF_XYZ);
    device->SetStreamSource(0, vertices, 0, 12);
    device->SetIndices(indexBuffer);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    // Starting at vertex 1, one triangle needs vertices 1..3, and vertex 3 lies past the 36 bytes.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL);
    // Start index 0 reads indices 0, 1, 2, all within the vertex buffer.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 3, 1), D3DERR_INVALIDCALL);  // index 7
    // A base vertex of 1 turns indices 0, 1, 2 into vertices 1, 2, 3, and vertex 3 is past the
    // end.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 3, 0, 1), D3DERR_INVALIDCALL);  // base vertex
    // Two triangles from the user pointers read indices 0, 2, 7, and the array holds only three
    // vertices.
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 2, indices, D3DFMT_INDEX16, three, 12),
              D3DERR_INVALIDCALL);
    // A change to the indices counts at the next draw of a range drawn before.
    indexBuffer->Lock(0, 0, &data, 0);
    // Changing index 1 to 9 makes the range checked as fine at the earlier draw invalid. The
    // refusal below shows the range is checked again after the buffer changes.
    static_cast<WORD*>(data)[1] = 9;
    indexBuffer->Unlock();
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL);
    // Both bindings are cleared before the buffers are released.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    indexBuffer->Release();
    vertices->Release();
}

}  // namespace

namespace {

TEST_F(DeviceTest, StretchRectCopiesBetweenRenderTargets)
{
    IDirect3DSurface9* source = nullptr;
    IDirect3DSurface9* destination = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &source, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateRenderTarget(32, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &destination, nullptr),
              D3D_OK);
    device->ColorFill(destination, nullptr, 0xFF000000);
    // The source is filled green, then its top half, rows 0..7, red.
    device->ColorFill(source, nullptr, 0xFF00FF00);
    const RECT top = {0, 0, 16, 8};
    device->ColorFill(source, &top, 0xFFFF0000);
    // The whole source, doubled, into the destination's top-left quarter.
    const RECT quarter = {0, 0, 32, 32};
    // Going from 16 to 32 pixels doubles the source, so destination pixel (x, y) samples source
    // pixel (x / 2, y / 2) with point filtering.
    ASSERT_EQ(device->StretchRect(source, nullptr, destination, &quarter, D3DTEXF_POINT), D3D_OK);
    const std::vector<D3DCOLOR> pixels = readPixels(device, destination);
    // Destination (2, 2) samples source (1, 1), in the red top rows. (30, 30) samples source (15,
    // 15), in the green bottom rows.
    EXPECT_EQ(pixels[2 * 32 + 2], 0xFFFF0000u);    // source top rows stay at the top
    EXPECT_EQ(pixels[30 * 32 + 30], 0xFF00FF00u);
    // A surface as both source and destination of the copy is refused.
    EXPECT_EQ(device->StretchRect(source, nullptr, source, nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);
    source->Release();
    destination->Release();
}

}  // namespace

namespace {

TEST_F(DeviceTest, PretransformedVerticesIgnoreTheViewportOrigin)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // The viewport covers x and y 32..63 of the 64-pixel target.
    const D3DVIEWPORT9 viewport = {32, 32, 32, 32, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    // Pixels 40..47 of the render target, inside the viewport.
    drawRect(39.5f, 39.5f, 47.5f, 47.5f, 0xFFFFFFFF);
    const std::vector<D3DCOLOR> pixels = readBackBuffer(device);
    // The rectangle lands at target pixels 40..47. Had the viewport origin of 32 been added, it
    // would start at 72, off the target altogether.
    EXPECT_EQ(pixels[40 * 64 + 40], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[47 * 64 + 47], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[48 * 64 + 48], 0xFF000000u);
    // Row 39 lies just above the rectangle's top edge at 39.5.
    EXPECT_EQ(pixels[39 * 64 + 40], 0xFF000000u);
}

}  // namespace

namespace {

TEST(DeviceLifetime, RecordsMayOutliveTheirDevice)
{
    // The device is made here and not by the fixture, because this test releases it partway
    // through.
    IDirect3DDevice9* device = createTestDevice(16, 16);
    ASSERT_NE(device, nullptr);
    IDirect3DTexture9* texture = nullptr;
    device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr);
    IDirect3DSurface9* surface = nullptr;
    // GetSurfaceLevel returns a counted reference, held on past the device's release.
    texture->GetSurfaceLevel(0, &surface);
    device->SetRenderTarget(0, surface);
    device->SetTexture(0, texture);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);  // realised on the GL side
    // The device reaches zero while its surface and texture are still bound and held. Both must
    // stay usable afterwards: the surface still answers GetDesc, and the texture releases its last
    // reference to zero.
    EXPECT_EQ(device->Release(), 0u);  // bindings go with the device
    D3DSURFACE_DESC desc = {};
    EXPECT_EQ(surface->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 4u);
    surface->Release();
    EXPECT_EQ(texture->Release(), 0u);
}

}  // namespace

namespace {

// A vertex input one draw fed from a stream reads Direct3D's default white at
// the next draw, whose vertices do not carry it.
TEST_F(DeviceTest, InputsOfThePreviousDrawDoNotLeakIntoTheNext)
{
    // The vertex stage copies COLOR0 straight to the output, so a pixel's colour shows which
    // colour input the draw supplied.
    const char* const vertexColour = R"(bfx 1
@technique TColour
@pass P0
@state CullMode = None
@state ZEnable = False
@vertex
in vec3 POSITION;
in vec4 COLOR0;
out vec4 colour;
void main() { gl_Position = vec4(POSITION, 1.0); colour = COLOR0; }
@end
@fragment
in vec4 colour;
void main() { COLOR0 = colour; }
@end
)";
    d3dx::ID3DXEffect* effect = nullptr;
    ASSERT_EQ(d3dx::D3DXCreateEffect(device, vertexColour, UINT(std::strlen(vertexColour)), nullptr, nullptr, 0,
                                     nullptr, &effect, nullptr),
              D3D_OK);
    struct Coloured {
        float x, y, z;
        D3DCOLOR colour;
    };
    // The two fan triangles span the whole -1..1 clip square, so centre pixel (32, 32) shows each
    // draw's colour.
    const Coloured red[4] = {{-1, 1, 0, 0xFFFF0000}, {1, 1, 0, 0xFFFF0000}, {1, -1, 0, 0xFFFF0000}, {-1, -1, 0, 0xFFFF0000}};
    const float plain[4][3] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
    UINT passes;
    effect->Begin(&passes, 0);
    effect->BeginPass(0);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // With lighting off is not needed here: the effect's own shader writes COLOR0, so the red from
    // the diffuse stream shows directly.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, red, sizeof(Coloured)), D3D_OK);
    EXPECT_EQ(readBackBuffer(device)[32 * 64 + 32], 0xFFFF0000u);
    // The second format has no diffuse, so COLOR0 must fall back to white rather than keep the red
    // of the previous draw.
    device->SetFVF(D3DFVF_XYZ);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, plain, sizeof plain[0]), D3D_OK);
    EXPECT_EQ(readBackBuffer(device)[32 * 64 + 32], 0xFFFFFFFFu);
    effect->EndPass();
    effect->End();
    effect->Release();
}

}  // namespace

namespace {

TEST(FlexibleVertexFormat, StridesOfTheFormatsTheRendererUses)
{
    struct Case {
        DWORD fvf;
        UINT stride;
    };
    // Each stride is the sum of its parts: position 12, RHW or W 4, normal 12, diffuse 4 and 8 for
    // each 2D texture set. For example, XYZRHW, DIFFUSE and TEX1 give 16 + 4 + 8 = 28.
    const Case cases[] = {
        {D3DFVF_XYZ, 12},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 20},
        {D3DFVF_XYZ | D3DFVF_NORMAL, 24},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, 28},
        {0xC00252, 44},  // position, normal, colour, two 2D texture coordinates
        {0xC0125C, 60},  // plus three weights and four index bytes
        {D3DFVF_XYZW, 16},
    };
    // Printing the format in hex names the failing case.
    for (const Case& c : cases) EXPECT_EQ(detail::fvfStride(c.fvf), c.stride) << std::hex << c.fvf;
}

}  // namespace
