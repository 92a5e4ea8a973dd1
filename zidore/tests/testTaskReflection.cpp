// Reflection models on a real render device: one reflection map per mirroring
// water material, requested and attached while the frame is recorded, and
// following the materials and the renderer's reflection allowance.
#include "TaskBackground.h"

#include "modelFixture.h"
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeRender.h"
#include "qeRenderRequest.h"

#include <cstring>

using namespace qe;
using namespace qe::modeltest;

namespace {

// A water material mirroring in the plane y = height, or a plain one.
module::Material* makeMaterial(bool mirror, float height)
{
    auto* material = new module::Material();
    if (!mirror) return material;
    material->shader.kind = 1;
    const u32 on = 1;
    const math::Vector3 point(0.0f, height, 0.0f);
    const math::Vector3 normal(0.0f, 1.0f, 0.0f);
    std::memcpy(material->shader.params + 16 + 96, &on, sizeof on);
    std::memcpy(material->shader.params + 16 + 64, &point, sizeof point);
    std::memcpy(material->shader.params + 16 + 76, &normal, sizeof normal);
    return material;
}

class TaskReflectionTest : public ModelFixture {
protected:
    void TearDown() override
    {
        if (task) task->release();
        for (resource::Model* model : models) model->release();
        if (render::getCurrentCommandBuffer()) render::end();
        if (recording) {
            render::CommandPump::instance().destroyBuffers();
            render::setNoWait(0);
            camera->release();
        }
        render::setEnableReflection(true);
        ModelFixture::TearDown();
    }

    void startRecording()
    {
        // Enough buffers for the frames of a test: nothing draws them.
        ASSERT_TRUE(render::CommandPump::instance().init(8, 256 * 1024, true));
        render::setNoWait(1);
        camera = new task::Camera;
        camera->eye = math::Vector3(0.0f, 50.0f, 200.0f);
        camera->buildViewProjection();
        camera->makeCurrent(0, 0);
        ASSERT_TRUE(render::begin());
        recording = true;
    }

    void nextFrame()
    {
        render::end();
        ASSERT_TRUE(render::begin());
    }

    // One node per material, each with its own mesh; mirror[i] says whether
    // material i is mirroring water.
    resource::Model* makeModel(std::initializer_list<bool> mirror)
    {
        auto* model = new resource::Model();
        for (const bool water : mirror) {
            module::Material* material = makeMaterial(water, 10.0f);
            model->addMaterial(material);
            material->release();
            module::Mesh* mesh = makeMesh(1, 3, false, false, 1, "m");
            model->addMesh(mesh);
            mesh->release();
            auto* node = new resource::Model::Node();
            node->materialIndex = model->getMaterialCount() - 1;
            node->meshIndex = model->getMeshCount() - 1;
            node->bound = mathUtil::Sphere(math::Vector3(0.0f, 0.0f, 0.0f), 5.0f);
            model->addNode(node);
        }
        models.push_back(model);
        return model;
    }

    // The reflection texture of the frame's mesh request drawn with a material.
    module::Texture* attachedTo(const module::Material& material) const
    {
        for (s32 pass = 0; pass < 6; ++pass) {
            for (const render::TagBase* tag : render::getCurrentCommandBuffer()->passList(pass)) {
                const auto* mesh = static_cast<const render::TagMesh*>(tag);
                if (mesh->shader.kind == material.shader.kind) return mesh->textures[TaskReflection::kReflectionSlot];
            }
        }
        return nullptr;
    }

    size_t rebuildLines() const
    {
        size_t count = 0;
        for (const std::string& line : capture.lines()) count += line.find("反射マップコンテナが作り直された") != std::string::npos;
        return count;
    }

    size_t mismatchReports() const
    {
        size_t count = 0;
        for (const std::string& check : capture.failedChecks()) count += check.find("数が合わない") != std::string::npos;
        return count;
    }

    TaskReflection* task = nullptr;
    std::vector<resource::Model*> models;
    task::Camera* camera = nullptr;
    bool recording = false;
};

TEST_F(TaskReflectionTest, MapsFollowTheMirroringMaterials)
{
    task = new TaskReflection();
    resource::Model* model = makeModel({true, false});
    ASSERT_TRUE(task->setModel(model));
    EXPECT_EQ(rebuildLines(), 1u);
    ASSERT_EQ(task->getReflectionMaps().size(), 2u);
    module::Texture* map = task->getReflectionMaps()[0];
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getWidth(), 512);
    EXPECT_EQ(map->getName(), "refmap(0)");
    EXPECT_EQ(task->getReflectionMaps()[1], nullptr);

    // The frame asks for the map's scene, seen from under the mirror plane,
    // and the water mesh gets the map.
    startRecording();
    task->lateUpdate();
    task->render();
    const auto& requests = render::getCurrentCommandBuffer()->textureRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]->texture, map);
    EXPECT_FLOAT_EQ(requests[0]->plane[1], 1.0f);
    EXPECT_FLOAT_EQ(requests[0]->plane[3], -10.0f);
    EXPECT_EQ(requests[0]->sphereCount, 1u);  // the water node only
    EXPECT_EQ(attachedTo(*model->getMaterial(0)), map);

    // The same model again keeps the maps.
    ASSERT_TRUE(task->setModel(model));
    EXPECT_EQ(rebuildLines(), 1u);
    EXPECT_EQ(task->getReflectionMaps()[0], map);

    // Without the renderer's allowance the maps go at the next late update,
    // and no mesh gets one.
    render::setEnableReflection(false);
    task->lateUpdate();
    EXPECT_EQ(task->getReflectionMaps()[0], nullptr);
    nextFrame();
    task->render();
    EXPECT_TRUE(render::getCurrentCommandBuffer()->textureRequests().empty());
    EXPECT_EQ(attachedTo(*model->getMaterial(0)), nullptr);
    render::setEnableReflection(true);
    task->lateUpdate();
    EXPECT_NE(task->getReflectionMaps()[0], nullptr);

    // A model with another material count rebuilds the list once.
    ASSERT_TRUE(task->setModel(makeModel({false, true, true})));
    EXPECT_EQ(rebuildLines(), 2u);
    ASSERT_EQ(task->getReflectionMaps().size(), 3u);
    EXPECT_EQ(task->getReflectionMaps()[0], nullptr);
    EXPECT_NE(task->getReflectionMaps()[2], nullptr);
    EXPECT_EQ(task->getReflectionMaps()[2]->getName(), "refmap(2)");
    EXPECT_EQ(mismatchReports(), 0u);
}

// Maps and materials out of step (the list is rebuilt only with a new
// model): the walks stay inside both and the mismatch is reported once.
TEST_F(TaskReflectionTest, CountMismatchIsReportedOnceAndWalksBoth)
{
    task = new TaskReflection();
    ASSERT_TRUE(task->setModel(makeModel({true, true})));
    task->reflectionMaps.back()->release();
    task->reflectionMaps.pop_back();
    startRecording();
    for (int frame = 0; frame < 3; ++frame) {
        task->lateUpdate();
        task->render();
        nextFrame();
    }
    EXPECT_EQ(mismatchReports(), 1u);
}

}  // namespace
