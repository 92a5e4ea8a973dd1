// The capture of a frame's GL work at the calls the render path issues, and
// its replay by a plain GL loop (see the header).
#include "benchBusiestMissionReplay.h"

#include "d3d9Internal.h"
#include "qeRenderDevice.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// ---- the driver's entry points ------------------------------------------------

template <class F>
F next(const char* name)
{
    // dlsym with RTLD_NEXT returns the next definition of the symbol after this object in the
    // lookup order. That is the driver's own entry point, which the extern "C" functions below
    // shadow under the same name. The result is null if no later object defines it.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Each wrapper looks its driver function up once, on its first call, through a function-local
// static. decltype of the global prototype gives the pointer the exact GL signature.
#define REAL(name) static const auto real = next<decltype(&::name)>(#name)

// Counts every call through the four draw wrappers, whether capturing or not. Callers read it
// before and after a draw and take the difference. Replay draws also pass through the wrappers and
// so add to it.
std::atomic<int> g_drawCalls{0};
// Set by beginCapture and cleared by endCapture. While it is set, each wrapper records its call
// before forwarding it to the driver.
bool g_capturing = false;  // render thread only

// ---- what the capture records ---------------------------------------------------

constexpr int kAttachments = 6;  // colour 0..3, depth, stencil
// Kept in the same order as the per-attachment arrays of FramebufferKey. makeFramebuffer tests
// entries 4 and 5 by position as depth and stencil.
constexpr GLenum kAttachmentPoints[kAttachments] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                                    GL_COLOR_ATTACHMENT3, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};

// Describes what a bound framebuffer writes to and reads from, compared as a value. Commands on
// identical targets share one index in g_capture.framebuffers, and the replay makes one
// framebuffer object per key.
struct FramebufferKey {
    bool isDefault = false;
    GLint type[kAttachments] = {};  // GL_TEXTURE, GL_RENDERBUFFER or GL_NONE
    GLint name[kAttachments] = {};
    // Level and face are only queried for texture attachments. For other attachments they stay 0,
    // so equal targets still compare equal.
    GLint level[kAttachments] = {};
    GLint face[kAttachments] = {};
    // Only draw framebuffers fill drawBuffers and only read framebuffers fill readBuffer. The same
    // attachments bound for reading and for drawing therefore give two keys.
    GLint drawBuffers[4] = {};
    GLint readBuffer = GL_NONE;
    // The defaulted comparison also supplies the operator== that std::find uses in indexOf.
    auto operator<=>(const FramebufferKey&) const = default;
};

// emitRaster addresses enabled[] by position: 0 blend, 2 stencil test, 3 cull face, 4 scissor, 5
// and 10 polygon offset. Reordering this list changes which state those tests guard.
constexpr GLenum kCaps[] = {GL_BLEND,      GL_DEPTH_TEST,          GL_STENCIL_TEST,  GL_CULL_FACE,
                            GL_SCISSOR_TEST, GL_POLYGON_OFFSET_FILL, GL_PROGRAM_POINT_SIZE, GL_FRAMEBUFFER_SRGB,
                            GL_SAMPLE_ALPHA_TO_COVERAGE, GL_DEPTH_CLAMP, GL_POLYGON_OFFSET_LINE, GL_MULTISAMPLE};
constexpr int kCapCount = int(std::size(kCaps));

// Raster state in groups a renderer sets together.
struct Raster {
    // One flag per entry of kCaps, in the same order.
    GLboolean enabled[kCapCount] = {};
    GLint viewport[4] = {};
    GLfloat depthRange[2] = {};
    GLint scissor[4] = {};
    GLint blend[6] = {};  // src rgb, dst rgb, src alpha, dst alpha, equation rgb, equation alpha
    GLfloat blendColour[4] = {};
    // One RGBA write mask per draw buffer 0..3, read with the indexed query.
    GLboolean colourMask[4][4] = {};
    GLint depth[2] = {};  // function, mask
    GLint stencil[2][6] = {};  // per face: function, reference, value mask, fail, depth fail, pass
    // Stencil write masks for the front face and then the back face.
    GLint stencilWrite[2] = {};
    GLint cull[2] = {};  // face, front face
    GLfloat offset[2] = {};
    GLint polygonMode = GL_FILL;
    GLfloat pointSize = 1.0f;
};

// One vertex input at a program location. Enabled inputs go into a VertexKey with their full array
// format. Disabled ones keep only location and constant and go into Command::constants.
struct Attribute {
    GLint location = -1;
    GLint enabled = 0;
    GLint buffer = 0, size = 0, type = 0, normalized = 0, integer = 0, stride = 0, divisor = 0;
    // The attribute pointer stored as an integer. With a buffer bound it is a byte offset into
    // that buffer, and makeVertexArray hands it back as a pointer.
    std::size_t offset = 0;
    GLfloat constant[4] = {};
    auto operator<=>(const Attribute&) const = default;
};

// A draw's enabled vertex arrays plus its element buffer. Equal keys share one vertex array object
// in the replay, so constants are left out of the key to avoid splitting layouts.
struct VertexKey {
    std::vector<Attribute> arrays;  // enabled ones
    GLint elements = 0;
    auto operator<=>(const VertexKey&) const = default;
};

// Only values[0..6] are filled; values[7..9] stay zero in every key, so they never tell keys
// apart.
struct SamplerKey {
    GLint values[10] = {};
    GLfloat floats[5] = {};  // anisotropy, lod bias, min lod, max lod, border red
    auto operator<=>(const SamplerKey&) const = default;
};

// A texture a draw samples: the unit from the sampler uniform's value, the target from the sampler
// type, and the texture bound there.
struct TextureUse {
    GLint unit = 0;
    GLenum target = GL_TEXTURE_2D;
    GLint texture = 0;
    int sampler = -1;  // index into the sampler keys; -1: none bound
};

// One active uniform of a program: its type, count and where its values are.
struct UniformInfo {
    // The name as the driver reports it. For arrays it ends in "[0]", and that name also locates
    // the first element in the rebuilt program.
    std::string name;
    GLenum type = 0;
    GLint count = 0;
    // Queried element by element by name on the layer's program, so readUniforms can read each
    // array element on its own.
    std::vector<GLint> sourceLocations;  // per element
    GLint replayLocation = -1;
    // components times 4 bytes times count. For example, a vec3 array of size 2 takes 3*4*2 = 24
    // bytes in a command's packed uniform values.
    std::size_t bytes = 0;
};

// Pairs the layer's program (source), whose uniforms and bindings are read during capture, with a
// copy built from the same shaders (replay) that only the plain loop uses.
struct ProgramInfo {
    GLuint source = 0;
    GLuint replay = 0;
    std::vector<UniformInfo> uniforms;
    // describeProgram always stores 4 as the component count. captureVertexInputs uses only the
    // locations.
    std::vector<std::pair<GLint, GLint>> attributes;  // location, component count
};

enum class Kind { Draw, Clear, Blit, Mipmap, BufferData, BufferSubData };

// variant chooses which of the four draw entry points issue calls. The fields not used by that
// entry point keep their defaults.
struct DrawCall {
    int variant = 0;  // 0 arrays, 1 arrays instanced, 2 range elements, 3 elements instanced
    GLenum mode = 0;
    GLint first = 0;
    GLsizei count = 0;
    GLenum indexType = 0;
    // The indices argument stored as an integer, read as an offset into the element buffer of the
    // vertex array.
    std::size_t indexOffset = 0;
    GLint baseVertex = 0;
    GLsizei instances = 1;
    // start and end are only filled by the range-elements wrapper (variant 2).
    GLuint start = 0, end = 0;
};

// One recorded GL call with the state it ran under. Which fields are filled depends on kind.
struct Command {
    Kind kind = Kind::Draw;
    // Index into g_capture.framebuffers. Mipmap and upload commands leave -1, which finalTarget
    // skips.
    int framebuffer = -1;      // draw framebuffer key
    int readFramebuffer = -1;  // blits
    Raster raster;
    int program = -1;
    // Packed in the order of the program's uniforms, u.bytes each. emitDraw and captureTextures
    // walk it with the same running offset.
    std::vector<std::uint8_t> uniformValues;  // the program's uniforms in order
    std::vector<TextureUse> textures;
    int vertex = -1;
    std::vector<Attribute> constants;  // disabled inputs the program reads
    DrawCall draw;
    // Clears: buffer, draw buffer and value; blits: rectangles, mask, filter.
    GLenum clearBuffer = 0;
    GLint clearDrawBuffer = 0;
    int clearVariant = 0;  // 0 float, 1 int, 2 depth and stencil
    GLfloat clearFloats[4] = {};
    GLint clearInts[4] = {};
    // Blits use all eight values (source then destination). Uploads reuse rect[0] for the byte
    // size.
    GLint rect[8] = {};
    GLbitfield blitMask = 0;
    GLenum blitFilter = 0;
    // Mipmaps: target and texture; uploads: buffer, range, bytes, usage.
    GLenum target = 0;
    // The texture for mipmaps, the buffer for uploads, both taken from the binding current at the
    // call.
    GLuint object = 0;
    GLintptr offset = 0;
    std::vector<std::uint8_t> data;
    // Tells a null data pointer, which only allocates storage, apart from recorded bytes. issue
    // passes null again when it is false.
    bool hasData = false;
    GLenum usage = 0;
};

