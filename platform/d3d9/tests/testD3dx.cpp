// Effects, render targets, depth textures, instancing and DDS files on real GL.
#include "d3d9TestDevice.h"
#include "d3d9Trace.h"
#include "d3dx9.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>

using namespace d3d9;
using namespace d3dx;
using d3d9::testing::readBackBuffer;
using d3d9::testing::readPixels;

namespace {

// Effect text shared by several tests. Each @param line gives a parameter's type, name and default
// value. The @common block is visible to both stages, so TSolid's fragment can call scaled().
// TSolid multiplies the position by Transform, which defaults to the identity, and outputs Color
// times Scale. TAddTexture adds a texture sample onto the target through One/One blending. Its uv
// maps clip x and y from -1..1 to 0..1 with y flipped, so POSITION (-1, 1) gives uv (0, 0) and (1,
// -1) gives uv (1, 1).
const char* const kEffect = R"(bfx 1
@param float4 Color = 1 0 0 1
@param float Scale = 1
@param float4x4 Transform = 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1
@param texture2D Tex MinFilter=Point MagFilter=Point AddressU=Clamp AddressV=Clamp
@common
vec4 scaled(vec4 c) { return c * Scale; }
@end
@technique TSolid
@pass P0
@state CullMode = None
@state ZEnable = False
@vertex
in vec3 POSITION;
void main() { gl_Position = vec4(POSITION, 1.0) * Transform; }
@end
@fragment
void main() { COLOR0 = scaled(Color); }
@end
@technique TAddTexture
@pass P0
@state CullMode = None
@state ZEnable = False
@state AlphaBlendEnable = True
@state SrcBlend = One
@state DestBlend = One
@vertex
in vec3 POSITION;
out vec2 uv;
void main() { gl_Position = vec4(POSITION, 1.0); uv = POSITION.xy * vec2(0.5, -0.5) + 0.5; }
@end
@fragment
in vec2 uv;
void main() { COLOR0 = texture(Tex, uv); }
@end
)";

// One vertex in the D3DFVF_XYZ layout: three floats, so every draw uses a stride of
// sizeof(Position), which is 12 bytes.
struct Position {
    float x, y, z;
};
// Two triangles covering the whole clip-space square at depth 0.5. The list has six vertices, so
// the shared corners are repeated.
const Position kQuad[6] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {-1, -1, 0.5f}};

// Compiles effect text with no macros, include handler or pool. It returns the effect, which the
// caller must Release, or null when compilation fails. The length comes from strlen, so the text
// must be nul-terminated. When an error buffer comes back, its text is copied into errorText if
// one was given, and the buffer is released in every case.
ID3DXEffect* makeEffect(IDirect3DDevice9* device, const char* text, std::string* errorText = nullptr)
{
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    D3DXCreateEffect(device, text, UINT(std::strlen(text)), nullptr, nullptr, 0, nullptr, &effect, &errors);
    if (errors) {
        if (errorText) *errorText = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    return effect;
}

// Runs every pass of the effect's current technique and draws kQuad once in each. If Begin fails,
// the ASSERT returns only from this helper and the calling test goes on. End is called after the
// last pass; the first test relies on it restoring the render states the passes changed.
void drawQuadWith(IDirect3DDevice9* device, ID3DXEffect* effect)
{
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    for (UINT i = 0; i < passes; ++i) {
        effect->BeginPass(i);
        // The XYZ vertex format is set inside each pass, after BeginPass, right before the
        // user-pointer draw that reads kQuad.
        device->SetFVF(D3DFVF_XYZ);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, kQuad, sizeof(Position)), D3D_OK);
        effect->EndPass();
    }
    effect->End();
}

// Returns the 8-bit channel at the given bit shift of an A8R8G8B8 colour: 24 for alpha, 16 for
// red, 8 for green, 0 for blue. For example, channel(0xFF00FF00, 8) is 255.
int channel(D3DCOLOR colour, int shift) { return int((colour >> shift) & 0xFF); }

// Every test gets a 32x32 device, so index 16 * 32 + 16 is the pixel at row 16, column 16, the
// centre of the back buffer.
class D3dxTest : public d3d9::testing::DeviceFixture {};

// Covers parameter and technique lookup, parameter defaults, drawing with set values, states
// restored after End, and additive texturing.
TEST_F(D3dxTest, EffectTechniquesParametersAndPassStatesDraw)
{
    ID3DXEffect* effect = makeEffect(device, kEffect);
    ASSERT_NE(effect, nullptr);
    // A null parent handle searches the effect's top-level parameters.
    const D3DXHANDLE colour = effect->GetParameterByName(nullptr, "Color");
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(effect->GetParameterByName(nullptr, "Missing"), nullptr);
    EXPECT_EQ(effect->GetTechniqueByName("TMissing"), nullptr);
    // Handles are small values: they survive a cut to 32 bits.
    EXPECT_LT(reinterpret_cast<uintptr_t>(colour), 0x10000u);

    // Until something is set, the vector holds the default from the @param line, 1 0 0 1.
    D3DXVECTOR4 defaults;
    effect->GetVector(colour, &defaults);
    EXPECT_EQ(defaults, D3DXVECTOR4(1, 0, 0, 1));

    // Clears to opaque black, so whatever the draw does not cover stays 0xFF000000.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("TSolid")), D3D_OK);
    const D3DXVECTOR4 green(0, 1, 0, 1);
    effect->SetVector(colour, &green);
    effect->SetFloat("Scale", 0.5f);  // names work as handles too
    drawQuadWith(device, effect);
    D3DCOLOR pixel = readBackBuffer(device)[16 * 32 + 16];
    EXPECT_EQ(channel(pixel, 16), 0);
    EXPECT_NEAR(channel(pixel, 8), 128, 1);

    // The pass turned culling off; End put the saved state back.
    DWORD cull = 0;
    // CCW is the device's default cull mode. TSolid's pass set None, so reading CCW here shows
    // that End restored the saved value.
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, DWORD(D3DCULL_CCW));

    IDirect3DTexture9* blue = nullptr;
    // A 1x1 managed texture that can be locked and filled directly.
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &blue, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    blue->LockRect(0, &locked, nullptr, 0);
    *static_cast<D3DCOLOR*>(locked.pBits) = 0xFF0000FF;
    blue->UnlockRect(0);
    // TAddTexture blends One/One onto the half-green result of the first draw. The target stays
    // (0, 128, 0) and gains (0, 0, 255), so green stays near 128 and blue becomes 255.
    effect->SetTechnique(effect->GetTechniqueByName("TAddTexture"));
    effect->SetTexture(effect->GetParameterByName(nullptr, "Tex"), blue);
    drawQuadWith(device, effect);
    pixel = readBackBuffer(device)[16 * 32 + 16];
    EXPECT_NEAR(channel(pixel, 8), 128, 1);
    EXPECT_EQ(channel(pixel, 0), 255);
    // Starts at 1, so reading 0 proves GetRenderState wrote FALSE. The pass enabled blending and
    // End turned it back off.
    DWORD blending = 1;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blending);
    EXPECT_EQ(blending, DWORD(FALSE));
    blue->Release();
    effect->Release();
}

