// The effect renderer: draws effect tags on the render thread with the
// effect shader ("system/shader/effect.bfx") and one sub-renderer per
// element type, each filling dynamic vertex buffers batch by batch.
//
// Entry points for the frame draw: EffectRenderer::create at the renderer's
// start-up and EffectRenderer::destroy at its end (main thread, render
// thread not running); drawTag for one effect tag, drawTags for the effect
// tags of a pass list (render thread, visible counts set by culling).
#pragma once

#include "qeDebug.h"
#include "qeEffect.h"
#include "qeMath.h"
#include "qeRender.h"
#include "qeRenderParts.h"
#include "qeSingleton.h"
#include "qeTypes.h"

#include "d3d9Types.h"
#include "d3dx9.h"

#include <string>
#include <vector>

namespace qe::module { class Texture; }

namespace qe::render {

struct PassView;

class ShaderEffect {
public:
    enum Technique { TPointSprite = 0, TPointSpriteQuad = 1, TQuad = 2, T2DSprite = 3, TechniqueCount = 4 };
    enum Parameter { World, View, Proj, ViewProj, MaterialColor, ScreenSize, TexColor, ParameterCount };

    ShaderEffect() = default;
    ~ShaderEffect() { unload(); }
    ShaderEffect(const ShaderEffect&) = delete;
    ShaderEffect& operator=(const ShaderEffect&) = delete;

    // Compiles the effect file; false leaves the shader without techniques.
    b32 load(const std::string& path);
    void unload();
    b32 isLoaded() const { return effect_ != nullptr; }
    // Begins the effect and one pass; false: nothing may be drawn.
    b32 begin(u32 pass);
    void end();

    void setMatrices(const math::Matrix& view, const math::Matrix& projection);
    // Null means the default white texture.
    void setTexture(module::Texture* texture);
    void setScreenSize(s32 width, s32 height);
    void setMaterialColor(const ColorFloat& color);
    void selectTechnique(s32 index);

private:
    d3dx::ID3DXEffect* effect_ = nullptr;
    module::Texture* defaultTexture_ = nullptr;
    d3dx::D3DXHANDLE techniques_[TechniqueCount] = {};
    d3dx::D3DXHANDLE parameters_[ParameterCount] = {};
};

// A dynamic vertex buffer of quads with a fixed index buffer (two triangles
// per quad).
class QuadRenderUnit {
public:
    QuadRenderUnit() = default;
    virtual ~QuadRenderUnit() { release(); }
    QuadRenderUnit(const QuadRenderUnit&) = delete;
    QuadRenderUnit& operator=(const QuadRenderUnit&) = delete;

    // `elements` null = the sprite format (position, colour, one UV pair).
    b32 create(u32 quads, const d3d9::D3DVERTEXELEMENT9* elements = nullptr);
    // Locks `vertices` vertices from the start with discard (0 = all); null
    // when more than the capacity are asked for or the lock fails.
    void* lockVertices(u32 vertices);
    void unlock();
    void bind();
    void draw(u32 quads);
    void release();