// Everything recorded for one frame. beginCapture resets it to empty.
struct Capture {
    std::vector<Command> commands;
    std::vector<FramebufferKey> framebuffers;
    std::vector<VertexKey> vertexKeys;
    std::vector<SamplerKey> samplerKeys;
    // Maps the layer's program name to its entry in programs, so each program is described and
    // rebuilt once per capture.
    std::map<GLuint, int> programIndex;
    std::vector<ProgramInfo> programs;
    // Texture uploads are only counted; the replay draws with whatever the textures hold.
    int textureUploads = 0;
    // Draws with no program bound are counted here and never recorded.
    int skippedDraws = 0;
    bool done = false;
};
Capture g_capture;

// Mapped buffer ranges, to copy at unmap (target -> buffer, offset, length, pointer).
struct Mapping {
    GLuint buffer = 0;
    GLintptr offset = 0;
    GLsizeiptr length = 0;
    void* pointer = nullptr;
};
// Keyed by target: a second write mapping on the same target before the unmap replaces the first
// entry.
std::map<GLenum, Mapping> g_mappings;

// Linear search for an equal key; on a miss the key is appended. Indices stay stable because
// entries are never removed during a capture.
template <class T>
int indexOf(std::vector<T>& table, const T& key)
{
    const auto found = std::find(table.begin(), table.end(), key);
    if (found != table.end()) return int(found - table.begin());
    table.push_back(key);
    return int(table.size() - 1);
}

// Reads a single integer state value; value stays 0 if the query writes nothing.
GLint integer(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Maps a buffer target to the query for its current binding. Targets not listed give 0.
GLenum bindingOf(GLenum target)
{
    switch (target) {
    case GL_ARRAY_BUFFER: return GL_ARRAY_BUFFER_BINDING;
    case GL_ELEMENT_ARRAY_BUFFER: return GL_ELEMENT_ARRAY_BUFFER_BINDING;
    case GL_COPY_WRITE_BUFFER: return GL_COPY_WRITE_BUFFER_BINDING;
    case GL_COPY_READ_BUFFER: return GL_COPY_READ_BUFFER_BINDING;
    case GL_PIXEL_UNPACK_BUFFER: return GL_PIXEL_UNPACK_BUFFER_BINDING;
    case GL_UNIFORM_BUFFER: return GL_UNIFORM_BUFFER_BINDING;
    default: return 0;
    }
}

// Reads the attachments of the framebuffer bound to target. For the default framebuffer only
// isDefault is set, so every command on the window's framebuffer shares one key.
FramebufferKey framebufferKey(GLenum target)
{
    FramebufferKey key;
    const GLint bound = integer(target == GL_READ_FRAMEBUFFER ? GL_READ_FRAMEBUFFER_BINDING : GL_DRAW_FRAMEBUFFER_BINDING);
    if (bound == 0) {
        key.isDefault = true;
        return key;
    }
    for (int i = 0; i < kAttachments; ++i) {
        glGetFramebufferAttachmentParameteriv(target, kAttachmentPoints[i], GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                              &key.type[i]);
        // Missing attachments keep name 0 as well as type GL_NONE, keeping keys comparable.
        if (key.type[i] == GL_NONE) continue;
        glGetFramebufferAttachmentParameteriv(target, kAttachmentPoints[i], GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                              &key.name[i]);
        if (key.type[i] != GL_TEXTURE) continue;
        glGetFramebufferAttachmentParameteriv(target, kAttachmentPoints[i], GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL,
                                              &key.level[i]);
        glGetFramebufferAttachmentParameteriv(target, kAttachmentPoints[i],
                                              GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE, &key.face[i]);
    }
    // The read side records its read buffer and the draw side its four draw buffers, matching what
    // makeFramebuffer restores.
    if (target == GL_READ_FRAMEBUFFER) {
        key.readBuffer = integer(GL_READ_BUFFER);
    } else {
        for (int i = 0; i < 4; ++i) key.drawBuffers[i] = integer(GL_DRAW_BUFFER0 + GLenum(i));
    }
    return key;
}

// Snapshots the whole fixed-function state current at the call. Each draw, clear and blit carries
// one, and emitRaster later emits only the groups that differ between consecutive snapshots.
Raster captureRaster()
{
    Raster r;
    for (int i = 0; i < kCapCount; ++i) r.enabled[i] = glIsEnabled(kCaps[i]);
    glGetIntegerv(GL_VIEWPORT, r.viewport);
    glGetFloatv(GL_DEPTH_RANGE, r.depthRange);
    glGetIntegerv(GL_SCISSOR_BOX, r.scissor);
    const GLenum blend[6] = {GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA,
                             GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA};
    for (int i = 0; i < 6; ++i) r.blend[i] = integer(blend[i]);
    glGetFloatv(GL_BLEND_COLOR, r.blendColour);
    // The indexed query gives each draw buffer its own mask.
    for (GLuint i = 0; i < 4; ++i) glGetBooleani_v(GL_COLOR_WRITEMASK, i, r.colourMask[i]);
    r.depth[0] = integer(GL_DEPTH_FUNC);
    GLboolean depthMask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    // The depth write mask is stored as an integer beside the depth function so both travel in one
    // Depth step.
    r.depth[1] = depthMask;
    const GLenum front[6] = {GL_STENCIL_FUNC, GL_STENCIL_REF, GL_STENCIL_VALUE_MASK, GL_STENCIL_FAIL,
                             GL_STENCIL_PASS_DEPTH_FAIL, GL_STENCIL_PASS_DEPTH_PASS};
    const GLenum back[6] = {GL_STENCIL_BACK_FUNC, GL_STENCIL_BACK_REF, GL_STENCIL_BACK_VALUE_MASK, GL_STENCIL_BACK_FAIL,
                            GL_STENCIL_BACK_PASS_DEPTH_FAIL, GL_STENCIL_BACK_PASS_DEPTH_PASS};
    for (int i = 0; i < 6; ++i) {
        r.stencil[0][i] = integer(front[i]);
        r.stencil[1][i] = integer(back[i]);
    }
    r.stencilWrite[0] = integer(GL_STENCIL_WRITEMASK);
    r.stencilWrite[1] = integer(GL_STENCIL_BACK_WRITEMASK);
    r.cull[0] = integer(GL_CULL_FACE_MODE);
    r.cull[1] = integer(GL_FRONT_FACE);
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &r.offset[0]);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &r.offset[1]);
    // The polygon mode query may fill two values; only the first is kept, and issue applies it to
    // both faces.
    GLint modes[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    r.polygonMode = modes[0];
    glGetFloatv(GL_POINT_SIZE, &r.pointSize);
    return r;
}

// ---- uniforms -----------------------------------------------------------------

enum class Family { Float, Int, Uint, Matrix };

struct TypeInfo {
    Family family;
    int components;
};

// Sampler types not listed here are not treated as samplers. typeInfo gives them no components, so
// describeProgram drops them.
bool isSampler(GLenum type)
{
    switch (type) {
    case GL_SAMPLER_2D: case GL_SAMPLER_3D: case GL_SAMPLER_CUBE: case GL_SAMPLER_2D_SHADOW:
    case GL_SAMPLER_2D_ARRAY: case GL_SAMPLER_CUBE_SHADOW: case GL_SAMPLER_2D_ARRAY_SHADOW:
    case GL_INT_SAMPLER_2D: case GL_UNSIGNED_INT_SAMPLER_2D: case GL_SAMPLER_1D:
        return true;
    default:
        return false;
    }
}

// The texture target whose binding a sampler uniform reads. Shadow 2D, integer 2D and unsigned 2D
// samplers fall to GL_TEXTURE_2D.
GLenum samplerTarget(GLenum type)
{
    switch (type) {
    case GL_SAMPLER_3D: return GL_TEXTURE_3D;
    case GL_SAMPLER_CUBE: case GL_SAMPLER_CUBE_SHADOW: return GL_TEXTURE_CUBE_MAP;
    case GL_SAMPLER_2D_ARRAY: case GL_SAMPLER_2D_ARRAY_SHADOW: return GL_TEXTURE_2D_ARRAY;
    case GL_SAMPLER_1D: return GL_TEXTURE_1D;
    default: return GL_TEXTURE_2D;
    }
}

