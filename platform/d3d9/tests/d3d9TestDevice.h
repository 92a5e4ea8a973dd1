// A small surfaceless device for GL tests, with pixel read-back, a fixture that owns
// one, and the pass many test effects share.
#pragma once

#include "d3d9.h"

#include <gtest/gtest.h>

#include <vector>

// The one pass of a test effect: it draws the positions as given, without culling or depth
// test. The fragment program and its "@end" follow it in the effect text.
#define D3D9_TEST_SCREEN_PASS                                \
    "@pass P0\n"                                             \
    "@state CullMode = None\n"                               \
    "@state ZEnable = False\n"                               \
    "@vertex\n"                                              \
    "in vec3 POSITION;\n"                                    \
    "void main() { gl_Position = vec4(POSITION, 1.0); }\n"   \
    "@end\n"                                                 \
    "@fragment\n"

namespace d3d9::testing {

inline IDirect3DDevice9* createTestDevice(UINT width = 64, UINT height = 64, IDirect3D9** d3dOut = nullptr)
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return nullptr;
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* device = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device);
    if (d3dOut) *d3dOut = d3d;
    else d3d->Release();
    return device;
}

// The A8R8G8B8 pixels of a render-target surface, one D3DCOLOR each.
inline std::vector<D3DCOLOR> readPixels(IDirect3DDevice9* device, IDirect3DSurface9* target)
{
    D3DSURFACE_DESC desc = {};
    target->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    std::vector<D3DCOLOR> pixels;
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                   nullptr)))
        return pixels;
    if (SUCCEEDED(device->GetRenderTargetData(target, copy))) {
        D3DLOCKED_RECT locked = {};
        copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        pixels.resize(size_t(desc.Width) * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y) {
            const auto* row = reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < desc.Width; ++x) pixels[y * desc.Width + x] = row[x];
        }
        copy->UnlockRect();
    }
    copy->Release();
    return pixels;
}

inline std::vector<D3DCOLOR> readBackBuffer(IDirect3DDevice9* device)
{
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    std::vector<D3DCOLOR> pixels = readPixels(device, back);
    back->Release();
    return pixels;
}

// A 32x32 test device for each test.
class DeviceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = createTestDevice(32, 32);
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        if (device) device->Release();
    }
    IDirect3DDevice9* device = nullptr;
};

}  // namespace d3d9::testing
