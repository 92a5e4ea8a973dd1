/*
 * Keeps the light tasks and the light system in step and turns the registered lights into records
 * for the frame's command buffer. A task light adds itself to the system's list for its kind in
 * setup and takes itself out in terminate. Its editor form and debug shapes are built from the
 * same fields. bindLights then reads those lists: the enabled directional light with the smallest
 * priority becomes the one main light, other directional lights are sent as very distant point
 * lights, and point and ambient lights follow. Each record starts with fillLightParam, and the
 * caller then overwrites the fields that depend on the kind of light.
 */
#include "qeLight.h"

#include "qeCommandBuffer.h"
#include "qeDebug.h"
#include "qeForm.h"
#include "qeRenderRequest.h"

#include <algorithm>
#include <typeinfo>

namespace qe {
namespace {

// Multiplies the colours one channel at a time, alpha included; colour (1, 0.5, 0, 1) times scale
// (2, 2, 2, 1) gives (2, 1, 0, 1).
ColorFloat scaled(const ColorFloat& colour, const ColorFloat& scale)
{
    return ColorFloat(colour.r * scale.r, colour.g * scale.g, colour.b * scale.b, colour.a * scale.a);
}

// D3DXVec3TransformNormal ignores the matrix's translation row, so only rotation and scale act on
// v.
math::Vector3 directionOf(const math::Vector3& v, const math::Matrix& m)
{
    math::Vector3 out;
    d3dx::D3DXVec3TransformNormal(&out, &v, &m);
    return out;
}

// Row 4 of a Direct3D world matrix holds the position.
math::Vector3 translationOf(const math::Matrix& m) { return math::Vector3(m._41, m._42, m._43); }

}  // namespace

namespace task {

b32 Light::setup()
{
    // With no light system yet, the light is not registered but setup still reports success.
    if (system::Light* lights = system::Light::getInstance()) {
        lights->registerLight(this);
    }
    return 1;
}

void Light::terminate()
{
    if (system::Light* lights = system::Light::getInstance()) {
        lights->unregisterLight(this);
    }
}

Color Light::debugColor(const ColorFloat& c) const
{
    Color result = Color::fromColorFloat(c);
    result.a = 192;
    return result;
}

void Light::buildForm(gui::FormInfo* form)
{
    // The Locater entries come first; the light's own settings follow.
    Locater::buildForm(form);
    gui::addElemVector3(form, &colour.r, "ライト色", 0);
    gui::addElemSlider<float>(form, &halfLambert, 0.0f, 1.0f, 0.001f, "ハーフランバート強度", 0);
    gui::addElemBool(form, &aoEnabled, "AO有効", 0);
    gui::addElemSlider<float>(form, &aoStrength, 0.0f, 1.0f, 0.001f, "AO強度", 0);
    gui::addElemValue<unsigned int>(form, &priority, "ライト優先度(0が最大)", 0);
    gui::addElemValue<float>(form, &attenuationConstant, "ライト減衰(固定)", 0);
    gui::addElemValue<float>(form, &attenuationLinear, "ライト減衰(距離)廃止", 1);
    gui::addElemValue<float>(form, &attenuationQuadratic, "ライト減衰(距離2乗)", 0);
}

void LightDirectional::drawDebug()
{
    // A point 100 units down the local Y axis, carried through the full world matrix, marks the
    // cone's far end.
    const math::Vector3 tip(0.0f, -100.0f, 0.0f);
    math::Vector3 end;
    d3dx::D3DXVec3TransformCoord(&end, &tip, &worldMatrix);
    render::requestCone(*getPos(), end, 10.0f, debugColor(colour), 3, 1);
    Locater::drawDebug();
}

void LightPoint::buildForm(gui::FormInfo* form)
{
    // Point lights show every common light setting plus the two shadow switches.
    Light::buildForm(form);
    gui::addElemBool(form, &shadowEnabled, "シャドウ有効", 0);
    gui::addElemBool(form, &cubeShadow, "6面シャドウマップ", 0);
}

void LightPoint::drawDebug()
{
    render::requestSphere(*getPos(), 15.0f, debugColor(colour), 3, 1);
    Locater::drawDebug();
}

math::Vector3 LightAmbient::getUpAxis() const { return directionOf(math::AXIS_Y, worldMatrix); }

void LightAmbient::buildForm(gui::FormInfo* form)
{
    // Ambient lights skip Light::buildForm, so priority, attenuation and half-Lambert are not
    // offered here; the first entry resets the rotation, which sets the up axis.
    gui::addElemClassCallBack<Locater>(form, this, &Locater::resetRotation, 0, 0, "姿勢をリセット");
    gui::addElemBool(form, &aoEnabled, "AO有効", 0);
    gui::addElemSlider<float>(form, &aoStrength, 0.0f, 1.0f, 0.001f, "AO強度", 0);
    gui::addElemBool(form, &hemisphere, "半球ライト有効", 0);
    gui::addElemVector3(form, &colour.r, "天空色", 0);
    gui::addElemVector3(form, &groundColour.r, "地上色", 0);
}

void LightAmbient::drawDebug()
{
    // Both debug spheres sit 6.25 units either side of the position along the up axis, so they
    // overlap; with hemisphere off, both take the sky colour.
    const math::Vector3 u = getUpAxis();
    const math::Vector3& p = *getPos();
    const Color sky = debugColor(colour);
    render::requestSphere(p - u * 6.25f, 25.0f, sky, 3, 1);
    render::requestSphere(p + u * 6.25f, 25.0f, hemisphere ? debugColor(groundColour) : sky, 3, 1);
    if (hemisphere) {
        // The two white cones reach 50 units up and 50 units down along the up axis.
        render::requestCone(p, p + u * 50.0f, 5.0f, Color(0xffffffffu), 0x10003, 1);
        render::requestCone(p, p - u * 50.0f, 5.0f, Color(0xffffffffu), 0x10003, 1);
    }
    Locater::drawDebug();
}

}  // namespace task

namespace system {

// Kind 2 and any other unlisted value have no list and give null, which callers treat as an
// unsupported kind.
std::vector<task::Light*>* Light::arrayOfKind(int kind)
{
    switch (kind) {
    case task::Light::KindDirectional:
        return &directionalLights;
    case task::Light::KindPoint:
        return &pointLights;
    case task::Light::KindAmbient:
        return &ambientLights;
    default:
        return nullptr;
    }
}

const std::vector<task::Light*>& Light::getLights(int kind) const
{
    // For an unknown kind, a reference to a static empty list is returned, so callers can always
    // loop over the result.
    static const std::vector<task::Light*> none;
    // arrayOfKind is not const, but here it only looks up a list and changes nothing.
    auto* self = const_cast<Light*>(this);
    const std::vector<task::Light*>* array = self->arrayOfKind(kind);
    return array ? *array : none;
}

b32 Light::registerLight(task::Light* light)
{
    if (!light) return 0;
    std::vector<task::Light*>* array = arrayOfKind(light->getLightKind());
    if (!array) {
        QE_FAIL("未対応のライト種別です");
        return 0;
    }
    // Registering twice is refused, so a light appears at most once in its list.
    if (std::find(array->begin(), array->end(), light) != array->end()) {
        return 0;
    }
    array->push_back(light);
    return 1;
}

void Light::unregisterLight(task::Light* light)
{
    if (!light) return;
    // Removal shares findLight's lookup; a light that was never registered only gives a warning.
    if (!findLight(light, true)) {
        QE_WARNING("未登録のタスクが、登録解除要求を受けました。");
    }
}

bool Light::findLight(task::Light* light, bool remove)
{
    // light is dereferenced at once; only unregisterLight checks it for null first.
    std::vector<task::Light*>* array = arrayOfKind(light->getLightKind());
    if (!array) {
        QE_FAIL("未対応のライト種別です");
        return false;
    }
    const auto found = std::find(array->begin(), array->end(), light);
    if (found == array->end()) return false;
    if (remove) array->erase(found);
    return true;
}

void Light::fillLightParam(render::LightParamHeader* record, task::Light* light)
{
    if (!record || !light) return;
    // typeid on a polymorphic object names its most-derived class, so the tag tells directional,
    // point and ambient lights apart.
    record->tag = &typeid(*light);
    record->reserved = 0;
    // The unscaled colour is copied here; the callers in bindLights replace it with the colour
    // times the system's scale for that kind.
    record->colour = light->getColor();
    record->attenuation[0] = light->attenuationConstant;
    record->attenuation[1] = light->attenuationLinear;
    record->attenuation[2] = light->attenuationQuadratic;
    record->unusedFloat = -1.0f;
    record->priority = light->priority;
    record->shadow = light->isShadowEnabled() ? 1 : 0;
    record->halfLambert = light->halfLambert;
    record->aoEnabled = light->aoEnabled ? 1 : 0;
    record->aoStrength = light->aoStrength;
    record->cubeShadow = light->cubeShadow ? 1 : 0;
}

math::Vector3 Light::getLightDirection(task::Light* light)
{
    math::Matrix rotation;
    // Only the quaternion is used, so the light's position and scale have no effect on its
    // direction.
    rotation.fromQuat(*light->getQuat());
    // The light shines down its local Y axis; with no rotation this returns (0, -1, 0).
    return directionOf(math::Vector3(0.0f, -1.0f, 0.0f), rotation);
}

void Light::bindLights()
{
    render::CommandBuffer* buffer = render::getCurrentCommandBuffer();
    // With no command buffer being recorded, no light is sent this frame.
    if (!buffer) return;

    task::Light* main = nullptr;
    for (task::Light* light : directionalLights) {
        // The strict < means the first registered light wins a tie: with priorities 2, 0, 0 the
        // second light becomes main.
        if (light->enabled && (!main || light->priority < main->priority)) main = light;
    }
    if (main) {
        if (auto* record = buffer->construct<render::DirLightParam>()) {
            fillLightParam(record, main);
            record->colour = scaled(record->colour, directionalColorScale);
            record->direction = getLightDirection(main);
            // The record leaves this function without a shadow map.
            record->shadowMap = nullptr;
            buffer->pushMainLight(record);
        }
    }
    for (task::Light* light : directionalLights) {
        // The main light was already sent, so it is skipped here.
        if (!light->enabled || light == main) continue;
        if (auto* record = buffer->construct<render::LightParam>()) {
            fillLightParam(record, light);
            record->colour = scaled(record->colour, directionalColorScale);
            record->shadow = 0;
            // A secondary directional light becomes a point light far away on the side the light
            // comes from: direction (0, -1, 0) puts it at (0, 1000000, 0).
            record->position = getLightDirection(light) * -1000000.0f;
            buffer->pushLight(record);
        }
    }
    for (task::Light* light : pointLights) {
        if (!light->enabled) continue;
        if (auto* record = buffer->construct<render::LightParam>()) {
            fillLightParam(record, light);
            record->colour = scaled(record->colour, pointColorScale);
            // The position comes from the world matrix, not from getPos.
            record->position = translationOf(light->worldMatrix);
            buffer->pushLight(record);
        }
    }
    for (task::Light* light : ambientLights) {
        if (!light->enabled) continue;
        if (auto* record = buffer->construct<render::AmbientLightParam>()) {
            fillLightParam(record, light);
            record->hemisphere = 0;
            record->up = directionOf(math::AXIS_Y, light->worldMatrix);
            // These defaults hold for a light of the ambient kind that is not a LightAmbient; a
            // LightAmbient replaces them below.
            record->groundColour = ColorFloat(0.0f, 1.0f, 0.0f, 1.0f);
            if (auto* ambient = dynamic_cast<task::LightAmbient*>(light)) {
                record->hemisphere = ambient->hemisphere ? 1 : 0;
                record->groundColour = ambient->groundColour;
            }
            buffer->pushAmbientLight(record);
        }
    }
}

}  // namespace system
}  // namespace qe
