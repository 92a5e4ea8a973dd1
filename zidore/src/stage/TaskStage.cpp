// The stage element tasks.
#include "TaskStage.h"

#include "GameZo.h"
#include "SysSettings.h"
#include "qeDebug.h"
#include "qeEffect.h"
#include "qeForm.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qePlay.h"
#include "qeRandom.h"
#include "qeRender.h"
#include "qeRenderRequest.h"
#include "qeShaderSystem.h"

#include <algorithm>
#include <cstring>

using namespace qe;

namespace {

// Threshold below which a vector length counts as zero in the projector's flatness test in render.
constexpr f32 kEpsilon = 1.1920929e-7f;

// Falls back to a default-constructed settings object when getRenderSettings returns null, so
// every caller can read the flags through a reference; the static is built on the first call.
const RenderSettings& renderSettings()
{
    static const RenderSettings defaults;
    const RenderSettings* current = getRenderSettings();
    return current ? *current : defaults;
}

// The game's colour scale of a light kind; none without the game system.
ColorFloat scaledByGame(const ColorFloat& colour, int kind)
{
    // The cast yields null when the running game is not a GameZo, and kinds outside 0..3 have no
    // entry in lightColourFactors; both cases return the colour unchanged. Otherwise each channel
    // is multiplied, e.g. r 0.8 under a scale r of 0.5 gives 0.4.
    const auto* game = dynamic_cast<const system::GameZo*>(system::Game::getInstance());
    if (!game || kind < 0 || kind >= 4) return colour;
    const ColorFloat& scale = game->lightColourFactors[kind];
    return ColorFloat(colour.r * scale.r, colour.g * scale.g, colour.b * scale.b, colour.a * scale.a);
}

// Ignores the matrix translation, so it suits directions; rotation and scale still apply.
math::Vector3 transformNormal(const math::Vector3& v, const math::Matrix& m)
{
    math::Vector3 out;
    d3dx::D3DXVec3TransformNormal(&out, &v, &m);
    return out;
}

// Applies translation and divides by w, so it maps points, unlike transformNormal.
math::Vector3 transformCoord(const math::Vector3& v, const math::Matrix& m)
{
    math::Vector3 out;
    d3dx::D3DXVec3TransformCoord(&out, &v, &m);
    return out;
}

f32 lengthOf(const math::Vector3& v) { return d3dx::D3DXVec3Length(&v); }

// The new texture gains its reference before the old one loses its own, so putting the texture
// that already sits in the slot never drops its count to zero in between. Either side may be null;
// passing null just releases and clears the slot.
void replaceTexture(resource::Texture*& slot, resource::Texture* newTexture)
{
    if (newTexture) newTexture->addRef();
    resource::Texture* old = slot;
    slot = newTexture;
    if (old) old->release();
}

// A label-only form element with an empty name, used as a section divider.
void addHeader(gui::FormInfo* form, const char* text) { gui::addElemCSTR(form, "", text); }

}  // namespace

// --- render configuration ---------------------------------------------------

void applyRenderConfig(const stage::RenderConfigRecord& config)
{
    // Each feature is on only when both the record asks for it and the render settings allow it:
    // deferred requested with ManyLight 0 stays off. The light scales are copied only when
    // applyLightColors is nonzero and the light system exists.
    const RenderSettings& allowed = renderSettings();
    render::setEnableDeferred(config.deferred && allowed.ManyLight ? 1 : 0);
    render::setEnableShadow(config.directionalShadow && allowed.Shadow ? 1 : 0);
    render::setEnableShadowPoint(config.pointShadow && allowed.ManyShadow ? 1 : 0);
    if (config.applyLightColors == 0) return;
    if (system::Light* lights = system::Light::getInstance()) {
        lights->directionalColorScale = config.directionalLightColor;
        lights->pointColorScale = config.pointLightColor;
    }
}

void TaskRenderConfig::lateUpdate()
{
    // Compares the records byte for byte, then overwrites previous, so the record is applied once
    // per change rather than every frame.
    if (std::memcmp(&current, &previous, sizeof(current)) != 0) applyRenderConfig(current);
    previous = current;
    TaskBase::lateUpdate();
}

