// The grass variant of the mesh shaders: wind sway from a material's grass block.
#include "qeRenderDeferred.h"

#include "qeDebug.h"
#include "qeRender.h"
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

template <class B>
void ShaderGrassExtendT<B>::initHandles()
{
    static const char* const names[GrassParamCount] = {"GlobalTime", "GrassWeightVertexAlpha", "AnimParam",
                                                       "AnimParam1", "AnimParam2"};
    // The base handles are looked up first, then the five grass handles, so the derived shader has
    // both sets after one call.
    B::initHandles();
    for (int i = 0; i < GrassParamCount; ++i) grass_[i] = this->getParameterHandle(names[i]);
}

template <class B>
void ShaderGrassExtendT<B>::setExtraParam(const ShaderBlock& block)
{
    // The values are rebuilt from the block and the game clock on every call, so the sway follows
    // time without keeping state here.
    const GrassValues values = computeGrassValues(block, getGameClock());
    this->setFloat(grass_[GlobalTime], values.globalTime);
    this->setBool(grass_[GrassWeightVertexAlpha], values.weightByVertexAlpha);
    this->setVector(grass_[AnimParam], values.animParam);
    this->setVector(grass_[AnimParam1], values.animParam1);
    this->setVector(grass_[AnimParam2], values.animParam2);
}

template <class B>
void ShaderGrassExtendT<B>::unload()
{
    B::unload();
    // The grass handles are cleared after the base unload, so none refers to the released effect.
    std::fill(std::begin(grass_), std::end(grass_), nullptr);
}

// Explicit instantiations for the three bases, because the member definitions exist only in this
// file.
template class ShaderGrassExtendT<ShaderMeshGeneric>;
template class ShaderGrassExtendT<ShaderShadowCaster>;
template class ShaderGrassExtendT<ShaderMeshDeferred>;

GrassValues computeGrassValues(const ShaderBlock& block, u64 elapsedNanoseconds)
{
    GrassBlock grass;
    // Copying the bytes into a GrassBlock avoids reading params through a misaligned or
    // differently typed pointer. The displacement at the start of the block is the wind that
    // Shader::applySceneValues wrote there.
    std::memcpy(&grass, block.params, sizeof grass);
    GrassValues values;
    // Nanoseconds become seconds in double before narrowing: 2500000000 ns gives 2.5.
    values.globalTime = f32(f64(elapsedNanoseconds) / 1e9);
    values.weightByVertexAlpha = grass.weightByVertexAlpha ? 1 : 0;
    values.animParam = D3DXVECTOR4(grass.cycle, grass.variation, grass.yBase, grass.yHeight);
    // Each displacement component is scaled by amount: (0, 0, -20) with amount 0.5 gives (0, 0,
    // -10, 0).
    values.animParam1 = D3DXVECTOR4(grass.displacement[0] * grass.amount, grass.displacement[1] * grass.amount,
                                    grass.displacement[2] * grass.amount, 0.0f);
    values.animParam2 = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
    return values;
}

}  // namespace qe::render
