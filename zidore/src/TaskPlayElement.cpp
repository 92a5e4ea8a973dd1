/*
 * Play elements: a texture-holding base shared by a point-sprite billboard and a screen-space 2D
 * sprite, plus a noise-driven point light and a sound-effect trigger. The base keeps one
 * reference-counted texture, and each subclass's setTexture passes it on to its own drawer: the
 * billboard into its effect parameter, the sprite into a screen handle that is reopened on every
 * change. The billboard advances a float frame each update and turns it into an animation cell
 * only at render time. The light rebuilds its position and intensity factor every update from a
 * running noise time.
 */
#include "TaskPlayElement.h"

#include "SoundZo.h"
#include "TaskEmitter.h"
#include "qeDebug.h"
#include "qeModTexture.h"
#include "qeRandom.h"
#include "SysSettings.h"

#include <cmath>
#include <limits>

using namespace qe;

namespace {

// A float frame truncated toward zero as a cell number; NaN and negative frames give 0.
u32 cellOfFrame(f32 frame)
{
    // The negated test is true for NaN as well as for negatives, which a plain frame < 0 test
    // would let through.
    if (!(frame >= 0.0f)) return 0;
    // Saturates before the cast because converting a float beyond the u32 range is undefined; 5e9,
    // for example, gives the maximum.
    if (frame >= f32(std::numeric_limits<u32>::max())) return std::numeric_limits<u32>::max();
    return u32(frame);
}

}  // namespace

// ---------------------------------------------------------------------------
// Textured base

TaskPlayTextureBase::~TaskPlayTextureBase() { releaseObject(texture); }

// Reports the one resource kind this element accepts, a texture, together with the label shown for
// it.
void TaskPlayTextureBase::listResourceKinds(std::vector<play::JobTypeInfoAdapter::ResourceKind>& out)
{
    out.push_back({&resource::Texture::TypeInfo::instance(), "テクスチャ"});
}

b32 TaskPlayTextureBase::setResource(resource::ResourceBase* resource)
{
    auto* newTexture = dynamic_cast<resource::Texture*>(resource);
    // A resource that is not a texture is refused with 0, and the texture already held is kept.
    return newTexture ? setTexture(newTexture) : 0;
}

void TaskPlayTextureBase::clearParent() { releaseObject(texture); }

b32 TaskPlayTextureBase::setTexture(resource::Texture* newTexture)
{
    // The new texture gains its reference before the old one is released, so passing the texture
    // already held never drops it to zero in between.
    if (newTexture) newTexture->addRef();
    releaseObject(texture);
    texture = newTexture;
    // Returns whether a texture is held now; a null argument clears it and returns 0.
    return texture != nullptr;
}

module::Texture* TaskPlayTextureBase::deviceTexture() const { return texture ? texture->getTexture() : nullptr; }

b32 TaskPlayTextureBase::setTextureDrawnBy(render::effect::EffectParameter* parameter, resource::Texture* newTexture)
{
    // Stores through the base version rather than an override, then points the parameter at the
    // device texture, which is null when nothing is held.
    const b32 held = TaskPlayTextureBase::setTexture(newTexture);
    if (parameter) parameter->setTexture(deviceTexture());
    return held;
}

// Builds a parameter with opaque white colour and depth testing, storing tagOption as pointQuad;
// the billboard later frees it in releaseOwned.
render::effect::EffectParameter* TaskPlayTextureBase::makeEffectParameter(b32 tagOption)
{
    auto* parameter = new render::effect::EffectParameter();
    parameter->pass = 3;
    parameter->blendOp = 2;
    parameter->renderFlags = render::effect::RenderDepthTest;
    parameter->color = ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
    parameter->pointQuad = tagOption;
    return parameter;
}

// ---------------------------------------------------------------------------
// Billboard

TaskPlayBillboard::TaskPlayBillboard()
    : cellAnim(new render::ModTiledTexAnim(4, 4, 16, 0.0005f, 0)), effectParameter(makeEffectParameter(1))
{
}

