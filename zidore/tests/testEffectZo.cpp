// The game's effect system inside the real engine start (renderer on the
// surfaceless device): the resident slots as built from the content, one tag
// per slot and frame, the tag guard, the frustum, and what a start without
// the content reports.
#include "EffectZo.h"
#include "ModParticleDriver.h"

#include "engineStartFixture.h"

#include "qeCamera.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeModel.h"
#include "qeRenderRequest.h"
#include "testTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace qe;
using qe::render::effect::EffectSpriteDir;
using qe::render::effect::SpriteDirElem;
using qe::render::effect::SpritePointElement;

namespace {

class EffectZoStart : public qetest::EngineStart {
protected:
    // The game makes its effect system before the engine starts.
    EffectZo* start(const std::string& root)
    {
        // The effect system is constructed before the engine starts, and the first test checks
        // that `EffectZo::getInstance()` then returns this same object; a failed start yields
        // null, so every test asserts on the result before using slots.
        auto* effects = new EffectZo;
        return startEngine(root) ? effects : nullptr;
    }
};

// One expected row per checked slot: `option` is compared with `pointQuad`, and `columns` of zero
// means the slot must have no tile animation, leaving `rows`, `frames`, `cellWidth` and `loop`
// unused.
struct ExpectedSlot {
    int slot;
    s32 type;
    s32 pass;
    s32 blendOp;
    s32 option;
    u32 renderFlags;
    f32 red;
    u32 columns, rows, frames;
    f32 cellWidth;
    b32 loop;
};

TEST_F(EffectZoStart, SlotsFromTheBuiltContentWithoutAFailedCheck)
{
    // The capture is opened before the start so that failed checks raised while loading the
    // content are seen.
    diag::Capture capture;
    EffectZo* effects = start(QE_RUNTIME_RESOURCE);
    ASSERT_NE(effects, nullptr);
    EXPECT_EQ(EffectZo::getInstance(), effects);
    EXPECT_TRUE(failedChecks(capture).empty()) << capture.text();

    // With the full content, each slot has a parameter with a texture, and no slot holds a frame
    // tag before any `render::begin`.
    for (const ResidentEffectSlot& slot : effects->slots) {
        ASSERT_NE(slot.parameter, nullptr);
        EXPECT_NE(slot.parameter->texture, nullptr);
        EXPECT_EQ(slot.frameTag, nullptr);
    }
    // Only a sample of the slots is listed; for example, slot 7 expects a 4 by 4 grid with 14
    // frames and a cell width just under a quarter, while slot 45 is the only listed slot that
    // loops.
    const ExpectedSlot table[] = {
        {0, 0, 3, 1, 0, 1, 1.0f, 0, 0, 0, 0.0f, 0},
        {2, 0, 3, 1, 1, 1, 1.0f, 0, 0, 0, 0.0f, 0},
        {3, 1, 3, 2, 0, 1, 1.0f, 0, 0, 0, 0.0f, 0},
        {7, 0, 3, 2, 1, 1, 1.0f, 4, 4, 14, 0.249f, 0},
        {9, 0, 3, 2, 1, 1, 1.0f, 4, 4, 10, 0.2499f, 0},
        {20, 0, 3, 2, 0, 1, 1.0f, 2, 1, 2, 0.499f, 0},
        {25, 1, 3, 2, 0, 0, 1.0f, 0, 0, 0, 0.0f, 0},
        {29, 1, 3, 2, 1, 1, 1.0f, 2, 2, 4, 0.499f, 0},
        {37, 2, 5, 0, 0, 1, 1.0f, 0, 0, 0, 0.0f, 0},
        {42, 2, 5, 1, 0, 1, 1.0f, 0, 0, 0, 0.0f, 0},
        {44, 1, 3, 2, 0, 1, 1.5f, 0, 0, 0, 0.0f, 0},
        {45, 0, 3, 2, 1, 1, 1.0f, 4, 4, 9, 0.249f, 1},
    };
    for (const ExpectedSlot& expected : table) {
        SCOPED_TRACE(expected.slot);
        const ResidentEffectSlot& slot = effects->slots[expected.slot];
        EXPECT_EQ(slot.effectType, expected.type);
        EXPECT_EQ(slot.parameter->pass, expected.pass);
        EXPECT_EQ(slot.parameter->blendOp, expected.blendOp);
        EXPECT_EQ(slot.parameter->pointQuad, expected.option);
        EXPECT_EQ(slot.parameter->renderFlags, expected.renderFlags);
        EXPECT_FLOAT_EQ(slot.parameter->color.r, expected.red);
        EXPECT_FLOAT_EQ(slot.parameter->color.a, 1.0f);
        // Slots without a grid stop here, after colour and pass checks, since there is no
        // animation to compare.
        if (expected.columns == 0) {
            EXPECT_EQ(slot.tileAnimation, nullptr);
            continue;
        }
        ASSERT_NE(slot.tileAnimation, nullptr);
        EXPECT_EQ(slot.tileAnimation->columns, expected.columns);
        EXPECT_EQ(slot.tileAnimation->rows, expected.rows);
        EXPECT_EQ(slot.tileAnimation->frameCount, expected.frames);
        // A tolerance is used because the stored cell widths sit just below 1/columns, such as
        // 0.249 for 4 columns or 0.499 for 2.
        EXPECT_NEAR(slot.tileAnimation->cellWidth, expected.cellWidth, 1e-6f);
        EXPECT_EQ(slot.tileAnimation->loop, expected.loop);
    }
    // The hit slots share one spark animation, one reference each.
    render::ModTiledTexAnim* spark = effects->slots[8].tileAnimation;
    for (int slot = 9; slot <= 11; ++slot) EXPECT_EQ(effects->slots[slot].tileAnimation, spark);
    EXPECT_EQ(spark->getRefCount(), 4);
    // Slot 12 has its own animation, so the sharing ends at slot 11.
    EXPECT_NE(effects->slots[12].tileAnimation, spark);

    // The ice model is loaded at start as well, and its first material must draw in pass 2.
    resource::Model* ice = effects->getIceModel();
    ASSERT_NE(ice, nullptr);
    ASSERT_GT(ice->getMaterialCount(), 0u);
    EXPECT_EQ(ice->getMaterial(0)->param.pass, 2);
}

TEST_F(EffectZoStart, OneTagPerSlotAndFrameAndTheGuardAtTheNextBegin)
{
    EffectZo* effects = start(QE_RUNTIME_RESOURCE);
    ASSERT_NE(effects, nullptr);
    // The capture starts after the engine start, so only failed checks from drawing are counted
    // here.
    diag::Capture capture;

    SpriteDirElem bullet;
    ASSERT_TRUE(render::begin());
    // The guard runs right after `begin` and raises one failed check for each slot still holding a
    // tag.
    effects->checkTagsCleared();
    // The first draw in a slot creates its tag; the second draw, even with a changed width, joins
    // the same tag, making two instances.
    effects->drawInSlot(3, &bullet);
    render::effect::TagEffect* tag = effects->slots[3].frameTag;
    ASSERT_NE(tag, nullptr);
    bullet.width = 40.0f;
    effects->drawInSlot(3, &bullet);
    EXPECT_EQ(effects->slots[3].frameTag, tag);
    EXPECT_EQ(tag->instanceCount, 2u);
    EXPECT_EQ(tag->elementType, EffectSpriteDir);
    // An element of another type is refused by the tag, not added.
    SpritePointElement spark;
    // A point sprite sent to a direction-sprite slot raises a failed check and leaves the instance
    // count at two.
    effects->drawInSlot(3, &spark);
    EXPECT_EQ(tag->instanceCount, 2u);
    EXPECT_TRUE(capture.contains("タグと要素のエフェクトタイプ不整合"));
    // Tags are cleared before `end` so that the guard at the next `begin` stays silent.
    effects->clearTags();
    ASSERT_TRUE(render::end());
    capture.clear();

    // The next frame starts with every slot empty.
    ASSERT_TRUE(render::begin());
    effects->checkTagsCleared();
    EXPECT_TRUE(failedChecks(capture).empty());
    EXPECT_EQ(effects->slots[3].frameTag, nullptr);
    effects->drawInSlot(3, &bullet);
    effects->drawInSlot(4, &bullet);  // a ribbon slot refuses a direction sprite
    // No clear happens before this `end`, so the next `begin` finds tags in slots 3 and 4, even
    // though slot 4's tag received no instance.
    ASSERT_TRUE(render::end());
    capture.clear();

    // A frame that forgot to clear: one failed check per slot left.
    ASSERT_TRUE(render::begin());
    effects->checkTagsCleared();
    EXPECT_EQ(failedChecks(capture).size(), 2u) << capture.text();
    EXPECT_TRUE(capture.contains("beginの時点でタグはクリアされていないといけない"));
    // Clearing each slot alone is enough for the guard to pass afterwards.
    effects->clearTag(3);
    effects->clearTag(4);
    capture.clear();
    effects->checkTagsCleared();
    EXPECT_TRUE(failedChecks(capture).empty());
    ASSERT_TRUE(render::end());

    // Slots outside 0..45 are refused.
    for (int slot : {-1, EffectZo::kSlotCount, 1 << 20}) {
        capture.clear();
        // Each out-of-range index is refused once by the draw and once by the clear, giving two
        // failed checks for -1, for `kSlotCount` and for a far larger value.
        effects->drawInSlot(slot, &bullet);
        effects->clearTag(slot);
        EXPECT_EQ(failedChecks(capture).size(), 2u) << slot;
    }
}

TEST_F(EffectZoStart, AParticleDriverDrawsEveryLiveParticleIntoTheSlotsTag)
{
    EffectZo* effects = start(QE_RUNTIME_RESOURCE);
    ASSERT_NE(effects, nullptr);
    diag::Capture capture;
    ModParticleHeal sparks;
    ASSERT_TRUE(sparks.allocate(10));
    // Three emits give six live particles, so each emit here adds two.
    for (int i = 0; i < 3; ++i) sparks.emit(math::Vector3(), 20.0f, 40.0f, ColorFloat(1.0f, 1.0f, 1.0f, 1.0f));
    ASSERT_EQ(sparks.liveCount(), 6u);

    ASSERT_TRUE(render::begin());
    effects->checkTagsCleared();
    // Rendering into slot 1 puts every live particle into that slot's tag as one instance each.
    sparks.render(1);
    render::effect::TagEffect* tag = effects->slots[1].frameTag;
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->instanceCount, 6u);
    sparks.render(1);  // a second pool joins the same tag
    EXPECT_EQ(effects->slots[1].frameTag, tag);
    EXPECT_EQ(tag->instanceCount, 12u);
    // With an out-of-range slot the whole pool is refused with a single failed check.
    sparks.render(EffectZo::kSlotCount);  // refused once, not once a particle
    EXPECT_EQ(failedChecks(capture).size(), 1u) << capture.text();
    capture.clear();
    sparks.render(3);  // a direction-sprite slot takes no sparks: refused once too
    EXPECT_EQ(failedChecks(capture), std::vector<std::string>{"タグと要素のエフェクトタイプ不整合"});
    // The refused pool still leaves a tag in slot 3, but with no instances.
    EXPECT_EQ(effects->slots[3].frameTag->instanceCount, 0u);
    effects->clearTags();
    ASSERT_TRUE(render::end());
}

