// Shader interface over one compiled effect (".bfx"), and the mesh shaders the
// mesh renderer feeds a draw through: the forward shader, the water shader,
// the shadow-map caster and the fixed-function fallback.
#pragma once

#include "d3dx9.h"
#include "qeMath.h"
#include "qeRenderTag.h"
#include "qeShaderSystem.h"
#include "qeTypes.h"

#include <string>

namespace qe::module { class Texture; }
namespace qe::resource { class Texture; }

namespace qe::render {

struct PassView;
struct DirLightParam;
struct LightParam;
struct AmbientLightParam;

constexpr u32 kPaletteMatrixCount = 40;

// The values the mesh shader families hand their effects.
namespace shading {
d3dx::D3DXVECTOR4 vec4(const ColorFloat& c);
math::Matrix inverseOf(const math::Matrix& m);
// The vector transformed as a direction (w 0) or as a point (w 1).
d3dx::D3DXVECTOR4 transformNormal(const math::Vector3& v, const math::Matrix& m);
d3dx::D3DXVECTOR4 transformPoint(const math::Vector3& v, const math::Matrix& m);
module::Texture* orDefault(module::Texture* texture, system::Shader::Default fallback);
// The path of a file under the resource root ("./resource/" before it is known).
std::string resourcePath(const char* name);
// The two offset vectors of the four shadow-map fetches around a texel.
void fetchOffsets(s32 width, s32 height, d3dx::D3DXVECTOR4 (&out)[2]);
// Samplers 0 .. count-1 take the own mip-map bias of the first set's diffuse,
// normal, specular and emissive textures that are present.
void setSamplerBiases(module::Texture* const (&set)[TagMesh::TextureCount], u32 samplerCount);
}  // namespace shading

// The 40 identity matrices given to shaders that get no palette.
const math::Matrix* getIdentityPalette();
void initIdentityPalette();

class ShaderInterface {
public:
    ShaderInterface() = default;
    virtual ~ShaderInterface();
    ShaderInterface(const ShaderInterface&) = delete;
    ShaderInterface& operator=(const ShaderInterface&) = delete;

    // Unloads first; reads the path from the packs when any is mounted, else
    // from the disk.
    virtual bool load(const std::string& path, bool validate);
    virtual void unload();
    virtual bool begin(u32 pass);
    virtual void end();

    d3dx::D3DXHANDLE getTechniqueHandle(const char* name);
    d3dx::D3DXHANDLE getParameterHandle(const char* name);

    bool setVector(d3dx::D3DXHANDLE handle, const d3dx::D3DXVECTOR4& value);
    bool setVector3(d3dx::D3DXHANDLE handle, const math::Vector3& value, f32 w);
    bool setVectorArray(d3dx::D3DXHANDLE handle, const d3dx::D3DXVECTOR4* values, u32 count);
    bool setMatrix(d3dx::D3DXHANDLE handle, const math::Matrix& value);
    bool setMatrixArray(d3dx::D3DXHANDLE handle, const math::Matrix* values);  // always 40
    bool setFloat(d3dx::D3DXHANDLE handle, f32 value);
    bool setInt(d3dx::D3DXHANDLE handle, s32 value);
    bool setBool(d3dx::D3DXHANDLE handle, s32 value);
    bool setValue(d3dx::D3DXHANDLE handle, const void* data, u32 size);
    bool setTechnique(d3dx::D3DXHANDLE handle);
    bool setTexture(d3dx::D3DXHANDLE handle, const module::Texture* texture);

