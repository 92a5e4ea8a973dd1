// The graphics layer's draw path against raw GL on the same driver.
//
// 1. A mesh-shader-shaped effect draw (10 float4x4, a palette of 40 matrices,
//    20 float4, 8 textures, a 12-triangle mesh) through ID3DXEffect and
//    DrawIndexedPrimitive, against the same program, mesh and uniform updates
//    issued as raw GL, at 1,000 and 5,000 draws a frame. Materials change
//    every 10 draws; every other material is skinned and sets its palette at
//    every draw. Goal: at most 1.3x.
// 2. Eight quads locked with D3DLOCK_NOOVERWRITE into a dynamic vertex buffer
//    and drawn, with a 1 MB buffer against a 6 KB one; and each batch locked
//    with D3DLOCK_DISCARD, a 1,250 KB buffer against a 6 KB one. Goal: at
//    most 1.3x.
// 3. A headless frame (clear and Present) as a share of the 16.67 ms budget.
//
// Each frame ends with glFinish, so both sides pay for the drawing they asked
// for. llvmpipe rasterises on the calling thread (LP_NUM_THREADS=0 unless set),
// so the figures do not depend on how busy the other cores are.
#include "benchRatio.h"
#include "d3d9.h"
#include "d3d9Internal.h"
#include "d3dx9.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <map>
#include <string>
#include <vector>

using namespace d3d9;
using namespace d3dx;

namespace {

// kMaterialRun is how many consecutive draws share a material; kTarget is the side of the square
// back buffer and framebuffer both sides draw into.
constexpr int kMatrices = 10;
constexpr int kPalette = 40;
constexpr int kVectors = 20;
constexpr int kTextures = 8;
constexpr int kMaterials = 2;
constexpr int kMaterialRun = 10;
constexpr UINT kTarget = 32;
constexpr double kFrameBudgetSeconds = 1.0 / 60.0;

// Index 0, World, changes at every draw; the other nine are set once per frame.
const char* const kMatrixNames[kMatrices] = {"World",       "View",         "Projection", "ViewProjection",
                                             "WorldView",   "LightView",    "LightProj",  "ShadowMatrix",
                                             "PrevViewProj", "InverseView"};

// The field order fixes the byte offsets 0, 12, 24, 32 and 48 that both the D3D declaration and
// the glVertexAttribPointer calls use; changing it means changing both.
struct MeshVertex {
    float position[3];
    float normal[3];
    float uv[2];
    float weights[4];
    BYTE indices[4];
};

// The vertex stage reads every parameter, so none is optimised away.
const char* const kVertexBody = R"(
in vec3 POSITION;
in vec3 NORMAL;
in vec2 TEXCOORD0;
in vec4 BLENDWEIGHT;
in vec4 BLENDINDICES;
out vec2 vUv;
out vec4 vTint;
void main()
{
    ivec4 bone = ivec4(BLENDINDICES);
    mat4 skin = Palette[bone.x] * BLENDWEIGHT.x + Palette[bone.y] * BLENDWEIGHT.y +
                Palette[bone.z] * BLENDWEIGHT.z + Palette[bone.w] * BLENDWEIGHT.w;
    vec4 p = vec4(POSITION, 1.0) * skin * World;
    vec4 extra = p * View * LightView * LightProj * ShadowMatrix * PrevViewProj * InverseView * WorldView;
    gl_Position = p * ViewProjection * Projection + extra * 1e-6;
    vec4 tint = vec4(NORMAL, 1.0);
    for (int i = 0; i < 20; ++i) tint += Vectors[i] * 0.01;
    vTint = tint;
    vUv = TEXCOORD0;
}
)";

// Sampling all eight textures keeps every sampler live in the linked program.
const char* const kFragmentBody = R"(
in vec2 vUv;
in vec4 vTint;
void main()
{
    COLOR0 = vTint * (texture(T0, vUv) + texture(T1, vUv) + texture(T2, vUv) + texture(T3, vUv) +
                      texture(T4, vUv) + texture(T5, vUv) + texture(T6, vUv) + texture(T7, vUv));
}
)";

