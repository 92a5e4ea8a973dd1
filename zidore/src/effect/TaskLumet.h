// TaskLumet: the main player's companion spirit. It floats behind and above
// the model it follows, easing toward it every frame, trails spirit
// particles, and can carry a point light that sits in the middle of its
// particles. It lives as long as the model it follows.
#pragma once

#include "ModParticleDriver.h"
#include "qeLight.h"
#include "qeObject.h"
#include "qeTaskModel.h"

class TaskLumet : public qe::task::Locater {
public:
    static constexpr int kTaskList = 1;
    static constexpr qe::s32 kParticleCount = 80;
    static constexpr int kParticleSlot = 1;  // resident effect slot the particles draw through
    // While this logical button is held the spirit floats above the ground
    // below its owner instead of above the owner.
    static constexpr qe::u32 kGroundButton = 5;
    static constexpr float kGroundRayLength = 400.0f;

    TaskLumet() = default;
    ~TaskLumet() override = default;

    qe::b32 setup() override;
    void update() override;
    void lateUpdate() override;
    void render() override;
    void terminate() override;
    void buildForm(qe::gui::FormInfo* form) override;

    void setOwner(qe::task::Model* model) { owner.reset(model); }
    qe::task::Model* getOwner() const { return owner.get(); }
    qe::task::LightPoint* getLight() const { return light.get(); }
    // Places the spirit where it appears beside a new owner.
    void resetPosition();

    qe::WeakRef<qe::task::Model> owner;
    qe::b32 follow = 1;
    qe::f32 gain = 0.15f;  // share of the remaining way covered per 1/60 s
    qe::f32 keepDistance = 60.0f;
    qe::f32 height = 200.0f;
    qe::math::Vector3 velocity{0.0f, 0.0f, 0.0f};  // per 1/60 s
    ModLumet particles;
    qe::b32 lightEnabled = 0;
    qe::ColorFloat lightColour{0.4f, 0.5f, 0.9f, 1.0f};
    qe::f32 lightAttenuation[3] = {0.7f, 0.0f, 0.00000425f};  // constant, linear, quadratic
    qe::s32 lightPriority = 1;
    qe::b32 lightShadow = 1;
    qe::WeakRef<qe::task::LightPoint> light;

private:
    void followOwner(qe::task::Model& model);
    // The height the spirit floats over: the owner's, or the ground's below
    // the owner while the ground button is held.
    float baseHeight(qe::task::Model& model) const;
    void updateParticles();
    void updateLight();
    void createLight();
    void killLight();
};
