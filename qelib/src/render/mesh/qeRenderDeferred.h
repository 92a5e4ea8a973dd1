// Deferred shading: the opaque pass drawn into a four-target G-buffer by the
// deferred mesh shaders, then the lights added to the scene target one by one
// by the light shader; and the grass extension that makes the forward,
// shadow-caster and deferred mesh shaders sway grass alike. Render thread only.
//
// Whether deferred shading is usable this frame is `isEnableDeferred` of the
// renderer's settings (qeRender.h): the switch is on, the effective shader
// model is at least 3, the device has at least 4 simultaneous render targets
// and a readable depth texture.
#pragma once

#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderParts.h"
#include "qeShader.h"

#include <vector>

namespace qe::module { class Texture; }

namespace qe::render {

class CommandBuffer;
struct View;

// The G-buffer mesh shader.
class ShaderMeshDeferred : public ShaderMesh {
public:
    enum Technique { TNonSkin, TSkin, TNonSkinProj, TSkinProj, TechniqueCount };
    enum Param {
        WorldViewProj, WorldView, World, WorldInverse, View, ViewInverse, Proj, ViewProj, MatrixPalette,
        ShadowViewProj, ShadowViewProjUV, MatrixProj1, MatrixProj2, LightDirection, LightDirectionColor,
        LightPoint, LightColor, LightAtten, LightAmbient, MaterialDiffuse, MaterialAmbient, MaterialSpecular,
        MaterialEmissive, MaterialEnv, SpecularPower, NormalMapFactor, bShadowMap, ShadowMapFetchOffset,
        ShadowParam, TexEnv, TexShadow, TexProj1, TexProj2, TexScroll, FresnelParam, AlphaRef, ParamCount
    };
    enum TextureParam { TexDiffuse, TexNormal, TexSpecular, TexEmissive, TextureParamCount };
    enum GBufferTarget { GDiffuse, GSpecular, GNormal, GEmissive, GBufferCount };

    ShaderMeshDeferred() = default;
    ~ShaderMeshDeferred() override;

    void unload() override;
    bool begin(u32 pass) override { return ShaderInterface::begin(pass); }
    void end() override { ShaderInterface::end(); }
    void setMaterial(const MaterialParam& material) override;
    void setTextures(module::Texture* const (&set)[TagMesh::TextureCount]) override;
    void setTransform(const math::Matrix& world, const PassView& view) override;
    void setMatrixPalette(const math::Matrix* palette) override;
    void selectTechnique(bool skinned, bool shadowMap, bool projection, s32 viewMode) override;
    void setLights(const TagMesh&, const math::Matrix&) override {}
    void setSamplerBias(module::Texture* const (&set)[TagMesh::TextureCount]) override;
    void setProjection(const ProjectionRecord& record) override;

    virtual void initHandles();
    void setShadowTexture(module::Texture* texture);
    void setShadowMapSize(s32 width, s32 height, f32 distanceBias, f32 constantBias);
    void setShadowMatrices(const math::Matrix& view, const math::Matrix& projection, const math::Matrix& uv);

    void setMultiMap(bool on) { multiMap_ = on ? 1 : 0; }
    bool isMultiMap() const { return multiMap_ != 0; }
    d3dx::D3DXHANDLE technique(Technique which) const { return techniques_[which]; }
    d3dx::D3DXHANDLE param(Param which) const { return params_[which]; }

    // The G-buffer and the begun flag (used on the "deferred.bfx" instance).
    module::Texture* gbuffer[GBufferCount] = {};
    // Render targets 0 to 3 as they were before begin: 0 saved, 1 to 3 null.
    TargetBinding savedTargets[GBufferCount];
    b32 begun = 0;

protected:
    d3dx::D3DXHANDLE techniques_[TechniqueCount] = {};
    d3dx::D3DXHANDLE params_[ParamCount] = {};
    d3dx::D3DXHANDLE textures_[TextureParamCount][2] = {};
    b32 multiMap_ = 0;
};

// The light shader: adds the main directional light with the ambient light,
// then each point light, to the scene target from the G-buffer.
class ShaderMeshDeferredLight : public ShaderInterface {
public:
    enum Technique { TDirectional, TPointSphere, TPointPlane, TechniqueCount };
    enum Param {
        TexGDiffuse, TexGSpecular, TexGNormal, TexGEmissive, TexGDepth, TexAO, TexShadow0, TexShadow1,
        LightDirection, LightColor, LightColorAmbient, LightPoint, LightAtten, LightColorGround,
        LightAxisHemisphere, WorldViewProj, ProjectionInv, ViewInverse, LightPos, ShadowMatrix, ShadowParam,
        ShadowMapFetchOffset, ShadowMapSize, UVOffset, AOFactor, ParamCount
    };

    ~ShaderMeshDeferredLight() override;
    void unload() override;

    // Loads "system/shader/lighting.bfx" from the resource root, then the
    // default white texture and the handles; false when the effect does not load.
    b32 init();

