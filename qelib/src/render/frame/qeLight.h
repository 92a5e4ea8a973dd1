// Lights: light tasks register with the light system, which turns the enabled
// ones into light records of the frame's command buffer when the frame's
// recording ends.
#pragma once

#include "qeMath.h"
#include "qeSingleton.h"
#include "qeTask.h"

#include <vector>

namespace qe::module { class Texture; }

namespace qe::render {

// The header every light record starts with.
struct LightParamHeader {
    const void* tag = nullptr;  // identity of the light task's class
    u32 reserved = 0;
    ColorFloat colour{1.0f, 0.0f, 1.0f, 1.0f};
    f32 attenuation[3] = {1.0f, 0.0f, 0.01f};  // constant, linear, quadratic
    f32 unusedFloat = -1.0f;
    u32 priority = 255;  // smaller wins
    u32 shadow = 0;
    f32 halfLambert = 0.0f;
    u32 aoEnabled = 0;
    f32 aoStrength = 0.0f;
    u32 cubeShadow = 0;
};

// The main directional light.
struct DirLightParam : LightParamHeader {
    math::Vector3 direction{0.0f, -1.0f, 0.0f};
    math::Vector3 unusedVector{0.0f, 1.0f, 0.0f};
    module::Texture* shadowMap = nullptr;
    math::Matrix shadowView;
    math::Matrix shadowProjection;
    math::Matrix shadowViewProjectionUV;
};

// A point light or a secondary directional light.
struct LightParam : LightParamHeader {
    math::Vector3 position;
    math::Vector3 unusedVector;
    math::Vector3 projectedPosition;
    u32 visible = 1;
    s32 hasRange = 0;
    f32 range = -1.0f;
    f32 unusedFloat2 = -1.0f;
    f32 nearZ = 5.0f;
    f32 farZ = 100000.0f;
    module::Texture* frontShadowMap = nullptr;
    module::Texture* backShadowMap = nullptr;
    math::Matrix lightView;
    module::Texture* cubeShadowMap = nullptr;
};

struct AmbientLightParam : LightParamHeader {
    u32 hemisphere = 0;
    math::Vector3 up{0.0f, 1.0f, 0.0f};
    ColorFloat groundColour{0.0f, 1.0f, 0.0f, 1.0f};
};

}  // namespace qe::render

namespace qe::task {

class Light : public Locater {
public:
    enum Kind : int { KindDirectional = 0, KindPoint = 1, KindAmbient = 3 };

    b32 setup() override;
    void terminate() override;
    void buildForm(gui::FormInfo* form) override;

    virtual int getLightKind() const = 0;
    virtual ColorFloat getColor() const { return colour; }
    virtual bool isShadowEnabled() const { return shadowEnabled != 0; }

    ColorFloat colour{0.0f, 1.0f, 0.0f, 1.0f};
    f32 attenuationConstant = 1.0f;
    f32 attenuationLinear = 0.0f;
    f32 attenuationQuadratic = 0.0f;
    u32 priority = 0;
    u32 enabled = 1;
    u32 shadowEnabled = 0;
    f32 halfLambert = 0.0f;
    u32 aoEnabled = 1;
    f32 aoStrength = 0.3f;
    u32 cubeShadow = 0;

protected:
    // Debug colour: the light's colour with alpha 192.
    Color debugColor(const ColorFloat& colour) const;
};

class LightDirectional : public Light {
public:
    void drawDebug() override;
    int getLightKind() const override { return KindDirectional; }
};

class LightPoint : public Light {
public:
    void buildForm(gui::FormInfo* form) override;
    void drawDebug() override;
    int getLightKind() const override { return KindPoint; }
};

class LightAmbient : public Light {
public:
    LightAmbient() { aoStrength = 1.0f; }

    void buildForm(gui::FormInfo* form) override;
    void drawDebug() override;
    int getLightKind() const override { return KindAmbient; }

    // The light's Y axis in world space.
    math::Vector3 getUpAxis() const;

    u32 hemisphere = 1;
    ColorFloat groundColour{0.3f, 0.2f, 0.1f, 1.0f};
};

}  // namespace qe::task

namespace qe::system {

class Light : public SystemBase, public Singleton<Light> {
public:
    Light() = default;
    ~Light() override = default;

    // False for a null light, one already registered, or (after a failed
    // check) a kind other than directional, point or ambient.
    b32 registerLight(task::Light* light);
    void unregisterLight(task::Light* light);
    bool findLight(task::Light* light, bool remove);

    // Builds this frame's light records into the current command buffer.
    void bindLights();

    static void fillLightParam(render::LightParamHeader* record, task::Light* light);
    static math::Vector3 getLightDirection(task::Light* light);

    const std::vector<task::Light*>& getLights(int kind) const;

    std::vector<task::Light*> directionalLights;
    std::vector<task::Light*> pointLights;
    std::vector<task::Light*> ambientLights;
    ColorFloat directionalColorScale{1.0f, 1.0f, 1.0f, 1.0f};
    ColorFloat pointColorScale{1.0f, 1.0f, 1.0f, 1.0f};

private:
    std::vector<task::Light*>* arrayOfKind(int kind);
};

}  // namespace qe::system
