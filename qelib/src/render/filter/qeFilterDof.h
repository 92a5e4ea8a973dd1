// The depth-of-field filter: the image blurred at two strengths (and,
// optionally, a blurred blend map from depth) mixed per pixel by the
// distance from the focus, in front of it and behind it.
#pragma once

#include "qePostFilter.h"

namespace qe::render::post {

class ShaderDOF : public ShaderFilter {
public:
    enum Technique { TFilterDOFFinal, TFilterDOFHQ, TFilterBlendMap, TFilterShapeLuminance, TFilterShapeBlur,
                     TechniqueCount };
    enum Param { TexBlur0, TexBlur1, TexBlend, SampleOffsets, SampleWeights, SamplePitch, ParamCount };

    static constexpr const char* EffectPath = "system/filter/dof.bfx";
    static constexpr u32 kSampleCount = 96;

    b32 load() override;
    void fetchHandles() override;
    // A null record is the failed check "param is null" and draws nothing.
    b32 draw(module::Texture* source, module::Texture* destination, const void* param, View* view) override;

    void setupFocus(const View& view, const ParamDOF& param);
    module::Texture* makeBlendMap(module::Texture* source, module::Texture* depth, const ParamDOF& param);
    void blurLevels(module::Texture* source, module::Texture* (&targets)[2], const ParamDOF& param);
    b32 compose(module::Texture* (&targets)[2], module::Texture* blendMap, module::Texture* source,
                module::Texture* destination, const ParamDOF& param);

    // --- the computations of the draw ---
    // "ParamMatrix0" for a view's near and far distances, eye and look-at point.
    static void focusMatrix(f32 nearZ, f32 farZ, const math::Vector3& eye, const math::Vector3& at,
                            const ParamDOF& param, f32 (&matrix)[16]);
    // The eight-sample ring of radius `diameter` on the 1280 x 720 screen.
    static void ringOffsets(f32 diameter, f32 (&offsets)[kSampleCount * 2]);
    // The blur scale of a target width: width / 640, in floating point.
    static f32 kernelScale(s32 width) { return f32(width) / 640.0f; }
    // Pass of the shaped blur and of the high-quality final: diameter 1..8, minus 1.
    static u32 diameterPass(s32 diameter) { return u32((diameter < 1 ? 1 : (diameter > 8 ? 8 : diameter)) - 1); }
    // Pass of the final technique: 1 with the blend map, 2 in the debug view.
    static u32 finalPass(const ParamDOF& param) { return (param.useBlendMap ? 1u : 0u) + (param.debugView ? 2u : 0u); }
    // The shaped blur runs on floating-point sources only.
    static bool usesShapedBlur(const ParamDOF& param, d3d9::D3DFORMAT sourceFormat)
    {
        return param.useApertureShape && sourceFormat != d3d9::D3DFMT_A8R8G8B8;
    }

private:
    d3dx::D3DXHANDLE techniques_[TechniqueCount] = {};
    d3dx::D3DXHANDLE params_[ParamCount] = {};
};

}  // namespace qe::render::post
