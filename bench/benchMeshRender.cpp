// The frame draw's render-thread cost for 5,000 mesh instances (500 meshes,
// 20 materials, half skinned) against a plain loop that issues the same
// effect draws (same programs, parameters and textures) straight through the
// Direct3D layer; and the main thread's cost of recording that frame as a
// share of the 16.67 ms frame budget.
#include "benchRatio.h"

#include "modelgenDevice.h"
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeLight.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderMesh.h"
#include "qeRenderPass.h"
#include "qeRenderRequest.h"
#include "qeResource.h"
#include "qeShaderSystem.h"

#include <cstdio>
#include <cstring>
#include <vector>

using namespace qe;

namespace {

constexpr int MeshCount = 500;
constexpr int MaterialCount = 20;
constexpr int InstanceCount = 5000;
constexpr double FrameBudgetSeconds = 1.0 / 60.0;

std::vector<module::Mesh*> g_meshes;
std::vector<module::Material*> g_materials;
std::vector<math::Matrix> g_worlds;
math::Matrix g_palette[40];
task::Camera* g_camera = nullptr;

// A small box; skinned meshes bind every vertex to joint 0.
module::Mesh* makeBox(bool skinned, int seed)
{
    module::Mesh* mesh = module::createMesh(12, 8, skinned, false);
    if (!mesh) return nullptr;
    void* data = nullptr;
    mesh->lockVertexBuffer(0, &data);
    const u32 stride = mesh->bytesPerVertex;
    std::memset(data, 0, size_t(stride) * 8);
    for (u32 v = 0; v < 8; ++v) {
        auto* vertex = static_cast<u8*>(data) + v * stride;
        const f32 size = 4.0f + f32(seed % 7);
        const f32 position[3] = {(v & 1) ? size : -size, (v & 2) ? size : -size, (v & 4) ? size : -size};
        std::memcpy(vertex, position, sizeof position);
        const u32 normalAt = skinned ? 28 : 12;
        const f32 normal[3] = {position[0], position[1], position[2]};
        std::memcpy(vertex + normalAt, normal, sizeof normal);
        if (skinned) {
            const f32 weights[3] = {1.0f, 0.0f, 0.0f};
            std::memcpy(vertex + 12, weights, sizeof weights);
        }
    }
    mesh->unlockVertexBuffer();
    mesh->lockIndexBuffer(0, &data);
    const u16 indices[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                             2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    std::memcpy(data, indices, sizeof indices);
    mesh->unlockIndexBuffer();
    if (skinned) mesh->skin = new std::vector<module::Mesh::SkinEntry>(1);
    return mesh;
}

void recordFrame()
{
    for (int i = 0; i < InstanceCount; ++i) {
        module::Mesh* mesh = g_meshes[i % MeshCount];
        const mathUtil::Sphere sphere(math::Vector3(0.0f, 0.0f, 0.0f), 12.0f);
        render::requestMeshInstance(mesh, g_materials[i % MaterialCount], &g_worlds[i],
                                    mesh->skin ? g_palette : nullptr, 0, &sphere, 0);
    }
    render::CommandBuffer* buffer = render::getCurrentCommandBuffer();
    auto* sun = buffer->construct<render::DirLightParam>();
    sun->colour = ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
    buffer->pushMainLight(sun);
    auto* ambient = buffer->construct<render::AmbientLightParam>();
    buffer->pushAmbientLight(ambient);
}

// One recorded frame handed over as the render thread would take it.
render::CommandBuffer* recordAndFetch()
{
    if (!render::begin()) return nullptr;
    recordFrame();
    render::end();
    return render::CommandPump::instance().fetch();
}

// The instances the frame draw keeps after culling (its last frame).
u32 visibleInstances()
{
    render::CommandBuffer* buffer = recordAndFetch();
    if (!buffer) return 0;
    render::drawFrame(buffer, buffer->viewCopy(0));
    u32 visible = 0;
    for (const render::TagBase* tag : buffer->passList(0)) visible += tag->visibleCount;
    return visible;
}

void frameDraw(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        render::CommandBuffer* buffer = recordAndFetch();
        state.ResumeTiming();
        if (!buffer) {
            state.SkipWithError("no command buffer");
            break;
        }
        render::drawFrame(buffer, buffer->viewCopy(0));
        render::RenderDevice::device->Present(nullptr, nullptr, nullptr, nullptr);
    }
}

// The same draws without the frame draw: per instance the technique, the
// transforms, material, lights and textures set straight on the effect, one
// pass and the mesh's subset.
void plainEffectLoop(benchmark::State& state)
{
    d3d9::IDirect3DDevice9* device = render::RenderDevice::device;
    auto& shader = static_cast<render::ShaderMeshGeneric&>(*render::getMeshShader(render::MeshShader30));
    d3dx::ID3DXEffect* effect = shader.getEffect();
    module::Texture* white = render::getDefaultTexture(system::Shader::White);
    module::Texture* normal = render::getDefaultTexture(system::Shader::Normal);
    module::Texture* env = render::getDefaultTexture(system::Shader::Env);
    render::View view;
    view.param.view = g_camera->view;
    view.param.projection = g_camera->projection;
    using P = render::ShaderMeshGeneric;
    for (auto _ : state) {
        device->BeginScene();
        device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET | d3d9::D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        for (int i = 0; i < InstanceCount; ++i) {
            module::Mesh* mesh = g_meshes[i % MeshCount];
            const module::Material* material = g_materials[i % MaterialCount];
            effect->SetTechnique(shader.technique(mesh->skin ? P::TSkin : P::TNonSkin));
            const math::Matrix& world = g_worlds[i];
            const math::Matrix worldView = world * view.param.view;
            effect->SetMatrix(shader.param(P::World), &world);
            effect->SetMatrix(shader.param(P::WorldView), &worldView);
            const math::Matrix wvp = worldView * view.param.projection;
            effect->SetMatrix(shader.param(P::WorldViewProj), &wvp);
            effect->SetMatrix(shader.param(P::View), &view.param.view);
            effect->SetMatrix(shader.param(P::Proj), &view.param.projection);
            const d3dx::D3DXVECTOR4 diffuse(material->param.diffuse.r, material->param.diffuse.g,
                                            material->param.diffuse.b, material->param.diffuse.a);
            effect->SetVector(shader.param(P::MaterialDiffuse), &diffuse);
            effect->SetVector(shader.param(P::LightDirectionColor), &diffuse);
            effect->SetTexture(effect->GetParameterByName(nullptr, "TexDiffuse"), white->getTexture());
            effect->SetTexture(effect->GetParameterByName(nullptr, "TexNormal"), normal->getTexture());
            effect->SetTexture(effect->GetParameterByName(nullptr, "TexEnv"), env->getTexture());
            if (mesh->skin) effect->SetMatrixArray(shader.param(P::MatrixPalette), g_palette, 40);
            d3d9::UINT passes = 0;
            effect->Begin(&passes, 0);
            effect->BeginPass(0);
            mesh->mesh->DrawSubset(0);
            effect->EndPass();
            effect->End();
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
}

void recordOnMainThread(benchmark::State& state)
{
    for (auto _ : state) {
        if (!render::begin()) {
            state.SkipWithError("no free command buffer");
            break;
        }
        recordFrame();
        render::end();
        state.PauseTiming();
        render::CommandPump::instance().fetch();  // the render thread's hand-back, not measured
        state.ResumeTiming();
    }
}

BENCHMARK(frameDraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(plainEffectLoop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(recordOnMainThread)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

bool setUp()
{
    engineInitParams().backBufferWidth = 320;
    engineInitParams().backBufferHeight = 240;
    if (!modelgen::startDevice()) return false;
    auto* resources = new system::Resource();
    if (!resources->initWithRoot(QE_BENCH_RESOURCE)) return false;
    render::setDeviceCaps({3, 4, 0, 0});
    render::setShaderModel(3);
    render::setEnableHWInstancing(true);
    if (!render::initMeshRenderer(engineInitParams())) return false;
    for (int i = 0; i < MeshCount; ++i) g_meshes.push_back(makeBox(i % 2 == 1, i));
    for (int i = 0; i < MaterialCount; ++i) {
        auto* material = new module::Material();
        material->param.diffuse = ColorFloat(0.3f + 0.03f * i, 0.5f, 0.9f - 0.03f * i, 1.0f);
        g_materials.push_back(material);
    }
    for (int i = 0; i < InstanceCount; ++i) {
        math::Matrix world;
        world._41 = f32(i % 100) * 20.0f - 1000.0f;
        world._42 = f32((i / 100) % 10) * 20.0f - 100.0f;
        world._43 = -f32(i / 1000) * 40.0f - 300.0f;
        g_worlds.push_back(world);
    }
    render::CommandPump& pump = render::CommandPump::instance();
    if (!pump.init(2, 16 * 1024 * 1024, false)) return false;
    pump.runFlag.store(1);
    pump.waitForNewer.store(0);
    render::setNoWait(1);
    g_camera = new task::Camera();
    g_camera->eye = math::Vector3(0.0f, 0.0f, 2600.0f);  // every instance in view: nothing culled
    g_camera->target = math::Vector3(0.0f, 0.0f, -300.0f);
    g_camera->farZ = 10000.0f;
    g_camera->buildViewProjection();
    g_camera->makeCurrent(0, 0);
    return recordAndFetch() != nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    diag::Capture quiet;
    return bench::runRatios(argc, argv, "benchMeshRender", setUp, [](const bench::RatioReporter& reporter) {
        const double frame = reporter.median("frameDraw");
        const double plain = reporter.median("plainEffectLoop");
        const double record = reporter.median("recordOnMainThread");
        if (frame > 0.0 && plain > 0.0) {
            std::printf("instances visible in the recorded frame: %u of %d\n", visibleInstances(), InstanceCount);
            std::printf("frame draw / plain effect loop, %d instances: %.3f (goal <= 1.5)\n", InstanceCount,
                        frame / plain);
        }
        if (record > 0.0) {
            std::printf("recording %d instances: %.1f%% of the 16.67 ms frame (goal <= 10%%)\n", InstanceCount,
                        100.0 * record / 1000.0 / FrameBudgetSeconds);
        }
        return 0;
    });
}