// Maps a texture target to the query for its binding on the active unit.
GLenum textureBinding(GLenum target)
{
    switch (target) {
    case GL_TEXTURE_3D: return GL_TEXTURE_BINDING_3D;
    case GL_TEXTURE_CUBE_MAP: return GL_TEXTURE_BINDING_CUBE_MAP;
    case GL_TEXTURE_2D_ARRAY: return GL_TEXTURE_BINDING_2D_ARRAY;
    case GL_TEXTURE_1D: return GL_TEXTURE_BINDING_1D;
    default: return GL_TEXTURE_BINDING_2D;
    }
}

// Family and component count decide how a uniform is read back and uploaded. Samplers are single
// ints holding their unit, bools are handled as ints, and matrices count all their floats.
TypeInfo typeInfo(GLenum type)
{
    if (isSampler(type)) return {Family::Int, 1};
    switch (type) {
    case GL_FLOAT: return {Family::Float, 1};
    case GL_FLOAT_VEC2: return {Family::Float, 2};
    case GL_FLOAT_VEC3: return {Family::Float, 3};
    case GL_FLOAT_VEC4: return {Family::Float, 4};
    case GL_INT: case GL_BOOL: return {Family::Int, 1};
    case GL_INT_VEC2: case GL_BOOL_VEC2: return {Family::Int, 2};
    case GL_INT_VEC3: case GL_BOOL_VEC3: return {Family::Int, 3};
    case GL_INT_VEC4: case GL_BOOL_VEC4: return {Family::Int, 4};
    case GL_UNSIGNED_INT: return {Family::Uint, 1};
    case GL_UNSIGNED_INT_VEC2: return {Family::Uint, 2};
    case GL_UNSIGNED_INT_VEC3: return {Family::Uint, 3};
    case GL_UNSIGNED_INT_VEC4: return {Family::Uint, 4};
    case GL_FLOAT_MAT2: return {Family::Matrix, 4};
    case GL_FLOAT_MAT3: return {Family::Matrix, 9};
    case GL_FLOAT_MAT4: return {Family::Matrix, 16};
    // Zero components marks a type describeProgram skips entirely.
    default: return {Family::Float, 0};  // not uploaded
    }
}

// Chooses the glUniform call from the family and component count. count elements are uploaded from
// consecutive data in one call, as readUniforms packed them.
void upload(const UniformInfo& u, const std::uint8_t* data)
{
    const TypeInfo info = typeInfo(u.type);
    const auto* f = reinterpret_cast<const GLfloat*>(data);
    const auto* i = reinterpret_cast<const GLint*>(data);
    const auto* ui = reinterpret_cast<const GLuint*>(data);
    // The location in the replay program. A location of -1 makes GL ignore the upload.
    const GLint at = u.replayLocation;
    const GLsizei n = u.count;
    switch (info.family) {
    case Family::Float:
        if (info.components == 1) glUniform1fv(at, n, f);
        else if (info.components == 2) glUniform2fv(at, n, f);
        else if (info.components == 3) glUniform3fv(at, n, f);
        else if (info.components == 4) glUniform4fv(at, n, f);
        break;
    case Family::Int:
        if (info.components == 1) glUniform1iv(at, n, i);
        else if (info.components == 2) glUniform2iv(at, n, i);
        else if (info.components == 3) glUniform3iv(at, n, i);
        else glUniform4iv(at, n, i);
        break;
    case Family::Uint:
        if (info.components == 1) glUniform1uiv(at, n, ui);
        else if (info.components == 2) glUniform2uiv(at, n, ui);
        else if (info.components == 3) glUniform3uiv(at, n, ui);
        else glUniform4uiv(at, n, ui);
        break;
    case Family::Matrix:
        if (info.components == 4) glUniformMatrix2fv(at, n, GL_FALSE, f);
        else if (info.components == 9) glUniformMatrix3fv(at, n, GL_FALSE, f);
        else glUniformMatrix4fv(at, n, GL_FALSE, f);
        break;
    }
}

// Rebuilds a shader from its source text as a new shader of the same type. The original stays
// attached to the layer's program untouched.
GLuint compileLike(GLuint shader)
{
    GLint type = 0, length = 0;
    glGetShaderiv(shader, GL_SHADER_TYPE, &type);
    glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
    // The reported length includes the terminator. The buffer has at least one byte, so the query
    // always has room to write a terminator.
    std::string source(std::size_t(std::max(length, 1)), '\0');
    glGetShaderSource(shader, length, nullptr, source.data());
    const GLuint copy = glCreateShader(GLenum(type));
    const char* text = source.c_str();
    glShaderSource(copy, 1, &text, nullptr);
    glCompileShader(copy);
    return copy;
}

// The same program built again from its shaders' sources, its inputs at the
// same locations: the replay's uniform values never disturb the layer's.
ProgramInfo describeProgram(GLuint program)
{
    ProgramInfo info;
    info.source = program;
    // At most four attached shaders are read and copied.
    GLuint shaders[4] = {};
    GLsizei shaderCount = 0;
    glGetAttachedShaders(program, 4, &shaderCount, shaders);
    info.replay = glCreateProgram();
    for (GLsizei i = 0; i < shaderCount; ++i) {
        const GLuint copy = compileLike(shaders[i]);
        glAttachShader(info.replay, copy);
        // Deleting after attaching only flags the copy; it lives while attached to the replay
        // program.
        glDeleteShader(copy);
    }
    GLint attributes = 0;
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &attributes);
    for (GLint i = 0; i < attributes; ++i) {
        char name[256] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(program, GLuint(i), sizeof name, nullptr, &size, &type, name);
        // Each input is bound to the location it has in the layer's program before linking. Vertex
        // arrays and constants captured against those locations then fit the replay program.
        const GLint location = glGetAttribLocation(program, name);
        if (location < 0) continue;
        glBindAttribLocation(info.replay, GLuint(location), name);
        info.attributes.push_back({location, 4});
    }
    // Linking happens after every attribute location is bound, so the bindings take effect.
    glLinkProgram(info.replay);
    GLint linked = GL_FALSE;
    glGetProgramiv(info.replay, GL_LINK_STATUS, &linked);
    // A program that fails to link is still recorded; the failure is only reported.
    if (!linked) std::fprintf(stderr, "replay: program %u does not link again\n", program);

    GLint uniforms = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniforms);
    for (GLint i = 0; i < uniforms; ++i) {
        char name[256] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(i), sizeof name, nullptr, &size, &type, name);
        UniformInfo u;
        u.name = name;
        u.type = type;
        u.count = size;
        // Types with no components are left out of the uniform list and never read or uploaded.
        if (typeInfo(type).components == 0) continue;
        std::string base = u.name;
        // The base name without "[0]" lets each element be looked up. For example, "a[0]" of size
        // 3 yields "a[0]", "a[1]" and "a[2]"; a single uniform keeps its own name.
        if (const auto bracket = base.find('['); bracket != std::string::npos) base.resize(bracket);
        for (GLint e = 0; e < size; ++e) {
            const std::string element = size > 1 ? base + "[" + std::to_string(e) + "]" : u.name;
            u.sourceLocations.push_back(glGetUniformLocation(program, element.c_str()));
        }
        // The full reported name addresses the first element, and upload's count then covers the
        // rest of the array.
        u.replayLocation = glGetUniformLocation(info.replay, u.name.c_str());
        u.bytes = std::size_t(typeInfo(type).components) * 4 * std::size_t(size);
        // Uniforms whose first element has no location in the layer's program, such as block
        // members, are not recorded.
        if (u.sourceLocations.front() >= 0) info.uniforms.push_back(u);
    }
    return info;
}

// Looks a program up by name. On first sight it describes and rebuilds the program, then caches
// its index.
int programFor(GLuint program)
{
    const auto found = g_capture.programIndex.find(program);
    if (found != g_capture.programIndex.end()) return found->second;
    // The description needs the program's shaders compiled: the layer's
    // binding is put back after.
    g_capture.programs.push_back(describeProgram(program));
    // program came from GL_CURRENT_PROGRAM in captureDraw, so rebinding it here means the real
    // draw forwarded after the capture runs under the layer's own program.
    glUseProgram(program);
    const int index = int(g_capture.programs.size() - 1);
    g_capture.programIndex[program] = index;
    return index;
}