// Every malformed effect must fail to compile. Its error text must contain the expected piece: a
// line number with a reason, or, for a shader that does not compile, the technique/pass and the
// stage.
TEST_F(D3dxTest, EffectErrorsAreReportedWithTheirLine)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"not an effect\n", "line 1"},
        {"bfx 1\n@param float5 X\n", "line 2: unknown parameter type"},
        {"bfx 1\n@technique T\n@pass P\n@state CullMode = Sideways\n", "line 4: unknown state"},
        {"bfx 1\n@param texture2D Tex MinFilter=Lineer\n", "line 2: unknown sampler state \"MinFilter=Lineer\""},
        {"bfx 1\n@param texture2D Tex Blur=Point\n", "line 2: unknown sampler state \"Blur=Point\""},
        {"bfx 1\n@technique T\n@pass P\n@vertex\nvoid main() {}\n", "without @end"},
        {"bfx 1\n@technique T\n@pass P\n@vertex\nvoid main() { gl_Position = vec4(0); }\n@end\n@fragment\n"
         "void main() { COLOR0 = undefinedThing; }\n@end\n",
         "T/P: fragment"},
    };
    // The effect is released in case a text compiles when it should not, so the failed check does
    // not leak a reference.
    for (const Case& c : cases) {
        std::string error;
        ID3DXEffect* effect = makeEffect(device, c.text, &error);
        EXPECT_EQ(effect, nullptr) << c.text;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        if (effect) effect->Release();
    }
}

TEST_F(D3dxTest, EffectsWithMoreItemsThanHandlesAreRefused)
{
    std::string parameters = "bfx 1\n";
    // Because the bound is inclusive, the loop writes 0x4001 parameters, one more than 0x4000.
    for (int i = 0; i <= 0x4000; ++i) parameters += "@param float P" + std::to_string(i) + "\n";
    std::string techniques = "bfx 1\n";
    // The inclusive bound gives 641 techniques. Each pass body is just "x", which is not valid
    // GLSL. Since the test expects only the count error, the count must be refused before any
    // stage gets compiled.
    for (int i = 0; i <= 640; ++i)
        techniques += "@technique T" + std::to_string(i) + "\n@pass P\n@vertex\nx\n@end\n@fragment\nx\n@end\n";
    const std::pair<std::string, const char*> cases[] = {{parameters, "too many parameters"},
                                                         {techniques, "too many techniques"}};
    for (const auto& [text, expected] : cases) {
        std::string error;
        ID3DXEffect* effect = makeEffect(device, text.c_str(), &error);
        EXPECT_EQ(effect, nullptr);
        // Unlike the previous test, the whole error text must match exactly, not just contain the
        // expected words.
        EXPECT_EQ(error, expected);
        if (effect) effect->Release();
    }
}

// Technique "Two" has passes A and B, and "One" has only pass A. Together they show when the
// technique may change and when that change takes effect.
TEST_F(D3dxTest, TechniqueStaysWhileAPassIsActive)
{
    const std::string stages = "@vertex\nin vec3 POSITION;\nvoid main() { gl_Position = vec4(POSITION, 1.0); }\n@end\n"
                               "@fragment\nvoid main() { COLOR0 = vec4(1.0); }\n@end\n";
    const std::string text =
        "bfx 1\n@technique Two\n@pass A\n" + stages + "@pass B\n" + stages + "@technique One\n@pass A\n" + stages;
    ID3DXEffect* effect = makeEffect(device, text.c_str());
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->SetTechnique("Two"), D3D_OK);
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    // Index 1 begins the second pass, B.
    ASSERT_EQ(effect->BeginPass(1), D3D_OK);
    // The technique cannot change while a pass is open. CommitChanges, by contrast, is accepted
    // inside a pass.
    EXPECT_EQ(effect->SetTechnique("One"), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect->CommitChanges(), D3D_OK);
    EXPECT_EQ(effect->EndPass(), D3D_OK);
    // After EndPass the change is allowed, even inside Begin/End. Pass index 1 then becomes
    // invalid because technique One has just one pass, which shows that the switch took effect.
    EXPECT_EQ(effect->SetTechnique("One"), D3D_OK);
    EXPECT_EQ(effect->BeginPass(1), D3DERR_INVALIDCALL);
    effect->End();
    effect->Release();
}

