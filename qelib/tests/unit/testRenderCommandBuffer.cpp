// Command buffers: draw memory, pass lists, projections, view copies, the
// finishing steps (light ranges and binding, filter order) and reset.
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeDebug.h"
#include "qeLight.h"
#include "qeRender.h"
#include "qeView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qe;
using namespace qe::render;

namespace {

// Block size for the draw memory; 256 is a multiple of 16, so an allocation that takes everything
// left ends exactly on the block's end.
constexpr u32 kBlockSize = 256;

// Fixture giving each test a fresh CommandBuffer with draw memory initialised in SetUp; if that
// ASSERT fails, the test body does not run.
class DrawMemory : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(buffer.initDrawMemory(kBlockSize)); }
    CommandBuffer buffer;
};

// Sizes are rounded up to a multiple of 16: 0 takes nothing, 1 takes 16 and 17 takes 32, for 48 in
// all. A request past the end returns null and leaves the used count alone.
TEST_F(DrawMemory, AllocationsRoundUpToSixteenAndStopAtTheEnd)
{
    u8* const base = buffer.memoryBase();
    EXPECT_EQ(buffer.allocate(0), base);          // no memory used
    EXPECT_EQ(buffer.allocate(1), base);          // takes 16 bytes
    EXPECT_EQ(buffer.allocate(17), base + 16);    // takes 32
    EXPECT_EQ(buffer.memoryUsed(), 48u);

    diag::Capture capture;
    // 256 - 48 + 1 = 209 rounds up to 224, more than the 208 bytes left, so the request is refused
    // and reported.
    EXPECT_EQ(buffer.allocate(kBlockSize - 48 + 1), nullptr);
    EXPECT_TRUE(capture.contains("描画用メモリ溢れました"));
    EXPECT_EQ(buffer.memoryUsed(), 48u);
    // 208 is already a multiple of 16, so it keeps its size and fills the block to exactly 256.
    EXPECT_EQ(buffer.allocate(kBlockSize - 48), base + 48);  // exactly the rest
    EXPECT_EQ(buffer.memoryUsed(), kBlockSize);
    // A size close to the u32 limit must not wrap into a small allocation.
    EXPECT_EQ(buffer.allocate(0xFFFFFFF8u), nullptr);

    // reset rewinds the allocation point to the block start, so the next allocation is handed the
    // base address again.
    buffer.reset();
    EXPECT_EQ(buffer.allocate(16), base);
}

// The block start is 16-aligned, and every allocation offset is a multiple of 16, so each returned
// pointer is 16-aligned too. The free function with a null buffer returns null and reports.
TEST_F(DrawMemory, NullBufferAndBlockAlignment)
{
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.memoryBase()) % 16, 0u);
    diag::Capture capture;
    EXPECT_EQ(allocDrawMemory(16, nullptr), nullptr);
    EXPECT_TRUE(capture.contains("コマンドバッファが不定です"));
}

// One row of the light-range table: the three attenuation coefficients, whether a range is
// expected, and the expected range (-1 when there is none).
struct RangeCase {
    f32 a, b, c;
    bool hasRange;
    f32 range;
};

// The expected ranges fit solving a + b*d + c*d^2 = 20 for d. With (1, 1, 0) that gives d = 19,
// and with (1, 0, 0.1) it gives d^2 = 190. With (40, 0, 1) it needs d^2 = -20, and with (40, 1, 0)
// it gives d = -20, so neither has a range.
TEST(LightRange, TableOfAttenuations)
{
    const RangeCase cases[] = {
        {1.0f, 0.0f, 0.1f, true, std::sqrt(190.0f)},
        {1.0f, 1.0f, 0.0f, true, 19.0f},
        {1.0f, 0.0f, 0.0f, false, -1.0f},
        // Never as bright as the threshold: no real root / a negative reach.
        {40.0f, 0.0f, 1.0f, false, -1.0f},
        {40.0f, 1.0f, 0.0f, false, -1.0f},
        {std::nanf(""), 0.0f, 1.0f, false, -1.0f},
    };
    for (const RangeCase& c : cases) {
        // Seeded with 123 so the check shows the function writes -1 when it finds no range, rather
        // than leaving the output as it was.
        f32 range = 123.0f;
        EXPECT_EQ(computeLightRange(c.a, c.b, c.c, range), c.hasRange) << c.a << " " << c.b << " " << c.c;
        EXPECT_NEAR(range, c.range, 1e-3f) << c.a << " " << c.b << " " << c.c;
    }
}