// Vectors0..19 as one GLSL array would be one upload; the effect has 20 named
// float4 parameters, so both sides see them as 20 uniforms.
std::string vectorDeclarations(bool effect)
{
    // With effect set it emits "@param float4 V0" lines for the effect text, otherwise "uniform
    // vec4 V0;" lines for raw GLSL.
    std::string text;
    for (int i = 0; i < kVectors; ++i)
        text += effect ? "@param float4 V" + std::to_string(i) + "\n" : "uniform vec4 V" + std::to_string(i) + ";\n";
    return text;
}

std::string vectorSum()
{
    // Produces "vec4 Vectors[20] = vec4[20](V0, V1, …, V19);" so the body can index Vectors while
    // the uniforms stay separate.
    std::string text = "vec4 Vectors[20] = vec4[20](";
    for (int i = 0; i < kVectors; ++i) text += (i ? ", V" : "V") + std::to_string(i);
    return text + ");\n";
}

std::string withVectors(const char* body)
{
    std::string text = body;
    const std::string marker = "    vec4 tint";
    // The declaration goes in just before the "    vec4 tint" line of kVertexBody; if that marker
    // were absent, find would return npos and insert would throw std::out_of_range.
    text.insert(text.find(marker), "    " + vectorSum());
    return text;
}

std::string effectText()
{
    // Builds the effect in order: header, the ten matrices, the palette, the twenty vectors, the
    // eight textures each bound to the unit of its index, then one technique with one pass whose
    // states match the raw side's disabled culling and depth test, and the two stages.
    std::string text = "bfx 1\n";
    for (const char* name : kMatrixNames) text += std::string("@param float4x4 ") + name + "\n";
    text += "@param float4x4 Palette[40]\n";
    text += vectorDeclarations(true);
    for (int i = 0; i < kTextures; ++i)
        text += "@param texture2D T" + std::to_string(i) + " Unit=" + std::to_string(i) + " MinFilter=Linear MagFilter=Linear\n";
    text += "@technique Mesh\n@pass P0\n@state CullMode = None\n@state ZEnable = False\n";
    text += "@vertex\n" + withVectors(kVertexBody) + "@end\n@fragment\n" + kFragmentBody + "@end\n";
    return text;
}

// Six faces of four vertices give 24 vertices and 36 indices, which is 12 triangles; both sides'
// draw calls hard-code these counts.
struct Cube {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint16_t> indices;
    Cube()
    {
        for (int face = 0; face < 6; ++face) {
            // Faces come in pairs per axis, the even one on the positive side; face 3 has axis 1
            // and sign −1, so its four corners lie in the plane y = −0.5.
            const int axis = face / 2;
            const float sign = face % 2 ? -1.0f : 1.0f;
            const auto base = std::uint16_t(vertices.size());
            for (int corner = 0; corner < 4; ++corner) {
                MeshVertex v = {};
                const float a = corner & 1 ? 0.5f : -0.5f, b = corner & 2 ? 0.5f : -0.5f;
                v.position[axis] = 0.5f * sign;
                v.position[(axis + 1) % 3] = a;
                v.position[(axis + 2) % 3] = b;
                v.normal[axis] = sign;
                v.uv[0] = a + 0.5f;
                v.uv[1] = b + 0.5f;
                v.weights[0] = 0.75f;
                v.weights[1] = 0.25f;
                // Bone indices range over corner × 3 (0 to 9) and face × 5 (0 to 25), both inside
                // the 40-matrix palette; the weights sum to 1, and the two unused slots have
                // weight and index 0.
                v.indices[0] = BYTE(corner * 3);
                v.indices[1] = BYTE(face * 5);
                vertices.push_back(v);
            }
            for (int i : {0, 1, 2, 2, 1, 3}) indices.push_back(std::uint16_t(base + i));
        }
    }
};

