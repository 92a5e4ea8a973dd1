// The mesh renderer on a real device with the built effects: the shader
// choice, instancing, pass-list order and culling, the shader interface's
// refusals, the blend factors of the pass draw and the primitive fallbacks.
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeEngineSystems.h"
#include "qeModel.h"
#include "qePrimitive.h"
#include "qeRender.h"
#include "qeRenderMesh.h"
#include "qeRenderPass.h"
#include "qeRenderRequest.h"
#include "qeResource.h"
#include "qeModTexture.h"
#include "qeShaderSystem.h"
#include "qeView.h"
#include "d3d9Trace.h"
#include "qeRenderParts.h"
#include "renderDeviceFixture.h"
#include "testTempFolder.h"

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace qe;
using namespace qe::render;

namespace {

// The fixture enables shader model 3 and hardware instancing, and installs the frame renderers
// before the mesh renderer starts; later tests copy that set through frameRenderers().
class MeshRender : public RenderDeviceFixture {
protected:
    void SetUp() override
    {
        RenderDeviceFixture::SetUp();
        ASSERT_TRUE(createDevice());
        resources = new system::Resource();
        ASSERT_TRUE(resources->initWithRoot(QE_MESH_RESOURCE));
        // The first cap field is the device shader model that chooseMeshShader reads; the
        // shader-choice test varies it per case.
        setDeviceCaps({3, 4, 0, 0});
        setShaderModel(3);
        setEnableHWInstancing(true);
        engine::installFrameRenderers();
        ASSERT_TRUE(initMeshRenderer(engineInitParams()));
        // Diagnostics from initialisation are dropped so each test sees only its own.
        capture.clear();
    }
    void TearDown() override
    {
        termMeshRenderer();
        genericTargetPool.clear();  // as render::term does after the frame draws
        resources->term();
        delete resources;
        RenderDeviceFixture::TearDown();
    }