// Appends the current values of the program's uniforms, in list order. The values are read from
// the layer's program with glGetUniform*, so they are what this draw uses.
void readUniforms(const ProgramInfo& program, std::vector<std::uint8_t>& values)
{
    for (const UniformInfo& u : program.uniforms) {
        const std::size_t at = values.size();
        values.resize(at + u.bytes);
        // Bytes per element. For example, a mat4 array of size 2 has 128 bytes, 64 per element.
        const std::size_t each = u.bytes / std::size_t(u.count);
        for (GLint e = 0; e < u.count; ++e) {
            void* target = values.data() + at + each * std::size_t(e);
            const GLint location = u.sourceLocations[std::size_t(e)];
            // Elements without a location keep the zeros that resize wrote.
            if (location < 0) continue;
            switch (typeInfo(u.type).family) {
            case Family::Int: glGetUniformiv(program.source, location, static_cast<GLint*>(target)); break;
            case Family::Uint: glGetUniformuiv(program.source, location, static_cast<GLuint*>(target)); break;
            // Float vectors and matrices are both read as floats.
            default: glGetUniformfv(program.source, location, static_cast<GLfloat*>(target)); break;
            }
        }
    }
}

// Reads a sampler object's parameters into a comparable key. Only the red channel of the border
// colour is kept, and makeSampler spreads it over all four channels.
SamplerKey samplerKey(GLuint sampler)
{
    SamplerKey key;
    const GLenum names[10] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T,
                              GL_TEXTURE_WRAP_R,     GL_TEXTURE_COMPARE_MODE, GL_TEXTURE_COMPARE_FUNC, 0, 0, 0};
    // Only the first seven names are queried; the three zero slots are never read.
    for (int i = 0; i < 7; ++i) glGetSamplerParameteriv(sampler, names[i], &key.values[i]);
    glGetSamplerParameterfv(sampler, 0x84FE /* max anisotropy */, &key.floats[0]);
    glGetSamplerParameterfv(sampler, GL_TEXTURE_LOD_BIAS, &key.floats[1]);
    glGetSamplerParameterfv(sampler, GL_TEXTURE_MIN_LOD, &key.floats[2]);
    glGetSamplerParameterfv(sampler, GL_TEXTURE_MAX_LOD, &key.floats[3]);
    GLfloat border[4] = {};
    glGetSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    key.floats[4] = border[0];
    return key;
}

// For each sampler uniform element, takes the unit from the packed values just read. It activates
// that unit and records the texture bound to the sampler's target, along with any sampler object
// there.
void captureTextures(const ProgramInfo& program, const std::vector<std::uint8_t>& values, Command& command)
{
    const GLint activeBefore = integer(GL_ACTIVE_TEXTURE);
    std::size_t at = 0;
    for (const UniformInfo& u : program.uniforms) {
        if (isSampler(u.type)) {
            for (GLint e = 0; e < u.count; ++e) {
                GLint unit = 0;
                // Each sampler element is one 4-byte int at offset at + 4*e in the packed values.
                std::memcpy(&unit, values.data() + at + 4 * std::size_t(e), 4);
                TextureUse use;
                use.unit = unit;
                use.target = samplerTarget(u.type);
                glActiveTexture(GL_TEXTURE0 + GLenum(unit));
                use.texture = integer(textureBinding(use.target));
                const GLint sampler = integer(GL_SAMPLER_BINDING);
                // A unit with no sampler object bound keeps sampler -1, which the replay turns
                // into binding 0.
                if (sampler) use.sampler = indexOf(g_capture.samplerKeys, samplerKey(GLuint(sampler)));
                command.textures.push_back(use);
            }
        }
        at += u.bytes;
    }
    // The active unit is put back so the layer's next calls find it as they left it.
    glActiveTexture(GLenum(activeBefore));
}

// Records, for each input location of the program, either the array format (enabled) or the
// current constant (disabled), together with the bound element buffer.
void captureVertexInputs(const ProgramInfo& program, Command& command)
{
    VertexKey key;
    key.elements = integer(GL_ELEMENT_ARRAY_BUFFER_BINDING);
    for (const auto& [location, components] : program.attributes) {
        Attribute a;
        a.location = location;
        const GLuint at = GLuint(location);
        glGetVertexAttribiv(at, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &a.enabled);
        // Disabled inputs go into the command, not the key, so two draws that differ only in
        // constants share one vertex array.
        if (!a.enabled) {
            glGetVertexAttribfv(at, GL_CURRENT_VERTEX_ATTRIB, a.constant);
            command.constants.push_back(a);
            continue;
        }
        glGetVertexAttribiv(at, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &a.buffer);
        glGetVertexAttribiv(at, GL_VERTEX_ATTRIB_ARRAY_SIZE, &a.size);
        glGetVertexAttribiv(at, GL_VERTEX_ATTRIB_ARRAY_TYPE, &a.type);
        glGetVertexAttribiv(at, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &a.normalized);
        glGetVertexAttribiv(at, GL_VERTEX_ATTRIB_ARRAY_INTEGER, &a.integer);
        glGetVertexAttribiv(at, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &a.stride);
        glGetVertexAttribiv(at, GL_VERTEX_ATTRIB_ARRAY_DIVISOR, &a.divisor);
        void* pointer = nullptr;
        glGetVertexAttribPointerv(at, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        // The pointer is kept as an integer; with a buffer bound it is the offset makeVertexArray
        // restores.
        a.offset = reinterpret_cast<std::size_t>(pointer);
        key.arrays.push_back(a);
    }
    command.vertex = indexOf(g_capture.vertexKeys, key);
}

// Records one draw with everything it runs under. The capture runs before the wrapper forwards the
// draw, so each query sees the state the draw uses.
void captureDraw(const DrawCall& call)
{
    Command command;
    command.kind = Kind::Draw;
    command.draw = call;
    const GLint program = integer(GL_CURRENT_PROGRAM);
    if (program == 0) {
        ++g_capture.skippedDraws;
        return;
    }
    // Resolved first: describing a new program creates GL objects, and programFor rebinds the
    // layer's program afterwards, before the state queries below.
    command.program = programFor(GLuint(program));
    const ProgramInfo& info = g_capture.programs[std::size_t(command.program)];
    command.framebuffer = indexOf(g_capture.framebuffers, framebufferKey(GL_DRAW_FRAMEBUFFER));
    command.raster = captureRaster();
    // Uniform values must be read before captureTextures, which takes each sampler's unit from
    // them.
    readUniforms(info, command.uniformValues);
    captureTextures(info, command.uniformValues, command);
    captureVertexInputs(info, command);
    g_capture.commands.push_back(std::move(command));
}

// Clears and blits keep their target and raster state but no program, uniforms or vertex inputs.
void captureTargetCommand(Command command)
{
    command.framebuffer = indexOf(g_capture.framebuffers, framebufferKey(GL_DRAW_FRAMEBUFFER));
    command.raster = captureRaster();
    g_capture.commands.push_back(std::move(command));
}

// The buffer comes from the target's current binding. The bytes are copied now because the
// caller's memory, or a mapping, is not kept beyond the call.
void captureUpload(Kind kind, GLenum target, GLintptr offset, GLsizeiptr size, const void* data, GLenum usage)
{
    Command command;
    command.kind = kind;
    command.object = GLuint(integer(bindingOf(target)));
    command.offset = offset;
    command.usage = usage;
    command.rect[0] = GLint(size);
    command.hasData = data != nullptr;
    // size bytes are copied from data. For example, a 256-byte sub-upload stores 256 bytes that
    // issue sends again.
    if (data) command.data.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    g_capture.commands.push_back(std::move(command));
}

}  // namespace

// ---- the entry points the layer calls -----------------------------------------

extern "C" {

// Same C name as the GL function, so the layer's calls land here. Each call is counted, recorded
// when capturing, and then passed to the driver's function.
void APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    REAL(glDrawArrays);
    ++g_drawCalls;
    if (g_capturing) captureDraw({0, mode, first, count});
    real(mode, first, count);
}

void APIENTRY glDrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances)
{
    REAL(glDrawArraysInstanced);
    ++g_drawCalls;
    // The braces fill DrawCall in member order: variant 1, mode, first, count, three zeros for the
    // index fields, then instances.
    if (g_capturing) captureDraw({1, mode, first, count, 0, 0, 0, instances});
    real(mode, first, count, instances);
}

void APIENTRY glDrawRangeElementsBaseVertex(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                            const void* indices, GLint baseVertex)
{
    REAL(glDrawRangeElementsBaseVertex);
    ++g_drawCalls;
    if (g_capturing)
        captureDraw({2, mode, 0, count, type, reinterpret_cast<std::size_t>(indices), baseVertex, 1, start, end});
    real(mode, start, end, count, type, indices, baseVertex);
}

