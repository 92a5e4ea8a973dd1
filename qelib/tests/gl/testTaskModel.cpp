// The model task: the render pass of materials, blends, the skin palette,
// mesh requests in the pass lists, texture scroll, and the shipped skinned
// humanoid's palettes in two poses.
#include "modelFixture.h"
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeRenderRequest.h"
#include "qeTaskModel.h"

#include <cmath>

using namespace qe;
using namespace qe::modeltest;

namespace {

// Each test fills only the members it needs. TearDown releases whatever is non-null and undoes the
// recording state only when `recording` is set, so a test that stops at a failed ASSERT still
// cleans up what it made.
class TaskModel : public ModelFixture {
protected:
    void TearDown() override
    {
        // The task is released before the model and pack that were handed to it.
        if (task) task->release();
        if (model) model->release();
        if (pack) pack->release();
        if (render::getCurrentCommandBuffer()) render::end();
        // `recording` is set only as the last step of startRecording, so the no-wait setting and
        // the camera are undone only after a full start.
        if (recording) {
            render::CommandPump::instance().destroyBuffers();
            render::setNoWait(0);
            camera->release();
        }
        ModelFixture::TearDown();
    }

    // Prepares the command pump and no-wait mode, and places a camera 100 units up +z in view slot
    // 0. It then opens the command buffer that buffer() returns. Any test that inspects pass lists
    // or primitives must call this first.
    void startRecording()
    {
        ASSERT_TRUE(render::CommandPump::instance().init(2, 256 * 1024, true));
        render::setNoWait(1);
        camera = new task::Camera;
        camera->eye = math::Vector3(0.0f, 0.0f, 100.0f);
        camera->buildViewProjection();
        camera->makeCurrent(0, 0);
        ASSERT_TRUE(render::begin());
        recording = true;
    }

    // A pack of motions 0 and 1 over two joints; motion n moves joint 1 to x = 10 n + frame.
    static resource::MotionPack* makePack()
    {
        auto* pack = new resource::MotionPack();
        for (s32 n = 0; n < 2; ++n) {
            auto* motion = new module::Motion();
            motion->number = n;
            motion->allocate(2, 4, 0);
            // Only joint 1 is keyed. For motion 1 the frames run 10, 11, 12 and 13; for motion 0
            // they run 0 to 3. A value therefore shows which motion it came from.
            for (u32 f = 0; f < 4; ++f) motion->getKeys(1)[f].translation.x = f32(10 * n) + f32(f);
            pack->addMotion(motion, false);
            motion->release();
        }
        return pack;
    }

    void makeTask(resource::Model* withModel)
    {
        // Stored before setModel so TearDown releases the model even if setModel fails.
        model = withModel;
        task = new task::Model();
        ASSERT_TRUE(task->setModel(model));
    }

    // Null until startRecording's render::begin has run, and again after render::end.
    render::CommandBuffer* buffer() const { return render::getCurrentCommandBuffer(); }

