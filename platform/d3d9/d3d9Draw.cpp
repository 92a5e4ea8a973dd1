// The GL half of IDirect3DDevice9: realising records, programs, drawing,
// clears, copies and presentation. Runs on the thread that owns the context.
#include "d3d9Debug.h"
#include "d3d9Internal.h"
#include "d3d9Trace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace d3d9::detail {

namespace {

// Direct3D's front faces are clockwise on screen. With the upper-left clip
// origin GL sees screen coordinates unchanged, and clip control flips the
// orientation rule with the image, so clockwise stays clockwise.
constexpr GLenum kD3DFrontFace = GL_CW;

// Describes one Direct3D primitive type as a GL draw. `vertices` is the number of vertices, or of
// indices, that the draw consumes. The separate `valid` flag is needed because GL_POINTS is 0, so
// a zero `mode` cannot mean failure.
struct PrimitiveInfo {
    GLenum mode;  // GL_POINTS is 0: validity is kept apart
    UINT vertices;
    bool valid = true;
};

// Maps a primitive count to the number of vertices GL consumes. Ten triangles in a list need 30,
// in a strip or fan 12, and five line-strip segments need 6. An unknown type returns invalid with
// 0 vertices, which `draw` rejects.
PrimitiveInfo primitiveInfo(D3DPRIMITIVETYPE type, UINT count)
{
    switch (type) {
    case D3DPT_POINTLIST: return {GL_POINTS, count};
    case D3DPT_LINELIST: return {GL_LINES, count * 2};
    case D3DPT_LINESTRIP: return {GL_LINE_STRIP, count + 1};
    case D3DPT_TRIANGLELIST: return {GL_TRIANGLES, count * 3};
    case D3DPT_TRIANGLESTRIP: return {GL_TRIANGLE_STRIP, count + 2};
    case D3DPT_TRIANGLEFAN: return {GL_TRIANGLE_FAN, count + 2};
    default: return {GL_NONE, 0, false};
    }
}

// Computes the row-by-column product a·b in Direct3D's row-vector convention, so `multiply(world,
// view)` applies world first. Each output cell is the dot product of row r of `a` and column c of
// `b`.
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

// Returns the largest of `count` indices, starting at element `first`. Each index is read with
// memcpy, so the data need not be aligned. 16-bit indices are widened to 32 bits. With count 0 the
// result is 0. Indices 3, 7, 2 give 7.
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
// The CPU copy is read under its lock, which is only tried: a thread that
// holds it may be waiting for the device. Without the lock only a range
// scanned since the last unlock is known; false otherwise.
bool highestIndex(BufferStore& store, bool wide, UINT start, UINT count, std::uint32_t* highest)
{
    // A remembered result counts only while `store.version` still equals the version it was
    // scanned at, and only for exactly the same start and count.
    const auto cached = [&] {
        if (store.version.load() != store.scannedVersion) return false;
        for (const BufferStore::IndexRange& range : store.scannedRanges) {
            if (range.start == start && range.count == count) {
                *highest = range.highest;
                return true;
            }
        }
        return false;
    };
    // The lock is only tried. If it is busy, the answer can come only from a scan made before the
    // last write; otherwise the call returns false and the draw fails.
    std::unique_lock lock(store.lockMutex, std::try_to_lock);
    if (!lock.owns_lock()) return cached();
    if (cached()) return true;
    // The list is emptied on a new version, or once it holds 64 ranges, so it never grows past 64
    // entries.
    if (store.version.load() != store.scannedVersion || store.scannedRanges.size() >= 64) {
        store.scannedRanges.clear();
        store.scannedVersion = store.version.load();
    }
    *highest = highestIndex(store.cpu.data(), wide, start, count);
    store.scannedRanges.push_back({start, count, *highest});
    return true;
}

// Zeroes all sixteen cells, then sets the diagonal. Used in place of any transform the state has
// never set.
D3DMATRIX identity()
{
    D3DMATRIX out;
    std::memset(&out, 0, sizeof out);
    out._11 = out._22 = out._33 = out._44 = 1.0f;
    return out;
}

}  // namespace

// --- GL set-up and realisation -------------------------------------------

namespace {
// The handler is read from the GL callback and can be set from any thread, so it is atomic. Null
// means no forwarding.
std::atomic<debug::GlErrorHandler> g_glErrorHandler{nullptr};

// The debug callback named in `installGlErrorOutput`. It forwards only API errors, and only while
// a handler is set.
void APIENTRY forwardGlError(GLenum source, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message, const void*)
{
    // Compile logs come as errors of the compiler; effects report those themselves.
    if (type != GL_DEBUG_TYPE_ERROR || source != GL_DEBUG_SOURCE_API) return;
    if (const debug::GlErrorHandler handler = g_glErrorHandler.load()) handler(message);
}

// Errors only, reported inside the call that made them.
void installGlErrorOutput()
{
    // Output is set up only if a handler exists when `initGl` runs. A handler set later changes
    // only what `forwardGlError` calls.
    if (!g_glErrorHandler.load()) return;
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    // All messages are turned off first, then API errors alone are turned back on, so the callback
    // sees little else.
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    glDebugMessageControl(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    glDebugMessageCallback(forwardGlError, nullptr);
}
}  // namespace

}  // namespace d3d9::detail

