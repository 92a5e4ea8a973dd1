// The draw path on real GL: primitive types, point sprites, dynamic buffer
// locks, the depth texture sampled while it is the depth-stencil, programs in
// state blocks, effect texture units and sampler states, and GL errors.
#include "d3d9Debug.h"
#include "d3d9Internal.h"
#include "d3d9TestDevice.h"
#include "d3dx9.h"

#include <gtest/gtest-spi.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>

// Heap allocations of this thread while counting is on (the layer's C++
// containers allocate through operator new).
namespace {
thread_local bool g_counting = false;
thread_local long g_allocations = 0;
}  // namespace

// The whole unaligned family is replaced, so every form pairs with its own.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (g_counting) ++g_allocations;
    return std::malloc(size ? size : 1);
}
void* operator new(std::size_t size)
{
    if (void* p = operator new(size, std::nothrow)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

using namespace d3d9;
using namespace d3dx;
using d3d9::testing::readBackBuffer;

namespace {

struct ColourVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
constexpr DWORD kColourFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr D3DCOLOR kBlack = 0xFF000000;
constexpr D3DCOLOR kWhite = 0xFFFFFFFF;

struct Position {
    float x, y, z;
};
const Position kQuad[6] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {-1, -1, 0.5f}};

ID3DXEffect* makeEffect(IDirect3DDevice9* device, const std::string& text, std::string* errorText = nullptr)
{
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    D3DXCreateEffect(device, text.data(), UINT(text.size()), nullptr, nullptr, 0, nullptr, &effect, &errors);
    if (errors) {
        if (errorText) *errorText = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    return effect;
}

int channel(D3DCOLOR colour, int shift) { return int((colour >> shift) & 0xFF); }

class DrawPathTest : public d3d9::testing::DeviceFixture {
protected:
    void clear(D3DCOLOR colour = kBlack) { device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0); }
    D3DCOLOR pixel(int x, int y) { return readBackBuffer(device)[size_t(y) * 32 + size_t(x)]; }
    void drawQuad()
    {
        device->SetFVF(D3DFVF_XYZ);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, kQuad, sizeof(Position)), D3D_OK);
    }
    // The quad through the effect's first pass.
    void drawQuad(ID3DXEffect* effect)
    {
        UINT passes = 0;
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
        drawQuad();
        effect->EndPass();
        effect->End();
    }
};

TEST_F(DrawPathTest, GlErrorsFailTheRunningTest)
{
    ASSERT_NE(debug::glErrorHandler(), nullptr);
    clear();  // the device's context is current on this thread from here
    EXPECT_NONFATAL_FAILURE(glBindTexture(GL_TEXTURE_2D, 0xBAD), "glBindTexture");
}

// Every Direct3D primitive type draws its vertices: screen-space white
// primitives over black, each checked at a pixel only it covers.
TEST_F(DrawPathTest, EveryPrimitiveTypeDraws)
{
    struct Case {
        D3DPRIMITIVETYPE type;
        UINT count;
        std::vector<ColourVertex> vertices;
        int x, y;  // a pixel the primitives cover
    };
    const auto v = [](float x, float y) { return ColourVertex{x, y, 0.5f, 1.0f, kWhite}; };
    const Case cases[] = {
        {D3DPT_POINTLIST, 2, {v(4, 4), v(20, 20)}, 20, 20},
        {D3DPT_LINELIST, 1, {v(0, 10), v(32, 10)}, 16, 10},
        {D3DPT_LINESTRIP, 2, {v(2, 0), v(2, 16), v(2, 32)}, 2, 24},
        {D3DPT_TRIANGLELIST, 1, {v(0, 0), v(32, 0), v(0, 32)}, 4, 4},
        {D3DPT_TRIANGLESTRIP, 2, {v(0, 0), v(32, 0), v(0, 32), v(32, 32)}, 28, 28},
        {D3DPT_TRIANGLEFAN, 2, {v(0, 0), v(32, 0), v(32, 32), v(0, 32)}, 4, 28},
    };
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(kColourFvf);
    for (const Case& c : cases) {
        clear();
        ASSERT_EQ(device->DrawPrimitiveUP(c.type, c.count, c.vertices.data(), sizeof(ColourVertex)), D3D_OK)
            << "type " << c.type;
        EXPECT_EQ(pixel(c.x, c.y), kWhite) << "type " << c.type;
    }
    // A point covers its own pixel (centres at whole coordinates) and no other.
    clear();
    const ColourVertex point = v(7, 9);
    device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof point);
    const std::vector<D3DCOLOR> pixels = readBackBuffer(device);
    EXPECT_EQ(pixels[9 * 32 + 7], kWhite);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kWhite), 1);
}