void APIENTRY glDrawElementsInstancedBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                                GLsizei instances, GLint baseVertex)
{
    REAL(glDrawElementsInstancedBaseVertex);
    ++g_drawCalls;
    if (g_capturing)
        captureDraw({3, mode, 0, count, type, reinterpret_cast<std::size_t>(indices), baseVertex, instances});
    real(mode, count, type, indices, instances, baseVertex);
}

void APIENTRY glClearBufferfv(GLenum buffer, GLint drawBuffer, const GLfloat* value)
{
    REAL(glClearBufferfv);
    if (g_capturing) {
        Command command;
        command.kind = Kind::Clear;
        command.clearBuffer = buffer;
        command.clearDrawBuffer = drawBuffer;
        // Colour clears carry four values; depth or stencil clears carry one.
        std::memcpy(command.clearFloats, value, (buffer == GL_COLOR ? 4 : 1) * sizeof(GLfloat));
        captureTargetCommand(std::move(command));
    }
    real(buffer, drawBuffer, value);
}

void APIENTRY glClearBufferiv(GLenum buffer, GLint drawBuffer, const GLint* value)
{
    REAL(glClearBufferiv);
    if (g_capturing) {
        Command command;
        command.kind = Kind::Clear;
        command.clearVariant = 1;
        command.clearBuffer = buffer;
        command.clearDrawBuffer = drawBuffer;
        // As with the float clear, colour takes four integers and stencil one.
        std::memcpy(command.clearInts, value, (buffer == GL_COLOR ? 4 : 1) * sizeof(GLint));
        captureTargetCommand(std::move(command));
    }
    real(buffer, drawBuffer, value);
}

void APIENTRY glClearBufferfi(GLenum buffer, GLint drawBuffer, GLfloat depth, GLint stencil)
{
    REAL(glClearBufferfi);
    if (g_capturing) {
        Command command;
        command.kind = Kind::Clear;
        command.clearVariant = 2;
        command.clearBuffer = buffer;
        command.clearDrawBuffer = drawBuffer;
        // The combined depth and stencil clear keeps depth in clearFloats[0] and stencil in
        // clearInts[0].
        command.clearFloats[0] = depth;
        command.clearInts[0] = stencil;
        captureTargetCommand(std::move(command));
    }
    real(buffer, drawBuffer, depth, stencil);
}

void APIENTRY glBlitFramebuffer(GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1, GLint dy1,
                                GLbitfield mask, GLenum filter)
{
    REAL(glBlitFramebuffer);
    if (g_capturing) {
        Command command;
        command.kind = Kind::Blit;
        const GLint rect[8] = {sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1};
        std::memcpy(command.rect, rect, sizeof rect);
        command.blitMask = mask;
        command.blitFilter = filter;
        // The read framebuffer is recorded here; captureTargetCommand adds the draw framebuffer
        // and raster state.
        command.readFramebuffer = indexOf(g_capture.framebuffers, framebufferKey(GL_READ_FRAMEBUFFER));
        captureTargetCommand(std::move(command));
    }
    real(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter);
}

void APIENTRY glGenerateMipmap(GLenum target)
{
    REAL(glGenerateMipmap);
    if (g_capturing) {
        Command command;
        command.kind = Kind::Mipmap;
        command.target = target;
        // Records the texture bound to target on the active unit, which the replay binds again
        // before generating.
        command.object = GLuint(integer(textureBinding(target)));
        g_capture.commands.push_back(std::move(command));
    }
    real(target);
}

void APIENTRY glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    REAL(glBufferData);
    // A full upload always starts at offset 0.
    if (g_capturing) captureUpload(Kind::BufferData, target, 0, size, data, usage);
    real(target, size, data, usage);
}

void APIENTRY glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data)
{
    REAL(glBufferSubData);
    // Sub-uploads have no usage; 0 is stored.
    if (g_capturing) captureUpload(Kind::BufferSubData, target, offset, size, data, 0);
    real(target, offset, size, data);
}

void* APIENTRY glMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access)
{
    REAL(glMapBufferRange);
    // The mapping is made first so its pointer is known. Only write mappings are tracked, since
    // their contents are uploads the replay must repeat.
    void* pointer = real(target, offset, length, access);
    if (g_capturing && (access & GL_MAP_WRITE_BIT))
        g_mappings[target] = {GLuint(integer(bindingOf(target))), offset, length, pointer};
    return pointer;
}

GLboolean APIENTRY glUnmapBuffer(GLenum target)
{
    REAL(glUnmapBuffer);
    if (g_capturing) {
        const auto found = g_mappings.find(target);
        // Mappings with no entry (read-only, or not tracked) just pass through.
        if (found != g_mappings.end() && found->second.pointer) {
            const Mapping& m = found->second;
            // The mapped bytes are copied before the real unmap, while the pointer is still valid.
            captureUpload(Kind::BufferSubData, target, m.offset, m.length, m.pointer, 0);
            // The buffer bound when the range was mapped replaces the one captureUpload read at
            // unmap time.
            g_capture.commands.back().object = m.buffer;
            g_mappings.erase(found);
        }
    }
    return real(target);
}

// Texture uploads inside the frame are counted (the replay uses the result).
void APIENTRY glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                              GLenum type, const void* pixels)
{
    REAL(glTexSubImage2D);
    // Counted only; no command is recorded for texture uploads.
    if (g_capturing) ++g_capture.textureUploads;
    real(target, level, x, y, width, height, format, type, pixels);
}

void APIENTRY glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                           GLenum format, GLenum type, const void* pixels)
{
    REAL(glTexImage2D);
    if (g_capturing) ++g_capture.textureUploads;
    real(target, level, internalFormat, width, height, border, format, type, pixels);
}

}  // extern "C"

// ---- compiling the capture into the plain loop ----------------------------------

namespace {

// The plain loop's instruction set. Each op stands for one GL call, or a fixed pair of calls, that
// issue makes.
enum class Op : std::uint8_t {
    BindFramebuffer, BindReadFramebuffer, Enable, Disable, Viewport, DepthRange, Scissor, Blend, BlendColour,
    ColourMask, Depth, Stencil, StencilWrite, Cull, Offset, PolygonMode, PointSize, UseProgram, Uniform,
    ActiveTexture, BindTexture, BindSampler, BindVertexArray, Constant, Draw, Clear, Blit, Mipmap, BufferData,
    BufferSubData
};

// a holds an enum, unit or object name; v and f hold arguments. command, uniform and data point
// into g_capture, so they stay valid only while g_capture's vectors are unchanged.
struct Step {
    Op op;
    GLenum a = 0;
    GLint v[8] = {};
    GLfloat f[4] = {};
    const Command* command = nullptr;
    const UniformInfo* uniform = nullptr;
    const std::uint8_t* data = nullptr;
};

struct Plain {
    // Compiled from no known uniform values, so it sets every uniform of every program it uses.
    std::vector<Step> primer;  // the first replay: every program's uniforms set
    // Compiled from the uniform values the primer ends with, so it uploads only what differs from
    // the previous pass through the frame.
    std::vector<Step> steps;   // the replays after it
    // One object per key, indexed like the capture's key tables.
    std::vector<GLuint> framebuffers;  // per key, made once
    std::vector<GLuint> vertexArrays;  // per key
    std::vector<GLuint> samplers;      // per key
    bool ready = false;
};
Plain g_plain;

// Builds a framebuffer object that attaches the layer's own textures and renderbuffers by name, so
// the replay draws into the same images. The default framebuffer maps to 0.
GLuint makeFramebuffer(const FramebufferKey& key)
{
    if (key.isDefault) return 0;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // When depth and stencil are the same texture, one depth-stencil attachment is made and the
    // stencil entry is skipped.
    const bool depthStencil = key.type[4] == GL_TEXTURE && key.type[5] == GL_TEXTURE && key.name[4] == key.name[5];
    for (int i = 0; i < kAttachments; ++i) {
        if (key.type[i] == GL_NONE || (i == 5 && depthStencil)) continue;
        const GLenum point = i == 4 && depthStencil ? GL_DEPTH_STENCIL_ATTACHMENT : kAttachmentPoints[i];
        if (key.type[i] == GL_RENDERBUFFER) {
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, GLuint(key.name[i]));
        } else {
            // A nonzero face is a cube-map face target; otherwise the texture is attached as 2D.
            const GLenum target = key.face[i] ? GLenum(key.face[i]) : GL_TEXTURE_2D;
            glFramebufferTexture2D(GL_FRAMEBUFFER, point, target, GLuint(key.name[i]), key.level[i]);
        }
    }
    GLenum buffers[4];
    for (int i = 0; i < 4; ++i) buffers[i] = GLenum(key.drawBuffers[i]);
    // All four captured draw buffers are restored, GL_NONE entries included.
    glDrawBuffers(4, buffers);
    // A read buffer of GL_NONE (0), as draw framebuffers record it, falls back to colour
    // attachment 0.
    glReadBuffer(GLenum(key.readBuffer ? key.readBuffer : GL_COLOR_ATTACHMENT0));
    return fbo;
}