// What both sides draw: the same matrices, vectors and textures' pixels.
struct Scene {
    Cube cube;
    D3DXMATRIX frameMatrices[kMatrices];
    std::vector<D3DXMATRIX> worlds;
    D3DXMATRIX palettes[kMaterials][kPalette];
    D3DXVECTOR4 vectors[kMaterials][kVectors];
    std::uint32_t pixels[kMaterials][kTextures][16];

    Scene()
    {
        for (D3DXMATRIX& m : frameMatrices) D3DXMatrixScaling(&m, 0.5f, 0.5f, 0.5f);
        // One world matrix per draw at the largest argument; frame(draws) indexes worlds[i], so
        // draws must stay at or below 5,000.
        for (int i = 0; i < 5000; ++i) {
            D3DXMATRIX world;
            D3DXMatrixTranslation(&world, std::sin(float(i)) * 0.8f, std::cos(float(i) * 0.7f) * 0.8f, 0.5f);
            worlds.push_back(world);
        }
        for (int m = 0; m < kMaterials; ++m) {
            for (int b = 0; b < kPalette; ++b) D3DXMatrixRotationZ(&palettes[m][b], float(b + m) * 0.01f);
            for (int v = 0; v < kVectors; ++v) vectors[m][v] = D3DXVECTOR4(float(m), float(v) * 0.1f, 0.5f, 1.0f);
            // All 16 texels of a texture share one colour; material 1, texture 3 gives 0xFF000000
            // | (0x404040 + 0x30) = 0xFF404070.
            for (int t = 0; t < kTextures; ++t)
                for (std::uint32_t& p : pixels[m][t]) p = 0xFF000000u | std::uint32_t(m * 0x404040 + t * 0x10);
        }
    }
};

Scene& scene()
{
    // Built on first use and shared, so both sides upload identical matrices, vectors and pixels.
    static Scene s;
    return s;
}

IDirect3DDevice9* createDevice()
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = kTarget;
    pp.BackBufferHeight = kTarget;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* device = nullptr;
    // Both sides create their device this way, each getting a 32 × 32 windowed back buffer with a
    // D24S8 depth-stencil surface.
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device);
    d3d->Release();
    return device;
}

// --- through the layer ------------------------------------------------------

struct LayerSide {
    IDirect3DDevice9* device = createDevice();
    ID3DXEffect* effect = nullptr;
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DTexture9* textures[kMaterials][kTextures] = {};
    D3DXHANDLE matrices[kMatrices] = {}, palette = nullptr, vectors[kVectors] = {}, samplers[kTextures] = {};

