// The GL half of IDirect3DDevice9: realising records, programs, drawing,
// clears, copies and presentation. Runs on the thread that owns the context.
#include "d3d9Internal.h"
#include "d3d9Trace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace d3d9::detail {

namespace {

// Direct3D's front faces are clockwise on screen. With the upper-left clip
// origin GL sees screen coordinates unchanged, and clip control flips the
// orientation rule with the image, so clockwise stays clockwise.
constexpr GLenum kD3DFrontFace = GL_CW;

float floatFromBits(DWORD bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

GLenum compareFunc(DWORD func)
{
    switch (func) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

GLenum blendFactor(DWORD blend)
{
    switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

GLenum blendOp(DWORD op)
{
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

GLenum stencilOp(DWORD op)
{
    switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

GLenum addressMode(DWORD mode)
{
    switch (mode) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

struct PrimitiveInfo {
    GLenum mode;
    UINT vertices;
};

PrimitiveInfo primitiveInfo(D3DPRIMITIVETYPE type, UINT count)
{
    switch (type) {
    case D3DPT_POINTLIST: return {GL_POINTS, count};
    case D3DPT_LINELIST: return {GL_LINES, count * 2};
    case D3DPT_LINESTRIP: return {GL_LINE_STRIP, count + 1};
    case D3DPT_TRIANGLELIST: return {GL_TRIANGLES, count * 3};
    case D3DPT_TRIANGLESTRIP: return {GL_TRIANGLE_STRIP, count + 2};
    case D3DPT_TRIANGLEFAN: return {GL_TRIANGLE_FAN, count + 2};
    default: return {GL_NONE, 0};
    }
}

std::string semanticName(BYTE usage, BYTE index)
{
    static const char* const names[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",   "PSIZE",
                                        "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                        "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
    if (usage >= sizeof names / sizeof names[0]) return "UNUSED";
    std::string name = names[usage];
    if (usage == D3DDECLUSAGE_TEXCOORD || usage == D3DDECLUSAGE_COLOR || index != 0) name += std::to_string(index);
    return name;
}

struct AttributeFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
    UINT bytes;
};

bool attributeFormat(BYTE declType, AttributeFormat* out)
{
    switch (declType) {
    case D3DDECLTYPE_FLOAT1: *out = {1, GL_FLOAT, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_FLOAT2: *out = {2, GL_FLOAT, GL_FALSE, 8}; return true;
    case D3DDECLTYPE_FLOAT3: *out = {3, GL_FLOAT, GL_FALSE, 12}; return true;
    case D3DDECLTYPE_FLOAT4: *out = {4, GL_FLOAT, GL_FALSE, 16}; return true;
    case D3DDECLTYPE_D3DCOLOR: *out = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4}; return true;
    case D3DDECLTYPE_UBYTE4: *out = {4, GL_UNSIGNED_BYTE, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_SHORT2: *out = {2, GL_SHORT, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_SHORT4: *out = {4, GL_SHORT, GL_FALSE, 8}; return true;
    case D3DDECLTYPE_UBYTE4N: *out = {4, GL_UNSIGNED_BYTE, GL_TRUE, 4}; return true;
    case D3DDECLTYPE_SHORT2N: *out = {2, GL_SHORT, GL_TRUE, 4}; return true;
    case D3DDECLTYPE_SHORT4N: *out = {4, GL_SHORT, GL_TRUE, 8}; return true;
    case D3DDECLTYPE_USHORT2N: *out = {2, GL_UNSIGNED_SHORT, GL_TRUE, 4}; return true;
    case D3DDECLTYPE_USHORT4N: *out = {4, GL_UNSIGNED_SHORT, GL_TRUE, 8}; return true;
    case D3DDECLTYPE_FLOAT16_2: *out = {2, GL_HALF_FLOAT, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_FLOAT16_4: *out = {4, GL_HALF_FLOAT, GL_FALSE, 8}; return true;
    default: return false;
    }
}

// Row-vector product a x b of two 4x4 matrices.
D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.m[r][k] * b.m[k][c];
            out.m[r][c] = sum;
        }
    }
    return out;
}

std::uint32_t highestIndex(const BYTE* indices, bool wide, size_t first, size_t count)
{
    std::uint32_t highest = 0;
    for (size_t i = first; i < first + count; ++i) {
        std::uint32_t index;
        if (wide) {
            std::memcpy(&index, indices + i * 4, 4);
        } else {
            std::uint16_t narrow;
            std::memcpy(&narrow, indices + i * 2, 2);
            index = narrow;
        }
        highest = std::max(highest, index);
    }
    return highest;
}

// An index buffer's ranges are scanned once per change, not at every draw of them.
std::uint32_t highestIndex(BufferStore& store, bool wide, UINT start, UINT count)
{
    const unsigned version = store.version.load();
    if (version != store.scannedVersion || store.scannedRanges.size() >= 64) {
        store.scannedRanges.clear();
        store.scannedVersion = version;
    }
    for (const BufferStore::IndexRange& range : store.scannedRanges) {
        if (range.start == start && range.count == count) return range.highest;
    }
    const std::uint32_t highest = highestIndex(store.cpu.data(), wide, start, count);
    store.scannedRanges.push_back({start, count, highest});
    return highest;
}

D3DMATRIX identity()
{
    D3DMATRIX out;
    std::memset(&out, 0, sizeof out);
    out._11 = out._22 = out._33 = out._44 = 1.0f;
    return out;
}

}  // namespace

// --- programs -------------------------------------------------------------

std::string wrapVertexSource(const std::string& declarations, const std::string& body)
{
    std::string source = "#version 330 core\n";
    source += "uniform vec2 qe_HalfPixel;\nuniform vec4 qe_ClipPlane[6];\nvec4 qe_ClipPos = vec4(0.0);\n";
    source += "out float gl_ClipDistance[6];\n";
    source += declarations;
    source += "#define main qe_userMain\n#line 1\n";
    source += body;
    source += "\n#undef main\nvoid main()\n{\n    qe_userMain();\n"
              "    vec4 clipPos = qe_ClipPos == vec4(0.0) ? gl_Position : qe_ClipPos;\n"
              "    for (int i = 0; i < 6; ++i) gl_ClipDistance[i] = dot(clipPos, qe_ClipPlane[i]);\n"
              "    gl_Position.xy += qe_HalfPixel * gl_Position.w;\n}\n";
    return source;
}

std::string wrapFragmentSource(const std::string& declarations, const std::string& body)
{
    std::string source = "#version 330 core\n";
    source += "uniform int qe_AlphaFunc;\nuniform float qe_AlphaRef;\n";
    source += "layout(location = 0) out vec4 COLOR0;\nlayout(location = 1) out vec4 COLOR1;\n"
              "layout(location = 2) out vec4 COLOR2;\nlayout(location = 3) out vec4 COLOR3;\n";
    source += declarations;
    source += "#define main qe_userMain\n#line 1\n";
    source += body;
    source += "\n#undef main\nbool qe_alphaPasses(float a)\n{\n"
              "    float r = qe_AlphaRef;\n"
              "    switch (qe_AlphaFunc) {\n"
              "    case 1: return false;\n    case 2: return a < r;\n    case 3: return a == r;\n"
              "    case 4: return a <= r;\n    case 5: return a > r;\n    case 6: return a != r;\n"
              "    case 7: return a >= r;\n    default: return true;\n    }\n}\n"
              "void main()\n{\n    COLOR0 = vec4(0.0);\n    qe_userMain();\n"
              "    if (!qe_alphaPasses(floor(clamp(COLOR0.a, 0.0, 1.0) * 255.0 + 0.5) / 255.0)) discard;\n}\n";
    return source;
}

Program::Program(DeviceCore* core, std::string vertexSource, std::string fragmentSource)
    : core_(core), vertexSource_(std::move(vertexSource)), fragmentSource_(std::move(fragmentSource))
{
}

Program::~Program()
{
    if (gl_ != 0 && core_) core_->queueDeleteProgram(gl_);
}

namespace {
GLuint compileStage(GLenum stage, const std::string& source, std::string* log)
{
    const GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buffer[4096] = {};
        glGetShaderInfoLog(shader, sizeof buffer, nullptr, buffer);
        *log += (stage == GL_VERTEX_SHADER ? "vertex: " : "fragment: ");
        *log += buffer;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}
}  // namespace

bool Program::build()
{
    if (gl_ != 0) return true;
    if (failed_) return false;
    const GLuint vertex = compileStage(GL_VERTEX_SHADER, vertexSource_, &log_);
    const GLuint fragment = compileStage(GL_FRAGMENT_SHADER, fragmentSource_, &log_);
    if (!vertex || !fragment) {
        if (vertex) glDeleteShader(vertex);
        if (fragment) glDeleteShader(fragment);
        failed_ = true;
        return false;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buffer[4096] = {};
        glGetProgramInfoLog(program, sizeof buffer, nullptr, buffer);
        log_ += "link: ";
        log_ += buffer;
        glDeleteProgram(program);
        failed_ = true;
        return false;
    }
    gl_ = program;
    return true;
}

GLint Program::attribute(const std::string& semantic)
{
    const auto found = attributes_.find(semantic);
    if (found != attributes_.end()) return found->second;
    const GLint location = glGetAttribLocation(gl_, semantic.c_str());
    attributes_[semantic] = location;
    return location;
}

GLint Program::location(const std::string& uniform)
{
    const auto found = locations_.find(uniform);
    if (found != locations_.end()) return found->second;
    const GLint location = glGetUniformLocation(gl_, uniform.c_str());
    locations_[uniform] = location;
    return location;
}

// --- GL set-up and realisation -------------------------------------------

void DeviceCore::initGl()
{
    glReady = true;
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glFrontFace(kD3DFrontFace);
    glGenFramebuffers(1, &drawFbo);
    glGenFramebuffers(1, &readFbo);
    glGenFramebuffers(1, &blitFbo);
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &streamVbo);
    glGenBuffers(1, &streamIbo);
    glGenSamplers(GLsizei(D3D_MAX_SAMPLERS), samplers);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glEnable(GL_PROGRAM_POINT_SIZE);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // The interval belongs to the window surface and holds for every later swap.
    if (windowSurface != EGL_NO_SURFACE)
        eglSwapInterval(display, present.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
}

namespace {
void uploadLevel(const Store& store, GLenum target, UINT level, const void* data, bool allocate)
{
    const FormatInfo& info = *store.info;
    const GLsizei w = GLsizei(store.levelWidth(level));
    const GLsizei h = GLsizei(store.levelHeight(level));
    const GLsizei d = GLsizei(store.levelDepth(level));
    const GLsizei bytes = GLsizei(store.levelBytes(level));
    if (info.blockBytes != 0) {
        if (store.type == D3DRTYPE_VOLUMETEXTURE) {
            glCompressedTexImage3D(target, GLint(level), info.internalFormat, w, h, d, 0, bytes, data);
        } else {
            glCompressedTexImage2D(target, GLint(level), info.internalFormat, w, h, 0, bytes, data);
        }
        return;
    }
    if (store.type == D3DRTYPE_VOLUMETEXTURE) {
        if (allocate) glTexImage3D(target, GLint(level), GLint(info.internalFormat), w, h, d, 0, info.glFormat, info.glType, data);
        else glTexSubImage3D(target, GLint(level), 0, 0, 0, w, h, d, info.glFormat, info.glType, data);
    } else {
        if (allocate) glTexImage2D(target, GLint(level), GLint(info.internalFormat), w, h, 0, info.glFormat, info.glType, data);
        else glTexSubImage2D(target, GLint(level), 0, 0, w, h, info.glFormat, info.glType, data);
    }
}

GLenum faceTarget(const Store& store, UINT face)
{
    return store.type == D3DRTYPE_CUBETEXTURE ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : store.target();
}
}  // namespace

GLuint DeviceCore::realise(Store& store)
{
    const GLenum target = store.target();
    const bool fresh = store.gl == 0;
    if (fresh) {
        glGenTextures(1, &store.gl);
        glBindTexture(target, store.gl);
        glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(store.levels - 1));
        glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, store.info->swizzle);
    } else {
        glBindTexture(target, store.gl);
    }
    const bool upload = store.hasCpu() && (fresh || store.dirty.load()) && store.lockMutex.try_lock();
    if (fresh && !upload) {
        // No pixels to give yet (none kept, or another thread holds the lock):
        // the levels get empty storage, which later uploads fill.
        std::vector<BYTE> zeros;
        for (UINT face = 0; face < store.faces; ++face) {
            for (UINT level = 0; level < store.levels; ++level) {
                if (store.info->blockBytes != 0) zeros.assign(store.levelBytes(level), 0);
                uploadLevel(store, faceTarget(store, face), level, zeros.empty() ? nullptr : zeros.data(), true);
            }
        }
    }
    if (upload) {
        store.dirty = false;
        const bool generate = (store.usage & D3DUSAGE_AUTOGENMIPMAP) && store.info->blockBytes == 0;
        for (UINT face = 0; face < store.faces; ++face) {
            for (UINT level = 0; level < store.levels; ++level) {
                if (generate && level > 0 && !fresh) continue;
                uploadLevel(store, faceTarget(store, face), level, store.data(face, level).data(), fresh);
            }
        }
        if (generate) glGenerateMipmap(target);
        store.lockMutex.unlock();
    }
    return store.gl;
}

GLuint DeviceCore::realise(BufferStore& store, GLenum target)
{
    if (store.gl == 0) glGenBuffers(1, &store.gl);
    glBindBuffer(target, store.gl);
    if (store.dirty.load() && store.lockMutex.try_lock()) {
        store.dirty = false;
        glBufferData(target, GLsizeiptr(store.cpu.size()), store.cpu.data(),
                     (store.usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        store.lockMutex.unlock();
    }
    return store.gl;
}

void DeviceCore::readBack(Store& store, UINT face, UINT level, std::vector<BYTE>& out)
{
    const GLuint name = realise(store);
    out.resize(store.levelBytes(level));
    const GLenum target = faceTarget(store, face);
    glBindTexture(store.target(), name);
    if (store.info->blockBytes != 0) {
        glGetCompressedTexImage(target, GLint(level), out.data());
    } else {
        glGetTexImage(target, GLint(level), store.info->glFormat, store.info->glType, out.data());
    }
    glBindTexture(store.target(), 0);
}

bool DeviceCore::attachSurface(GLuint fbo, GLenum attachment, IDirect3DSurface9* surface)
{
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    if (!surface) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
        return true;
    }
    Store& store = surface->store();
    if (store.type == D3DRTYPE_VOLUMETEXTURE) return false;
    const GLuint name = realise(store);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, faceTarget(store, surface->face()), name,
                           GLint(surface->level()));
    return true;
}

namespace {
GLenum depthAttachment(IDirect3DSurface9* surface)
{
    return surface->store().info->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}
}  // namespace

bool DeviceCore::bindFramebuffer()
{
    // Attachments change only when the bound surfaces do.
    GLenum buffers[4];
    const auto attachmentOf = [&](IDirect3DSurface9* surface) {
        Attachment a;
        if (!surface || surface->store().type == D3DRTYPE_VOLUMETEXTURE) return a;
        Store& store = surface->store();
        a.texture = realise(store);
        a.target = faceTarget(store, surface->face());
        a.level = GLint(surface->level());
        return a;
    };
    glBindFramebuffer(GL_FRAMEBUFFER, drawFbo);
    for (GLenum i = 0; i < 4; ++i) {
        const Attachment wanted = attachmentOf(renderTargets[i]);
        if (!(wanted == attached[i])) {
            glBindFramebuffer(GL_FRAMEBUFFER, drawFbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, wanted.texture ? wanted.target : GL_TEXTURE_2D,
                                   wanted.texture, wanted.level);
            attached[i] = wanted;
        }
        buffers[i] = wanted.texture ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    }
    const Attachment wantedDepth = attachmentOf(depthStencil);
    if (!(wantedDepth == attached[4])) {
        glBindFramebuffer(GL_FRAMEBUFFER, drawFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        if (wantedDepth.texture) {
            glFramebufferTexture2D(GL_FRAMEBUFFER, depthAttachment(depthStencil), wantedDepth.target, wantedDepth.texture,
                                   wantedDepth.level);
        }
        attached[4] = wantedDepth;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, drawFbo);
    glDrawBuffers(4, buffers);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void DeviceCore::applyRenderStates()
{
    const DWORD* rs = state.renderStates;
    const D3DVIEWPORT9& vp = state.viewport;
    const int depthKind = !depthStencil ? 0 : depthStencil->store().info->stencil ? 2 : 1;
    if (rasterStateValid && depthKind == appliedDepthKind &&
        std::memcmp(appliedRenderStates, rs, sizeof appliedRenderStates) == 0 &&
        std::memcmp(&appliedViewport, &vp, sizeof vp) == 0 &&
        std::memcmp(&appliedScissor, &state.scissor, sizeof state.scissor) == 0)
        return;
    rasterStateValid = true;
    appliedDepthKind = depthKind;
    std::memcpy(appliedRenderStates, rs, sizeof appliedRenderStates);
    appliedViewport = vp;
    appliedScissor = state.scissor;
    glViewport(GLint(vp.X), GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
    glDepthRange(vp.MinZ, vp.MaxZ);

    if (rs[D3DRS_ZENABLE] && depthStencil) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    glDepthFunc(compareFunc(rs[D3DRS_ZFUNC]));

    switch (rs[D3DRS_CULLMODE]) {
    case D3DCULL_CW:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        break;
    case D3DCULL_CCW:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        break;
    default: glDisable(GL_CULL_FACE); break;
    }
    const DWORD fill = rs[D3DRS_FILLMODE];
    glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);

    if (rs[D3DRS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
            glBlendFuncSeparate(blendFactor(rs[D3DRS_SRCBLEND]), blendFactor(rs[D3DRS_DESTBLEND]),
                                blendFactor(rs[D3DRS_SRCBLENDALPHA]), blendFactor(rs[D3DRS_DESTBLENDALPHA]));
            glBlendEquationSeparate(blendOp(rs[D3DRS_BLENDOP]), blendOp(rs[D3DRS_BLENDOPALPHA]));
        } else {
            glBlendFunc(blendFactor(rs[D3DRS_SRCBLEND]), blendFactor(rs[D3DRS_DESTBLEND]));
            glBlendEquation(blendOp(rs[D3DRS_BLENDOP]));
        }
        const D3DCOLOR factor = rs[D3DRS_BLENDFACTOR];
        glBlendColor(((factor >> 16) & 0xFF) / 255.0f, ((factor >> 8) & 0xFF) / 255.0f, (factor & 0xFF) / 255.0f,
                     (factor >> 24) / 255.0f);
    } else {
        glDisable(GL_BLEND);
    }
    const DWORD masks[4] = {rs[D3DRS_COLORWRITEENABLE], rs[D3DRS_COLORWRITEENABLE1], rs[D3DRS_COLORWRITEENABLE2],
                            rs[D3DRS_COLORWRITEENABLE3]};
    for (GLuint i = 0; i < 4; ++i) {
        glColorMaski(i, (masks[i] & 1) != 0, (masks[i] & 2) != 0, (masks[i] & 4) != 0, (masks[i] & 8) != 0);
    }

    if (rs[D3DRS_STENCILENABLE] && depthStencil && depthStencil->store().info->stencil) {
        glEnable(GL_STENCIL_TEST);
        const GLint ref = GLint(rs[D3DRS_STENCILREF] & 0xFF);
        const GLuint mask = rs[D3DRS_STENCILMASK];
        glStencilFuncSeparate(GL_FRONT, compareFunc(rs[D3DRS_STENCILFUNC]), ref, mask);
        glStencilOpSeparate(GL_FRONT, stencilOp(rs[D3DRS_STENCILFAIL]), stencilOp(rs[D3DRS_STENCILZFAIL]),
                            stencilOp(rs[D3DRS_STENCILPASS]));
        if (rs[D3DRS_TWOSIDEDSTENCILMODE]) {
            glStencilFuncSeparate(GL_BACK, compareFunc(rs[D3DRS_CCW_STENCILFUNC]), ref, mask);
            glStencilOpSeparate(GL_BACK, stencilOp(rs[D3DRS_CCW_STENCILFAIL]), stencilOp(rs[D3DRS_CCW_STENCILZFAIL]),
                                stencilOp(rs[D3DRS_CCW_STENCILPASS]));
        } else {
            glStencilFuncSeparate(GL_BACK, compareFunc(rs[D3DRS_STENCILFUNC]), ref, mask);
            glStencilOpSeparate(GL_BACK, stencilOp(rs[D3DRS_STENCILFAIL]), stencilOp(rs[D3DRS_STENCILZFAIL]),
                                stencilOp(rs[D3DRS_STENCILPASS]));
        }
        glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
    } else {
        glDisable(GL_STENCIL_TEST);
    }

    if (rs[D3DRS_SCISSORTESTENABLE]) {
        glEnable(GL_SCISSOR_TEST);
        const RECT& r = state.scissor;
        glScissor(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }

    const float slope = floatFromBits(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    const float bias = floatFromBits(rs[D3DRS_DEPTHBIAS]);
    if (slope != 0.0f || bias != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_POLYGON_OFFSET_LINE);
        glPolygonOffset(slope, bias * 16777215.0f);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
    }
    for (GLenum i = 0; i < 6; ++i) {
        if (rs[D3DRS_CLIPPLANEENABLE] & (1u << i)) glEnable(GL_CLIP_DISTANCE0 + i);
        else glDisable(GL_CLIP_DISTANCE0 + i);
    }
    glPointSize(std::max(1.0f, floatFromBits(rs[D3DRS_POINTSIZE])));
}

void DeviceCore::applySamplers(Program&)
{
    for (GLuint stage = 0; stage < D3D_MAX_SAMPLERS; ++stage) {
        IDirect3DBaseTexture9* texture = state.textures[stage];
        glActiveTexture(GL_TEXTURE0 + stage);
        if (!texture || texture->store().pool == D3DPOOL_SYSTEMMEM || texture->store().pool == D3DPOOL_SCRATCH) {
            glBindTexture(GL_TEXTURE_2D, 0);
            glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
            glBindTexture(GL_TEXTURE_3D, 0);
            continue;
        }
        Store& store = texture->store();
        const GLuint name = realise(store);
        glActiveTexture(GL_TEXTURE0 + stage);
        glBindTexture(store.target(), name);

        const DWORD* ss = state.samplerStates[stage];
        const GLuint sampler = samplers[stage];
        glBindSampler(stage, sampler);
        // Sampler objects are ours alone: parameters change only when the states do.
        if (samplerStateValid[stage] &&
            std::memcmp(appliedSamplerStates[stage], ss, sizeof appliedSamplerStates[stage]) == 0)
            continue;
        samplerStateValid[stage] = true;
        std::memcpy(appliedSamplerStates[stage], ss, sizeof appliedSamplerStates[stage]);
        const bool linearMin = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
        GLenum minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
        if (ss[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
            minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (ss[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR)
            minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(addressMode(ss[D3DSAMP_ADDRESSU])));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(addressMode(ss[D3DSAMP_ADDRESSV])));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(addressMode(ss[D3DSAMP_ADDRESSW])));
        const D3DCOLOR border = ss[D3DSAMP_BORDERCOLOR];
        const float borderColor[4] = {((border >> 16) & 0xFF) / 255.0f, ((border >> 8) & 0xFF) / 255.0f,
                                      (border & 0xFF) / 255.0f, (border >> 24) / 255.0f};
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, borderColor);
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, floatFromBits(ss[D3DSAMP_MIPMAPLODBIAS]));
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(ss[D3DSAMP_MAXMIPLEVEL]));
    }
    glActiveTexture(GL_TEXTURE0);
}

std::vector<D3DVERTEXELEMENT9> DeviceCore::currentElements() const
{
    if (state.declaration) {
        return std::vector<D3DVERTEXELEMENT9>(state.declaration->elements(),
                                              state.declaration->elements() + state.declaration->elementCount());
    }
    return elementsFromFvf(state.fvf);
}

bool DeviceCore::bindVertexInputs(Program& program, const std::vector<D3DVERTEXELEMENT9>& elements,
                                  const void* userVertices, UINT userStride, UINT userVertexCount, size_t lastVertex,
                                  UINT instances)
{
    glBindVertexArray(vao);
    // Only the inputs the previous draw set up are put back to rest (no array,
    // no divisor, the constant 0, 0, 0, 1); the others still are.
    for (GLuint i = 0; i < 64 && (enabledAttributes | whiteAttributes) != 0; ++i) {
        const std::uint64_t bit = std::uint64_t(1) << i;
        if (enabledAttributes & bit) {
            glDisableVertexAttribArray(i);
            glVertexAttribDivisor(i, 0);
        }
        if (whiteAttributes & bit) glVertexAttrib4f(i, 0.0f, 0.0f, 0.0f, 1.0f);
        enabledAttributes &= ~bit;
        whiteAttributes &= ~bit;
    }
    // Inputs the stream data does not feed read white, like Direct3D's default colour.
    for (const char* colour : {"COLOR0", "COLOR1"}) {
        const GLint location = program.attribute(colour);
        if (location < 0 || location >= 64) continue;
        glVertexAttrib4f(GLuint(location), 1.0f, 1.0f, 1.0f, 1.0f);
        whiteAttributes |= std::uint64_t(1) << location;
    }
    if (userVertices) {
        glBindBuffer(GL_ARRAY_BUFFER, streamVbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(userStride) * userVertexCount), userVertices, GL_STREAM_DRAW);
    }
    for (const D3DVERTEXELEMENT9& element : elements) {
        const GLint location = program.attribute(semanticName(element.Usage, element.UsageIndex));
        AttributeFormat format;
        if (location < 0 || location >= 64 || !attributeFormat(element.Type, &format) || element.Stream >= 8) continue;
        UINT stride = 0;
        size_t offset = element.Offset;
        GLuint divisor = 0;
        if (userVertices) {
            if (element.Stream != 0) continue;
            glBindBuffer(GL_ARRAY_BUFFER, streamVbo);
            stride = userStride;
        } else {
            const DeviceState::Stream& stream = state.streams[element.Stream];
            if (!stream.buffer) continue;
            stride = stream.stride;
            offset += stream.offset;
            if (stream.frequency & D3DSTREAMSOURCE_INSTANCEDATA) divisor = std::max(1u, stream.frequency & 0x3FFFFFFF);
            // Vertex reads past the buffer's end are refused, never made.
            const size_t last = divisor ? (instances - 1) / divisor : lastVertex;
            if (offset + last * stride + format.bytes > stream.buffer->store().cpu.size()) {
                glBindVertexArray(0);
                return false;
            }
            realise(stream.buffer->store(), GL_ARRAY_BUFFER);
        }
        glEnableVertexAttribArray(GLuint(location));
        enabledAttributes |= std::uint64_t(1) << location;
        glVertexAttribPointer(GLuint(location), format.size, format.type, format.normalized, GLsizei(stride),
                              reinterpret_cast<const void*>(offset));
        glVertexAttribDivisor(GLuint(location), divisor);
    }
    return true;
}

// --- fixed function -------------------------------------------------------

std::shared_ptr<Program> DeviceCore::fixedProgram(const std::vector<D3DVERTEXELEMENT9>& elements)
{
    bool transformed = false, normal = false, colour = false, texcoord = false;
    for (const D3DVERTEXELEMENT9& e : elements) {
        transformed |= e.Usage == D3DDECLUSAGE_POSITIONT;
        normal |= e.Usage == D3DDECLUSAGE_NORMAL;
        colour |= e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 0;
        texcoord |= e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex == 0;
    }
    const DWORD key = (transformed ? 1 : 0) | (normal ? 2 : 0) | (colour ? 4 : 0) | (texcoord ? 8 : 0);
    auto& slot = fixedPrograms[key];
    if (slot) return slot;

    std::string vs = "uniform mat4 qe_WorldViewProj;\nuniform mat4 qe_World;\nuniform vec2 qe_ScreenSize;\nuniform vec2 qe_ScreenOrigin;\n"
                     "uniform int qe_Lighting;\nuniform vec4 qe_MaterialDiffuse;\nuniform vec3 qe_LitBase;\n"
                     "uniform int qe_UseVertexColour;\nuniform int qe_LightCount;\n"
                     "uniform vec3 qe_LightDir[4];\nuniform vec3 qe_LightDiffuse[4];\n"
                     "out vec4 vColour;\nout vec2 vTex;\n";
    vs += transformed ? "in vec4 POSITIONT;\n" : "in vec3 POSITION;\n";
    if (normal) vs += "in vec3 NORMAL;\n";
    if (colour) vs += "in vec4 COLOR0;\n";
    if (texcoord) vs += "in vec2 TEXCOORD0;\n";
    vs += "void main()\n{\n";
    if (transformed) {
        // Pre-transformed positions are render-target pixels, not viewport-relative.
        vs += "    float w = POSITIONT.w != 0.0 ? 1.0 / POSITIONT.w : 1.0;\n"
              "    vec2 p = POSITIONT.xy - qe_ScreenOrigin;\n"
              "    gl_Position = vec4((p.x / qe_ScreenSize.x * 2.0 - 1.0) * w,\n"
              "                       (1.0 - p.y / qe_ScreenSize.y * 2.0) * w, POSITIONT.z * w, w);\n";
    } else {
        vs += "    gl_Position = vec4(POSITION, 1.0) * qe_WorldViewProj;\n"
              "    qe_ClipPos = vec4(POSITION, 1.0) * qe_World;\n";
    }
    vs += colour ? "    vec4 vertexColour = COLOR0;\n" : "    vec4 vertexColour = vec4(1.0);\n";
    vs += "    vec4 diffuse = qe_UseVertexColour != 0 ? vertexColour : qe_MaterialDiffuse;\n"
          "    if (qe_Lighting != 0) {\n"
          "        vec3 lit = qe_LitBase;\n";
    if (normal && !transformed) {
        vs += "        vec3 n = normalize((vec4(NORMAL, 0.0) * qe_World).xyz);\n"
              "        for (int i = 0; i < qe_LightCount; ++i)\n"
              "            lit += diffuse.rgb * qe_LightDiffuse[i] * max(dot(n, -qe_LightDir[i]), 0.0);\n";
    }
    vs += "        vColour = vec4(clamp(lit, 0.0, 1.0), diffuse.a);\n"
          "    } else {\n"
          "        vColour = vertexColour;\n"
          "    }\n";
    vs += texcoord ? "    vTex = TEXCOORD0;\n" : "    vTex = vec2(0.0);\n";
    vs += "}\n";
    const std::string fs = "uniform sampler2D qe_Texture0;\nuniform int qe_Textured;\n"
                           "in vec4 vColour;\nin vec2 vTex;\n"
                           "void main()\n{\n"
                           "    COLOR0 = vColour;\n"
                           "    if (qe_Textured != 0) COLOR0 *= texture(qe_Texture0, vTex);\n}\n";
    slot = std::make_shared<Program>(this, wrapVertexSource("", vs), wrapFragmentSource("", fs));
    return slot;
}

void DeviceCore::uploadUniforms(Program& program, const D3DVIEWPORT9& viewport)
{
    const DWORD* rs = state.renderStates;
    glUniform2f(program.location("qe_HalfPixel"), viewport.Width ? 1.0f / float(viewport.Width) : 0.0f,
                viewport.Height ? -1.0f / float(viewport.Height) : 0.0f);
    // Disabled planes go in as zero: some drivers clip by every distance written.
    float planes[6][4] = {};
    for (int i = 0; i < 6; ++i) {
        if (rs[D3DRS_CLIPPLANEENABLE] & (1u << i)) std::memcpy(planes[i], state.clipPlanes[i], sizeof planes[i]);
    }
    glUniform4fv(program.location("qe_ClipPlane"), 6, &planes[0][0]);
    glUniform1i(program.location("qe_AlphaFunc"), rs[D3DRS_ALPHATESTENABLE] ? GLint(rs[D3DRS_ALPHAFUNC]) : 8);
    glUniform1f(program.location("qe_AlphaRef"), float(rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
}

// --- drawing --------------------------------------------------------------

HRESULT DeviceCore::draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* userVertices, UINT userStride,
                         bool indexed, INT baseVertex, UINT start, const void* userIndices,
                         D3DFORMAT userIndexFormat, UINT userVertexCount)
{
    const PrimitiveInfo primitive = primitiveInfo(type, primitiveCount);
    if (primitive.mode == GL_NONE || primitiveCount > caps.MaxPrimitiveCount) return D3DERR_INVALIDCALL;
    if (primitiveCount == 0) return D3D_OK;
    if (!acquireForDraw()) return D3DERR_INVALIDCALL;
    flushDeletes();
    if (!bindFramebuffer()) return D3DERR_INVALIDCALL;

    const std::vector<D3DVERTEXELEMENT9> elements = currentElements();
    std::shared_ptr<Program> active = program ? program : fixedProgram(elements);
    if (!active->build()) {
        std::fprintf(stderr, "d3d9: program does not build: %s\n", active->log().c_str());
        return D3DERR_INVALIDCALL;
    }
    glUseProgram(active->name());
    applyRenderStates();
    applySamplers(*active);
    uploadUniforms(*active, state.viewport);
    if (program) {
        if (uniforms) {
            for (const UniformValue& value : *uniforms) {
                const GLint location = active->location(value.name);
                if (location < 0) continue;
                switch (value.kind) {
                case UniformValue::Kind::Float:
                    switch (value.components) {
                    case 1: glUniform1fv(location, value.count, value.floats.data()); break;
                    case 2: glUniform2fv(location, value.count, value.floats.data()); break;
                    case 3: glUniform3fv(location, value.count, value.floats.data()); break;
                    default: glUniform4fv(location, value.count, value.floats.data()); break;
                    }
                    break;
                case UniformValue::Kind::Matrix:
                    // Direct3D's row-vector layout: shaders write "v * M".
                    glUniformMatrix4fv(location, value.count, GL_TRUE, value.floats.data());
                    break;
                case UniformValue::Kind::Int:
                case UniformValue::Kind::Sampler:
                    switch (value.components) {
                    case 2: glUniform2iv(location, value.count, value.ints.data()); break;
                    case 3: glUniform3iv(location, value.count, value.ints.data()); break;
                    case 4: glUniform4iv(location, value.count, value.ints.data()); break;
                    default: glUniform1iv(location, value.count, value.ints.data()); break;
                    }
                    break;
                }
            }
        }
    } else {
        const auto transform = [&](DWORD which) {
            const auto found = state.transforms.find(which);
            return found == state.transforms.end() ? identity() : found->second;
        };
        const D3DMATRIX world = transform(D3DTS_WORLD);
        const D3DMATRIX wvp = multiply(multiply(world, transform(D3DTS_VIEW)), transform(D3DTS_PROJECTION));
        glUniformMatrix4fv(active->location("qe_WorldViewProj"), 1, GL_TRUE, &wvp._11);
        glUniformMatrix4fv(active->location("qe_World"), 1, GL_TRUE, &world._11);
        glUniform2f(active->location("qe_ScreenSize"), float(state.viewport.Width), float(state.viewport.Height));
        glUniform2f(active->location("qe_ScreenOrigin"), float(state.viewport.X), float(state.viewport.Y));
        const DWORD* rs = state.renderStates;
        const D3DMATERIAL9& m = state.material;
        glUniform1i(active->location("qe_Lighting"), rs[D3DRS_LIGHTING] ? 1 : 0);
        glUniform4f(active->location("qe_MaterialDiffuse"), m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a);
        const D3DCOLOR ambient = rs[D3DRS_AMBIENT];
        const float ga[3] = {((ambient >> 16) & 0xFF) / 255.0f, ((ambient >> 8) & 0xFF) / 255.0f,
                             (ambient & 0xFF) / 255.0f};
        glUniform3f(active->location("qe_LitBase"), m.Emissive.r + m.Ambient.r * ga[0],
                    m.Emissive.g + m.Ambient.g * ga[1], m.Emissive.b + m.Ambient.b * ga[2]);
        bool vertexColour = false;
        for (const D3DVERTEXELEMENT9& e : elements)
            vertexColour |= e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 0;
        const bool useVertexColour =
            vertexColour && (!rs[D3DRS_LIGHTING] || (rs[D3DRS_COLORVERTEX] && rs[D3DRS_DIFFUSEMATERIALSOURCE] == D3DMCS_COLOR1));
        glUniform1i(active->location("qe_UseVertexColour"), useVertexColour ? 1 : 0);
        float directions[12] = {}, colours[12] = {};
        int lights = 0;
        for (const auto& [index, enabled] : state.lightEnabled) {
            const auto light = state.lights.find(index);
            if (!enabled || light == state.lights.end() || light->second.Type != D3DLIGHT_DIRECTIONAL || lights == 4)
                continue;
            const D3DLIGHT9& l = light->second;
            const float length = std::sqrt(l.Direction.x * l.Direction.x + l.Direction.y * l.Direction.y +
                                           l.Direction.z * l.Direction.z);
            const float inv = length > 0.0f ? 1.0f / length : 0.0f;
            directions[lights * 3 + 0] = l.Direction.x * inv;
            directions[lights * 3 + 1] = l.Direction.y * inv;
            directions[lights * 3 + 2] = l.Direction.z * inv;
            colours[lights * 3 + 0] = l.Diffuse.r;
            colours[lights * 3 + 1] = l.Diffuse.g;
            colours[lights * 3 + 2] = l.Diffuse.b;
            ++lights;
        }
        glUniform1i(active->location("qe_LightCount"), lights);
        glUniform3fv(active->location("qe_LightDir"), 4, directions);
        glUniform3fv(active->location("qe_LightDiffuse"), 4, colours);
        glUniform1i(active->location("qe_Texture0"), 0);
        glUniform1i(active->location("qe_Textured"), state.textures[0] && state.textures[0]->GetType() == D3DRTYPE_TEXTURE);
    }

    UINT instances = 1;
    if (indexed && (state.streams[0].frequency & D3DSTREAMSOURCE_INDEXEDDATA))
        instances = std::max(1u, state.streams[0].frequency & 0x3FFFFFFF);

    UINT vertexCount = userVertexCount;
    if (userVertices && !indexed) vertexCount = start + primitive.vertices;
    // The highest vertex the draw reads: from the indices when there are some.
    size_t lastVertex = size_t(start) + primitive.vertices - 1;
    if (indexed) {
        std::uint32_t highest = 0;
        if (userIndices) {
            highest = highestIndex(static_cast<const BYTE*>(userIndices), userIndexFormat == D3DFMT_INDEX32, 0,
                                   primitive.vertices);
        } else {
            if (!state.indices) return D3DERR_INVALIDCALL;
            const bool wide = state.indices->format() == D3DFMT_INDEX32;
            if ((size_t(start) + primitive.vertices) * (wide ? 4 : 2) > state.indices->store().cpu.size())
                return D3DERR_INVALIDCALL;
            highest = highestIndex(state.indices->store(), wide, start, primitive.vertices);
        }
        if (baseVertex < 0 && std::uint32_t(-baseVertex) > highest) return D3DERR_INVALIDCALL;
        lastVertex = size_t(std::int64_t(highest) + baseVertex);
        if (userVertices && lastVertex >= userVertexCount) return D3DERR_INVALIDCALL;
    }
    if (!bindVertexInputs(*active, elements, userVertices, userStride, vertexCount, lastVertex, instances))
        return D3DERR_INVALIDCALL;

    if (!indexed) {
        glDrawArraysInstanced(primitive.mode, userVertices ? 0 : GLint(start), GLsizei(primitive.vertices),
                              GLsizei(instances));
    } else {
        GLenum indexType = GL_UNSIGNED_SHORT;
        size_t indexSize = 2;
        const void* offset = nullptr;
        if (userIndices) {
            indexType = userIndexFormat == D3DFMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
            indexSize = userIndexFormat == D3DFMT_INDEX32 ? 4 : 2;
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIbo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexSize * primitive.vertices), userIndices,
                         GL_STREAM_DRAW);
        } else {
            // The buffer and the range were checked with the highest index.
            indexType = state.indices->format() == D3DFMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
            indexSize = state.indices->format() == D3DFMT_INDEX32 ? 4 : 2;
            realise(state.indices->store(), GL_ELEMENT_ARRAY_BUFFER);
            offset = reinterpret_cast<const void*>(size_t(start) * indexSize);
        }
        glDrawElementsInstancedBaseVertex(primitive.mode, GLsizei(primitive.vertices), indexType, offset,
                                          GLsizei(instances), baseVertex);
    }
    glBindVertexArray(0);
    return D3D_OK;
}

}  // namespace d3d9::detail

namespace d3d9 {

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    trace::record("DrawPrimitive(%u, %u, %u)", unsigned(type), startVertex, primitiveCount);
    std::lock_guard lock(core_->mutex);
    return core_->draw(type, primitiveCount, nullptr, 0, false, 0, startVertex, nullptr, D3DFMT_UNKNOWN, 0);
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT, UINT numVertices,
                                               UINT startIndex, UINT primitiveCount)
{
    trace::record("DrawIndexedPrimitive(%u, %d, %u, %u, %u)", unsigned(type), baseVertexIndex, numVertices,
                  startIndex, primitiveCount);
    std::lock_guard lock(core_->mutex);
    return core_->draw(type, primitiveCount, nullptr, 0, true, baseVertexIndex, startIndex, nullptr, D3DFMT_UNKNOWN,
                       0);
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                          UINT stride)
{
    trace::record("DrawPrimitiveUP(%u, %u, %u)", unsigned(type), primitiveCount, stride);
    if (!vertexData || stride == 0) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    return core_->draw(type, primitiveCount, vertexData, stride, false, 0, 0, nullptr, D3DFMT_UNKNOWN, 0);
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                                 UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                                 const void* vertexData, UINT stride)
{
    trace::record("DrawIndexedPrimitiveUP(%u, %u, %u, %u)", unsigned(type), minVertexIndex, numVertices,
                  primitiveCount);
    if (!vertexData || !indexData || stride == 0 ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    return core_->draw(type, primitiveCount, vertexData, stride, true, 0, 0, indexData, indexFormat,
                       minVertexIndex + numVertices);
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    trace::record("Clear(%u, 0x%x, 0x%08x, %g, %u)", count, flags, color, z, stencil);
    std::lock_guard lock(core_->mutex);
    detail::DeviceCore& core = *core_;
    if (!core.acquireForDraw()) return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !core.depthStencil) return D3DERR_INVALIDCALL;
    if (!core.bindFramebuffer()) return D3DERR_INVALIDCALL;

    const D3DVIEWPORT9& vp = core.state.viewport;
    RECT area = {LONG(vp.X), LONG(vp.Y), LONG(vp.X + vp.Width), LONG(vp.Y + vp.Height)};
    if (core.state.renderStates[D3DRS_SCISSORTESTENABLE]) {
        const RECT& s = core.state.scissor;
        area = {std::max(area.left, s.left), std::max(area.top, s.top), std::min(area.right, s.right),
                std::min(area.bottom, s.bottom)};
    }
    std::vector<RECT> regions;
    if (count == 0 || !rects) {
        regions.push_back(area);
    } else {
        for (DWORD i = 0; i < count; ++i) {
            regions.push_back({std::max(area.left, rects[i].left), std::max(area.top, rects[i].top),
                               std::min(area.right, rects[i].right), std::min(area.bottom, rects[i].bottom)});
        }
    }
    const float colour[4] = {((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                             (color >> 24) / 255.0f};
    core.rasterStateValid = false;
    glEnable(GL_SCISSOR_TEST);
    for (GLuint i = 0; i < 4; ++i) glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    for (const RECT& r : regions) {
        if (r.right <= r.left || r.bottom <= r.top) continue;
        glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        if (flags & D3DCLEAR_TARGET) {
            for (GLint i = 0; i < 4; ++i)
                if (core.renderTargets[i]) glClearBufferfv(GL_COLOR, i, colour);
        }
        const bool hasStencil = core.depthStencil && core.depthStencil->store().info->stencil;
        if ((flags & D3DCLEAR_ZBUFFER) && (flags & D3DCLEAR_STENCIL) && hasStencil) {
            glClearBufferfi(GL_DEPTH_STENCIL, 0, z, GLint(stencil & 0xFF));
        } else {
            if (flags & D3DCLEAR_ZBUFFER) glClearBufferfv(GL_DEPTH, 0, &z);
            if ((flags & D3DCLEAR_STENCIL) && hasStencil) {
                const GLint value = GLint(stencil & 0xFF);
                glClearBufferiv(GL_STENCIL, 0, &value);
            }
        }
    }
    glDisable(GL_SCISSOR_TEST);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color)
{
    trace::record("ColorFill(%p, 0x%08x)", static_cast<void*>(surface), color);
    if (!surface || !(surface->store().usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    detail::DeviceCore& core = *core_;
    if (!core.acquireForDraw()) return D3DERR_INVALIDCALL;
    core.attachSurface(core.readFbo, GL_COLOR_ATTACHMENT0, surface);
    glBindFramebuffer(GL_FRAMEBUFFER, core.readFbo);
    const GLenum buffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &buffer);
    const float colour[4] = {((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                             (color >> 24) / 255.0f};
    core.rasterStateValid = false;
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (rect) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    }
    glClearBufferfv(GL_COLOR, 0, colour);
    glDisable(GL_SCISSOR_TEST);
    core.attachSurface(core.readFbo, GL_COLOR_ATTACHMENT0, nullptr);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                                      IDirect3DSurface9* destination, const RECT* destRect,
                                      D3DTEXTUREFILTERTYPE filter)
{
    trace::record("StretchRect(%p, %p, %u)", static_cast<void*>(source), static_cast<void*>(destination),
                  unsigned(filter));
    if (!source || !destination || source == destination) return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    detail::DeviceCore& core = *core_;
    if (!core.acquireForDraw()) return D3DERR_INVALIDCALL;
    detail::Store& from = source->store();
    detail::Store& to = destination->store();
    if (from.info->depth != to.info->depth) return D3DERR_INVALIDCALL;
    if (!(to.usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))) return D3DERR_INVALIDCALL;
    const RECT whole = {0, 0, LONG(from.levelWidth(source->level())), LONG(from.levelHeight(source->level()))};
    const RECT wholeDest = {0, 0, LONG(to.levelWidth(destination->level())), LONG(to.levelHeight(destination->level()))};
    const RECT& s = sourceRect ? *sourceRect : whole;
    const RECT& d = destRect ? *destRect : wholeDest;
    const bool depth = from.info->depth;
    const GLenum attachment = depth ? (from.info->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT)
                                    : GL_COLOR_ATTACHMENT0;
    const GLenum destAttachment = depth ? (to.info->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT)
                                        : GL_COLOR_ATTACHMENT0;
    core.attachSurface(core.readFbo, attachment, source);
    core.attachSurface(core.blitFbo, destAttachment, destination);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, core.readFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, core.blitFbo);
    core.rasterStateValid = false;
    if (!depth) {
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        const GLenum buffer = GL_COLOR_ATTACHMENT0;
        glDrawBuffers(1, &buffer);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    glDisable(GL_SCISSOR_TEST);
    const GLbitfield mask = depth ? (GL_DEPTH_BUFFER_BIT | (from.info->stencil && to.info->stencil ? GL_STENCIL_BUFFER_BIT : 0))
                                  : GL_COLOR_BUFFER_BIT;
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, mask,
                      (!depth && filter >= D3DTEXF_LINEAR) ? GL_LINEAR : GL_NEAREST);
    core.attachSurface(core.readFbo, attachment, nullptr);
    core.attachSurface(core.blitFbo, destAttachment, nullptr);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination)
{
    trace::record("GetRenderTargetData(%p, %p)", static_cast<void*>(renderTarget), static_cast<void*>(destination));
    if (!renderTarget || !destination) return D3DERR_INVALIDCALL;
    detail::Store& from = renderTarget->store();
    detail::Store& to = destination->store();
    if (!to.hasCpu() || to.pool != D3DPOOL_SYSTEMMEM || from.format != to.format ||
        from.levelWidth(renderTarget->level()) != to.levelWidth(destination->level()) ||
        from.levelHeight(renderTarget->level()) != to.levelHeight(destination->level()))
        return D3DERR_INVALIDCALL;
    detail::DeviceCore& core = *core_;
    const bool done = core.runWithGl([&] {
        std::lock_guard pixels(to.lockMutex);
        core.readBack(from, renderTarget->face(), renderTarget->level(),
                      to.data(destination->face(), destination->level()));
    });
    return done ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::Present(const RECT*, const RECT*, HWND, const void*)
{
    trace::record("Present()");
    std::lock_guard lock(core_->mutex);
    detail::DeviceCore& core = *core_;
    if (!core.acquireForDraw()) return D3DERR_INVALIDCALL;
    core.flushDeletes();
    if (core.windowSurface != EGL_NO_SURFACE && core.backBuffer) {
        const detail::Store& back = core.backBuffer->store();
        core.attachSurface(core.readFbo, GL_COLOR_ATTACHMENT0, core.backBuffer);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, core.readFbo);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDrawBuffer(GL_BACK);
        core.rasterStateValid = false;
        glDisable(GL_SCISSOR_TEST);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        EGLint width = 0, height = 0;
        eglQuerySurface(core.display, core.windowSurface, EGL_WIDTH, &width);
        eglQuerySurface(core.display, core.windowSurface, EGL_HEIGHT, &height);
        // Memory row 0 is the top row; the window's row 0 is the bottom.
        glBlitFramebuffer(0, 0, GLint(back.width), GLint(back.height), 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                          GL_LINEAR);
        eglSwapBuffers(core.display, core.windowSurface);
        core.syncWindow();
        core.attachSurface(core.readFbo, GL_COLOR_ATTACHMENT0, nullptr);
    }
    // A frame ends here: the context is handed back, so whichever thread draws
    // the next frame (the render thread after a start-up screen drawn on the
    // main thread) takes it, and other threads' GL work needs no waiting.
    core.runPendingJobs();
    core.releaseContext();
    return D3D_OK;
}

}  // namespace d3d9
