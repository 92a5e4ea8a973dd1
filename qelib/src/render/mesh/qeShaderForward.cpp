// The forward mesh shader: materials, textures, transforms, skinning
// palettes, shadow maps, projections and the frame's lights.
#include "qeShader.h"

#include "qeDebug.h"
#include "qeEngine.h"
#include "qeLight.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qeRender.h"
#include "qeRenderTargetPool.h"
#include "qeResource.h"
#include "qeShaderSystem.h"

#include <cstring>

namespace qe::render {

using d3dx::D3DXHANDLE;
using d3dx::D3DXVECTOR4;
using namespace shading;

// Resolves the name through resourcePath and loads the effect with a false second argument;
// ShaderMeshWater::loadEffect forwards back to this one.
bool ShaderMeshGeneric::loadEffect(const char* name)
{
    return load(resourcePath(name), false);
}

bool ShaderMeshGeneric::loadShader(const char* name, bool twoLayers)
{
    const bool loaded = loadEffect(name);
    if (loaded) {
        // twoLayers_ must be stored before initHandles runs, because initHandles reads it to
        // decide whether the second-layer texture handles are looked up. After that the technique
        // falls to TNonSkin and the palette to the identity palette, so a mesh drawn before any
        // other call still has a technique and bone matrices. On a failed load nothing is changed
        // and false is returned.
        twoLayers_ = twoLayers ? 1 : 0;
        initHandles();
        selectTechnique(false, false, false, 0);
        setMatrixPalette(nullptr);
    }
    return loaded;
}

// Caches every technique and parameter handle by name, so later setters never search the effect.
// Each table must stay in the order of its enum (Technique, Param, texture and Other), because
// each handle is stored at the index of its name.
void ShaderMeshGeneric::initHandles()
{
    static const char* const techniqueNames[TechniqueCount] = {"TNonSkin",          "TSkin",
                                                               "TNonSkinShadowMap", "TSkinShadowMap",
                                                               "TNonSkinShadowProj", "TSkinShadowProj"};
    static const char* const paramNames[ParamCount] = {
        "WorldViewProj", "WorldView", "World", "WorldInverse", "View", "ViewInverse", "Proj", "ViewProj",
        "MatrixPalette", "ShadowViewProj", "ShadowViewProjUV", "ClipPlane", "ClipPlaneOffset", "LightDirection",
        "LightDirectionColor", "LightPoint", "LightColor", "LightAtten", "LightAmbient", "LightGround",
        "LightAxisHemisphere", "MaterialDiffuse", "MaterialAmbient", "MaterialSpecular", "MaterialEmissive",
        "MaterialEnv", "SpecularPower", "NormalMapFactor", "bShadowMap", "ShadowMapFetchOffset", "ShadowParam"};
    static const char* const textureNames[TextureParamCount][2] = {{"TexDiffuse", "TexDiffuse2"},
                                                                   {"TexNormal", "TexNormal2"},
                                                                   {"TexSpecular", "TexSpecular2"},
                                                                   {"TexEmissive", "TexEmissive2"}};
    static const char* const otherNames[OtherCount] = {"TexEnv",       "TexShadow",   "TexScroll", "FresnelParam",
                                                       "MatrixProj1", "MatrixProj2", "TexProj1",  "TexProj2"};
    for (int i = 0; i < TechniqueCount; ++i) techniques_[i] = getTechniqueHandle(techniqueNames[i]);
    for (int i = 0; i < ParamCount; ++i) params_[i] = getParameterHandle(paramNames[i]);
    for (int i = 0; i < TextureParamCount; ++i) {
        textures_[i][0] = getParameterHandle(textureNames[i][0]);
        // Single-layer shaders get a null second-layer handle instead of a lookup; setTextures
        // passes the same choice on to setTextureValues through twoLayers_.
        textures_[i][1] = twoLayers_ ? getParameterHandle(textureNames[i][1]) : nullptr;
    }
    for (int i = 0; i < OtherCount; ++i) others_[i] = getParameterHandle(otherNames[i]);
}

void ShaderMeshGeneric::selectTechnique(bool skinned, bool shadowMap, bool projectedShadow, s32 viewMode)
{
    // Only the default view mode belongs here; any other mode is reported, but a technique is
    // still picked below.
    if (viewMode != 0) QE_FAIL("ビューモードがデフォルト以外(シャドウ等)でここへ来たら不正");
    Technique which = skinned ? TSkin : TNonSkin;
    // projectedShadow only counts when shadowMap is set: skinned with shadowMap and
    // projectedShadow gives TSkinShadowProj, while skinned alone gives TSkin.
    if (shadowMap) {
        which = projectedShadow ? (skinned ? TSkinShadowProj : TNonSkinShadowProj)
                                : (skinned ? TSkinShadowMap : TNonSkinShadowMap);
    }
    setTechnique(techniques_[which]);
}

void ShaderMeshGeneric::setTransform(const math::Matrix& world, const PassView& view)
{
    // The eight handles go in the order setTransformValues takes them, which differs from the
    // order of the parameter name table.
    setTransformValues(*this,
                       {params_[World], params_[WorldInverse], params_[View], params_[Proj], params_[WorldView],
                        params_[ViewInverse], params_[ViewProj], params_[WorldViewProj]},
                       world, view);
    const d3dx::D3DXPLANE& plane = view.clipPlane;
    setVector(params_[ClipPlane], D3DXVECTOR4(plane.a, plane.b, plane.c, plane.d));
    // The plane is always uploaded; only the offset's x changes with clipping, 0 when it is
    // enabled and 10000000 when it is not.
    setVector(params_[ClipPlaneOffset], D3DXVECTOR4(view.clipEnable ? 0.0f : 10000000.0f, 0.0f, 0.0f, 0.0f));
}

void ShaderMeshGeneric::setMatrixPalette(const math::Matrix* palette)
{
    // Meshes without a palette get the identity palette, so a palette left by an earlier skinned
    // mesh is overwritten.
    setMatrixArray(params_[MatrixPalette], palette ? palette : getIdentityPalette());
}

void ShaderMeshGeneric::setMaterial(const MaterialParam& material)
{
    // TexScroll and FresnelParam live in others_ but are filled together with the material values.
    setMaterialValues(*this,
                      {params_[MaterialDiffuse], params_[MaterialAmbient], params_[MaterialSpecular],
                       params_[MaterialEmissive], params_[MaterialEnv], params_[SpecularPower],
                       params_[NormalMapFactor], others_[TexScroll], others_[FresnelParam]},
                      material);
}

void ShaderMeshGeneric::setTextures(module::Texture* const (&set)[TagMesh::TextureCount])
{
    setTextureValues(*this, textures_, others_[TexEnv], twoLayers_ != 0, set);
}

void ShaderMeshGeneric::setSamplerBias(module::Texture* const (&set)[TagMesh::TextureCount])
{
    setSamplerBiases(set, 4);
}

void ShaderMeshGeneric::setProjection(const ProjectionRecord& record)
{
    setProjectionValues(*this, {others_[MatrixProj1], others_[MatrixProj2], others_[TexProj1], others_[TexProj2]},
                        record);
}

void ShaderMeshGeneric::setShadowTexture(module::Texture* texture)
{
    // A missing shadow map binds the White default, so the sampler has a texture whenever that
    // default loaded.
    setTexture(others_[TexShadow], orDefault(texture, system::Shader::White));
}

void ShaderMeshGeneric::setShadowMapSize(s32 width, s32 height, f32 distanceBias, f32 constantBias)
{
    // Sizes below 1 are clamped to 1 so the reciprocals below cannot divide by zero.
    const f32 w = f32(width < 1 ? 1 : width);
    const f32 h = f32(height < 1 ? 1 : height);
    setVector(params_[ShadowParam], D3DXVECTOR4(w, h, distanceBias, constantBias));
    // Half a texel on each axis: for a 1024 x 512 map u is about 0.000488 and v about 0.000977.
    // The two vectors hold the four diagonal offsets (-u, -v), (u, -v), (-u, v) and (u, v).
    const f32 u = 0.5f / w;
    const f32 v = 0.5f / h;
    const D3DXVECTOR4 offsets[2] = {D3DXVECTOR4(-u, -v, u, -v), D3DXVECTOR4(-u, v, u, v)};
    setVectorArray(params_[ShadowMapFetchOffset], offsets, 2);
}

void ShaderMeshGeneric::setShadowMatrices(const math::Matrix& view, const math::Matrix& projection,
                                          const math::Matrix& uv)
{
    // The shadow view and projection are multiplied here, view first; the UV matrix is passed on
    // as given.
    setMatrix(params_[ShadowViewProj], view * projection);
    setMatrix(params_[ShadowViewProjUV], uv);
}

// Uploads the main directional light, three point-light slots and the ambient hemisphere, with the
// directions and positions carried through the given view matrix.
void ShaderMeshGeneric::setLights(const TagMesh& tag, const math::Matrix& view)
{
    const DirLightParam* main = tag.mainLight;
    // Without a main light the direction becomes straight down and the colour zero. The shadow
    // values below are not touched then, so they keep what an earlier call set.
    const math::Vector3 direction = main ? main->direction : math::Vector3(0.0f, -1.0f, 0.0f);
    setVector(params_[LightDirection], transformNormal(direction, view));
    setVector(params_[LightDirectionColor], main ? D3DXVECTOR4(main->colour.r, main->colour.g, main->colour.b,
                                                                main->halfLambert)
                                                  : D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f));
    if (main) {
        // With shadows disabled the map counts as absent: the size becomes 1 x 1 and the White
        // default is bound.
        module::Texture* map = isEnableShadow() ? main->shadowMap : nullptr;
        render::ShadowParam shadow;
        // The biases come from shadow parameter set 0, read again on every call.
        getShadowParam(shadow, 0);
        setShadowMapSize(map ? map->getWidth() : 1, map ? map->getHeight() : 1, shadow.distanceBias,
                         shadow.constantBias);
        setShadowTexture(map);
        setShadowMatrices(main->shadowView, main->shadowProjection, main->shadowViewProjectionUV);
    }