    LayerSide()
    {
        Scene& s = scene();
        const std::string text = effectText();
        ID3DXBuffer* errors = nullptr;
        if (FAILED(D3DXCreateEffect(device, text.data(), UINT(text.size()), nullptr, nullptr, 0, nullptr, &effect,
                                    &errors))) {
            // On a failed effect build the compiler's error text is printed, if any, and the
            // benchmark exits with status 1.
            std::fprintf(stderr, "benchDraw: %s\n", errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
            std::exit(1);
        }
        for (int i = 0; i < kMatrices; ++i) matrices[i] = effect->GetParameterByName(nullptr, kMatrixNames[i]);
        palette = effect->GetParameterByName(nullptr, "Palette");
        for (int i = 0; i < kVectors; ++i)
            vectors[i] = effect->GetParameterByName(nullptr, ("V" + std::to_string(i)).c_str());
        for (int i = 0; i < kTextures; ++i)
            samplers[i] = effect->GetParameterByName(nullptr, ("T" + std::to_string(i)).c_str());

        const UINT vertexBytes = UINT(s.cube.vertices.size() * sizeof(MeshVertex));
        device->CreateVertexBuffer(vertexBytes, 0, 0, D3DPOOL_MANAGED, &vertices, nullptr);
        void* data = nullptr;
        vertices->Lock(0, 0, &data, 0);
        std::memcpy(data, s.cube.vertices.data(), vertexBytes);
        vertices->Unlock();
        // Two bytes per 16-bit index.
        const UINT indexBytes = UINT(s.cube.indices.size() * 2);
        device->CreateIndexBuffer(indexBytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr);
        indices->Lock(0, 0, &data, 0);
        std::memcpy(data, s.cube.indices.data(), indexBytes);
        indices->Unlock();
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
            {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
            {0, 32, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_BLENDWEIGHT, 0},
            {0, 48, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0},
            D3DDECL_END(),
        };
        device->CreateVertexDeclaration(elements, &declaration);
        for (int m = 0; m < kMaterials; ++m) {
            for (int t = 0; t < kTextures; ++t) {
                device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[m][t], nullptr);
                D3DLOCKED_RECT locked = {};
                textures[m][t]->LockRect(0, &locked, nullptr, 0);
                for (int y = 0; y < 4; ++y)
                    std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, &s.pixels[m][t][y * 4], 16);
                textures[m][t]->UnlockRect(0);
            }
        }
    }

    void frame(int draws)
    {
        Scene& s = scene();
        device->SetVertexDeclaration(declaration);
        device->SetStreamSource(0, vertices, 0, sizeof(MeshVertex));
        device->SetIndices(indices);
        // Starts at 1 because World, index 0, is set at every draw below.
        for (int i = 1; i < kMatrices; ++i) effect->SetMatrix(matrices[i], &s.frameMatrices[i]);
        UINT passes = 0;
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
        for (int i = 0; i < draws; ++i) {
            // Materials alternate in runs of ten: draws 0 to 9 use material 0, draws 10 to 19
            // material 1, draws 20 to 29 material 0 again.
            const int material = (i / kMaterialRun) % kMaterials;
            // Vectors and textures change only at the start of each run, as on the raw side.
            if (i % kMaterialRun == 0) {
                for (int v = 0; v < kVectors; ++v) effect->SetVector(vectors[v], &s.vectors[material][v]);
                for (int t = 0; t < kTextures; ++t) effect->SetTexture(samplers[t], textures[material][t]);
            }
            effect->SetMatrix(matrices[0], &s.worlds[size_t(i)]);
            // Only material 1 uploads its palette, and it does so at every draw; material 0 draws
            // with whatever palette was set last.
            if (material == 1) effect->SetMatrixArray(palette, s.palettes[material], kPalette);
            // Changes made after BeginPass reach the device only through CommitChanges, so it must
            // come before every draw.
            effect->CommitChanges();
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 24, 0, 12);
        }
        effect->EndPass();
        effect->End();
        glFinish();
    }
};

// --- raw GL -----------------------------------------------------------------

GLuint compile(GLenum stage, const std::string& source)
{
    const GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "benchDraw: raw shader: %s\n", log);
        std::exit(1);
    }
    return shader;
}

// The same program (the effect's stages as the layer wraps them), mesh and
// uploads on a context of its own (a second device's).
struct RawSide {
    IDirect3DDevice9* device = createDevice();
    GLuint program = 0, vao = 0, vbo = 0, ibo = 0, fbo = 0, colour = 0;
    GLuint textures[kMaterials][kTextures] = {};
    GLint matrices[kMatrices] = {}, palette = -1, vectors[kVectors] = {};