void TaskRenderConfig::buildForm(gui::FormInfo* form)
{
    TaskBase::buildForm(form);
    gui::addElemBool(form, &current.deferred, "ディファード有効", 0);
    gui::addElemBool(form, &current.directionalShadow, "平行シャドウ有効", 0);
    gui::addElemBool(form, &current.pointShadow, "ポイントシャドウ有効", 0);
    gui::addElemVector3(form, &current.directionalLightColor.r, "平行ライト変化", 0);
    gui::addElemVector3(form, &current.pointLightColor.r, "ポイントライト変化", 0);
    // Only the fourth component of each colour array is exposed in the form.
    gui::addElemValue<float>(form, &current.diffuse[3], "デフューズ強度", 0);
    gui::addElemValue<float>(form, &current.specular[3], "スペキュラ強度", 0);
    gui::addElemValue<float>(form, &current.emissive[3], "エミッシブ強度", 0);
    gui::addElemValue<float>(form, &current.environment[3], "環境反射強度", 0);
}

// --- projector --------------------------------------------------------------

TaskProjection::TaskProjection()
{
    // The effect parameter belongs to this task and is released in onFinalRelease; it starts
    // white.
    planeEffect = new render::effect::EffectParameter;
    if (planeEffect) planeEffect->color = ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
}

b32 TaskProjection::setResource(resource::ResourceBase* resource)
{
    // Non-texture resources are refused with false and the current texture is kept.
    auto* chosen = dynamic_cast<resource::Texture*>(resource);
    if (!chosen) return false;
    setTexture(chosen);
    return true;
}

void TaskProjection::setTexture(resource::Texture* newTexture) { replaceTexture(texture, newTexture); }

void TaskProjection::onFinalRelease()
{
    // Drops the texture reference and the plane effect before the base release; both are nulled,
    // so a second call releases nothing more.
    replaceTexture(texture, nullptr);
    if (planeEffect) planeEffect->release();
    planeEffect = nullptr;
    Locater::onFinalRelease();
}

void TaskProjection::update()
{
    // Offsets grow without wrapping by speed times time scale per update, e.g. speed 0.01 at scale
    // 2 moves 0.02.
    const f32 scale = getTimeScale();
    for (int layer = 0; layer < 2; ++layer) {
        layerOffset[layer].x += params.scrollSpeed[layer][0] * scale;
        layerOffset[layer].y += params.scrollSpeed[layer][1] * scale;
    }
}

math::Matrix TaskProjection::layerMatrix(const math::Matrix& textureMatrix, int layer) const
{
    // A size of 1 is used when there is no device texture or its size is zero, so the half-texel
    // shift never divides by zero; at 512 wide it adds 0.5/512 to the x offset. The result is the
    // texture matrix, then the layer scale, then the scroll.
    const module::Texture* device = texture ? texture->getTexture() : nullptr;
    const f32 width = device && device->getWidth() > 0 ? static_cast<f32>(device->getWidth()) : 1.0f;
    const f32 height = device && device->getHeight() > 0 ? static_cast<f32>(device->getHeight()) : 1.0f;
    math::Matrix scaling, translation;
    d3dx::D3DXMatrixScaling(&scaling, params.layerScale[layer][0], params.layerScale[layer][1], 1.0f);
    d3dx::D3DXMatrixTranslation(&translation, layerOffset[layer].x + 0.5f / width,
                                layerOffset[layer].y + 0.5f / height, 0.0f);
    return textureMatrix * scaling * translation;
}

