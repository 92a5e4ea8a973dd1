// The render thread's draw of one frame's effects (10,000 point sprites as
// quads and 2,000 screen sprites) through the effect renderer, against a
// hand-written GL renderer doing the same work: the same vertices, shader
// arithmetic, texture, target, and depth, stencil, blend and cull states,
// which it sets itself rather than inheriting them from the layer. Before
// timing, GL queries count the primitives and the samples passed on both
// sides; when they differ the sides do different work, and the benchmark
// stops with an error instead of printing a ratio. Both sides finish the GPU
// work (glFinish) in the timed region. Runs on the surfaceless device.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "benchRatio.h"
#include "qeCommandBuffer.h"
#include "qeEffectRender.h"
#include "qeEngine.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderTargetPool.h"
#include "qeResource.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace qe;
using namespace qe::render;
using namespace qe::render::effect;

namespace {

constexpr int kPointCount = 10000;
constexpr int kSpriteCount = 2000;
constexpr int kTargetWidth = 1280;
constexpr int kTargetHeight = 720;

struct Scene {
    system::Resource* resources = new system::Resource;
    CommandBuffer buffer;
    TagEffect* points = nullptr;
    TagEffect* sprites = nullptr;
    PassView view;
    std::vector<SpritePointElement> pointElements;
    std::vector<Sprite2DElem> spriteElements;
    // The GL objects the layer drew into and sampled, for the hand-written
    // side to use the same target and texture.
    GLuint target = 0;
    GLuint texture = 0;

    Scene()
    {
        // llvmpipe rasterises on the calling thread, so the figures do not
        // depend on how busy the other cores are.
        setenv("LP_NUM_THREADS", "0", 0);
        engineInitParams().renderWindow = 0;
        engineInitParams().backBufferWidth = kTargetWidth;
        engineInitParams().backBufferHeight = kTargetHeight;
        RenderDevice::create(0, false, true, false, 0, kTargetWidth, kTargetHeight);
        DeviceCaps caps;
        caps.pixelShaderMajor = 3;
        caps.simultaneousRenderTargets = 4;
        setDeviceCaps(caps);
        setShaderModel(3);
        resources->initWithRoot(QE_BENCH_RESOURCE);
        EffectRenderer::create();
        buffer.initDrawMemory(8 * 1024 * 1024);
        auto* param = new EffectParameter;
        points = requestEffectTag(*param, EffectSpritePoint, &buffer);
        sprites = requestEffectTag(*param, Effect2DSprite, &buffer);
        param->release();
        for (int i = 0; i < kPointCount; ++i) {
            SpritePointElement point;
            point.position = math::Vector3(static_cast<f32>(i % 100) * 0.02f - 1.0f,
                                           static_cast<f32>(i / 100) * 0.02f - 1.0f, 0.5f);
            point.size = 0.02f;
            pointElements.push_back(point);
            addEffectInstance(points, &point, &buffer);
        }
        for (int i = 0; i < kSpriteCount; ++i) {
            Sprite2DElem sprite;
            sprite.position[0] = static_cast<f32>(i % 80) / 80.0f;
            sprite.position[1] = static_cast<f32>(i / 80) / 25.0f;
            sprite.size[0] = sprite.size[1] = 0.01f;
            spriteElements.push_back(sprite);
            addEffectInstance(sprites, &sprite, &buffer);
        }
        points->visibleCount = points->instanceCount;
        sprites->visibleCount = sprites->instanceCount;
        // The scene the effects are drawn over: far away except for the left
        // third of the target, which is nearer than the points and hides
        // those behind it. Nothing writes depth afterwards, so every run sees
        // the same buffer.
        d3d9::IDirect3DDevice9* device = findDevice();
        device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET | d3d9::D3DCLEAR_ZBUFFER | d3d9::D3DCLEAR_STENCIL, 0, 1.0f, 0);
        const d3d9::RECT nearer = {0, 0, kTargetWidth / 3, kTargetHeight};
        device->Clear(1, &nearer, d3d9::D3DCLEAR_ZBUFFER, 0, 0.25f, 0);
        // Warm-up: programs built, textures and buffers realised, outside the runs.
        EffectRenderer::getInstance()->drawTag(*points, view);
        EffectRenderer::getInstance()->drawTag(*sprites, view);
        glFinish();
        GLint bound = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        target = static_cast<GLuint>(bound);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        texture = static_cast<GLuint>(bound);
    }
    ~Scene()
    {
        buffer.reset();
        EffectRenderer::destroy();
        delete resources;
        RenderDevice::release();
    }
};