namespace d3d9::debug {
// Stores the handler `forwardGlError` calls. It has effect on contexts whose `initGl` found a
// handler already set.
void setGlErrorHandler(GlErrorHandler handler) { detail::g_glErrorHandler.store(handler); }
// Returns the handler currently stored, or null.
GlErrorHandler glErrorHandler() { return detail::g_glErrorHandler.load(); }
}  // namespace d3d9::debug

namespace d3d9::detail {

// One-time set-up of the context: clip conventions, the frame buffers, vertex array and streaming
// buffers the draw paths share, per-stage sampler objects, the anisotropy limit and the swap
// interval. The order matters: clip control is set before the front face it affects.
void DeviceCore::initGl()
{
    glReady = true;
    installGlErrorOutput();
    // An upper-left origin and a 0..1 depth range match Direct3D's screen and depth conventions,
    // so positions need no flip in shaders.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glFrontFace(kD3DFrontFace);
    glGenFramebuffers(1, &drawFbo);
    glGenFramebuffers(1, &readFbo);
    glGenFramebuffers(1, &blitFbo);
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &streamVbo);
    glGenBuffers(1, &streamIbo);
    // Byte alignment lets rows of any width move without padding. A 3-pixel RGB row is 9 bytes,
    // not 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glEnable(GL_PROGRAM_POINT_SIZE);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // Point sprites: v = 0 at the top as in Direct3D. The upper-left clip
    // origin turns the image over, so GL's origin must be its lower left.
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    // The one vertex array stays bound.
    glBindVertexArray(vao);
    // 16 stays if the query writes nothing. The result is clamped to 1..kMaxAttributes.
    GLint attributeCount = 16;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributeCount);
    attributeLimit = GLuint(std::clamp<GLint>(attributeCount, 1, GLint(kMaxAttributes)));
    // Records unit 0 as the active texture unit, matching the glActiveTexture call below.
    activeUnit = 0;
    glActiveTexture(GL_TEXTURE0);
    // One sampler object per stage, each bound once to its unit. Sampling state is later set on
    // these objects, not on textures.
    glGenSamplers(D3D_MAX_SAMPLERS, samplers);
    for (GLuint stage = 0; stage < D3D_MAX_SAMPLERS; ++stage) glBindSampler(stage, samplers[stage]);
    // `maxAnisotropy` is queried only when either anisotropic extension is listed; otherwise it
    // keeps its previous value.
    GLint extensions = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    for (GLint i = 0; i < extensions; ++i) {
        const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (name && (std::strcmp(name, "GL_EXT_texture_filter_anisotropic") == 0 ||
                     std::strcmp(name, "GL_ARB_texture_filter_anisotropic") == 0))
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &maxAnisotropy);
    }
    // The interval belongs to the window surface and holds for every later swap.
    if (windowSurface != EGL_NO_SURFACE)
        eglSwapInterval(display, present.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
}

namespace {
// Sends one level of one face. Compressed formats (`blockBytes` non-zero) always use the
// compressed call with the level's byte size, whatever `allocate` says. Other formats allocate
// with TexImage, or overwrite the whole existing level with TexSubImage. Volume textures use the
// 3D calls.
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

}  // namespace

// For cube maps, faces 0..5 map onto GL's +X, −X, +Y, −Y, +Z, −Z targets in order. Every other
// type uses its texture target.
GLenum faceTarget(const Store& store, UINT face)
{
    return store.type == D3DRTYPE_CUBETEXTURE ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : store.target();
}

// Returns the GL texture for a record. It creates the texture on first use and, when the record
// keeps CPU pixels that changed, uploads them. An upload needs the record's lock, which is only
// tried. The lock is taken only when `upload` is true and is released at the end.
GLuint DeviceCore::realise(Store& store)
{
    const GLenum target = store.target();
    const bool fresh = store.gl == 0;
    // The `&&` chain means `try_lock` is attempted only when there is something to upload, so the
    // lock is held exactly when `upload` is true.
    const bool upload = store.hasCpu() && (fresh || store.dirty.load()) && store.lockMutex.try_lock();
    // An existing texture with nothing to send costs nothing, and GL bindings stay untouched.
    if (!fresh && !upload) return store.gl;  // nothing to do: no binding changes
    if (fresh) {
        glGenTextures(1, &store.gl);
        bindScratchTexture(target, store.gl);
        glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
        // MAX_LEVEL is `levels` − 1, so a one-level texture is complete without mipmaps.
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(store.levels - 1));
        glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, store.info->swizzle);
    } else {
        bindScratchTexture(target, store.gl);
    }
    // `zeros` is filled only for compressed formats, which are given a buffer of the level's size.
    // Uncompressed levels get nullptr, because `zeros` stays empty for them.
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
        // Cleared while the lock is held, so a write made after the unlock sets it again and is
        // not lost.
        store.dirty = false;
        // Mipmaps are generated only for uncompressed formats. On a fresh texture every level is
        // still sent, to allocate it. Afterwards only level 0 is sent and the rest are
        // regenerated.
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