// Point sprites read v = 0 at their top, as in Direct3D.
TEST_F(DrawPathTest, PointSpriteCoordinatesStartAtTheTopLeft)
{
    const char* const sprite = R"(bfx 1
@technique TSprite
@pass P0
@state CullMode = None
@state ZEnable = False
@vertex
in vec3 POSITION;
void main() { gl_Position = vec4(POSITION, 1.0); gl_PointSize = 16.0; }
@end
@fragment
void main() { COLOR0 = vec4(gl_PointCoord, 0.0, 1.0); }
@end
)";
    ID3DXEffect* effect = makeEffect(device, sprite);
    ASSERT_NE(effect, nullptr);
    clear();
    UINT passes = 0;
    effect->Begin(&passes, 0);
    effect->BeginPass(0);
    device->SetFVF(D3DFVF_XYZ);
    const Position centre = {0.0f, 0.0f, 0.5f};  // the sprite covers pixels 8..23
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &centre, sizeof centre), D3D_OK);
    effect->EndPass();
    effect->End();
    const D3DCOLOR topLeft = pixel(8, 10), bottomRight = pixel(23, 21);
    EXPECT_LT(channel(topLeft, 16), 16);      // u near 0 at the left
    EXPECT_LT(channel(topLeft, 8), 48);       // v near 0 at the top
    EXPECT_GT(channel(bottomRight, 16), 223);
    EXPECT_GT(channel(bottomRight, 8), 191);
    effect->Release();
}

