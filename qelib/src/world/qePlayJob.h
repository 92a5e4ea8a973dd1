// The engine's own play job types: "Locater", a positioned task under which
// child jobs hang, and "Model", a model task whose motion, colour, alpha and
// emission a play animates.
#pragma once

#include "qePlay.h"
#include "qeTaskModel.h"

#include <vector>

namespace qe::play {

class TaskLocater : public task::Locater {
public:
    static constexpr const char* JobTypeName = "Locater";
    static void listResourceKinds(std::vector<JobTypeInfoAdapter::ResourceKind>&) {}

    b32 setup() override { return true; }

    f32 angles[3] = {0.0f, 0.0f, 0.0f};  // degrees about X, Y, Z
    f32 scaleCopy[3] = {1.0f, 1.0f, 1.0f};
};

class TaskModel : public task::Model {
public:
    static constexpr const char* JobTypeName = "Model";
    static void listResourceKinds(std::vector<JobTypeInfoAdapter::ResourceKind>& out);

    void buildForm(gui::FormInfo* form) override;
    void computeWorldMatrix(math::Matrix& out) override;
    render::TagMesh* createMeshRequest(module::Mesh* mesh, module::Material* material, const math::Matrix& world,
                                       const math::Matrix* skin, const mathUtil::Sphere* sphere,
                                       render::TagMesh* existing) override;

    // Tint the material copies from the model's materials: diffuse colour,
    // emissive colour, alpha.
    void applyDiffuse();
    void applyEmissive();
    void applyAlpha();
    // Plays or blends to the motion named by motionInfo.
    void applyMotionInfo();

    f32 angles[3] = {0.0f, 0.0f, 0.0f};
    f32 scaleCopy[3] = {1.0f, 1.0f, 1.0f};
    f32 alpha = 1.0f;
    f32 motionInfo[3] = {0.0f, 0.0f, 0.0f};  // motion number, start time, blend time
    f32 diffuse[3] = {1.0f, 1.0f, 1.0f};
    f32 emissive[3] = {1.0f, 1.0f, 1.0f};
    b32 keepFront = false;

private:
    // Makes the material copies; the number of materials the tint may touch.
    u32 prepareTint();
};

// The rotation of the angle properties: (X x Y) x Z of the three axis turns.
math::QUATERNION rotationFromAngles(const f32 (&degrees)[3]);

// The job types' adapters with their property tables, built on first use;
// the play system registers them at its start.
JobTypeInfoAdapter& locaterJobType();
JobTypeInfoAdapter& modelJobType();

}  // namespace qe::play