    d3dx::ID3DXEffect* getEffect() const { return effect_; }
    const std::string& getFileName() const { return fileName_; }

protected:
    d3dx::ID3DXEffect* effect_ = nullptr;
    std::string fileName_;
};

// Parameter groups that the forward and the G-buffer mesh shaders fill alike.
namespace shading {
struct MaterialHandles {
    d3dx::D3DXHANDLE diffuse, ambient, specular, emissive, environment, power, normalFactor, scroll, fresnel;
};
struct TransformHandles {
    d3dx::D3DXHANDLE world, worldInverse, view, projection, worldView, viewInverse, viewProjection, worldViewProjection;
};
struct ProjectionHandles {
    d3dx::D3DXHANDLE matrix1, matrix2, texture1, texture2;
};
void setMaterialValues(ShaderInterface& shader, const MaterialHandles& handles, const MaterialParam& material);
void setTransformValues(ShaderInterface& shader, const TransformHandles& handles, const math::Matrix& world,
                        const PassView& view);
// Diffuse, normal, specular and emissive of one or two layers (the defaults
// for missing ones) and the environment cube.
void setTextureValues(ShaderInterface& shader, const d3dx::D3DXHANDLE (&textures)[4][2], d3dx::D3DXHANDLE environment,
                      bool twoLayers, module::Texture* const (&set)[TagMesh::TextureCount]);
void setProjectionValues(ShaderInterface& shader, const ProjectionHandles& handles, const ProjectionRecord& record);
}  // namespace shading

class ShaderMesh : public ShaderInterface {
public:
    virtual void setMaterial(const MaterialParam& material) = 0;
    virtual void setTextures(module::Texture* const (&set)[TagMesh::TextureCount]) = 0;
    virtual void setTransform(const math::Matrix& world, const PassView& view) = 0;
    virtual void setMatrixPalette(const math::Matrix* palette) = 0;
    virtual void selectTechnique(bool skinned, bool shadowMap, bool projectedShadow, s32 viewMode) = 0;
    virtual void setLights(const TagMesh& tag, const math::Matrix& view) = 0;
    virtual void setExtraParam(const ShaderBlock&) {}
    virtual void setSceneTextures(module::Texture*, module::Texture*) {}
    virtual void setSamplerBias(module::Texture* const (&)[TagMesh::TextureCount]) {}
    virtual void setProjection(const ProjectionRecord&) {}
};

class ShaderMeshGeneric : public ShaderMesh {
public:
    enum Technique { TNonSkin, TSkin, TNonSkinShadowMap, TSkinShadowMap, TNonSkinShadowProj, TSkinShadowProj,
                     TechniqueCount };
    enum Param {
        WorldViewProj, WorldView, World, WorldInverse, View, ViewInverse, Proj, ViewProj, MatrixPalette,
        ShadowViewProj, ShadowViewProjUV, ClipPlane, ClipPlaneOffset, LightDirection, LightDirectionColor,
        LightPoint, LightColor, LightAtten, LightAmbient, LightGround, LightAxisHemisphere, MaterialDiffuse,
        MaterialAmbient, MaterialSpecular, MaterialEmissive, MaterialEnv, SpecularPower, NormalMapFactor,
        bShadowMap, ShadowMapFetchOffset, ShadowParam, ParamCount
    };
    enum TextureParam { TexDiffuse, TexNormal, TexSpecular, TexEmissive, TextureParamCount };
    enum OtherParam { TexEnv, TexShadow, TexScroll, FresnelParam, MatrixProj1, MatrixProj2, TexProj1, TexProj2,
                      OtherCount };

    bool begin(u32 pass) override { return ShaderInterface::begin(pass); }
    void end() override { ShaderInterface::end(); }

    void setMaterial(const MaterialParam& material) override;
    void setTextures(module::Texture* const (&set)[TagMesh::TextureCount]) override;
    void setTransform(const math::Matrix& world, const PassView& view) override;
    void setMatrixPalette(const math::Matrix* palette) override;
    void selectTechnique(bool skinned, bool shadowMap, bool projectedShadow, s32 viewMode) override;
    void setLights(const TagMesh& tag, const math::Matrix& view) override;
    void setSamplerBias(module::Texture* const (&set)[TagMesh::TextureCount]) override;
    void setProjection(const ProjectionRecord& record) override;

    virtual bool loadShader(const char* name, bool twoLayers);
    virtual bool loadEffect(const char* name);
    virtual void initHandles();
    void setShadowTexture(module::Texture* texture);
    void setShadowMapSize(s32 width, s32 height, f32 distanceBias, f32 constantBias);
    void setShadowMatrices(const math::Matrix& view, const math::Matrix& projection, const math::Matrix& uv);