// A dynamic vertex buffer of two quads: locks of one quad's range with each
// flag reach the next draw, and the other quad keeps what it had.
TEST_F(DrawPathTest, DynamicBufferLocksUploadTheirRange)
{
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(12 * sizeof(ColourVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kColourFvf,
                                         D3DPOOL_DEFAULT, &buffer, nullptr),
              D3D_OK);
    const auto fill = [&](UINT firstQuad, UINT quads, D3DCOLOR colour, DWORD flags) {
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(firstQuad * 6 * sizeof(ColourVertex), quads * 6 * sizeof(ColourVertex), &data, flags),
                  D3D_OK);
        auto* vertex = static_cast<ColourVertex*>(data);
        for (UINT q = firstQuad; q < firstQuad + quads; ++q) {
            const float left = q * 16.0f, right = left + 16.0f;
            for (const auto& [x, y] : {std::pair{left, 0.0f}, {right, 0.0f}, {right, 32.0f}, {left, 0.0f},
                                       {right, 32.0f}, {left, 32.0f}})
                *vertex++ = {x, y, 0.5f, 1.0f, colour};
        }
        buffer->Unlock();
    };
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(kColourFvf);
    device->SetStreamSource(0, buffer, 0, sizeof(ColourVertex));
    fill(0, 2, 0xFF0000FF, D3DLOCK_DISCARD);
    clear();
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 4);
    EXPECT_EQ(pixel(4, 4), 0xFF0000FFu);
    EXPECT_EQ(pixel(20, 4), 0xFF0000FFu);

    struct Case {
        DWORD flags;
        D3DCOLOR colour;
    };
    for (const Case& c : {Case{0, 0xFFFF0000}, Case{D3DLOCK_NOOVERWRITE, 0xFF00FF00}, Case{D3DLOCK_NOOVERWRITE, 0xFF00FFFF}}) {
        fill(1, 1, c.colour, c.flags);
        clear();
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 4);
        EXPECT_EQ(pixel(20, 4), c.colour) << "flags 0x" << std::hex << c.flags;
        EXPECT_EQ(pixel(4, 4), 0xFF0000FFu) << "flags 0x" << std::hex << c.flags;
    }
    // A discard keeps nothing outside what is written after it: the range
    // locked draws, the other quad is not promised.
    fill(1, 1, 0xFFFFFF00, D3DLOCK_DISCARD);
    clear();
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 6, 2);
    EXPECT_EQ(pixel(20, 4), 0xFFFFFF00u);

    // A discard at the start of a large buffer, then a batch written far past
    // it: both draw, also once the buffer has storage from an earlier frame.
    IDirect3DVertexBuffer9* large = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(96 * 1024, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kColourFvf, D3DPOOL_DEFAULT,
                                         &large, nullptr),
              D3D_OK);
    struct Batch {
        UINT offset;
        DWORD flags;
        float left;
        D3DCOLOR colour;
    };
    for (int frame = 0; frame < 2; ++frame) {
        clear();
        for (const Batch& b : {Batch{0, D3DLOCK_DISCARD, 0, 0xFFFF0000}, Batch{90 * 1024, D3DLOCK_NOOVERWRITE, 16, 0xFF00FF00}}) {
            void* data = nullptr;
            ASSERT_EQ(large->Lock(b.offset, 6 * sizeof(ColourVertex), &data, b.flags), D3D_OK);
            auto* vertex = static_cast<ColourVertex*>(data);
            for (const auto& [x, y] : {std::pair{b.left, 0.0f}, {b.left + 16, 0.0f}, {b.left + 16, 32.0f}, {b.left, 0.0f},
                                       {b.left + 16, 32.0f}, {b.left, 32.0f}})
                *vertex++ = {x, y, 0.5f, 1.0f, b.colour};
            large->Unlock();
            device->SetStreamSource(0, large, b.offset, sizeof(ColourVertex));
            ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
        }
        EXPECT_EQ(pixel(4, 4), 0xFFFF0000u) << "frame " << frame;
        EXPECT_EQ(pixel(20, 4), 0xFF00FF00u) << "frame " << frame;
    }
    large->Release();
    device->SetStreamSource(0, buffer, 0, sizeof(ColourVertex));

    // A read-only lock neither marks the buffer changed nor counts as a change.
    detail::BufferStore& store = buffer->store();
    const unsigned version = store.version.load();
    void* data = nullptr;
    buffer->Lock(0, 0, &data, D3DLOCK_READONLY);
    buffer->Unlock();
    EXPECT_EQ(store.version.load(), version);
    EXPECT_FALSE(store.dirty.load());
    buffer->Release();
}

// A ring of batches in one buffer, each drawn at its own stream offset (the
// NOOVERWRITE pattern), plain and indexed, with offsets of whole vertices and
// with a few bytes more: every batch draws its own vertices, and offsets of
// whole vertices leave the vertex inputs as the first draw set them.
TEST_F(DrawPathTest, StreamOffsetsOfARingDrawTheirOwnBatch)
{
    constexpr UINT kBatches = 4, kLead = 4;  // kLead: bytes before the first batch in the odd case
    const D3DCOLOR colours[kBatches] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    IDirect3DVertexBuffer9* buffer = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(kLead + kBatches * 6 * sizeof(ColourVertex), D3DUSAGE_DYNAMIC, 0,
                                         D3DPOOL_DEFAULT, &buffer, nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
    void* data = nullptr;
    indices->Lock(0, 0, &data, 0);
    const std::uint16_t order[6] = {0, 1, 2, 3, 4, 5};
    std::memcpy(data, order, sizeof order);
    indices->Unlock();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(kColourFvf);
    device->SetIndices(indices);
    struct Case {
        UINT lead;
        bool indexed;
    };
    for (const Case c : {Case{0, false}, Case{0, true}, Case{kLead, false}, Case{kLead, true}}) {
        clear();
        detail::DeviceCore::AttributeState first[detail::DeviceCore::kMaxAttributes];
        for (UINT b = 0; b < kBatches; ++b) {
            const UINT offset = c.lead + b * 6 * sizeof(ColourVertex);
            ASSERT_EQ(buffer->Lock(offset, 6 * sizeof(ColourVertex), &data, b == 0 ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE),
                      D3D_OK);
            const float left = float(b * 8), right = left + 8.0f;
            const ColourVertex quad[6] = {{left, 0, 0.5f, 1, colours[b]},  {right, 0, 0.5f, 1, colours[b]},
                                          {right, 32, 0.5f, 1, colours[b]}, {left, 0, 0.5f, 1, colours[b]},
                                          {right, 32, 0.5f, 1, colours[b]}, {left, 32, 0.5f, 1, colours[b]}};
            std::memcpy(data, quad, sizeof quad);
            buffer->Unlock();
            device->SetStreamSource(0, buffer, offset, sizeof(ColourVertex));
            if (c.indexed) ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 0, 2), D3D_OK);
            else ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
            const auto& inputs = detail::coreOf(device).attributeStates;
            if (b == 0) std::copy(std::begin(inputs), std::end(inputs), first);
            else EXPECT_TRUE(std::equal(std::begin(inputs), std::end(inputs), first)) << "batch " << b;
        }
        for (UINT b = 0; b < kBatches; ++b)
            EXPECT_EQ(pixel(int(b * 8 + 4), 16), colours[b]) << "batch " << b << " lead " << c.lead << " indexed " << c.indexed;
    }
    indices->Release();
    buffer->Release();
}