    D3DXVECTOR4 points[3], colours[3], attenuations[3];
    // Empty slots still write a zero position and colour and an attenuation of (1, 0, 0, 0), so
    // all three array entries are overwritten and no light from an earlier mesh stays.
    for (int i = 0; i < 3; ++i) {
        const LightParam* light = tag.lights[i];
        if (!light) {
            points[i] = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
            colours[i] = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
            attenuations[i] = D3DXVECTOR4(1.0f, 0.0f, 0.0f, 0.0f);
            continue;
        }
        points[i] = transformPoint(light->position, view);
        colours[i] = D3DXVECTOR4(light->colour.r, light->colour.g, light->colour.b, light->halfLambert);
        attenuations[i] = D3DXVECTOR4(light->attenuation[0], light->attenuation[1], light->attenuation[2],
                                      light->unusedFloat);
    }
    setVectorArray(params_[LightPoint], points, 3);
    setVectorArray(params_[LightColor], colours, 3);
    setVectorArray(params_[LightAtten], attenuations, 3);

    const AmbientLightParam* ambient = tag.ambientLight;
    const ColorFloat black(0.0f, 0.0f, 0.0f, 1.0f);
    setVector(params_[LightAmbient], vec4(ambient ? ambient->colour : black));
    // A non-hemisphere ambient sends its sky colour as the ground colour too. Without any ambient
    // light both are opaque black and the axis is up, (0, 1, 0).
    setVector(params_[LightGround],
              vec4(ambient ? (ambient->hemisphere ? ambient->groundColour : ambient->colour) : black));
    setVector(params_[LightAxisHemisphere],
              transformNormal(ambient ? ambient->up : math::Vector3(0.0f, 1.0f, 0.0f), view));
}

}  // namespace qe::render
