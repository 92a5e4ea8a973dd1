/*
 * Implements the play elements: a textured base that holds one reference on a texture resource, a
 * billboard drawn as one sprite point showing a cell of a tiled animation, a 2D screen sprite with
 * a texture panel for the play debug display, a point light whose position and intensity can
 * follow noise or an emitter's particles, and a sound-effect call. Resources arrive through
 * setResource, which accepts only textures and passes them to setTexture; the billboard and the
 * sprite override setTexture to bind the device texture to their effect parameter or graph handle.
 * clearParent drops the texture, and the subclasses drop their own objects with it.
 */
#include "TaskPlayElement.h"

#include "SoundZo.h"
#include "SysSettings.h"
#include "SysUI.h"
#include "TaskEmitter.h"
#include "qeDebug.h"
#include "qeModTexture.h"
#include "qePlay.h"
#include "qeRandom.h"
#include "qeShaderSystem.h"
#include "qeStringRender.h"

#include <cmath>
#include <limits>
#include <string>

using namespace qe;

namespace {

// A float frame truncated toward zero as a cell number; NaN and negative frames give 0.
u32 cellOfFrame(f32 frame)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, also gives
    // cell 0; 3.7 gives cell 3.
    if (!(frame >= 0.0f)) return 0;
    // Frames at or above the largest u32 give the largest u32, so the conversion below is always
    // in range.
    if (frame >= f32(std::numeric_limits<u32>::max())) return std::numeric_limits<u32>::max();
    return u32(frame);
}

// The texture panel of the debug display, in logical pixels: the texture
// square at the right edge, its rulers above and to the left of it, all of
// it over a dark backdrop, the marks on top.
namespace panel {

constexpr s32 kSize = 320;
// The panel's left edge: kSize pixels wide with a 16-pixel margin from the right of the logical
// screen.
constexpr s32 kX = screen::kLogicalWidth - kSize - 16;
constexpr s32 kY = 112;
constexpr s32 kFrame = 2;
constexpr s32 kBackLayer = 5;
constexpr s32 kTextureLayer = 6;
constexpr s32 kMarkLayer = 7;
constexpr u32 kFontSize = 16;
constexpr u32 kTitleFontSize = 24;
constexpr const char* kTitle = "テクスチャ表示";
constexpr const char* kRulerX = "--------------------- X ---------------------- 1";

const ColorFloat kText(1.0f, 1.0f, 1.0f, 1.0f);
const ColorFloat kBack(1.0f, 1.0f, 1.0f, 0.6f);
const ColorFloat kEdge(0.6f, 0.6f, 0.6f, 1.0f);
const ColorFloat kSpriteMark(1.0f, 0.9f, 0.1f, 1.0f);
const ColorFloat kUvMark(1.0f, 0.2f, 0.2f, 1.0f);

void drawRect(screen::GraphHandle handle, s32 layer, s64 x, s64 y, s64 w, s64 h, const ColorFloat& colour)
{
    // Each 64-bit coordinate goes through hud::clampPixel before drawing; the UV rectangle 0..1
    // draws the whole texture.
    hud::drawSprite(handle, layer, hud::clampPixel(x), hud::clampPixel(y), hud::clampPixel(w), hud::clampPixel(h),
                    0.0f, 0.0f, 1.0f, 1.0f, colour);
}

// Four bars just outside the rectangle.
void drawFrame(screen::GraphHandle white, s64 x, s64 y, s64 w, s64 h, const ColorFloat& colour)
{
    // The top and bottom bars are 2 * kFrame wider than the rectangle so they also cover the
    // corners; the side bars span only its height.
    drawRect(white, kMarkLayer, x - kFrame, y - kFrame, w + 2 * kFrame, kFrame, colour);
    drawRect(white, kMarkLayer, x - kFrame, y + h, w + 2 * kFrame, kFrame, colour);
    drawRect(white, kMarkLayer, x - kFrame, y, kFrame, h, colour);
    drawRect(white, kMarkLayer, x + w, y, kFrame, h, colour);
}

// A text; with a width above 0 it is stretched across exactly that width.
void drawText(const char* text, u32 fontSize, s32 x, s32 y, s32 width)
{
    system::StringRender* strings = system::StringRender::getInstance();
    if (!strings) return;
    const f32 pitch[2] = {0.0f, 0.0f};
    f32 scale[2] = {1.0f, 1.0f};
    screen::GraphSize size;
    if (width > 0) {
        // The size reported by this first call gives the horizontal scale, e.g. a text 640 pixels
        // wide with width 320 gets 0.5.
        strings->drawString(text, kMarkLayer, fontSize, pitch, kText, 5, 1, -1.0f, true, x, y, scale, size);
        // A reported width of 0 leaves the scale at 1 instead of dividing by zero.
        if (size.w > 0) scale[0] = f32(width) / f32(size.w);
    }
    strings->drawString(text, kMarkLayer, fontSize, pitch, kText, 5, 1, -1.0f, false, x, y, scale, size);
}

// The vertical ruler: one character a line down the texture's height, "Y"
// half way and "1" at the bottom.
std::string rulerY()
{
    // 320 / 16 gives 20 rows: "Y" on row 9, "1" on row 19, "|" on every other row.
    constexpr s32 rows = kSize / s32(kFontSize);
    std::string text;
    for (s32 row = 0; row < rows; ++row) {
        if (row) text += '\n';
        text += row == rows - 1 ? "1" : row == rows / 2 - 1 ? "Y" : "|";
    }
    return text;
}

// A texture coordinate as a pixel offset in the panel (NaN and huge values
// are kept inside the pixel range).
s64 panelOffset(f32 uv) { return hud::truncToInt(uv * f32(kSize)); }

}  // namespace panel

}  // namespace

