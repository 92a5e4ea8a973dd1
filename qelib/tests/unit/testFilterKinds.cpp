// What the glare, depth-of-field, ambient-occlusion and fog filters compute
// before they draw, against values worked out by hand.
#include "qeFilterDof.h"
#include "qeFilterFog.h"
#include "qeFilterGlare.h"
#include "qeFilterSsao.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qe;
using namespace qe::render::post;

TEST(FilterGlare, TargetSizesAndSettingsAreLimited)
{
    // 1280 x 720: the bloom levels, the last height lowered to an even 44.
    u32 w = 1280, h = 720;
    const u32 expected[4][2] = {{640, 360}, {320, 180}, {160, 90}, {80, 44}};
    for (const auto& level : expected) {
        w = ShaderGlare::bloomHalf(w);
        h = ShaderGlare::bloomHalf(h);
        EXPECT_EQ(w, level[0]);
        EXPECT_EQ(h, level[1]);
    }
    struct Case {
        u32 in, lines, reduction, setting, samples, passes;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 8, 1},
        {1, 1, 1, 1, 16, 1},
        {3, 3, 2, 3, 64, 3},
        {6, 4, 2, 3, 64, 6},
        {40, 4, 2, 3, 64, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShaderGlare::crossLineCount(c.in), c.lines) << c.in;
        EXPECT_EQ(ShaderGlare::crossReduction(c.in), c.reduction) << c.in;
        EXPECT_EQ(ShaderGlare::crossSampleSetting(c.in), c.setting) << c.in;
        EXPECT_EQ(ShaderGlare::crossSampleCount(ShaderGlare::crossSampleSetting(c.in)), c.samples) << c.in;
        EXPECT_EQ(ShaderGlare::stretchPasses(c.in), c.passes) << c.in;
    }
    // Streak buffers a quarter of each side, made even.
    EXPECT_EQ(ShaderGlare::crossSide(1280, 2), 320u);
    EXPECT_EQ(ShaderGlare::crossSide(722, 2), 180u);
    EXPECT_EQ(ShaderGlare::crossSide(81, 0), 80u);
}

TEST(FilterGlare, StretchPassesReadWhatThePassBeforeWrote)
{
    // Pass j reads temporary j mod 2 (j > 0) and writes (j + 1) mod 2: a
    // chain that never reads the target it writes, at every length.
    for (u32 passes = 2; passes <= ShaderGlare::kMaxStretchPasses; ++passes) {
        for (u32 j = 0; j + 1 < passes; ++j) {
            const u32 written = ShaderGlare::stretchTemporary(j);
            EXPECT_LT(written, 2u);
            EXPECT_EQ(ShaderGlare::stretchSourceTemporary(j + 1), written) << passes << " " << j;
            if (j > 0) {
                EXPECT_NE(ShaderGlare::stretchSourceTemporary(j), written) << passes << " " << j;
            }
        }
    }
}

TEST(FilterGlare, StreakStepAndColouredWeights)
{
    f32 step[2];
    ShaderGlare::streakStep(0, 4, 0.0f, 1.5f, 16.0f / 9.0f, step);
    EXPECT_NEAR(step[0], 0.0f, 1e-7f);
    EXPECT_NEAR(step[1], 1.5f / 180.0f, 1e-7f);
    // The second of four lines turns 45 degrees; the aspect narrows x.
    ShaderGlare::streakStep(1, 4, 0.0f, 1.5f, 2.0f, step);
    EXPECT_NEAR(step[0], 1.5f * std::sqrt(0.5f) / 360.0f, 1e-6f);
    EXPECT_NEAR(step[1], 1.5f * std::sqrt(0.5f) / 180.0f, 1e-6f);
    // The angle adds: line 0 at 90 degrees runs along x.
    ShaderGlare::streakStep(0, 3, 90.0f, 1.0f, 1.0f, step);
    EXPECT_NEAR(step[0], 1.0f / 180.0f, 1e-6f);
    EXPECT_NEAR(step[1], 0.0f, 1e-6f);

    ParamGlare param;
    f32 gauss[8];
    ShaderSystem::computeGaussWeights(8, param.crossStretchStrength, gauss);
    f32 weights[8 * 4];
    // Last pass, full diffusion: the table's first and last colours at the ends.
    param.crossColorDiffusion = 1.0f;
    ShaderGlare::streakWeights(8, param, 0, 1, weights);
    EXPECT_NEAR(weights[0], gauss[0] * 0.5f, 1e-6f);
    EXPECT_NEAR(weights[7 * 4 + 0], gauss[7] * 0.3f, 1e-6f);
    EXPECT_NEAR(weights[7 * 4 + 1], gauss[7] * 0.5f, 1e-6f);
    EXPECT_NEAR(weights[3], gauss[0], 1e-6f);
    // Half way between entries 3 and 4 at k with t = 3.5 does not exist for
    // N = 8; k = 1 sits at t = 1: entry 1.
    EXPECT_NEAR(weights[1 * 4 + 0], gauss[1] * 0.8f, 1e-6f);
    // First of two passes at half diffusion: a quarter of the way from white.
    param.crossColorDiffusion = 0.5f;
    ShaderGlare::streakWeights(8, param, 0, 2, weights);
    EXPECT_NEAR(weights[2 * 4 + 2], gauss[2] * (1.0f + (0.2f - 1.0f) * 0.25f), 1e-6f);
    // No diffusion: plain white weights.
    param.crossColorDiffusion = 0.0f;
    ShaderGlare::streakWeights(8, param, 0, 1, weights);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(weights[k * 4 + 1], gauss[k], 1e-6f);
}