namespace {
// DYNAMIC usage becomes a dynamic-draw hint; everything else is static.
GLenum bufferUsage(const BufferStore& store)
{
    return (store.usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
}
}  // namespace

namespace {
// A discard's new storage holds the range written after it, rounded up to a
// page: the driver allocates what it is asked for, and a batch written at the
// start of a large buffer should not pay for all of it. Storage grows to the
// full size when a later write or draw goes past it.
constexpr size_t kDiscardGranule = 4096;
}  // namespace

// Only the bytes written since the last upload go to GL. Uploads go through
// the copy target, so no binding a draw relies on changes.
GLuint DeviceCore::realise(BufferStore& store, size_t needed)
{
    // The copy-write target is used so that the element-array and vertex bindings a draw relies on
    // stay as they are.
    constexpr GLenum target = GL_COPY_WRITE_BUFFER;
    // The name is created on first call. `allocated` separately tracks whether storage exists.
    if (store.gl == 0) glGenBuffers(1, &store.gl);
    const GLsizeiptr size = GLsizeiptr(store.cpu.size());
    // First realisation always returns a usable name, even when the lock is busy: the storage is
    // then allocated empty and filled by a later call.
    if (!store.allocated) {
        glBindBuffer(target, store.gl);
        // First use: the whole copy, or empty storage of its size while another
        // thread holds the lock (its unlock marks the range it wrote).
        if (store.lockMutex.try_lock()) {
            glBufferData(target, size, store.cpu.data(), bufferUsage(store));
            store.dirty = false;
            store.dirtyBegin = store.dirtyEnd = 0;
            store.discard = store.noOverwrite = false;
            store.lockMutex.unlock();
        } else {
            glBufferData(target, size, nullptr, bufferUsage(store));
        }
        store.allocated = true;
        store.glSize = size_t(size);
        return store.gl;
    }
    // Growth is needed when a draw reads past GL's storage. For example, a discard shrank the
    // storage to 4096 bytes and an index range now ends at 6000.
    const bool grow = needed > store.glSize;
    if (!grow && !store.dirty.load()) return store.gl;
    // With the lock busy, a buffer that must grow cannot be used, so 0 is returned and the draw
    // fails. Otherwise the existing storage is used as it stands.
    if (!store.lockMutex.try_lock()) return grow ? 0 : store.gl;
    glBindBuffer(target, store.gl);
    const size_t begin = store.dirtyBegin, end = store.dirtyEnd;
    if (store.discard && !grow) {
        // Queued draws may still read the old storage: GL gets new storage,
        // and only the bytes written since go into it (a discard keeps
        // nothing outside the range locked after it).
        store.glSize = std::min(store.cpu.size(), (end + kDiscardGranule - 1) / kDiscardGranule * kDiscardGranule);
        glBufferData(target, GLsizeiptr(store.glSize), nullptr, bufferUsage(store));
    }
    // Either GL's storage is too small for the draw, or the write ended beyond the shrunken
    // storage. The whole copy is sent and `glSize` becomes the full size.
    if (grow || end > store.glSize) {
        // A draw or a write past a discard's storage: the whole copy, once.
        glBufferData(target, size, store.cpu.data(), bufferUsage(store));
        store.glSize = size_t(size);
    } else if (end > begin) {
        const GLintptr offset = GLintptr(begin);
        const GLsizeiptr bytes = GLsizeiptr(end - begin);
        // Unsynchronised mapping is used only for no-overwrite writes without a discard. A discard
        // has just replaced the storage, so a plain sub-upload suffices.
        if (store.noOverwrite && !store.discard) {
            // The caller promised not to touch what queued draws read: no waiting.
            void* mapped = glMapBufferRange(target, offset, bytes,
                                            GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
            // If mapping fails, the same bytes go through glBufferSubData instead.
            if (mapped) {
                std::memcpy(mapped, store.cpu.data() + begin, size_t(bytes));
                glUnmapBuffer(target);
            } else {
                glBufferSubData(target, offset, bytes, store.cpu.data() + begin);
            }
        } else {
            glBufferSubData(target, offset, bytes, store.cpu.data() + begin);
        }
    }
    // Every flag and the dirty range are reset under the lock, so the next write starts a fresh
    // range.
    store.dirty = false;
    store.dirtyBegin = store.dirtyEnd = 0;
    store.discard = store.noOverwrite = false;
    store.lockMutex.unlock();
    return store.gl;
}

// Copies one face and level from GL into `out`, resized to the level's byte size. Realising first
// sends any pending CPU changes, so the copy read back includes them. Byte pack alignment from
// `initGl` keeps the rows tight.
void DeviceCore::readBack(Store& store, UINT face, UINT level, std::vector<BYTE>& out)
{
    const GLuint name = realise(store);
    out.resize(store.levelBytes(level));
    const GLenum target = faceTarget(store, face);
    bindScratchTexture(store.target(), name);
    if (store.info->blockBytes != 0) {
        glGetCompressedTexImage(target, GLint(level), out.data());
    } else {
        glGetTexImage(target, GLint(level), store.info->glFormat, store.info->glType, out.data());
    }
}

// Attaches a surface's texture level, or detaches when `surface` is null, on `fbo` bound as
// GL_FRAMEBUFFER. `drawFboBound` is cleared because this binding replaces whatever draw frame
// buffer was bound. Volume textures are refused with false.
bool DeviceCore::attachSurface(GLuint fbo, GLenum attachment, IDirect3DSurface9* surface)
{
    drawFboBound = false;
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

// --- fixed function -------------------------------------------------------

Program* DeviceCore::fixedProgram(ElementSpan elements)
{
    // The four flags form a key: 1 for POSITIONT, 2 for NORMAL, 4 for COLOR0, 8 for TEXCOORD0.
    // POSITIONT with COLOR0 gives 5, so there are at most 16 distinct programs.
    bool transformed = false, normal = false, colour = false, texcoord = false;
    for (const D3DVERTEXELEMENT9& e : elements) {
        transformed |= e.Usage == D3DDECLUSAGE_POSITIONT;
        normal |= e.Usage == D3DDECLUSAGE_NORMAL;
        colour |= e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 0;
        texcoord |= e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex == 0;
    }
    const DWORD key = (transformed ? 1 : 0) | (normal ? 2 : 0) | (colour ? 4 : 0) | (texcoord ? 8 : 0);
    auto& slot = fixedPrograms[key];
    // An existing program for this key is reused. Each is built once per device.
    if (slot) return slot.get();

    // These uniform names must match those looked up in `uploadFixedFunction`.
    std::string vs = "uniform mat4 qe_WorldViewProj;\nuniform mat4 qe_World;\nuniform vec2 qe_ScreenSize;\nuniform vec2 qe_ScreenOrigin;\n"
                     "uniform int qe_Lighting;\nuniform vec4 qe_MaterialDiffuse;\nuniform vec3 qe_LitBase;\n"
                     "uniform int qe_UseVertexColour;\nuniform int qe_LightCount;\n"
                     "uniform vec3 qe_LightDir[4];\nuniform vec3 qe_LightDiffuse[4];\n"
                     "out vec4 vColour;\nout vec2 vTex;\n";
    // Pre-transformed vertices carry a 4-component position. The others carry a 3-component one,
    // extended with w = 1 in the shader.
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
        // `vector * matrix` in GLSL, with matrices sent with transpose set, computes Direct3D's
        // row-vector product, the same order `multiply` uses.
        vs += "    gl_Position = vec4(POSITION, 1.0) * qe_WorldViewProj;\n"
              "    qe_ClipPos = vec4(POSITION, 1.0) * qe_World;\n";
    }
    // Without a COLOR0 element the vertex colour is opaque white.
    vs += colour ? "    vec4 vertexColour = COLOR0;\n" : "    vec4 vertexColour = vec4(1.0);\n";
    // The diffuse colour is the vertex colour or the material's, as `uploadFixedFunction` decides.
    vs += "    vec4 diffuse = qe_UseVertexColour != 0 ? vertexColour : qe_MaterialDiffuse;\n"
          "    if (qe_Lighting != 0) {\n"
          "        vec3 lit = qe_LitBase;\n";
    // Directional lighting is added only when normals exist and positions are untransformed.
    // Otherwise a lit vertex gets just the emissive and ambient base.
    if (normal && !transformed) {
        vs += "        vec3 n = normalize((vec4(NORMAL, 0.0) * qe_World).xyz);\n"
              "        for (int i = 0; i < qe_LightCount; ++i)\n"
              "            lit += diffuse.rgb * qe_LightDiffuse[i] * max(dot(n, -qe_LightDir[i]), 0.0);\n";
    }
    // The sum is clamped to 0..1 per channel; alpha comes from the diffuse colour.
    vs += "        vColour = vec4(clamp(lit, 0.0, 1.0), diffuse.a);\n"
          "    } else {\n"
          "        vColour = vertexColour;\n"
          "    }\n";
    // Without TEXCOORD0 every vertex samples at (0, 0).
    vs += texcoord ? "    vTex = TEXCOORD0;\n" : "    vTex = vec2(0.0);\n";
    vs += "}\n";
    // The fragment colour is the interpolated colour, multiplied by stage 0's texture only while
    // `qe_Textured` is set.
    const std::string fs = "uniform sampler2D qe_Texture0;\nuniform int qe_Textured;\n"
                           "in vec4 vColour;\nin vec2 vTex;\n"
                           "void main()\n{\n"
                           "    COLOR0 = vColour;\n"
                           "    if (qe_Textured != 0) COLOR0 *= texture(qe_Texture0, vTex);\n}\n";
    // Stored in the key's slot, so later draws with the same inputs reuse this program.
    slot = std::make_shared<Program>(this, wrapVertexSource("", vs), wrapFragmentSource("", fs));
    return slot.get();
}

// The layer's own uniforms go to a program only when their values change.
void DeviceCore::uploadBuiltins(Program& program, const D3DVIEWPORT9& viewport)
{
    // `have` mirrors what each program last received. Values are sent only when they differ, or
    // when the mirror is not yet valid.
    const DWORD* rs = state.renderStates;
    BuiltinValues& have = program.uploaded;
    const BuiltinLocations& at = program.builtins;
    // The reciprocal viewport size, with the y term negated. 800×600 gives (0.00125, −0.001667). A
    // zero size gives 0 rather than a division by zero.
    const float halfPixel[2] = {viewport.Width ? 1.0f / float(viewport.Width) : 0.0f,
                                viewport.Height ? -1.0f / float(viewport.Height) : 0.0f};
    if (!have.valid || std::memcmp(have.halfPixel, halfPixel, sizeof halfPixel) != 0) {
        glUniform2fv(at.halfPixel, 1, halfPixel);
        std::memcpy(have.halfPixel, halfPixel, sizeof halfPixel);
    }
    // Disabled planes go in as zero: some drivers clip by every distance written.
    float planes[6][4] = {};
    // Bit i of CLIPPLANEENABLE selects plane i, for planes 0..5.
    for (int i = 0; i < 6; ++i) {
        if (rs[D3DRS_CLIPPLANEENABLE] & (1u << i)) std::memcpy(planes[i], state.clipPlanes[i], sizeof planes[i]);
    }
    if (!have.valid || std::memcmp(have.clipPlanes, planes, sizeof planes) != 0) {
        glUniform4fv(at.clipPlane, 6, &planes[0][0]);
        std::memcpy(have.clipPlanes, planes, sizeof planes);
    }
    // The raw comparison function is passed while alpha testing is on, and a fixed 8 while it is
    // off.
    const GLint alphaFunc = rs[D3DRS_ALPHATESTENABLE] ? GLint(rs[D3DRS_ALPHAFUNC]) : 8;
    if (!have.valid || have.alphaFunc != alphaFunc) {
        glUniform1i(at.alphaFunc, alphaFunc);
        have.alphaFunc = alphaFunc;
    }
    // Only the low byte counts. A reference of 128 becomes 128/255 ≈ 0.502.
    const float alphaRef = float(rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f;
    if (!have.valid || have.alphaRef != alphaRef) {
        glUniform1f(at.alphaRef, alphaRef);
        have.alphaRef = alphaRef;
    }
    // From here on, unchanged values are skipped.
    have.valid = true;
}

// --- drawing --------------------------------------------------------------

namespace {
// Sends one value when it differs from what the program has.
template <typename T, typename Upload>
void uploadIfChanged(bool valid, T& have, const T& want, Upload upload)
{
    // Compares raw bytes. An invalid mirror always uploads and then records the value.
    if (valid && std::memcmp(&have, &want, sizeof want) == 0) return;
    std::memcpy(&have, &want, sizeof want);
    upload();
}
}  // namespace

// The fixed-function program's uniforms, from the transforms, material and
// lights; only the values that changed since its last draw go to GL.
void DeviceCore::uploadFixedFunction(Program& program, ElementSpan elements)
{
    using U = FixedFunctionUniforms;
    // Locations are looked up once per program, on its first fixed-function draw. The texture
    // sampler is pointed at unit 0 then. This must run after `useProgram`, since glUniform acts on
    // the program in use.
    U& fixed = program.fixedFunction;
    if (!fixed.valid) {
        static const char* const names[U::Count] = {
            "qe_WorldViewProj", "qe_World",     "qe_ScreenSize",  "qe_ScreenOrigin", "qe_Lighting",
            "qe_MaterialDiffuse", "qe_LitBase", "qe_UseVertexColour", "qe_LightCount", "qe_LightDir",
            "qe_LightDiffuse",  "qe_Texture0",  "qe_Textured"};
        for (int i = 0; i < U::Count; ++i) fixed.locations[i] = program.location(names[i]);
        glUniform1i(fixed.locations[U::Texture0], 0);
    }
    const GLint* at = fixed.locations;
    U::Values want;
    // A transform never set reads as the identity matrix.
    const auto transform = [&](DWORD which) {
        const auto found = state.transforms.find(which);
        return found == state.transforms.end() ? identity() : found->second;
    };
    const D3DMATRIX world = transform(D3DTS_WORLD);
    // World, then view, then projection, in row-vector order.
    const D3DMATRIX wvp = multiply(multiply(world, transform(D3DTS_VIEW)), transform(D3DTS_PROJECTION));
    std::memcpy(want.worldViewProj, &wvp._11, sizeof want.worldViewProj);
    std::memcpy(want.world, &world._11, sizeof want.world);
    want.screenSize[0] = float(state.viewport.Width);
    want.screenSize[1] = float(state.viewport.Height);
    want.screenOrigin[0] = float(state.viewport.X);
    want.screenOrigin[1] = float(state.viewport.Y);
    const DWORD* rs = state.renderStates;
    const D3DMATERIAL9& m = state.material;
    want.lighting = rs[D3DRS_LIGHTING] ? 1 : 0;
    const float diffuse[4] = {m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a};
    std::memcpy(want.materialDiffuse, diffuse, sizeof diffuse);
    // The lit base is emissive plus material ambient times the global ambient. Material ambient
    // 0.2 with global ambient 0.5 adds 0.1.
    float ga[4];
    colorToFloats(rs[D3DRS_AMBIENT], ga);
    want.litBase[0] = m.Emissive.r + m.Ambient.r * ga[0];
    want.litBase[1] = m.Emissive.g + m.Ambient.g * ga[1];
    want.litBase[2] = m.Emissive.b + m.Ambient.b * ga[2];
    bool vertexColour = false;
    for (const D3DVERTEXELEMENT9& e : elements)
        vertexColour |= e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 0;
    // The vertex colour is used when COLOR0 exists and either lighting is off, or COLORVERTEX is
    // on with the diffuse source set to COLOR1. Otherwise the material's diffuse colour is used.
    want.useVertexColour =
        vertexColour && (!rs[D3DRS_LIGHTING] || (rs[D3DRS_COLORVERTEX] && rs[D3DRS_DIFFUSEMATERIALSOURCE] == D3DMCS_COLOR1));
    int lights = 0;
    // At most four enabled directional lights are taken, in `lightEnabled`'s iteration order.
    // Other types and any further lights are skipped.
    for (const auto& [index, enabled] : state.lightEnabled) {
        const auto light = state.lights.find(index);
        if (!enabled || light == state.lights.end() || light->second.Type != D3DLIGHT_DIRECTIONAL || lights == 4)
            continue;
        const D3DLIGHT9& l = light->second;
        const float length = std::sqrt(l.Direction.x * l.Direction.x + l.Direction.y * l.Direction.y +
                                       l.Direction.z * l.Direction.z);
        // A zero-length direction becomes the zero vector, so that light contributes nothing.
        const float inv = length > 0.0f ? 1.0f / length : 0.0f;
        want.lightDir[lights * 3 + 0] = l.Direction.x * inv;
        want.lightDir[lights * 3 + 1] = l.Direction.y * inv;
        want.lightDir[lights * 3 + 2] = l.Direction.z * inv;
        want.lightDiffuse[lights * 3 + 0] = l.Diffuse.r;
        want.lightDiffuse[lights * 3 + 1] = l.Diffuse.g;
        want.lightDiffuse[lights * 3 + 2] = l.Diffuse.b;
        ++lights;
    }
    want.lightCount = lights;
    // Texturing applies only when stage 0 holds a 2D texture. Cube and volume textures leave it
    // off.
    want.textured = state.textures[0] && state.textures[0]->GetType() == D3DRTYPE_TEXTURE;

    U::Values& have = fixed.uploaded;
    // While the program's mirror is invalid, every value below is sent.
    const bool valid = fixed.valid;
    uploadIfChanged(valid, have.worldViewProj, want.worldViewProj,
                    [&] { glUniformMatrix4fv(at[U::WorldViewProj], 1, GL_TRUE, want.worldViewProj); });
    uploadIfChanged(valid, have.world, want.world, [&] { glUniformMatrix4fv(at[U::World], 1, GL_TRUE, want.world); });
    uploadIfChanged(valid, have.screenSize, want.screenSize, [&] { glUniform2fv(at[U::ScreenSize], 1, want.screenSize); });
    uploadIfChanged(valid, have.screenOrigin, want.screenOrigin,
                    [&] { glUniform2fv(at[U::ScreenOrigin], 1, want.screenOrigin); });
    uploadIfChanged(valid, have.lighting, want.lighting, [&] { glUniform1i(at[U::Lighting], want.lighting); });
    uploadIfChanged(valid, have.materialDiffuse, want.materialDiffuse,
                    [&] { glUniform4fv(at[U::MaterialDiffuse], 1, want.materialDiffuse); });
    uploadIfChanged(valid, have.litBase, want.litBase, [&] { glUniform3fv(at[U::LitBase], 1, want.litBase); });
    uploadIfChanged(valid, have.useVertexColour, want.useVertexColour,
                    [&] { glUniform1i(at[U::UseVertexColour], want.useVertexColour); });
    uploadIfChanged(valid, have.lightCount, want.lightCount, [&] { glUniform1i(at[U::LightCount], want.lightCount); });
    uploadIfChanged(valid, have.lightDir, want.lightDir, [&] { glUniform3fv(at[U::LightDir], 4, want.lightDir); });
    uploadIfChanged(valid, have.lightDiffuse, want.lightDiffuse,
                    [&] { glUniform3fv(at[U::LightDiffuse], 4, want.lightDiffuse); });
    uploadIfChanged(valid, have.textured, want.textured, [&] { glUniform1i(at[U::Textured], want.textured); });
    fixed.valid = true;
}

// The one draw path for all four entry points. It validates the call, takes the context, binds the
// target, builds and uses the program, applies states and uniforms, binds vertex inputs, then
// issues the GL draw. Each failure returns D3DERR_INVALIDCALL, possibly after some GL state has
// already been set.
HRESULT DeviceCore::draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* userVertices, UINT userStride,
                         bool indexed, INT baseVertex, UINT start, const void* userIndices,
                         D3DFORMAT userIndexFormat, UINT userVertexCount)
{
    const PrimitiveInfo primitive = primitiveInfo(type, primitiveCount);
    // The type and the count limit are checked first. A count of zero then succeeds without
    // drawing.
    if (!primitive.valid || primitiveCount > caps.MaxPrimitiveCount) return D3DERR_INVALIDCALL;
    if (primitiveCount == 0) return D3D_OK;
    if (!acquireForDraw()) return D3DERR_INVALIDCALL;
    flushDeletes();
    if (!bindFramebuffer()) return D3DERR_INVALIDCALL;

    const ElementSpan elements = currentElements();
    Program* active = state.program ? state.program.get() : fixedProgram(elements);
    if (!active->build()) {
        std::fprintf(stderr, "d3d9: program does not build: %s\n", active->log().c_str());
        return D3DERR_INVALIDCALL;
    }
    useProgram(active->name());
    applyRenderStates();
    applySamplers();
    const DWORD* rs = state.renderStates;
    // `depthWrites` counts draws that may write depth or stencil while slot 4 has a texture
    // attached.
    if (attached[4].texture && ((rs[D3DRS_ZENABLE] && rs[D3DRS_ZWRITEENABLE]) || rs[D3DRS_STENCILENABLE]))
        ++depthWrites;
    uploadBuiltins(*active, state.viewport);
    if (state.program) active->uploadChangedSlots();
    else uploadFixedFunction(*active, elements);

    // Instancing applies only to indexed draws whose stream 0 has the INDEXEDDATA flag. The count
    // is the low 30 bits, and at least 1.
    UINT instances = 1;
    if (indexed && (state.streams[0].frequency & D3DSTREAMSOURCE_INDEXEDDATA))
        instances = std::max(1u, state.streams[0].frequency & 0x3FFFFFFF);

    UINT vertexCount = userVertexCount;
    // Non-indexed user vertices: the count is what the draw reaches. DrawPrimitiveUP passes start
    // 0, so two triangles in a list give 6.
    if (userVertices && !indexed) vertexCount = start + primitive.vertices;
    // The highest vertex the draw reads: from the indices when there are some.
    size_t lastVertex = size_t(start) + primitive.vertices - 1;
    std::uint32_t highest = 0;
    if (indexed) {
        if (userIndices) {
            highest = highestIndex(static_cast<const BYTE*>(userIndices), userIndexFormat == D3DFMT_INDEX32, 0,
                                   primitive.vertices);
        } else {
            if (!state.indices) return D3DERR_INVALIDCALL;
            const bool wide = state.indices->format() == D3DFMT_INDEX32;
            // The index range must lie inside the CPU copy. Start 100 with 30 16-bit indices needs
            // 260 bytes.
            if ((size_t(start) + primitive.vertices) * (wide ? 4 : 2) > state.indices->store().cpu.size())
                return D3DERR_INVALIDCALL;
            if (!highestIndex(state.indices->store(), wide, start, primitive.vertices, &highest))
                return D3DERR_INVALIDCALL;
        }
        // A negative base must not take the highest index below zero. Highest 5 with base −6 is
        // refused.
        if (baseVertex < 0 && std::uint32_t(-baseVertex) > highest) return D3DERR_INVALIDCALL;
        lastVertex = size_t(std::int64_t(highest) + baseVertex);
        // For user data the count is min + num vertices, so the highest index plus base must be
        // below it.
        if (userVertices && lastVertex >= userVertexCount) return D3DERR_INVALIDCALL;
    }
    // A stream offset of whole vertices goes into the draw's first vertex
    // rather than into the inputs, which then stay as the last draw left them.
    UINT shift = userVertices ? 0 : streamVertexShift(*active, elements);
    const std::int64_t firstVertex = indexed ? std::int64_t(baseVertex) : std::int64_t(start);
    // The shift is dropped if adding it would overflow GL's signed first vertex.
    if (firstVertex + shift > std::numeric_limits<GLint>::max()) shift = 0;
    if (!bindVertexInputs(*active, elements, userVertices, userStride, vertexCount, lastVertex, instances, shift))
        return D3DERR_INVALIDCALL;

    if (!indexed) {
        // User vertices start at 0; stream draws start at `start` plus the shift.
        const GLint first = userVertices ? 0 : GLint(start + shift);
        if (instances == 1) glDrawArrays(primitive.mode, first, GLsizei(primitive.vertices));
        else glDrawArraysInstanced(primitive.mode, first, GLsizei(primitive.vertices), GLsizei(instances));
    } else {
        // For indexed draws the shift goes into the base vertex instead.
        baseVertex += INT(shift);
        GLenum indexType = GL_UNSIGNED_SHORT;
        size_t indexSize = 2;
        const void* offset = nullptr;
        if (userIndices) {
            indexType = userIndexFormat == D3DFMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
            indexSize = userIndexFormat == D3DFMT_INDEX32 ? 4 : 2;
            // User indices are copied into the streaming index buffer on every draw, from offset
            // 0. `boundElementBuffer` records the binding so later draws can skip rebinding.
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIbo);
            boundElementBuffer = streamIbo;
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexSize * primitive.vertices), userIndices,
                         GL_STREAM_DRAW);
        } else {
            // The buffer and the range were checked with the highest index.
            indexType = state.indices->format() == D3DFMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
            indexSize = state.indices->format() == D3DFMT_INDEX32 ? 4 : 2;
            // The byte size the draw needs is passed so storage grows if a discard shrank it. A
            // name of 0 means the buffer could not grow because its lock was busy.
            const GLuint name = realise(state.indices->store(), (size_t(start) + primitive.vertices) * indexSize);
            if (name == 0) return D3DERR_INVALIDCALL;
            if (boundElementBuffer != name) {
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
                boundElementBuffer = name;
            }
            // A byte offset into the bound index buffer. Start 100 with 16-bit indices gives 200.
            offset = reinterpret_cast<const void*>(size_t(start) * indexSize);
        }
        // The index range is known: the driver need not scan the indices for it.
        if (instances == 1)
            glDrawRangeElementsBaseVertex(primitive.mode, 0, highest, GLsizei(primitive.vertices), indexType, offset,
                                          baseVertex);
        else
            glDrawElementsInstancedBaseVertex(primitive.mode, GLsizei(primitive.vertices), indexType, offset,
                                              GLsizei(instances), baseVertex);
    }
    return D3D_OK;
}

}  // namespace d3d9::detail

