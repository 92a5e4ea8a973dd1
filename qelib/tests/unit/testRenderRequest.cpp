// Requests recorded into the current command buffer: debug primitives and
// their switches, strings in 3D, mesh tags with their references, and the
// culling shape of the current Locater. Also the target pools' lists.
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeRender.h"
#include "qeRenderParts.h"
#include "qeRenderRequest.h"
#include "qeRenderTargetPool.h"
#include "qeView.h"

#include <gtest/gtest.h>

#include <map>

using namespace qe;
using namespace qe::render;

namespace {

// Fixture: two buffers in no-wait mode, a camera at z = 100 with aspect 2 made current, and an
// open frame, so every request lands in buffer. TearDown ends the frame if still open and turns
// both debug switches back on, since some tests turn them off.
class Recording : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CommandPump::instance().init(2, 256 * 1024, true));
        setNoWait(1);
        camera = new task::Camera;
        camera->eye = math::Vector3(0.0f, 0.0f, 100.0f);
        camera->aspect = 2.0f;
        camera->buildViewProjection();
        camera->makeCurrent(0, 0);
        ASSERT_TRUE(begin());
        buffer = getCurrentCommandBuffer();
    }
    void TearDown() override
    {
        if (getCurrentCommandBuffer()) end();
        CommandPump::instance().destroyBuffers();
        setNoWait(0);
        camera->release();
        setEnableDebugPrimitive(1);
        setEnableDebugString(1);
    }

    // at() throws on a bad index, so a missing tag fails the test instead of reading past the
    // list.
    const TagPrimitive* primitive(std::size_t index) const { return buffer->primitives().at(index); }

    task::Camera* camera = nullptr;
    CommandBuffer* buffer = nullptr;
};