// The fixed-function program sends a uniform only when its value changed, and
// keeps what it sent per program: a value changed while another program drew
// still reaches the first one.
TEST_F(DrawPathTest, FixedFunctionUniformsFollowTheirValuesPerProgram)
{
    struct NormalVertex {
        float x, y, z, nx, ny, nz;
    };
    const NormalVertex lit[6] = {{-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}, {1, -1, 0.5f, 0, 0, -1},
                                 {-1, 1, 0.5f, 0, 0, -1}, {1, -1, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1}};
    const auto withEmissive = [&](float r, float g, float b) {
        D3DMATERIAL9 material = {};
        material.Emissive = {r, g, b, 1.0f};
        material.Diffuse = {0, 0, 0, 1.0f};
        device->SetMaterial(&material);
    };
    const auto drawPositions = [&] {  // one program
        device->SetFVF(D3DFVF_XYZ);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, kQuad, sizeof(Position)), D3D_OK);
    };
    const auto drawWithNormals = [&] {  // another
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, lit, sizeof(NormalVertex)), D3D_OK);
    };
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    clear();
    withEmissive(1, 0, 0);
    drawPositions();
    EXPECT_EQ(pixel(16, 16), 0xFFFF0000u);
    withEmissive(0, 1, 0);
    drawWithNormals();
    EXPECT_EQ(pixel(16, 16), 0xFF00FF00u);
    drawPositions();  // green reached the first program too
    EXPECT_EQ(pixel(16, 16), 0xFF00FF00u);

    // Nothing changed: the program keeps what it was last sent, even a value
    // put there behind the layer's back.
    detail::DeviceCore& core = detail::coreOf(device);
    const GLuint program = core.currentProgram;
    glUniform3f(glGetUniformLocation(program, "qe_LitBase"), 0.0f, 0.0f, 1.0f);
    drawPositions();
    EXPECT_EQ(pixel(16, 16), 0xFF0000FFu);
    // A moved quad: only the transform changed, and it arrives.
    D3DMATRIX world = {};
    world._11 = world._22 = world._33 = world._44 = 1.0f;
    world._41 = 2.0f;  // off to the right, out of view
    device->SetTransform(D3DTS_WORLD, &world);
    clear();
    drawPositions();
    EXPECT_EQ(pixel(16, 16), kBlack);
}

// A buffer first drawn while another thread holds its lock gets storage of its
// size without waiting; the holder's unlock brings its bytes to the next draw.
TEST_F(DrawPathTest, BufferLockedElsewhereAtFirstDrawIsFilledByTheUnlock)
{
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(6 * sizeof(ColourVertex), D3DUSAGE_DYNAMIC, kColourFvf, D3DPOOL_DEFAULT,
                                         &buffer, nullptr),
              D3D_OK);
    std::atomic<int> step{0};
    std::thread filler([&] {
        void* data = nullptr;
        buffer->Lock(0, 0, &data, D3DLOCK_DISCARD);
        step = 1;
        while (step != 2) std::this_thread::yield();
        auto* vertex = static_cast<ColourVertex*>(data);
        for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {32.0f, 0.0f}, {32.0f, 32.0f}, {0.0f, 0.0f}, {32.0f, 32.0f},
                                   {0.0f, 32.0f}})
            *vertex++ = {x, y, 0.5f, 1.0f, 0xFF00FF00};
        buffer->Unlock();
    });
    while (step != 1) std::this_thread::yield();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(kColourFvf);
    device->SetStreamSource(0, buffer, 0, sizeof(ColourVertex));
    clear();
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);  // does not wait for the lock
    EXPECT_EQ(pixel(16, 16), kBlack);
    step = 2;
    filler.join();
    clear();
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    EXPECT_EQ(pixel(16, 16), 0xFF00FF00u);
    buffer->Release();
}

