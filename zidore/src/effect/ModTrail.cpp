/*
 * Records blade trails. attach copies the owner's skeleton so that sub-steps can pose the copy
 * without touching the model. update records segments while the owner lives and the trail is
 * enabled, then ages every segment; render draws them into an effect slot. The pose and transform
 * kept after each record are the start of the next frame's blend, which is why setEnable refreshes
 * them when the trail is switched on. Segments sit in a deque capped at maxSegments, and the
 * oldest are dropped first.
 */
#include "ModTrail.h"

#include "EffectZo.h"
#include "ParticleElement.h"

#include <cmath>

using qe::math::Transform;
using qe::math::Vector3;
using qe::render::effect::QuadElement;

namespace {

// How many sub-steps the frame is replayed in: the steps of subStep that end
// before dt + subStep, at least one (a frame shorter than a sub-step still
// records where the blade is now).
int countSubSteps(float dt, float subStep)
{
    // For dt = 1/60 and subStep = 1/180, t takes 1/180, 2/180 and 3/180, all below 4/180 minus
    // kEpsilon, so there are 3 steps. The epsilon stops float drift from adding a fourth.
    int steps = 0;
    for (float t = subStep; t < dt + subStep - particle::kEpsilon; t += subStep) ++steps;
    return steps > 0 ? steps : 1;
}

}  // namespace

ModTrail::~ModTrail()
{
    clear();
    release();
}

// Clearing and detaching first means a failed attach leaves no owner and no segments. The old
// skeleton copy is released only once a new one is about to be made.
qe::b32 ModTrail::attach(qe::task::Model* model, qe::s32 jointId, const Vector3& blade)
{
    clear();
    owner.reset();
    qe::module::Skeleton* skeleton = model ? model->getSkeleton() : nullptr;
    if (!skeleton) return false;
    const qe::s32 index = skeleton->findJointIndex(model->findJoint(jointId));
    if (index < 0) return false;
    jointIndex = index;
    bladeVector = blade;
    owner.reset(model);
    release();
    skeletonCopy = qe::module::Skeleton::createInstance(*skeleton);
    blendPose.setupForSkeleton(*skeletonCopy);
    previousPose.setupForSkeleton(*skeletonCopy);
    return true;
}

// Only a switch from off to on with a live owner reloads the start pose. Without it, the first
// sub-steps would blend from the pose recorded before the trail was switched off.
void ModTrail::setEnable(qe::b32 enable)
{
    qe::task::Model* model = liveOwner();
    if (enable && !enabled && model) {
        previousPose = model->pose;
        previousTransform = model->transform;
    }
    enabled = enable;
}

// A dead owner's weak reference is dropped here, so later calls answer null at once.
qe::task::Model* ModTrail::liveOwner()
{
    qe::task::Model* model = owner.get();
    if (model && !model->isAlive()) {
        owner.reset();
        model = nullptr;
    }
    return model;
}

void ModTrail::update(float dt)
{
    // A non-finite or negative dt counts as zero: nothing fades or drifts, and countSubSteps still
    // gives one step.
    if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
    qe::task::Model* model = liveOwner();
    // age runs even when nothing is recorded, so a detached or disabled trail keeps fading.
    if (model && enabled && skeletonCopy && model->getSkeleton()) record(*model, dt);
    age(dt);
}

void ModTrail::record(qe::task::Model& model, float dt)
{
    if (subStepping) {
        recordSubSteps(model, dt);
    } else {
        const qe::module::Skeleton& skeleton = *model.getSkeleton();
        // Without sub-stepping, a single segment is taken from the model's own skeleton; an index
        // out of range adds nothing.
        if (static_cast<std::size_t>(jointIndex) < skeleton.joints.size()) {
            addSegment(model.transform, *skeleton.joints[jointIndex]);
        }
    }
    while (segments.size() > maxSegments) segments.pop_front();
    previousPose = model.pose;
    previousTransform = model.transform;
}

