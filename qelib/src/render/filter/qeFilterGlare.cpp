// The glare filter's bloom, streaks and merge.
#include "qeFilterGlare.h"

#include "qeFilterShaderSystem.h"
#include "qeFilterSystem.h"
#include "qeFilterTargets.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderMesh.h"
#include "qeRenderPass.h"
#include "qeRenderTargetPool.h"
#include "qeShaderSystem.h"

#include <cmath>
#include <cstdio>

namespace qe::render::post {

// Streak colours read by streakWeights, which spreads a line's samples over positions t = 7k/(N-1)
// from 0 to 7 and blends entry floor(t) with the next one; for N = 8 and k = 3, t is exactly 3 and
// entry 3 is used unblended.
const ColorFloat GlareStreakColors[8] = {
    {0.5f, 0.5f, 0.5f, 1.0f}, {0.8f, 0.3f, 0.3f, 1.0f}, {1.0f, 0.2f, 0.2f, 1.0f}, {0.5f, 0.2f, 0.6f, 1.0f},
    {0.2f, 0.2f, 1.0f, 1.0f}, {0.2f, 0.3f, 0.7f, 1.0f}, {0.2f, 0.6f, 0.2f, 1.0f}, {0.3f, 0.5f, 0.3f, 1.0f},
};

namespace {

// Looks the device up through findDevice on every call; nothing is cached here.
d3d9::IDirect3DDevice9* device() { return findDevice(); }

// Opaque black: the colour the streak buffers start from.
void clearToBlack() { device()->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0); }

}  // namespace

b32 ShaderGlare::load() { return loadEffect(EffectPath); }

void ShaderGlare::fetchHandles()
{
    // The base handles come first because draw also uses baseParams_, such as UseYCbCr.
    ShaderFilter::fetchHandles();
    // Each name fills the slot of the same index, so these arrays must keep the order of the
    // Technique and Param enums, and each name must match the effect exactly.
    static const char* const techniqueNames[TechniqueCount] = {"TFilterGlareExtract", "TFilterGlareExtract4",
                                                               "TFilterGlareCopy", "TFilterGlareMarge",
                                                               "TFilterGlareCross"};
    static const char* const paramNames[ParamCount] = {"ExtractionThreshold", "CrossOffsets", "CrossWeights",
                                                       "CrossSampleCount", "UVStep"};
    for (int i = 0; i < TechniqueCount; ++i) techniques_[i] = technique(techniqueNames[i]);
    for (int i = 0; i < ParamCount; ++i) params_[i] = parameter(paramNames[i]);
    // Sixteen bytes hold "TexBloom3" or "TexCross3" and the terminator; snprintf would truncate
    // any longer name.
    char name[16];
    for (u32 i = 0; i < kBloomLevels; ++i) {
        std::snprintf(name, sizeof name, "TexBloom%d", int(i));
        bloomTextures_[i] = parameter(name);
    }
    for (u32 i = 0; i < kMaxCrossLines; ++i) {
        std::snprintf(name, sizeof name, "TexCross%d", int(i));
        crossTextures_[i] = parameter(name);
    }
}

void ShaderGlare::streakStep(u32 line, u32 lines, f32 angleDegrees, f32 interval, f32 aspect, f32 (&step)[2])
{
    const f32 theta = f32(line) * kPi / f32(lines) + angleDegrees * kPi / 180.0f;
    // Dividing x by the aspect (width/height) makes the step equal in pixels along both axes.
    step[0] = interval * std::sin(theta) / (180.0f * aspect);
    step[1] = interval * std::cos(theta) / 180.0f;
}

