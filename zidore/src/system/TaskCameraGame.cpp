/*
 * Runs the play camera each frame. update advances the shake; lateUpdate applies pad steering,
 * adjusts the distance to the targets, eases the look-at point toward followGoal, and then hands
 * over to the orbit base. When buildViewProjection is called, it rebuilds the view with the shake
 * offset added. Every per-frame rate is scaled to the real time step through frameCount and
 * easeFraction, so the motion keeps the same speed at any frame rate. Targets are weak handles
 * that are pruned before each distance step, and that step reads the view and projection matrices
 * built on the previous frame.
 */
#include "TaskCameraGame.h"

#include "qeForm.h"
#include "qeGamePad.h"
#include "qeView.h"

#include <cmath>

namespace {

using qe::f32;
using qe::math::Vector3;

constexpr f32 kPadTurnPerFrame = 0.1f;
constexpr f32 kPovZoomInPerFrame = 0.95f;
constexpr f32 kPovZoomOutPerFrame = 1.05f;
constexpr qe::u32 kPadCameraStick = 1;
constexpr qe::u32 kPovUp = 0;
constexpr qe::u32 kPovDown = 2;
// A target's margin is 1.5 times its culling radius, capped by targetMarginMax: a radius of 200
// gives 300, and a radius of 400 gives 600, which is capped to 500.
constexpr f32 kMarginPerCullingRadius = 1.5f;

// The side planes of the frustum with the edge that runs along each from the
// near to the far corner, and the axis (0 X, 1 Y) the plane faces.
struct SidePlane {
    qe::s32 plane;
    qe::s32 edge;
    int axis;
};
// Each row pairs a plane index with an edge index of qe::render::Frustum; the edge's direction
// gives that plane's slope against the view axis.
constexpr SidePlane kSidePlanes[] = {{2, 8, 0}, {3, 9, 0}, {4, 8, 1}, {5, 11, 1}};

f32 component(const Vector3& v, int axis) { return axis == 0 ? v.x : v.y; }

}  // namespace

f32 easeFraction(f32 rate, f32 frames)
{
    // saturate clamps the rate. Example: rate 0.3 over 2 frames (30 fps) gives 1 - 0.7^2 = 0.51,
    // the same as two 60 fps steps of 0.3.
    return 1.0f - std::pow(1.0f - qe::math::saturate(rate), frames);
}

TaskCameraGame::TaskCameraGame()
{
    elevation = 1.0f;
    azimuth = 3.1415927f;
    distance = 1000.0f;
}

TaskCameraGame::~TaskCameraGame() { clearTargets(); }

void TaskCameraGame::update()
{
    if (isShaking()) {
        // The noise is sampled at timer times frequency, so a higher frequency runs through the
        // noise faster; the offset moves along Y only.
        const f32 noise = qe::math::gradientNoise(static_cast<double>(shakeTimer * shakeFrequency));
        shakeOffset = Vector3(0.0f, shakeRange * noise, 0.0f);
        // Once the timer passes shakeDuration, isShaking fails and the next update clears the
        // offset.
        shakeTimer += getDeltaTime();
    } else {
        shakeOffset = Vector3(0.0f, 0.0f, 0.0f);
        // A timer of -1 marks no shake, since isShaking needs a timer of at least 0.
        shakeTimer = -1.0f;
    }
}

void TaskCameraGame::lateUpdate()
{
    const f32 frames = frameCount();
    if (padControl) steerWithPad(frames);
    updateAutoDistance();
    followGoalPoint(frames);
    CameraRotation::lateUpdate();  // the orbit step, then the matrices
}

void TaskCameraGame::steerWithPad(f32 frames)
{
    qe::system::GamePad* pad = qe::system::GamePad::getInstance();
    if (!pad) return;
    const d3dx::D3DXVECTOR2 stick = pad->getStick(kPadCameraStick);
    azimuth += -stick.x * kPadTurnPerFrame * frames;
    elevation += stick.y * kPadTurnPerFrame * frames;
    // Up shrinks the distance by 5% per 1/60 s frame and down grows it by 5%; pow makes two frames
    // give 0.95^2 = 0.9025 of the distance.
    if (pad->isPovDown(kPovUp)) distance *= std::pow(kPovZoomInPerFrame, frames);
    if (pad->isPovDown(kPovDown)) distance *= std::pow(kPovZoomOutPerFrame, frames);
}

void TaskCameraGame::followGoalPoint(f32 frames)
{
    const f32 k = easeFraction(followRate, frames);
    const f32 kY = easeFraction(followRateY, frames);
    // X and Z share followRate, and Y eases more slowly: with the defaults and one frame, x covers
    // 30% of the gap and y covers 7.5%.
    target.x += (followGoal.x - target.x) * k;
    target.z += (followGoal.z - target.z) * k;
    target.y += (followGoal.y - target.y) * kY;
}

qe::b32 TaskCameraGame::addTarget(qe::task::Locater* task)
{
    // The duplicate test compares raw pointers across the whole list, so adding the same task
    // twice keeps a single entry.
    if (!task) return 0;
    for (const auto& entry : targets) {
        if (entry.get() == task) return 0;
    }
    targets.emplace_back(task);
    return 1;
}