TaskPlayBillboard::~TaskPlayBillboard() { releaseOwned(); }

// Shared by the destructor and clearParent, so the parameter and the cell animation are released
// on either path.
void TaskPlayBillboard::releaseOwned()
{
    releaseObject(effectParameter);
    releaseObject(cellAnim);
}

b32 TaskPlayBillboard::setup()
{
    // qe::rand() scaled by kRandMax gives an angle from 0 up to 2π radians.
    if (randomRotation) rotation = 6.2831855f * f32(qe::rand()) / f32(kRandMax);
    return 1;
}

// The frame grows without wrapping; render turns it into a cell with cellOfFrame.
void TaskPlayBillboard::update() { frame += frameDelta; }

void TaskPlayBillboard::render()
{
    drawDebug();
    // Nothing is drawn until a texture has reached the effect parameter and the cell animation
    // exists.
    if (!effectParameter || !effectParameter->texture || !cellAnim) return;
    math::Matrix world;
    computeWorldMatrix(world);
    math::Transform parts;
    // Of the decomposed world matrix only the translation and the x scale are used; the sprite's
    // spin comes from its own rotation field.
    d3dx::D3DXMatrixDecompose(&parts.scale, &parts.rotation, &parts.translation, &world);
    // Copied on every draw, so a change to blendMode shows on the next frame.
    effectParameter->blendOp = s32(blendMode);
    render::effect::TagEffect* tag = render::effect::requestEffectTag(*effectParameter, render::effect::EffectSpritePoint);
    if (!tag) return;
    render::effect::SpritePointElement element;
    element.color = ColorFloat(color[0], color[1], color[2], alpha);
    element.uvSize[0] = cellAnim->cellWidth;
    element.uvSize[1] = cellAnim->cellHeight;
    s32 finished = 0;
    // The finished flag from getUv is ignored, so the billboard keeps drawing whatever cell the
    // animation returns.
    cellAnim->getUv(cellOfFrame(frame), element.uvOffset, finished);
    element.position = parts.translation;
    // A size of 10 under a world x scale of 2 draws at 20.
    element.size = size * parts.scale.x;
    element.rotation = rotation;
    render::effect::addEffectInstance(tag, &element);
}

void TaskPlayBillboard::clearParent()
{
    // The base drops the texture first, then the parameter and the animation go.
    TaskPlayTextureBase::clearParent();
    releaseOwned();
}

b32 TaskPlayBillboard::setTexture(resource::Texture* newTexture)
{
    return setTextureDrawnBy(effectParameter, newTexture);
}

// ---------------------------------------------------------------------------
// 2D sprite

screen::GraphParam TaskPlaySprite2D::initialGraph()
{
    // A new sprite starts as a 100 by 100 rectangle at the origin.
    screen::GraphParam param;
    param.pos = {0, 0};
    param.size = {100, 100};
    return param;
}

TaskPlaySprite2D::~TaskPlaySprite2D() { closeGraphHandle(); }

void TaskPlaySprite2D::closeGraphHandle()
{
    // A handle of 0 means none is open; it is reset after closing so a second call does nothing.
    if (graphHandle == 0) return;
    if (system::Screen* screen = system::Screen::getInstance()) screen->closeHandle(graphHandle);
    graphHandle = 0;
}

b32 TaskPlaySprite2D::setTexture(resource::Texture* newTexture)
{
    const b32 held = TaskPlayTextureBase::setTexture(newTexture);
    // The old handle is closed on every change, and a new one opens only when a texture is held
    // and both the screen and the device texture exist; otherwise render draws nothing.
    closeGraphHandle();
    system::Screen* screen = system::Screen::getInstance();
    if (held && screen && deviceTexture()) {
        const screen::BatchState state{1, 0, 1.0f};
        graphHandle = screen->openHandle(state, render::effect::Effect2DSprite, deviceTexture(), 5, blendOp);
    }
    return held;
}

void TaskPlaySprite2D::clearParent()
{
    closeGraphHandle();
    TaskPlayTextureBase::clearParent();
}