void ShaderGlare::streakWeights(u32 samples, const ParamGlare& param, u32 pass, u32 passes, f32* weights)
{
    // Zero-filled and sized to kMaxCrossSamples; the caller's weights buffer must hold 4*samples
    // floats.
    f32 gauss[kMaxCrossSamples] = {};
    if (samples > kMaxCrossSamples) samples = kMaxCrossSamples;
    // crossStretchStrength is passed as the variance of the gaussian.
    ShaderSystem::computeGaussWeights(samples, param.crossStretchStrength, gauss);
    const ColorFloat white{1.0f, 1.0f, 1.0f, 1.0f};
    // The stretch factor runs from 1/passes on the first pass up to exactly 1 on the last one.
    const f32 stretch = f32(pass + 1) / f32(passes);
    for (u32 k = 0; k < samples; ++k) {
        // A single sample would divide by zero in samples - 1, so it takes t = 0.
        const f32 t = samples > 1 ? 7.0f * f32(k) / f32(samples - 1) : 0.0f;
        const u32 a = u32(t);
        // b is capped at 7, so the last sample (t = 7) blends entry 7 with itself and never reads
        // past the eight colours; for 16 samples and k = 5, t = 2.333, a = 2, b = 3, with a
        // fraction of 0.333.
        const u32 b = a + 1 < 7 ? a + 1 : 7;
        ColorFloat c = interpolateColor(GlareStreakColors[a], GlareStreakColors[b], t - f32(a));
        c = interpolateColor(white, c, stretch);
        c = interpolateColor(white, c, param.crossColorDiffusion);
        // Each sample's four channels are that colour scaled by its gaussian weight.
        weights[k * 4 + 0] = gauss[k] * c.r;
        weights[k * 4 + 1] = gauss[k] * c.g;
        weights[k * 4 + 2] = gauss[k] * c.b;
        weights[k * 4 + 3] = gauss[k] * c.a;
    }
}

b32 ShaderGlare::draw(module::Texture* source, module::Texture* destination, const void* param, View*)
{
    const auto* glare = static_cast<const ParamGlare*>(param);
    // Bad input returns before any pool target is taken, so there is nothing to give back.
    if (!glare || !source || !destination || !isLoaded()) return false;
    // Elements 3 and 8 to 15 stay zero; the shader receives the whole matrix as ParamMatrix0.
    f32 matrix[16] = {};
    matrix[0] = glare->extractThreshold;
    matrix[1] = glare->bloomLuminance;
    matrix[2] = glare->crossLuminance;
    matrix[4] = glare->bloomAbarrate.r;
    matrix[5] = glare->bloomAbarrate.g;
    matrix[6] = glare->bloomAbarrate.b;
    matrix[7] = glare->bloomAbarrate.a;
    setParamMatrix(0, matrix);
    shader_.setBool(baseParams_[UseYCbCr], glare->useYCbCr);

    const d3d9::D3DFORMAT format = source->getFormat();
    module::Texture* bloom[kBloomLevels] = {};
    if (glare->bloomEnable) {
        u32 w = u32(source->getWidth()), h = u32(source->getHeight());
        char name[32];
        for (u32 i = 0; i < kBloomLevels; ++i) {
            // Each level halves the previous one and keeps it even: 1280x720 gives 640x360,
            // 320x180, 160x90 and then 80x44 (90/2 = 45, rounded down to 44).
            w = bloomHalf(w);
            h = bloomHalf(h);
            std::snprintf(name, sizeof name, "Bloom Blur(%d)", int(i));
            // A level can come back null; makeBloom stops at the first null level, and the merge
            // binds black for it.
            bloom[i] = takeFilterTarget(format, w, h, name);
        }
        makeBloom(bloom, source, *glare);
    }
    module::Texture* cross[kMaxCrossLines] = {};
    const u32 lines = crossLineCount(glare->crossLines);
    // Streaks need at least one line and a shader model above 2; otherwise every cross slot stays
    // null.
    if (glare->crossEnable && lines > 0 && getEffectiveShaderModel() > 2) {
        const u32 level = crossReduction(glare->crossLevel);
        // With reduction 1, a 1280x720 source gives 640x360 streak buffers; with reduction 2 it
        // gives 320x180.
        const u32 w = crossSide(u32(source->getWidth()), level), h = crossSide(u32(source->getHeight()), level);
        char name[32];
        for (u32 i = 0; i < lines; ++i) {
            std::snprintf(name, sizeof name, "Cross Blur(%d)", int(i));
            cross[i] = takeFilterTarget(format, w, h, name);
        }
        // Streak targets nothing was drawn into must not reach the merge.
        if (!makeCross(source, *glare, lines, level, cross)) {
            for (module::Texture*& target : cross) giveBackFilterTarget(target);
        }
    }

    // The merge: what is missing reads as black.
    module::Texture* black = getDefaultTexture(system::Shader::Black);
    // If the destination cannot be bound, nothing is merged, but the bloom and streak targets are
    // still handed back below.
    const b32 bound = setDestination(destination);
    if (bound) {
        setSource(source);
        for (u32 i = 0; i < kBloomLevels; ++i) shader_.setTexture(bloomTextures_[i], bloom[i] ? bloom[i] : black);
        for (u32 i = 0; i < kMaxCrossLines; ++i) shader_.setTexture(crossTextures_[i], cross[i] ? cross[i] : black);
        shader_.setTechnique(techniques_[TFilterGlareMarge]);
    }
    const b32 drawn = bound && drawFullScreen(0);
    // Every target taken for this draw goes back to the pool whether or not the merge ran.
    for (module::Texture*& target : bloom) giveBackFilterTarget(target);
    for (module::Texture*& target : cross) giveBackFilterTarget(target);
    return drawn;
}