TEST(FilterDof, FocusDistancesAreLimited)
{
    const math::Vector3 eye(0.0f, 0.0f, 0.0f);
    struct Case {
        const char* what;
        math::Vector3 at;
        f32 frontStart, backStart, backMax;
        f32 focus, frontBegin, frontFull, backBegin, backFull;
    };
    // near 10, far 1000; auto focus and front range.
    const Case cases[] = {
        {"plain", {0.0f, 0.0f, 500.0f}, 50.0f, 50.0f, 2000.0f, 500.0f, 450.0f, 10.0f, 550.0f, 2500.0f},
        {"eye inside near", {0.0f, 0.0f, 4.0f}, 50.0f, 50.0f, 2000.0f, 10.0f, 10.0f, 10.0f, 60.0f, 2010.0f},
        {"start beyond range", {0.0f, 0.0f, 100.0f}, 500.0f, 50.0f, 2000.0f, 100.0f, 10.0f, 10.0f, 150.0f, 2100.0f},
        {"negative back", {0.0f, 0.0f, 100.0f}, 50.0f, 50.0f, -5.0f, 100.0f, 50.0f, 10.0f, 100.0f, 100.0f},
    };
    for (const Case& c : cases) {
        ParamDOF param;
        param.frontBlurStart = c.frontStart;
        param.backBlurStart = c.backStart;
        param.backBlurMax = c.backMax;
        f32 m[16];
        ShaderDOF::focusMatrix(10.0f, 1000.0f, eye, c.at, param, m);
        EXPECT_FLOAT_EQ(m[0], 10.0f) << c.what;
        EXPECT_FLOAT_EQ(m[2], 1000.0f / 990.0f) << c.what;
        EXPECT_FLOAT_EQ(m[3], 10.0f * 1000.0f / 990.0f) << c.what;
        EXPECT_FLOAT_EQ(m[4], c.focus) << c.what;
        EXPECT_FLOAT_EQ(m[12], c.frontBegin) << c.what;
        EXPECT_FLOAT_EQ(m[13], c.frontFull) << c.what;
        EXPECT_FLOAT_EQ(m[14], c.backBegin) << c.what;
        EXPECT_FLOAT_EQ(m[15], c.backFull) << c.what;
        EXPECT_FLOAT_EQ(m[11], 1.0f) << c.what;
    }
    // A fixed focus and front range.
    ParamDOF fixed;
    fixed.autoFocus = 0;
    fixed.autoFrontRange = 0;
    fixed.focusDistance = 300.0f;
    fixed.frontRange = 120.0f;
    f32 m[16];
    ShaderDOF::focusMatrix(10.0f, 1000.0f, eye, {0.0f, 0.0f, 900.0f}, fixed, m);
    EXPECT_FLOAT_EQ(m[4], 300.0f);
    EXPECT_FLOAT_EQ(m[13], 180.0f);
}