namespace d3d9 {

// Each entry point records a trace line, holds the device mutex for the whole call, and forwards
// to `draw`.
HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    trace::record("DrawPrimitive(%u, %u, %u)", unsigned(type), startVertex, primitiveCount);
    std::lock_guard lock(core_->mutex);
    return core_->draw(type, primitiveCount, nullptr, 0, false, 0, startVertex, nullptr, D3DFMT_UNKNOWN, 0);
}

// The unnamed minimum index is not used, and `numVertices` only appears in the trace.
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
    // Null or zero-stride vertex data is refused before the lock is taken.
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
    // Only 16- and 32-bit index formats are accepted.
    if (!vertexData || !indexData || stride == 0 ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    std::lock_guard lock(core_->mutex);
    // The vertex count passed is min + num. A minimum of 4 with 10 vertices allows indices up to
    // 13.
    return core_->draw(type, primitiveCount, vertexData, stride, true, 0, 0, indexData, indexFormat,
                       minVertexIndex + numVertices);
}

// Clears the intersection of the viewport, the scissor (when enabled) and each given rectangle.
// With no rectangles, the whole area is cleared. Empty regions are skipped.
HRESULT IDirect3DDevice9::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    trace::record("Clear(%u, 0x%x, 0x%08x, %g, %u)", count, flags, color, z, stencil);
    std::lock_guard lock(core_->mutex);
    detail::DeviceCore& core = *core_;
    if (!core.acquireForDraw()) return D3DERR_INVALIDCALL;
    // A depth or stencil clear without a depth-stencil surface is refused.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !core.depthStencil) return D3DERR_INVALIDCALL;
    if (!core.bindFramebuffer(false)) return D3DERR_INVALIDCALL;
    if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) ++core.depthWrites;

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
    float colour[4];
    detail::colorToFloats(color, colour);
    // The scissor and masks are changed below, so the cached raster state is marked stale and the
    // next draw reapplies it.
    core.rasterStateValid = false;
    glEnable(GL_SCISSOR_TEST);
    // GL clears obey the write masks, so all of them are opened first.
    for (GLuint i = 0; i < 4; ++i) glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    for (const RECT& r : regions) {
        if (r.right <= r.left || r.bottom <= r.top) continue;
        glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        if (flags & D3DCLEAR_TARGET) {
            // Every bound render-target slot from 0 to 3 is cleared with the same colour.
            for (GLint i = 0; i < 4; ++i)
                if (core.renderTargets[i]) glClearBufferfv(GL_COLOR, i, colour);
        }
        const bool hasStencil = core.depthStencil && core.depthStencil->store().info->stencil;
        // Depth and stencil are cleared together only when both are asked for and the format has
        // stencil. Only the stencil value's low byte is used.
        if ((flags & D3DCLEAR_ZBUFFER) && (flags & D3DCLEAR_STENCIL) && hasStencil) {
            glClearBufferfi(GL_DEPTH_STENCIL, 0, z, GLint(stencil & 0xFF));
        } else {
            if (flags & D3DCLEAR_ZBUFFER) glClearBufferfv(GL_DEPTH, 0, &z);
            // A stencil clear on a format without stencil does nothing, and the call still
            // succeeds.
            if ((flags & D3DCLEAR_STENCIL) && hasStencil) {
                const GLint value = GLint(stencil & 0xFF);
                glClearBufferiv(GL_STENCIL, 0, &value);
            }
        }
    }
    glDisable(GL_SCISSOR_TEST);
    return D3D_OK;
}

