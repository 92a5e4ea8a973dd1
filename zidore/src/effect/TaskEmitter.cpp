/*
 * Implements the play system's particle emitter task. Each update takes its step from the game's
 * and the task's time scales and decides visibility from the culling sphere. It then emits bursts,
 * on a knock or at random intervals, and steps every live particle through stepParticle, which
 * moves, shrinks and fades it and records a short position history. render submits the live
 * particles as point sprites through one effect tag, cutting their UVs from a tiled cell
 * animation, then draws the play debug shapes. The task owns its effect parameter, cell animation
 * and texture by reference count, releasing them on final release and on destruction.
 */
#include "TaskEmitter.h"

#include "EffectZo.h"
#include "qeGame.h"
#include "qePlay.h"
#include "qeRandom.h"
#include "qeRenderRequest.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace qe;

namespace {

// FLT_EPSILON, used as the bound for a spent life and for a position spread worth applying.
constexpr f32 kEpsilon = 1.1920929e-7f;
// One frame of 1/60 s: lives and history timers are in seconds, while the step counts frames.
constexpr f32 kSecondsPerFrame = 0.016666668f;
// The debug display's colours (0xAARRGGBB) and render flags. The play
// system's switch decides whether they are drawn, so their requests carry no
// debug flag of their own.
constexpr u32 kVisibleColour = 0xff408080u;
constexpr u32 kCulledColour = 0xff804040u;
constexpr u32 kHistoryColour = 0xff00ffffu;
constexpr u32 kDebugRenderFlags = 23;

// Splits 0xAARRGGBB into the Color's red, green, blue and alpha bytes.
Color colorFromArgb(u32 argb) { return Color(u8(argb >> 16), u8(argb >> 8), u8(argb), u8(argb >> 24)); }

// The particle envelope's clamp: anything not above 0 (NaN too) counts as 0.
f32 clampEnvelope(f32 e)
{
    if (!(e > 0.0f)) return 0.0f;
    return e < 1.0f ? e : 1.0f;
}

// A first tile frame in the range; an empty or negative span gives the minimum.
s32 randomTileFrame(const s32 (&range)[2])
{
    // Computed in 64 bits, so a range such as {INT_MIN, INT_MAX} does not overflow. {2,5} gives
    // span 4 and frames 2 to 5.
    const s64 span = s64(range[1]) - s64(range[0]) + 1;
    if (span <= 0) return range[0];
    return s32(s64(range[0]) + s64(qe::rand()) % span);
}

math::Matrix rotationOf(const math::Matrix& m)
{
    math::Transform parts;
    // Scale and translation are split off and dropped, leaving a pure rotation for turning launch
    // directions.
    d3dx::D3DXMatrixDecompose(&parts.scale, &parts.rotation, &parts.translation, &m);
    math::Matrix rotation;
    d3dx::D3DXMatrixRotationQuaternion(&rotation, &parts.rotation);
    return rotation;
}

}  // namespace

u32 randomCount(const u32 (&range)[2])
{
    // The span wraps to 0 only for the full range 0..UINT_MAX, which then answers the minimum.
    // {2,4} gives span 3 and counts 2 to 4.
    const u32 span = range[1] - range[0] + 1;
    return span == 0 ? range[0] : range[0] + u32(qe::rand()) % span;
}

void ParticlePlay::resetHistory(const math::Vector3& at)
{
    // Every entry starts at the spawn point with a zero interval, so no entry keeps a position
    // from before this launch.
    for (HistoryEntry& entry : history) entry = {at, 0.0f};
}

void ParticlePlay::pushHistory(const math::Vector3& at, f32 interval)
{
    // Shifts the entries one place toward the end, dropping the oldest; the newest is always at
    // index 0.
    for (int i = kHistoryCount - 1; i > 0; --i) history[i] = history[i - 1];
    history[0] = {at, interval};
}

// The driver is given stepParticle as its per-particle step.
TaskEmitterBase::TaskEmitterBase() : driver(&TaskEmitterBase::stepParticle)
{
    effectParameter = new render::effect::EffectParameter();
    effectParameter->pass = 3;
    effectParameter->blendOp = 2;
    effectParameter->renderFlags = render::effect::RenderDepthTest;
    effectParameter->pointQuad = 1;
    // A 1x1 cell animation until another is set; drawParticles draws nothing without one.
    cellAnim = new render::ModTiledTexAnim(1, 1, 1, 0.0f, 0);
}

