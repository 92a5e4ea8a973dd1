// The frame draw's render-thread cost for 5,000 mesh instances (500 meshes,
// 20 materials, half skinned) against a hand-written raw GL renderer of the
// same frame (same programs, uniforms and textures, each set as often as such
// a renderer needs); and the main thread's cost of recording that frame as a
// share of the 16.67 ms frame budget. Both draws end with glFinish, so each
// pays for the drawing it asked for.
#include "benchRatio.h"

#include "d3d9Internal.h"

#include "modelgenDevice.h"
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeEngineSystems.h"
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
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

using namespace qe;

namespace {

// Times the frame draw of 5,000 box instances against a hand-written GL loop that uses the same
// programs, and times the main thread's recording of that frame. setUp builds the meshes,
// materials, world matrices, command pump and camera, then draws one warm-up frame so that every
// GL object exists before RawMeshRenderer::init copies programs, uniform values and texture
// bindings out of the layer's state. recordFrame is the shared recording step: frameDraw records
// untimed and times the draw, while recordOnMainThread does the reverse. The raw renderer marks
// the layer's cached GL state invalid after each frame, so frameDraw runs that follow it rebind
// everything they use.
constexpr int kMeshCount = 500;
constexpr int kMaterialCount = 20;
// 5,000 / 500 gives each mesh 10 instances. Since 500 is a multiple of 20, instance i's material i
// % 20 always equals (i % 500) % 20, so mesh m always carries material m % 20.
constexpr int kInstanceCount = 5000;
constexpr double kFrameBudgetSeconds = 1.0 / 60.0;

std::vector<module::Mesh*> g_meshes;
std::vector<module::Material*> g_materials;
std::vector<math::Matrix> g_worlds;
math::Matrix g_palette[40];
task::Camera* g_camera = nullptr;

// A small box; skinned meshes bind every vertex to joint 0.
module::Mesh* makeBox(bool skinned, int seed)
{
    // The box has 8 corners and 12 triangles, the 36 indices written below; the draws use
    // faceCount * 3 as their index count.
    module::Mesh* mesh = module::createMesh(12, 8, skinned, false);
    if (!mesh) return nullptr;
    void* data = nullptr;
    mesh->lockVertexBuffer(0, &data);
    const u32 stride = mesh->bytesPerVertex;
    // Zeroing the whole block leaves every byte that the loop does not write at zero.
    std::memset(data, 0, size_t(stride) * 8);
    for (u32 v = 0; v < 8; ++v) {
        auto* vertex = static_cast<u8*>(data) + v * stride;
        // The half extent runs from 4 to 10, taken from seed % 7; seed 10 gives 4 + 3 = 7.
        const f32 size = 4.0f + f32(seed % 7);
        // Bits 0, 1 and 2 of v pick the signs of x, y and z. For example v = 5 (binary 101) gives
        // (+size, -size, +size).
        const f32 position[3] = {(v & 1) ? size : -size, (v & 2) ? size : -size, (v & 4) ? size : -size};
        std::memcpy(vertex, position, sizeof position);
        // Position fills bytes 0 to 11 of every vertex. A skinned vertex puts its three weights at
        // 12 to 23 and its normal at 28, while a plain vertex puts the normal straight after the
        // position. The normal is the corner's unnormalised direction.
        const u32 normalAt = skinned ? 28 : 12;
        const f32 normal[3] = {position[0], position[1], position[2]};
        std::memcpy(vertex + normalAt, normal, sizeof normal);
        if (skinned) {
            const f32 weights[3] = {1.0f, 0.0f, 0.0f};
            // Bytes 24 to 27 of a skinned vertex keep the zeros from the memset.
            std::memcpy(vertex + 12, weights, sizeof weights);
        }
    }
    mesh->unlockVertexBuffer();
    mesh->lockIndexBuffer(0, &data);
    const u16 indices[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                             2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    std::memcpy(data, indices, sizeof indices);
    mesh->unlockIndexBuffer();
    // A non-null skin is what marks a mesh as skinned. recordFrame, RawMeshRenderer and
    // useMaterial all test for it.
    if (skinned) mesh->skin = new std::vector<module::Mesh::SkinEntry>(1);
    return mesh;
}

void recordFrame()
{
    // Instance i uses mesh i % 500 and material i % 20. For example, i = 1234 uses mesh 234 and
    // material 14.
    for (int i = 0; i < kInstanceCount; ++i) {
        module::Mesh* mesh = g_meshes[i % kMeshCount];
        const mathUtil::Sphere sphere(math::Vector3(0.0f, 0.0f, 0.0f), 12.0f);
        // Only skinned meshes get the 40-matrix palette. Plain meshes pass null.
        render::requestMeshInstance(mesh, g_materials[i % kMaterialCount], &g_worlds[i],
                                    mesh->skin ? g_palette : nullptr, 0, &sphere, 0);
    }
    // The lights go into the same current buffer after all the instances, in memory constructed by
    // that buffer.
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
    // begin fails when no command buffer is free. Callers then see null and stop.
    if (!render::begin()) return nullptr;
    recordFrame();
    render::end();
    return render::CommandPump::instance().fetch();
}

// The instances the frame draw keeps after culling (its last frame).
u32 visibleInstances()
{
    // This records and draws one more frame, then sums visibleCount over every tag in pass 0.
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
        // Recording and the hand-over stay outside the timing, so only drawFrame, glFinish and
        // Present are measured.
        state.PauseTiming();
        render::CommandBuffer* buffer = recordAndFetch();
        state.ResumeTiming();
        if (!buffer) {
            state.SkipWithError("no command buffer");
            break;
        }
        render::drawFrame(buffer, buffer->viewCopy(0));
        glFinish();  // the drawing asked for is paid for in the run, on both sides
        // Present is timed here, and RawMeshRenderer::frame also presents inside its timed run, so
        // both sides pay for it.
        render::RenderDevice::device->Present(nullptr, nullptr, nullptr, nullptr);
    }
}

// The floor: a hand-written GL renderer of the same frame with the same
// programs (the mesh effect's, as the layer built them), uniforms, textures
// and buffers. Values that hold for the frame go to each program once, a
// material's once per material, transforms (and a skinned mesh's palette)
// per draw: one draw per instance, as the frame draw issues them.
class RawMeshRenderer {
public:
    bool init()
    {
        device_ = render::RenderDevice::device;
        auto& shader = static_cast<render::ShaderMeshGeneric&>(*render::getMeshShader(render::MeshShader30));
        using P = render::ShaderMeshGeneric;
        d3d9::detail::DeviceCore& core = d3d9::detail::coreOf(device_);
        // The layer's GL context must be taken for drawing before any direct GL call below.
        if (!core.acquireForDraw()) return false;
        d3d9::D3DSURFACE_DESC target = {};
        d3d9::IDirect3DSurface9* back = nullptr;
        // The back buffer's size (320x240 from setUp) sets both the viewport and the size of the
        // private depth surface.
        if (d3d9::FAILED(device_->GetBackBuffer(0, 0, d3d9::D3DBACKBUFFER_TYPE_MONO, &back))) return false;
        back->GetDesc(&target);
        back->Release();
        viewport_ = {0, 0, target.Width, target.Height, 0.0f, 1.0f};
        if (d3d9::FAILED(device_->CreateDepthStencilSurface(target.Width, target.Height, d3d9::D3DFMT_D24S8,
                                                      d3d9::D3DMULTISAMPLE_NONE, 0, d3d9::TRUE, &depth_, nullptr)))
            return false;
        // Textures the frame draw left on the units (every material uses the defaults here).
        for (GLuint unit = 0; unit < 8; ++unit) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &textures2d_[unit]);
            glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &texturesCube_[unit]);
        }
        // glActiveTexture above changed the active unit behind the layer's back, so its cached
        // unit is marked unknown.
        core.activeUnit = ~0u;
        // Pass 0 of each technique is enough to obtain the program the layer builds for plain
        // meshes and the one it builds for skinned meshes.
        if (!capture(shader, shader.technique(P::TNonSkin), 0, &plain_) ||
            !capture(shader, shader.technique(P::TSkin), 0, &skinned_))
            return false;
        // Each mesh gets one VAO. Its attributes point at the captured program's locations, with
        // the stride taken from the mesh. The element-buffer binding is stored in the VAO as well.
        for (module::Mesh* mesh : g_meshes) {
            const bool skin = mesh->skin != nullptr;
            const ProgramUse& use = skin ? skinned_ : plain_;
            GLuint vao = 0;
            glGenVertexArrays(1, &vao);
            glBindVertexArray(vao);
            glBindBuffer(GL_ARRAY_BUFFER, mesh->vertexBuffer->store().gl);
            const d3d9::D3DVERTEXELEMENT9* e = skin ? module::skinnedVertexDeclaration() : module::plainVertexDeclaration();
            // A declaration ends at the element whose Stream is 0xFF.
            for (; e->Stream != 0xFF; ++e) pointAttribute(*use.program, *e, GLsizei(mesh->bytesPerVertex));
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->indexBuffer->store().gl);
            vaos_.push_back(vao);
        }
        // Rebinding the layer's own VAO and invalidating its vertex cache makes the next frame
        // draw set its vertex state again.
        glBindVertexArray(core.vao);
        core.invalidateVertexState();
        return true;
    }

    // inRequestOrder: the draws in the order the frame was recorded (program
    // and material changing from one instance to the next, as the frame draw
    // issues them) instead of grouped by material.
    void frame(bool inRequestOrder)
    {
        d3d9::detail::DeviceCore& core = d3d9::detail::coreOf(device_);
        // The frame draw's depth-stencil is its own and gone after the frame: this one is alike.
        d3d9::IDirect3DSurface9* previousDepth = nullptr;
        // The layer's depth surface is saved so it can be put back at the end. Get adds a
        // reference, which is released once it has been restored.
        device_->GetDepthStencilSurface(&previousDepth);
        device_->SetDepthStencilSurface(depth_);
        device_->BeginScene();
        device_->SetViewport(&viewport_);
        device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET | d3d9::D3DCLEAR_ZBUFFER, 0, 1.0f, 0);  // binds the target
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        const math::Matrix& view = g_camera->view;
        const math::Matrix& projection = g_camera->projection;
        // Per-frame uniforms are uploaded once per program per frame, not once per draw.
        for (ProgramUse* use : {&plain_, &skinned_}) {
            glUseProgram(use->program->name());
            upload(use->perFrame);
        }
        // Textures are bound once per frame for both programs, because every material uses the
        // same default maps.
        for (ProgramUse* use : {&plain_, &skinned_}) {
            for (const Texture& t : use->textures) {  // every material has the default maps here
                glActiveTexture(GL_TEXTURE0 + t.unit);
                glBindTexture(t.target, t.name);
            }
        }
        // In request order, consecutive instances have different materials (i % 20), so
        // glUseProgram and a material upload happen before all 5,000 draws.
        if (inRequestOrder) {
            for (int i = 0; i < kInstanceCount; ++i) {
                const int mesh = i % kMeshCount;
                ProgramUse& use = useMaterial(i % kMaterialCount);
                glBindVertexArray(vaos_[size_t(mesh)]);
                setTransform(use, g_worlds[size_t(i)], view, projection);
                if (g_meshes[size_t(mesh)]->skin) glUniformMatrix4fv(use.palette, 40, GL_TRUE, &g_palette[0]._11);
                glDrawElements(GL_TRIANGLES, GLsizei(g_meshes[size_t(mesh)]->faceCount * 3), GL_UNSIGNED_SHORT, nullptr);
            }
        }
        // Grouped order switches material only 20 times. Material 3, for example, draws meshes 3,
        // 23, …, 483 (25 meshes), each with 10 instances at i = mesh, mesh + 500, …, which makes
        // 250 draws per material and 5,000 in all.
        for (int m = 0; m < kMaterialCount && !inRequestOrder; ++m) {
            // Mesh m is the first mesh carrying material m, so its skin flag holds for the whole
            // group.
            const bool skin = g_meshes[m]->skin != nullptr;  // meshes of one material are all alike
            ProgramUse& use = useMaterial(m);
            for (int mesh = m; mesh < kMeshCount; mesh += kMaterialCount) {
                glBindVertexArray(vaos_[size_t(mesh)]);
                const GLsizei indices = GLsizei(g_meshes[size_t(mesh)]->faceCount * 3);
                for (int i = mesh; i < kInstanceCount; i += kMeshCount) {
                    setTransform(use, g_worlds[size_t(i)], view, projection);
                    if (skin) glUniformMatrix4fv(use.palette, 40, GL_TRUE, &g_palette[0]._11);
                    glDrawElements(GL_TRIANGLES, indices, GL_UNSIGNED_SHORT, nullptr);
                }
            }
        }
        // Hand the context back to the layer as it left it.
        glBindVertexArray(core.vao);
        // Every cache the layer keeps (vertex state, program, raster state, active unit, bound
        // textures) is marked invalid. Otherwise the frame draw would skip binds it believes are
        // still in place.
        core.invalidateVertexState();
        core.programValid = false;
        core.rasterStateValid = false;
        core.activeUnit = ~0u;
        for (auto& bound : core.boundTextures) bound.valid = false;
        device_->EndScene();
        device_->SetDepthStencilSurface(previousDepth);
        if (previousDepth) previousDepth->Release();
        // Finishing here, as frameDraw does, makes each frame pay for its own drawing before
        // Present.
        glFinish();
        device_->Present(nullptr, nullptr, nullptr, nullptr);
    }