    resource::Model* model = nullptr;
    resource::MotionPack* pack = nullptr;
    task::Model* task = nullptr;
    task::Camera* camera = nullptr;
    bool recording = false;
};

TEST(TaskModelPass, MaterialsMapToRenderPasses)
{
    struct Case {
        s32 blendOp;
        bool preTranslucent;
        u32 passOverride;
        s32 pass;
        s32 expected;
    };
    // In the rows, blendOp 0, 5 and 6 give pass 0, blendOp 1 and 4 give pass 2, and blendOp 2 and
    // 3 give pass 3. The 0x8000 flag moves blendOp 1 to 3 into pass 1. passOverride 1 takes `pass`
    // as given for 5 and 0 but gives 4 for 9 and -1. passOverride 2 behaves like no override.
    const Case cases[] = {
        {0, false, 0, 0, 0}, {1, false, 0, 0, 2}, {1, true, 0, 0, 1}, {4, false, 0, 0, 2},
        {2, false, 0, 0, 3}, {2, true, 0, 0, 1}, {3, false, 0, 0, 3}, {3, true, 0, 0, 1},
        {5, false, 0, 0, 0}, {6, false, 0, 0, 0}, {1, false, 1, 5, 5}, {0, false, 1, 0, 0},
        {2, false, 1, 9, 4}, {2, false, 1, -1, 4}, {1, false, 2, 5, 2},
    };
    for (const Case& c : cases) {
        render::MaterialParam param;
        param.blendOp = c.blendOp;
        // 0x8000 is the flag bit this table uses for the preTranslucent column.
        if (c.preTranslucent) param.flags |= 0x8000;
        param.passOverride = c.passOverride;
        param.pass = c.pass;
        EXPECT_EQ(task::Model::selectRenderPass(param), c.expected)
            << "blendOp " << c.blendOp << " pre " << c.preTranslucent << " override " << c.passOverride;
    }
}

TEST_F(TaskModel, BlendEndsWhenItsDurationHasPassed)
{
    makeTask(makeSmallModel());
    pack = makePack();
    ASSERT_TRUE(task->setMotionPack(pack));
    ASSERT_TRUE(task->playMotionIndex(0, 0.0f));
    ASSERT_TRUE(task->setLerpMotion(1, 0.025f, 0.5f));
    task->beginLerp();
    int updates = 0;
    // The cap of 100 makes a blend that never ends fail the count check instead of hanging the
    // test.
    while (task->lerp.blending && updates < 100) {
        task->update();
        ++updates;
    }
    // Thirty updates for a duration of 0.5 means each update moves the blend forward by 0.5 / 30 =
    // 1/60.
    EXPECT_EQ(updates, 30);
    EXPECT_EQ(task->motionIndex, 1u);
    task->update();  // now the target motion plays from its start time
    // 11.5 lies between motion 1's frames 1 (11) and 2 (12). Motion 0's keys only reach 3, so the
    // value comes from motion 1 alone, with no mix left over.
    EXPECT_NEAR(task->getSkeleton()->joints[1]->transform.translation.x, 11.5f, 1e-4f);

    diag::Capture capture;
    // A length of 20000 is reported, yet the call still succeeds and keeps the earlier 0.5.
    ASSERT_TRUE(task->setLerpMotion(0, 0.0f, 20000.0f));
    EXPECT_TRUE(capture.contains("モーション補完時間が長すぎます"));
    EXPECT_EQ(task->lerp.duration, 0.5f);
}

TEST_F(TaskModel, BlendWithoutLengthSwitchesAtOnce)
{
    makeTask(makeSmallModel());
    pack = makePack();
    task->setMotionPack(pack);
    task->playMotionIndex(0, 0.0f);
    for (f32 duration : {0.0f, -1.0f}) {
        // Puts motion 0 back so that the second duration starts from the same state as the first.
        task->motionIndex = 0;
        ASSERT_TRUE(task->setLerpMotion(1, 0.0f, duration));
        task->beginLerp();
        EXPECT_EQ(task->lerp.blending, 0u);
        EXPECT_EQ(task->motionIndex, 1u);
        task->update();
        const f32 x = task->getSkeleton()->joints[1]->transform.translation.x;
        // A zero or negative length must not leave a non-finite translation behind.
        EXPECT_TRUE(std::isfinite(x));
        // 10 is motion 1's frame 0 (10 × 1 + 0), so the switch happened before the update.
        EXPECT_NEAR(x, 10.0f, 1e-4f);
    }
}

TEST_F(TaskModel, PaletteHoldsAtMostFortyJoints)
{
    makeTask(makeSmallModel());
    module::Mesh& mesh = *model->getMesh(0);
    math::Matrix palette[task::Model::kPaletteSize];
    // The skin's size is what buildSkinPalette checks: 40 entries fit the palette and 41 do not.
    mesh.skin->resize(40);
    EXPECT_TRUE(task->buildSkinPalette(mesh, palette));
    mesh.skin->resize(41);
    diag::Capture capture;
    EXPECT_FALSE(task->buildSkinPalette(mesh, palette));
    // The failure is also recorded as a failed check, not only returned as false.
    EXPECT_FALSE(capture.failedChecks().empty());

    startRecording();
    // The skin is still at 41 entries here, so the mesh gives no request in any pass.
    task->renderModel(nullptr, task, math::kMatrixIdentity);  // the oversized skin is not drawn
    for (int pass = 0; pass < render::kPassCount; ++pass) EXPECT_TRUE(buffer()->passList(pass).empty());
}

TEST_F(TaskModel, RequestsAreSharedByMeshAndMaterialAndLandInTheirPass)
{
    model = makeRichModel();
    // Node 2 repeats node 1 (plain mesh 1, material 0); node 3 repeats the skinned node 0.
    for (u32 source : {1u, 0u}) {
        auto* node = new resource::Model::Node();
        node->meshIndex = model->getNode(source)->meshIndex;
        node->materialIndex = model->getNode(source)->materialIndex;
        model->addNode(node);
    }
    // With the override cleared, selectRenderPass follows blendOp alone: 2 goes to pass 3 and 0 to
    // pass 0, as in the table test.
    for (module::Material* material : model->materials) {
        material->param.flags = 4067;
        material->param.passOverride = 0;
    }
    model->getMaterial(0)->param.blendOp = 2;  // pass 3
    model->getMaterial(1)->param.blendOp = 0;  // pass 0
    for (module::Mesh* mesh : model->meshes) {
        if (mesh->skin) (*mesh->skin)[1].jointIndex = 1;
    }
    task = new task::Model();
    ASSERT_TRUE(task->setModel(model));
    startRecording();
    diag::Capture capture;
    task->renderModel(nullptr, task, math::kMatrixIdentity);
    // Nodes 1 and 2 share mesh 1 and material 0, so they merge into one request with instanceCount
    // 2.
    ASSERT_EQ(buffer()->passList(3).size(), 1u);  // two plain nodes, one request
    const auto* shared = static_cast<const render::TagMesh*>(buffer()->passList(3)[0]);
    EXPECT_EQ(shared->instanceCount, 2u);
    EXPECT_EQ(shared->mesh, model->getMesh(1));
    // Nodes 0 and 3 share a skinned mesh, yet each gets its own request that carries its own
    // palette.
    ASSERT_EQ(buffer()->passList(0).size(), 2u);  // skinned requests are never shared
    for (const render::TagBase* tag : buffer()->passList(0)) {
        const auto* mesh = static_cast<const render::TagMesh*>(tag);
        EXPECT_EQ(mesh->instanceCount, 1u);
        ASSERT_NE(mesh->palette, nullptr);
    }

    // Draw mask: the material is skipped; a node past the materials is reported.
    render::end();
    // A fresh begin gives empty pass lists, so the counts below come from the second renderModel
    // alone.
    ASSERT_TRUE(render::begin());
    model->getMaterial(0)->param.flags |= 0x4000;
    model->getNode(0)->materialIndex = 7;
    capture.clear();
    task->renderModel(nullptr, task, math::kMatrixIdentity);
    EXPECT_TRUE(buffer()->passList(3).empty());
    // Material 0 is masked by 0x4000, which empties pass 3. Node 0 now names material 7 and is
    // dropped, leaving only node 3 in pass 0.
    EXPECT_EQ(buffer()->passList(0).size(), 1u);
    EXPECT_TRUE(capture.contains("マテリアルインデックスオーバー"));
}

TEST_F(TaskModel, DebugDrawingRecordsJointsBoundsAndNormals)
{
    model = makeRichModel();
    // The plain mesh's vertices as the normal display reads them.
    module::Mesh& plain = *model->getMesh(1);
    void* data = nullptr;
    ASSERT_TRUE(plain.lockVertexBuffer(0, &data));
    for (u32 v = 0; v < plain.vertexCount; ++v) {
        // Each vertex starts at v × kPlainVertexSize. Its 14 floats hold x = v and index 11, which
        // is 200 for vertex 0 and 1 for the others.
        f32* vertex = reinterpret_cast<f32*>(static_cast<u8*>(data) + v * module::kPlainVertexSize);
        const f32 values[14] = {f32(v), 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, v ? 1.0f : 200.0f, 0, 0};
        std::memcpy(vertex, values, sizeof values);
    }
    plain.unlockVertexBuffer();
    for (module::Material* material : model->materials) material->param.flags = 4067;
    task = new task::Model();
    ASSERT_TRUE(task->setModel(model));
    task->showJoints = task->showJointNumbers = task->showJointMatrices = 1;
    task->showMeshBounds = task->showNormals = 1;
    task->showModel = 0;
    task->lateUpdate();
    startRecording();
    task->render();
    // Three joints (one with a parent), one unskinned node's bound, five
    // vertices of three lines each and one marked tangent.
    EXPECT_GE(buffer()->primitives().size(), 3u + 1u + 5u * 3u + 1u);
    for (int pass = 0; pass < render::kPassCount; ++pass) EXPECT_TRUE(buffer()->passList(pass).empty());
}

TEST_F(TaskModel, TextureScrollMovesTheCopiesOrTheSharedMaterials)
{
    makeTask(makeSmallModel());
    module::Material& shared = *model->getMaterial(0);
    // Setting 0x2000 is what lets update move this material's scroll in this test.
    shared.param.flags |= 0x2000;
    shared.param.scrollSpeed[0][0] = 0.5f;
    shared.param.scrollSpeed[1][1] = -2.0f;
    task->timeScale = 2.0f;
    task->update();
    // scrollSpeed[i][j] × timeScale is added to texScroll[i][j + 2]: 0.5 × 2 = 1 and -2 × 2 = -4.
    EXPECT_FLOAT_EQ(shared.param.texScroll[0][2], 1.0f);
    EXPECT_FLOAT_EQ(shared.param.texScroll[1][3], -4.0f);

    task->copyMaterial();
    task->update();
    // The copy starts from the shared values: 1 + 0.5 × 2 = 2. The shared material stays at 1.
    EXPECT_FLOAT_EQ(task->getMaterial(0)->param.texScroll[0][2], 2.0f);
    EXPECT_FLOAT_EQ(shared.param.texScroll[0][2], 1.0f);
    // The small model has one material, so index 1 yields null.
    EXPECT_EQ(task->getMaterial(1), nullptr);

    diag::Capture capture;
    const f32 delta[2] = {1.0f, 1.0f};
    // Index 2 is past the two scroll rows: it is reported and the row is left unchanged.
    shared.param.scrollTexture(2, delta);
    EXPECT_TRUE(capture.contains("index over"));
    EXPECT_FLOAT_EQ(shared.param.texScroll[1][2], 0.0f);
}

// The shipped humanoid: at rest every skin matrix is the identity; in the walk
// at frame 8 the left thigh has swung 28 degrees about X at the hip, and the
// root's motion has moved the task instead of the root joint.
TEST_F(TaskModel, HumanoidSkinPalettesInTwoPoses)
{
    model = resource::load<resource::Model>(QE_MODEL_RESOURCE "humanoid.mdl");
    pack = resource::load<resource::MotionPack>(QE_MODEL_RESOURCE "humanoid.mot");
    ASSERT_NE(model, nullptr);
    ASSERT_NE(pack, nullptr);
    task = new task::Model();
    ASSERT_TRUE(task->setModel(model));
    ASSERT_TRUE(task->setMotionPack(pack));
    ASSERT_EQ(model->getMeshCount(), 1u);
    const module::Mesh& body = *model->getMesh(0);
    ASSERT_NE(body.skin, nullptr);
    ASSERT_EQ(task->getSkeleton()->getJointCount(), 20u);

    math::Matrix palette[task::Model::kPaletteSize];
    task->lateUpdate();
    ASSERT_TRUE(task->buildSkinPalette(body, palette));
    for (u32 i = 0; i < body.skin->size(); ++i) {
        // Compares all 16 floats, reading each matrix as contiguous from _11 onward.
        for (int e = 0; e < 16; ++e) EXPECT_NEAR((&palette[i]._11)[e], (&math::kMatrixIdentity._11)[e], 1e-4f) << i;
    }

    // A negative result means the pack holds no motion numbered 1.
    const s32 walk = pack->findMotionIndex(1);
    ASSERT_GE(walk, 0);
    // 8 / 30 seconds is frame 8 at 30 frames per second.
    ASSERT_TRUE(task->playMotionIndex(u32(walk), 8.0f / 30.0f));
    task->setup();
    task->update();
    task->lateUpdate();
    ASSERT_TRUE(task->buildSkinPalette(body, palette));
    // Palette entries are read by the joint's skeleton index, so the palette follows the
    // skeleton's joint order.
    auto skinned = [&](s32 jointNumber, const math::Vector3& rest) {
        const module::Joint* joint = task->findJoint(jointNumber);
        const s32 index = task->getSkeleton()->findJointIndex(joint);
        math::Vector3 out;
        d3dx::D3DXVec3TransformCoord(&out, &rest, &palette[index]);
        return out;
    };
    const f32 angle = 28.0f * math::kDegToRad;
    const math::Vector3 hip(9.0f, 90.0f, 0.0f);
    // The knee rests 42 below the hip and the ankle 84 below. At 28 degrees the knee goes to y ≈
    // 90 − 37.08 = 52.92 and z ≈ −19.72.
    const math::Vector3 knee = skinned(14, math::Vector3(9.0f, 48.0f, 0.0f));  // thigh_l
    const math::Vector3 ankle = skinned(15, math::Vector3(9.0f, 6.0f, 0.0f));  // shin_l
    EXPECT_NEAR(knee.x, hip.x, 1e-3f);
    EXPECT_NEAR(knee.y, hip.y - 42.0f * std::cos(angle), 1e-2f);
    EXPECT_NEAR(knee.z, -42.0f * std::sin(angle), 1e-2f);
    EXPECT_NEAR(ankle.y, hip.y - 84.0f * std::cos(angle), 1e-2f);
    EXPECT_NEAR(ankle.z, -84.0f * std::sin(angle), 1e-2f);
    // The right thigh swings the other way; the head stays where it was.
    const math::Vector3 rightKnee = skinned(17, math::Vector3(-9.0f, 48.0f, 0.0f));
    EXPECT_NEAR(rightKnee.z, 42.0f * std::sin(angle), 1e-2f);
    const math::Vector3 head = skinned(5, math::Vector3(0.0f, 150.0f, 0.0f));
    EXPECT_NEAR(head.z, 0.0f, 1e-3f);

    // The root joint stays at rest; the task moved by one step of the
    // 80-unit walk over 32 frames at 30 frames per second.
    EXPECT_EQ(task->findJoint(999)->transform.translation.z, 0.0f);
    // 80 / 32 = 2.5 units per frame. One update of 1/60 second at 30 frames per second covers half
    // a frame, which gives 1.25.
    EXPECT_NEAR(task->getPos()->z, 80.0f / 32.0f * 30.0f / 60.0f, 1e-3f);
}

}  // namespace