TaskEmitterBase::~TaskEmitterBase() { releaseOwned(); }

void TaskEmitterBase::releaseOwned()
{
    // Each pointer is nulled after release, so the destructor running after onFinalRelease
    // releases nothing twice.
    if (cellAnim) cellAnim->release();
    cellAnim = nullptr;
    if (effectParameter) effectParameter->release();
    effectParameter = nullptr;
    if (texture) texture->release();
    texture = nullptr;
}

void TaskEmitterBase::listResourceKinds(std::vector<play::JobTypeInfoAdapter::ResourceKind>& out)
{
    out.push_back({&resource::Texture::TypeInfo::instance(), "テクスチャ"});
}

b32 TaskEmitterBase::setResource(resource::ResourceBase* resource)
{
    auto* newTexture = dynamic_cast<resource::Texture*>(resource);
    // Only textures are taken; any other resource answers 0 and changes nothing.
    return newTexture ? setTexture(newTexture) : 0;
}

b32 TaskEmitterBase::setTexture(resource::Texture* newTexture)
{
    // The new reference is taken before the old one is dropped, so setting the current texture
    // again does not free it in between.
    if (newTexture) newTexture->addRef();
    if (texture) texture->release();
    texture = newTexture;
    if (effectParameter) effectParameter->setTexture(texture ? texture->getTexture() : nullptr);
    return texture != nullptr;
}

void TaskEmitterBase::onFinalRelease()
{
    releaseOwned();
    TaskLocater::onFinalRelease();
}

void TaskEmitterBase::allocateParticles(u32 count)
{
    // Larger requests are cut down to kMaxParticleCount with a warning.
    if (count > kMaxParticleCount) {
        QE_WARNING(("パーティクル最大数が大きすぎる: " + std::to_string(count) + " -> " +
                    std::to_string(kMaxParticleCount)).c_str());
        count = kMaxParticleCount;
    }
    driver.allocate(count);
}

void TaskEmitterBase::updateVisibility()
{
    // With neither culling flag on, visibility is not computed and stays true.
    if (!enableCullingUpdate && !enableCullingRender) {
        visible = 1;
        return;
    }
    math::Matrix world;
    computeWorldMatrix(world);
    math::Vector3 centre = cullingSphere.center;
    centre.transformCoord(world);
    const EffectZo* effects = EffectZo::getInstance();
    // Without EffectZo the emitter counts as visible.
    visible = effects ? effects->isSphereVisible(centre, cullingSphere.radius) : 1;
}

void TaskEmitterBase::update()
{
    const system::Game* game = system::Game::getInstance();
    // The step is one frame scaled by the game's and the task's time scales; a missing Game counts
    // as scale 1.
    const f32 frames = (game ? game->timeScale : 1.0f) * getTimeScale();
    updateVisibility();
    // Update culling freezes the emitter and all its particles while it is out of view.
    if (enableCullingUpdate && !visible) return;
    math::Matrix m;
    // With relative positions the world matrix is not computed here. The particles stay in the
    // emitter's space, and drawParticles moves them into the world.
    if (!isRelativePos) computeWorldMatrix(m);
    emitBursts(frames, m);
    driver.update(frames, gravity, toMicroseconds(trailCaptureTime));
}

void TaskEmitterBase::emitBursts(f32 frames, const math::Matrix& m)
{
    if (enableKnocking) {
        // In knocking mode there is one burst per knock, and then the knock is cleared.
        if (knock) emit(randomCount(particleCountRange), m);
        knock = 0;
        return;
    }
    timer += frames;
    // The loop can emit several bursts in one step, rolling a new interval after each. With
    // interval 3, timer 2 and step 2.5, the timer reaches 4.5, one burst fires, and 1.5 is left
    // against the new interval.
    while (timer >= f32(interval)) {
        emit(randomCount(particleCountRange), m);
        timer -= f32(interval);
        interval = randomCount(intervalRange);
    }
}

void TaskEmitterBase::emit(u32 count, const math::Matrix& m)
{
    if (count == 0) return;
    // The origin is the translation row of the matrix.
    const math::Vector3 origin(m._41, m._42, m._43);
    math::Vector3 axis;
    // particleDirection is normalised once per burst and serves as the cone's axis.
    math::safeNormalize(axis, particleDirection);
    const math::Matrix turn = rotationOf(m);
    for (u32 i = 0; i < count; ++i) {
        ParticlePlay* p = driver.take();
        if (!p) return;
        p->alive = 1;
        launch(*p, origin, axis, turn);
    }
}