private:
    struct Uniform {
        GLint location;
        GLenum type;
        GLsizei count;
        // Each element takes as many floats as its type needs, laid out one element after another.
        std::vector<f32> values;  // as GL keeps them (matrices by column)
    };
    struct Texture {
        GLuint unit;
        GLenum target;
        GLuint name;
    };
    // capture fills one ProgramUse per program. A transform location stays -1 when the program
    // lacks that uniform, and GL ignores uploads to -1.
    struct ProgramUse {
        std::shared_ptr<d3d9::detail::Program> program;
        std::vector<Uniform> perFrame, perMaterial;
        std::vector<Texture> textures;
        // This is the index of the MaterialDiffuse uniform within perMaterial.
        size_t diffuseAt = 0;
        GLint world = -1, worldInverse = -1, worldView = -1, worldViewProj = -1, palette = -1;
    };

    // The material's program in use with the material's values.
    ProgramUse& useMaterial(int m)
    {
        // Material m's program follows mesh m's skin flag, since mesh m always carries material m.
        ProgramUse& use = g_meshes[size_t(m)]->skin ? skinned_ : plain_;  // meshes of one material are all alike
        glUseProgram(use.program->name());
        const ColorFloat& diffuse = g_materials[size_t(m)]->param.diffuse;
        const f32 diffuseValue[4] = {diffuse.r, diffuse.g, diffuse.b, diffuse.a};
        // Only the diffuse slot is replaced. The other per-material uniforms keep the values
        // captured from the warm-up frame.
        std::memcpy(use.perMaterial[use.diffuseAt].values.data(), diffuseValue, sizeof diffuseValue);
        upload(use.perMaterial);
        return use;
    }

    // The program of one technique's pass and the values the frame draw gave it.
    bool capture(render::ShaderMeshGeneric& shader, d3dx::D3DXHANDLE technique, d3d9::UINT pass, ProgramUse* use)
    {
        d3dx::ID3DXEffect* effect = shader.getEffect();
        effect->SetTechnique(technique);
        d3d9::UINT passes = 0;
        // Beginning the pass makes the layer bind that pass's program, which is then read from the
        // core state before the pass ends.
        effect->Begin(&passes, 0);
        effect->BeginPass(pass);
        use->program = d3d9::detail::coreOf(device_).state.program;
        effect->EndPass();
        effect->End();
        // A missing program, or one with GL name 0, fails init.
        if (!use->program || use->program->name() == 0) return false;
        const GLuint program = use->program->name();
        GLint count = 0;
        glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
        for (GLint i = 0; i < count; ++i) {
            char buffer[128] = {};
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(program, GLuint(i), sizeof buffer, nullptr, &size, &type, buffer);
            std::string name = buffer;
            // An array uniform is reported as, for example, "MatrixPalette[0]". Cutting it at the
            // bracket gives the base name that the comparisons below use.
            if (const size_t bracket = name.find('['); bracket != std::string::npos) name.resize(bracket);
            const GLint location = glGetUniformLocation(program, name.c_str());
            // The sampler's unit is read from the program. The texture bound to it is the one init
            // saved for that unit and target.
            if (type == GL_SAMPLER_2D || type == GL_SAMPLER_CUBE) {
                GLint unit = 0;
                glGetUniformiv(program, location, &unit);
                const bool cube = type == GL_SAMPLER_CUBE;
                use->textures.push_back({GLuint(unit), cube ? GLenum(GL_TEXTURE_CUBE_MAP) : GLenum(GL_TEXTURE_2D),
                                         GLuint(cube ? texturesCube_[unit & 7] : textures2d_[unit & 7])});
                continue;
            }
            if (name == "World") use->world = location;
            else if (name == "WorldInverse") use->worldInverse = location;
            else if (name == "WorldView") use->worldView = location;
            else if (name == "WorldViewProj") use->worldViewProj = location;
            else if (name == "MatrixPalette") use->palette = location;
            else {
                Uniform uniform{location, type, size, {}};
                // Floats per element: for example, a vec3 array of size 4 keeps 12 floats.
                const int floats = type == GL_FLOAT_MAT4 ? 16 : type == GL_FLOAT_VEC4 ? 4 : type == GL_FLOAT_VEC3 ? 3
                                                            : type == GL_FLOAT_VEC2 ? 2 : 1;
                uniform.values.resize(size_t(floats) * size_t(size));
                for (GLint element = 0; element < size; ++element) {
                    // Array elements are read one by one through their "name[i]" locations.
                    const GLint at = size > 1 ? glGetUniformLocation(program, (name + "[" + std::to_string(element) + "]").c_str())
                                              : location;
                    f32* out = uniform.values.data() + size_t(element) * size_t(floats);
                    // Int and bool values are kept as floats and turned back into ints by upload.
                    if (type == GL_INT || type == GL_BOOL) {
                        GLint value = 0;
                        glGetUniformiv(program, at, &value);
                        *out = f32(value);
                    } else {
                        glGetUniformfv(program, at, out);
                    }
                }
                // Names starting with "Material", plus the four listed names, are uploaded per
                // material. All other uniforms are uploaded once per frame.
                const bool material = name.rfind("Material", 0) == 0 || name == "SpecularPower" ||
                                      name == "NormalMapFactor" || name == "TexScroll" || name == "FresnelParam";
                if (name == "MaterialDiffuse") use->diffuseAt = use->perMaterial.size();
                (material ? use->perMaterial : use->perFrame).push_back(std::move(uniform));
            }
        }
        return true;
    }

    static void upload(const std::vector<Uniform>& uniforms)
    {
        for (const Uniform& u : uniforms) {
            const f32* v = u.values.data();
            switch (u.type) {
            // The captured values are already in GL's order, so they are not transposed here.
            case GL_FLOAT_MAT4: glUniformMatrix4fv(u.location, u.count, GL_FALSE, v); break;
            case GL_FLOAT_VEC4: glUniform4fv(u.location, u.count, v); break;
            case GL_FLOAT_VEC3: glUniform3fv(u.location, u.count, v); break;
            case GL_FLOAT_VEC2: glUniform2fv(u.location, u.count, v); break;
            case GL_INT:
            // Only the first element of an int or bool uniform is set.
            case GL_BOOL: glUniform1i(u.location, GLint(*v)); break;
            default: glUniform1fv(u.location, u.count, v); break;
            }
        }
    }

    static void setTransform(const ProgramUse& use, const math::Matrix& world, const math::Matrix& view,
                             const math::Matrix& projection)
    {
        // The products follow the row-vector order world * view * projection. GL_TRUE on upload
        // transposes them for GL.
        const math::Matrix worldView = world * view;
        const math::Matrix worldViewProj = worldView * projection;
        math::Matrix inverse;
        // The inverse is computed on the CPU for every draw, as part of the raw loop's own cost.
        d3dx::D3DXMatrixInverse(&inverse, nullptr, &world);
        glUniformMatrix4fv(use.world, 1, GL_TRUE, &world._11);
        glUniformMatrix4fv(use.worldInverse, 1, GL_TRUE, &inverse._11);
        glUniformMatrix4fv(use.worldView, 1, GL_TRUE, &worldView._11);
        glUniformMatrix4fv(use.worldViewProj, 1, GL_TRUE, &worldViewProj._11);
    }

    static void pointAttribute(const d3d9::detail::Program& program, const d3d9::D3DVERTEXELEMENT9& e, GLsizei stride)
    {
        // An element that the program does not read has location -1 and gets no attribute.
        const GLint location = program.attribute(e.Usage, e.UsageIndex);
        if (location < 0) return;
        GLint size = 4;
        GLenum type = GL_FLOAT;
        GLboolean normalized = GL_FALSE;
        switch (e.Type) {
        case d3d9::D3DDECLTYPE_FLOAT1: size = 1; break;
        case d3d9::D3DDECLTYPE_FLOAT2: size = 2; break;
        case d3d9::D3DDECLTYPE_FLOAT3: size = 3; break;
        // The D3DCOLOR element uses GL_BGRA as its size, so its bytes are read in BGRA order and
        // normalised to 0 to 1.
        case d3d9::D3DDECLTYPE_D3DCOLOR: size = GL_BGRA; type = GL_UNSIGNED_BYTE; normalized = GL_TRUE; break;
        // UBYTE4 is four unnormalised bytes. An element of any other unlisted type defaults to
        // four floats.
        case d3d9::D3DDECLTYPE_UBYTE4: type = GL_UNSIGNED_BYTE; break;
        default: break;
        }
        glEnableVertexAttribArray(GLuint(location));
        glVertexAttribPointer(GLuint(location), size, type, normalized, stride, reinterpret_cast<const void*>(size_t(e.Offset)));
    }

    d3d9::IDirect3DDevice9* device_ = nullptr;
    d3d9::IDirect3DSurface9* depth_ = nullptr;
    d3d9::D3DVIEWPORT9 viewport_ = {};
    ProgramUse plain_, skinned_;
    std::vector<GLuint> vaos_;
    GLint textures2d_[8] = {}, texturesCube_[8] = {};
};

