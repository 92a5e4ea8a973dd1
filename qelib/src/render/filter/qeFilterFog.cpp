// Height fog and depth fog.
#include "qeFilterFog.h"

#include "qeModTexture.h"
#include "qeRenderPass.h"
#include "qeView.h"

namespace qe::render::post {

namespace {

// The source, the renderer's depth when there is one, then the destination.
bool bindFogPass(ShaderFilter& filter, module::Texture* source, module::Texture* destination)
{
    // The destination is bound first, so a failed bind leaves source and depth unbound. Depth is
    // bound only when the renderer holds a copy.
    if (!filter.setDestination(destination)) return false;
    filter.setSource(source);
    if (module::Texture* depth = getCopyDepthBuffer()) {
        filter.shader().setTexture(filter.baseParam(ShaderFilter::TexDepth), depth);
    }
    return true;
}

// The inverse of a matrix; false when it has none.
bool invert(const math::Matrix& matrix, math::Matrix& inverse)
{
    // D3DXMatrixInverse reports the determinant; zero means the matrix has no inverse, and the
    // caller then draws nothing.
    f32 determinant = 0.0f;
    d3dx::D3DXMatrixInverse(&inverse, &determinant, &matrix);
    return determinant != 0.0f;
}

}  // namespace

// --- height fog --------------------------------------------------------------------

b32 ShaderHeightFog::load() { return loadEffect(EffectPath); }

void ShaderHeightFog::fetchHandles()
{
    ShaderFilter::fetchHandles();
    techniques_[TFilterHeightFog] = technique("TFilterHeightFog");
    techniques_[TFilterHeighFogCutoff] = technique("TFilterHeighFogCutoff");
}

void ShaderHeightFog::fogMatrix(const ParamHeightFog& param, f32 (&matrix)[16])
{
    // Only eight values are given, so elements 8..15 are zero. The eight are colour r, g, b and a,
    // then baseY, densityWidthY, and the minimum and maximum density.
    const f32 values[16] = {param.fogColor.r, param.fogColor.g, param.fogColor.b, param.fogColor.a,
                            param.baseY,      param.densityWidthY, param.minDensity, param.maxDensity};
    for (int i = 0; i < 16; ++i) matrix[i] = values[i];
}

b32 ShaderHeightFog::draw(module::Texture* source, module::Texture* destination, const void* param, View* view)
{
    const auto* fog = static_cast<const ParamHeightFog*>(param);
    if (!fog || !view || !source || !destination || !isLoaded()) return false;
    math::Matrix inverse;
    // Drawing needs the depth range check to pass and an invertible view-projection, whose inverse
    // goes to slot 1 beside the fog values in slot 0.
    if (!hasDepthRange(view->param.nearZ, view->param.farZ) || !invert(view->param.viewProjection, inverse)) {
        return false;
    }
    f32 matrix[16];
    fogMatrix(*fog, matrix);
    setParamMatrix(0, matrix);
    setParamMatrix(1, inverse);
    if (!bindFogPass(*this, source, destination)) return false;
    // The cutOff flag chooses the cutoff technique, and both techniques draw pass 0.
    shader_.setTechnique(techniques_[fog->cutOff ? TFilterHeighFogCutoff : TFilterHeightFog]);
    return drawFullScreen(0);
}

// --- depth fog ---------------------------------------------------------------------

b32 ShaderDepthFog::load() { return loadEffect(EffectPath); }

void ShaderDepthFog::fetchHandles()
{
    ShaderFilter::fetchHandles();
    technique_ = technique("TFilterDepthFog");
}

bool ShaderDepthFog::fogMatrix(f32 nearZ, f32 farZ, const ParamDepthFog& param, f32 (&matrix)[16])
{
    // The matrix is zeroed first, so a false return leaves it all zero.
    for (f32& element : matrix) element = 0.0f;
    if (!hasDepthRange(nearZ, farZ)) return false;
    const f32 q = farZ / (farZ - nearZ);
    // Elements 0..3 hold the depth terms, 4..6 the colour, 7 the density, and 8 and 9 the fog
    // start and end. Near 0.5 and far 1000 give q ≈ 1.0005, and fogStart 100 with fogWidth 50
    // gives 100 and 150.
    const f32 values[10] = {nearZ,          farZ,           q,           nearZ * q,      param.fogColor.x,
                            param.fogColor.y, param.fogColor.z, param.density, param.fogStart,
                            param.fogStart + param.fogWidth};
    for (int i = 0; i < 10; ++i) matrix[i] = values[i];
    return true;
}

b32 ShaderDepthFog::draw(module::Texture* source, module::Texture* destination, const void* param, View* view)
{
    const auto* fog = static_cast<const ParamDepthFog*>(param);
    if (!fog || !view || !source || !destination || !isLoaded()) return false;
    f32 matrix[16];
    math::Matrix inverse;
    // Depth fog inverts the projection alone, where height fog inverts the view-projection.
    if (!fogMatrix(view->param.nearZ, view->param.farZ, *fog, matrix) || !invert(view->param.projection, inverse)) {
        return false;
    }
    setParamMatrix(0, matrix);
    setParamMatrix(1, inverse);
    if (!bindFogPass(*this, source, destination)) return false;
    shader_.setTechnique(technique_);
    // Pass 1 is drawn for distance fog and pass 0 otherwise.
    return drawFullScreen(fog->distanceFog ? 1 : 0);
}

}  // namespace qe::render::post