void TaskEmitterBase::launch(ParticlePlay& p, const math::Vector3& origin, const math::Vector3& axis,
                             const math::Matrix& turn)
{
    const f32 cone = math::randomRange(angleCone[0], angleCone[1]) * math::kDegToRad;
    const f32 side = math::randomRange(angleSide[0], angleSide[1]) * math::kDegToRad;
    math::Vector3 direction = makeConeDirection(axis, side, cone);
    direction.transformNormal(turn);

    // colorAppearRate is the chance of particleColor1; at 0.3 it is picked in about three launches
    // in ten.
    const ColorFloat& colour = colorAppearRate > math::randomRange(0.0f, 1.0f) ? particleColor1 : particleColor0;
    p.color = colour;
    p.baseAlpha = colour.a;
    p.velocity = direction * math::randomRange(speedRange[0], speedRange[1]);
    p.life = p.lifeTotal = math::randomRange(lifeRange[0], lifeRange[1]);
    p.size = math::randomRange(sizeRange[0], sizeRange[1]);

    p.position = origin;
    // With a spread, the start point moves a random distance within positionRange along a random
    // direction in the XZ plane. This offset is not turned by the emitter's rotation.
    if (positionRange[0] > kEpsilon) {
        const f32 theta = math::randomRange(0.0f, 1.0f) * 2.0f * 3.1415927f;
        const f32 distance = math::randomRange(positionRange[0], positionRange[1]);
        p.position = p.position + math::Vector3(std::cos(theta) * distance, 0.0f, std::sin(theta) * distance);
    }
    p.resetHistory(p.position);
    p.historyTimer = 0.0f;

    // Angles in the play data are in degrees and are stored in radians.
    p.rotation = math::randomRange(rotationInitial[0], rotationInitial[1]) * math::kDegToRad;
    p.rotationSpeed = math::randomRange(rotationRange[0], rotationRange[1]) * math::kDegToRad;
    // Tile frames start as integers from the range but are kept as floats, so tileFrameDelta can
    // advance them by fractions.
    p.tileFrame = f32(randomTileFrame(tileFrameRange));
    p.tileFrameDelta = math::randomRange(tileFrameDeltaRange[0], tileFrameDeltaRange[1]);
    p.sizeAtten = sizeAtten;
    p.speedAtten = speedAtten;
    p.fadeIn = alphaFadeIn;
    p.fadeOut = alphaFadeOut;
}

s32 TaskEmitterBase::toMicroseconds(f32 seconds)
{
    // Not positive (NaN too): no history; beyond 2,000 s is as good as never.
    if (!(seconds > 0.0f)) return 0;
    // Capped at 2,000 s, the result of 2e9 microseconds still fits s32; 0.5 s gives 500000.
    return s32(std::lround(std::min(seconds, 2000.0f) * 1.0e6f));
}

void TaskEmitterBase::stepParticle(ParticlePlay* p, f32 frames, f32 gravity, s32 captureMicroseconds)
{
    const f32 captureTime = f32(captureMicroseconds) * 1.0e-6f;
    // A spent particle is marked dead before it moves.
    if (p->life <= kEpsilon) {
        p->alive = 0;
        return;
    }
    // A history point is pushed once more than a third of the capture time has passed since the
    // last one. With 0.3 s, that is the first step after 0.1 s.
    if (captureTime > 0.0f && p->historyTimer > captureTime / 3.0f) {
        p->pushHistory(p->position, p->historyTimer);
        p->historyTimer = 0.0f;
    }
    p->position = p->position + p->velocity * frames;
    // Gravity is applied after the move, so it shows in the next step's motion.
    p->velocity.y -= frames * gravity;
    // Attenuations are per-frame factors raised to the step: speedAtten 0.9 over 2 frames leaves
    // 0.81 of the velocity.
    p->velocity = p->velocity * std::pow(p->speedAtten, frames);
    p->size *= std::pow(p->sizeAtten, frames);

    const f32 l = p->life;
    const f32 m = p->lifeTotal;
    // In the first half of its life alpha rises over fadeIn of the lifetime, and in the second
    // half it falls over fadeOut. Life 1.8 of 2 with fadeIn 0.25 gives 0.2/0.5 = 0.4, and life 0.3
    // with fadeOut 0.25 gives 0.6. A zero fade gives an infinite or NaN quotient, which the clamp
    // turns into 1 or 0.
    const f32 e = l / m > 0.5f ? (m - l) / (m * p->fadeIn) : l / (m * p->fadeOut);
    p->color.a = p->baseAlpha * clampEnvelope(e);

    p->life -= frames * kSecondsPerFrame;
    p->rotation += frames * p->rotationSpeed;
    p->tileFrame += frames * p->tileFrameDelta;
    p->historyTimer += frames * kSecondsPerFrame;
}

