/*
 * Keeps 46 resident effect slots filled from the kSlots table, one slot per row in the same order,
 * each with an owned EffectParameter (texture, pass, blend, depth-test flag, grey colour, option)
 * and at most one tiled texture animation. init fills the slots and loads the ice model; term
 * releases all of it. Each drawn frame, frameTagOf makes a slot's tag on first use and reuses it
 * until clearTags or clearTag forgets it, and checkTagsCleared at the next frame's start reports
 * any tag left over. lateUpdate rebuilds the camera frustum that isSphereVisible tests against.
 */
#include "EffectZo.h"

#include "d3dx9.h"
#include "qeCamera.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeModel.h"
#include "qeResource.h"

#include <cmath>
#include <string>

namespace {

using qe::render::ModTiledTexAnim;
using qe::render::effect::EffectParameter;

// Tile animation of an atlas: columns x rows cells, margin between them.
struct TileLayout {
    // A layout with columns 0 and no sharedSpark gives the slot no animation, because fillSlots
    // only builds one when columns > 0.
    qe::u32 columns = 0;  // 0: no animation
    qe::u32 rows = 0;
    qe::u32 frames = 0;
    float margin = 0.0f;
    bool loop = false;
    // When set, the other fields are ignored: the slot takes a reference to the single 4x4,
    // 10-frame animation that fillSlots creates.
    bool sharedSpark = false;  // the one kSpark animation of the hit slots
};

// One row of kSlots, describing the slot with the same index.
struct SlotSpec {
    const char* texture;
    qe::s32 effectType;
    qe::s32 pass;
    qe::s32 blendOp;
    qe::s32 option;
    // True removes RenderDepthTest from the flags that makeParameter starts with, so the slot
    // draws without a depth test.
    bool clearDepthTest;  // render flag bit 0 cleared
    // Applied to the red, green and blue channels alike; for example 1.5 gives (1.5, 1.5, 1.5, 1).
    float brightness;     // colour (b, b, b, 1)
    TileLayout tiles;
};

// kNone has columns 0, so the slot gets no animation.
constexpr TileLayout kNone{};
constexpr TileLayout kSpark{0, 0, 0, 0.0f, false, true};
// For example, quad4(14) plays 14 of the 16 cells in a 4x4 grid with margin 0.001 and does not
// loop.
constexpr TileLayout quad4(qe::u32 frames) { return {4, 4, frames, 0.001f, false, false}; }
constexpr TileLayout quad2(qe::u32 frames) { return {2, 2, frames, 0.001f, false, false}; }
// Two cells side by side in one row, played as 2 frames.
constexpr TileLayout kPair2{2, 1, 2, 0.001f, false, false};

// The defaults are pass 3, blend 2, depth test on, white, option 0.
constexpr SlotSpec kSlots[EffectZo::kSlotCount] = {
    {"effect/moyaA.dds", 0, 3, 1, 0, false, 1.0f, kNone},
    {"effect/moyaA.dds", 0, 3, 2, 0, false, 1.0f, kNone},
    {"effect/stageSplash.dds", 0, 3, 1, 1, false, 1.0f, kNone},
    {"effect/sefra_tama.dds", 1, 3, 2, 0, false, 1.0f, kNone},
    {"effect/sefra_kiseki.dds", 3, 3, 2, 0, false, 1.0f, kNone},
    {"effect/sefra_kiseki_rolling.dds", 3, 3, 2, 0, false, 1.0f, kNone},
    {"effect/sefra_kiseki_seltane.dds", 3, 3, 2, 0, false, 1.0f, kNone},
    {"effect/bulletCancel.dds", 0, 3, 2, 1, false, 1.0f, quad4(14)},
    {"effect/sefra_hit_hibanaA.dds", 0, 3, 2, 1, false, 1.0f, kSpark},
    {"effect/sefra_hit_hibanaB.dds", 0, 3, 2, 1, false, 1.0f, kSpark},
    {"effect/sefra_hit_kiri.dds", 0, 3, 2, 1, false, 1.0f, kSpark},
    {"effect/sefra_hit_syougekiha.dds", 0, 3, 2, 1, false, 1.0f, kSpark},
    {"effect/dameg_EF_01.dds", 0, 3, 2, 0, false, 1.0f, quad4(8)},
    {"effect/yousei_tama.dds", 0, 3, 2, 1, false, 1.0f, quad2(3)},
    {"effect/yosei_kiseki.dds", 3, 3, 2, 0, false, 1.0f, kNone},
    {"effect/yousei_sibou.dds", 0, 3, 2, 1, false, 1.0f, quad2(3)},
    {"effect/vobbino_tama.dds", 1, 3, 2, 0, false, 1.0f, kNone},
    {"effect/vobbino_tamaBig.dds", 0, 3, 2, 0, false, 1.0f, kNone},
    {"effect/vobbino_tamaC.dds", 1, 3, 2, 0, false, 1.0f, kNone},
    {"effect/vobbino_tackle.dds", 3, 3, 2, 0, false, 1.0f, kNone},
    {"effect/vobbino_sibou.dds", 0, 3, 2, 0, false, 1.0f, kPair2},
    {"effect/ruk_shot.dds", 1, 3, 2, 0, false, 1.0f, quad2(3)},
    {"effect/ruk_ring0.dds", 0, 3, 2, 0, false, 1.0f, quad2(3)},
    {"effect/ruk_ring1.dds", 0, 3, 2, 1, false, 1.0f, quad2(3)},
    {"effect/ruk_ring2.dds", 0, 3, 2, 0, false, 1.0f, kNone},
    {"effect/rukFubi.dds", 1, 3, 2, 0, true, 1.0f, kNone},
    {"effect/ruk_finish.dds", 0, 3, 2, 1, false, 1.0f, kPair2},
    {"effect/ruk_piyo.dds", 0, 3, 2, 0, false, 1.0f, kNone},
    {"effect/tarren_slash.dds", 3, 3, 2, 0, false, 1.0f, kNone},
    {"effect/hima_shot.dds", 1, 3, 2, 1, false, 1.0f, quad2(4)},
    {"effect/hima_ring.dds", 0, 3, 2, 0, false, 1.0f, kNone},
    {"effect/hima_finish.dds", 0, 3, 2, 0, false, 1.0f, quad2(3)},
    {"effect/crow_tackle.dds", 1, 3, 2, 0, true, 1.0f, kNone},
    {"effect/crow_finish.dds", 0, 3, 2, 1, false, 1.0f, quad2(3)},
    {"HUD/A_indicator.dds", 2, 5, 1, 0, false, 1.0f, kNone},
    {"HUD/A_sefra_hp.dds", 2, 5, 1, 0, false, 1.0f, kNone},
    {"HUD/A_boss_hp.dds", 2, 5, 1, 0, false, 1.0f, kNone},
    {"HUD/N_titleback.dds", 2, 5, 0, 0, false, 1.0f, kNone},
    {"HUD/A_titlemenu.dds", 2, 5, 1, 0, false, 1.0f, kNone},
    {"system/texture/default_white.dds", 2, 5, 1, 0, false, 1.0f, kNone},
    {"HUD/A_menuback.dds", 2, 5, 1, 0, false, 1.0f, kNone},
    {"HUD/A_stagemenu.dds", 2, 5, 1, 0, false, 1.0f, kNone},
    {"HUD/T_pause.dds", 2, 5, 1, 0, false, 1.0f, kNone},
    {"HUD/N_Thanks.dds", 2, 5, 1, 0, false, 1.0f, kNone},
    {"effect/tavila_line.dds", 1, 3, 2, 0, false, 1.5f, kNone},
    {"effect/tavila_ef/tavila_hosikuzu.dds", 0, 3, 2, 1, false, 1.0f, {4, 4, 9, 0.001f, true, false}},
};

// Returns a new animation that the caller owns with one reference; the loop flag is passed as 1 or
// 0.
ModTiledTexAnim* makeTileAnimation(const TileLayout& layout)
{
    return new ModTiledTexAnim(layout.columns, layout.rows, layout.frames, layout.margin, layout.loop ? 1 : 0);
}

// Returns a new parameter that the caller owns. The flags start as depth test only and are then
// cleared if requested; the spec's option ends up in pointQuad.
EffectParameter* makeParameter(const SlotSpec& spec)
{
    auto* parameter = new EffectParameter;
    parameter->pass = spec.pass;
    parameter->blendOp = spec.blendOp;
    parameter->renderFlags = qe::render::effect::RenderDepthTest;
    if (spec.clearDepthTest) parameter->renderFlags &= ~qe::render::effect::RenderDepthTest;
    parameter->color = qe::ColorFloat(spec.brightness, spec.brightness, spec.brightness, 1.0f);
    parameter->pointQuad = spec.option;
    return parameter;
}

// Nulls the pointer after releasing it, so a second call on the same field releases nothing.
template <class T>
void releaseAndClear(T*& object)
{
    if (object) object->release();
    object = nullptr;
}

}  // namespace