void ShaderGlare::makeBloom(module::Texture* (&bloom)[kBloomLevels], module::Texture* source,
                            const ParamGlare& param)
{
    ShaderSystem* system = filterShaderSystem();
    module::Texture* input = source;
    // Level 0 extracts the bright parts of the source and each later level copies the previous
    // bloom level down; each result is blurred into bloom[level], which then feeds the next level.
    for (u32 level = 0; level < kBloomLevels && bloom[level] && input; ++level) {
        // The temporary matches the size of its level, so the copy also does the downscale.
        module::Texture* reduced = takeFilterTarget(source->getFormat(), u32(bloom[level]->getWidth()),
                                              u32(bloom[level]->getHeight()), "Bloom Reduction Temp");
        if (!reduced) break;
        if (setDestination(reduced)) {
            setSource(input);
            if (level == 0) {
                shader_.setFloat(params_[ExtractionThreshold], param.extractThreshold);
                shader_.setTechnique(techniques_[TFilterGlareExtract]);
                // Pass 1 is the subtracting variant of the extraction.
                drawFullScreen(param.subtractExtract ? 1 : 0);
            } else {
                shader_.setTechnique(techniques_[TFilterGlareCopy]);
                drawFullScreen(0);
            }
        }
        if (system) system->gauss2D(reduced, param.gaussDispersion, nullptr, bloom[level]);
        giveBackFilterTarget(reduced);
        input = bloom[level];
    }
}

