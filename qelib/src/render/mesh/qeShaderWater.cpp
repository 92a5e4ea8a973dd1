// The water mesh shader: the forward shader plus the scene's screen and
// depth, the reflection, and the water values of the material's block.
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

void ShaderMeshWater::unload()
{
    // The base releases the effect first; the water handles are then cleared so none outlives it.
    ShaderInterface::unload();
    for (D3DXHANDLE& handle : water_) handle = nullptr;
}

bool ShaderMeshWater::loadEffect(const char* name) { return ShaderMeshGeneric::loadEffect(name); }

void ShaderMeshWater::initHandles()
{
    static const char* const names[WaterParamCount] = {
        "TexScreen",   "TexDepth",    "TexReflection", "ProjInverse", "ViewProjInverse", "ParamWater",
        "ParamWater2", "ParamWater3", "ParamWater4",   "ColorWater",  "IsViewDistortion"};
    ShaderMeshGeneric::initHandles();
    // The generic handles, TexEnv in others_ among them, are looked up before the eleven water
    // handles.
    for (int i = 0; i < WaterParamCount; ++i) water_[i] = getParameterHandle(names[i]);
}

void ShaderMeshWater::setTextures(module::Texture* const (&set)[TagMesh::TextureCount])
{
    ShaderMeshGeneric::setTextures(set);
    module::Texture* env = set[10];
    // The base already bound TexEnv; it is rebound here from slot 10, and a missing or non-cube
    // texture there becomes the EnvWater default. Slot 8 feeds the reflection, with the Reflection
    // default when it is empty.
    if (!env || env->getKind() != module::Texture::KindCube) env = getDefaultTexture(system::Shader::EnvWater);
    setTexture(others_[TexEnv], env);
    setTexture(water_[TexReflection], orDefault(set[8], system::Shader::Reflection));
}

void ShaderMeshWater::setTransform(const math::Matrix& world, const PassView& view)
{
    ShaderMeshGeneric::setTransform(world, view);
    // Both inverses are computed from the pass view on every call.
    setMatrix(water_[ProjInverse], inverseOf(view.projection));
    setMatrix(water_[ViewProjInverse], inverseOf(view.viewProjection));
}

void ShaderMeshWater::setExtraParam(const ShaderBlock& block)
{
    // The record starts 16 bytes into the block, that is at its parameter bytes.
    ParamWaterRecord p;
    std::memcpy(&p, block.params, sizeof p);
    setVector(water_[ParamWater], D3DXVECTOR4(p.etaRatio.r, p.etaRatio.g, p.etaRatio.b, p.refractPower));
    // A colour range not above the float epsilon (1.1920929e-7) becomes 1, which keeps zero and
    // negative ranges out of the shader.
    const f32 range = p.colorRange > 1.1920929e-7f ? p.colorRange : 1.0f;
    setVector(water_[ParamWater2], D3DXVECTOR4(p.fresnelBias, p.fresnelScale, p.fresnelPower, range));
    const EngineInitParams& params = engineInitParams();
    // A zero back-buffer size counts as 1 to keep the reciprocal finite; at 1280 x 720 the
    // half-pixel values are 0.000390625 and about 0.000694.
    const f32 width = f32(params.backBufferWidth ? params.backBufferWidth : 1);
    const f32 height = f32(params.backBufferHeight ? params.backBufferHeight : 1);
    setVector(water_[ParamWater3], D3DXVECTOR4(0.5f / width, 0.5f / height, p.reflectionPower, p.envRefWeight));
    setVector(water_[ParamWater4], D3DXVECTOR4(p.extraSwitch ? 1.0f : 0.0f, p.extraFloat, 0.0f, 0.0f));
    setVector(water_[ColorWater], vec4(p.colorWater));
    setBool(water_[IsViewDistortion], p.viewDistortion);
}

void ShaderMeshWater::setSceneTextures(module::Texture* screen, module::Texture* depth)
{
    // Without a screen or depth texture both samplers get the White default.
    setTexture(water_[TexScreen], orDefault(screen, system::Shader::White));
    setTexture(water_[TexDepth], orDefault(depth, system::Shader::White));
}

}  // namespace qe::render
