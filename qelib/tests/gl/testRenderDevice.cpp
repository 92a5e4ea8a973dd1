// The render device, surfaces, bindings and screen positions on real GL.
#include "qeModTexture.h"
#include "qeRender.h"
#include "renderDeviceFixture.h"

#include "../../../platform/d3d9/tests/d3d9TestDevice.h"

#include <string>

using namespace qe;
using namespace qe::render;
using namespace d3d9;

namespace {

using RenderDeviceTest = RenderDeviceFixture;

TEST_F(RenderDeviceTest, CreatesTheDeviceWithTheReadableDepthTexture)
{
    // The fixture creates the device without a window handle. Creation still succeeds, and the
    // diagnostic checked next is logged.
    ASSERT_TRUE(createDevice());
    EXPECT_TRUE(capture.contains("フルスクリーンでない場合は、ウィンドウハンドルの指定が必須です"));
    ASSERT_NE(RenderDevice::device, nullptr);
    EXPECT_EQ(RenderDevice::behaviorFlags, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
    EXPECT_EQ(RenderDevice::getPixelShaderMajor(), 3u);
    EXPECT_EQ(RenderDevice::simultaneousRenderTargets, 4u);
    EXPECT_EQ(RenderDevice::presentParams.PresentationInterval, D3DPRESENT_INTERVAL_DEFAULT);
    EXPECT_EQ(RenderDevice::presentParams.SwapEffect, D3DSWAPEFFECT_DISCARD);
    // The readable depth texture replaces the automatic depth-stencil, so automatic creation is
    // off.
    EXPECT_EQ(RenderDevice::presentParams.EnableAutoDepthStencil, FALSE);

    module::Texture* depth = RenderDevice::depthTexture;
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->getName(), "Depth Texture");
    EXPECT_EQ(depth->getFormat(), D3DFMT_INTZ);
    EXPECT_EQ(depth->getWidth(), s32(kWidth));
    EXPECT_EQ(depth->getHeight(), s32(kHeight));
    // The scene's depth goes into the texture.
    IDirect3DSurface9* bound = nullptr;
    // The surface bound as depth-stencil must be level 0 of the depth texture. Both getters add a
    // reference, so both are released after the compare.
    ASSERT_EQ(RenderDevice::device->GetDepthStencilSurface(&bound), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    static_cast<IDirect3DTexture9*>(depth->getTexture())->GetSurfaceLevel(0, &level);
    EXPECT_EQ(bound, level);
    bound->Release();
    level->Release();

    // Release resets every static of the device, including caps and present parameters, to zero.
    RenderDevice::release();
    EXPECT_EQ(RenderDevice::device, nullptr);
    EXPECT_EQ(RenderDevice::depthTexture, nullptr);
    EXPECT_EQ(RenderDevice::caps.NumSimultaneousRTs, 0u);
    EXPECT_EQ(RenderDevice::presentParams.BackBufferCount, 0u);
}

// The readable depth formats are tried in the order INTZ, RAWZ, DF24, DF16. When all are refused,
// no depth texture is made and the device falls back to an automatic D24S8 depth-stencil.
TEST_F(RenderDeviceTest, ReadableDepthFormatFallsBackInOrder)
{
    struct Case {
        std::vector<D3DFORMAT> refused;
        D3DFORMAT expected;  // D3DFMT_UNKNOWN: no depth texture, automatic D24S8
    };
    const Case cases[] = {
        {{D3DFMT_INTZ}, D3DFMT_RAWZ},
        {{D3DFMT_INTZ, D3DFMT_RAWZ}, D3DFMT_DF24},
        {{D3DFMT_INTZ, D3DFMT_RAWZ, D3DFMT_DF24}, D3DFMT_DF16},
        {{D3DFMT_INTZ, D3DFMT_RAWZ, D3DFMT_DF24, D3DFMT_DF16}, D3DFMT_UNKNOWN},
    };
    for (const Case& c : cases) {
        // Refusals would otherwise accumulate from the previous case.
        limits::reset();
        for (D3DFORMAT format : c.refused) limits::refuseFormat(format);
        ASSERT_TRUE(createDevice());
        if (c.expected == D3DFMT_UNKNOWN) {
            EXPECT_EQ(RenderDevice::depthTexture, nullptr);
            EXPECT_EQ(RenderDevice::presentParams.EnableAutoDepthStencil, TRUE);
            IDirect3DSurface9* automatic = nullptr;
            ASSERT_EQ(RenderDevice::device->GetDepthStencilSurface(&automatic), D3D_OK);
            D3DSURFACE_DESC desc;
            automatic->GetDesc(&desc);
            EXPECT_EQ(desc.Format, D3DFMT_D24S8);
            automatic->Release();
        } else {
            ASSERT_NE(RenderDevice::depthTexture, nullptr);
            EXPECT_EQ(RenderDevice::depthTexture->getFormat(), c.expected);
            EXPECT_EQ(RenderDevice::presentParams.EnableAutoDepthStencil, FALSE);
        }
        RenderDevice::release();
    }
}

TEST_F(RenderDeviceTest, DeviceCreationFallsBackToSoftwareAndReference)
{
    // Refusals are not reset between the three steps, so they add up. First HAL falls back to
    // software vertex processing; with that refused too, REF; with REF refused as well, creation
    // fails and the device stays null.
    limits::refuseCreation(D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING);
    ASSERT_TRUE(createDevice());
    EXPECT_EQ(RenderDevice::behaviorFlags, D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
    EXPECT_EQ(RenderDevice::caps.DeviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(RenderDevice::softwareVertexProcessing, TRUE);
    RenderDevice::release();

    limits::refuseCreation(D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    ASSERT_TRUE(createDevice());
    EXPECT_EQ(RenderDevice::caps.DeviceType, D3DDEVTYPE_REF);
    RenderDevice::release();

    limits::refuseCreation(D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    EXPECT_FALSE(createDevice());
    EXPECT_TRUE(capture.contains("Direct3Dデバイスの生成に失敗"));
    EXPECT_EQ(RenderDevice::device, nullptr);
}

TEST_F(RenderDeviceTest, VerticalSyncChoosesThePresentationInterval)
{
    // `createDevice(false)` turns vertical sync off, which selects the immediate presentation
    // interval.
    ASSERT_TRUE(createDevice(false));
    EXPECT_EQ(RenderDevice::presentParams.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_TRUE(RenderDevice::beginScene());
    EXPECT_FALSE(RenderDevice::beginScene());  // already in a scene
    EXPECT_TRUE(RenderDevice::endScene());
    EXPECT_TRUE(RenderDevice::present());
    // Without mixed vertex processing the switch changes nothing.
    RenderDevice::setSoftwareVertexProcessing(true);
    EXPECT_EQ(RenderDevice::softwareVertexProcessing, FALSE);
}

TEST_F(RenderDeviceTest, SoftwareVertexProcessingSwitchesOnAMixedDevice)
{
    ASSERT_TRUE(createDevice());
    // The same device created with mixed vertex processing.
    RenderDevice::device->Release();
    RenderDevice::device = nullptr;
    D3DPRESENT_PARAMETERS params = RenderDevice::presentParams;
    const DWORD flags = D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;
    ASSERT_EQ(RenderDevice::d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, flags, &params, &RenderDevice::device), D3D_OK);
    RenderDevice::behaviorFlags = flags;
    RenderDevice::softwareVertexProcessing = RenderDevice::device->GetSoftwareVertexProcessing();
    ASSERT_EQ(RenderDevice::softwareVertexProcessing, FALSE);
    // Repeating `true` checks that setting the current value again keeps it. The toggle to `false`
    // and back checks both directions on the device itself.
    for (bool on : {true, true, false, true}) {
        RenderDevice::setSoftwareVertexProcessing(on);
        EXPECT_EQ(RenderDevice::softwareVertexProcessing, on ? 1 : 0);
        EXPECT_EQ(RenderDevice::device->GetSoftwareVertexProcessing(), on ? TRUE : FALSE);
    }
}

// `Color` takes red, green, blue, alpha; Direct3D wants 0xAARRGGBB. For example (10, 20, 30, 128)
// becomes 0x80, 0x0A, 0x14, 0x1E, which is 0x800A141E.
TEST_F(RenderDeviceTest, ClearSwapsTheEngineColourIntoDirect3DOrder)
{
    ASSERT_TRUE(createDevice());
    struct Case {
        Color colour;
        D3DCOLOR expected;
    };
    const Case cases[] = {
        {Color(255, 0, 0, 255), 0xFFFF0000},
        {Color(0, 0, 255, 255), 0xFF0000FF},
        {Color(10, 20, 30, 128), 0x800A141E},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(RenderDevice::clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c.colour, 1.0f));
        // The pixel read is column 7 of row 5 of the back buffer.
        EXPECT_EQ(d3d9::testing::readBackBuffer(RenderDevice::device)[5 * kWidth + 7], c.expected);
    }
}

TEST_F(RenderDeviceTest, StateBlockRestoresCapturedState)
{
    ASSERT_TRUE(createDevice());
    IDirect3DDevice9* device = RenderDevice::device;
    StateBlock block;
    // Applying a block that holds no capture reports failure.
    EXPECT_FALSE(block.apply());  // nothing captured yet
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    ASSERT_TRUE(block.capture());
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The block restores more than the one state that was changed before `capture`. Cull mode goes
    // back to the device's CCW value, overwriting the later `D3DCULL_NONE`.
    EXPECT_TRUE(block.apply());
    DWORD value = 0;
    device->GetRenderState(D3DRS_ZWRITEENABLE, &value);
    EXPECT_EQ(value, DWORD(FALSE));
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, DWORD(D3DCULL_CCW));
    block.release();
    // After `release` the block holds nothing again and `apply` fails as before capture.
    EXPECT_FALSE(block.apply());
}

TEST_F(RenderDeviceTest, SurfaceWrappersReadTheirDescription)
{
    ASSERT_TRUE(createDevice());
    // Diagnostics from device creation are dropped so that `failedChecks` below sees only those of
    // the wrappers.
    capture.clear();
    module::Texture* target = module::Texture::create(16, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, 0);
    module::Texture* cube = module::Texture::createCube(4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(cube, nullptr);
    {
        // A null texture leaves the wrapper with no surface, width and height -1 and format 0.
        const SurfaceInterface empty(static_cast<module::Texture*>(nullptr));
        EXPECT_EQ(empty.getSurface(), nullptr);
        EXPECT_EQ(empty.width, -1);
        EXPECT_EQ(empty.height, -1);
        EXPECT_EQ(empty.format, 0u);

        const SurfaceInterface flat(target);
        EXPECT_NE(flat.getSurface(), nullptr);
        EXPECT_EQ(flat.width, 16);
        EXPECT_EQ(flat.height, 8);
        EXPECT_EQ(flat.usage, D3DUSAGE_RENDERTARGET);
        EXPECT_EQ(flat.format, u32(D3DFMT_A8R8G8B8));

        const SurfaceInterface face(cube, D3DCUBEMAP_FACE_NEGATIVE_Y);
        EXPECT_EQ(face.width, 4);
        EXPECT_EQ(face.format, u32(D3DFMT_A16B16G16R16F));
        EXPECT_TRUE(capture.failedChecks().empty());

        // Passing a cube map without a face, or a flat texture with a face, logs a type mismatch.
        // The flat texture given a face also yields no surface.
        const SurfaceInterface wrongFlat(cube);
        EXPECT_TRUE(capture.contains("arg must be 2d texture"));
        const SurfaceInterface wrongCube(target, D3DCUBEMAP_FACE_POSITIVE_X);
        EXPECT_TRUE(capture.contains("arg must be cube texture"));
        EXPECT_EQ(wrongCube.getSurface(), nullptr);

        DepthStencil hollow;
        // A default-constructed `DepthStencil` has no surface, so the wrapper logs a failure and
        // holds null.
        const SurfaceInterface noSurface(&hollow);
        EXPECT_TRUE(capture.contains("surface取得に失敗"));
        EXPECT_EQ(noSurface.getSurface(), nullptr);
        hollow.addRef();  // on the stack: never reaches its final release
    }
    target->release();
    cube->release();
}

TEST_F(RenderDeviceTest, DepthStencilSurfacesAreCountedObjects)
{
    ASSERT_TRUE(createDevice());
    DepthStencil* depth = DepthStencil::create(32, 16);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->format, 75u);
    EXPECT_EQ(depth->name, "NoName");
    // `create` hands back one reference, owned by the caller and released below. A zero width
    // gives null.
    EXPECT_EQ(depth->getRefCount(), 1);
    const SurfaceInterface surface(depth);
    EXPECT_EQ(surface.width, 32);
    EXPECT_EQ(surface.format, u32(D3DFMT_D24S8));
    EXPECT_EQ(surface.usage, D3DUSAGE_DEPTHSTENCIL);
    depth->release();
    EXPECT_EQ(DepthStencil::create(0, 16), nullptr);
}

TEST_F(RenderDeviceTest, TargetBindingsSwitchAndRestore)
{
    ASSERT_TRUE(createDevice());
    IDirect3DDevice9* device = RenderDevice::device;
    IDirect3DSurface9* back = nullptr;
    device->GetRenderTarget(0, &back);
    module::Texture* target = module::Texture::create(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, 0);
    // `GetRenderTarget` adds a reference, and it is released at once. The pointer stays valid for
    // comparison because the device still holds its own reference.
    const auto current = [&] {
        IDirect3DSurface9* surface = nullptr;
        device->GetRenderTarget(0, &surface);
        if (surface) surface->Release();
        return surface;
    };
    {
        TargetBinding never;
        // Restoring a binding that never bound anything fails.
        EXPECT_FALSE(TargetBinding::restore(never));
    }
    {
        TargetBinding binding;
        // The last two arguments are set and save. With both, the previous target is remembered
        // and restoring brings back the back buffer, after which a second restore fails.
        ASSERT_TRUE(TargetBinding::bindTexture(target, binding, 0, true, true));
        EXPECT_EQ(binding.active, 1);
        EXPECT_NE(current(), back);
        EXPECT_TRUE(TargetBinding::restore(binding));
        EXPECT_EQ(binding.active, 0);
        EXPECT_EQ(current(), back);
        EXPECT_FALSE(TargetBinding::restore(binding));
    }
    {
        // Leaving the scope restores a binding that is still active.
        TargetBinding binding;
        TargetBinding::bindTexture(target, binding, 0, true, true);
    }
    EXPECT_EQ(current(), back);
    {
        // Set without save: the binding is active, and restoring it sets the
        // saved surface, null; that is how render targets 1..3 are unbound.
        const auto targetAt = [&](DWORD index) {
            IDirect3DSurface9* surface = nullptr;
            device->GetRenderTarget(index, &surface);
            if (surface) surface->Release();
            return surface;
        };
        for (s32 index : {1, 2, 3}) {
            TargetBinding binding;
            EXPECT_TRUE(TargetBinding::bindTexture(target, binding, index, true, false)) << index;
            EXPECT_EQ(binding.active, 1);
            EXPECT_NE(targetAt(DWORD(index)), nullptr);
            EXPECT_TRUE(TargetBinding::restore(binding)) << index;
            EXPECT_EQ(binding.active, 0);
            EXPECT_EQ(targetAt(DWORD(index)), nullptr) << index;
        }
        // Render target 0 cannot be null: the restore fails and the binding
        // stays active; its destructor tries once more and lets it go.
        {
            TargetBinding binding;
            EXPECT_TRUE(TargetBinding::bindTexture(target, binding, 0, true, false));
            // The null restore of target 0 fails twice, keeping `active` 1. Afterwards target 0
            // still points at the texture, so the back buffer is set again by hand.
            EXPECT_FALSE(TargetBinding::restore(binding));
            EXPECT_EQ(binding.active, 1);
            EXPECT_FALSE(TargetBinding::restore(binding));
        }
        EXPECT_NE(current(), back);
        device->SetRenderTarget(0, back);
        // The depth-stencil (index 5) the same way: restoring sets none.
        IDirect3DSurface9* before = nullptr;
        device->GetDepthStencilSurface(&before);
        ASSERT_NE(before, nullptr);
        DepthStencil* depth = DepthStencil::create(16, 16);
        {
            TargetBinding binding;
            // Saving off means restoring binds no depth-stencil, so the device reports
            // `D3DERR_NOTFOUND`. The original surface is put back by hand afterwards.
            EXPECT_TRUE(TargetBinding::bindDepthStencil(binding, depth, true, false));
            EXPECT_EQ(binding.active, 1);
            EXPECT_TRUE(TargetBinding::restore(binding));
            IDirect3DSurface9* now = nullptr;
            EXPECT_EQ(device->GetDepthStencilSurface(&now), D3DERR_NOTFOUND);
            EXPECT_EQ(now, nullptr);
        }
        device->SetDepthStencilSurface(before);
        before->Release();
        depth->release();
        // Neither set nor save: false, though the binding is active.
        TargetBinding nothing;
        EXPECT_FALSE(TargetBinding::bindTexture(target, nothing, 1, false, false));
        EXPECT_EQ(nothing.active, 1);
        EXPECT_TRUE(TargetBinding::restore(nothing));
    }
    {
        // Depth-stencil binding (index 5).
        DepthStencil* depth = DepthStencil::create(16, 16);
        IDirect3DSurface9* before = nullptr;
        device->GetDepthStencilSurface(&before);
        TargetBinding binding;
        // Depth-stencil bindings use index 5. With save on, restoring returns the surface that was
        // bound before.
        ASSERT_TRUE(TargetBinding::bindDepthStencil(binding, depth, true, true));
        EXPECT_EQ(binding.index, 5);
        IDirect3DSurface9* now = nullptr;
        device->GetDepthStencilSurface(&now);
        EXPECT_EQ(now, depth->surface);
        now->Release();
        EXPECT_TRUE(TargetBinding::restore(binding));
        device->GetDepthStencilSurface(&now);
        EXPECT_EQ(now, before);
        now->Release();
        before->Release();
        depth->release();
    }
    back->Release();
    target->release();
}

// The client area is 64 by 32. A normalized x maps to (x + 1) / 2 * 64 and y to (1 - y) / 2 * 32.
// For example (0.5, 0.5) gives (48, 8), and -0.99 gives 0.32 in x, which is truncated to 0.
TEST_F(RenderDeviceTest, ScreenPositionsConvertOverTheClientArea)
{
    struct ToPixel {
        f32 x, y;
        s32 px, py;
    };
    for (const ToPixel& c : {ToPixel{-1, 1, 0, 0}, ToPixel{1, -1, 64, 32}, ToPixel{0, 0, 32, 16},
                             ToPixel{0.5f, 0.5f, 48, 8}, ToPixel{-0.99f, 0.99f, 0, 0}}) {
        s32 px = -7, py = -7;
        ASSERT_TRUE(toPixelScreenPos(c.x, c.y, px, py));
        EXPECT_EQ(px, c.px) << c.x;
        EXPECT_EQ(py, c.py) << c.y;
    }
    struct ToNormal {
        s32 px, py;
        f32 x, y;
    };
    // The reverse mapping: (16, 24) gives 16 / 64 * 2 - 1 = -0.5 and 1 - 24 / 32 * 2 = -0.5.
    for (const ToNormal& c : {ToNormal{0, 0, -1, 1}, ToNormal{64, 32, 1, -1}, ToNormal{16, 24, -0.5f, -0.5f}}) {
        f32 x = 9, y = 9;
        ASSERT_TRUE(toNormalizedScreenPos(c.px, c.py, x, y));
        EXPECT_FLOAT_EQ(x, c.x);
        EXPECT_FLOAT_EQ(y, c.y);
    }
    s32 w = 0, h = 0;
    ASSERT_TRUE(getClientSize(w, h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    // The aspect is width over height, 64 / 32.
    EXPECT_FLOAT_EQ(getClientAspect(), 2.0f);

    // An empty client area converts nothing instead of dividing by zero.
    engineInitParams().backBufferWidth = 0;
    // With a zero width the outputs must keep their earlier values of 9, and the aspect falls back
    // to 1.
    f32 x = 9, y = 9;
    EXPECT_FALSE(toNormalizedScreenPos(10, 10, x, y));
    EXPECT_EQ(x, 9.0f);
    EXPECT_FLOAT_EQ(getClientAspect(), 1.0f);
}

}  // namespace
