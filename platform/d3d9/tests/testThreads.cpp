// Records created, filled and released on one thread while another draws
// (the game's main thread and render thread). Built with -DQE_TSAN=ON this
// is the ThreadSanitizer check of the layer's threading model.
#include "d3d9Internal.h"
#include "d3d9TestDevice.h"
#include "d3dx9.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace d3d9;
using namespace d3dx;
using d3d9::testing::createTestDevice;
using d3d9::testing::readBackBuffer;

namespace {

const char* const kTextured = R"(bfx 1
@param texture2D Tex MinFilter=Point MagFilter=Point
@technique TTextured
)" D3D9_TEST_SCREEN_PASS R"(void main() { COLOR0 = texture(Tex, vec2(0.5)); }
@end
)";

struct Position {
    float x, y, z;
};

void fill(IDirect3DTexture9* texture, D3DCOLOR colour)
{
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) return;
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x)
            reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = colour;
    texture->UnlockRect(0);
}

TEST(D3d9Threads, RecordsMadeOnOneThreadWhileAnotherDraws)
{
    IDirect3DDevice9* device = createTestDevice(16, 16);
    ASSERT_NE(device, nullptr);
    ID3DXEffect* effect = nullptr;
    ASSERT_EQ(D3DXCreateEffect(device, kTextured, UINT(std::strlen(kTextured)), nullptr, nullptr, 0, nullptr, &effect,
                               nullptr),
              D3D_OK);
    IDirect3DTexture9* shared = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &shared, nullptr), D3D_OK);
    fill(shared, 0xFF000000);

    std::atomic<bool> stop{false};
    std::atomic<int> made{0};
    std::atomic<int> drawn{0};
    // The "main thread": makes, fills and drops records, and refills the
    // texture the drawing thread samples. It starts once drawing has begun
    // and the drawing goes on until it has made its records, so the two
    // overlap however the threads are scheduled.
    std::thread maker([&] {
        while (drawn.load() == 0) std::this_thread::yield();
        for (int i = 0; !stop.load(); ++i) {
            IDirect3DTexture9* texture = nullptr;
            device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
            fill(texture, 0xFF000000u | D3DCOLOR(i));
            IDirect3DVertexBuffer9* buffer = nullptr;
            device->CreateVertexBuffer(256, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &buffer, nullptr);
            void* data = nullptr;
            buffer->Lock(0, 0, &data, 0);
            std::memset(data, i & 0xFF, 256);
            buffer->Unlock();
            if (i % 3 == 0) device->SetTexture(1, texture);  // bound while the other thread draws
            texture->Release();
            buffer->Release();
            fill(shared, 0xFF000000u | D3DCOLOR(i & 0xFF) << 8);
            made.fetch_add(1);
        }
    });

    // The "render thread" is this one: it owns the context and draws.
    const Position quad[4] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int frame = 0; (frame < 40 || made.load() < 20) && std::chrono::steady_clock::now() < cap; ++frame) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        effect->SetTexture("Tex", shared);
        UINT passes;
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
        device->SetFVF(D3DFVF_XYZ);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Position)), D3D_OK);
        effect->EndPass();
        effect->End();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        drawn.fetch_add(1);
    }
    stop = true;
    maker.join();
    EXPECT_GE(made.load(), 20);

    // After the maker stopped, the last fill is what a draw shows.
    fill(shared, 0xFF00FF00);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    UINT passes;
    effect->Begin(&passes, 0);
    effect->BeginPass(0);
    device->SetFVF(D3DFVF_XYZ);
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Position));
    effect->EndPass();
    effect->End();
    EXPECT_EQ(readBackBuffer(device)[8 * 16 + 8], 0xFF00FF00u);

    device->SetTexture(1, nullptr);
    effect->SetTexture("Tex", nullptr);
    shared->Release();
    effect->Release();
    device->Release();
}

}  // namespace

