// The G-buffer mesh shader and the deferred light shader.
#include "qeRenderDeferred.h"

#include "qeDebug.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qeRenderTargetPool.h"
#include "qeResource.h"
#include "qeShaderSystem.h"

#include <algorithm>
#include <cstring>

namespace qe::render {

using d3dx::D3DXHANDLE;
using d3dx::D3DXVECTOR4;
using namespace shading;

// --- ShaderMeshDeferred ------------------------------------------------------------

ShaderMeshDeferred::~ShaderMeshDeferred() = default;

// Clearing every handle stops stale handles from the released effect being used. multiMap_ is not
// reset here.
void ShaderMeshDeferred::unload()
{
    ShaderInterface::unload();
    std::fill(std::begin(techniques_), std::end(techniques_), nullptr);
    std::fill(std::begin(params_), std::end(params_), nullptr);
    for (auto& pair : textures_) pair[0] = pair[1] = nullptr;
}

// Each name table follows its enum's order and is sized by its count, so a new enum entry needs
// its name at the same position. Handles must be fetched after load, because getParameterHandle
// needs the effect.
void ShaderMeshDeferred::initHandles()
{
    static const char* const techniqueNames[TechniqueCount] = {"TNonSkin", "TSkin", "TNonSkinProj", "TSkinProj"};
    static const char* const paramNames[ParamCount] = {
        "WorldViewProj", "WorldView", "World", "WorldInverse", "View", "ViewInverse", "Proj", "ViewProj",
        "MatrixPalette", "ShadowViewProj", "ShadowViewProjUV", "MatrixProj1", "MatrixProj2", "LightDirection",
        "LightDirectionColor", "LightPoint", "LightColor", "LightAtten", "LightAmbient", "MaterialDiffuse",
        "MaterialAmbient", "MaterialSpecular", "MaterialEmissive", "MaterialEnv", "SpecularPower",
        "NormalMapFactor", "bShadowMap", "ShadowMapFetchOffset", "ShadowParam", "TexEnv", "TexShadow", "TexProj1",
        "TexProj2", "TexScroll", "FresnelParam", "AlphaRef"};
    static const char* const textureNames[TextureParamCount][2] = {{"TexDiffuse", "TexDiffuse2"},
                                                                   {"TexNormal", "TexNormal2"},
                                                                   {"TexSpecular", "TexSpecular2"},
                                                                   {"TexEmissive", "TexEmissive2"}};
    for (int i = 0; i < TechniqueCount; ++i) techniques_[i] = getTechniqueHandle(techniqueNames[i]);
    for (int i = 0; i < ParamCount; ++i) params_[i] = getParameterHandle(paramNames[i]);
    for (int i = 0; i < TextureParamCount; ++i) {
        textures_[i][0] = getParameterHandle(textureNames[i][0]);
        // Second-layer texture handles exist only when multiMap_ is set. Otherwise they stay null,
        // and the second-layer setTexture calls return false.
        textures_[i][1] = multiMap_ ? getParameterHandle(textureNames[i][1]) : nullptr;
    }
}

void ShaderMeshDeferred::setMaterial(const MaterialParam& material)
{
    setMaterialValues(*this,
                      {params_[MaterialDiffuse], params_[MaterialAmbient], params_[MaterialSpecular],
                       params_[MaterialEmissive], params_[MaterialEnv], params_[SpecularPower],
                       params_[NormalMapFactor], params_[TexScroll], params_[FresnelParam]},
                      material);
    // The alpha reference is 0.5 when flags has the bit of value 8 set, and -1 otherwise.
    setFloat(params_[AlphaRef], (material.flags & 8u) ? 0.5f : -1.0f);
}

void ShaderMeshDeferred::setTextures(module::Texture* const (&set)[TagMesh::TextureCount])
{
    // multiMap_ decides whether the second texture layer is bound alongside the first.
    setTextureValues(*this, textures_, params_[TexEnv], multiMap_ != 0, set);
}

void ShaderMeshDeferred::setTransform(const math::Matrix& world, const PassView& view)
{
    setTransformValues(*this,
                       {params_[World], params_[WorldInverse], params_[View], params_[Proj], params_[WorldView],
                        params_[ViewInverse], params_[ViewProj], params_[WorldViewProj]},
                       world, view);
}

void ShaderMeshDeferred::setMatrixPalette(const math::Matrix* palette)
{
    // A null palette falls back to the 40 identities, so skinned techniques still receive a full
    // array.
    setMatrixArray(params_[MatrixPalette], palette ? palette : getIdentityPalette());
}

void ShaderMeshDeferred::selectTechnique(bool skinned, bool shadowMap, bool projection, s32 viewMode)
{
    // A non-default view mode only raises an assertion; the technique is still chosen as for the
    // default mode.
    if (viewMode != 0) QE_FAIL("ビューモードがデフォルト以外(シャドウ等)でここへ来たら不正");
    // Projection and skinning pick one of the four techniques, for example projected and skinned
    // gives TSkinProj. The shadow-map choice goes to the bShadowMap flag, not to the technique.
    const Technique which = projection ? (skinned ? TSkinProj : TNonSkinProj) : (skinned ? TSkin : TNonSkin);
    setTechnique(techniques_[which]);
    setBool(params_[bShadowMap], shadowMap ? 1 : 0);
}

void ShaderMeshDeferred::setSamplerBias(module::Texture* const (&set)[TagMesh::TextureCount])
{
    // Three samplers, so the biases come from set[0], set[2] and set[4].
    setSamplerBiases(set, 3);
}

void ShaderMeshDeferred::setProjection(const ProjectionRecord& record)
{
    setProjectionValues(*this, {params_[MatrixProj1], params_[MatrixProj2], params_[TexProj1], params_[TexProj2]},
                        record);
}

void ShaderMeshDeferred::setShadowTexture(module::Texture* texture)
{
    // Without a shadow texture, the default white one is bound in its place.
    setTexture(params_[TexShadow], orDefault(texture, system::Shader::White));
}

// Sizes are clamped to at least 1 before use. For a 2048 by 1024 map, ShadowParam becomes (2048,
// 1024, distanceBias, constantBias) and the offsets are 0.5 / 2048 and 0.5 / 1024.
void ShaderMeshDeferred::setShadowMapSize(s32 width, s32 height, f32 distanceBias, f32 constantBias)
{
    const s32 w = width < 1 ? 1 : width;
    const s32 h = height < 1 ? 1 : height;
    setVector(params_[ShadowParam], D3DXVECTOR4(f32(w), f32(h), distanceBias, constantBias));
    D3DXVECTOR4 offsets[2];
    fetchOffsets(w, h, offsets);
    setVectorArray(params_[ShadowMapFetchOffset], offsets, 2);
}

void ShaderMeshDeferred::setShadowMatrices(const math::Matrix& view, const math::Matrix& projection,
                                           const math::Matrix& uv)
{
    // The shadow view and projection are combined in row-vector order, while the UV matrix is
    // passed through as given.
    setMatrix(params_[ShadowViewProj], view * projection);
    setMatrix(params_[ShadowViewProjUV], uv);
}

// --- ShaderMeshDeferredLight ----------------------------------------------------------

ShaderMeshDeferredLight::~ShaderMeshDeferredLight()
{
    // The base destructor then releases the effect, so each owned reference is dropped once.
    if (white_) white_->release();
}

void ShaderMeshDeferredLight::unload()
{
    // The white texture is released along with the effect, so a later init creates it again.
    if (white_) {
        white_->release();
        white_ = nullptr;
    }
    ShaderInterface::unload();
    std::fill(std::begin(techniques_), std::end(techniques_), nullptr);
    std::fill(std::begin(params_), std::end(params_), nullptr);
    copyDepthTechnique_ = copyDepthSource_ = shadowCube_ = nullptr;
}

// The effect is loaded without validation. Missing techniques or parameters only raise assertions,
// and init still returns true with those handles null.
b32 ShaderMeshDeferredLight::init()
{
    if (!load(resourcePath("system/shader/lighting.bfx"), false)) return false;
    // Created only when absent, so calling init again without unload keeps the same texture.
    if (!white_) white_ = resource::Texture::createFromFileRelative("system/texture/default_white.dds", 0);
    static const char* const techniqueNames[TechniqueCount] = {"TDirectional", "TPointSphere", "TPointPlane"};
    static const char* const paramNames[ParamCount] = {
        "TexGDiffuse", "TexGSpecular", "TexGNormal", "TexGEmissive", "TexGDepth", "TexAO", "TexShadow0",
        "TexShadow1", "LightDirection", "LightColor", "LightColorAmbient", "LightPoint", "LightAtten",
        "LightColorGround", "LightAxisHemisphere", "WorldViewProj", "ProjectionInv", "ViewInverse", "LightPos",
        "ShadowMatrix", "ShadowParam", "ShadowMapFetchOffset", "ShadowMapSize", "UVOffset", "AOFactor"};
    for (int i = 0; i < TechniqueCount; ++i) techniques_[i] = getTechniqueHandle(techniqueNames[i]);
    for (int i = 0; i < ParamCount; ++i) params_[i] = getParameterHandle(paramNames[i]);
    copyDepthTechnique_ = getTechniqueHandle("TCopyDepth");
    copyDepthSource_ = getParameterHandle("TexDepthSource");
    shadowCube_ = getParameterHandle("TexShadowCube");
    return true;
}

// Falls back to the default white texture when the owned one, or its module texture, is missing.
module::Texture* ShaderMeshDeferredLight::white() const
{
    module::Texture* texture = white_ ? white_->getTexture() : nullptr;
    return texture ? texture : getDefaultTexture(system::Shader::White);
}

}  // namespace qe::render