// Each renderer format is drawn into with the colour (0.25, 0.5, 0.75, 1). A texel is read back
// from system memory, decoded by hand, and compared channel by channel in the order it is stored.
TEST_F(D3dxTest, RenderTargetsOfTheRendererFormatsHoldWhatWasDrawn)
{
    ID3DXEffect* effect = makeEffect(device, kEffect);
    ASSERT_NE(effect, nullptr);
    effect->SetTechnique("TSolid");
    const D3DXVECTOR4 value(0.25f, 0.5f, 0.75f, 1.0f);
    effect->SetVector("Color", &value);
    struct Case {
        D3DFORMAT format;
        float expected[4];  // channels of the stored texel in its own order
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, {0.75f, 0.5f, 0.25f, 1.0f}},   // B, G, R, A bytes
        {D3DFMT_X8R8G8B8, {0.75f, 0.5f, 0.25f, -1}},
        {D3DFMT_A2B10G10R10, {0.25f, 0.5f, 0.75f, 1.0f}},
        {D3DFMT_G16R16, {0.25f, 0.5f, -1, -1}},
        {D3DFMT_R32F, {0.25f, -1, -1, -1}},
        {D3DFMT_A16B16G16R16F, {0.25f, 0.5f, 0.75f, 1.0f}},
        {D3DFMT_R16F, {0.25f, -1, -1, -1}},
        {D3DFMT_G16R16F, {0.25f, 0.5f, -1, -1}},
        {D3DFMT_A32B32G32R32F, {0.25f, 0.5f, 0.75f, 1.0f}},
    };
    // The back buffer is kept so it can be restored after each case and released at the end.
    IDirect3DSurface9* back = nullptr;
    device->GetRenderTarget(0, &back);
    for (const Case& c : cases) {
        // Each failure message is labelled with the format being tested.
        SCOPED_TRACE(formatName(c.format));
        IDirect3DTexture9* target = nullptr;
        ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, c.format, D3DPOOL_DEFAULT, &target, nullptr),
                  D3D_OK);
        IDirect3DSurface9* surface = nullptr;
        target->GetSurfaceLevel(0, &surface);
        ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
        D3DVIEWPORT9 viewport;
        device->GetViewport(&viewport);
        EXPECT_EQ(viewport.Width, 8u);
        drawQuadWith(device, effect);

        IDirect3DSurface9* copy = nullptr;
        // The system-memory copy has the same format, so its bytes are the render target's own
        // encoding.
        device->CreateOffscreenPlainSurface(8, 8, c.format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        ASSERT_EQ(device->GetRenderTargetData(surface, copy), D3D_OK);
        D3DLOCKED_RECT locked;
        copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        // Points at the start of row 3. The quad covers the whole target, so any texel holds the
        // drawn colour.
        const BYTE* p = static_cast<const BYTE*>(locked.pBits) + 3 * locked.Pitch;
        float got[4] = {-1, -1, -1, -1};
        switch (c.format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            // Bytes in memory order, each divided by 255. Blue 0.75 is stored as 191, which reads
            // back as about 0.749.
            for (int i = 0; i < 4; ++i) got[i] = p[i] / 255.0f;
            break;
        case D3DFMT_A2B10G10R10: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            // Red sits in the low 10 bits, then green and blue, with the 2-bit alpha on top. Red
            // 0.25 becomes about 256 out of 1023, inside the tolerance.
            got[0] = (v & 0x3FF) / 1023.0f;
            got[1] = ((v >> 10) & 0x3FF) / 1023.0f;
            got[2] = ((v >> 20) & 0x3FF) / 1023.0f;
            got[3] = (v >> 30) / 3.0f;
            break;
        }
        // Red is the first 16-bit word and green the second.
        case D3DFMT_G16R16: {
            std::uint16_t v[2];
            std::memcpy(v, p, 4);
            got[0] = v[0] / 65535.0f;
            got[1] = v[1] / 65535.0f;
            break;
        }
        case D3DFMT_R32F: std::memcpy(got, p, 4); break;
        case D3DFMT_A32B32G32R32F: std::memcpy(got, p, 16); break;
        case D3DFMT_R16F:
        case D3DFMT_G16R16F:
        case D3DFMT_A16B16G16R16F: {
            const int n = c.format == D3DFMT_R16F ? 1 : c.format == D3DFMT_G16R16F ? 2 : 4;
            for (int i = 0; i < n; ++i) {
                std::uint16_t h;
                std::memcpy(&h, p + i * 2, 2);
                // Decodes a half float as (1024 + mantissa) * 2^(exponent - 25). This works for
                // the positive normal values this test expects. For 0.25 the exponent field is 13
                // and the mantissa 0, so the result is 1024 * 2^-12 = 0.25.
                got[i] = std::ldexp(float((h & 0x3FF) | 0x400), ((h >> 10) & 0x1F) - 25);
            }
            break;
        }
        default: break;
        }
        copy->UnlockRect();
        for (int i = 0; i < 4; ++i) {
            if (c.expected[i] >= 0) {
                // A tolerance of 0.004 is about one 8-bit step (1/255 is about 0.0039), which
                // covers rounding in the 8- and 10-bit formats.
                EXPECT_NEAR(got[i], c.expected[i], 0.004f) << "channel " << i;
            }
        }
        copy->Release();
        // The back buffer is restored before the surface is released, so a released surface never
        // stays bound as the render target.
        device->SetRenderTarget(0, back);
        surface->Release();
        target->Release();
    }
    back->Release();
    effect->Release();
}

// A depth texture is written through depth-only draws and then sampled as a texture. Its cleared
// and written depths must appear as grey levels.
TEST_F(D3dxTest, ReadableDepthTextureIsSampledAfterDepthWrites)
{
    const char* const sampleDepth = R"(bfx 1
@param texture2D Depth MinFilter=Point MagFilter=Point
@technique TShow
@pass P0
@state ZEnable = False
@state CullMode = None
@vertex
in vec3 POSITION;
out vec2 uv;
void main() { gl_Position = vec4(POSITION, 1.0); uv = POSITION.xy * vec2(0.5, -0.5) + 0.5; }
@end
@fragment
in vec2 uv;
void main() { COLOR0 = vec4(texture(Depth, uv).rrr, 1.0); }
@end
@technique TWriteDepth
@pass P0
@state ZEnable = True
@state ZFunc = Always
@state ColorWriteEnable = 0
@state CullMode = None
@vertex
in vec3 POSITION;
void main() { gl_Position = vec4(POSITION.xy, 0.75, 1.0); }
@end
@fragment
void main() { COLOR0 = vec4(1.0); }
@end
)";
    // TWriteDepth writes depth 0.75 whatever the vertex z is, with ZFunc Always and every colour
    // channel masked off. TShow shows the sampled depth in red, green and blue.
    ID3DXEffect* effect = makeEffect(device, sampleDepth);
    ASSERT_NE(effect, nullptr);
    IDirect3DTexture9* depth = nullptr;
    // INTZ with depth-stencil usage makes a depth buffer that can also be bound as a texture.
    ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_INTZ, D3DPOOL_DEFAULT, &depth, nullptr),
              D3D_OK);
    IDirect3DSurface9* depthSurface = nullptr;
    depth->GetSurfaceLevel(0, &depthSurface);
    IDirect3DSurface9* automatic = nullptr;
    device->GetDepthStencilSurface(&automatic);
    device->SetDepthStencilSurface(depthSurface);
    // Clears the depth texture to 0.25 everywhere. The colour clear affects the back buffer, which
    // is still render target 0.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.25f, 0);
    // Depth 0.75 over the right half only.
    const Position right[6] = {{0, 1, 0}, {1, 1, 0}, {1, -1, 0}, {0, 1, 0}, {1, -1, 0}, {0, -1, 0}};
    effect->SetTechnique("TWriteDepth");
    UINT passes;
    effect->Begin(&passes, 0);
    effect->BeginPass(0);
    device->SetFVF(D3DFVF_XYZ);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, right, sizeof(Position));
    effect->EndPass();
    effect->End();

    // The automatic depth buffer is bound again before drawing, so the texture being sampled is
    // not also the bound depth buffer.
    device->SetDepthStencilSurface(automatic);
    effect->SetTechnique("TShow");
    effect->SetTexture("Depth", depth);
    drawQuadWith(device, effect);
    const std::vector<D3DCOLOR> pixels = readBackBuffer(device);
    // 0.25 * 255 = 63.75 rounds to 64 at column 4, and 0.75 * 255 = 191.25 rounds to 191 at column
    // 28.
    EXPECT_NEAR(channel(pixels[16 * 32 + 4], 16), 64, 1);    // 0.25 left
    EXPECT_NEAR(channel(pixels[16 * 32 + 28], 16), 191, 1);  // 0.75 right
    // Unbinds the texture from the effect before the texture is released.
    effect->SetTexture("Depth", nullptr);
    automatic->Release();
    depthSurface->Release();
    depth->Release();
    effect->Release();
}