void TaskEmitterBase::render()
{
    // Particles are drawn only when render culling is off or the emitter is visible, and only with
    // texture, parameter and cell animation present. The debug shapes are drawn regardless.
    if ((!enableCullingRender || visible) && texture && effectParameter && cellAnim) drawParticles();
    drawPlayDebug();
    drawDebug();
}

void TaskEmitterBase::drawParticles()
{
    // Blend mode, global colour and depth test are copied into the parameter at each draw, so the
    // current settings apply.
    effectParameter->blendOp = s32(blendMode);
    effectParameter->color = colorGlobal;
    if (zTest) {
        effectParameter->renderFlags |= render::effect::RenderDepthTest;
    } else {
        effectParameter->renderFlags &= ~u32(render::effect::RenderDepthTest);
    }
    render::effect::TagEffect* tag =
        render::effect::requestEffectTag(*effectParameter, render::effect::EffectSpritePoint);
    math::Matrix world;
    if (isRelativePos) computeWorldMatrix(world);
    // A frame count of 0 would divide by zero: it counts as 1.
    const u32 cells = tileFrameCount ? tileFrameCount : 1;
    for (const ParticlePlay* p : driver.liveList) {
        // Without a tag nothing can be submitted, and the loop ends at once.
        if (!tag) break;
        render::effect::SpritePointElement element = *p;
        element.uvSize[0] = cellAnim->cellWidth;
        element.uvSize[1] = cellAnim->cellHeight;
        // Negative or too large tile frames show cell 0. tileFrame 7.6 with 4 cells gives tile 7
        // and cell 3.
        const u32 tile = p->tileFrame >= 0.0f && p->tileFrame < 4294967296.0f ? u32(p->tileFrame) : 0;
        s32 finished = 0;
        cellAnim->getUv(tile % cells, element.uvOffset, finished);
        // Relative particles are moved into the world here.
        if (isRelativePos) element.position.transformCoord(world);
        render::effect::addEffectInstance(tag, &element);
    }
}

void TaskEmitterBase::drawPlayDebug()
{
    // All play debug shapes depend on the play system's debug display switch.
    if (!play::isDebugDisplayOn()) return;
    math::Matrix world;
    computeWorldMatrix(world);
    if (enableCullingUpdate || enableCullingRender) drawCullingSphere(world);
    if (trailCaptureTime > 0.0f) drawHistoryPoints(world);
}

void TaskEmitterBase::drawCullingSphere(const math::Matrix& world) const
{
    math::Vector3 centre = cullingSphere.center;
    centre.transformCoord(world);
    const f32 radius = cullingSphere.radius;
    const Color colour = colorFromArgb(visible ? kVisibleColour : kCulledColour);
    for (s32 axis = 0; axis < 3; ++axis) {
        // Draws a ring slightly larger than the sphere on each axis, plus a line across the
        // diameter on each axis.
        render::requestRing(centre, axis, radius * 1.05f, colour, 0.025f, kDebugRenderFlags, 0);
        const math::Vector3 offset = math::kUnitAxes[axis] * radius;
        render::requestLine3D(centre + offset, centre - offset, colour, 0);
    }
}

void TaskEmitterBase::drawHistoryPoints(const math::Matrix& world) const
{
    const Color colour = colorFromArgb(kHistoryColour);
    for (const ParticlePlay* p : driver.liveList) {
        for (const ParticlePlay::HistoryEntry& entry : p->history) {
            math::Vector3 at = entry.position;
            if (isRelativePos) at.transformCoord(world);
            // Each history point is drawn as a sphere of the particle's current size.
            render::requestSphere(at, p->size, colour, kDebugRenderFlags, 0);
        }
    }
}