// An index buffer another thread holds locked is never waited for (that
// thread may be waiting for the device): a range not scanned since its last
// unlock cannot be checked and the draw is refused; a scanned one draws.
TEST_F(DrawPathTest, IndexBufferLockedElsewhereIsNotWaitedFor)
{
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof kQuad, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vertices, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
    void* data = nullptr;
    vertices->Lock(0, 0, &data, 0);
    std::memcpy(data, kQuad, sizeof kQuad);
    vertices->Unlock();
    const std::uint16_t order[6] = {0, 1, 2, 3, 4, 5};
    const auto holdLocked = [&](DWORD flags, const std::function<void()>& whileHeld) {
        std::atomic<int> step{0};
        std::thread holder([&] {
            void* bytes = nullptr;
            indices->Lock(0, 0, &bytes, flags);
            if (!(flags & D3DLOCK_READONLY)) std::memcpy(bytes, order, sizeof order);
            step = 1;
            while (step != 2) std::this_thread::yield();
            indices->Unlock();
        });
        while (step != 1) std::this_thread::yield();
        whileHeld();
        step = 2;
        holder.join();
    };
    device->SetFVF(D3DFVF_XYZ);
    device->SetStreamSource(0, vertices, 0, sizeof(Position));
    device->SetIndices(indices);
    holdLocked(0, [&] { EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 0, 2), D3DERR_INVALIDCALL); });
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 0, 2), D3D_OK);
    // Locked again, only to read: the range scanned above still holds.
    holdLocked(D3DLOCK_READONLY,
               [&] { EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 0, 2), D3D_OK); });
    indices->Release();
    vertices->Release();
}

// The depth pass writes the depth texture; later draws sample it while it is
// still the device's depth-stencil, with depth writes off. A sampling draw
// that depth-tests keeps its test (a far quad stays hidden behind a near
// occluder) and reads the depths written before it, also after they change;
// one without the test reads them everywhere. Afterwards the depth test works
// on the texture again.
TEST_F(DrawPathTest, DepthTextureIsSampledWhileItIsTheDepthStencil)
{
    IDirect3D9* d3d = nullptr;
    device->GetDirect3D(&d3d);
    ASSERT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE,
                                     D3DFMT_INTZ),
              D3D_OK);
    d3d->Release();
    IDirect3DTexture9* depth = nullptr;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_INTZ, D3DPOOL_DEFAULT, &depth, nullptr),
              D3D_OK);
    IDirect3DSurface9* depthSurface = nullptr;
    depth->GetSurfaceLevel(0, &depthSurface);
    ASSERT_EQ(device->SetDepthStencilSurface(depthSurface), D3D_OK);

    // Writes depth z over a rectangle, colour off.
    const auto writeDepth = [&](float left, float top, float right, float bottom, float z) {
        device->SetTexture(0, nullptr);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, TRUE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
        device->SetFVF(kColourFvf);
        const ColourVertex quad[6] = {{left, top, z, 1, kWhite},     {right, top, z, 1, kWhite},
                                      {right, bottom, z, 1, kWhite}, {left, top, z, 1, kWhite},
                                      {right, bottom, z, 1, kWhite}, {left, bottom, z, 1, kWhite}};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(ColourVertex)), D3D_OK);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    };
    // Depth 0.25 in the left half, 0.75 at the top right, 1 at the bottom right.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    writeDepth(0, 0, 16, 32, 0.25f);
    writeDepth(16, 0, 32, 16, 0.75f);

    // A quad at depth 0.5 that shows the depth it samples in red.
    const char* const show = R"(bfx 1