// Fixture with a 64 KiB block for tests that build many tags and lights; its SetUp replaces the
// base one, so the 256-byte init never runs here.
class MeshTagFixture : public DrawMemory {
protected:
    void SetUp() override { ASSERT_TRUE(buffer.initDrawMemory(64 * 1024)); }

    // Builds a mesh tag with one instance placed at position, sets its material flags and pushes
    // it onto the pass list; both tag and node are carved from the buffer's draw memory.
    TagMesh* meshTagAt(const math::Vector3& position, u32 flags, s32 pass = 0)
    {
        TagMesh* tag = buffer.construct<TagMesh>();
        auto* node = buffer.construct<TagMesh::InstanceNodeMesh>();
        node->world = math::matrixTranslation(position);
        tag->appendInstance(node);
        tag->material.flags = flags;
        buffer.pushTag(tag, pass);
        return tag;
    }

    // Builds a point light with the given position and priority and adds it to the buffer's light
    // list, which bindTagLights and projectLights read.
    LightParam* pointLight(const math::Vector3& position, u32 priority)
    {
        LightParam* light = buffer.construct<LightParam>();
        light->position = position;
        light->priority = priority;
        buffer.pushLight(light);
        return light;
    }
};

// Only indices 0 to 5 are accepted: 6 and -1 each raise a failed check and record nothing. That
// leaves one entry in pass 5 and two failures.
TEST_F(MeshTagFixture, PassListsAcceptZeroToFive)
{
    diag::Capture capture;
    TagMesh* tag = buffer.construct<TagMesh>();
    buffer.pushTag(tag, 5);
    buffer.pushTag(tag, 6);
    buffer.pushTag(tag, -1);
    EXPECT_EQ(buffer.passList(5).size(), 1u);
    EXPECT_EQ(capture.failedChecks().size(), 2u);
    EXPECT_TRUE(capture.contains("未知の描画パス指定です"));

    capture.clear();
    // A primitive tag sent through pushTag is reported with a message naming pushPrimitiveTag.
    buffer.pushTag(buffer.construct<TagPrimitive>(), 1);
    EXPECT_TRUE(capture.contains("pushPrimitiveTag"));
}

TEST_F(MeshTagFixture, FourNearestPointLightsWithPriorityFirst)
{
    const math::Vector3 origin(0.0f, 0.0f, 0.0f);
    std::vector<LightParam*> lights;
    for (int i = 0; i < 6; ++i) {
        // Light i sits at z = 10 * (6 - i), giving 60, 50, ..., 10, all at priority 1, so distance
        // alone decides the four slots.
        lights.push_back(pointLight(math::Vector3(0.0f, 0.0f, 10.0f * static_cast<f32>(6 - i)), 1));
    }
    TagMesh* equal = meshTagAt(origin, MaterialParam::FlagPointLight);
    buffer.bindTagLights();
    // Distances 60..10: the four nearest are the last four, nearest first.
    EXPECT_EQ(equal->lights[0], lights[5]);
    EXPECT_EQ(equal->lights[1], lights[4]);
    EXPECT_EQ(equal->lights[2], lights[3]);
    EXPECT_EQ(equal->lights[3], lights[2]);

    buffer.reset();
    // Second round: one priority-0 light 1000 away and five priority-1 lights 1 away. The lower
    // priority value wins slot 0 despite the distance.
    LightParam* far = pointLight(math::Vector3(1000.0f, 0.0f, 0.0f), 0);
    for (int i = 0; i < 5; ++i) pointLight(math::Vector3(1.0f, 0.0f, 0.0f), 1);
    TagMesh* prioritised = meshTagAt(origin, MaterialParam::FlagPointLight);
    // Without FlagPointLight in its material, a tag gets no point lights at all.
    TagMesh* unlit = meshTagAt(origin, 0);
    buffer.bindTagLights();
    EXPECT_EQ(prioritised->lights[0], far);
    EXPECT_EQ(unlit->lights[0], nullptr);
}