// Fills a render-target surface, or one rectangle of it, through `readFbo` used as a temporary
// draw target. The surface is detached afterwards.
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
    float colour[4];
    detail::colorToFloats(color, colour);
    // Masks and scissor change below, so the cached raster state is marked stale.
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

// Copies between two different surfaces with a frame-buffer blit. Both must be depth or both
// colour, and the destination must be a render target or depth-stencil. A missing rectangle means
// the whole level.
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
    if (depth) ++core.depthWrites;
    // The attachment points follow each surface's own format, so depth-only and depth-stencil
    // surfaces can meet.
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
    // Stencil is copied only when both sides have it. Depth blits always use nearest filtering, as
    // GL requires.
    const GLbitfield mask = depth ? (GL_DEPTH_BUFFER_BIT | (from.info->stencil && to.info->stencil ? GL_STENCIL_BUFFER_BIT : 0))
                                  : GL_COLOR_BUFFER_BIT;
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, mask,
                      (!depth && filter >= D3DTEXF_LINEAR) ? GL_LINEAR : GL_NEAREST);
    // Both surfaces are detached so neither stays attached to a shared frame buffer.
    core.attachSurface(core.readFbo, attachment, nullptr);
    core.attachSurface(core.blitFbo, destAttachment, nullptr);
    return D3D_OK;
}