// Rebuilds a vertex array object from the captured formats, buffers, offsets and divisors.
GLuint makeVertexArray(const VertexKey& key)
{
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    for (const Attribute& a : key.arrays) {
        const GLuint at = GLuint(a.location);
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(a.buffer));
        glEnableVertexAttribArray(at);
        const void* pointer = reinterpret_cast<const void*>(a.offset);
        if (a.integer) glVertexAttribIPointer(at, a.size, GLenum(a.type), a.stride, pointer);
        else glVertexAttribPointer(at, a.size, GLenum(a.type), GLboolean(a.normalized), a.stride, pointer);
        glVertexAttribDivisor(at, GLuint(a.divisor));
    }
    // The element buffer binding is stored in the vertex array object bound above.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(key.elements));
    return vao;
}

// Creates a sampler object with the captured parameters, one per distinct key.
GLuint makeSampler(const SamplerKey& key)
{
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    const GLenum names[7] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T,
                             GL_TEXTURE_WRAP_R, GL_TEXTURE_COMPARE_MODE, GL_TEXTURE_COMPARE_FUNC};
    for (int i = 0; i < 7; ++i) glSamplerParameteri(sampler, names[i], key.values[i]);
    // Anisotropy is only set when the captured value is at least 1; otherwise it stays at the
    // sampler's default.
    if (key.floats[0] >= 1.0f) glSamplerParameterf(sampler, 0x84FE, key.floats[0]);
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, key.floats[1]);
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, key.floats[2]);
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, key.floats[3]);
    const GLfloat border[4] = {key.floats[4], key.floats[4], key.floats[4], key.floats[4]};
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    return sampler;
}

// What the compiled loop has set so far; "unknown" at the start of a replay
// for everything the layer shares, kept across replays for the programs'
// uniforms (the programs are the replay's own).
struct Tracked {
    bool known = false;
    // -2 matches no framebuffer index, not even -1, so the first command always binds.
    int framebuffer = -2;
    Raster raster;
    // -1 means no replay program bound yet.
    int program = -1;
    GLint activeUnit = -1;
    // Textures are keyed by unit and target; -1 in a value means not known.
    std::map<std::pair<GLint, GLenum>, GLint> textures;
    std::map<GLint, GLuint> samplers;
    int vertex = -1;
    std::map<GLint, std::array<GLfloat, 4>> constants;
};

// Byte-wise comparison of two fixed-size arrays of the same type.
template <class T, std::size_t N>
bool differs(const T (&a)[N], const T (&b)[N])
{
    return std::memcmp(a, b, sizeof a) != 0;
}

// Emits the raster steps needed to move from the tracked state to want. On the first command of a
// pass (known false), every group is emitted.
void emitRaster(const Raster& want, Tracked& t, std::vector<Step>& out)
{
    const Raster& have = t.raster;
    const bool all = !t.known;
    for (int i = 0; i < kCapCount; ++i) {
        if (all || want.enabled[i] != have.enabled[i]) out.push_back({want.enabled[i] ? Op::Enable : Op::Disable, kCaps[i]});
    }
    const auto ints = [&](Op op, const GLint* values, int count, GLenum a = 0) {
        Step step{op, a};
        std::copy(values, values + count, step.v);
        out.push_back(step);
    };
    const auto floats = [&](Op op, const GLfloat* values, int count) {
        Step step{op};
        std::copy(values, values + count, step.f);
        out.push_back(step);
    };
    if (all || differs(want.viewport, have.viewport)) ints(Op::Viewport, want.viewport, 4);
    if (all || differs(want.depthRange, have.depthRange)) floats(Op::DepthRange, want.depthRange, 2);
    // Scissor, blend, stencil, cull and offset values are emitted only while their switch is on.
    // For example, blend disabled then enabled with the same function as the last one emitted
    // produces no Blend step.
    if (want.enabled[4] && (all || differs(want.scissor, have.scissor))) ints(Op::Scissor, want.scissor, 4);
    if (want.enabled[0] && (all || differs(want.blend, have.blend))) ints(Op::Blend, want.blend, 6);
    if (want.enabled[0] && (all || differs(want.blendColour, have.blendColour))) floats(Op::BlendColour, want.blendColour, 4);
    for (GLuint i = 0; i < 4; ++i) {
        // One ColourMask step per draw buffer whose mask changed; a carries the buffer index.
        if (all || differs(want.colourMask[i], have.colourMask[i])) {
            const GLint mask[4] = {want.colourMask[i][0], want.colourMask[i][1], want.colourMask[i][2], want.colourMask[i][3]};
            ints(Op::ColourMask, mask, 4, i);
        }
    }
    if (all || differs(want.depth, have.depth)) ints(Op::Depth, want.depth, 2);
    if (want.enabled[2]) {
        for (GLenum face = 0; face < 2; ++face)
            if (all || differs(want.stencil[face], have.stencil[face])) ints(Op::Stencil, want.stencil[face], 6, face);
    }
    if (all || differs(want.stencilWrite, have.stencilWrite)) ints(Op::StencilWrite, want.stencilWrite, 2);
    if (want.enabled[3] && (all || differs(want.cull, have.cull))) ints(Op::Cull, want.cull, 2);
    if ((want.enabled[5] || want.enabled[10]) && (all || differs(want.offset, have.offset))) floats(Op::Offset, want.offset, 2);
    if (all || want.polygonMode != have.polygonMode) ints(Op::PolygonMode, &want.polygonMode, 1);
    if (all || want.pointSize != have.pointSize) floats(Op::PointSize, &want.pointSize, 1);
    // What was not set because its switch was off stays as it was.
    Raster kept = want;
    if (!want.enabled[4]) std::memcpy(kept.scissor, have.scissor, sizeof kept.scissor);
    if (!want.enabled[0]) {
        std::memcpy(kept.blend, have.blend, sizeof kept.blend);
        std::memcpy(kept.blendColour, have.blendColour, sizeof kept.blendColour);
    }
    if (!want.enabled[2]) std::memcpy(kept.stencil, have.stencil, sizeof kept.stencil);
    if (!want.enabled[3]) std::memcpy(kept.cull, have.cull, sizeof kept.cull);
    if (!want.enabled[5] && !want.enabled[10]) std::memcpy(kept.offset, have.offset, sizeof kept.offset);
    t.raster = kept;
    t.known = true;
}

// Binds only on change. The step carries the replay's object, or 0 for the default framebuffer.
void emitFramebuffer(int framebuffer, Tracked& t, std::vector<Step>& out)
{
    if (t.framebuffer == framebuffer) return;
    out.push_back({Op::BindFramebuffer, g_plain.framebuffers[std::size_t(framebuffer)]});
    t.framebuffer = framebuffer;
}