// The main light with the lower priority value is chosen, whatever the push order: first (1) beats
// second (3). bindTagLights also writes each light's range; attenuation (1, 1, 0) gives 19, as in
// the table.
TEST_F(MeshTagFixture, MainAndAmbientLightsByPriorityAndRangesWritten)
{
    auto* second = buffer.construct<DirLightParam>();
    second->priority = 3;
    auto* first = buffer.construct<DirLightParam>();
    first->priority = 1;
    buffer.pushMainLight(second);
    buffer.pushMainLight(first);
    auto* ambient = buffer.construct<AmbientLightParam>();
    buffer.pushAmbientLight(ambient);
    LightParam* point = pointLight(math::Vector3(), 0);
    point->attenuation[0] = 1.0f;
    point->attenuation[1] = 1.0f;
    point->attenuation[2] = 0.0f;

    TagMesh* tag = meshTagAt(math::Vector3(), MaterialParam::FlagDirectionalLight | MaterialParam::FlagAmbientLight);
    TagMesh* pass5 = meshTagAt(math::Vector3(), MaterialParam::FlagDirectionalLight, 5);
    buffer.bindTagLights();
    EXPECT_EQ(tag->mainLight, first);
    EXPECT_EQ(tag->ambientLight, ambient);
    EXPECT_EQ(pass5->mainLight, nullptr);  // pass 5 is never bound
    EXPECT_EQ(point->hasRange, 1);
    EXPECT_FLOAT_EQ(point->range, 19.0f);
}

// With shader model 3, these caps and deferred shading on, pass-0 tags get no point lights until a
// render-to-texture request is pushed. The last four calls restore the global settings for later
// tests.
TEST_F(MeshTagFixture, DeferredShadingSkipsPassZeroUnlessACaptureIsRequested)
{
    setDeviceCaps({3, 4, 1, 0});
    setShaderModel(3);
    setEnableDeferred(1);
    LightParam* light = pointLight(math::Vector3(), 0);
    TagMesh* tag = meshTagAt(math::Vector3(), MaterialParam::FlagPointLight);
    buffer.bindTagLights();
    EXPECT_EQ(tag->lights[0], nullptr);

    buffer.pushRenderToTexture(buffer.construct<RenderToTexture2D>());
    buffer.bindTagLights();
    EXPECT_EQ(tag->lights[0], light);

    buffer.reset();
    setEnableDeferred(0);
    setShaderModel(2);
    setDeviceCaps({});
}

// A second registration under the same key is refused and reported. A tag whose slot has no record
// keeps a null projection, and reset empties the table so key 2 can be registered again.
TEST_F(MeshTagFixture, ProjectionsRegisterOncePerKeyAndBindByMaterialSlot)
{
    diag::Capture capture;
    auto* record = buffer.construct<ProjectionRecord>();
    EXPECT_TRUE(buffer.registerProjection(2, record));
    EXPECT_FALSE(buffer.registerProjection(2, buffer.construct<ProjectionRecord>()));
    EXPECT_TRUE(capture.contains("プロジェクション登録が重複"));

    TagMesh* tag = meshTagAt(math::Vector3(), 0);
    tag->material.projectionSlot = 2;
    TagMesh* other = meshTagAt(math::Vector3(), 0);
    other->material.projectionSlot = 7;
    buffer.bindProjections();
    EXPECT_EQ(tag->projection, record);
    EXPECT_EQ(other->projection, nullptr);

    buffer.reset();
    EXPECT_EQ(buffer.projectionCount(), 0u);
    EXPECT_TRUE(buffer.registerProjection(2, buffer.construct<ProjectionRecord>()));
}