void ModTrail::recordSubSteps(qe::task::Model& model, float dt)
{
    const qe::module::Skeleton& skeleton = *model.getSkeleton();
    if (static_cast<std::size_t>(jointIndex) >= skeletonCopy->joints.size()) return;
    // Ages are shared out over the steps actually taken, so a frame that is
    // not a whole number of sub-steps never ages a segment backwards.
    const int steps = countSubSteps(dt, subStepTime);
    const float frames = particle::framesOf(dt);
    // Each step's share: with dt = 1/60 and 3 steps, one segment ages fadePerFrame / 3 for each
    // step it is older.
    const float fade = frames * fadePerFrame / static_cast<float>(steps);
    const Vector3 drift = driftPerFrame * (frames / static_cast<float>(steps));
    // A linear share of the frame's shrink. With shrinkPerFrame 0.7, one frame and 3 steps, this
    // gives -0.1, so the oldest segment (k = 2) keeps 0.8 of its length.
    const float shrink = (std::pow(shrinkPerFrame, frames) - 1.0f) / static_cast<float>(steps);
    const bool drifts = drift.lengthSq() > particle::kEpsilon;
    const bool shrinks = std::fabs(shrink) > particle::kEpsilon;

    float t = subStepTime;
    // k counts down, so the first sub-step, at t = subStepTime, is the oldest, and the last, at
    // dt, has k = 0.
    for (int k = steps - 1; k >= 0; --k, t += subStepTime) {
        // r is the blend toward the current frame, capped at 1; a zero dt uses the current pose.
        const float r = dt > 0.0f ? std::fmin(t, dt) / dt : 1.0f;
        qe::module::Pose::lerp(blendPose, previousPose, model.pose, r);
        skeletonCopy->applyPose(blendPose);
        // Root joints take the live skeleton's current transforms after the blend, so only the
        // joints below them follow the blended pose.
        for (qe::u32 root : skeletonCopy->roots) {
            if (root < skeletonCopy->joints.size() && root < skeleton.joints.size()) {
                skeletonCopy->joints[root]->transform = skeleton.joints[root]->transform;
            }
        }
        skeletonCopy->updateJointMatrices();
        Transform placed;
        Transform::lerp(previousTransform, model.transform, r, placed);
        QuadElement& segment = addSegment(placed, *skeletonCopy->joints[jointIndex]);
        // Earlier sub-steps are aged as if recorded earlier.
        const float older = static_cast<float>(k);
        segment.color.a += older * fade;
        if (drifts) {
            segment.pointA = segment.pointA + drift * older;
            segment.pointB = segment.pointB + drift * older;
        }
        if (shrinks) segment.pointB = segment.pointA + (segment.pointB - segment.pointA) * (1.0f + older * shrink);
    }
    lastSubSteps = steps;
}

QuadElement& ModTrail::addSegment(const Transform& transform, const qe::module::Joint& joint)
{
    QuadElement& segment = segments.emplace_back();
    segment.color = colour;
    // Both ends start in the joint's space and are carried out by the joint's matrix, then by the
    // transform.
    const qe::math::Matrix place = joint.matrix * transform.toMatrix();
    segment.pointA = baseOffset;
    segment.pointB = baseOffset + bladeVector;
    segment.pointA.transformCoord(place);
    segment.pointB.transformCoord(place);
    return segment;
}

// Alpha moves linearly by the fade and both ends move by the drift. pointB is scaled toward pointA
// by shrinkPerFrame to the power of frames, which is skipped at the default of 1.
void ModTrail::age(float dt)
{
    const float frames = particle::framesOf(dt);
    const float fade = frames * fadePerFrame;
    const bool shrinks = shrinkPerFrame != 1.0f;
    const float shrink = shrinks ? std::pow(shrinkPerFrame, frames) : 1.0f;
    const Vector3 drift = driftPerFrame * frames;
    for (QuadElement& segment : segments) {
        segment.color.a += fade;
        if (shrinks) segment.pointB = segment.pointA + (segment.pointB - segment.pointA) * shrink;
        segment.pointA = segment.pointA + drift;
        segment.pointB = segment.pointB + drift;
    }
}

void ModTrail::render(int slot)
{
    EffectZo* effects = EffectZo::getInstance();
    if (!effects || segments.empty()) return;
    // Every segment is drawn into the slot before the slot's tag is cleared.
    for (const QuadElement& segment : segments) effects->drawInSlot(slot, &segment);
    effects->clearTag(slot);
}

// The owner and the skeleton copy stay; only the segments and the sub-step count are dropped.
void ModTrail::clear()
{
    segments.clear();
    lastSubSteps = 0;
}

void ModTrail::release()
{
    if (skeletonCopy) skeletonCopy->release();
    skeletonCopy = nullptr;
}
