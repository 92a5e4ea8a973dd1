// The anti-aliasing object: morphological anti-aliasing of a finished frame
// in three full-screen passes (edge detection, blending weights from the
// area and search tables, neighbourhood blending). Created once for the
// render size; the filter system sets its edge threshold before every use.
#pragma once

#include "d3d9Types.h"
#include "qeAntiAliasTables.h"
#include "qeFilterShaderSystem.h"
#include "qeShader.h"
#include "qeTypes.h"

namespace qe::module { class Texture; }
namespace qe::resource { class Texture; }

namespace qe::render::post {

// The effect and the tables under the resource root.
inline constexpr const char* AntiAliasEffectPath = "system/filter/SMAA.bfx";
inline constexpr const char* AntiAliasAreaPath = "system/texture/aa_area.dds";
inline constexpr const char* AntiAliasSearchPath = "system/texture/aa_search.dds";

class AntiAlias : public AntiAliasing {
public:
    // Edge sources: luma or colour of the image, or the depth texture.
    enum EdgeMode : s32 { EdgeLuma = 0, EdgeColor = 1, EdgeDepth = 2 };

    // Null when the effect (resource root + path), the tables or the two
    // working targets cannot be had.
    static AntiAlias* create(const char* effectPath, s32 width, s32 height, aa::Preset preset = aa::Preset::High);
    ~AntiAlias() override;
    AntiAlias(const AntiAlias&) = delete;
    AntiAlias& operator=(const AntiAlias&) = delete;

    // The three passes; each draws the whole target and answers whether it ran.
    bool detectEdges(s32 edgeMode, module::Texture* input);
    bool computeBlendingWeights();
    bool blendNeighborhood(module::Texture* source, d3d9::IDirect3DSurface9* destination);

    // The filter system's interface: threshold, declaration, the three passes.
    void setEdgeThreshold(f32 edgeThreshold) override { threshold = edgeThreshold; }
    void setVertexDeclaration() override;
    b32 run(s32 edgeMode, module::Texture* edgeInput, module::Texture* source,
            module::Texture* destination) override;

    // The preset's threshold becomes the edge threshold.
    void setPreset(aa::Preset preset);
    aa::Preset getPreset() const { return preset_; }
    s32 getMaxSearchSteps() const { return maxSearchSteps_; }

    d3d9::IDirect3DVertexDeclaration9* getVertexDeclaration() const { return declaration_; }
    module::Texture* getEdgesTexture() const { return edges_; }
    module::Texture* getBlendTexture() const { return blend_; }
    s32 getWidth() const { return width_; }
    s32 getHeight() const { return height_; }

    f32 threshold = 0.1f;  // edge threshold

private:
    enum Param { TexColor, TexEdges, TexArea, TexSearch, TexBlend, PixelSize, Threshold, SearchSteps, ParamCount };
    enum Technique { TEdgeDetection, TBlendingWeight, TNeighborhoodBlending, TechniqueCount };

    AntiAlias(s32 width, s32 height) : width_(width), height_(height) {}
    bool load(const char* effectPath);
    // One pass of a technique over the whole surface bound as render target 0.
    bool drawPass(Technique technique, u32 pass, d3d9::IDirect3DSurface9* target);

    ShaderInterface shader_;
    d3dx::D3DXHANDLE params_[ParamCount] = {};
    d3dx::D3DXHANDLE techniques_[TechniqueCount] = {};
    d3d9::IDirect3DVertexDeclaration9* declaration_ = nullptr;
    resource::Texture* area_ = nullptr;
    resource::Texture* search_ = nullptr;
    module::Texture* edges_ = nullptr;
    module::Texture* blend_ = nullptr;
    s32 width_;
    s32 height_;
    aa::Preset preset_ = aa::Preset::High;
    s32 maxSearchSteps_ = 16;
};

// The whole anti-aliasing step: edges from `edgeSource` (the depth texture in
// edge mode 2, else the image), the image `input` anti-aliased into level 0
// of `output`. False when nothing was written (no object, a missing texture
// or a pass that could not run).
b32 applySMAA(AntiAlias* object, module::Texture* edgeSource, module::Texture* output, module::Texture* input,
              s32 edgeMode, f32 threshold);

// The filter system's maker of the object for the render size.
AntiAliasing* makeAntiAliasing(u32 width, u32 height);

}  // namespace qe::render::post