// term also runs here. After an explicit term it only sees null fields, so nothing is released
// twice.
EffectZo::~EffectZo() { term(); }

// dynamic_cast gives null when the registered Effect instance is missing or is not an EffectZo.
EffectZo* EffectZo::getInstance() { return dynamic_cast<EffectZo*>(qe::system::Effect::getInstance()); }

// Returns 1 even when textures or the ice model failed to load. The parameters are not read.
qe::b32 EffectZo::init(const qe::EngineInitParams* params)
{
    (void)params;
    fillSlots();
    loadIceModel();
    initialized = 1;
    return 1;
}

// The old parameter and animation of each slot are released before new ones are made, so calling
// this again does not keep old references.
void EffectZo::fillSlots()
{
    // The kSpark animation is one object; each hit slot holds a reference.
    ModTiledTexAnim* sharedSpark = new ModTiledTexAnim(4, 4, 10, 0.0001f, 0);
    for (int index = 0; index < kSlotCount; ++index) {
        const SlotSpec& spec = kSlots[index];
        ResidentEffectSlot& slot = slots[index];
        slot.frameTag = nullptr;
        releaseAndClear(slot.parameter);
        releaseAndClear(slot.tileAnimation);
        slot.parameter = makeParameter(spec);
        slot.effectType = spec.effectType;
        // A missing texture reports itself and leaves the slot untextured.
        slot.parameter->loadTexture(spec.texture);
        if (spec.tiles.sharedSpark) {
            // Each hit slot adds one reference. With the four kSpark rows (slots 8 to 11) the
            // count goes from 1 to 5, and the release at the end brings it to 4, one per slot.
            sharedSpark->addRef();
            slot.tileAnimation = sharedSpark;
        } else if (spec.tiles.columns > 0) {
            slot.tileAnimation = makeTileAnimation(spec.tiles);
        }
    }
    // Drops the creation reference. If no row used kSpark, this release is the last one.
    sharedSpark->release();
}