Scene* scene = nullptr;

void BM_EffectRenderer(benchmark::State& state)
{
    EffectRenderer* renderer = EffectRenderer::getInstance();
    for (auto _ : state) {
        renderer->drawTag(*scene->points, scene->view);
        renderer->drawTag(*scene->sprites, scene->view);
        glFinish();
    }
}

// The layer caches the GL state it set. The hand-written side sets its own
// state every frame, as a renderer sharing the context with nobody would;
// this puts the layer's back afterwards, outside the timed loop.
class LayerState {
public:
    LayerState()
    {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray_);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer_);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &unit_);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
        glGetIntegerv(GL_SAMPLER_BINDING, &sampler_);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer_);
        glGetIntegerv(GL_VIEWPORT, viewport_);
        glGetFloatv(GL_DEPTH_RANGE, depthRange_);
        for (int i = 0; i < kCapCount; ++i) enabled_[i] = glIsEnabled(kCaps[i]);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask_);
        glGetIntegerv(GL_DEPTH_FUNC, &depthFunc_);
        glGetBooleani_v(GL_COLOR_WRITEMASK, 0, colourMask_);
        glGetIntegerv(GL_POLYGON_MODE, polygonMode_);
    }
    ~LayerState()
    {
        glUseProgram(static_cast<GLuint>(program_));
        glBindVertexArray(static_cast<GLuint>(vertexArray_));
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer_));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
        glBindSampler(0, static_cast<GLuint>(sampler_));
        glActiveTexture(static_cast<GLenum>(unit_));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(framebuffer_));
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        glDepthRange(depthRange_[0], depthRange_[1]);
        for (int i = 0; i < kCapCount; ++i) enabled_[i] ? glEnable(kCaps[i]) : glDisable(kCaps[i]);
        glDepthMask(depthMask_);
        glDepthFunc(static_cast<GLenum>(depthFunc_));
        glColorMaski(0, colourMask_[0], colourMask_[1], colourMask_[2], colourMask_[3]);
        glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode_[0]));
    }
    LayerState(const LayerState&) = delete;
    LayerState& operator=(const LayerState&) = delete;

private:
    static constexpr int kCapCount = 5;
    static constexpr GLenum kCaps[kCapCount] = {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_BLEND, GL_CULL_FACE, GL_SCISSOR_TEST};

    GLint program_ = 0, vertexArray_ = 0, arrayBuffer_ = 0, unit_ = 0, texture_ = 0, sampler_ = 0, framebuffer_ = 0;
    GLint viewport_[4] = {}, depthFunc_ = 0, polygonMode_[2] = {};
    GLfloat depthRange_[2] = {};
    GLboolean enabled_[kCapCount] = {}, depthMask_ = GL_FALSE, colourMask_[4] = {};
};