// One indexed square is drawn three times with hardware instancing. A second stream supplies each
// instance's offset and colour.
TEST_F(D3dxTest, InstancedDrawRepeatsTheMeshPerInstanceStream)
{
    const char* const instanced = R"(bfx 1
@technique TInstanced
@pass P0
@state CullMode = None
@state ZEnable = False
@vertex
in vec3 POSITION;
in vec2 TEXCOORD1;
in vec4 COLOR0;
out vec4 colour;
void main() { gl_Position = vec4(POSITION.xy + TEXCOORD1, 0.5, 1.0); colour = COLOR0; }
@end
@fragment
in vec4 colour;
void main() { COLOR0 = colour; }
@end
)";
    ID3DXEffect* effect = makeEffect(device, instanced);
    ASSERT_NE(effect, nullptr);
    // A square of a quarter of the screen at the top-left; instances move it.
    const Position square[4] = {{-1, 1, 0}, {-0.5f, 1, 0}, {-0.5f, 0.5f, 0}, {-1, 0.5f, 0}};
    const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    // The layout must match stream 1 in elements: the two floats at offset 0 feed TEXCOORD1, and
    // the colour at offset 8 feeds COLOR0, for a stride of 12 bytes.
    struct Instance {
        float dx, dy;
        D3DCOLOR colour;
    };
    // An offset of (1, 0) moves the square 16 pixels to the right. An offset of (1, -1) moves it
    // 16 pixels right and 16 down, to rows and columns 16..24.
    const Instance instances[3] = {{0, 0, 0xFFFF0000}, {1.0f, 0, 0xFF00FF00}, {1.0f, -1.0f, 0xFF0000FF}};
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DVertexBuffer9* perInstance = nullptr;
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    device->CreateVertexBuffer(sizeof square, 0, 0, D3DPOOL_MANAGED, &vertices, nullptr);
    device->CreateVertexBuffer(sizeof instances, 0, 0, D3DPOOL_MANAGED, &perInstance, nullptr);
    device->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indexBuffer, nullptr);
    void* data;
    vertices->Lock(0, 0, &data, 0);
    std::memcpy(data, square, sizeof square);
    vertices->Unlock();
    perInstance->Lock(0, 0, &data, 0);
    std::memcpy(data, instances, sizeof instances);
    perInstance->Unlock();
    indexBuffer->Lock(0, 0, &data, 0);
    std::memcpy(data, indices, sizeof indices);
    indexBuffer->Unlock();
    // Stream 0 carries only positions. Stream 1 carries the per-instance offset as TEXCOORD1 and
    // the colour as COLOR0, which matches the vertex program's inputs.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {1, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 1},
        {1, 8, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9* declaration = nullptr;
    device->CreateVertexDeclaration(elements, &declaration);

    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    UINT passes;
    effect->Begin(&passes, 0);
    effect->BeginPass(0);
    device->SetVertexDeclaration(declaration);
    device->SetStreamSource(0, vertices, 0, sizeof(Position));
    device->SetStreamSource(1, perInstance, 0, sizeof(Instance));
    // INDEXEDDATA | 3 draws the indexed mesh for three instances. INSTANCEDATA | 1 on stream 1
    // advances one Instance per instance, not per vertex.
    device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 3);
    device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1);
    device->SetIndices(indexBuffer);
    // Four vertices and two triangles from index 0 make up one square per instance.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    effect->EndPass();
    effect->End();
    // Setting the frequencies back to 1 stops later non-instanced draws on this device from being
    // treated as instanced.
    device->SetStreamSourceFreq(0, 1);
    device->SetStreamSourceFreq(1, 1);

    const std::vector<D3DCOLOR> pixels = readBackBuffer(device);
    // Row 4 at columns 4 and 20 falls inside the first two squares, and row 20 at column 20 inside
    // the third. Row 20 at column 4 is where an offset of (0, -1) would land, and no instance has
    // one.
    EXPECT_EQ(pixels[4 * 32 + 4], 0xFFFF0000u);    // instance 0 at the top-left
    EXPECT_EQ(pixels[4 * 32 + 20], 0xFF00FF00u);   // instance 1 moved right
    EXPECT_EQ(pixels[20 * 32 + 20], 0xFF0000FFu);  // instance 2 moved right and down
    EXPECT_EQ(pixels[20 * 32 + 4], 0xFF000000u);   // no fourth instance
    // Streams, indices and the declaration are unbound before their objects are released.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetStreamSource(1, nullptr, 0, 0);
    device->SetIndices(nullptr);
    device->SetVertexDeclaration(nullptr);
    declaration->Release();
    indexBuffer->Release();
    perInstance->Release();
    vertices->Release();
    effect->Release();
}

// Reads a whole file as bytes. A file that cannot be opened gives an empty vector.
std::vector<BYTE> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// A folder of this process: test programs may run side by side.
std::string tempPath(const char* name)
{
    // The folder is under the gtest temporary directory and is named with the process id.
    // create_directories does nothing if the folder already exists.
    const std::string folder = ::testing::TempDir() + "d3dx_" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(folder);
    return folder + name;
}