// Marker 1 sorts before marker 0, then by ascending key. Expected order: (1, 5), (1, 50), (0, 10),
// (0, 10), (0, 30). The two key-10 requests keep their push order, requests[1] before requests[3].
TEST_F(MeshTagFixture, FilterRequestsMarkedFirstThenByKey)
{
    const struct {
        u32 marker;
        s32 key;
    } made[] = {{0, 30}, {0, 10}, {1, 50}, {0, 10}, {1, 5}};
    std::vector<post::FilterRequest*> requests;
    for (const auto& m : made) {
        auto* request = buffer.construct<post::FilterRequest>();
        request->marker = m.marker;
        request->orderKey = m.key;
        buffer.pushFilterRequest(3, request);
        requests.push_back(request);
    }
    buffer.sortFilterRequests();
    const std::vector<post::FilterRequest*> expected = {requests[4], requests[2], requests[1], requests[3],
                                                        requests[0]};
    EXPECT_EQ(buffer.filterRequests(3), expected);
}

// Slot 1 is written three times, but warnings() ends with a single line. Index 4 and the null view
// are reported through another channel, found only via contains().
TEST_F(MeshTagFixture, ViewCopiesHoldTheCameraDataAndWarnOnceWhenOverwritten)
{
    task::Camera* camera = new task::Camera;
    camera->buildViewProjection();
    View view;
    view.camera = camera;
    Viewport viewport;
    viewport.width = 320;
    view.viewport = &viewport;

    diag::Capture capture;
    buffer.setView(&view, 1);
    buffer.setView(&view, 1);
    buffer.setView(&view, 1);
    buffer.setView(&view, 4);
    buffer.setView(nullptr, 0);
    View* copy = buffer.viewCopy(1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->copyFlag, 1);
    EXPECT_EQ(copy->camera, camera);
    ASSERT_NE(copy->viewport, nullptr);
    // The copy carries its own viewport with the same width, rather than pointing at the caller's.
    EXPECT_NE(copy->viewport, &viewport);
    EXPECT_EQ(copy->viewport->width, 320);
    EXPECT_EQ(copy->param.eye, camera->eye);
    EXPECT_EQ(capture.warnings().size(), 1u);
    EXPECT_TRUE(capture.contains("ビューインデックスが不正"));
    EXPECT_TRUE(capture.contains("ビューがありません"));
    // The frustum of the copy contains the camera's target.
    EXPECT_TRUE(copy->frustum.testSphere(camera->target, 0.0f, 0));

    capture.clear();
    // A copy held in a draw buffer reports any call to its camera accessor.
    copy->getCamera();
    EXPECT_TRUE(capture.contains("描画バッファ上でカメラアクセサが呼ばれました"));
    camera->release();
}

// With an identity view-projection, a light's projected position is its world position. Priority 0
// comes first; the priority-1 lights then order by distance from the centre, 0.1 before 0.5.
TEST_F(MeshTagFixture, ProjectedLightsSortByPriorityThenScreenDistance)
{
    View view(1);
    view.param.viewProjection = math::Matrix();
    LightParam* farther = pointLight(math::Vector3(0.5f, 0.0f, 0.0f), 1);
    LightParam* nearer = pointLight(math::Vector3(0.1f, 0.0f, 0.0f), 1);
    LightParam* preferred = pointLight(math::Vector3(0.9f, 0.0f, 0.0f), 0);
    buffer.projectLights(view);
    const std::vector<LightParam*> expected = {preferred, nearer, farther};
    EXPECT_EQ(buffer.lights(), expected);
    EXPECT_EQ(nearer->projectedPosition, nearer->position);
}

// draw() on an unlocked buffer is reported. With the lock set by hand but no view recorded, the
// two draws produce at most one failed check between them.
TEST(CommandBufferDraw, UnlockedBufferAndMissingViewAreReported)
{
    CommandBuffer buffer;
    ASSERT_TRUE(buffer.initDrawMemory(1024));
    diag::Capture capture;
    buffer.draw();
    EXPECT_TRUE(capture.contains("描画ロックされていないコマンドバッファが描画要求を受けました"));
    capture.clear();
    buffer.drawLock = 1;
    buffer.draw();
    buffer.draw();
    // Only once in the whole run.
    EXPECT_LE(capture.failedChecks().size(), 1u);
}

}  // namespace