    d3dx::D3DXHANDLE technique(Technique which) const { return techniques_[which]; }
    d3dx::D3DXHANDLE param(Param which) const { return params_[which]; }
    module::Texture* white() const;
    // The depth copy's technique and source, and the point lights' cube sampler.
    d3dx::D3DXHANDLE copyDepthTechnique() const { return copyDepthTechnique_; }
    d3dx::D3DXHANDLE copyDepthSource() const { return copyDepthSource_; }
    d3dx::D3DXHANDLE shadowCube() const { return shadowCube_; }

    b32 sphereVolume = 1;

private:
    resource::Texture* white_ = nullptr;
    d3dx::D3DXHANDLE techniques_[TechniqueCount] = {};
    d3dx::D3DXHANDLE params_[ParamCount] = {};
    d3dx::D3DXHANDLE copyDepthTechnique_ = nullptr;
    d3dx::D3DXHANDLE copyDepthSource_ = nullptr;
    d3dx::D3DXHANDLE shadowCube_ = nullptr;
};

// The grass variant of a mesh shader class: the base's handles plus the wind
// sway parameters, set from a material's grass block.
template <class B>
class ShaderGrassExtendT : public B {
public:
    enum GrassParam { GlobalTime, GrassWeightVertexAlpha, AnimParam, AnimParam1, AnimParam2, GrassParamCount };

    void initHandles() override;
    void setExtraParam(const ShaderBlock& block) override;
    void unload() override;

    d3dx::D3DXHANDLE grassParam(GrassParam which) const { return grass_[which]; }

private:
    d3dx::D3DXHANDLE grass_[GrassParamCount] = {};
};

// The grass block of a material's shader-kind data (after its 16-byte head).
struct GrassBlock {
    f32 displacement[3];
    f32 amount;
    f32 cycle;
    f32 variation;
    b32 weightByVertexAlpha;
    f32 yBase;
    f32 yHeight;
};
static_assert(sizeof(GrassBlock) == 36);

// The values the grass instances give their effects (the same in every path).
struct GrassValues {
    f32 globalTime;
    b32 weightByVertexAlpha;
    d3dx::D3DXVECTOR4 animParam;
    d3dx::D3DXVECTOR4 animParam1;
    d3dx::D3DXVECTOR4 animParam2;
};
GrassValues computeGrassValues(const ShaderBlock& block, u64 elapsedNanoseconds);

// The static deferred and grass shaders.
ShaderMeshDeferred& getDeferredShader();
ShaderMeshDeferred& getDeferredMultiShader();
ShaderMeshDeferredLight& getDeferredLightShader();
ShaderMesh& getDeferredGrassShader();
ShaderMesh& getGrassShader(bool model30);
ShaderMesh& getShadowCasterGrassShader();

// Loading at the mesh renderer's start-up: deferred, deferred multi and the
// light shader (before the shadow caster), then the grass shaders.
b32 loadDeferredShaders();
b32 loadGrassShaders();
void releaseDeferredShaders();
// Makes the shaders above part of the mesh renderer's choice.
void installDeferredShaders();

b32 loadDeferredShader(ShaderMeshDeferred& shader, const char* fileName, bool multiMap);

b32 allocateGBuffer();
void freeGBuffer();
b32 beginDeferred();
void endDeferred();
b32 isDeferredShadingBegun();

// Draws the readable depth texture into the given float target (the frame's
// "CopyDepthBuffer" or a target of the G-buffer's size); nothing without one.
void copyDepthTexture(module::Texture* target);

void accumulateLights(const std::vector<AmbientLightParam*>& ambients, const std::vector<DirLightParam*>& mainLights,
                      const PassView& view, const std::vector<LightParam*>& lights, module::Texture* occlusion);

// The deferred opaque pass of the frame draw: G-buffer, pass 0, light
// accumulation. False when the pass was not drawn deferred.
bool drawDeferredOpaque(CommandBuffer* buffer, PassView& context, View* view);
// The above as the frame's deferred piece.
DeferredRenderer& deferredRenderer();

// Effect pass of the directional light: 0 plain, 1 shadow; 2 and 3 with occlusion.
u32 directionalLightPass(bool shadow, bool occlusion, bool mainAo, bool ambientAo);
// Shadow variant of a point light: 0 none, 1 paraboloid pair, 2 cube.
u32 pointLightShadowVariant(const LightParam& light);
// Effect pass of a point light: the variant, plus 3 with occlusion and the light's AO.
u32 pointLightPass(u32 variant, bool occlusion, bool lightAo);

// The screen rectangle of a point light: projected corners, clamped to -1..1
// (the whole screen when range is negative).
struct LightRect {
    f32 left, bottom, right, top;
};
LightRect computePointLightRect(const math::Vector3& viewCentre, f32 range, const math::Matrix& projection);

}  // namespace qe::render