TEST_F(EffectZoStart, FrustumIsKeptFromTheLastCamera)
{
    EffectZo* effects = start(QE_RUNTIME_RESOURCE);
    ASSERT_NE(effects, nullptr);
    const math::Vector3 behind(0.0f, 0.0f, -500.0f);
    const math::Vector3 ahead(0.0f, 0.0f, 500.0f);
    // No camera has set the frustum yet: everything counts as visible.
    EXPECT_TRUE(effects->isSphereVisible(behind, 1.0f));

    auto* camera = new task::Camera;
    camera->eye = math::Vector3(0.0f, 0.0f, 0.0f);
    camera->target = math::Vector3(0.0f, 0.0f, 100.0f);
    // The camera becomes the current camera of view 0, and `lateUpdate` copies its frustum into
    // the effect system.
    camera->makeCurrent(0, 0);
    camera->buildViewProjection();
    effects->lateUpdate();
    EXPECT_TRUE(effects->isSphereVisible(ahead, 1.0f));
    EXPECT_FALSE(effects->isSphereVisible(behind, 1.0f));
    // A radius of 600 around a point 500 behind the eye reaches 100 units in front of it, so the
    // sphere still counts as visible.
    EXPECT_TRUE(effects->isSphereVisible(behind, 600.0f));

    // Without a camera the frustum stays as it was.
    render::getView(0).camera = nullptr;
    effects->lateUpdate();
    EXPECT_FALSE(effects->isSphereVisible(behind, 1.0f));
    camera->release();
}