    u32 getCapacity() const { return capacity_; }
    u32 getVertexSize() const { return vertexSize_; }

private:
    d3d9::IDirect3DVertexDeclaration9* declaration_ = nullptr;
    d3d9::IDirect3DVertexBuffer9* vertices_ = nullptr;
    d3d9::IDirect3DIndexBuffer9* indices_ = nullptr;
    u32 fvf_ = 0;
    u32 vertexSize_ = 0;
    u32 capacity_ = 0;
};

namespace effect {

// Vertex records of the buffers.
struct SpriteVertex {
    f32 x, y, z;
    u32 color;
    f32 u, v;
};
static_assert(sizeof(SpriteVertex) == 24);

struct PointQuadVertex {
    f32 x, y, z;
    u32 color;
    f32 u, v, offsetX, offsetY;
};
static_assert(sizeof(PointQuadVertex) == 32);

struct RibbonVertex {
    f32 x, y, z;
    f32 nx, ny, nz;
    u32 color;
    f32 u, v;
};
static_assert(sizeof(RibbonVertex) == 36);

// D3DCOLOR of a colour: each component clamped to 0..1, times 255,
// truncated; `halve` first halves each component (point and 2D sprites).
u32 packColor(const ColorFloat& color, bool halve);

// Vertex generation of each element kind, shared by the draws and tests.
void writePointQuad(const SpritePointElement& element, PointQuadVertex out[4]);
void writeDirSprite(const SpriteDirElem& element, const math::Vector3& facing, SpriteVertex out[4]);
// `aspect` is the render target's width / height.
void write2DSprite(const Sprite2DElem& element, f32 aspect, SpriteVertex out[4]);

// The shared start of a tag's draw: matrices of the pass view, the tag's
// texture, the client area's size and the tag's colour.
void beginTagDraw(const TagEffect& tag, ShaderEffect& shader, const PassView& view);

// Walks the tag's instances in batches of at most `batchQuads`: `write`
// turns each element into four vertices of the locked batch, and each batch
// is drawn with `technique`. Never more elements than the vertices locked;
// a visible count that the instances do not match is reported.
template <class Vertex, class Write>
void drawQuadBatches(const TagEffect& tag, QuadRenderUnit& quads, u32 batchQuads, ShaderEffect& shader,
                     s32 technique, Write write)
{
    s64 remaining = tag.visibleCount;
    const TagBase::InstanceNodeBase* node = tag.firstInstance;
    while (node) {
        const u32 count = remaining > 0 && remaining < batchQuads ? static_cast<u32>(remaining) : batchQuads;
        auto* vertices = static_cast<Vertex*>(quads.lockVertices(count * 4));
        if (!QE_CHECK(vertices != nullptr, "エフェクト用頂点のロックに失敗")) return;
        u32 written = 0;
        for (; node && written < count; node = node->next, ++written, --remaining)
            write(*static_cast<const InstanceNodeEffect*>(node)->element, vertices + 4 * written);
        quads.unlock();
        quads.bind();
        if (getShaderModel() >= 2) shader.selectTechnique(technique);
        if (shader.begin(0)) {
            quads.draw(written);
            shader.end();
        }
    }
    if (remaining != 0) QE_FAIL("表示数が合わない");
}

class EffectRenderSub {
public:
    virtual b32 init() = 0;
    virtual void term() = 0;
    virtual void draw(const TagEffect& tag, ShaderEffect& shader, const PassView& view) = 0;
    virtual ~EffectRenderSub() = default;
};

class EffectRenderSpritePoint : public EffectRenderSub {
public:
    static constexpr u32 kBatchQuads = 10000;
    b32 init() override;
    void term() override;
    void draw(const TagEffect& tag, ShaderEffect& shader, const PassView& view) override;

private:
    QuadRenderUnit quads_;
};

class EffectRenderSpriteDir : public EffectRenderSub {
public:
    static constexpr u32 kBatchQuads = 5000;
    b32 init() override;
    void term() override;
    void draw(const TagEffect& tag, ShaderEffect& shader, const PassView& view) override;

private:
    QuadRenderUnit quads_;
};

class EffectRender2DSprite : public EffectRenderSub {
public:
    static constexpr u32 kBatchQuads = 200;
    b32 init() override;
    void term() override;
    void draw(const TagEffect& tag, ShaderEffect& shader, const PassView& view) override;

private:
    QuadRenderUnit quads_;
};

class EffectRenderQuad : public EffectRenderSub {
public:
    static constexpr u32 kBatchElements = 512;
    b32 init() override;
    void term() override;
    void draw(const TagEffect& tag, ShaderEffect& shader, const PassView& view) override;

private:
    d3d9::IDirect3DVertexDeclaration9* declaration_ = nullptr;
    d3d9::IDirect3DVertexBuffer9* vertices_ = nullptr;
    d3d9::IDirect3DIndexBuffer9* indices_ = nullptr;
    std::vector<const QuadElement*> batch_;  // kept between draws
};

// Fills one ribbon batch: `elements` of the batch (the first has no
// previous element), `next` the element after it in the chain (or null),
// `firstIndex` the index of the batch's first element in the whole ribbon.
void writeRibbon(const std::vector<const QuadElement*>& elements, const QuadElement* next, u32 firstIndex,
                 u32 visibleCount, RibbonVertex* out);

class EffectRenderer : public system::SystemBase, public Singleton<EffectRenderer> {
public:
    EffectRenderer() = default;
    ~EffectRenderer();

    // The renderer's start-up and end: create and initialise, terminate and delete.
    static b32 create();
    static void destroy();

    b32 init(const EngineInitParams* params) override;
    void term() override;

    void drawTag(const TagEffect& tag, const PassView& view);
    // Every effect tag of a pass list.
    void drawTags(const std::vector<TagBase*>& tags, const PassView& view);

    ShaderEffect& getShader() { return shader_; }

private:
    ShaderEffect shader_;
    EffectRenderSub* subs_[EffectTypeCount] = {};
};

// This renderer as the frame's effect piece: its start and end, and the
// effect tags of the pass lists.
EffectTagRenderer& effectTagRenderer();

}  // namespace effect
}  // namespace qe::render
