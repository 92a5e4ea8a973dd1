// The tasks a stage environment's elements make (apart from backgrounds,
// reflections, event areas and effect locators): the render configuration,
// the texture projector, the wind source, the environment map, the play
// locator and the stage lights. The stage post filters are the game's filter
// tasks (TaskFilter.h). Each runs by itself once its element has filled it.
#pragma once

#include "StageElements.h"
#include "qeLight.h"
#include "qeTask.h"

namespace qe::resource { class Texture; }
namespace qe::render::effect { class EffectParameter; }

// Deferred shading and the two shadow kinds as far as render.ini allows them;
// the light colour multipliers when the record asks for them. Nothing else of
// the record is applied.
void applyRenderConfig(const stage::RenderConfigRecord& config);

class TaskRenderConfig : public qe::task::TaskBase {
public:
    // Applies the record when any word of it changed since the last frame.
    void lateUpdate() override;
    void buildForm(qe::gui::FormInfo* form) override;

    stage::RenderConfigRecord current;
    stage::RenderConfigRecord previous;
};

class TaskProjection : public qe::task::Locater {
public:
    TaskProjection();

    // Takes a texture chosen in the form (one reference kept).
    qe::b32 setResource(qe::resource::ResourceBase* resource) override;
    void onFinalRelease() override;
    // Scrolls the two layers by their per-frame speeds.
    void update() override;
    // The projected-texture request, the plane and the debug volume.
    void render() override;
    void buildForm(qe::gui::FormInfo* form) override;

    // Replaces the texture (null clears it); one reference kept.
    void setTexture(qe::resource::Texture* newTexture);
    // The texture matrix of a layer (0 or 1) from the view-projection.
    qe::math::Matrix layerMatrix(const qe::math::Matrix& textureMatrix, int layer) const;

    qe::resource::Texture* texture = nullptr;
    stage::ProjectionParams params;
    d3dx::D3DXVECTOR2 layerOffset[2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    qe::b32 debugVolume = 0;
    qe::render::effect::EffectParameter* planeEffect = nullptr;

private:
    void drawPlane(const qe::math::Matrix& view, const qe::math::Matrix layers[2]);
    void drawVolume(const qe::math::Matrix& viewProjection);
};

class TaskWindControl : public qe::task::Locater {
public:
    void update() override;
    // Publishes the wind vector to the shader system.
    void lateUpdate() override;
    void buildForm(qe::gui::FormInfo* form) override;
    void drawDebug() override;

    // Along the source's local -Z, as long as the current force.
    void getWindVector(qe::math::Vector3& out) const;

    qe::b32 manualForce = 0;
    qe::f32 baseForce = 20.0f;
    qe::f32 value80 = 30.0f;
    qe::f32 value84 = 1.0f;
    qe::f32 currentForce = 20.0f;
};

class TaskEnvmap : public qe::task::Locater {
public:
    qe::b32 setResource(qe::resource::ResourceBase* resource) override;
    void onFinalRelease() override;
    // Makes the texture the shader system's environment map when it is not yet.
    void lateUpdate() override;
    void buildForm(qe::gui::FormInfo* form) override;

    // Only cube maps are taken; anything else is refused with a warning box.
    qe::b32 setCubeTexture(qe::resource::Texture* cube);

    qe::resource::Texture* texture = nullptr;
};

class TaskPlayLocator : public qe::task::Locater {
public:
    enum State : qe::s32 { StateWaiting = 0, StatePlaying = 1, StateNothing = 2 };

    // Draws the wait before the play starts.
    qe::b32 setup() override;
    // Plays once, when the wait has passed.
    void update() override;
    void buildForm(qe::gui::FormInfo* form) override;
    // Kills the play with the task.
    void clearParent() override;

    // Starts the play-list entry bound to this locator: 1 when it started, else 2.
    qe::s32 play();
    // The form's "手動再生" button.
    void playFromForm(int, int) { play(); }

    unsigned long long playHandle = 0;  // a qe::play::PlayHandle; 0 = none
    qe::f32 waitTime = 1.0f;
    qe::f32 waitProgress = 0.0f;
    // Hides the task's life state, which stays TaskBase::state.
    qe::s32 state = StateWaiting;
    qe::u32 playNumber = 0;
    qe::b32 randomWait = 1;
    qe::f32 waitMin = 1.0f;
    qe::f32 waitMax = 1.0f;

private:
    void killPlay();
};

// Stage lights: the engine's lights under the game's colour scale of their kind.
class TaskLightDir : public qe::task::LightDirectional {
public:
    qe::ColorFloat getColor() const override;
};

class TaskLightPoint : public qe::task::LightPoint {
public:
    qe::ColorFloat getColor() const override;
    // The light's own shadow flag, as far as render.ini "ManyShadow" allows.
    bool isShadowEnabled() const override;
};

class TaskLightAmbient : public qe::task::LightAmbient {
public:
    TaskLightAmbient();
    qe::ColorFloat getColor() const override;
};

// Makes the element types of the lights, filters, play locator, environment
// map, wind, projector and render configuration create and fill these tasks.
// The game calls it once at start; calling it again changes nothing.
void installStageElementTasks();