// What a competent hand-written renderer would do for the same frame: one
// vertex array per vertex kind with its format set once, 16-bit quad
// indices, vertices written by the same functions straight into a mapped
// buffer, programs doing the effect shader's arithmetic, its own sampler
// with the effect's filtering, and every state the draws depend on set
// before them. It draws into the layer's target with the layer's texture.
class PlainGl {
public:
    PlainGl(GLuint target, GLuint texture) : target_(target), texture_(texture)
    {
        pointProgram_ = link(
            "#version 330 core\n"
            "layout(location = 0) in vec3 position;\n"
            "layout(location = 1) in vec4 colour;\n"
            "layout(location = 2) in vec4 texcoord;\n"
            "uniform mat4 worldView;\n"
            "uniform mat4 projection;\n"
            "out vec4 vColour;\n"
            "out vec2 vUv;\n"
            "void main()\n"
            "{\n"
            "    vec4 eye = vec4(position, 1.0) * worldView;\n"
            "    eye.xy += texcoord.zw;\n"
            "    gl_Position = eye * projection;\n"
            "    vColour = colour * 2.0;\n"
            "    vUv = texcoord.xy;\n"
            "}\n");
        spriteProgram_ = link(
            "#version 330 core\n"
            "layout(location = 0) in vec3 position;\n"
            "layout(location = 1) in vec4 colour;\n"
            "layout(location = 2) in vec2 texcoord;\n"
            "uniform vec2 pixelOffset;\n"
            "out vec4 vColour;\n"
            "out vec2 vUv;\n"
            "void main()\n"
            "{\n"
            "    gl_Position = vec4(position.xy + pixelOffset, position.z, 1.0);\n"
            "    vColour = colour * 2.0;\n"
            "    vUv = texcoord;\n"
            "}\n");
        worldViewAt_ = glGetUniformLocation(pointProgram_, "worldView");
        projectionAt_ = glGetUniformLocation(pointProgram_, "projection");
        pointColourAt_ = glGetUniformLocation(pointProgram_, "materialColour");
        pixelOffsetAt_ = glGetUniformLocation(spriteProgram_, "pixelOffset");
        spriteColourAt_ = glGetUniformLocation(spriteProgram_, "materialColour");
        glGenSamplers(1, &sampler_);
        glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        std::vector<GLushort> indices;
        for (GLushort i = 0; i < kPointCount; ++i)
            for (GLushort k : {0, 2, 3, 0, 3, 1}) indices.push_back(static_cast<GLushort>(4 * i + k));
        const LayerState layer;
        glGenBuffers(1, &indices_);
        glBindBuffer(GL_ARRAY_BUFFER, indices_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLushort)), indices.data(),
                     GL_STATIC_DRAW);
        pointArray_ = makeVertexArray(pointBuffer_, kPointCount, sizeof(PointQuadVertex), 4);
        spriteArray_ = makeVertexArray(spriteBuffer_, kSpriteCount, sizeof(SpriteVertex), 2);
    }
    ~PlainGl()
    {
        const GLuint buffers[3] = {indices_, pointBuffer_, spriteBuffer_};
        glDeleteBuffers(3, buffers);
        const GLuint arrays[2] = {pointArray_, spriteArray_};
        glDeleteVertexArrays(2, arrays);
        glDeleteSamplers(1, &sampler_);
        glDeleteProgram(pointProgram_);
        glDeleteProgram(spriteProgram_);
    }
    PlainGl(const PlainGl&) = delete;
    PlainGl& operator=(const PlainGl&) = delete;

    void frame()
    {
        drawPoints();
        drawSprites();
    }

    // Depth-tested against the scene without writing it, opaque, both faces.
    void drawPoints()
    {
        beginPass(true);
        glUseProgram(pointProgram_);
        const math::Matrix worldView = scene->view.view;
        glUniformMatrix4fv(worldViewAt_, 1, GL_TRUE, &worldView._11);
        // The half-pixel shift to Direct3D's pixel centres goes into the
        // projection, not the shader.
        math::Matrix shift;
        shift._41 = pixelOffset()[0];
        shift._42 = pixelOffset()[1];
        const math::Matrix projection = scene->view.projection * shift;
        glUniformMatrix4fv(projectionAt_, 1, GL_TRUE, &projection._11);
        setMaterialColour(pointColourAt_, scene->points->color);
        glBindVertexArray(pointArray_);
        glBindBuffer(GL_ARRAY_BUFFER, pointBuffer_);
        auto* vertices = static_cast<PointQuadVertex*>(mapVertices(kPointCount * sizeof(PointQuadVertex)));
        for (int i = 0; i < kPointCount; ++i) writePointQuad(scene->pointElements[i], vertices + 4 * i);
        glUnmapBuffer(GL_ARRAY_BUFFER);
        glDrawElements(GL_TRIANGLES, kPointCount * 6, GL_UNSIGNED_SHORT, nullptr);
    }

    // Over everything: no depth test.
    void drawSprites()
    {
        beginPass(false);
        glUseProgram(spriteProgram_);
        glUniform2fv(pixelOffsetAt_, 1, pixelOffset());
        setMaterialColour(spriteColourAt_, scene->sprites->color);
        glBindVertexArray(spriteArray_);
        glBindBuffer(GL_ARRAY_BUFFER, spriteBuffer_);
        auto* vertices = static_cast<SpriteVertex*>(mapVertices(kSpriteCount * sizeof(SpriteVertex)));
        constexpr f32 aspect = static_cast<f32>(kTargetWidth) / static_cast<f32>(kTargetHeight);
        for (int i = 0; i < kSpriteCount; ++i) write2DSprite(scene->spriteElements[i], aspect, vertices + 4 * i);
        glUnmapBuffer(GL_ARRAY_BUFFER);
        glDrawElements(GL_TRIANGLES, kSpriteCount * 6, GL_UNSIGNED_SHORT, nullptr);
    }