@param texture2D Depth MinFilter=Point MagFilter=Point
@technique TShow
@pass P0
@state CullMode = None
@state ZWriteEnable = False
@vertex
in vec3 POSITION;
out vec2 uv;
void main() { gl_Position = vec4(POSITION, 1.0); uv = POSITION.xy * vec2(0.5, -0.5) + 0.5; }
@end
@fragment
in vec2 uv;
void main() { COLOR0 = vec4(texture(Depth, uv).r, 0.0, 0.0, 1.0); }
@end
)";
    ID3DXEffect* effect = makeEffect(device, show);
    ASSERT_NE(effect, nullptr);
    effect->SetTexture("Depth", depth);
    const auto drawSampling = [&](BOOL depthTest) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
        device->SetRenderState(D3DRS_ZENABLE, depthTest);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        drawQuad(effect);
    };
    struct Sample {
        int x, y;
        int red;  // -1: hidden, the clear colour stays
    };
    struct Case {
        const char* what;
        BOOL depthTest;
        float topRight;  // depth written at the top right before the draw
        Sample samples[3];
    };
    const Case cases[] = {
        {"depth-tested", TRUE, 0.75f, {{4, 16, -1}, {28, 4, 191}, {28, 28, 255}}},
        {"not depth-tested", FALSE, 0.75f, {{4, 16, 64}, {28, 4, 191}, {28, 28, 255}}},
        {"depth-tested after a depth write", TRUE, 0.9f, {{4, 16, -1}, {28, 4, 230}, {28, 28, 255}}},
    };
    for (const Case& c : cases) {
        writeDepth(16, 0, 32, 16, c.topRight);
        drawSampling(c.depthTest);
        for (const Sample& at : c.samples) {
            if (at.red < 0) EXPECT_EQ(pixel(at.x, at.y), kBlack) << c.what << " at " << at.x << "," << at.y;
            else EXPECT_NEAR(channel(pixel(at.x, at.y), 16), at.red, 2) << c.what << " at " << at.x << "," << at.y;
        }
    }

    // The texture is the depth-stencil again for the next depth-tested draw.
    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    const ColourVertex behind[6] = {{0, 0, 0.5f, 1, kWhite},  {32, 0, 0.5f, 1, kWhite}, {32, 32, 0.5f, 1, kWhite},
                                    {0, 0, 0.5f, 1, kWhite},  {32, 32, 0.5f, 1, kWhite}, {0, 32, 0.5f, 1, kWhite}};
    device->SetFVF(kColourFvf);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, behind, sizeof(ColourVertex));
    EXPECT_EQ(pixel(4, 16), kBlack);   // behind the 0.25 written there
    EXPECT_EQ(pixel(28, 28), kWhite);  // in front of 1.0
    effect->Release();
    device->SetDepthStencilSurface(nullptr);
    depthSurface->Release();
    depth->Release();
}

const char* const kRedEffect = R"(bfx 1
@technique TRed
)" D3D9_TEST_SCREEN_PASS R"(void main() { COLOR0 = vec4(1.0, 0.0, 0.0, 1.0); }
@end
)";

// The program an effect pass sets is device state: a state block taken inside
// the pass puts it back after End, and D3DX lines drawn inside a pass use the
// fixed function, not the effect's program.
TEST_F(DrawPathTest, ProgramsAreStateBlockStateAndLinesUseTheFixedFunction)
{
    ID3DXEffect* effect = makeEffect(device, kRedEffect);
    ASSERT_NE(effect, nullptr);
    ID3DXLine* line = nullptr;
    ASSERT_EQ(D3DXCreateLine(device, &line), D3D_OK);
    clear();
    UINT passes = 0;
    effect->Begin(&passes, 0);
    effect->BeginPass(0);
    const D3DXVECTOR2 points[2] = {D3DXVECTOR2(0, 20), D3DXVECTOR2(32, 20)};
    ASSERT_EQ(line->Draw(points, 2, 0xFF00FF00), D3D_OK);
    EXPECT_EQ(pixel(16, 20), 0xFF00FF00u);
    IDirect3DStateBlock9* block = nullptr;
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
    effect->EndPass();
    effect->End();

    // After End the fixed function draws (white, unlit, from the vertices)...
    const ColourVertex quad[6] = {{0, 0, 0.5f, 1, kWhite},  {32, 0, 0.5f, 1, kWhite}, {32, 32, 0.5f, 1, kWhite},
                                  {0, 0, 0.5f, 1, kWhite},  {32, 32, 0.5f, 1, kWhite}, {0, 32, 0.5f, 1, kWhite}};
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetFVF(kColourFvf);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(ColourVertex));
    EXPECT_EQ(pixel(4, 4), kWhite);
    // ...until the block taken inside the pass brings the effect's program back.
    block->Apply();
    clear();
    drawQuad();
    EXPECT_EQ(pixel(4, 4), 0xFFFF0000u);
    block->Release();
    line->Release();
    effect->Release();
}