namespace {

TEST(D3d9Threads, ReadBackFromAThreadThatDoesNotDraw)
{
    IDirect3DDevice9* device = createTestDevice(8, 8);
    ASSERT_NE(device, nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);  // this thread owns the context now
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    IDirect3DSurface9* copy = nullptr;
    device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);

    std::atomic<bool> finished{false};
    HRESULT result = E_FAIL;
    std::thread reader([&] {
        result = device->GetRenderTargetData(back, copy);  // runs on the drawing thread
        finished = true;
    });
    while (!finished.load()) {
        device->Present(nullptr, nullptr, nullptr, nullptr);
        std::this_thread::yield();
    }
    reader.join();
    EXPECT_EQ(result, D3D_OK);
    D3DLOCKED_RECT locked;
    copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    EXPECT_EQ(*static_cast<const D3DCOLOR*>(locked.pBits), 0xFF336699u);
    copy->UnlockRect();

    // The drawing thread holds the context (a frame without Present) and then
    // stops drawing: the request gives up instead of waiting forever.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->core().jobTimeout = std::chrono::milliseconds(100);
    std::thread lonely([&] { result = device->GetRenderTargetData(back, copy); });
    lonely.join();
    EXPECT_EQ(result, D3DERR_INVALIDCALL);

    // After Present the context is free: any thread's read-back runs at once.
    device->Present(nullptr, nullptr, nullptr, nullptr);
    std::thread after([&] { result = device->GetRenderTargetData(back, copy); });
    after.join();
    EXPECT_EQ(result, D3D_OK);
    copy->Release();
    back->Release();
    device->Release();
}

}  // namespace

namespace {

TEST(D3d9Threads, DrawingMovesToAnotherThreadAfterPresent)
{
    // A start-up screen drawn on one thread, then frames drawn on another.
    IDirect3DDevice9* device = createTestDevice(8, 8);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    HRESULT cleared = E_FAIL;
    std::thread render([&] {
        cleared = device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
        device->Present(nullptr, nullptr, nullptr, nullptr);
    });
    render.join();
    EXPECT_EQ(cleared, D3D_OK);
    EXPECT_EQ(readBackBuffer(device)[0], 0xFFFF0000u);
    device->Release();
}

}  // namespace

namespace {

// A texture first drawn while another thread holds its lock gets its pixels
// at the first draw after the unlock.
TEST(D3d9Threads, TextureFirstDrawnWhileLockedElsewhereShowsItsPixelsLater)
{
    IDirect3DDevice9* device = createTestDevice(8, 8);
    ASSERT_NE(device, nullptr);
    ID3DXEffect* effect = nullptr;
    ASSERT_EQ(D3DXCreateEffect(device, kTextured, UINT(std::strlen(kTextured)), nullptr, nullptr, 0, nullptr, &effect,
                               nullptr),
              D3D_OK);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    fill(texture, 0xFF00FF00);

    const Position quad[4] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
    const auto drawTextured = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        effect->SetTexture("Tex", texture);
        UINT passes;
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
        device->SetFVF(D3DFVF_XYZ);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Position)), D3D_OK);
        effect->EndPass();
        effect->End();
    };

    std::atomic<bool> locked{false}, drawn{false};
    std::thread writer([&] {
        D3DLOCKED_RECT rect;
        ASSERT_EQ(texture->LockRect(0, &rect, nullptr, 0), D3D_OK);
        locked = true;
        while (!drawn.load()) std::this_thread::yield();
        for (UINT y = 0; y < 4; ++y)
            for (UINT x = 0; x < 4; ++x)
                reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(rect.pBits) + y * rect.Pitch)[x] = 0xFFFF0000;
        texture->UnlockRect(0);
    });
    while (!locked.load()) std::this_thread::yield();
    drawTextured();  // the texture's first use: its pixels are not to be had yet
    drawn = true;
    writer.join();

    drawTextured();
    EXPECT_EQ(readBackBuffer(device)[4 * 8 + 4], 0xFFFF0000u);

    effect->SetTexture("Tex", nullptr);
    texture->Release();
    effect->Release();
    device->Release();
}

}  // namespace