// A sphere request records a solid tag and an outline tag that point at one payload. The flags and
// instance count are copied onto the tag.
TEST_F(Recording, SphereRecordsTwoTagsSharingOnePayload)
{
    requestSphere(math::Vector3(1.0f, 2.0f, 3.0f), 4.0f, Color(10, 20, 30, 255), 0x3, 1);
    ASSERT_EQ(buffer->primitives().size(), 2u);
    EXPECT_EQ(primitive(0)->kind, PrimSphere);
    EXPECT_EQ(primitive(1)->kind, PrimSphereOutline);
    EXPECT_EQ(primitive(0)->payload, primitive(1)->payload);
    const auto* payload = static_cast<const prim::Sphere*>(primitive(0)->payload);
    EXPECT_EQ(payload->sphere.center, math::Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(primitive(0)->renderFlags, 0x3u);
    EXPECT_EQ(primitive(0)->instanceCount, 1u);
}

// With debug primitives off, the line whose last argument is 0 is dropped and the one with 1 is
// kept. Its renderFlags is then 1 and extra stays 0. Turning strings off drops the 2D string as
// well.
TEST_F(Recording, SwitchesDropDebugRequestsOnly)
{
    setEnableDebugPrimitive(0);
    requestLine3D(math::Vector3(), math::AXIS_X, Color(255, 255, 255, 255), 0);
    requestLine3D(math::Vector3(), math::AXIS_X, Color(255, 255, 255, 255), 1);
    ASSERT_EQ(buffer->primitives().size(), 1u);
    EXPECT_EQ(primitive(0)->kind, PrimLine3D);
    EXPECT_EQ(primitive(0)->renderFlags, 1u);
    EXPECT_EQ(primitive(0)->extra, 0u);

    setEnableDebugString(0);
    const Point2 pixel{1, 2};
    requestString2D("text", &pixel, Color(255, 255, 255, 255), 0, 0, nullptr);
    EXPECT_EQ(buffer->primitives().size(), 1u);
}

TEST_F(Recording, AlphaBelow255MarksTheTagTranslucent)
{
    // Alpha 255 leaves blendOp 0 and alpha 254 sets it to 1. The packed colour 0xFE030201 has
    // alpha in the top byte and red in the bottom byte.
    requestBox(math::Vector3(), math::kVector3One, Color(1, 2, 3, 255), 0);
    requestBox(math::Vector3(), math::kVector3One, Color(1, 2, 3, 254), 0);
    EXPECT_EQ(primitive(0)->blendOp, 0);
    EXPECT_EQ(primitive(1)->blendOp, 1);
    EXPECT_EQ(primitive(1)->colour.value(), 0xFE030201u);
}

TEST_F(Recording, RingAxisOutsideZeroToTwoIsRefused)
{
    diag::Capture capture;
    // Axis 3 is refused and nothing is recorded; axis 2 is accepted and stored in the ring
    // payload.
    requestRing(math::Vector3(), 3, 10.0f, Color(), 0.1f, 0x17, 0);
    EXPECT_TRUE(capture.contains("リングプリミティブ描画の軸指定が不正です"));
    EXPECT_TRUE(buffer->primitives().empty());
    requestRing(math::Vector3(), 2, 10.0f, Color(), 0.1f, 0x17, 0);
    ASSERT_EQ(buffer->primitives().size(), 1u);
    EXPECT_EQ(static_cast<const prim::Ring*>(primitive(0)->payload)->axis, 2);
}

TEST_F(Recording, Strings3DAreProjectedAndPointsBehindTheCameraRefused)
{
    // The engine parameters are saved and restored at the end; the 1280 x 720 back buffer puts the
    // screen centre at (640, 360).
    EngineInitParams& params = engineInitParams();
    const EngineInitParams saved = params;
    params.renderWindow = 0;
    params.backBufferWidth = 1280;
    params.backBufferHeight = 720;

    // With its near plane at 0 the camera maps every point to depth 1, those
    // behind the eye too: only the eye-plane test keeps them off the screen
    // (they would come out mirrored).
    camera->nearZ = 0.0f;
    camera->buildViewProjection();
    // Row-vector order, view then projection, as D3DXVec3TransformCoord expects.
    const math::Matrix viewProjection = camera->view * camera->projection;
    diag::Capture capture;
    for (const math::Vector3& behind : {math::Vector3(0.0f, 0.0f, 200.0f), math::Vector3(30.0f, -20.0f, 150.0f)}) {
        math::Vector3 projected;
        d3dx::D3DXVec3TransformCoord(&projected, &behind, &viewProjection);
        // Proves these points pass the depth-range check, so only the eye-plane test can be what
        // refuses them below.
        ASSERT_TRUE(projected.z >= 0.0f && projected.z <= 1.0f) << "the depth test alone would let it through";
        printString3D(&behind, "%d", 1);
    }
    // A point exactly on the eye plane (z = 100) is refused too. These refusals record nothing and
    // log nothing.
    const math::Vector3 onEyePlane(10.0f, 0.0f, 100.0f);
    printString3D(&onEyePlane, "%d", 2);
    EXPECT_TRUE(buffer->primitives().empty());
    EXPECT_TRUE(capture.lines().empty());

    // The origin projects to the centre of the back buffer. The formatted text, the position and
    // font 1 end up in the 2D string payload.
    const math::Vector3 ahead(0.0f, 0.0f, 0.0f);
    printString3DColor(&ahead, Color(0xffc0c000u), "LookAt(%.1f)", 1.5f);
    ASSERT_EQ(buffer->primitives().size(), 1u);
    EXPECT_EQ(primitive(0)->kind, PrimString2D);
    const auto* text = static_cast<const prim::String2D*>(primitive(0)->payload);
    EXPECT_STREQ(text->text, "LookAt(1.5)");
    EXPECT_EQ(text->x, 640);
    EXPECT_EQ(text->y, 360);
    EXPECT_EQ(text->font, 1);
    params = saved;
}

// Without a current camera, every call warns rather than once per run. The camera is made current
// again before the test ends.
TEST_F(Recording, String3DWithoutCameraWarnsOnEveryCall)
{
    setViewCamera(0, nullptr);
    diag::Capture capture;
    const math::Vector3 point;
    printString3D(&point, "x");
    printString3D(&point, "x");
    EXPECT_EQ(capture.warnings().size(), 2u);
    EXPECT_TRUE(capture.contains("カメラが取れないため、3D文字列の変換が出来ません"));
    camera->makeCurrent(0, 0);
}

// The Locater draws its culling shape only while it is current. That shape is seven primitives,
// with a ring first, a line next and a sphere outline last. The hook is cleared before the Locater
// is released.
TEST_F(Recording, CullingShapeOfTheCurrentLocater)
{
    task::Locater::debugShapeHook = requestCullingShape;
    auto* locater = new task::Locater;
    locater->render();
    EXPECT_TRUE(buffer->primitives().empty());  // not current
    setCurrentLocater(locater);
    locater->render();
    setCurrentLocater(nullptr);
    ASSERT_EQ(buffer->primitives().size(), 7u);
    EXPECT_EQ(primitive(0)->kind, PrimRing);
    EXPECT_EQ(primitive(1)->kind, PrimLine3D);
    EXPECT_EQ(primitive(6)->kind, PrimSphereOutline);
    EXPECT_EQ(primitive(6)->renderFlags, 0x16u);
    EXPECT_EQ(primitive(0)->colour.value(), 0xffffff00u);
    task::Locater::debugShapeHook = nullptr;
    locater->release();
}

TEST_F(Recording, CamerasDrawTheirDirectionConeAndTheFreeCameraItsTarget)
{
    camera->target = math::Vector3(0.0f, 0.0f, 0.0f);
    camera->render();
    ASSERT_EQ(buffer->primitives().size(), 1u);
    EXPECT_EQ(primitive(0)->kind, PrimCone);
    // The eye is at z = 100 looking at the origin. The cone starts 1 unit past the eye on the far
    // side from the target and runs 20 units further, with radius 15.
    EXPECT_EQ(primitive(0)->renderFlags, 0x10003u);
    const auto* cone = static_cast<const prim::Cone*>(primitive(0)->payload);
    EXPECT_EQ(cone->first, math::Vector3(0.0f, 0.0f, 101.0f));
    EXPECT_EQ(cone->second, math::Vector3(0.0f, 0.0f, 121.0f));
    EXPECT_FLOAT_EQ(cone->radius, 15.0f);

    // The free camera adds two primitives; the third one overall is a string showing its target.
    auto* free = new task::CameraFree;
    free->render();
    ASSERT_EQ(buffer->primitives().size(), 3u);
    EXPECT_EQ(primitive(2)->kind, PrimString2D);
    EXPECT_STREQ(static_cast<const prim::String2D*>(primitive(2)->payload)->text, "LookAt(0.0, 0.0, 0.0)");
    free->release();
}

// No frame is open, so there is no current buffer and the request is reported.
TEST(RequestsOutsideAFrame, ReportTheMissingBuffer)
{
    diag::Capture capture;
    requestLine3D(math::Vector3(), math::AXIS_X, Color(), 0);
    EXPECT_TRUE(capture.contains("コマンドバッファが不定です"));
}

// Meshes and materials as the model module will hand them over.
std::map<const module::Mesh*, int> g_meshRefs;
int g_materialCopies = 0;

// Stub mesh source counting holds and releases per mesh. copyMaterial sets priority 4 and blendOp
// 2, which then show up as the tag's key and blendOp.
class CountingMeshSource : public MeshSource {
public:
    void holdMesh(module::Mesh* mesh) override { ++g_meshRefs[mesh]; }
    void releaseMesh(module::Mesh* mesh) override { --g_meshRefs[mesh]; }
    void copyMaterial(TagMesh& tag, module::Material*) override
    {
        ++g_materialCopies;
        tag.material.priority = 4;
        tag.material.blendOp = 2;
    }
    module::Material* createDefaultMaterial() override { return nullptr; }
    void releaseMaterial(module::Material*) override {}
};

// Replaces only the mesh source, keeping the other renderers as they were.
void installMeshSource(MeshSource* source)
{
    FrameRenderers renderers = frameRenderers();
    renderers.meshSource = source;
    setFrameRenderers(renderers);
}

TEST_F(Recording, MeshTagsHoldTheirMeshUntilTheBufferIsReused)
{
    // The fake addresses serve only as keys in the stub's reference map.
    auto* mesh = reinterpret_cast<module::Mesh*>(0x1000);
    auto* material = reinterpret_cast<module::Material*>(0x2000);
    diag::Capture capture;
    // Without a mesh source a request records nothing, and says why.
    EXPECT_EQ(requestMesh(mesh, material, nullptr, 0, 0), nullptr);
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"描画部品が登録されていません:MeshSource"});
    EXPECT_TRUE(buffer->passList(0).empty());

    CountingMeshSource source;
    installMeshSource(&source);
    EXPECT_EQ(requestMesh(nullptr, material, nullptr, 0, 0), nullptr);

    // Pass 6 is refused before the mesh is held, so its count stays 0.
    EXPECT_EQ(requestMesh(mesh, material, nullptr, 6, 0), nullptr);
    EXPECT_TRUE(capture.contains("未知の描画パス指定です"));
    EXPECT_EQ(g_meshRefs[mesh], 0);

    // The tag holds its own copy of the palette, at least up to the last of its 40 matrices.
    math::Matrix palette[40];
    palette[39]._41 = 7.0f;
    const math::Matrix world = math::matrixTranslation(math::Vector3(10.0f, 0.0f, 0.0f));
    const mathUtil::Sphere sphere(math::Vector3(1.0f, 0.0f, 0.0f), 2.0f);
    // Pass 2, extra 9. The bounding sphere's centre (1, 0, 0), moved by the (10, 0, 0)
    // translation, gives the tag position (11, 0, 0). A second instance makes the count 2, while
    // the mesh is held once per tag.
    TagMesh* tag = requestMeshInstance(mesh, material, &world, palette, 2, &sphere, 9);
    ASSERT_NE(tag, nullptr);
    addMeshInstance(tag, &world, nullptr);
    EXPECT_EQ(g_meshRefs[mesh], 1);
    EXPECT_EQ(tag->key, 4);
    EXPECT_EQ(tag->blendOp, 2);
    EXPECT_EQ(tag->extra, 9u);
    EXPECT_EQ(tag->instanceCount, 2u);
    ASSERT_NE(tag->palette, nullptr);
    EXPECT_NE(tag->palette, palette);
    EXPECT_FLOAT_EQ(tag->palette[39]._41, 7.0f);
    EXPECT_EQ(tag->getPosition(), math::Vector3(11.0f, 0.0f, 0.0f));  // the sphere in world space
    EXPECT_EQ(buffer->passList(2).size(), 1u);

    capture.clear();
    EXPECT_EQ(addMeshInstance(nullptr, &world, nullptr), nullptr);
    EXPECT_TRUE(capture.contains("mesh tag is null"));
    // No default material yet: reported, the tag keeps the default block.
    TagMesh* plain = requestMesh(mesh, nullptr, nullptr, 0, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(capture.contains("デフォルトマテリアルがありません"));
    EXPECT_EQ(plain->material.flags, 4067u);

    // reset releases every held mesh, bringing the count back to 0. The stub lives on this test's
    // stack, so it is uninstalled before it goes away.
    buffer->reset();
    EXPECT_EQ(g_meshRefs[mesh], 0);
    installMeshSource(nullptr);
}