// Texture parameters bind by the unit the container names; the others take
// the lowest units left. Sampler states reach that unit.
TEST_F(DrawPathTest, EffectTexturesBindByTheirNamedUnits)
{
    const std::string text = R"(bfx 1
@param texture2D First
@param texture2D Shadow Unit=0 AddressU=Border AddressV=Border BorderColor=0xFF00FF00 MaxMipLevel=1
@param texture2D Second
@param texture2D Normal Unit=3
@technique T
)" D3D9_TEST_SCREEN_PASS R"(void main() { COLOR0 = texture(Shadow, vec2(2.0, 2.0)) + texture(First, vec2(0.5)) * 0.0 +
                  texture(Second, vec2(0.5)) * 0.0 + texture(Normal, vec2(0.5)) * 0.0; }
@end
)";
    ID3DXEffect* effect = makeEffect(device, text);
    ASSERT_NE(effect, nullptr);
    IDirect3DTexture9* textures[4] = {};
    const char* const names[4] = {"First", "Shadow", "Second", "Normal"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(device->CreateTexture(4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[i], nullptr), D3D_OK);
        effect->SetTexture(names[i], textures[i]);
    }
    clear();
    UINT passes = 0;
    effect->Begin(&passes, D3DXFX_DONOTSAVESTATE);
    effect->BeginPass(0);
    const DWORD expectedUnit[4] = {1, 0, 2, 3};
    for (int i = 0; i < 4; ++i) {
        IDirect3DBaseTexture9* bound = nullptr;
        device->GetTexture(expectedUnit[i], &bound);
        EXPECT_EQ(bound, textures[i]) << names[i];
        if (bound) bound->Release();
    }
    DWORD state = 0;
    device->GetSamplerState(0, D3DSAMP_BORDERCOLOR, &state);
    EXPECT_EQ(state, 0xFF00FF00u);
    device->GetSamplerState(0, D3DSAMP_MAXMIPLEVEL, &state);
    EXPECT_EQ(state, 1u);
    drawQuad();
    effect->EndPass();
    effect->End();
    EXPECT_EQ(pixel(16, 16), 0xFF00FF00u);  // outside the texture: the border colour
    for (IDirect3DTexture9* texture : textures) texture->Release();
    effect->Release();
}

// One texture on two stages with different sampler states in one draw: each
// stage samples with its own, in this draw and the next.
TEST_F(DrawPathTest, OneTextureSampledWithEachStagesOwnStates)
{
    const std::string text = R"(bfx 1
@param texture2D Bordered Unit=0 AddressU=Border AddressV=Border BorderColor=0xFF00FF00
@param texture2D Clamped Unit=1 AddressU=Clamp AddressV=Clamp
@technique T
)" D3D9_TEST_SCREEN_PASS R"(void main() { COLOR0 = texture(Bordered, vec2(2.0)) + texture(Clamped, vec2(2.0)); }
@end
)";
    ID3DXEffect* effect = makeEffect(device, text);
    ASSERT_NE(effect, nullptr);
    IDirect3DTexture9* red = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &red, nullptr), D3D_OK);
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(red->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
        std::fill_n(reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch), 4, 0xFFFF0000u);
    red->UnlockRect(0);
    effect->SetTexture("Bordered", red);
    effect->SetTexture("Clamped", red);
    for (int draw = 0; draw < 2; ++draw) {
        clear();
        drawQuad(effect);
        EXPECT_EQ(pixel(16, 16), 0xFFFFFF00u) << "draw " << draw;  // green border + red edge texel
    }
    red->Release();
    effect->Release();
}