void TaskProjection::render()
{
    Locater::render();
    // Nothing is requested without a texture or when the key is negative.
    if (!texture || params.key < 0) return;
    const math::Vector3 position = *getPos();
    // The projector looks along its local -Y with local -Z as up; side only feeds the test below,
    // coming out zero when direction and up are parallel or either has collapsed.
    const math::Vector3 direction = transformNormal(math::Vector3(0.0f, -1.0f, 0.0f), worldMatrix);
    const math::Vector3 up = transformNormal(math::Vector3(0.0f, 0.0f, -1.0f), worldMatrix);
    math::Vector3 side;
    d3dx::D3DXVec3Cross(&side, &direction, &up);
    // A projector squashed flat (a zero scale) has no view to project along.
    if (lengthOf(direction) < kEpsilon || lengthOf(up) < kEpsilon || lengthOf(side) < kEpsilon) return;

    math::Matrix view, projection;
    const math::Vector3 target = position + direction;
    // Looks from the position towards a point one unit along the direction; the orthographic box
    // is params width by height between the near and far distances.
    d3dx::D3DXMatrixLookAtRH(&view, &position, &target, &up);
    d3dx::D3DXMatrixOrthoRH(&projection, params.width, params.height, params.nearDistance, params.farDistance);
    const math::Matrix viewProjection = view * projection;
    math::Matrix clipToTexture;
    // Maps clip x and y from -1..1 onto 0..1 with y flipped, so clip y 1 lands on v 0; z is
    // dropped.
    clipToTexture._11 = 0.5f;
    clipToTexture._22 = -0.5f;
    clipToTexture._33 = 0.0f;
    clipToTexture._41 = 0.5f;
    clipToTexture._42 = 0.5f;
    const math::Matrix textureMatrix = viewProjection * clipToTexture;
    const math::Matrix layers[2] = {layerMatrix(textureMatrix, 0), layerMatrix(textureMatrix, 1)};
    module::Texture* device = texture->getTexture();
    // The same device texture serves both layers, each with its own matrix.
    render::requestProjection(device, params.key, device, &layers[0], &layers[1]);

    // The plane is drawn only when planeDraw equals 1.
    if (params.planeDraw == 1) drawPlane(view, layers);
    if (debugVolume) drawVolume(viewProjection);
}

void TaskProjection::drawPlane(const math::Matrix& view, const math::Matrix layers[2])
{
    // The inverse view takes the projector's local XY plane to world space, so the rectangle is
    // centred on the projector; a missing effect or a view that cannot be inverted draws nothing.
    math::Matrix toWorld = view;
    if (!planeEffect || !toWorld.inverse()) return;
    const f32 x = params.planeSize[0] * 0.5f;
    const f32 y = params.planeSize[1] * 0.5f;
    const math::Vector3 local[4] = {{-x, -y, 0.0f}, {-x, y, 0.0f}, {x, y, 0.0f}, {x, -y, 0.0f}};
    math::Vector3 world[4];
    for (int i = 0; i < 4; ++i) world[i] = transformCoord(local[i], toWorld);
    planeEffect->setTexture(texture->getTexture());
    // Two ribbon segments make the rectangle: corners 0-1, then 3-2.
    const int segments[2][2] = {{0, 1}, {3, 2}};
    // One effect tag per layer carries the same rectangle with that layer's UVs; the first failed
    // tag request ends all drawing.
    for (int layer = 0; layer < 2; ++layer) {
        render::effect::TagEffect* tag = render::effect::requestEffectTag(*planeEffect, render::effect::EffectQuad);
        if (!tag) return;
        for (const auto& segment : segments) {
            render::effect::QuadElement quad;
            quad.color = ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
            quad.pointA = world[segment[0]];
            quad.pointB = world[segment[1]];
            quad.ownUv = 1;
            // UVs come from putting each world corner through the layer matrix, so the plane shows
            // what the projector lays down at that spot.
            const math::Vector3 uvA = transformCoord(world[segment[0]], layers[layer]);
            const math::Vector3 uvB = transformCoord(world[segment[1]], layers[layer]);
            quad.uvA[0] = uvA.x;
            quad.uvA[1] = uvA.y;
            quad.uvB[0] = uvB.x;
            quad.uvB[1] = uvB.y;
            render::effect::addEffectInstance(tag, &quad);
        }
    }
}