private:
    static constexpr const char* FragmentSource =
        "#version 330 core\n"
        "in vec4 vColour;\n"
        "in vec2 vUv;\n"
        "uniform sampler2D colourMap;\n"
        "uniform vec4 materialColour;\n"
        "out vec4 fragColour;\n"
        "void main() { fragColour = texture(colourMap, vUv) * vColour * materialColour; }\n";

    // Direct3D samples pixels at their corners: the image moves by half a
    // pixel, in clip space one pixel's width over two.
    static const GLfloat* pixelOffset()
    {
        static const GLfloat offset[2] = {1.0f / kTargetWidth, -1.0f / kTargetHeight};
        return offset;
    }

    // Target, viewport and the raster states the draw depends on.
    void beginPass(bool depthTest) const
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target_);
        glViewport(0, 0, kTargetWidth, kTargetHeight);
        glDepthRange(0.0, 1.0);
        depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glBindSampler(0, sampler_);
    }

    static void setMaterialColour(GLint location, const ColorFloat& colour)
    {
        glUniform4f(location, colour.r, colour.g, colour.b, colour.a);
    }

    // The whole buffer replaced: the driver need not wait for the last draw.
    static void* mapVertices(GLsizeiptr bytes)
    {
        return glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    }

    // Position, the Direct3D colour as normalised BGRA bytes at 12, the
    // texture coordinates at 16.
    GLuint makeVertexArray(GLuint& buffer, int quads, GLsizei stride, GLint texcoordComponents) const
    {
        GLuint array = 0;
        glGenVertexArrays(1, &array);
        glBindVertexArray(array);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, quads * 4 * stride, nullptr, GL_STREAM_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(12));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, texcoordComponents, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(16));
        return array;
    }

    static GLuint link(const char* vertexSource)
    {
        const auto compile = [](GLenum type, const char* source) {
            const GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            return shader;
        };
        const GLuint program = glCreateProgram();
        const GLuint vs = compile(GL_VERTEX_SHADER, vertexSource);
        const GLuint fs = compile(GL_FRAGMENT_SHADER, FragmentSource);
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            std::fprintf(stderr, "error: a plain GL program does not link\n");
            std::exit(1);
        }
        // The texture unit never changes.
        const LayerState layer;
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "colourMap"), 0);
        return program;
    }

    GLuint target_ = 0, texture_ = 0, sampler_ = 0;
    GLuint pointProgram_ = 0, spriteProgram_ = 0;
    GLuint indices_ = 0, pointBuffer_ = 0, spriteBuffer_ = 0, pointArray_ = 0, spriteArray_ = 0;
    GLint worldViewAt_ = -1, projectionAt_ = -1, pointColourAt_ = -1, pixelOffsetAt_ = -1, spriteColourAt_ = -1;
};