RawMeshRenderer* g_raw = nullptr;

// Grouped by material, as a hand-written renderer draws.
void rawGlLoop(benchmark::State& state)
{
    for (auto _ : state) g_raw->frame(false);
}

// In the frame's request order, as the frame draw issues them: what the
// order alone costs.
void rawGlLoopInRequestOrder(benchmark::State& state)
{
    for (auto _ : state) g_raw->frame(true);
}

void recordOnMainThread(benchmark::State& state)
{
    for (auto _ : state) {
        // With two command buffers in the pump, begin fails when neither is free. The run then
        // stops with an error.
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
BENCHMARK(rawGlLoop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(rawGlLoopInRequestOrder)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(recordOnMainThread)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

bool setUp()
{
    // llvmpipe rasterises on the calling thread: the figures do not depend on
    // how busy the other cores are.
    setenv("LP_NUM_THREADS", "0", 0);
    // init reads these back-buffer sizes for its viewport and depth surface.
    engineInitParams().backBufferWidth = 320;
    engineInitParams().backBufferHeight = 240;
    if (!modelgen::startDevice()) return false;
    auto* resources = new system::Resource();
    if (!resources->initWithRoot(QE_BENCH_RESOURCE)) return false;
    render::setDeviceCaps({3, 4, 0, 0});
    render::setShaderModel(3);
    render::setEnableHWInstancing(true);
    engine::installFrameRenderers();
    if (!render::initMeshRenderer(engineInitParams())) return false;
    // Odd-numbered meshes are skinned, which means odd-numbered materials are the skinned ones.
    for (int i = 0; i < kMeshCount; ++i) g_meshes.push_back(makeBox(i % 2 == 1, i));
    for (int i = 0; i < kMaterialCount; ++i) {
        auto* material = new module::Material();
        // Each material has a different diffuse colour. For example, i = 10 gives (0.6, 0.5, 0.6,
        // 1).
        material->param.diffuse = ColorFloat(0.3f + 0.03f * i, 0.5f, 0.9f - 0.03f * i, 1.0f);
        g_materials.push_back(material);
    }
    for (int i = 0; i < kInstanceCount; ++i) {
        math::Matrix world;
        // The translations form a grid: x runs from -1000 to 980, y from -100 to 80, and z from
        // -300 to -660. For example, i = 1234 sits at (-320, -60, -340).
        world._41 = f32(i % 100) * 20.0f - 1000.0f;
        world._42 = f32((i / 100) % 10) * 20.0f - 100.0f;
        world._43 = -f32(i / 1000) * 40.0f - 300.0f;
        g_worlds.push_back(world);
    }
    render::CommandPump& pump = render::CommandPump::instance();
    // The pump gets two command buffers of 16 MiB each.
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
    // One frame drawn: every program, buffer and texture exists in GL for the
    // hand-written renderer to take.
    render::CommandBuffer* warm = recordAndFetch();
    // Without a warm-up frame there is nothing for RawMeshRenderer to capture, so set-up fails.
    if (!warm) return false;
    render::drawFrame(warm, warm->viewCopy(0));
    render::RenderDevice::device->Present(nullptr, nullptr, nullptr, nullptr);
    g_raw = new RawMeshRenderer;
    return g_raw->init();
}

}  // namespace

int main(int argc, char** argv)
{
    // The driver allocates and frees large blocks at every flush; kept on the
    // heap, both sides run in the steady state a running game reaches.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    // With glibc, the top of the heap is returned to the system only once more than 512 MiB of it
    // is free.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    bench::initializeInterleaved(argc, argv);
    diag::Capture quiet;
    if (!setUp()) {
        std::fprintf(stderr, "benchMeshRender: set-up failed\n");
        return 1;
    }
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The medians are in milliseconds, matching the units registered for the benchmarks.
    const double frame = reporter.median("frameDraw");
    const double plain = reporter.median("rawGlLoop");
    const double record = reporter.median("recordOnMainThread");
    if (frame > 0.0 && plain > 0.0) {
        // visibleInstances runs after all the benchmarks, using one more recorded and drawn frame.
        std::printf("instances visible in the recorded frame: %u of %d\n", visibleInstances(), kInstanceCount);
        std::printf("frame draw / hand-written raw GL, %d instances: %.3f (goal <= 1.5)\n", kInstanceCount, frame / plain);
        const double ordered = reporter.median("rawGlLoopInRequestOrder");
        if (ordered > 0.0)
            std::printf("frame draw / raw GL drawing in the frame's request order: %.3f; that order / grouped: %.3f\n",
                        frame / ordered, ordered / plain);
    }
    if (record > 0.0) {
        // The median in milliseconds is converted to seconds and divided by 1/60 s. For example,
        // 0.5 ms gives 0.0005 / 0.016667 = 3%.
        std::printf("recording %d instances: %.1f%% of the 16.67 ms frame (goal <= 10%%)\n", kInstanceCount,
                    100.0 * record / 1000.0 / kFrameBudgetSeconds);
    }
    return 0;
}
