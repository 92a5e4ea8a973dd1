// Device basics on real GL (EGL surfaceless, llvmpipe).
#include "d3d9Limits.h"
#include "d3d9TestDevice.h"
#include "d3d9Trace.h"

#include <cstring>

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
        limits::reset();
        trace::enable(false);
        trace::clear();
    }
    // A screen-space rectangle (pixel coordinates) as two clockwise triangles.
    void drawRect(float left, float top, float right, float bottom, D3DCOLOR colour)
    {
        const ColourVertex v[6] = {
            {left, top, 0.5f, 1.0f, colour},     {right, top, 0.5f, 1.0f, colour},
            {right, bottom, 0.5f, 1.0f, colour}, {left, top, 0.5f, 1.0f, colour},
            {right, bottom, 0.5f, 1.0f, colour}, {left, bottom, 0.5f, 1.0f, colour},
        };
        device->SetFVF(kColourFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ColourVertex)), D3D_OK);
    }
    IDirect3DDevice9* device = nullptr;
};

TEST_F(DeviceTest, ClearFillsTheBackBufferWithTheArgbColour)
{
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 200, 100, 50), 1.0f, 0),
              D3D_OK);
    const std::vector<D3DCOLOR> pixels = readBackBuffer(device);
    ASSERT_EQ(pixels.size(), 64u * 64u);
    EXPECT_EQ(pixels[0], D3DCOLOR_ARGB(255, 200, 100, 50));
    EXPECT_EQ(pixels[64 * 64 - 1], D3DCOLOR_ARGB(255, 200, 100, 50));
}

TEST_F(DeviceTest, ClearHonoursRectanglesAndTheViewport)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const RECT rect = {8, 4, 16, 12};
    device->Clear(1, &rect, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    const std::vector<D3DCOLOR> pixels = readBackBuffer(device);
    EXPECT_EQ(pixels[4 * 64 + 8], 0xFFFF0000u);    // top-left inside: row 0 is the top
    EXPECT_EQ(pixels[11 * 64 + 15], 0xFFFF0000u);  // bottom-right inside
    EXPECT_EQ(pixels[12 * 64 + 16], 0xFF000000u);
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
    EXPECT_EQ(pixels[3 * 64 + 7], 0xFF00FF00u);
    EXPECT_EQ(pixels[3 * 64 + 8], 0xFF000000u);
    EXPECT_EQ(pixels[4 * 64 + 7], 0xFF000000u);
}

TEST_F(DeviceTest, CullModesFollowDirect3DWinding)
{
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    struct Case {
        DWORD cull;
        bool visible;
    };
    // drawRect issues clockwise triangles (front faces in Direct3D).
    for (const Case& c : {Case{D3DCULL_CCW, true}, Case{D3DCULL_CW, false}, Case{D3DCULL_NONE, true}}) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_CULLMODE, c.cull);
        drawRect(0, 0, 32, 32, 0xFFFFFFFF);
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
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);

    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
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
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, texture);
    if (bound) bound->Release();
    block->Release();
    device->SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(DeviceTest, CapabilitiesAndReadableDepthFormats)
{
    D3DCAPS9 caps = {};
    device->GetDeviceCaps(&caps);
    EXPECT_EQ((caps.PixelShaderVersion >> 8) & 0xFF, 3u);
    EXPECT_EQ(caps.NumSimultaneousRTs, 4u);
    IDirect3D9* d3d = nullptr;
    device->GetDirect3D(&d3d);
    for (D3DFORMAT format : {D3DFMT_INTZ, D3DFMT_RAWZ, D3DFMT_DF24, D3DFMT_DF16}) {
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE,
                                         format),
                  D3D_OK);
    }
    EXPECT_NE(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                     D3DFMT_INTZ),
              D3D_OK);
    limits::refuseFormat(D3DFMT_INTZ);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE,
                                     D3DFMT_INTZ),
              D3DERR_NOTAVAILABLE);
    EXPECT_GT(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 0u);
    D3DDISPLAYMODE mode = {};
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 0, &mode), D3D_OK);
    EXPECT_GT(mode.Width, 0u);
    d3d->Release();
}

}  // namespace
