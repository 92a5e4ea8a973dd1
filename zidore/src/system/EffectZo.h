// EffectZo: the game's effect system. It keeps, for the whole run, the effect
// and HUD textures that many objects draw every frame in 46 resident slots;
// the first element drawn into a slot in a frame makes the slot's draw tag,
// later ones join it, so one texture costs one tag per frame. It also keeps
// the current camera's frustum for visibility tests and the ice model.
#pragma once

#include "qeEffect.h"
#include "qeView.h"

namespace qe {
struct EngineInitParams;
namespace resource { class Model; }
}  // namespace qe

struct ResidentEffectSlot {
    qe::s32 effectType = 0;  // of the slot's tag and of every element drawn into it
    qe::render::effect::EffectParameter* parameter = nullptr;  // owned
    qe::render::effect::TagEffect* frameTag = nullptr;         // this frame's tag, owned by its command buffer
    qe::render::ModTiledTexAnim* tileAnimation = nullptr;      // one reference, or null
};

class EffectZo : public qe::system::Effect {
public:
    static constexpr int kSlotCount = 46;
    static constexpr const char* IceModelPath = "effect/model/vobbino_koori_model.mdl";

    EffectZo() = default;
    ~EffectZo() override;

    static EffectZo* getInstance();

    // Fills the 46 slots and loads the ice model. A texture or the model that
    // cannot be loaded is reported; the system still starts.
    qe::b32 init(const qe::EngineInitParams* params) override;
    void term() override;
    // Rebuilds the frustum from the current camera, when there is one.
    void lateUpdate() override;

    // Adds a copy of the element to the slot's tag of this frame, making the
    // tag first. A slot outside 0..45 is refused.
    void drawInSlot(int slot, const qe::render::effect::EffectElementBase* element);
    // The slot's tag of this frame, made when there is none yet; null for a
    // slot outside 0..45, one without a parameter or when no tag can be had.
    qe::render::effect::TagEffect* frameTagOf(int slot);
    // At the start of a drawn frame: a tag left from the last frame is a
    // failed check, one per slot.
    void checkTagsCleared() const;
    // After the screen end of every drawn frame.
    void clearTags();
    void clearTag(int slot);
    // Visible until the first camera has set the frustum.
    bool isSphereVisible(const qe::math::Vector3& centre, float radius) const;

    ResidentEffectSlot* getSlot(int slot);
    // Null when the ice model is missing or has no material: the ice effect is off.
    qe::resource::Model* getIceModel() const { return iceModel_; }

    ResidentEffectSlot slots[kSlotCount];

private:
    void fillSlots();
    void loadIceModel();

    qe::resource::Model* iceModel_ = nullptr;
    qe::render::Frustum frustum_;
    bool hasFrustum_ = false;
};