// On a load failure iceModel_ stays null. A model with no material is released and also leaves it
// null. Otherwise material 0 is set to pass 2 and the reference is kept.
void EffectZo::loadIceModel()
{
    releaseAndClear(iceModel_);
    qe::resource::Model* model = qe::resource::loadFromRoot<qe::resource::Model>(IceModelPath);
    if (!QE_CHECK(model != nullptr, "氷モデルのロードに失敗:%s", IceModelPath)) return;
    // Checking the count first keeps getMaterial(0) from being called on a model with no
    // materials.
    qe::module::Material* material = model->getMaterialCount() > 0 ? model->getMaterial(0) : nullptr;
    if (!QE_CHECK(material != nullptr, "氷モデルにマテリアルがありません:%s", IceModelPath)) {
        model->release();
        return;
    }
    material->param.pass = 2;
    iceModel_ = model;
}

// Frame tags are only forgotten, not released, because their command buffers own them.
void EffectZo::term()
{
    for (ResidentEffectSlot& slot : slots) {
        releaseAndClear(slot.parameter);
        releaseAndClear(slot.tileAnimation);
        slot.frameTag = nullptr;
    }
    releaseAndClear(iceModel_);
    initialized = 0;
}

// With no current camera, the previous frustum and hasFrustum_ stay as they were.
void EffectZo::lateUpdate()
{
    const qe::task::Camera* camera = qe::render::getCurrentCamera();
    if (!camera) return;
    // The frustum is built from the inverse of view times projection.
    const qe::math::Matrix viewProjection = camera->view * camera->projection;
    qe::math::Matrix inverse = viewProjection;
    d3dx::D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
    frustum_.build(inverse);
    hasFrustum_ = true;
}

// An index outside 0..45 is reported through QE_CHECK and gives null.
ResidentEffectSlot* EffectZo::getSlot(int slot)
{
    if (!QE_CHECK(slot >= 0 && slot < kSlotCount, "エフェクトスロットが範囲外:%d", slot)) return nullptr;
    return &slots[slot];
}

// Nothing is drawn when the slot has no tag: it is out of range, has no parameter, or the request
// failed.
void EffectZo::drawInSlot(int slot, const qe::render::effect::EffectElementBase* element)
{
    if (qe::render::effect::TagEffect* tag = frameTagOf(slot)) qe::render::effect::addEffectInstance(tag, element);
}

// A failed tag request leaves frameTag null, so the next call in the same frame asks again.
qe::render::effect::TagEffect* EffectZo::frameTagOf(int slot)
{
    ResidentEffectSlot* resident = getSlot(slot);
    if (!resident) return nullptr;
    if (!resident->frameTag && resident->parameter) {
        resident->frameTag = qe::render::effect::requestEffectTag(*resident->parameter, resident->effectType);
    }
    return resident->frameTag;
}

// Each slot that still holds a tag fails its own check.
void EffectZo::checkTagsCleared() const
{
    for (const ResidentEffectSlot& slot : slots) {
        QE_CHECK(slot.frameTag == nullptr, "beginの時点でタグはクリアされていないといけない");
    }
}

// Only the pointers are dropped; the tags stay with the command buffer that owns them.
void EffectZo::clearTags()
{
    for (ResidentEffectSlot& slot : slots) slot.frameTag = nullptr;
}

// An out-of-range index is reported by getSlot and changes nothing.
void EffectZo::clearTag(int slot)
{
    if (ResidentEffectSlot* resident = getSlot(slot)) resident->frameTag = nullptr;
}

// Returns true until a lateUpdate with a camera has built the frustum at least once.
bool EffectZo::isSphereVisible(const qe::math::Vector3& centre, float radius) const
{
    if (!hasFrustum_) return true;
    return frustum_.testSphere(centre, radius, 0) != 0;
}
