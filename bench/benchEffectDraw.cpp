// The render thread's draw of one frame's effects (10,000 point sprites as
// quads and 2,000 screen sprites) through the effect renderer, against a
// plain GL loop that writes the same vertices into one dynamic buffer and
// draws them with programs doing the effect shader's work. Both finish the
// GPU work (glFinish) in the timed region. Runs on the surfaceless device.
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

constexpr int PointCount = 10000;
constexpr int SpriteCount = 2000;

struct Scene {
    system::Resource* resources = new system::Resource;
    CommandBuffer buffer;
    TagEffect* points = nullptr;
    TagEffect* sprites = nullptr;
    PassView view;
    std::vector<SpritePointElement> pointElements;
    std::vector<Sprite2DElem> spriteElements;

    Scene()
    {
        // llvmpipe rasterises on the calling thread, so the figures do not
        // depend on how busy the other cores are.
        setenv("LP_NUM_THREADS", "0", 0);
        engineInitParams().renderWindow = 0;
        engineInitParams().backBufferWidth = 1280;
        engineInitParams().backBufferHeight = 720;
        RenderDevice::create(0, false, true, false, 0, 1280, 720);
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
        for (int i = 0; i < PointCount; ++i) {
            SpritePointElement point;
            point.position = math::Vector3(static_cast<f32>(i % 100) * 0.02f - 1.0f,
                                           static_cast<f32>(i / 100) * 0.02f - 1.0f, 0.5f);
            point.size = 0.02f;
            pointElements.push_back(point);
            addEffectInstance(points, &point, &buffer);
        }
        for (int i = 0; i < SpriteCount; ++i) {
            Sprite2DElem sprite;
            sprite.position[0] = static_cast<f32>(i % 80) / 80.0f;
            sprite.position[1] = static_cast<f32>(i / 80) / 25.0f;
            sprite.size[0] = sprite.size[1] = 0.01f;
            spriteElements.push_back(sprite);
            addEffectInstance(sprites, &sprite, &buffer);
        }
        points->visibleCount = points->instanceCount;
        sprites->visibleCount = sprites->instanceCount;
        // Warm-up: programs built, textures and buffers realised, outside the runs.
        EffectRenderer::getInstance()->drawTag(*points, view);
        EffectRenderer::getInstance()->drawTag(*sprites, view);
        glFinish();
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

// The floor: the same vertices written by the same functions into one
// dynamic buffer and drawn with one minimal program per kind.
class PlainGl {
public:
    PlainGl()
    {
        // As the effect shader: the matrices applied, the point quads spread
        // by their corner offsets, the colour doubled and a mipmapped white
        // texture sampled with trilinear filtering.
        pointProgram_ = link(
            "#version 330 core\nlayout(location=0) in vec3 p; layout(location=1) in vec4 c;\n"
            "layout(location=2) in vec4 t; uniform mat4 m; out vec4 col; out vec2 uv;\n"
            "void main() { vec4 e = m * vec4(p, 1.0); e.xy += t.zw; gl_Position = m * e; col = c * 2.0;"
            " uv = t.xy; }\n",
            FragmentSource);
        spriteProgram_ = link(
            "#version 330 core\nlayout(location=0) in vec3 p; layout(location=1) in vec4 c;\n"
            "layout(location=2) in vec2 t; uniform mat4 m; out vec4 col; out vec2 uv;\n"
            "void main() { gl_Position = m * vec4(p, 1.0); col = c * 2.0; uv = t; }\n",
            FragmentSource);
        glGenTextures(1, &texture_);
        glGenVertexArrays(1, &vao_);
        glGenBuffers(1, &vbo_);
        glGenBuffers(1, &ibo_);
        std::vector<GLuint> indices;
        for (GLuint i = 0; i < PointCount; ++i)
            for (GLuint k : {0u, 2u, 3u, 0u, 3u, 1u}) indices.push_back(4 * i + k);
        saveState();
        glBindVertexArray(vao_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4), indices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBufferData(GL_ARRAY_BUFFER, PointCount * 4 * sizeof(PointQuadVertex), nullptr, GL_DYNAMIC_DRAW);
        glBindTexture(GL_TEXTURE_2D, texture_);
        const std::vector<u32> white(8 * 8, 0xFFFFFFFFu);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_BGRA, GL_UNSIGNED_BYTE, white.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        restoreState();
        points_.resize(PointCount * 4);
        sprites_.resize(SpriteCount * 4);
    }
    ~PlainGl()
    {
        glDeleteBuffers(1, &vbo_);
        glDeleteBuffers(1, &ibo_);
        glDeleteVertexArrays(1, &vao_);
        glDeleteTextures(1, &texture_);
        glDeleteProgram(pointProgram_);
        glDeleteProgram(spriteProgram_);
    }

    void frame()
    {
        saveState();
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        for (int i = 0; i < PointCount; ++i) writePointQuad(scene->pointElements[i], &points_[4 * i]);
        use(pointProgram_);
        drawQuads(points_.data(), PointCount, sizeof(PointQuadVertex), 4);
        for (int i = 0; i < SpriteCount; ++i) write2DSprite(scene->spriteElements[i], 16.0f / 9.0f, &sprites_[4 * i]);
        use(spriteProgram_);
        drawQuads(sprites_.data(), SpriteCount, sizeof(SpriteVertex), 2);
        restoreState();
    }

private:
    static constexpr const char* FragmentSource =
        "#version 330 core\nin vec4 col; in vec2 uv; uniform sampler2D tex; out vec4 o;\n"
        "void main() { o = texture(tex, uv) * col; }\n";

    static void use(GLuint program)
    {
        static const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        glUseProgram(program);
        glUniformMatrix4fv(glGetUniformLocation(program, "m"), 1, GL_FALSE, identity);
        glUniform1i(glGetUniformLocation(program, "tex"), 0);
    }
    void drawQuads(const void* vertices, int quads, GLsizei stride, GLint uvComponents)
    {
        glBufferData(GL_ARRAY_BUFFER, quads * 4 * stride, nullptr, GL_STREAM_DRAW);  // orphan, as a discard
        glBufferSubData(GL_ARRAY_BUFFER, 0, quads * 4 * stride, vertices);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(12));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, uvComponents, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(16));
        glDrawElements(GL_TRIANGLES, quads * 6, GL_UNSIGNED_INT, nullptr);
    }
    // The layer caches its bindings: put them back as they were.
    void saveState()
    {
        glGetIntegerv(GL_CURRENT_PROGRAM, &savedProgram_);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &savedVao_);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &savedBuffer_);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &savedUnit_);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &savedTexture_);
    }
    void restoreState()
    {
        glUseProgram(static_cast<GLuint>(savedProgram_));
        glBindVertexArray(static_cast<GLuint>(savedVao_));
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(savedBuffer_));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(savedTexture_));
        glActiveTexture(static_cast<GLenum>(savedUnit_));
    }
    static GLuint link(const char* vertex, const char* fragment)
    {
        const auto compile = [](GLenum type, const char* source) {
            const GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            return shader;
        };
        const GLuint program = glCreateProgram();
        const GLuint vs = compile(GL_VERTEX_SHADER, vertex);
        const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        return program;
    }

    GLuint pointProgram_ = 0, spriteProgram_ = 0, texture_ = 0, vao_ = 0, vbo_ = 0, ibo_ = 0;
    GLint savedProgram_ = 0, savedVao_ = 0, savedBuffer_ = 0, savedTexture_ = 0, savedUnit_ = 0;
    std::vector<PointQuadVertex> points_;
    std::vector<SpriteVertex> sprites_;
};

// Made and warmed once, so no run pays for its programs and first upload;
// kept to the end (its GL names go with the context).
PlainGl& plainGl()
{
    static PlainGl* const gl = [] {
        auto* made = new PlainGl;
        made->frame();
        glFinish();
        return made;
    }();
    return *gl;
}

void BM_PlainGl(benchmark::State& state)
{
    PlainGl& gl = plainGl();
    for (auto _ : state) {
        gl.frame();
        glFinish();
    }
}

// Many short repetitions, interleaved at random, so a burst of load from
// other processes moves single runs, not the medians the ratio is formed from.
BENCHMARK(BM_EffectRenderer)->Unit(benchmark::kMillisecond)->Repetitions(21)->MinTime(0.1)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainGl)->Unit(benchmark::kMillisecond)->Repetitions(21)->MinTime(0.1)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    bench::initializeInterleaved(argc, argv);
    Scene theScene;
    scene = &theScene;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double effect = reporter.median("BM_EffectRenderer");
    const double plain = reporter.median("BM_PlainGl");
    if (plain > 0.0) std::printf("effect renderer / plain GL loop: %.2fx (goal at most 1.5x)\n", effect / plain);
    benchmark::Shutdown();
    scene = nullptr;
    return 0;
}