TEST(FilterDof, KernelScaleRingAndPasses)
{
    // Floating point: 1000 / 640 is 1.5625, not 1.
    EXPECT_FLOAT_EQ(ShaderDOF::kernelScale(1000), 1.5625f);
    EXPECT_FLOAT_EQ(ShaderDOF::kernelScale(320), 0.5f);
    struct PassCase {
        s32 diameter;
        u32 pass;
    };
    for (const PassCase& c : {PassCase{0, 0}, PassCase{1, 0}, PassCase{5, 4}, PassCase{8, 7}, PassCase{12, 7}}) {
        EXPECT_EQ(ShaderDOF::diameterPass(c.diameter), c.pass) << c.diameter;
    }
    ParamDOF param;
    const u32 finals[2][2] = {{0, 2}, {1, 3}};  // [blend map][debug]
    for (int blend = 0; blend < 2; ++blend) {
        for (int debug = 0; debug < 2; ++debug) {
            param.useBlendMap = blend;
            param.debugView = debug;
            EXPECT_EQ(ShaderDOF::finalPass(param), finals[blend][debug]);
        }
    }
    EXPECT_FALSE(ShaderDOF::usesShapedBlur(param, d3d9::D3DFMT_A8R8G8B8));
    EXPECT_TRUE(ShaderDOF::usesShapedBlur(param, d3d9::D3DFMT_A16B16G16R16F));
    param.useApertureShape = 0;
    EXPECT_FALSE(ShaderDOF::usesShapedBlur(param, d3d9::D3DFMT_A16B16G16R16F));

    f32 offsets[ShaderDOF::kSampleCount * 2];
    ShaderDOF::ringOffsets(8.0f, offsets);
    EXPECT_NEAR(offsets[0], 0.0f, 1e-7f);
    EXPECT_NEAR(offsets[1], 8.0f / 720.0f, 1e-7f);
    EXPECT_NEAR(offsets[4], 8.0f / 1280.0f, 1e-7f);  // k = 2: a quarter turn
    EXPECT_NEAR(offsets[5], 0.0f, 1e-6f);
    EXPECT_EQ(offsets[16], 0.0f);
}

TEST(FilterSsao, OffsetsAndMatrices)
{
    d3dx::D3DXVECTOR4 out[2];
    const s32 pairs[2][2] = {{1, -1}, {0, 7}};
    makeMirroredOffsets(0.5f, 0.25f, pairs, 2, out);
    EXPECT_FLOAT_EQ(out[0].x, 0.5f);
    EXPECT_FLOAT_EQ(out[0].y, -0.25f);
    EXPECT_FLOAT_EQ(out[0].z, -1.0f);
    EXPECT_FLOAT_EQ(out[0].w, 0.0f);
    EXPECT_FLOAT_EQ(out[1].z, -0.5f);
    EXPECT_FLOAT_EQ(out[1].w, -2.0f);

    for (const auto& [quality, pass] : {std::pair{0u, 0u}, {2u, 2u}, {3u, 3u}, {9u, 3u}}) {
        EXPECT_EQ(ShaderSSAO::qualityPass(quality), pass);
    }
    ParamSSAO param;
    f32 m[16];
    ShaderSSAO::computeMatrix(1.0f, 101.0f, param, m);
    EXPECT_FLOAT_EQ(m[2], 101.0f / 100.0f);
    EXPECT_FLOAT_EQ(m[3], 101.0f / 100.0f);
    EXPECT_FLOAT_EQ(m[4], 8.0f);
    EXPECT_NEAR(m[5], 0.9396926f, 1e-6f);
    EXPECT_FLOAT_EQ(m[8], 20.0f);
    param.filterColor = math::Vector3(1.0f, 0.5f, 0.0f);
    param.filterStrength = 0.5f;
    ShaderSSAO::filterMatrix(param, m);
    EXPECT_FLOAT_EQ(m[0], 0.0f);
    EXPECT_FLOAT_EQ(m[12], 0.0f);
    EXPECT_FLOAT_EQ(m[13], 0.25f);
    EXPECT_FLOAT_EQ(m[14], 0.5f);
    EXPECT_FLOAT_EQ(m[15], 1.0f);
    param.reductionLevel = 2;
    EXPECT_FLOAT_EQ(ShaderSSAO::blurVariance(param), 5.0f);
}

TEST(FilterFog, MatricesAndAnEmptyDepthRange)
{
    ParamDepthFog depth;
    depth.fogWidth = 0.0f;
    f32 m[16];
    ASSERT_TRUE(ShaderDepthFog::fogMatrix(1.0f, 11.0f, depth, m));
    EXPECT_FLOAT_EQ(m[2], 1.1f);
    EXPECT_FLOAT_EQ(m[4], 1.0f);
    EXPECT_FLOAT_EQ(m[7], 0.85f);
    EXPECT_FLOAT_EQ(m[8], 2000.0f);
    EXPECT_FLOAT_EQ(m[9], 2000.0f);  // no width: start and end meet
    EXPECT_EQ(m[10], 0.0f);
    // Far equal to near: no terms at all, nothing infinite.
    EXPECT_FALSE(ShaderDepthFog::fogMatrix(5.0f, 5.0f, depth, m));
    for (f32 element : m) EXPECT_TRUE(std::isfinite(element));

    ParamHeightFog height;
    ShaderHeightFog::fogMatrix(height, m);
    EXPECT_FLOAT_EQ(m[2], 1.0f);
    EXPECT_FLOAT_EQ(m[5], 2000.0f);
    EXPECT_FLOAT_EQ(m[7], 1.0f);
    EXPECT_EQ(m[8], 0.0f);
}