// A three-level 8x4 texture is saved as DDS, loaded back from memory, and compared byte for byte
// on each level. The test then checks a PNG header and that JPG saving is refused.
TEST_F(D3dxTest, DdsTexturesRoundTripThroughSaveAndLoad)
{
    IDirect3DTexture9* texture = nullptr;
    // The three levels are 8x4, 4x2 and 2x1.
    ASSERT_EQ(device->CreateTexture(8, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    for (UINT level = 0; level < 3; ++level) {
        D3DLOCKED_RECT locked;
        texture->LockRect(level, &locked, nullptr, 0);
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(level, &desc);
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
                    D3DCOLOR_ARGB(255 - level, x * 30, y * 60, level * 80);
        texture->UnlockRect(level);
    }
    const std::string path = tempPath("roundtrip.dds");
    ASSERT_EQ(D3DXSaveTextureToFile(path.c_str(), D3DXIFF_DDS, texture, nullptr), D3D_OK);
    const std::vector<BYTE> file = readFile(path);
    IDirect3DTexture9* loaded = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device, file.data(), UINT(file.size()), &loaded), D3D_OK);
    EXPECT_EQ(loaded->GetLevelCount(), 3u);
    for (UINT level = 0; level < 3; ++level) {
        D3DLOCKED_RECT a, b;
        texture->LockRect(level, &a, nullptr, D3DLOCK_READONLY);
        loaded->LockRect(level, &b, nullptr, D3DLOCK_READONLY);
        D3DSURFACE_DESC desc;
        loaded->GetLevelDesc(level, &desc);
        EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
        // Compares Height rows of the level, using the source's pitch, between the original and
        // the loaded texture.
        EXPECT_EQ(std::memcmp(a.pBits, b.pBits, size_t(desc.Height) * a.Pitch), 0) << "level " << level;
        texture->UnlockRect(level);
        loaded->UnlockRect(level);
    }
    loaded->Release();

    // PNG of the first level: signature and size.
    const std::string png = tempPath("roundtrip.png");
    ASSERT_EQ(D3DXSaveTextureToFile(png.c_str(), D3DXIFF_PNG, texture, nullptr), D3D_OK);
    const std::vector<BYTE> pngFile = readFile(png);
    // The first 33 bytes are the 8-byte signature and the 25-byte IHDR chunk, whose big-endian
    // width and height fill bytes 16..23.
    ASSERT_GT(pngFile.size(), 33u);
    EXPECT_EQ(std::memcmp(pngFile.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    // These are the low bytes of the big-endian width (bytes 16..19) and height (bytes 20..23).
    EXPECT_EQ(pngFile[19], 8);   // width 8
    EXPECT_EQ(pngFile[23], 4);   // height 4
    // JPG is not a supported format for saving, so the call fails with D3DERR_INVALIDCALL.
    EXPECT_EQ(D3DXSaveTextureToFile(tempPath("x.jpg").c_str(), D3DXIFF_JPG, texture, nullptr), D3DERR_INVALIDCALL);
    texture->Release();
}

TEST_F(D3dxTest, CubeRenderTargetSavesAsDdsAndLoadsAsCube)
{
    IDirect3DCubeTexture9* cube = nullptr;
    // A render-target cube in the default pool cannot be locked, so its faces are filled on the
    // device with ColorFill.
    ASSERT_EQ(device->CreateCubeTexture(4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube, nullptr),
              D3D_OK);
    for (UINT face = 0; face < 6; ++face) {
        IDirect3DSurface9* surface = nullptr;
        cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &surface);
        // Each face gets its own colour: red rises by 40 from face 0 to 200 on face 5, and blue
        // falls from 255 to 55.
        device->ColorFill(surface, nullptr, D3DCOLOR_ARGB(255, face * 40, 0, 255 - face * 40));
        surface->Release();
    }
    const std::string path = tempPath("cube.dds");
    ASSERT_EQ(D3DXSaveTextureToFile(path.c_str(), D3DXIFF_DDS, cube, nullptr), D3D_OK);
    const std::vector<BYTE> file = readFile(path);
    D3DXIMAGE_INFO info = {};
    // The image info must report the file as a cube texture before the cube is loaded.
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), UINT(file.size()), &info), D3D_OK);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_CUBETEXTURE);
    IDirect3DCubeTexture9* loaded = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemory(device, file.data(), UINT(file.size()), &loaded), D3D_OK);
    for (UINT face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked;
        loaded->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, D3DLOCK_READONLY);
        EXPECT_EQ(*static_cast<const D3DCOLOR*>(locked.pBits), D3DCOLOR_ARGB(255, face * 40, 0, 255 - face * 40));
        loaded->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    IDirect3DTexture9* wrongKind = nullptr;
    // A cube file loaded as a 2D texture is refused with D3DXERR_INVALIDDATA, not flattened.
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, file.data(), UINT(file.size()), &wrongKind),
              D3DXERR_INVALIDDATA);
    loaded->Release();
    cube->Release();
}

// 10:10:10:2 files: the true A2B10G10R10 masks, and the set old writers
// stored with red and blue swapped, both read as A2B10G10R10 unchanged.
TEST_F(D3dxTest, TenBitDdsMasksOfOldWritersReadAsA2B10G10R10)
{
    // A 2x2 single-level texture in A2B10G10R10 is saved as DDS. The file's channel masks are then
    // patched both ways.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A2B10G10R10, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    // Red 1000 is in the low 10 bits, then green 500, blue 100, and alpha 3 in the top 2 bits.
    const std::uint32_t texel = (3u << 30) | (100u << 20) | (500u << 10) | 1000u;  // A, B, G, R
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * 4, &texel, 4);
    texture->UnlockRect(0);
    ID3DXBuffer* buffer = nullptr;
    ASSERT_EQ(D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_DDS, texture, nullptr), D3D_OK);
    const BYTE* bytes = static_cast<const BYTE*>(buffer->GetBufferPointer());
    const std::vector<BYTE> saved(bytes, bytes + buffer->GetBufferSize());
    buffer->Release();
    texture->Release();
    // A DDS file is a 4-byte magic number followed by a 124-byte header. The pixel format starts
    // at file offset 76, its red mask at 92, green at 96 and blue at 100.
    constexpr size_t kRedMask = 92, kBlueMask = 100;
    DWORD red = 0;
    std::memcpy(&red, saved.data() + kRedMask, 4);
    EXPECT_EQ(red, 0x3FFu);  // written with the true masks

    // The first pass keeps the true masks and the second swaps red and blue. Both must load as
    // A2B10G10R10 with the texel bits unchanged.
    for (const DWORD redMask : {0x3FFu, 0x3FF00000u}) {
        std::vector<BYTE> file = saved;
        const DWORD blueMask = redMask == 0x3FF ? 0x3FF00000u : 0x3FFu;
        std::memcpy(file.data() + kRedMask, &redMask, 4);
        std::memcpy(file.data() + kBlueMask, &blueMask, 4);
        IDirect3DTexture9* loaded = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device, file.data(), UINT(file.size()), &loaded), D3D_OK);
        D3DSURFACE_DESC desc;
        loaded->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, D3DFMT_A2B10G10R10) << std::hex << redMask;
        loaded->LockRect(0, &locked, nullptr, D3DLOCK_READONLY);
        std::uint32_t read = 0;
        std::memcpy(&read, locked.pBits, 4);
        EXPECT_EQ(read, texel) << std::hex << redMask;
        loaded->UnlockRect(0);
        loaded->Release();
    }
}