    system::Resource* resources = nullptr;
};

// An instance node for the sorting tests, which read its position through getPosition.
struct Node : TagBase::InstanceNodeBase {
    math::Vector3 position;
    math::Vector3 getPosition() const override { return position; }
};

// The smallest concrete tag: sorting needs only key and depth, and it holds no references to
// release.
struct PlainTag : TagBase {
    s32 getKind() const override { return KindMesh; }
    void releaseReferences() override {}
};

TEST_F(MeshRender, ShaderChoiceFollowsModelKindLayersAndView)
{
    struct Case {
        u32 deviceModel;
        bool force20;
        u32 kind;
        bool secondDiffuse;
        s32 viewMode;
        ShaderMesh* expected;
    };
    module::Texture* second = getDefaultTexture(system::Shader::White);
    ASSERT_NE(second, nullptr);
    // Model 2, or material bit 17 on model 3, picks a 2.0 variant; a second diffuse texture picks
    // Multi; kind 1 picks Water; view modes 1 and 3 pick the shadow caster whatever the kind;
    // model 1 picks the fixed shader; unknown kind 7 gives no shader at all.
    const Case cases[] = {
        {3, false, 0, false, 0, getMeshShader(MeshShader30)},
        {2, false, 0, false, 0, getMeshShader(MeshShader20)},
        {3, true, 0, false, 0, getMeshShader(MeshShader20)},
        {3, false, 0, true, 0, getMeshShader(MeshShader30Multi)},
        {2, false, 0, true, 0, getMeshShader(MeshShader20Multi)},
        {3, false, 1, false, 0, getMeshShader(MeshShaderWater30)},
        {3, true, 1, false, 0, getMeshShader(MeshShaderWater20)},
        {3, false, 0, false, 1, getMeshShader(MeshShaderShadowCaster)},
        {3, false, 1, false, 3, getMeshShader(MeshShaderShadowCaster)},
        {1, false, 0, false, 0, getMeshShader(MeshShaderFixed)},
        {3, false, 7, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        setDeviceCaps({c.deviceModel, 4, 0, 0});
        TagMesh tag;
        tag.shader.kind = c.kind;
        // Material flag bit 17 forces the 2.0 shader even on a model-3 device.
        if (c.force20) tag.material.flags |= 1u << 17;
        // The second diffuse slot is filled only for the Multi cases.
        if (c.secondDiffuse) tag.textures[1] = second;
        PassView view;
        view._mode = c.viewMode;
        EXPECT_EQ(chooseMeshShader(tag, view), c.expected)
            << "model " << c.deviceModel << " kind " << c.kind << " view " << c.viewMode;
        tag.textures[1] = nullptr;  // not held by this tag
    }
    // Two of the cases above leave diagnostics; only their texts are checked, not which case
    // raised each.
    EXPECT_TRUE(capture.contains("未知のシェーダタイプです"));
    EXPECT_TRUE(capture.contains("現在ピクセルシェーダのバージョンは2.0以上必須"));
}

TEST_F(MeshRender, InstancingNeedsFourVisibleUnskinnedModelThreeInstances)
{
    module::Mesh* plain = module::createMesh(1, 3, false, false);
    module::Mesh* skinned = module::createMesh(1, 3, true, false);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(skinned, nullptr);
    // If createMesh left the mesh without skin entries, two are added so shouldInstance sees a
    // skinned mesh.
    if (!skinned->skin) skinned->skin = new std::vector<module::Mesh::SkinEntry>(2);
    TagMesh tag;
    tag.mesh = plain;
    tag.visibleCount = 4;
    ShaderMesh* mesh30 = getMeshShader(MeshShader30);
    // Four visible instances on MeshShader30 are enough to instance.
    EXPECT_TRUE(shouldInstance(mesh30, tag));
    // The same tag is refused by the 2.0 and water shaders.
    EXPECT_FALSE(shouldInstance(getMeshShader(MeshShader20), tag));
    EXPECT_FALSE(shouldInstance(getMeshShader(MeshShaderWater30), tag));
    // Three visible instances fall below the threshold.
    tag.visibleCount = 3;
    EXPECT_FALSE(shouldInstance(mesh30, tag));
    tag.visibleCount = 40;
    // With hardware instancing disabled, even 40 visible instances do not qualify.
    setEnableHWInstancing(false);
    EXPECT_FALSE(shouldInstance(mesh30, tag));
    setEnableHWInstancing(true);
    tag.mesh = skinned;
    EXPECT_FALSE(shouldInstance(mesh30, tag));
    // The tag's mesh pointer is cleared before either mesh is released.
    tag.mesh = nullptr;
    plain->release();
    skinned->release();
}

TEST(PassOrder, SortedPassesOrderByKeyThenFarToNearAndKeepPushOrderOnTies)
{
    PlainTag tags[5];
    const struct {
        s32 key;
        f32 depth;
    } values[5] = {{0, 0.5f}, {-1, 0.1f}, {0, 0.9f}, {0, 0.5f}, {1, 0.99f}};
    std::vector<TagBase*> list;
    for (int i = 0; i < 5; ++i) {
        tags[i].key = values[i].key;
        tags[i].depth = values[i].depth;
        list.push_back(&tags[i]);
    }
    // The sort is stable so that tags comparing equal keep their push order.
    std::stable_sort(list.begin(), list.end(), comparePassTags);
    // Key -1 comes first; the three key-0 tags follow far to near (0.9, then the two 0.5 tags in
    // push order); key 1 comes last despite its larger depth.
    const std::vector<TagBase*> expected = {&tags[1], &tags[2], &tags[0], &tags[3], &tags[4]};
    EXPECT_EQ(list, expected);
}

TEST(PassOrder, InstancesSortByDepthOnlyWhenTheTagAgrees)
{
    // A mesh tag sorts its instances in pass 0 only with more than three.
    for (const u32 count : {3u, 4u}) {
        TagMesh tag;
        Node nodes[4];
        const f32 z[4] = {-300.0f, -100.0f, -400.0f, -200.0f};
        for (u32 i = 0; i < count; ++i) {
            nodes[i].position = math::Vector3(0.0f, 0.0f, z[i]);
            tag.appendInstance(&nodes[i]);
        }
        math::Matrix viewProjection;
        // The projection is right-handed and looks down -Z, so each node lies in front of the
        // camera at 100 to 400 units.
        d3dx::D3DXMatrixPerspectiveFovRH(&viewProjection, 0.8f, 1.0f, 1.0f, 1000.0f);
        computeTagDepth(tag, viewProjection);
        // Pass 0 is the pass the tag agrees to sort in when it holds more than three instances.
        sortTagInstances(0, tag, true);
        std::vector<f32> order;
        for (auto* node = tag.firstInstance; node; node = node->next) order.push_back(static_cast<Node*>(node)->position.z);
        const std::vector<f32> pushed(z, z + count);
        const std::vector<f32> nearFirst = {-100.0f, -200.0f, -300.0f, -400.0f};
        EXPECT_EQ(order, count == 3 ? pushed : nearFirst) << count;
        // lastInstance must follow the reordered list, not the last node appended.
        EXPECT_EQ(static_cast<Node*>(tag.lastInstance)->position.z, order.back());
    }
}

TEST(PassCulling, CameraFrustumAndParaboloidHalfSpace)
{
    View view;
    // The camera sits at the origin looking down -Z with fov 0.8, aspect 1, near 1 and far 1000.
    view.param.set(math::Vector3(0, 0, 0), math::Vector3(0, 0, -1), math::Vector3(0, 1, 0), 0.8f, 1.0f, 1.0f, 1000.0f);
    math::Matrix inverse;
    d3dx::D3DXMatrixInverse(&inverse, nullptr, &view.param.viewProjection);
    // The frustum planes are rebuilt from the inverse view-projection.
    view.frustum.build(inverse);
    PassView context;
    context.setFromView(view);
    EXPECT_NEAR(context.look.z, -1.0f, 1e-5f);
    struct Case {
        math::Vector3 centre;
        f32 radius;
        b32 visible;
    };
    // A radius-150 sphere 100 behind the camera reaches 50 in front of it and is kept; x = 500 at
    // depth 100 lies far outside the half-width tan(0.4) * 100, about 42; depth 2000 lies past the
    // far plane.
    const Case camera[] = {{{0, 0, -100}, 1, 1}, {{0, 0, 100}, 1, 0}, {{0, 0, 100}, 150, 1}, {{500, 0, -100}, 10, 0},
                           {{0, 0, -2000}, 10, 0}};
    for (const Case& c : camera) {
        EXPECT_EQ(context.testInstance(mathUtil::Sphere(c.centre, c.radius)), c.visible) << c.centre.z;
    }
    context._mode = PassView::ModeParaboloid;
    context.range = 200.0f;
    // In paraboloid mode with range 200, only the forward half-space within that range counts:
    // -300 with radius 10 reaches 290 and is culled, and a sphere straddling the plane at z = 5 is
    // kept.
    const Case paraboloid[] = {{{0, 0, -100}, 1, 1}, {{0, 0, 100}, 1, 0}, {{0, 0, -300}, 10, 0},
                               {{0, 0, 5}, 10, 1}};
    for (const Case& c : paraboloid) {
        EXPECT_EQ(context.testInstance(mathUtil::Sphere(c.centre, c.radius)), c.visible) << c.centre.z;
    }
}

TEST_F(MeshRender, ShaderInterfaceRefusesWhatItCannotUse)
{
    ShaderMeshGeneric shader;
    // A missing file makes loading fail without any message box.
    EXPECT_FALSE(shader.loadShader("system/shader/missing.bfx", false));
    EXPECT_TRUE(capture.boxes().empty());  // a missing file is quiet

    // A broken effect is reported with the compiler's text and leaves nothing loaded.
    qetest::TempFolder folder;
    const std::string broken = folder.path() + "broken.bfx";
    // The vertex stage reads an undeclared name, so the effect fails to compile.
    std::ofstream(broken) << "bfx 1\n@technique T\n@pass P\n@vertex\nvoid main() { gl_Position = nope; }\n@end\n"
                             "@fragment\nvoid main() { COLOR0 = vec4(1.0); }\n@end\n";
    EXPECT_FALSE(shader.load(broken, false));
    EXPECT_FALSE(capture.boxes().empty());
    // The failed load leaves neither an effect nor a file name behind.
    EXPECT_EQ(shader.getEffect(), nullptr);
    EXPECT_TRUE(shader.getFileName().empty());

    ShaderMeshGeneric& mesh30 = static_cast<ShaderMeshGeneric&>(*getMeshShader(MeshShader30));
    capture.clear();
    // These arguments select the technique that the next line's comment calls TNonSkin.
    mesh30.selectTechnique(false, false, false, 0);
    EXPECT_FALSE(mesh30.begin(2));  // TNonSkin has passes 0 and 1
    EXPECT_TRUE(capture.contains("指定されたパスは不正です"));
    // A valid pass begins, and it must be paired with end.
    EXPECT_TRUE(mesh30.begin(1));
    mesh30.end();
}

TEST_F(MeshRender, ShadowMapSizeCountsZeroAsOne)
{
    ShaderMeshGeneric& shader = static_cast<ShaderMeshGeneric&>(*getMeshShader(MeshShader30));
    // With 0 counted as 1 and a 1024 map, half a texel is 0.5 / 1024 = 0.00048828125; the checks
    // below read those values back from the effect.
    shader.setShadowMapSize(0, 1024, 0.005f, 0.01f);
    d3dx::D3DXVECTOR4 param, offsets[2];
    ASSERT_TRUE(d3d9::SUCCEEDED(shader.getEffect()->GetVector(shader.param(ShaderMeshGeneric::ShadowParam), &param)));
    EXPECT_EQ(param.x, 1.0f);
    EXPECT_EQ(param.y, 1024.0f);
    ASSERT_TRUE(d3d9::SUCCEEDED(shader.getEffect()->GetValue(shader.param(ShaderMeshGeneric::ShadowMapFetchOffset),
                                                             offsets, sizeof offsets)));
    // The first offset's x is -0.5 and its y is minus half a texel; the second offset's w is plus
    // half a texel.
    EXPECT_EQ(offsets[0].x, -0.5f);
    EXPECT_EQ(offsets[0].y, -0.00048828125f);
    EXPECT_EQ(offsets[1].w, 0.00048828125f);
}

TEST_F(MeshRender, BlendOperationsSetEveryFactorTheyUse)
{
    d3d9::IDirect3DDevice9* device = RenderDevice::device;
    const struct {
        s32 blendOp;
        d3d9::DWORD source;
        d3d9::DWORD destination;
    } cases[] = {{1, d3d9::D3DBLEND_SRCALPHA, d3d9::D3DBLEND_INVSRCALPHA},
                 {2, d3d9::D3DBLEND_SRCALPHA, d3d9::D3DBLEND_ONE},
                 {3, d3d9::D3DBLEND_ONE, d3d9::D3DBLEND_ONE},
                 {4, d3d9::D3DBLEND_ONE, d3d9::D3DBLEND_INVSRCALPHA}};
    for (const auto& c : cases) {
        // Both factors are preset to values no blend operation uses, so each case shows
        // drawPassList writing both of them.
        device->SetRenderState(d3d9::D3DRS_SRCBLEND, d3d9::D3DBLEND_DESTCOLOR);
        device->SetRenderState(d3d9::D3DRS_DESTBLEND, d3d9::D3DBLEND_ZERO);
        TagMesh tag;  // a mesh tag without a mesh: reported, nothing drawn
        Node node;
        tag.appendInstance(&node);
        tag.blendOp = c.blendOp;
        std::vector<TagBase*> list = {&tag};
        PassView context;
        // Each draw reports the tag that has no mesh, so captured output is cleared per case.
        capture.clear();
        drawPassList(context, list);
        d3d9::DWORD source = 0, destination = 0;
        device->GetRenderState(d3d9::D3DRS_SRCBLEND, &source);
        device->GetRenderState(d3d9::D3DRS_DESTBLEND, &destination);
        EXPECT_EQ(source, c.source) << c.blendOp;
        EXPECT_EQ(destination, c.destination) << c.blendOp;
    }
}

TEST_F(MeshRender, PrimitivesWithoutTheirResourcesAndEmptyGridsDrawNothing)
{
    // Primitives before their resources exist: every kind is skipped.
    View view;
    // The primitive pass is begun before any effect or font exists, so each drawTag below has to
    // skip its kind.
    prim::beginDraw(view);
    prim::Sphere sphere;
    sphere.sphere = mathUtil::Sphere(math::Vector3(0, 0, -10), 1.0f);
    prim::String2D text;
    text.text = "x";
    for (s32 kind : {PrimSphere, PrimString2D}) {
        TagPrimitive tag;
        tag.kind = kind;
        tag.payload = kind == PrimSphere ? static_cast<prim::Param*>(&sphere) : &text;
        prim::drawTag(tag, view);
    }
    EXPECT_FALSE(prim::hasEffect());
    EXPECT_FALSE(prim::hasFont(0));

    // A grid without cells records only its axes.
    ASSERT_TRUE(CommandPump::instance().init(2, 64 * 1024, true));
    // Debug primitives are enabled so that drawDebugGrid records into the current command buffer.
    setNoWait(1);
    setEnableDebugPrimitive(1);
    ASSERT_TRUE(begin());
    GridSettings& grid = resetGridSettings();
    grid.cellsX = 0;
    grid.cellsZ = 0;
    drawDebugGrid();
    // With zero cells the grid records three primitives, its axes.
    EXPECT_EQ(getCurrentCommandBuffer()->primitives().size(), 3u);
    for (TagPrimitive* tag : getCurrentCommandBuffer()->primitives()) {
        const auto* line = static_cast<const prim::Line3D*>(tag->payload);
        // The line ends must stay finite even though the cell counts are zero.
        EXPECT_TRUE(std::isfinite(line->end.x) && std::isfinite(line->end.z));
    }
    // The defaults are restored so later tests get the usual grid.
    resetGridSettings();
    end();
    CommandPump::instance().destroyBuffers();
    setNoWait(0);
}

TEST_F(MeshRender, PassFiveStillSeesTheFramesCopyTargets)
{
    module::Mesh* mesh = module::createMesh(1, 3, false, false);
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(CommandPump::instance().init(2, 256 * 1024, false));
    // The pump must be running before begin and end hand the frame over, and fetch returns the
    // finished buffer.
    CommandPump::instance().runFlag.store(1);
    setNoWait(1);
    // The hook makes buffer->draw go through drawFrame, the full frame path.
    setFrameDrawHook(drawFrame);
    task::Camera* camera = new task::Camera();
    camera->makeCurrent(0, 0);
    // Two frames are drawn so the pass-5 request also runs on a frame that follows an earlier
    // drawn frame.
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(begin());
        const math::Matrix world;
        // The fifth argument, 5, puts the instance in pass five.
        requestMeshInstance(mesh, nullptr, &world, nullptr, 5, nullptr, 0);
        ASSERT_TRUE(end());
        CommandBuffer* buffer = CommandPump::instance().fetch();
        ASSERT_NE(buffer, nullptr);
        capture.clear();
        buffer->draw();
        // Any failed check during a frame's draw fails the test and prints the captured text.
        EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
    }
    // Cleanup undoes the setup in reverse: camera, hook, pump, buffers, then wait mode.
    setViewCamera(0, nullptr);
    camera->release();
    setFrameDrawHook(nullptr);
    CommandPump::instance().runFlag.store(0);
    CommandPump::instance().destroyBuffers();
    setNoWait(0);
    mesh->release();
}

// A frame lacking one of its renderers is not drawn at all (it would quietly
// lose that step); the piece is named once, and a whole set draws again.
TEST_F(MeshRender, AFrameLackingARendererIsNotDrawnAndNamesItOnce)
{
    ASSERT_TRUE(CommandPump::instance().init(2, 256 * 1024, false));
    CommandPump::instance().runFlag.store(1);
    setNoWait(1);
    setFrameDrawHook(drawFrame);
    task::Camera* camera = new task::Camera();
    camera->makeCurrent(0, 0);
    const FrameRenderers whole = frameRenderers();
    FrameRenderers lacking = whole;
    // The copy lacks only the shadow renderer.
    lacking.shadows = nullptr;
    const auto drawOneFrame = [&] {
        // The trace is cleared per frame, so each BeginScene check looks at one frame.
        d3d9::trace::clear();
        ASSERT_TRUE(begin());
        ASSERT_TRUE(end());
        CommandBuffer* buffer = CommandPump::instance().fetch();
        ASSERT_NE(buffer, nullptr);
        buffer->draw();
    };
    d3d9::trace::enable(true);
    setFrameRenderers(lacking);
    capture.clear();
    for (int frame = 0; frame < 2; ++frame) {
        drawOneFrame();
        // Neither incomplete frame begins a scene.
        EXPECT_FALSE(d3d9::trace::containsPrefix("BeginScene")) << frame;
    }
    // Over both frames the missing renderer is reported exactly once.
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"描画部品が登録されていません:ShadowRenderer"});

    setFrameRenderers(whole);
    drawOneFrame();
    // Restoring the complete set lets frames draw again.
    EXPECT_TRUE(d3d9::trace::containsPrefix("BeginScene"));
    d3d9::trace::enable(false);
    setViewCamera(0, nullptr);
    camera->release();
    setFrameDrawHook(nullptr);
    CommandPump::instance().runFlag.store(0);
    CommandPump::instance().destroyBuffers();
    setNoWait(0);
}