// Made and warmed once, so no run pays for its programs and first upload;
// kept to the end (its GL names go with the context).
PlainGl& plainGl()
{
    static PlainGl* const gl = [] {
        auto* made = new PlainGl(scene->target, scene->texture);
        const LayerState layer;
        made->frame();
        glFinish();
        return made;
    }();
    return *gl;
}

void BM_PlainGl(benchmark::State& state)
{
    PlainGl& gl = plainGl();
    const LayerState layer;
    for (auto _ : state) {
        gl.frame();
        glFinish();
    }
}

// Many short repetitions, interleaved at random, so a burst of load from
// other processes moves single runs, not the medians the ratio is formed from.
BENCHMARK(BM_EffectRenderer)->Unit(benchmark::kMillisecond)->Repetitions(21)->MinTime(0.1)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainGl)->Unit(benchmark::kMillisecond)->Repetitions(21)->MinTime(0.1)->ReportAggregatesOnly(true);

struct DrawnWork {
    GLuint64 primitives = 0;
    GLuint64 samples = 0;
};

// What one draw sent through the pipeline, counted by the driver.
template <class Draw>
DrawnWork countWork(Draw draw)
{
    GLuint queries[2] = {};
    glGenQueries(2, queries);
    glBeginQuery(GL_PRIMITIVES_GENERATED, queries[0]);
    glBeginQuery(GL_SAMPLES_PASSED, queries[1]);
    draw();
    glEndQuery(GL_SAMPLES_PASSED);
    glEndQuery(GL_PRIMITIVES_GENERATED);
    DrawnWork work;
    glGetQueryObjectui64v(queries[0], GL_QUERY_RESULT, &work.primitives);
    glGetQueryObjectui64v(queries[1], GL_QUERY_RESULT, &work.samples);
    glDeleteQueries(2, queries);
    return work;
}

// A ratio compares like with like only when both sides drew the same
// primitives and passed the same samples, and some passed at all.
bool sameWork(const char* what, const DrawnWork& layer, const DrawnWork& plain)
{
    std::printf("%s: effect renderer %llu primitives, %llu samples passed; "
                "plain GL %llu primitives, %llu samples passed\n",
                what, static_cast<unsigned long long>(layer.primitives), static_cast<unsigned long long>(layer.samples),
                static_cast<unsigned long long>(plain.primitives), static_cast<unsigned long long>(plain.samples));
    if (layer.primitives == plain.primitives && layer.samples == plain.samples && layer.samples > 0) return true;
    std::fprintf(stderr, "error: %s: the two sides do not draw the same work, so no ratio is formed\n", what);
    return false;
}

bool bothSidesDrawTheSameWork()
{
    EffectRenderer* renderer = EffectRenderer::getInstance();
    PlainGl& gl = plainGl();
    const DrawnWork layerPoints = countWork([&] { renderer->drawTag(*scene->points, scene->view); });
    const DrawnWork layerSprites = countWork([&] { renderer->drawTag(*scene->sprites, scene->view); });
    const LayerState layer;
    const DrawnWork plainPoints = countWork([&] { gl.drawPoints(); });
    const DrawnWork plainSprites = countWork([&] { gl.drawSprites(); });
    const bool points = sameWork("point sprites", layerPoints, plainPoints);
    const bool sprites = sameWork("screen sprites", layerSprites, plainSprites);
    return points && sprites;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::initializeInterleaved(argc, argv);
    Scene theScene;
    scene = &theScene;
    if (!bothSidesDrawTheSameWork()) return 1;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double effect = reporter.median("BM_EffectRenderer");
    const double plain = reporter.median("BM_PlainGl");
    if (plain > 0.0) std::printf("effect renderer / plain GL: %.2fx (goal at most 1.3x)\n", effect / plain);
    benchmark::Shutdown();
    scene = nullptr;
    return 0;
}
