// qe::task::Model: the task that shows an animated model. It keeps its own
// instance of the model's skeleton and a pose, plays and blends motions,
// moves itself by the root joint's motion, scrolls material textures and
// records one mesh request per node each frame.
#pragma once

#include "qeModel.h"
#include "qeMotion.h"
#include "qeRenderTag.h"
#include "qeTask.h"

#include <map>
#include <utility>

namespace qe::task {

class Model : public Locater {
public:
    // Joints a skinned mesh can address in one request.
    static constexpr u32 kPaletteSize = 40;
    // The joint number of the root-motion joint.
    static constexpr s32 kRootMotionJoint = 999;

    struct LerpState {
        LerpState& operator=(const LerpState& other);

        u32 blending = 0;
        u32 fromIndex = 0;
        u32 toIndex = 0;
        f32 fromTime = 0.0f;
        f32 toTime = 0.0f;
        math::Transform moveDelta{math::kVector3Zero, math::kQuaternionIdentity, math::kVector3Zero};
        module::Pose fromPose;
        module::Pose toPose;
        f32 duration = 0.5f;
        f32 elapsed = 0.0f;
    };

    class MaterialSelector {
    public:
        virtual module::Material* select(Model* task, u32 nodeIndex) = 0;

    protected:
        ~MaterialSelector() = default;
    };

    Model();
    ~Model() override;

    b32 setResource(resource::ResourceBase* resource) override;
    void onFinalRelease() override;
    b32 setup() override;
    void update() override;
    void lateUpdate() override;
    void render() override;
    void buildForm(gui::FormInfo* form) override;
    void drawDebug() override;

    virtual b32 setModel(resource::Model* model);
    virtual void applyMotionMove(const math::Transform& delta);
    virtual void finishLerp();
    virtual b32 getRootMotion(math::Transform* out);
    virtual render::TagMesh* createMeshRequest(module::Mesh* mesh, module::Material* material,
                                               const math::Matrix& world, const math::Matrix* skin,
                                               const mathUtil::Sphere* sphere, render::TagMesh* existing);

    b32 setMotionPack(resource::MotionPack* pack);
    b32 playMotion(s32 number, f32 startTime);
    b32 playMotionIndex(u32 index, f32 startTime);
    b32 setMotionIndex(u32 index);
    b32 resumeMotion();
    // The current motion again from its start, playing.
    b32 replay();
    b32 applyCurrentPose();
    b32 setLerpMotion(u32 index, f32 startTime, f32 duration);
    b32 setLerpMotionByNumber(s32 number, f32 startTime, f32 duration);
    b32 beginLerp();

    u32 getMaterialCount() const;
    // The copy (with any tint still waiting applied) or the model's material.
    module::Material* getMaterial(u32 index) const;
    void copyMaterial();
    void releaseCopiedMaterials();
    void tidyMaterials();

    // Tints of the copies from the model's materials: colour and emission
    // multiply the model's colours per channel, a fade multiplies its alpha
    // and switches an opaque copy to blending for good. They are kept here
    // and reach the copies at their next use (getMaterial, which the texture
    // scroll and the mesh requests go through): one visit per copy and frame
    // however many tints a frame sets.
    void tintCopiesDiffuse(const f32 (&colour)[3]);
    void tintCopiesEmissive(const f32 (&colour)[3]);
    void fadeCopies(f32 alpha);

    module::Joint* findJoint(s32 number) const;
    math::Vector3 getJointPosition(s32 number);

    void renderModel(MaterialSelector* selector, Model* task, const math::Matrix& world);
    void saveModel();

    // The skin matrices of a skinned mesh against the instance skeleton;
    // false (reported) for a skin the palette cannot hold.
    b32 buildSkinPalette(const module::Mesh& mesh, math::Matrix (&palette)[kPaletteSize]) const;
    // The render pass a material draws in.
    static s32 selectRenderPass(const render::MaterialParam& param);

    resource::Model* getModel() const { return model; }
    resource::MotionPack* getMotionPack() const { return motionPack; }
    module::Skeleton* getSkeleton() const { return skeleton; }

    resource::Model* model = nullptr;
    resource::MotionPack* motionPack = nullptr;
    std::map<std::pair<u32, u32>, render::TagMesh*> requestCache;
    f32 speed = 1.0f;
    u32 playing = 0;
    u32 motionIndex = 0;
    f32 motionTime = 0.0f;
    f32 lastStep = 0.0f;
    module::Material** materialCopies = nullptr;
    u32 materialCopyCount = 0;
    LerpState lerp;
    math::Transform rootDelta{math::kVector3Zero, math::kQuaternionIdentity, math::kVector3Zero};
    f32 moveScale = 1.0f;
    module::Skeleton* skeleton = nullptr;
    module::Pose pose;
    module::Material* blinkMaterial = nullptr;
    u32 showModel = 1;
    u32 motionMove = 1;
    u32 showJoints = 0;
    u32 showJointNumbers = 0;
    u32 showJointMatrices = 0;
    u32 showMeshBounds = 0;
    u32 showNormals = 0;
    u32 blinkAllFrames = 0;
    u32 blinkMeshFrames = 0;
    u32 blinkMaterialFrames = 0;
    u32 blinkMeshIndex = 0;
    u32 blinkMaterialIndex = 0;

private:
    struct CopyTint {
        enum Part : u32 { Diffuse = 1u << 0, Emissive = 1u << 1, Alpha = 1u << 2, Blend = 1u << 3 };
        f32 diffuse[3] = {1.0f, 1.0f, 1.0f};
        f32 emissive[3] = {1.0f, 1.0f, 1.0f};
        f32 alpha = 1.0f;
        u32 waiting = 0;  // Part bits
    };

    void applyCopyTint() const;
    void applyCurrentMotion();
    void scrollTextures();
    void testLerp(int, int) { beginLerp(); }
    void saveModelButton(int, int) { saveModel(); }
    // The material a node draws with (null: the node is skipped this frame).
    module::Material* chooseMaterial(MaterialSelector* selector, Model* task, u32 nodeIndex,
                                     const resource::Model::Node& node);
    bool sampleRootWorld(const module::Motion& motion, f32 time, math::Transform& local, math::Transform& world);

    mutable CopyTint copyTint_;
};

}  // namespace qe::task
