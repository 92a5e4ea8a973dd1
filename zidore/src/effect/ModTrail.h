// ModTrail: the trail a moving blade leaves behind. It follows one joint of a
// model task and records, every frame, the blade (a segment fixed in the
// joint's space) as a quad element; segments fade, drift and shrink as they
// age. A fast swing is replayed in sub-steps of 1/180 s over poses blended
// between the previous and the current frame, so the trail stays dense.
#pragma once

#include "qeEffectElement.h"
#include "qeModel.h"
#include "qeObject.h"
#include "qeTaskModel.h"

#include <deque>

class ModTrail {
public:
    ModTrail() = default;
    ModTrail(const ModTrail&) = delete;
    ModTrail& operator=(const ModTrail&) = delete;
    ~ModTrail();

    // Follows the model's joint of that id; false (the trail detached and
    // cleared) when the model has no skeleton or no such joint.
    qe::b32 attach(qe::task::Model* model, qe::s32 jointId, const qe::math::Vector3& blade);
    // Switching on starts the next sub-steps where the owner stands now.
    void setEnable(qe::b32 enable);
    void update(float dt);
    void render(int slot);
    void clear();
    void release();

    // One segment of the blade under the joint, placed by the transform.
    qe::render::effect::QuadElement& addSegment(const qe::math::Transform& transform, const qe::module::Joint& joint);

    qe::task::Model* getOwner() const { return owner.get(); }
    const std::deque<qe::render::effect::QuadElement>& getSegments() const { return segments; }

    qe::b32 enabled = 0;
    qe::WeakRef<qe::task::Model> owner;
    qe::s32 jointIndex = 0;
    qe::math::Vector3 bladeVector{0.0f, 0.0f, 100.0f};
    float fadePerFrame = 0.0f;
    qe::ColorFloat colour{1.0f, 1.0f, 1.0f, 1.0f};
    qe::u32 maxSegments = 256;
    qe::math::Vector3 baseOffset{0.0f, 0.0f, 0.0f};
    qe::math::Vector3 driftPerFrame{0.0f, 0.0f, 0.0f};
    float shrinkPerFrame = 1.0f;
    qe::s32 lastSubSteps = 0;
    qe::b32 subStepping = 1;
    qe::module::Skeleton* skeletonCopy = nullptr;
    qe::module::Pose blendPose;
    qe::module::Pose previousPose;
    qe::math::Transform previousTransform;
    float subStepTime = 1.0f / 180.0f;
    std::deque<qe::render::effect::QuadElement> segments;

private:
    qe::task::Model* liveOwner();
    void record(qe::task::Model& model, float dt);
    void recordSubSteps(qe::task::Model& model, float dt);
    void age(float dt);
};