qe::task::Locater* TaskCameraGame::getTarget(std::size_t index) const
{
    // A handle whose task was destroyed since the last prune also answers null here.
    return index < targets.size() ? targets[index].get() : nullptr;
}

void TaskCameraGame::pruneTargets()
{
    std::erase_if(targets, [](const qe::WeakRef<qe::task::Locater>& entry) {
        const qe::task::Locater* task = entry.get();
        // Drops handles that read null and tasks that still exist but are no longer alive.
        return !task || !task->isAlive();
    });
}

void TaskCameraGame::updateAutoDistance()
{
    pruneTargets();
    // Pruning comes before the early return, so dead targets leave the list even while auto
    // distance is off or the pad steers.
    if (!autoDistance || padControl) return;
    const f32 frames = frameCount();
    f32 goal = minDistance;
    // With no targets, or with a projection that cannot be inverted, the goal stays at minDistance
    // and the zoom-in rate pulls the distance toward it.
    f32 k = easeFraction(zoomInSpeed, frames);
    qe::math::Matrix inverseProjection;
    if (!targets.empty() && d3dx::D3DXMatrixInverse(&inverseProjection, nullptr, &projection)) {
        // In view space: the eye at the origin, looking down -Z.
        const qe::render::Frustum frustum(inverseProjection);
        // Starting from minDistance - distance keeps the goal at least minDistance: at distance
        // 1500 the start is -300, and a target that needs +200 gives a goal of 1700.
        f32 best = minDistance - distance;
        for (const auto& entry : targets) best = requiredTargetOffset(*entry.get(), frustum, best);
        goal = distance + best;
        if (goal < minDistance) goal = minDistance;
        if (goal > maxDistance) goal = maxDistance;
        // A negative best means the camera moves in, so the zoom-in speed applies; otherwise the
        // zoom-out speed applies.
        k = easeFraction(best < 0.0f ? zoomInSpeed : zoomOutSpeed, frames);
    }
    distance += (goal - distance) * k;
}

f32 TaskCameraGame::requiredTargetOffset(qe::task::Locater& task, const qe::render::Frustum& frustum, f32 best) const
{
    Vector3 v;
    // The target is brought into view space with the view matrix of the last build, which includes
    // the shake offset.
    d3dx::D3DXVec3TransformCoord(&v, task.getPos(), &view);
    const f32 margin = std::fmin(kMarginPerCullingRadius * task.cullingRadius, targetMarginMax);
    f32 result = best;
    for (const SidePlane& side : kSidePlanes) {
        Vector3 edge[2];
        frustum.getEdge(edge, side.edge);
        const Vector3 d = edge[1] - edge[0];
        // An orthographic frustum's sides run along the view axis: backing
        // off does not widen it, so such a plane asks for nothing.
        const f32 across = component(d, side.axis);
        if (across == 0.0f) continue;
        const f32 slope = d.z / across;
        const Vector3 p = v + frustum.getPlaneNormal(side.plane) * margin;
        // Distance the eye must back off along Z for p to lie on the plane: with slope -1 and p at
        // x 500, z -300, the offset is -300 + 500 = 200.
        const f32 offset = p.z - component(p, side.axis) * slope;
        // The largest need across all planes and all targets wins.
        if (offset > result) result = offset;
    }
    return result;
}

void TaskCameraGame::startShake(f32 duration, f32 range, f32 frequency, qe::b32 flag)
{
    shakeDuration = duration;
    shakeRange = range;
    shakeFrequency = frequency;
    shakeFlag = flag;
    // A timer of 0 starts the shake; it runs until the timer exceeds the duration.
    shakeTimer = 0.0f;
}

void TaskCameraGame::buildViewProjection()
{
    Camera::buildViewProjection();
    // The shake moves eye and look-at point together.
    const Vector3 eyeShaken = *getPos() + shakeOffset;
    const Vector3 atShaken = target + shakeOffset;
    // The up vector is reused unchanged, so the shake only translates the view and never tilts it.
    d3dx::D3DXMatrixLookAtRH(&view, &eyeShaken, &atShaken, &up);
}

void TaskCameraGame::buildForm(qe::gui::FormInfo* form)
{
    CameraRotation::buildForm(form);
    qe::gui::addElemBool(form, &padControl, "パッドでコントロール", 0);
    qe::gui::addElemBool(form, &autoDistance, "距離自動調整on", 0);
    qe::gui::addElemValue<float>(form, &minDistance, "最小距離", 0);
    qe::gui::addElemValue<float>(form, &maxDistance, "最大距離", 0);
    qe::gui::addElemSlider<float>(form, &zoomInSpeed, 0.0f, 1.0f, 0.01f, "ズームイン速度", 0);
    qe::gui::addElemSlider<float>(form, &zoomOutSpeed, 0.0f, 1.0f, 0.01f, "ズームアウト速度", 0);
    qe::gui::addElemValue<float>(form, &shakeTimer, "揺れタイマー", 0);
    qe::gui::addElemVector3(form, &shakeOffset.x, "揺れオフセット", 0);
}