TEST_F(EffectZoStart, MissingContentIsReportedOnceEachAndTheSystemStillDraws)
{
    // The renderer's own files, but no effect textures, HUD textures or model.
    qetest::TempFolder folder;
    const std::filesystem::path built(QE_RUNTIME_RESOURCE);
    // Only the shader and system folders are linked from the built content, so the engine can
    // start while every effect asset is absent.
    for (const char* kept : {"shader", "system"}) {
        std::filesystem::create_directory_symlink(built / kept, std::filesystem::path(folder.path()) / kept);
    }
    diag::Capture capture;
    EffectZo* effects = start(folder.path());
    ASSERT_NE(effects, nullptr);

    const std::vector<std::string> failed = failedChecks(capture);
    // Counts the failed checks whose text contains the given message.
    const auto count = [&](const std::string& text) {
        return std::count_if(failed.begin(), failed.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    // 45 textures (slot 39 is the renderer's white) and the model, once each.
    EXPECT_EQ(count("エフェクトテクスチャロードに失敗"), 45);
    EXPECT_EQ(count("氷モデルのロードに失敗"), 1);
    // A total of 46 means no other check failed besides the 45 textures and the one model.
    EXPECT_EQ(failed.size(), 46u) << capture.text();
    EXPECT_EQ(effects->getIceModel(), nullptr);
    EXPECT_EQ(effects->slots[3].parameter->texture, nullptr);
    // Slot 39 takes its texture from the renderer rather than from the content, so it is set even
    // here.
    EXPECT_NE(effects->slots[39].parameter->texture, nullptr);

    SpriteDirElem bullet;
    ASSERT_TRUE(render::begin());
    // Drawing still works with a null texture: the slot gets a tag as usual.
    effects->drawInSlot(3, &bullet);
    EXPECT_NE(effects->slots[3].frameTag, nullptr);
    effects->clearTags();
    ASSERT_TRUE(render::end());
}

}  // namespace