TEST(EffectContainer, TextureUnitsAndSamplerStatesAreChecked)
{
    struct Case {
        const char* parameters;
        bool accepted;
    };
    const Case cases[] = {
        {"@param texture2D A Unit=2\n@param texture2D B Unit=5\n", true},
        {"@param texture2D A Unit=2\n@param texture2D B Unit=2\n", false},  // one unit, two samplers
        {"@param texture2D A Unit=16\n", false},
        {"@param texture2D A Unit=-1\n", false},
        {"@param texture2D A Unit=1 Unit=2\n", false},
        {"@param float4 A Unit=1\n", false},
        {"@param texture2D A BorderColor=0x80FF0000 MaxMipLevel=2 MaxAnisotropy=4\n", true},
        {"@param texture2D A BorderColor=red\n", false},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("bfx 1\n") + c.parameters + "@technique T\n" D3D9_TEST_SCREEN_PASS
                                                                          "void main() { COLOR0 = vec4(1.0); }\n@end\n";
        EffectSource source;
        std::string error;
        EXPECT_EQ(parseEffectSource(text, &source, &error), c.accepted) << c.parameters << error;
    }
    // Gamma is the shaders' work: a pass may not ask for sRGB writes.
    D3DRENDERSTATETYPE state;
    DWORD value;
    EXPECT_FALSE(parseEffectState("SRGBWriteEnable", "True", &state, &value));
}

// Once warmed up, a mesh-shaped effect draw (matrices, a palette, vectors,
// textures that change every few draws, an indexed mesh) allocates nothing.
TEST_F(DrawPathTest, EffectDrawsAllocateNothingOnceWarm)
{
    const std::string text = R"(bfx 1
@param float4x4 World
@param float4x4 Palette[8]
@param float4 Tint
@param texture2D Diffuse Unit=0
@param texture2D Normal Unit=1
@technique T
@pass P0
@state CullMode = None
@vertex
in vec3 POSITION;
void main() { gl_Position = vec4(POSITION, 1.0) * Palette[1] * World; }
@end
@fragment
void main() { COLOR0 = Tint * texture(Diffuse, vec2(0.5)) * texture(Normal, vec2(0.5)); }
@end
)";
    ID3DXEffect* effect = makeEffect(device, text);
    ASSERT_NE(effect, nullptr);
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof kQuad, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vertices, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
    void* data = nullptr;
    vertices->Lock(0, 0, &data, 0);
    std::memcpy(data, kQuad, sizeof kQuad);
    vertices->Unlock();
    indices->Lock(0, 0, &data, 0);
    const std::uint16_t order[6] = {0, 1, 2, 3, 4, 5};
    std::memcpy(data, order, sizeof order);
    indices->Unlock();
    IDirect3DTexture9* textures[4] = {};
    for (IDirect3DTexture9*& texture : textures)
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DXMATRIX world, palette[8];
    D3DXMatrixIdentity(&world);
    for (D3DXMATRIX& m : palette) D3DXMatrixIdentity(&m);
    const D3DXVECTOR4 tint(1, 1, 1, 1);
    const auto frame = [&] {
        device->SetFVF(D3DFVF_XYZ);
        device->SetStreamSource(0, vertices, 0, sizeof(Position));
        device->SetIndices(indices);
        UINT passes = 0;
        effect->Begin(&passes, D3DXFX_DONOTSAVESTATE);
        effect->BeginPass(0);
        for (int i = 0; i < 40; ++i) {
            if (i % 10 == 0) {
                effect->SetTexture("Diffuse", textures[(i / 10) % 2]);
                effect->SetTexture("Normal", textures[2 + (i / 10) % 2]);
                effect->SetVector("Tint", &tint);
            }
            effect->SetMatrix("World", &world);
            effect->SetMatrixArray("Palette", palette, 8);
            effect->CommitChanges();
            EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 0, 2), D3D_OK);
        }
        effect->EndPass();
        effect->End();
    };
    frame();
    g_allocations = 0;
    g_counting = true;
    frame();
    g_counting = false;
    EXPECT_EQ(g_allocations, 0);
    for (IDirect3DTexture9* texture : textures) texture->Release();
    indices->Release();
    vertices->Release();
    effect->Release();
}

}  // namespace