    // A device call on this side's device, used to bind its context before the raw GL calls; the
    // cleared colour is not read.
    void makeCurrent() { device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0); }

    RawSide()
    {
        makeCurrent();
        Scene& s = scene();
        std::string declarations;
        for (const char* name : kMatrixNames) declarations += std::string("uniform mat4 ") + name + ";\n";
        declarations += "uniform mat4 Palette[40];\n" + vectorDeclarations(false);
        for (int i = 0; i < kTextures; ++i) declarations += "uniform sampler2D T" + std::to_string(i) + ";\n";
        const std::string vs = d3d9::detail::wrapVertexSource(declarations, withVectors(kVertexBody));
        const std::string fs = d3d9::detail::wrapFragmentSource(declarations, kFragmentBody);
        program = glCreateProgram();
        glAttachShader(program, compile(GL_VERTEX_SHADER, vs));
        glAttachShader(program, compile(GL_FRAGMENT_SHADER, fs));
        glLinkProgram(program);
        glUseProgram(program);
        for (int i = 0; i < kMatrices; ++i) matrices[i] = glGetUniformLocation(program, kMatrixNames[i]);
        palette = glGetUniformLocation(program, "Palette");
        for (int i = 0; i < kVectors; ++i) vectors[i] = glGetUniformLocation(program, ("V" + std::to_string(i)).c_str());
        // Sampler Ti is bound to texture unit i, matching the effect's Unit=i.
        for (int i = 0; i < kTextures; ++i) glUniform1i(glGetUniformLocation(program, ("T" + std::to_string(i)).c_str()), i);

        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(s.cube.vertices.size() * sizeof(MeshVertex)), s.cube.vertices.data(),
                     GL_STATIC_DRAW);
        glGenBuffers(1, &ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(s.cube.indices.size() * 2), s.cube.indices.data(),
                     GL_STATIC_DRAW);
        const auto input = [&](const char* name, GLint size, GLenum type, size_t offset) {
            const GLint location = glGetAttribLocation(program, name);
            // Attributes the linker dropped report −1 and are skipped, not enabled.
            if (location < 0) return;
            glEnableVertexAttribArray(GLuint(location));
            glVertexAttribPointer(GLuint(location), size, type, GL_FALSE, sizeof(MeshVertex),
                                  reinterpret_cast<const void*>(offset));
        };
        input("POSITION", 3, GL_FLOAT, 0);
        input("NORMAL", 3, GL_FLOAT, 12);
        input("TEXCOORD0", 2, GL_FLOAT, 24);
        input("BLENDWEIGHT", 4, GL_FLOAT, 32);
        // Unsigned bytes with normalisation off, so the shader sees bone indices 0 to 255 as the
        // UBYTE4 declaration delivers them.
        input("BLENDINDICES", 4, GL_UNSIGNED_BYTE, 48);

        for (int m = 0; m < kMaterials; ++m) {
            glGenTextures(kTextures, textures[m]);
            for (int t = 0; t < kTextures; ++t) {
                glBindTexture(GL_TEXTURE_2D, textures[m][t]);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, s.pixels[m][t]);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                // Each texture has a single level, and capping the level range at 0 keeps it
                // complete under the linear minifying filter.
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            }
        }
        glGenTextures(1, &colour);
        glBindTexture(GL_TEXTURE_2D, colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTarget, kTarget, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        // The layer's back buffer has a depth-stencil surface: so does this target.
        GLuint depth = 0;
        glGenTextures(1, &depth);
        glBindTexture(GL_TEXTURE_2D, depth);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, kTarget, kTarget, 0, GL_DEPTH_STENCIL,
                     GL_UNSIGNED_INT_24_8, nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
        glViewport(0, 0, kTarget, kTarget);
        // Matches the effect pass's CullMode = None and ZEnable = False states.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
    }

    void frame(int draws)
    {
        Scene& s = scene();
        glUseProgram(program);
        glBindVertexArray(vao);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        // Matrices are uploaded from each D3DXMATRIX's first element with the transpose flag set,
        // one call per matrix, as the effect side does with one SetMatrix each.
        for (int i = 1; i < kMatrices; ++i) glUniformMatrix4fv(matrices[i], 1, GL_TRUE, &s.frameMatrices[i]._11);
        for (int i = 0; i < draws; ++i) {
            const int material = (i / kMaterialRun) % kMaterials;
            if (i % kMaterialRun == 0) {
                for (int v = 0; v < kVectors; ++v) glUniform4fv(vectors[v], 1, &s.vectors[material][v].x);
                for (int t = 0; t < kTextures; ++t) {
                    glActiveTexture(GL_TEXTURE0 + GLenum(t));
                    glBindTexture(GL_TEXTURE_2D, textures[material][t]);
                }
            }
            glUniformMatrix4fv(matrices[0], 1, GL_TRUE, &s.worlds[size_t(i)]._11);
            // The 40 palette matrices are contiguous, so a single call uploads the whole array.
            if (material == 1) glUniformMatrix4fv(palette, kPalette, GL_TRUE, &s.palettes[material][0]._11);
            glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
    }
};

