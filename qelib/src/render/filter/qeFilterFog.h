// The two fog filters over the depth texture: height fog by world height
// (through the inverse view-projection), depth fog by the distance from the
// camera (through the inverse projection).
#pragma once

#include "qePostFilter.h"

namespace qe::render::post {

class ShaderHeightFog : public ShaderFilter {
public:
    enum Technique { TFilterHeightFog, TFilterHeighFogCutoff, TechniqueCount };

    static constexpr const char* EffectPath = "system/filter/heightFog.bfx";

    b32 load() override;
    void fetchHandles() override;
    // Draws nothing for a view whose far distance equals its near one (no
    // view-projection to invert).
    b32 draw(module::Texture* source, module::Texture* destination, const void* param, View* view) override;

    // "ParamMatrix0": the fog colour, base height, density range and limits.
    static void fogMatrix(const ParamHeightFog& param, f32 (&matrix)[16]);

private:
    d3dx::D3DXHANDLE techniques_[TechniqueCount] = {};
};

class ShaderDepthFog : public ShaderFilter {
public:
    static constexpr const char* EffectPath = "system/filter/depthFog.bfx";

    b32 load() override;
    void fetchHandles() override;
    // Draws nothing for a view whose far distance equals its near one.
    b32 draw(module::Texture* source, module::Texture* destination, const void* param, View* view) override;

    // "ParamMatrix0": the depth terms of near n and far f, colour, density,
    // start and end distances; false when f equals n.
    static bool fogMatrix(f32 nearZ, f32 farZ, const ParamDepthFog& param, f32 (&matrix)[16]);

private:
    d3dx::D3DXHANDLE technique_ = nullptr;
};

// Whether a view's distances make a projection that can be inverted.
inline bool hasDepthRange(f32 nearZ, f32 farZ) { return farZ != nearZ; }

}  // namespace qe::render::post
