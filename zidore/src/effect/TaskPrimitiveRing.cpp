/*
 * Builds a ring of two bands as a strip of textured quads for the effect renderer. update advances
 * the spin angle, the inner and outer scales and the UV scroll by the frame's time, counted in
 * 1/60 s frames. render reads those fields together with the ring matrix from ringMatrix. For each
 * band it emits one edge per division boundary, which is n+1 edges. The effect parameter made in
 * the constructor carries the texture, and render requests its effect tag from that parameter.
 * Without the parameter, nothing is drawn.
 */
#include "TaskPrimitiveRing.h"

#include "qeCamera.h"
#include "qeDebug.h"
#include "qeView.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace qe;
using render::effect::QuadElement;

namespace {

constexpr f32 kSecondsPerFrame = 0.016666668f;
constexpr f32 kPi = 3.1415927f;

}  // namespace

TaskPrimitiveRing::TaskPrimitiveRing() : effectParameter(makeEffectParameter(0)) {}

TaskPrimitiveRing::~TaskPrimitiveRing() { releaseObject(effectParameter); }

void TaskPrimitiveRing::onFinalRelease()
{
    releaseObject(effectParameter);
    TaskPlayTextureBase::onFinalRelease();
}

b32 TaskPrimitiveRing::setTexture(resource::Texture* newTexture)
{
    return setTextureDrawnBy(effectParameter, newTexture);
}

void TaskPrimitiveRing::update()
{
    // f is the frame time in 1/60 s units. At 1/30 s, f is 2, so a rotationSpeed of 3 adds 6
    // degrees.
    const f32 f = getDeltaTime() / kSecondsPerFrame;
    spinAngle += f * rotationSpeed;
    // scaleDelta per 1/60 s, compounded over the frame's share of it: a
    // frame without time changes nothing.
    const f32 shrink = std::pow(scaleDelta, f);
    // Both radii shrink by the same factor. For example, scaleDelta 0.9 with f = 2 multiplies each
    // by 0.81.
    innerScale *= shrink;
    outerScale *= shrink;
    // The offsets grow without wrapping. The texture coordinates simply run past 1.
    uvScrollOffset[0] += f * uvScroll[0];
    uvScrollOffset[1] += f * uvScroll[1];
}

u32 TaskPrimitiveRing::drawnDivCount()
{
    // The flag is never cleared, so the warning appears at most once for each task.
    if (divCount > kMaxDivCount && !warnedDivCount_) {
        warnedDivCount_ = true;
        QE_WARNING(("リングの分割数が大きすぎる: " + std::to_string(divCount) + " -> " +
                    std::to_string(kMaxDivCount)).c_str());
    }
    // For example, a divCount of 0 draws 3 segments, and 2000 draws 1024.
    return std::clamp(divCount, kMinDivCount, kMaxDivCount);
}

math::Matrix TaskPrimitiveRing::ringMatrix()
{
    math::Matrix m;
    computeWorldMatrix(m);
    // Without keepFront, the world matrix is returned as it is, and the quarter turn is not
    // applied either.
    if (!keepFront) return m;
    // If keepFront is set but there is no camera, the world rotation is kept and only the quarter
    // turn is added.
    if (const task::Camera* camera = render::getCurrentCamera()) {
        math::Transform parts;
        // Scale and translation come from the world matrix. The rotation is replaced by the
        // orientation of the inverted view matrix, which is the camera's own world orientation.
        d3dx::D3DXMatrixDecompose(&parts.scale, &parts.rotation, &parts.translation, &m);
        math::Matrix cameraWorld;
        d3dx::D3DXMatrixInverse(&cameraWorld, nullptr, &camera->view);
        math::QUATERNION facing;
        facing.fromMatrix(cameraWorld);
        m = math::composeMatrix(parts.scale, facing, parts.translation);
    }
    math::Matrix quarterTurn;
    d3dx::D3DXMatrixRotationX(&quarterTurn, kPi / 2.0f);
    // The ring is built in the local XZ plane. quarterTurn comes first in the product, so the ring
    // is stood up into XY before the facing matrix turns it.
    return quarterTurn * m;
}

void TaskPrimitiveRing::render()
{
    drawDebug();
    render::effect::TagEffect* tag =
        effectParameter ? render::effect::requestEffectTag(*effectParameter, render::effect::EffectQuad) : nullptr;
    // Without a tag nothing is drawn this frame, although drawDebug has already run.
    if (!tag) return;
    const math::Matrix m = ringMatrix();
    // The middle height is interpolated between bottom and top. With height {0, 100} and
    // centerRatio 0.5, h is {0, 50, 100}.
    const f32 h[3] = {height[0], height[0] + (height[1] - height[0]) * centerRatio, height[1]};
    const f32 inner = radiusRing[0] * innerScale;
    const f32 outer = radiusRing[1] * outerScale;
    // Taking the minimum keeps r[0] <= r[2]. With inner 400 and outer 300, all three radii become
    // 300 and the ring collapses.
    const f32 r0 = std::min(inner, outer);
    // With the defaults of 200 and 300 and a ratio of 0.5, r is {200, 250, 300}.
    const f32 r[3] = {r0, r0 + (outer - r0) * centerRatio, outer};
    const u32 n = drawnDivCount();
    for (int band = 0; band < 2; ++band) {
        const f32 v0 = 0.5f * f32(band);
        const f32 v1 = 0.5f * f32(band + 1);
        // j runs to n inclusive, giving n+1 edges and n quads. The last edge lies at start +
        // width, so a width of 360 closes the ring.
        for (u32 j = 0; j <= n; ++j) {
            // With the defaults (start 0, width 180, 16 divisions), the edges fall 11.25 degrees
            // apart over half a circle.
            const f32 a = (angleBeginWith[1] * f32(j) / f32(n) + spinAngle + angleBeginWith[0]) * kPi / 180.0f;
            const f32 c = std::cos(a);
            const f32 s = std::sin(a);
            QuadElement element;
            // pointA is the band's inner edge and pointB its outer edge at the same angle.
            element.pointA = math::Vector3(c * r[band], h[band], s * r[band]);
            element.pointB = math::Vector3(c * r[band + 1], h[band + 1], s * r[band + 1]);
            element.pointA.transformCoord(m);
            element.pointB.transformCoord(m);
            element.color = ColorFloat(color[0], color[1], color[2], color[3]);
            element.ownUv = 1;
            // u spreads 0 to 1 around the ring. Band 0 takes v from 0 to 0.5 and band 1 from 0.5
            // to 1.
            const f32 u = f32(j) / f32(n) + uvScrollOffset[0];
            element.uvA[0] = u;
            element.uvA[1] = v0 + uvScrollOffset[1];
            element.uvB[0] = u;
            element.uvB[1] = v1 + uvScrollOffset[1];
            render::effect::addEffectInstance(tag, &element);
        }
        // Two elements marked cut go between the bands, separating band 0's edges from band 1's.
        if (band == 0) {
            QuadElement joint;
            joint.cut = 1;
            render::effect::addEffectInstance(tag, &joint);
            render::effect::addEffectInstance(tag, &joint);
        }
    }
}