b32 ShaderGlare::makeCross(module::Texture* source, const ParamGlare& param, u32 lines, u32 level,
                           module::Texture* (&cross)[kMaxCrossLines])
{
    // Every streak buffer has cross[0]'s size, so its width and height set the size of the shared
    // source.
    if (!cross[0]) return false;
    const u32 cw = u32(cross[0]->getWidth()), ch = u32(cross[0]->getHeight());
    const d3d9::D3DFORMAT format = source->getFormat();
    module::Texture* crossSource = takeFilterTarget(format, cw, ch, "Cross Source");
    // Without it there is nothing to streak: the merge gets black instead.
    if (!crossSource) return false;
    d3d9::IDirect3DDevice9* d = device();
    // The scissor leaves out a one-pixel border: a 640x360 buffer gets the rect (1,1)-(639,359).
    const d3d9::RECT scissor{1, 1, d3d9::LONG(cw) - 1, d3d9::LONG(ch) - 1};
    // Scissoring stays on for the extraction and every streak pass, and is switched off only at
    // the end; no return lies between the two.
    d->SetRenderState(d3d9::D3DRS_SCISSORTESTENABLE, 1);
    // Four diagonal neighbours, each one texel away in the streak buffer, read by the extraction
    // techniques.
    const f32 offsets[8] = {-1.0f / f32(cw), -1.0f / f32(ch), 1.0f / f32(cw), -1.0f / f32(ch),
                            -1.0f / f32(cw), 1.0f / f32(ch),  1.0f / f32(cw), 1.0f / f32(ch)};
    shader_.setValue(params_[CrossOffsets], offsets, sizeof offsets);

    if (module::Texture* extracted = takeFilterTarget(format, cw, ch, "Cross Source temp")) {
        // Reductions 0 and 1 use TFilterGlareExtract; reduction 2 uses TFilterGlareExtract4.
        shader_.setTechnique(techniques_[level < 2 ? TFilterGlareExtract : TFilterGlareExtract4]);
        shader_.setFloat(params_[ExtractionThreshold], param.crossThreshold);
        if (setDestination(extracted)) {
            clearToBlack();
            d->SetScissorRect(&scissor);
            setSource(source);
            drawFullScreen(param.crossExtractPass ? 1 : 0);
        }
        if (ShaderSystem* system = filterShaderSystem()) system->gauss2D(extracted, param.crossPreBlur, &scissor, crossSource);
        giveBackFilterTarget(extracted);
    }

    // Settings 0 to 3 give 8, 16, 32 or 64 samples per pass.
    const u32 setting = crossSampleSetting(param.crossSamples);
    shader_.setInt(params_[CrossSampleCount], s32(crossSampleCount(setting)));
    const f32 aspect = f32(source->getWidth()) / f32(source->getHeight());
    for (u32 i = 0; i < lines; ++i) {
        // Null streak buffers are skipped; the lines that exist keep their index and therefore
        // their angle.
        if (cross[i]) drawStreakLine(crossSource, cross[i], i, lines, param, aspect, setting, scissor);
    }
    d->SetRenderState(d3d9::D3DRS_SCISSORTESTENABLE, 0);
    giveBackFilterTarget(crossSource);
    return true;
}

void ShaderGlare::drawStreakLine(module::Texture* crossSource, module::Texture* target, u32 line, u32 lines,
                                 const ParamGlare& param, f32 aspect, u32 setting, const d3d9::RECT& scissor)
{
    f32 step[2];
    // The step along this line is computed once and shared by all of its stretch passes.
    streakStep(line, lines, param.crossAngle, param.crossSampleInterval, aspect, step);
    shader_.setValue(params_[UVStep], step, sizeof step);
    // Black until its last pass writes it, so a missing temporary leaves no
    // stale streak behind.
    if (setDestination(target)) clearToBlack();
    const u32 w = u32(target->getWidth()), h = u32(target->getHeight());
    // The two temporaries ping-pong between the passes.
    module::Texture* temporary[2] = {takeFilterTarget(crossSource->getFormat(), w, h, "Cross Blur Temp(0)"),
                                     takeFilterTarget(crossSource->getFormat(), w, h, "Cross Blur Temp(1)")};
    const u32 passes = stretchPasses(param.crossStretchCount);
    const u32 samples = crossSampleCount(setting);
    f32 weights[kMaxCrossSamples * 4] = {};
    // With three passes: pass 0 reads the source into temporary 1, pass 1 reads temporary 1 into
    // temporary 0, and pass 2 reads temporary 0 into the target.
    for (u32 j = 0; j < passes; ++j) {
        module::Texture* from = j == 0 ? crossSource : temporary[stretchSourceTemporary(j)];
        module::Texture* to = j + 1 == passes ? target : temporary[stretchTemporary(j)];
        // A missing temporary ends the chain, and the target keeps the black it was cleared to.
        if (!from || !to) break;
        streakWeights(samples, param, j, passes, weights);
        // Only the 4*samples floats in use are uploaded.
        shader_.setValue(params_[CrossWeights], weights, samples * 4 * sizeof(f32));
        shader_.setTechnique(techniques_[TFilterGlareCross]);
        if (!setDestination(to)) break;
        clearToBlack();
        device()->SetScissorRect(&scissor);
        setSource(from);
        // The pass index is the sample setting, so the technique pass matches the sample count.
        drawFullScreen(setting);
    }
    giveBackFilterTarget(temporary[0]);
    giveBackFilterTarget(temporary[1]);
}

}  // namespace qe::render::post