LayerSide& layer()
{
    // Created on first call, inside whichever benchmark touches it first, and kept for the rest of
    // the run.
    static LayerSide side;
    return side;
}

RawSide& raw()
{
    static RawSide side;
    return side;
}

// Each side's device takes the context for its run; the other hands it back.
void drawLayer(benchmark::State& state)
{
    raw().device->Present(nullptr, nullptr, nullptr, nullptr);
    const int draws = int(state.range(0));
    for (auto _ : state) layer().frame(draws);
    layer().device->Present(nullptr, nullptr, nullptr, nullptr);
}

void drawRaw(benchmark::State& state)
{
    layer().device->Present(nullptr, nullptr, nullptr, nullptr);
    // The raw side issues GL calls directly, so it must bind its own device's context before
    // timing starts.
    raw().makeCurrent();
    const int draws = int(state.range(0));
    for (auto _ : state) raw().frame(draws);
    raw().device->Present(nullptr, nullptr, nullptr, nullptr);
}

// --- dynamic buffers ----------------------------------------------------------

struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
constexpr int kQuads = 8;
// ScreenVertex is 20 bytes, so a batch is 8 × 4 × 20 = 640 bytes and a frame of 64 batches writes
// 40,960 bytes.
constexpr UINT kBatchBytes = kQuads * 4 * sizeof(ScreenVertex);
constexpr int kBatchesPerFrame = 64;

struct DynamicSide {
    IDirect3DVertexBuffer9* buffer = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    // offset persists across frames, so the ring carries on where the previous frame stopped.
    UINT size = 0, offset = 0;
    bool discardEachBatch = false;  // as the effect renderer: every batch from the start

    DynamicSide(UINT bytes, bool discardEach) : size(bytes), discardEachBatch(discardEach)
    {
        IDirect3DDevice9* device = layer().device;
        device->CreateVertexBuffer(bytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer, nullptr);
        device->CreateIndexBuffer(kQuads * 6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr);
        void* data = nullptr;
        indices->Lock(0, 0, &data, 0);
        auto* index = static_cast<std::uint16_t*>(data);
        for (int q = 0; q < kQuads; ++q)
            for (int i : {0, 1, 2, 2, 1, 3}) *index++ = std::uint16_t(q * 4 + i);
        indices->Unlock();
    }

    void frame()
    {
        IDirect3DDevice9* device = layer().device;
        device->SetVertexDeclaration(nullptr);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        device->SetIndices(indices);
        for (int batch = 0; batch < kBatchesPerFrame; ++batch) {
            DWORD flags = D3DLOCK_NOOVERWRITE;
            // Wraps with a DISCARD when the next batch would overrun: in 6 KB, nine batches fill
            // 5,760 bytes and the tenth (5,760 + 640 > 6,144) restarts at 0, while 1 MB holds
            // 1,638 batches before wrapping.
            if (discardEachBatch || offset + kBatchBytes > size) {
                offset = 0;
                flags = D3DLOCK_DISCARD;
            }
            void* data = nullptr;
            buffer->Lock(offset, kBatchBytes, &data, flags);
            auto* vertex = static_cast<ScreenVertex*>(data);
            for (int q = 0; q < kQuads; ++q) {
                const float x = float(q * 20), y = float(batch % 8 * 20);
                for (int c = 0; c < 4; ++c)
                    *vertex++ = {x + float(c & 1) * 16, y + float(c >> 1) * 16, 0.5f, 1.0f, 0xFF80C040};
            }
            buffer->Unlock();
            // The stream offset points the indices 0 to 31 at the batch just written.
            device->SetStreamSource(0, buffer, offset, sizeof(ScreenVertex));
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kQuads * 4, 0, kQuads * 2);
            offset += kBatchBytes;
        }
        glFinish();
    }
};