TEST_F(D3dxTest, CorruptDdsDataIsRefused)
{
    IDirect3DTexture9* texture = nullptr;
    // 16x16 in DXT1 is 4x4 blocks of 8 bytes each, so the file holds 128 bytes of image data after
    // the header.
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ID3DXBuffer* buffer = nullptr;
    ASSERT_EQ(D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_DDS, texture, nullptr), D3D_OK);
    const BYTE* bytes = static_cast<const BYTE*>(buffer->GetBufferPointer());
    std::vector<BYTE> file(bytes, bytes + buffer->GetBufferSize());
    buffer->Release();
    texture->Release();

    IDirect3DTexture9* loaded = nullptr;
    // The untouched file must load, which shows that each change made below is what gets it
    // refused.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device, file.data(), UINT(file.size()), &loaded), D3D_OK);
    loaded->Release();
    // Cuts the last byte of image data.
    const std::vector<BYTE> truncated(file.begin(), file.end() - 1);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, truncated.data(), UINT(truncated.size()), &loaded),
              D3DXERR_INVALIDDATA);
    // The output pointer is left null after the refused load.
    EXPECT_EQ(loaded, nullptr);
    std::vector<BYTE> huge = file;
    const DWORD width = 0x40000000;
    // The width field is at file offset 16, after the magic number, header size, flags and height.
    // That width needs far more block data than the file holds.
    std::memcpy(huge.data() + 16, &width, 4);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, huge.data(), UINT(huge.size()), &loaded), D3DXERR_INVALIDDATA);
    // Just the magic number, with no header, is refused too.
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, "DDS ", 4, &loaded), D3DXERR_INVALIDDATA);
}

}  // namespace

namespace {

// Every .bfx file in the built effect folder, and in the "filter" folder beside it, must compile.
// Missing folders are skipped, but at least one file must be found.
TEST_F(D3dxTest, EveryBuiltEffectCompilesOnTheDevice)
{
    const std::filesystem::path shaders = QE_BUILT_EFFECT_DIR;
    std::vector<std::filesystem::path> files;
    for (const auto& folder : {shaders, shaders.parent_path() / "filter"}) {
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".bfx") files.push_back(entry.path());
    }
    ASSERT_FALSE(files.empty());
    for (const std::filesystem::path& path : files) {
        const std::vector<BYTE> file = readFile(path.string());
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        // The compiler's error text is added to the failure message together with the path.
        EXPECT_EQ(D3DXCreateEffect(device, file.data(), UINT(file.size()), nullptr, nullptr, 0, nullptr, &effect,
                                   &errors),
                  D3D_OK)
            << path << ": " << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors) errors->Release();
        // A file that did not compile has already been recorded as a failure, so the rest of its
        // checks are skipped.
        if (!effect) continue;
        // primitive.bfx must also expose the technique and parameter names that are looked up by
        // name.
        if (path.filename() == "primitive.bfx") {
            EXPECT_NE(effect->GetTechniqueByName("TDefault"), nullptr);
            EXPECT_NE(effect->GetTechniqueByName("TConstant"), nullptr);
            EXPECT_NE(effect->GetParameterByName(nullptr, "MaterialColor"), nullptr);
        }
        effect->Release();
    }
}

}  // namespace

namespace {

// One pass writes a different colour to each of COLOR0..COLOR3. Each colour must land in the
// render target bound at that index.
TEST_F(D3dxTest, FourRenderTargetsAreWrittenAtOnce)
{
    const char* const mrt = R"(bfx 1
@technique TFill
)" D3D9_TEST_SCREEN_PASS R"(void main()
{
    COLOR0 = vec4(1.0, 0.0, 0.0, 1.0);
    COLOR1 = vec4(0.0, 1.0, 0.0, 1.0);
    COLOR2 = vec4(0.0, 0.0, 1.0, 1.0);
    COLOR3 = vec4(1.0, 1.0, 0.0, 1.0);
}
@end
)";
    ID3DXEffect* effect = makeEffect(device, mrt);
    ASSERT_NE(effect, nullptr);
    IDirect3DSurface9* back = nullptr;
    device->GetRenderTarget(0, &back);
    IDirect3DTexture9* targets[4] = {};
    IDirect3DSurface9* surfaces[4] = {};
    for (DWORD i = 0; i < 4; ++i) {
        ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &targets[i],
                                        nullptr),
                  D3D_OK);
        targets[i]->GetSurfaceLevel(0, &surfaces[i]);
        ASSERT_EQ(device->SetRenderTarget(i, surfaces[i]), D3D_OK);
    }
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    drawQuadWith(device, effect);
    const D3DCOLOR expected[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    for (DWORD i = 0; i < 4; ++i) {
        // Pixel (3, 3) lies inside the full-screen quad on each 8x8 target.
        EXPECT_EQ(readPixels(device, surfaces[i])[3 * 8 + 3], expected[i]) << "target " << i;
    }
    // Targets 1..3 are unbound with null. Target 0 cannot be null, so it gets the back buffer back
    // instead.
    for (DWORD i = 1; i < 4; ++i) device->SetRenderTarget(i, nullptr);
    device->SetRenderTarget(0, back);
    for (DWORD i = 0; i < 4; ++i) {
        surfaces[i]->Release();
        targets[i]->Release();
    }
    back->Release();
    effect->Release();
}

}  // namespace

namespace {

// A single effect samples either the 2D or the 3D texture at the point Where, depending on
// UseVolume. Both textures use point filtering.
const char* const kSampleAt = R"(bfx 1
@param texture2D Flat MinFilter=Point MagFilter=Point
@param texture3D Volume MinFilter=Point MagFilter=Point
@param int UseVolume = 0
@param float4 Where = 0.5 0.5 0.5 0
@technique TSample
)" D3D9_TEST_SCREEN_PASS R"(void main() { COLOR0 = UseVolume != 0 ? texture(Volume, Where.xyz) : texture(Flat, Where.xy); }
@end
)";