TEST_F(MeshRender, MissingDefaultTexturesFallBackToOneOfTheirKind)
{
    qetest::TempFolder folder;
    std::filesystem::create_directories(folder.path() + "system/texture");
    // Only the white and environment defaults are copied, so the other default textures are
    // missing from the new root.
    for (const char* name : {"default_white.dds", "default_env.dds"}) {
        std::filesystem::copy_file(std::string(QE_MESH_RESOURCE) + "system/texture/" + name,
                                   folder.path() + "system/texture/" + name);
    }
    // The mesh renderer is shut down before its resource root is swapped.
    termMeshRenderer();
    resources->term();
    ASSERT_TRUE(resources->initWithRoot(folder.path().c_str()));
    capture.clear();
    system::Shader* shader = new system::Shader();
    EXPECT_TRUE(shader->init(&engineInitParams()));
    // Five failed checks are expected for the textures that are absent from the folder.
    EXPECT_EQ(capture.failedChecks().size(), 5u);
    module::Texture* white = shader->getDefault(system::Shader::White);
    ASSERT_NE(white, nullptr);
    // The missing 2D defaults fall back to the white texture, and the missing water environment
    // map falls back to the cube environment map.
    EXPECT_EQ(shader->getDefault(system::Shader::Normal), white);
    EXPECT_EQ(shader->getDefault(system::Shader::Black), white);
    module::Texture* env = shader->getDefault(system::Shader::Env);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->getKind(), module::Texture::KindCube);
    EXPECT_EQ(shader->getDefault(system::Shader::EnvWater), env);
    delete shader;
    resources->term();
    // The real root and the mesh renderer are restored so TearDown's termMeshRenderer has
    // something to shut down.
    ASSERT_TRUE(resources->initWithRoot(QE_MESH_RESOURCE));
    ASSERT_TRUE(initMeshRenderer(engineInitParams()));
}

}  // namespace