Point2 TaskPlaySprite2D::getScreenPos()
{
    // Positions add up along the chain of parent sprites: a graph at (10,20) under a sprite at
    // (100,0) ends at (110,20); a Locater parent adds its world translation, truncated to whole
    // pixels.
    Point2 pos = graph.pos;
    if (auto* parentSprite = dynamic_cast<TaskPlaySprite2D*>(parent)) {
        const Point2 above = parentSprite->getScreenPos();
        pos.x += above.x;
        pos.y += above.y;
    } else if (auto* parentLocater = dynamic_cast<task::Locater*>(parent)) {
        math::Matrix world;
        parentLocater->computeWorldMatrix(world);
        pos.x += s32(world._41);
        pos.y += s32(world._42);
    }
    return pos;
}

void TaskPlaySprite2D::render()
{
    system::Screen* screen = system::Screen::getInstance();
    if (graphHandle == 0 || !screen) return;
    // Drawn from a copy, so the stored graph keeps its local position.
    screen::GraphParam param = graph;
    param.pos = getScreenPos();
    screen->drawGraph(graphHandle, layer, param);
}

// ---------------------------------------------------------------------------
// Point light

TaskPlayLightPoint::TaskPlayLightPoint() { priority = 3; }

f32 TaskPlayLightPoint::sampleNoise(const f32 (&noise)[4], f32 time)
{
    // noise[0] scales the time and noise[3] shifts it; wave + 0.5 then maps linearly from noise[1]
    // to noise[2], so a wave of 0 over a range of 2 to 4 gives 3.
    const f32 wave = math::gradientNoise(double(noise[0] * time + noise[3]));
    return noise[1] + (wave + 0.5f) * (noise[2] - noise[1]);
}

math::Vector3 TaskPlayLightPoint::computeOffset() const
{
    math::Vector3 offset;
    if (isSyncEmitterAveragePos) {
        // Synchronised lights never take the height noise; without a live
        // particle there is no sway to follow, so the light stays on its base.
        auto* emitter = dynamic_cast<TaskEmitterBase*>(parent);
        if (emitter && emitter->hasLiveParticles()) {
            math::Matrix world;
            emitter->computeWorldMatrix(world);
            const math::Vector3 origin(world._41, world._42, world._43);
            // The offset is the scaled distance from the emitter's origin to its particles'
            // average: with a scale of 0.5, particles averaging 40 above the origin raise the
            // light by 20.
            offset = (emitter->averageParticlePosition() - origin) * emitterAveragePosScale;
        }
    } else if (yPositionNoiseEnable) {
        offset.y = sampleNoise(yPositionNoise, noiseTime);
    }
    return offset;
}

void TaskPlayLightPoint::update()
{
    // Rebuilt from basePos every update, so offsets never add up over frames.
    setPos(basePos + computeOffset());
    // With intensity noise off, noiseFactor keeps whatever value it last had.
    if (intensityNoiseEnable) noiseFactor = sampleNoise(intensityNoise, noiseTime);
    // Time advances after sampling, so the first update samples noiseTime at its starting value.
    noiseTime += getDeltaTime();
}

ColorFloat TaskPlayLightPoint::getColor() const
{
    // Intensity and noise scale only the colour channels; alpha is left as stored.
    const f32 scale = intensity * noiseFactor;
    return ColorFloat(colour.r * scale, colour.g * scale, colour.b * scale, colour.a);
}

bool TaskPlayLightPoint::isShadowEnabled() const
{
    const RenderSettings* settings = getRenderSettings();
    // Shadows need both the light's own flag and the ManyShadow setting; missing settings mean no
    // shadow.
    return shadowEnabled != 0 && settings && settings->ManyShadow != 0;
}

// ---------------------------------------------------------------------------
// Sound effects

void TaskPlaySE::playSoundEffect(u32 number, f32 volume, s32 loop)
{
    // Plays only when the sound system is a SoundZo; otherwise the call does nothing.
    if (auto* sound = dynamic_cast<SoundZo*>(system::Sound::getInstance())) sound->playSE(number, volume, loop);
}