// Reads one texel from a volume texture and one from a DXT1 texture through kSampleAt.
TEST_F(D3dxTest, VolumeAndCompressedTexturesAreSampled)
{
    ID3DXEffect* effect = makeEffect(device, kSampleAt);
    ASSERT_NE(effect, nullptr);

    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(2, 2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    D3DLOCKED_BOX box;
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), D3D_OK);
    // Slice z = 0 is red and slice z = 1 is green, with every row and column the same.
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(box.pBits) + z * box.SlicePitch + y * box.RowPitch)[x] =
                    z ? 0xFF00FF00 : 0xFFFF0000;
    volume->UnlockBox(0);
    effect->SetTexture("Volume", volume);
    effect->SetInt("UseVolume", 1);
    // With two slices, texel centres are at z = 0.25 and 0.75, so z = 0.75 picks the green slice.
    const D3DXVECTOR4 back(0.25f, 0.25f, 0.75f, 0);
    effect->SetVector("Where", &back);
    drawQuadWith(device, effect);
    EXPECT_EQ(readBackBuffer(device)[16 * 32 + 16], 0xFF00FF00u);

    // One DXT1 block: both end colours pure red (R5G6B5 0xF800), every index 0.
    IDirect3DTexture9* compressed = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &compressed, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    compressed->LockRect(0, &locked, nullptr, 0);
    // The little-endian bytes 0x00, 0xF8 form 0xF800 twice. Because the two end colours are equal
    // the block is in its three-colour mode, but index 0 still selects colour 0, pure red.
    const BYTE block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    std::memcpy(locked.pBits, block, 8);
    compressed->UnlockRect(0);
    effect->SetTexture("Flat", compressed);
    effect->SetInt("UseVolume", 0);
    drawQuadWith(device, effect);
    EXPECT_EQ(readBackBuffer(device)[16 * 32 + 16], 0xFFFF0000u);

    // Unbinds both textures before they are released.
    effect->SetTexture("Flat", nullptr);
    effect->SetTexture("Volume", nullptr);
    compressed->Release();
    volume->Release();
    effect->Release();
}

}  // namespace

namespace {

// The clip plane (1, 0, 0, 0) keeps clip x >= 0. When the plane is off the left pixel is white;
// when it is on, the left pixel stays black. The right pixel is white in both cases.
TEST_F(D3dxTest, ClipPlanesCutInClipSpaceWhenEnabled)
{
    ID3DXEffect* effect = makeEffect(device, kEffect);
    ASSERT_NE(effect, nullptr);
    // TSolid with the default Scale of 1 and the identity Transform draws the quad as given.
    effect->SetTechnique("TSolid");
    const D3DXVECTOR4 white(1, 1, 1, 1);
    effect->SetVector("Color", &white);
    const float keepRight[4] = {1, 0, 0, 0};  // x >= 0 in clip space
    device->SetClipPlane(0, keepRight);
    for (DWORD enabled : {0u, 1u}) {
        device->SetRenderState(D3DRS_CLIPPLANEENABLE, enabled);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        drawQuadWith(device, effect);
        const std::vector<D3DCOLOR> pixels = readBackBuffer(device);
        EXPECT_EQ(pixels[16 * 32 + 4], enabled ? 0xFF000000u : 0xFFFFFFFFu);
        EXPECT_EQ(pixels[16 * 32 + 28], 0xFFFFFFFFu);
    }
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    effect->Release();
}

// The top level is solid green, so level 2, the 1x1 level of a 4x4 chain, must be green whatever
// averaging produced it.
TEST_F(D3dxTest, GeneratedMipLevelsCanBeReadBack)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = 0xFF00FF00;
    texture->UnlockRect(0);
    texture->GenerateMipSubLevels();
    ASSERT_EQ(texture->LockRect(2, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(*static_cast<const D3DCOLOR*>(locked.pBits), 0xFF00FF00u);
    texture->UnlockRect(2);
    texture->Release();
}

}  // namespace

namespace {

// Left and right halves of the screen as triangle lists at a given depth.
void drawHalf(IDirect3DDevice9* device, bool left, float z)
{
    // Selects the clip x range -1..0 for the left half or 0..1 for the right half.
    const float x0 = left ? -1.0f : 0.0f, x1 = left ? 0.0f : 1.0f;
    const Position half[6] = {{x0, 1, z}, {x1, 1, z}, {x1, -1, z}, {x0, 1, z}, {x1, -1, z}, {x0, -1, z}};
    device->SetFVF(D3DFVF_XYZ);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, half, sizeof(Position));
}

// The effect sets no depth state, so the device's depth buffer and depth test apply. Each section
// clears first, then draws and reads the pixels at columns 4 and 28 of row 16.
TEST_F(D3dxTest, AlphaStencilScissorAndDepthTestsFollowTheRenderStates)
{
    const char* const flat = R"(bfx 1
@param float4 Color = 1 1 1 1
@technique TFlat
@pass P0
@state CullMode = None
@vertex
in vec3 POSITION;
void main() { gl_Position = vec4(POSITION, 1.0); }
@end
@fragment
void main() { COLOR0 = Color; }
@end
)";
    ID3DXEffect* effect = makeEffect(device, flat);
    ASSERT_NE(effect, nullptr);
    // Wraps the body in Begin, BeginPass, EndPass and End, so state set in the body is applied
    // inside an open pass.
    const auto pass = [&](const std::function<void()>& body) {
        UINT passes;
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
        body();
        effect->EndPass();
        effect->End();
    };
    const auto left = [&] { return readBackBuffer(device)[16 * 32 + 4]; };
    const auto right = [&] { return readBackBuffer(device)[16 * 32 + 28]; };
    const D3DXVECTOR4 translucent(1, 1, 1, 0.25f);
    effect->SetVector("Color", &translucent);

