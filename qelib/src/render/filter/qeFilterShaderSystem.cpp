// The shared post-filter effect: its working textures and handles.
#include "qeFilterShaderSystem.h"

#include "qeDebug.h"
#include "qeFilterSystem.h"
#include "qeModTexture.h"

#include <cstdio>

namespace qe::render::post {

namespace {

// Kept in the order of the Technique enum; fetchHandles fills slot i from name i.
const char* const TechniqueNames[ShaderSystem::TechniqueCount] = {
    "TFilterGaussH",       "TFilterGaussV",         "TFilterGaussEx",       "TFilterCopySimple",
    "TToneLuminanceFirst", "TToneLuminanceMiddle",  "TToneLuminanceFinal",  "TToneLuminanceAdjust",
    "TToneFinal",
};

// Kept in the order of the Param enum, in the same way.
const char* const ParamNames[ShaderSystem::ParamCount] = {
    "TexLuminanceLast", "SampleOffsets", "IsBlueShift", "BlurWeights", "BlurUvStep",
};

// Releases the texture and nulls the pointer, so a second release, or a reload, finds nothing left
// to free.
template <class T>
void releaseTexture(T*& texture)
{
    if (texture) texture->release();
    texture = nullptr;
}

}  // namespace

module::Texture* ShaderSystem::createLuminanceTarget(u32 index)
{
    // Tries a 1x1 two-float target first and falls back to A8R8G8B8; if both fail, it reports the
    // failure and returns null.
    module::Texture* target = module::Texture::create(1, 1, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_G32R32F, 0);
    if (!target) target = module::Texture::create(1, 1, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8, 0);
    if (!target) {
        QE_FAIL("トーンマップ用輝度保存ターゲット確保に失敗");
        return nullptr;
    }
    char name[40];
    std::snprintf(name, sizeof name, "Luminance SwapBuffer(%u)", index);
    target->setName(name);
    return target;
}

// Each load releases and rebuilds both swap targets.
b32 ShaderSystem::load()
{
    for (u32 i = 0; i < 2; ++i) {
        releaseTexture(luminance_[i]);
        luminance_[i] = createLuminanceTarget(i);
    }
    releaseTexture(systemCopy_);
    if (luminance_[0]) {
        // The read-back copy takes the format of whichever luminance target succeeded; without a
        // luminance target there is no copy either.
        systemCopy_ = module::Texture::create(1, 1, 1, 0, luminance_[0]->getFormat(), 1);
        if (systemCopy_) systemCopy_->setName("Tonemap Lum SystemMem Copy");
    }
    return loadEffect(EffectPath);
}

void ShaderSystem::fetchHandles()
{
    ShaderFilter::fetchHandles();
    for (int i = 0; i < TechniqueCount; ++i) techniques_[i] = technique(TechniqueNames[i]);
    for (int i = 0; i < ParamCount; ++i) params_[i] = parameter(ParamNames[i]);
}

// The anti-aliasing object and the textures are freed before the base unloads the effect.
void ShaderSystem::onFinalRelease()
{
    delete antiAliasing_;
    antiAliasing_ = nullptr;
    antiAliasingWidth_ = 0;
    antiAliasingHeight_ = 0;
    releaseTexture(systemCopy_);
    releaseTexture(luminance_[1]);
    releaseTexture(luminance_[0]);
    ShaderFilter::onFinalRelease();
}

AntiAliasing* ShaderSystem::getAntiAliasing(u32 width, u32 height)
{
    // The object's targets and pixel size belong to one render size: another
    // size makes it anew. A failure is not retried every frame at its size.
    if (width != antiAliasingWidth_ || height != antiAliasingHeight_) {
        delete antiAliasing_;
        antiAliasingWidth_ = width;
        antiAliasingHeight_ = height;
        const auto make = getFilterKindFactories().antiAliasing;
        antiAliasing_ = make ? make(width, height) : nullptr;
    }
    return antiAliasing_;
}

LuminanceReadings ShaderSystem::readings() const
{
    // The copy is made under the mutex, so a reader never sees a half-written set of the four
    // floats from storeReadings.
    const std::lock_guard lock(readingsLock_);
    return readings_;
}

void ShaderSystem::storeReadings(const LuminanceReadings& readings)
{
    const std::lock_guard lock(readingsLock_);
    readings_ = readings;
}

}  // namespace qe::render::post