// An object the pool lists can hold.
class Pooled : public Object {};

// Pool flow: lent objects are not lendable until given back, and returning one twice is refused.
// The free list hands out the first returned (b) first. A predicate that rejects every free entry
// yields null, and releaseFree deletes the free entries and returns how many there were.
TEST(TargetPoolLists, FirstReturnedIsFirstLentAndDoubleReturnsAreRefused)
{
    PoolLists<Pooled> pool;
    auto* a = new Pooled;
    auto* b = new Pooled;
    pool.lendNew(a);
    pool.lendNew(b);
    EXPECT_EQ(pool.lendFree([](const Pooled*) { return true; }), nullptr);
    EXPECT_TRUE(pool.giveBack(b));
    EXPECT_TRUE(pool.giveBack(a));
    EXPECT_FALSE(pool.giveBack(a));
    EXPECT_EQ(pool.lendFree([](const Pooled*) { return true; }), b);
    EXPECT_EQ(pool.lendFree([&](const Pooled* p) { return p != a; }), nullptr);
    EXPECT_EQ(pool.lentCount(), 1u);
    EXPECT_EQ(pool.releaseFree(), 1u);  // a is freed
    EXPECT_TRUE(pool.giveBack(b));
    EXPECT_EQ(pool.releaseFree(), 1u);
}

TEST(TargetPoolLists, ReturningATextureThatIsNotLentReportsItsAddress)
{
    // Releasing a texture the pool never lent fails and reports its address in hex; clear then
    // finds nothing to free.
    TexturePool pool("test");
    diag::Capture capture;
    auto* stranger = reinterpret_cast<module::Texture*>(0x1234);
    EXPECT_FALSE(pool.release(stranger));
    EXPECT_TRUE(capture.contains("テクスチャの返却に失敗:"));
    EXPECT_TRUE(capture.contains("1234"));
    EXPECT_EQ(pool.clear(), 0u);
}

}  // namespace