// uniforms holds, per program, the bytes its replay copy currently has. When the sizes differ, as
// on the program's first draw of a pass with an empty entry, every uniform is uploaded.
void emitDraw(const Command& c, Tracked& t, std::map<int, std::vector<std::uint8_t>>& uniforms, std::vector<Step>& out)
{
    emitFramebuffer(c.framebuffer, t, out);
    emitRaster(c.raster, t, out);
    const ProgramInfo& program = g_capture.programs[std::size_t(c.program)];
    if (t.program != c.program) {
        out.push_back({Op::UseProgram, program.replay});
        t.program = c.program;
    }
    std::vector<std::uint8_t>& have = uniforms[c.program];
    const bool first = have.size() != c.uniformValues.size();
    std::size_t at = 0;
    for (const UniformInfo& u : program.uniforms) {
        // Each uniform is compared over its own u.bytes at the running offset, and uploaded only
        // when it changed.
        if (first || std::memcmp(have.data() + at, c.uniformValues.data() + at, u.bytes) != 0) {
            Step step{Op::Uniform};
            step.uniform = &u;
            step.data = c.uniformValues.data() + at;
            out.push_back(step);
        }
        at += u.bytes;
    }
    have = c.uniformValues;
    for (const TextureUse& use : c.textures) {
        // A unit and target seen for the first time start at -1, so the first use always binds.
        GLint& bound = t.textures.try_emplace({use.unit, use.target}, -1).first->second;
        if (bound != use.texture) {
            // The active unit is switched only when a texture must be bound on it.
            if (t.activeUnit != use.unit) {
                out.push_back({Op::ActiveTexture, GLenum(GL_TEXTURE0 + use.unit)});
                t.activeUnit = use.unit;
            }
            out.push_back({Op::BindTexture, use.target, {use.texture}});
            bound = use.texture;
        }
        // A use without a captured sampler object binds sampler 0, so the texture's own parameters
        // apply.
        const GLuint sampler = use.sampler >= 0 ? g_plain.samplers[std::size_t(use.sampler)] : 0;
        const auto known = t.samplers.find(use.unit);
        if (known == t.samplers.end() || known->second != sampler) {
            out.push_back({Op::BindSampler, GLenum(use.unit), {GLint(sampler)}});
            t.samplers[use.unit] = sampler;
        }
    }
    if (t.vertex != c.vertex) {
        out.push_back({Op::BindVertexArray, g_plain.vertexArrays[std::size_t(c.vertex)]});
        t.vertex = c.vertex;
    }
    // Disabled inputs are set as constants only when their value at that location changed.
    for (const Attribute& a : c.constants) {
        std::array<GLfloat, 4> value = {a.constant[0], a.constant[1], a.constant[2], a.constant[3]};
        const auto known = t.constants.find(a.location);
        if (known == t.constants.end() || known->second != value) {
            Step step{Op::Constant, GLenum(a.location)};
            std::copy(value.begin(), value.end(), step.f);
            out.push_back(step);
            t.constants[a.location] = value;
        }
    }
    Step draw{Op::Draw};
    draw.command = &c;
    out.push_back(draw);
}

// Clears and blits obey the scissor and the write masks: those are set as
// the capture saw them.
void emitTargetCommand(const Command& c, Tracked& t, std::vector<Step>& out)
{
    // The framebuffer and raster state are emitted as for a draw, but no program, textures or
    // vertex arrays.
    emitFramebuffer(c.framebuffer, t, out);
    emitRaster(c.raster, t, out);
    Step step{c.kind == Kind::Clear ? Op::Clear : Op::Blit};
    step.command = &c;
    if (c.kind == Kind::Blit) {
        // The read framebuffer is bound for every blit; it is not tracked.
        out.push_back({Op::BindReadFramebuffer, g_plain.framebuffers[std::size_t(c.readFramebuffer)]});
        // The read binding leaves the draw binding alone.
    }
    out.push_back(step);
}

// One pass over the capture; uniforms: the replay programs' values before it.
std::vector<Step> compile(std::map<int, std::vector<std::uint8_t>>& uniforms)
{
    std::vector<Step> out;
    Tracked t;
    for (const Command& c : g_capture.commands) {
        switch (c.kind) {
        case Kind::Draw: emitDraw(c, t, uniforms, out); break;
        case Kind::Clear:
        case Kind::Blit: emitTargetCommand(c, t, out); break;
        case Kind::Mipmap: {
            Step step{Op::Mipmap, c.target};
            step.command = &c;
            out.push_back(step);
            t.textures.clear();  // the build binds on a unit of its own choosing
            break;
        }
        case Kind::BufferData:
        case Kind::BufferSubData: {
            // Uploads are replayed in their place in the frame, between the draws that read them.
            Step step{c.kind == Kind::BufferData ? Op::BufferData : Op::BufferSubData};
            step.command = &c;
            out.push_back(step);
            break;
        }
        }
    }
    return out;
}

// Objects must exist before compiling, since the compiled steps store the objects' names taken
// from g_plain.
void prepare()
{
    for (const FramebufferKey& key : g_capture.framebuffers) g_plain.framebuffers.push_back(makeFramebuffer(key));
    for (const VertexKey& key : g_capture.vertexKeys) g_plain.vertexArrays.push_back(makeVertexArray(key));
    for (const SamplerKey& key : g_capture.samplerKeys) g_plain.samplers.push_back(makeSampler(key));
    // The programs keep their uniforms from one replay to the next: the
    // second pass starts from where the first left them.
    std::map<int, std::vector<std::uint8_t>> uniforms;
    // The primer is compiled from an empty map and leaves the map holding the frame's final
    // uniform values.
    g_plain.primer = compile(uniforms);
    // steps is compiled from those values, matching what the replay programs hold after the primer
    // or after a previous replay.
    g_plain.steps = compile(uniforms);
    g_plain.ready = true;
}

// Turns one step into its GL calls. These calls resolve to the wrappers in this file, so replay
// draws add to the draw counter.
void issue(const Step& s)
{
    switch (s.op) {
    // Only the draw binding changes; a blit's read binding has its own step.
    case Op::BindFramebuffer: glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.a); break;
    case Op::BindReadFramebuffer: glBindFramebuffer(GL_READ_FRAMEBUFFER, s.a); break;
    case Op::Enable: glEnable(s.a); break;
    case Op::Disable: glDisable(s.a); break;
    case Op::Viewport: glViewport(s.v[0], s.v[1], s.v[2], s.v[3]); break;
    case Op::DepthRange: glDepthRange(s.f[0], s.f[1]); break;
    case Op::Scissor: glScissor(s.v[0], s.v[1], s.v[2], s.v[3]); break;
    case Op::Blend:
        glBlendFuncSeparate(GLenum(s.v[0]), GLenum(s.v[1]), GLenum(s.v[2]), GLenum(s.v[3]));
        glBlendEquationSeparate(GLenum(s.v[4]), GLenum(s.v[5]));
        break;
    case Op::BlendColour: glBlendColor(s.f[0], s.f[1], s.f[2], s.f[3]); break;
    case Op::ColourMask:
        glColorMaski(s.a, GLboolean(s.v[0]), GLboolean(s.v[1]), GLboolean(s.v[2]), GLboolean(s.v[3]));
        break;
    case Op::Depth:
        glDepthFunc(GLenum(s.v[0]));
        glDepthMask(GLboolean(s.v[1]));
        break;
    case Op::Stencil: {
        // a is 0 for the front face and 1 for the back face, as emitRaster numbered them.
        const GLenum face = s.a == 0 ? GL_FRONT : GL_BACK;
        glStencilFuncSeparate(face, GLenum(s.v[0]), s.v[1], GLuint(s.v[2]));
        glStencilOpSeparate(face, GLenum(s.v[3]), GLenum(s.v[4]), GLenum(s.v[5]));
        break;
    }
    case Op::StencilWrite:
        glStencilMaskSeparate(GL_FRONT, GLuint(s.v[0]));
        glStencilMaskSeparate(GL_BACK, GLuint(s.v[1]));
        break;
    case Op::Cull:
        glCullFace(GLenum(s.v[0]));
        glFrontFace(GLenum(s.v[1]));
        break;
    case Op::Offset: glPolygonOffset(s.f[0], s.f[1]); break;
    case Op::PolygonMode: glPolygonMode(GL_FRONT_AND_BACK, GLenum(s.v[0])); break;
    case Op::PointSize: glPointSize(s.f[0]); break;
    case Op::UseProgram: glUseProgram(s.a); break;
    case Op::Uniform: upload(*s.uniform, s.data); break;
    case Op::ActiveTexture: glActiveTexture(s.a); break;
    case Op::BindTexture: glBindTexture(s.a, GLuint(s.v[0])); break;
    case Op::BindSampler: glBindSampler(s.a, GLuint(s.v[0])); break;
    case Op::BindVertexArray: glBindVertexArray(s.a); break;
    case Op::Constant: glVertexAttrib4fv(s.a, s.f); break;
    case Op::Draw: {
        const DrawCall& d = s.command->draw;
        // The captured offset goes back into the pointer argument, read from the element buffer of
        // the bound vertex array.
        const void* indices = reinterpret_cast<const void*>(d.indexOffset);
        if (d.variant == 0) glDrawArrays(d.mode, d.first, d.count);
        else if (d.variant == 1) glDrawArraysInstanced(d.mode, d.first, d.count, d.instances);
        else if (d.variant == 2) glDrawRangeElementsBaseVertex(d.mode, d.start, d.end, d.count, d.indexType, indices, d.baseVertex);
        else glDrawElementsInstancedBaseVertex(d.mode, d.count, d.indexType, indices, d.instances, d.baseVertex);
        break;
    }
    case Op::Clear: {
        const Command& c = *s.command;
        if (c.clearVariant == 0) glClearBufferfv(c.clearBuffer, c.clearDrawBuffer, c.clearFloats);
        else if (c.clearVariant == 1) glClearBufferiv(c.clearBuffer, c.clearDrawBuffer, c.clearInts);
        else glClearBufferfi(c.clearBuffer, c.clearDrawBuffer, c.clearFloats[0], c.clearInts[0]);
        break;
    }
    case Op::Blit: {
        const GLint* r = s.command->rect;
        glBlitFramebuffer(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], s.command->blitMask, s.command->blitFilter);
        break;
    }
    case Op::Mipmap:
        // The texture is bound on whatever unit is active, which is why compile forgets its
        // tracked textures after this step.
        glBindTexture(s.a, s.command->object);
        glGenerateMipmap(s.a);
        break;
    case Op::BufferData: {
        const Command& c = *s.command;
        // Uploads go through GL_COPY_WRITE_BUFFER so that array and element bindings, which the
        // vertex arrays hold, are not changed.
        glBindBuffer(GL_COPY_WRITE_BUFFER, c.object);
        // rect[0] holds the size. Without recorded data, storage is allocated with no contents, as
        // in the captured call.
        glBufferData(GL_COPY_WRITE_BUFFER, c.rect[0], c.hasData ? c.data.data() : nullptr, c.usage);
        break;
    }
    case Op::BufferSubData: {
        const Command& c = *s.command;
        glBindBuffer(GL_COPY_WRITE_BUFFER, c.object);
        glBufferSubData(GL_COPY_WRITE_BUFFER, c.offset, c.rect[0], c.data.data());
        break;
    }
    }
}