// ---------------------------------------------------------------------------
// Textured base

TaskPlayTextureBase::~TaskPlayTextureBase() { releaseObject(texture); }

void TaskPlayTextureBase::listResourceKinds(std::vector<play::JobTypeInfoAdapter::ResourceKind>& out)
{
    out.push_back({&resource::Texture::TypeInfo::instance(), "テクスチャ"});
}

b32 TaskPlayTextureBase::setResource(resource::ResourceBase* resource)
{
    // Anything that is not a texture gives 0 and leaves the current texture as it is.
    auto* newTexture = dynamic_cast<resource::Texture*>(resource);
    return newTexture ? setTexture(newTexture) : 0;
}

void TaskPlayTextureBase::clearParent() { releaseObject(texture); }

b32 TaskPlayTextureBase::setTexture(resource::Texture* newTexture)
{
    // The new reference is taken before the old one is released, so setting the texture already
    // held never drops its count to zero in between; null just clears and returns false.
    if (newTexture) newTexture->addRef();
    releaseObject(texture);
    texture = newTexture;
    return texture != nullptr;
}

module::Texture* TaskPlayTextureBase::deviceTexture() const { return texture ? texture->getTexture() : nullptr; }

b32 TaskPlayTextureBase::setTextureDrawnBy(render::effect::EffectParameter* parameter, resource::Texture* newTexture)
{
    // The qualified call skips the virtual overrides, so a subclass's setTexture can call this
    // without recursing; the parameter receives the device texture, or null when nothing is held.
    const b32 held = TaskPlayTextureBase::setTexture(newTexture);
    if (parameter) parameter->setTexture(deviceTexture());
    return held;
}