// Reads a render target into a system-memory surface of the same format and level size. The work
// runs through `runWithGl`, while the destination's pixel lock is held.
HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination)
{
    trace::record("GetRenderTargetData(%p, %p)", static_cast<void*>(renderTarget), static_cast<void*>(destination));
    if (!renderTarget || !destination) return D3DERR_INVALIDCALL;
    detail::Store& from = renderTarget->store();
    detail::Store& to = destination->store();
    // The destination must keep CPU pixels in SYSTEMMEM and match the source's format, width and
    // height.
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

// Shows the back buffer, ignoring the rectangles, window and region arguments. It blits the back
// buffer to the window, scaled to the window's current size, swaps, then runs queued jobs and
// gives up the context.
HRESULT IDirect3DDevice9::Present(const RECT*, const RECT*, HWND, const void*)
{
    trace::record("Present()");
    std::lock_guard lock(core_->mutex);
    detail::DeviceCore& core = *core_;
    if (!core.acquireForDraw()) return D3DERR_INVALIDCALL;
    core.flushDeletes();
    // Without a window surface or back buffer nothing is shown, but the jobs still run and the
    // context is still released.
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
        // The window's size is queried on each present, so the back buffer stretches to fill it.
        EGLint width = 0, height = 0;
        eglQuerySurface(core.display, core.windowSurface, EGL_WIDTH, &width);
        eglQuerySurface(core.display, core.windowSurface, EGL_HEIGHT, &height);
        // Memory row 0 is the top row; the window's row 0 is the bottom.
        glBlitFramebuffer(0, 0, GLint(back.width), GLint(back.height), 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                          GL_LINEAR);
        // The swap uses the interval set in `initGl`. `syncWindow` follows it.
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