    bool isTwoLayers() const { return twoLayers_ != 0; }
    d3dx::D3DXHANDLE technique(Technique which) const { return techniques_[which]; }
    d3dx::D3DXHANDLE param(Param which) const { return params_[which]; }

protected:
    d3dx::D3DXHANDLE techniques_[TechniqueCount] = {};
    d3dx::D3DXHANDLE params_[ParamCount] = {};
    d3dx::D3DXHANDLE textures_[TextureParamCount][2] = {};
    d3dx::D3DXHANDLE others_[OtherCount] = {};
    u8 twoLayers_ = 0;
};

// The water surface: the forward shader plus screen, depth, environment and
// reflection textures and the water parameters of the material's block.
class ShaderMeshWater : public ShaderMeshGeneric {
public:
    enum WaterParam { TexScreen, TexDepth, TexReflection, ProjInverse, ViewProjInverse, ParamWater, ParamWater2,
                      ParamWater3, ParamWater4, ColorWater, IsViewDistortion, WaterParamCount };

    void unload() override;
    void setTextures(module::Texture* const (&set)[TagMesh::TextureCount]) override;
    void setTransform(const math::Matrix& world, const PassView& view) override;
    void setExtraParam(const ShaderBlock& block) override;
    void setSceneTextures(module::Texture* screen, module::Texture* depth) override;
    bool loadEffect(const char* name) override;
    void initHandles() override;

    d3dx::D3DXHANDLE waterParam(WaterParam which) const { return water_[which]; }

private:
    d3dx::D3DXHANDLE water_[WaterParamCount] = {};
};

// The water record inside a material's shader block (from byte 16).
struct ParamWaterRecord {
    ColorFloat etaRatio;
    f32 refractPower;
    f32 fresnelBias;
    f32 fresnelScale;
    f32 fresnelPower;
    ColorFloat colorWater;
    f32 colorRange;
    f32 reflectionPower;
    f32 envRefWeight;
    b32 viewDistortion;
    u8 unused64[32];
    b32 extraSwitch;
    f32 extraFloat;
};
static_assert(sizeof(ParamWaterRecord) == 104);

class ShaderShadowCaster : public ShaderMesh {
public:
    enum Technique { TShadowDir, TShadowDirSkin, TShadowPoint, TShadowPointSkin, TShadowProj, TShadowProjSkin,
                     TechniqueCount };
    enum Param { World, View, WorldViewProj, WorldView, ViewProj, MatrixPalette, MaterialDiffuse, TexDiffuse,
                 PointParam, AlphaRef, ParamCount };

    void unload() override;
    void setMaterial(const MaterialParam& material) override;
    void setTextures(module::Texture* const (&set)[TagMesh::TextureCount]) override;
    void setTransform(const math::Matrix& world, const PassView& view) override;
    void setMatrixPalette(const math::Matrix* palette) override;
    void selectTechnique(bool skinned, bool shadowMap, bool projectedShadow, s32 viewMode) override;
    void setLights(const TagMesh&, const math::Matrix&) override {}

    virtual bool loadShader(const char* name);
    virtual void initHandles();

    d3dx::D3DXHANDLE param(Param which) const { return params_[which]; }

protected:
    d3dx::D3DXHANDLE techniques_[TechniqueCount] = {};
    d3dx::D3DXHANDLE params_[ParamCount] = {};
    resource::Texture* white_ = nullptr;
};

// Below shader model 2: the device's fixed-function state instead of an effect.
class ShaderMeshFixed : public ShaderMesh {
public:
    bool begin(u32) override { return true; }
    void end() override {}

    void setMaterial(const MaterialParam& material) override;
    void setTextures(module::Texture* const (&set)[TagMesh::TextureCount]) override;
    void setTransform(const math::Matrix& world, const PassView& view) override;
    void setMatrixPalette(const math::Matrix* palette) override;
    void selectTechnique(bool skinned, bool shadowMap, bool projectedShadow, s32 viewMode) override;
    void setLights(const TagMesh& tag, const math::Matrix& view) override;
};

}  // namespace qe::render