void dynamicBuffer(benchmark::State& state)
{
    raw().device->Present(nullptr, nullptr, nullptr, nullptr);
    // 0, 1: a NOOVERWRITE ring in 6 KB and 1 MB; 2, 3: a DISCARD lock of each
    // batch in 6 KB and in the effect renderer's 1,250 KB.
    static DynamicSide sides[4] = {{6 * 1024, false}, {1024 * 1024, false}, {6 * 1024, true}, {1250 * 1024, true}};
    // range(0) comes from DenseRange(0, 3) and picks one of the four buffers.
    DynamicSide& side = sides[state.range(0)];
    for (auto _ : state) side.frame();
    layer().device->Present(nullptr, nullptr, nullptr, nullptr);
}

// --- presentation -------------------------------------------------------------

void presentHeadless(benchmark::State& state)
{
    raw().device->Present(nullptr, nullptr, nullptr, nullptr);
    IDirect3DDevice9* device = layer().device;
    for (auto _ : state) {
        // Clears colour and depth so each frame has some work before Present.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
}

}  // namespace

// Seven repetitions each; the reporter keeps only the medians, which main compares.
BENCHMARK(drawLayer)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(drawRaw)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(dynamicBuffer)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(presentHeadless)->Unit(benchmark::kMicrosecond)->Repetitions(7);

// Medians by name and argument ("drawLayer/1000"), in nanoseconds.
class ArgumentReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Only median aggregate rows without errors are kept, under names such as
            // "dynamicBuffer/2".
            if (run.aggregate_name != "median" || run.error_occurred) continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            // Converts from the run's unit to nanoseconds: a 2.5 ms median becomes 2.5 × 1e9 / 1e3
            // = 2.5e6 ns.
            medians[name] = run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                            benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }
    double median(const std::string& name) const
    {
        const auto found = medians.find(name);
        // A name with no median yields 0, which ratio treats as a missing result.
        return found == medians.end() ? 0.0 : found->second;
    }
    std::map<std::string, double> medians;
};

int main(int argc, char** argv)
{
    // The final 0 keeps any LP_NUM_THREADS already set in the environment.
    setenv("LP_NUM_THREADS", "0", 0);
    // The driver allocates and frees large blocks at every flush; served by
    // fresh mappings, every one of them faults its pages in again, and the run
    // flips between that and heap reuse. Keeping them on the heap holds both
    // sides in the steady state a running game reaches.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    bench::initializeInterleaved(argc, argv);
    ArgumentReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int status = 0;
    const auto ratio = [&](const std::string& over, const std::string& under, const char* what, double goal) {
        const double a = reporter.median(over), b = reporter.median(under);
        // A ratio with either median missing is skipped and leaves the status unchanged.
        if (a <= 0.0 || b <= 0.0) return;
        std::printf("%s: %.3f (goal <= %.2f)\n", what, a / b, goal);
        // Any ratio above its goal makes the process exit with status 1.
        if (a / b > goal) status = 1;
    };
    ratio("drawLayer/1000", "drawRaw/1000", "layer/raw GL, 1,000 effect draws", 1.3);
    ratio("drawLayer/5000", "drawRaw/5000", "layer/raw GL, 5,000 effect draws", 1.3);
    ratio("dynamicBuffer/1", "dynamicBuffer/0", "NOOVERWRITE batches, 1 MB / 6 KB buffer", 1.3);
    ratio("dynamicBuffer/3", "dynamicBuffer/2", "DISCARD batches, 1,250 KB / 6 KB buffer", 1.3);
    const double present = reporter.median("presentHeadless");
    if (present > 0.0)
        std::printf("headless clear + Present / 16.67 ms frame: %.5f (%.1f us)\n", present * 1e-9 / kFrameBudgetSeconds,
                    present * 1e-3);
    return status;
}