d3d9::detail::DeviceCore& layerCore() { return d3d9::detail::coreOf(qe::render::RenderDevice::device); }

// The frame's last target and the area drawn there.
struct FinalTarget {
    int framebuffer = -1;
    GLint area[4] = {};
};

// The last command that has a framebuffer gives the frame's final target, and its viewport gives
// the area read back. Mipmaps and uploads are skipped.
FinalTarget finalTarget()
{
    FinalTarget target;
    for (const Command& c : g_capture.commands) {
        if (c.framebuffer < 0) continue;
        target.framebuffer = c.framebuffer;
        std::memcpy(target.area, c.raster.viewport, sizeof target.area);
    }
    return target;
}

std::vector<std::uint8_t> readColour(const FinalTarget& target)
{
    // Four bytes per pixel. For example, a 1280 x 720 area needs 3,686,400 bytes.
    std::vector<std::uint8_t> pixels(std::size_t(target.area[2]) * std::size_t(target.area[3]) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_plain.framebuffers[std::size_t(target.framebuffer)]);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Rows are read tightly packed, so the buffer size above matches exactly.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(target.area[0], target.area[1], target.area[2], target.area[3], GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    return pixels;
}

// Every colour target the frame draws to, filled with magenta: what the
// replay does not draw again shows.
void spoilTargets()
{
    // With scissor off and every mask on, each clear covers the whole attachment.
    glDisable(GL_SCISSOR_TEST);
    for (GLuint i = 0; i < 4; ++i) glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const GLfloat magenta[4] = {1.0f, 0.0f, 1.0f, 1.0f};
    for (std::size_t k = 0; k < g_capture.framebuffers.size(); ++k) {
        const FramebufferKey& key = g_capture.framebuffers[k];
        if (key.isDefault) continue;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_plain.framebuffers[k]);
        for (GLint i = 0; i < 4; ++i) {
            // Colour attachment i is cleared when it exists and draw buffer i names something.
            if (key.type[i] != GL_NONE && key.drawBuffers[i] != GL_NONE) glClearBufferfv(GL_COLOR, i, magenta);
        }
    }
}

// The result of comparing the replay's picture with the game's, printed by printSummary.
struct PictureCheck {
    bool done = false;
    std::size_t pixels = 0;
    std::size_t differing = 0;
    GLint width = 0, height = 0;
};
PictureCheck g_check;

// The game's picture of the captured frame against the plain loop's.
void checkPicture()
{
    const FinalTarget target = finalTarget();
    // Only framebuffer objects are compared; a frame ending on the default framebuffer is not
    // checked.
    if (target.framebuffer < 0 || g_capture.framebuffers[std::size_t(target.framebuffer)].isDefault) return;
    const std::vector<std::uint8_t> game = readColour(target);
    spoilTargets();
    for (const Step& step : g_plain.primer) issue(step);
    // Waits for the primer's work so the read below sees the finished picture.
    glFinish();
    const std::vector<std::uint8_t> plain = readColour(target);
    g_check.done = true;
    g_check.width = target.area[2];
    g_check.height = target.area[3];
    g_check.pixels = game.size() / 4;
    for (std::size_t i = 0; i < game.size(); i += 4) {
        int most = 0;
        // The largest difference of the red, green and blue channels decides; alpha is ignored.
        // For example, game (100,50,20) against plain (104,61,20) gives 11, which is more than 8,
        // so the pixel counts as differing.
        for (std::size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(int(game[i + c]) - int(plain[i + c])));
        g_check.differing += most > 8 ? 1 : 0;
    }
}

}  // namespace

namespace bench::replay {

void beginCapture()
{
    // Each capture starts empty; earlier commands, keys and programs are dropped.
    g_capture = Capture();
    g_capturing = true;
}

void endCapture()
{
    // Capturing stops first, so the GL calls that prepare and checkPicture make through the
    // wrappers are not recorded.
    g_capturing = false;
    g_capture.done = true;
    prepare();
    checkPicture();
    // The layer's cached state no longer matches GL after the objects were built and the primer
    // ran.
    handBackToLayer();
}

// True only after prepare has built the objects and compiled both passes.
bool captured() { return g_plain.ready; }

void replay()
{
    // Runs the compiled steps, not the primer.
    for (const Step& step : g_plain.steps) issue(step);
}

void handBackToLayer()
{
    // The layer caches GL state. Binding defaults and marking its caches invalid makes it set
    // again what it relies on after the replay changed GL state.
    d3d9::detail::DeviceCore& core = layerCore();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindVertexArray(core.vao);
    core.invalidateVertexState();
    core.programValid = false;
    core.rasterStateValid = false;
    core.drawFboBound = false;
    core.whiteAttributes = 0;
    // All bits set matches no unit, so the layer sets the active unit again on its next use.
    core.activeUnit = ~0u;
    for (auto& bound : core.boundTextures) bound.valid = false;
    // The replay bound its own sampler objects, so the layer's per-unit samplers are bound again.
    for (GLuint unit = 0; unit < d3d9::D3D_MAX_SAMPLERS; ++unit) {
        if (core.samplers[unit]) glBindSampler(unit, core.samplers[unit]);
    }
}

// Blocks until all submitted GL work is done, so timings taken around it include the GPU side of
// the frame.
void finishGl() { glFinish(); }

// Total draws through the wrappers so far; callers take differences.
int drawCallCount() { return g_drawCalls.load(); }

void printSummary()
{
    // Nothing to report until endCapture has run.
    if (!g_capture.done) {
        std::printf("no frame was captured\n");
        return;
    }
    int draws = 0, clears = 0, blits = 0, uploads = 0;
    std::size_t uploadBytes = 0;
    for (const Command& c : g_capture.commands) {
        draws += c.kind == Kind::Draw;
        clears += c.kind == Kind::Clear;
        blits += c.kind == Kind::Blit;
        if (c.kind == Kind::BufferData || c.kind == Kind::BufferSubData) {
            ++uploads;
            // Uploads without data (allocation only) add nothing to the byte total.
            uploadBytes += c.data.size();
        }
    }
    std::size_t uniformSteps = 0, stateSteps = 0;
    for (const Step& s : g_plain.steps) {
        uniformSteps += s.op == Op::Uniform;
        // Everything except uniform uploads, draws, clears and blits counts as state, including
        // mipmap and buffer upload steps.
        stateSteps += s.op != Op::Uniform && s.op != Op::Draw && s.op != Op::Clear && s.op != Op::Blit;
    }
    std::printf("captured frame: %d draws, %d clears, %d blits, %d buffer uploads (%zu KB), %zu programs, "
                "%zu framebuffers, %zu vertex layouts, %zu sampler states; %d texture uploads and %d draws without a "
                "program not replayed; the plain loop issues %zu uniform uploads and %zu other state calls\n",
                draws, clears, blits, uploads, uploadBytes / 1024, g_capture.programs.size(),
                g_capture.framebuffers.size(), g_capture.vertexKeys.size(), g_capture.samplerKeys.size(),
                g_capture.textureUploads, g_capture.skippedDraws, uniformSteps, stateSteps);
    // The picture line appears only when checkPicture compared a framebuffer object.
    if (g_check.done)
        std::printf("the plain loop's picture (%d x %d, every target of the frame spoiled first): %zu of %zu pixels "
                    "differ from the game's by more than 8 of 255\n",
                    g_check.width, g_check.height, g_check.differing, g_check.pixels);
}

}  // namespace bench::replay