render::effect::EffectParameter* TaskPlayTextureBase::makeEffectParameter(b32 tagOption)
{
    auto* parameter = new render::effect::EffectParameter();
    // Fixed defaults for every element's parameter; only pointQuad comes from the caller, and the
    // billboard passes 1.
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

// Only the owned parameter and animation are released here; the base destructor releases the
// texture.
TaskPlayBillboard::~TaskPlayBillboard() { releaseOwned(); }

void TaskPlayBillboard::releaseOwned()
{
    releaseObject(effectParameter);
    releaseObject(cellAnim);
}

b32 TaskPlayBillboard::setup()
{
    // A random start angle in radians between 0 and 2π, scaled by qe::rand() / kRandMax.
    if (randomRotation) rotation = 6.2831855f * f32(qe::rand()) / f32(kRandMax);
    return 1;
}

// The frame advances by frameDelta once per update, not by elapsed time; render truncates it to a
// cell.
void TaskPlayBillboard::update() { frame += frameDelta; }

void TaskPlayBillboard::render()
{
    drawDebug();
    // The debug display is drawn first, so it still shows when the parameter, its texture or the
    // animation is missing.
    if (!effectParameter || !effectParameter->texture || !cellAnim) return;
    math::Matrix world;
    computeWorldMatrix(world);
    math::Transform parts;
    // Only the decomposed translation and the x scale are used: the sprite sits at the world
    // position and its size is multiplied by the x scale alone.
    d3dx::D3DXMatrixDecompose(&parts.scale, &parts.rotation, &parts.translation, &world);
    // The blend mode is copied into the parameter on each render, so a change to blendMode shows
    // on the next frame.
    effectParameter->blendOp = s32(blendMode);
    render::effect::TagEffect* tag = render::effect::requestEffectTag(*effectParameter, render::effect::EffectSpritePoint);
    if (!tag) return;
    render::effect::SpritePointElement element;
    element.color = ColorFloat(color[0], color[1], color[2], alpha);
    element.uvSize[0] = cellAnim->cellWidth;
    element.uvSize[1] = cellAnim->cellHeight;
    s32 finished = 0;
    // frame 5.9 shows cell 5.
    cellAnim->getUv(cellOfFrame(frame), element.uvOffset, finished);
    element.position = parts.translation;
    element.size = size * parts.scale.x;
    element.rotation = rotation;
    render::effect::addEffectInstance(tag, &element);
}

void TaskPlayBillboard::clearParent()
{
    TaskPlayTextureBase::clearParent();
    releaseOwned();
}

b32 TaskPlayBillboard::setTexture(resource::Texture* newTexture)
{
    // The billboard's texture goes to its effect parameter, which render needs before it draws
    // anything.
    return setTextureDrawnBy(effectParameter, newTexture);
}

// ---------------------------------------------------------------------------
// 2D sprite

screen::GraphParam TaskPlaySprite2D::initialGraph()
{
    // The starting graph: 100 by 100 pixels at the origin.
    screen::GraphParam param;
    param.pos = {0, 0};
    param.size = {100, 100};
    return param;
}

TaskPlaySprite2D::~TaskPlaySprite2D() { closeGraphHandle(); }

void TaskPlaySprite2D::closeGraphHandle()
{
    // A handle of 0 means none; it is reset to 0 after closing, so a second call does nothing.
    if (graphHandle == 0) return;
    if (system::Screen* screen = system::Screen::getInstance()) screen->closeHandle(graphHandle);
    graphHandle = 0;
}

b32 TaskPlaySprite2D::setTexture(resource::Texture* newTexture)
{
    const b32 held = TaskPlayTextureBase::setTexture(newTexture);
    // The old handle is closed even when the new texture is rejected, so a failed or null texture
    // leaves no handle and render draws nothing.
    closeGraphHandle();
    system::Screen* screen = system::Screen::getInstance();
    if (held && screen && deviceTexture()) {
        const screen::BatchState state{1, 0, 1.0f};
        // blendOp is read only when the handle is opened, so a later change needs another
        // setTexture to show.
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
    // Positions add up through the parents: graph.pos (10, 20) under a sprite at (100, 50) gives
    // (110, 70); a locater parent adds its world x and y truncated to integers, any other parent
    // adds nothing.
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
    // Without a handle or a screen nothing is drawn, including the debug panel.
    if (graphHandle == 0 || !screen) return;
    // A copy, so the stored graph.pos stays relative to the parent.
    screen::GraphParam param = graph;
    param.pos = getScreenPos();
    screen->drawGraph(graphHandle, layer, param);
    if (play::isDebugDisplayOn()) drawTexturePanel(param.pos);
}

void TaskPlaySprite2D::drawTexturePanel(const Point2& screenPos) const
{
    system::Screen* screen = system::Screen::getInstance();
    // The panel is drawn only while the screen is in its drawing pass.
    if (!screen || !screen->isDrawing()) return;
    // Temporary handles, closed again before the frame ends: the screen keeps
    // what this frame queued on them until it has drawn it.
    const screen::GraphHandle white = hud::openSprite(render::getDefaultTexture(system::Shader::White));
    const screen::GraphHandle black = hud::openSprite(render::getDefaultTexture(system::Shader::Black));
    const screen::GraphHandle whole = hud::openSprite(deviceTexture());

    panel::drawFrame(white, screenPos.x, screenPos.y, graph.size.w, graph.size.h, panel::kSpriteMark);

    constexpr s32 margin = 24;
    // top is 48, so the backdrop's height of kY + kSize + 8 - top comes to 392 pixels.
    constexpr s32 top = panel::kY - 64;
    panel::drawRect(black, panel::kBackLayer, panel::kX - margin, top, panel::kSize + margin + 8,
                    panel::kY + panel::kSize + 8 - top, panel::kBack);
    panel::drawText(panel::kTitle, panel::kTitleFontSize, panel::kX, top + 4, 0);
    panel::drawText(panel::kRulerX, panel::kFontSize, panel::kX, panel::kY - 22, panel::kSize);
    panel::drawText(panel::rulerY().c_str(), panel::kFontSize, panel::kX - margin + 4, panel::kY, 0);

    panel::drawRect(whole, panel::kTextureLayer, panel::kX, panel::kY, panel::kSize, panel::kSize,
                    ColorFloat(1.0f, 1.0f, 1.0f, 1.0f));
    panel::drawFrame(white, panel::kX, panel::kY, panel::kSize, panel::kSize, panel::kEdge);
    // The red frame marks the sprite's UV rectangle on the panel: an offset of 0.5 and a size of
    // 0.25 give a frame 80 pixels wide starting 160 pixels in.
    panel::drawFrame(white, panel::kX + panel::panelOffset(graph.uvOffset[0]),
                     panel::kY + panel::panelOffset(graph.uvOffset[1]), panel::panelOffset(graph.uvSize[0]),
                     panel::panelOffset(graph.uvSize[1]), panel::kUvMark);

    // Handles that came back as 0 are skipped.
    for (const screen::GraphHandle handle : {white, black, whole}) {
        if (handle) screen->closeHandle(handle);
    }
}

// ---------------------------------------------------------------------------
// Point light

TaskPlayLightPoint::TaskPlayLightPoint() { priority = 3; }

f32 TaskPlayLightPoint::sampleNoise(const f32 (&noise)[4], f32 time)
{
    // noise[0] scales the time and noise[3] shifts it; the result runs between noise[1] and
    // noise[2], a wave of -0.5 giving noise[1], 0 the midpoint and 0.5 noise[2].
    const f32 wave = math::gradientNoise(double(noise[0] * time + noise[3]));
    return noise[1] + (wave + 0.5f) * (noise[2] - noise[1]);
}

math::Vector3 TaskPlayLightPoint::computeOffset() const
{
    math::Vector3 offset;
    // Synchronising with the emitter takes precedence: the height noise is only used when it is
    // off.
    if (isSyncEmitterAveragePos) {
        // Synchronised lights never take the height noise; without a live
        // particle there is no sway to follow, so the light stays on its base.
        auto* emitter = dynamic_cast<TaskEmitterBase*>(parent);
        if (emitter && emitter->hasLiveParticles()) {
            math::Matrix world;
            emitter->computeWorldMatrix(world);
            const math::Vector3 origin(world._41, world._42, world._43);
            // The particles' average position relative to the emitter's origin, scaled: an average
            // of (10, 40, 0) at origin (0, 20, 0) with scale 0.5 gives (5, 10, 0).
            offset = (emitter->averageParticlePosition() - origin) * emitterAveragePosScale;
        }
    } else if (yPositionNoiseEnable) {
        offset.y = sampleNoise(yPositionNoise, noiseTime);
    }
    return offset;
}

void TaskPlayLightPoint::update()
{
    // Recomputed from basePos every frame, so offsets never build up.
    setPos(basePos + computeOffset());
    // With intensity noise off, noiseFactor keeps its last value.
    if (intensityNoiseEnable) noiseFactor = sampleNoise(intensityNoise, noiseTime);
    // The clock moves after both samples, so each frame samples the time before its own delta is
    // added.
    noiseTime += getDeltaTime();
}

ColorFloat TaskPlayLightPoint::getColor() const
{
    // Intensity and noise scale only the colour channels; alpha is passed through.
    const f32 scale = intensity * noiseFactor;
    return ColorFloat(colour.r * scale, colour.g * scale, colour.b * scale, colour.a);
}

bool TaskPlayLightPoint::isShadowEnabled() const
{
    const RenderSettings* settings = getRenderSettings();
    // Shadows need both the light's own flag and ManyShadow; without render settings they are off.
    return shadowEnabled != 0 && settings && settings->ManyShadow != 0;
}

// ---------------------------------------------------------------------------
// Sound effects

void TaskPlaySE::playSoundEffect(u32 number, f32 volume, s32 loop)
{
    // The sound effect plays only when the sound system is a SoundZo; otherwise the call does
    // nothing.
    if (auto* sound = dynamic_cast<SoundZo*>(system::Sound::getInstance())) sound->playSE(number, volume, loop);
}