    // Alpha test: 0.25 (64) against references 128 and 32.
    for (DWORD reference : {128u, 32u}) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        pass([&] {
            device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            device->SetRenderState(D3DRS_ALPHAREF, reference);
            device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
            drawHalf(device, true, 0.5f);
        });
        // Alpha is masked off because the drawn alpha is 0.25, not the cleared 0xFF.
        EXPECT_EQ(left() & 0xFFFFFF, reference == 128 ? 0u : 0xFFFFFFu) << reference;
    }

    // Scissor: only the right half of a full-screen draw lands.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    pass([&] {
        // The rect spans columns 16..32 and all rows, the right half of the 32x32 target.
        const RECT scissor = {16, 0, 32, 32};
        device->SetScissorRect(&scissor);
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        drawHalf(device, true, 0.5f);
        drawHalf(device, false, 0.5f);
    });
    EXPECT_EQ(left() & 0xFFFFFF, 0u);
    EXPECT_EQ(right() & 0xFFFFFF, 0xFFFFFFu);

    // Stencil: mark the left half, then draw everywhere the mark is.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    pass([&] {
        device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
        device->SetRenderState(D3DRS_STENCILREF, 1);
        // The first draw writes only stencil, with colour writes off. The later draws test EQUAL 1
        // and keep the stencil, so just the marked left half is coloured.
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
        drawHalf(device, true, 0.5f);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
        drawHalf(device, true, 0.5f);
        drawHalf(device, false, 0.5f);
    });
    EXPECT_EQ(left() & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(right() & 0xFFFFFF, 0u);

    // Depth: a nearer draw hides a farther one drawn after it.
    const D3DXVECTOR4 red(1, 0, 0, 1), green(0, 1, 0, 1);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    effect->SetVector("Color", &red);
    // Red at depth 0.25 fills the left half. Green at 0.75 then fails the depth test there, but
    // passes on the right, where the clear left depth 1.0.
    pass([&] { drawHalf(device, true, 0.25f); });
    effect->SetVector("Color", &green);
    pass([&] {
        drawHalf(device, true, 0.75f);
        drawHalf(device, false, 0.75f);
    });
    EXPECT_EQ(left(), 0xFFFF0000u);
    EXPECT_EQ(right(), 0xFF00FF00u);
    effect->Release();
}

}  // namespace

namespace {

TEST_F(D3dxTest, SamplerAddressModesAndFilters)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    // Texel 0 is red and texel 1 is green.
    static_cast<D3DCOLOR*>(locked.pBits)[0] = 0xFFFF0000;
    static_cast<D3DCOLOR*>(locked.pBits)[1] = 0xFF00FF00;
    texture->UnlockRect(0);
    // The effect names no sampler states, so the device's states apply.
    const char* const sampleAt = R"(bfx 1
@param texture2D Tex
@param float4 Where = 0 0 0 0
@technique TSample
)" D3D9_TEST_SCREEN_PASS R"(void main() { COLOR0 = texture(Tex, Where.xy); }
@end
)";
    ID3DXEffect* effect = makeEffect(device, sampleAt);
    ASSERT_NE(effect, nullptr);
    effect->SetTexture("Tex", texture);
    struct Case {
        DWORD address;
        DWORD filter;
        float u;
        D3DCOLOR expected;
    };
    // WRAP takes u = 1.25 to 0.25, texel 0, red. CLAMP takes it to 1.0, texel 1, green. MIRROR
    // takes it to 0.75, texel 1, green. LINEAR at u = 0.5 lies halfway between the texel centres
    // 0.25 and 0.75, so red and green are each about 128.
    const Case cases[] = {
        {D3DTADDRESS_WRAP, D3DTEXF_POINT, 1.25f, 0xFFFF0000},
        {D3DTADDRESS_CLAMP, D3DTEXF_POINT, 1.25f, 0xFF00FF00},
        {D3DTADDRESS_MIRROR, D3DTEXF_POINT, 1.25f, 0xFF00FF00},
        {D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, 0.5f, 0xFF808000},
    };
    for (const Case& c : cases) {
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
        const D3DXVECTOR4 where(c.u, 0.5f, 0, 0);
        effect->SetVector("Where", &where);
        drawQuadWith(device, effect);
        const D3DCOLOR got = readBackBuffer(device)[16 * 32 + 16];
        // Only red and green are compared, with one step of tolerance for the halfway blend.
        EXPECT_NEAR(channel(got, 16), channel(c.expected, 16), 1) << c.address << "/" << c.filter;
        EXPECT_NEAR(channel(got, 8), channel(c.expected, 8), 1) << c.address << "/" << c.filter;
    }
    effect->SetTexture("Tex", nullptr);
    texture->Release();
    effect->Release();
}

}  // namespace

namespace {

TEST_F(D3dxTest, ArrayParametersReachTheProgram)
{
    // Tests float4 and float4x4 arrays and a bool. The fragment outputs Palette[2], and the vertex
    // program picks a bone matrix by UseSecond.
    const char* const arrays = R"(bfx 1
@param float4 Palette[3]
@param float4x4 Bones[2]
@param bool UseSecond = false
@technique TArrays
@pass P0
@state CullMode = None
@state ZEnable = False
@vertex
in vec3 POSITION;
void main() { gl_Position = vec4(POSITION, 1.0) * Bones[UseSecond ? 1 : 0]; }
@end
@fragment
void main() { COLOR0 = Palette[2]; }
@end
)";
    ID3DXEffect* effect = makeEffect(device, arrays);
    ASSERT_NE(effect, nullptr);
    const D3DXVECTOR4 palette[3] = {D3DXVECTOR4(1, 0, 0, 1), D3DXVECTOR4(0, 1, 0, 1), D3DXVECTOR4(0, 0, 1, 1)};
    EXPECT_EQ(effect->SetVectorArray("Palette", palette, 3), D3D_OK);
    // Bone 1 squeezes the quad into the right half.
    const D3DXMATRIX bones[2] = {D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
                                 D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1)};
    EXPECT_EQ(effect->SetMatrixArray("Bones", bones, 2), D3D_OK);
    effect->SetBool("UseSecond", TRUE);
    BOOL flag = FALSE;
    effect->GetBool("UseSecond", &flag);
    EXPECT_EQ(flag, TRUE);
    D3DXPARAMETER_DESC desc = {};
    effect->GetParameterDesc("Bones", &desc);
    EXPECT_EQ(desc.Elements, 2u);
    // Two 4x4 float matrices are 2 * 16 * 4 = 128 bytes.
    EXPECT_EQ(desc.Bytes, 128u);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    drawQuadWith(device, effect);
    const std::vector<D3DCOLOR> pixels = readBackBuffer(device);
    // The left half stays black, and the right half shows Palette[2], which is blue.
    EXPECT_EQ(pixels[16 * 32 + 4], 0xFF000000u);
    EXPECT_EQ(pixels[16 * 32 + 28], 0xFF0000FFu);
    effect->Release();
}

}  // namespace