void TaskProjection::drawVolume(const math::Matrix& viewProjection)
{
    // The inverse view-projection maps clip-space corners back to world; z 0 gives the near plane
    // and z 1 the far one.
    math::Matrix toWorld = viewProjection;
    if (!toWorld.inverse()) return;
    // Near corners 0-3 and far corners 4-7, each ring in order round the box.
    const f32 xs[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    const f32 ys[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    math::Vector3 corners[8];
    for (int i = 0; i < 8; ++i) {
        const math::Vector3 clip(xs[i % 4], ys[i % 4], i < 4 ? 0.0f : 1.0f);
        corners[i] = transformCoord(clip, toWorld);
        // A sphere marks each of the eight corners.
        render::requestSphere(corners[i], 20.0f, Color(255, 0, 0, 255), 3, 1);
    }
    const Color side(0x2080FF00u);
    // Two triangles per side make the four side faces; the near and far caps are not drawn.
    for (int i = 0; i < 4; ++i) {
        // Wraps corner 3 back to 0 for the last side.
        const int next = (i + 1) % 4;
        render::requestTriangle(corners[i], corners[next], corners[4 + next], side, 1);
        render::requestTriangle(corners[i], corners[4 + next], corners[4 + i], side, 1);
    }
}

void TaskProjection::buildForm(gui::FormInfo* form)
{
    Locater::buildForm(form);
    gui::addElemBool(form, &debugVolume, "デバッグボリューム描画", 0);
    gui::addElemResLoad<resource::Texture>(form, this, &texture, "テクスチャリソース");
    gui::addElemValue<float>(form, &params.width, "プロジェクタ幅", 0);
    gui::addElemValue<float>(form, &params.height, "プロジェクタ高", 0);
    // One header per layer, so the same loop builds both layer blocks.
    const char* const headers[2] = {"---------- 1枚目 --------------", "---------- 2枚目 --------------"};
    for (int layer = 0; layer < 2; ++layer) {
        addHeader(form, headers[layer]);
        gui::addElemValue<float>(form, &params.scrollSpeed[layer][0], "速度x", 0);
        gui::addElemValue<float>(form, &params.scrollSpeed[layer][1], "速度y", 0);
        gui::addElemValue<float>(form, &params.layerScale[layer][0], "スケールx", 0);
        gui::addElemValue<float>(form, &params.layerScale[layer][1], "スケールy", 0);
    }
    addHeader(form, "---------- 板描画 --------------");
    gui::addElemBool(form, &params.planeDraw, "プレーン描画", 0);
    gui::addElemValue<float>(form, &params.planeSize[0], "プレーンサイズx", 0);
    gui::addElemValue<float>(form, &params.planeSize[1], "プレーンサイズy", 0);
}

// --- wind -------------------------------------------------------------------

void TaskWindControl::update()
{
    // Without manualForce, currentForce is reset to baseForce every update, so a value written
    // elsewhere lasts only while manualForce is set.
    if (!manualForce) currentForce = baseForce;
}

void TaskWindControl::getWindVector(math::Vector3& out) const
{
    // With an identity world and force 20 this gives (0, 0, -20); a scaled locator also lengthens
    // the vector.
    out = transformNormal(math::Vector3(0.0f, 0.0f, -1.0f), worldMatrix) * currentForce;
}

void TaskWindControl::lateUpdate()
{
    Locater::lateUpdate();
    // The shader's wind is overwritten on each lateUpdate, so with several wind sources the last
    // one to run wins.
    if (system::Shader* shaders = system::Shader::getInstance()) getWindVector(shaders->wind);
}

void TaskWindControl::drawDebug()
{
    Locater::drawDebug();
    math::Vector3 wind;
    getWindVector(wind);
    const math::Vector3& position = *getPos();
    // The cone runs from the locator to ten times the wind vector.
    render::requestCone(position, position + wind * 10.0f, 30.0f, Color(255, 255, 0, 255), 3, 1);
}

void TaskWindControl::buildForm(gui::FormInfo* form)
{
    Locater::buildForm(form);
    gui::addElemValue<float>(form, &baseForce, "基本風力", 0);
}

// --- environment map --------------------------------------------------------

namespace {

// False for a null texture or one without a device texture.
bool isCube(const resource::Texture* texture)
{
    const module::Texture* device = texture ? texture->getTexture() : nullptr;
    return device && device->getKind() == module::Texture::KindCube;
}

}  // namespace

b32 TaskEnvmap::setCubeTexture(resource::Texture* cube)
{
    if (!cube) return false;
    // A texture of the wrong kind brings a warning box and leaves the current texture in place;
    // null is refused silently.
    if (!isCube(cube)) {
        messageBox(MessageKind::Warning, "対象がキューブマップ（6面）でないため、無視されます");
        return false;
    }
    replaceTexture(texture, cube);
    return true;
}

b32 TaskEnvmap::setResource(resource::ResourceBase* resource)
{
    return setCubeTexture(dynamic_cast<resource::Texture*>(resource));
}

void TaskEnvmap::onFinalRelease()
{
    replaceTexture(texture, nullptr);
    Locater::onFinalRelease();
}

void TaskEnvmap::lateUpdate()
{
    system::Shader* shaders = system::Shader::getInstance();
    // Sets the map only when it differs; a missing or non-cube texture leaves the shader's map as
    // it is.
    if (shaders && isCube(texture) && texture->getTexture() != shaders->getEnvironmentMap()) {
        shaders->setEnvironmentMap(texture->getTexture());
    }
    Locater::lateUpdate();
}

void TaskEnvmap::buildForm(gui::FormInfo* form)
{
    Locater::buildForm(form);
    gui::addElemResLoad<resource::Texture>(form, this, &texture, "テクスチャ");
}

// --- play locator -----------------------------------------------------------

b32 TaskPlayLocator::setup()
{
    // With waitMin 1, waitMax 3 and a draw of 16383, waitTime is 1 + 16383 * 2 / 32767, about 2.0.
    waitTime = waitMin;
    if (randomWait) waitTime += static_cast<f32>(qe::rand()) * (waitMax - waitMin) / 32767.0f;
    return true;
}

void TaskPlayLocator::update()
{
    // Progress is added after the test, so with waitTime 1 and steps of 0.4 the play starts on the
    // fourth update (0, 0.4, 0.8, then 1.2). Any result of play leaves the waiting state, so it is
    // tried only once.
    if (state != StateWaiting) return;
    if (waitProgress > waitTime) state = play();
    waitProgress += getDeltaTime();
}

void TaskPlayLocator::killPlay()
{
    // Handle 0 means nothing is playing; the handle is cleared even when the play system is
    // absent.
    if (playHandle == 0) return;
    if (system::Play* plays = system::Play::getInstance()) plays->kill(playHandle);
    playHandle = 0;
}

s32 TaskPlayLocator::play()
{
    // Any running play is killed first, so pressing the form button again restarts instead of
    // stacking plays.
    killPlay();
    system::Play* plays = system::Play::getInstance();
    if (playNumber != 0 && plays) {
        // playNumber 0 starts nothing and yields StateNothing.
        playHandle = plays->start(static_cast<s32>(playNumber), math::kVector3Zero);
        // The effect follows the locator.
        if (playHandle != 0) plays->attach(playHandle, this);
    }
    return playHandle != 0 ? StatePlaying : StateNothing;
}

void TaskPlayLocator::clearParent()
{
    // The play is killed before the locator leaves its parent.
    killPlay();
    Locater::clearParent();
}

void TaskPlayLocator::buildForm(gui::FormInfo* form)
{
    addHeader(form, "----------- 保存パラメータ -------------");
    gui::addElemValue<unsigned int>(form, &playNumber, "再生番号", 0);
    gui::addElemBool(form, &randomWait, "ランダム待ち時間", 0);
    gui::addElemValue<float>(form, &waitMin, "待ち時間(最小)", 0);
    gui::addElemValue<float>(form, &waitMax, "待ち時間(最大)", 0);
    addHeader(form, "--------------------------------------");
    gui::addElemValue(form, &playHandle, 1);
    gui::addElemValue<float>(form, &waitTime, "最終待ち時間", 1);
    gui::addElemValue<float>(form, &waitProgress, "待ち時間進捗", 1);
    gui::addElemValue<int>(form, &state, "状態", 1);
    gui::addElemClassCallBack(form, this, &TaskPlayLocator::playFromForm, 0, 0, "手動再生");
}

// --- lights -----------------------------------------------------------------

ColorFloat TaskLightDir::getColor() const { return scaledByGame(colour, getLightKind()); }

ColorFloat TaskLightPoint::getColor() const { return scaledByGame(colour, getLightKind()); }

// Both the light's own flag and the ManyShadow setting must be nonzero.
bool TaskLightPoint::isShadowEnabled() const { return shadowEnabled != 0 && renderSettings().ManyShadow != 0; }

TaskLightAmbient::TaskLightAmbient()
{
    // Ambient defaults: hemisphere lighting on with this ground colour and full AO strength.
    hemisphere = 1;
    groundColour = ColorFloat(0.3f, 0.2f, 0.1f, 1.0f);
    aoStrength = 1.0f;
}

// Scaled by the game's factor of the light's kind, as the other stage lights are.
ColorFloat TaskLightAmbient::getColor() const { return scaledByGame(colour, getLightKind()); }
