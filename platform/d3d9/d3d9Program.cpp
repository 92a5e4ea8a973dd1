// GLSL programs of the layer: the source wrapping that gives every program
// Direct3D's conventions, compiling and linking, and the locations a draw
// needs, resolved once per linked program.
#include "d3d9Internal.h"

#include <cstring>

namespace d3d9::detail {

namespace {

// The input names of vertex shaders: Direct3D's semantics.
std::string semanticName(BYTE usage, BYTE index)
{
    // Indexed by the D3DDECLUSAGE value, so the order must follow that enum; callers keep usage
    // below kSemanticUsages, and the static_assert ties the table's length to that bound.
    static const char* const names[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",   "PSIZE",
                                        "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                        "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
    static_assert(sizeof names / sizeof names[0] == kSemanticUsages);
    std::string name = names[usage];
    // TEXCOORD and COLOR always carry their index (TEXCOORD0, COLOR1); other semantics get a
    // suffix only past index 0 (POSITION, NORMAL1). Shaders must name their inputs the same way
    // for resolveAttributes to find them.
    if (usage == D3DDECLUSAGE_TEXCOORD || usage == D3DDECLUSAGE_COLOR || index != 0) name += std::to_string(index);
    return name;
}

// Returns the shader name, or 0 after appending the stage-prefixed info log (at most 4095
// characters) to *log and deleting the shader, so a failed stage leaves no GL object behind.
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

std::string wrapVertexSource(const std::string& declarations, const std::string& body)
{
    // The version line has to come first, so the layer's uniforms and the caller's declarations
    // are placed after it and before the body.
    std::string source = "#version 330 core\n";
    source += "uniform vec2 qe_HalfPixel;\nuniform vec4 qe_ClipPlane[6];\nvec4 qe_ClipPos = vec4(0.0);\n";
    // Redeclared with an explicit size so the wrapper can write all six distances, one per
    // Direct3D user clip plane.
    source += "out float gl_ClipDistance[6];\n";
    source += declarations;
    source += "#define main qe_userMain\n#line 1\n";
    source += body;
    // A body that leaves qe_ClipPos at zero is clipped by gl_Position. The half-pixel offset is
    // scaled by w so that, after the perspective divide, it shifts the vertex by exactly
    // qe_HalfPixel in device coordinates.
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
    // Four fixed output locations, one per render target. A body writes COLOR0..COLOR3 directly.
    source += "layout(location = 0) out vec4 COLOR0;\nlayout(location = 1) out vec4 COLOR1;\n"
              "layout(location = 2) out vec4 COLOR2;\nlayout(location = 3) out vec4 COLOR3;\n";
    source += declarations;
    source += "#define main qe_userMain\n#line 1\n";
    source += body;
    // qe_AlphaFunc numbers follow D3DCMP (1 NEVER up to 7 GREATEREQUAL). ALWAYS and the -1 of a
    // program not yet set up fall to default and pass. COLOR0 is zeroed first, so a body that
    // never writes it outputs transparent black.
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

Program::Program(DeviceCore* core, std::string vertexSource, std::string fragmentSource,
                 std::shared_ptr<const UniformTable> table)
    : core_(core), vertexSource_(std::move(vertexSource)), fragmentSource_(std::move(fragmentSource)),
      table_(std::move(table))
{
    // Every semantic starts at -1, so attribute() reports it unused until build() resolves the
    // active inputs.
    for (auto& row : attributes_)
        for (GLint& location : row) location = -1;
}

Program::~Program()
{
    // Deletion is queued rather than done here because the destructor can run on a thread without
    // the context; flushDeletes on the GL thread frees the name.
    if (gl_ != 0 && core_) core_->queueDeleteProgram(gl_);
}

bool Program::build()
{
    // Building is idempotent, and failure is sticky, so a broken program is not recompiled at
    // every draw. Both stages are compiled even if the first fails, so the log holds the errors of
    // both.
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
    // Once attached and linked, the shaders are only flagged for deletion; GL frees them together
    // with the program.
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
    // A uniform the compiler dropped resolves to -1; glUniform calls on -1 are ignored, so later
    // uploads need no check.
    builtins.halfPixel = glGetUniformLocation(gl_, "qe_HalfPixel");
    builtins.clipPlane = glGetUniformLocation(gl_, "qe_ClipPlane");
    builtins.alphaFunc = glGetUniformLocation(gl_, "qe_AlphaFunc");
    builtins.alphaRef = glGetUniformLocation(gl_, "qe_AlphaRef");
    resolveAttributes();
    resolveSlots();
    return true;
}

// Every active input is matched against the semantic names once.
void Program::resolveAttributes()
{
    GLint count = 0;
    glGetProgramiv(gl_, GL_ACTIVE_ATTRIBUTES, &count);
    // Each active input is compared against all 14 × 16 semantic names; a name longer than 63
    // characters is cut short and so matches none.
    for (GLint i = 0; i < count; ++i) {
        char name[64] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(gl_, GLuint(i), sizeof name, nullptr, &size, &type, name);
        for (unsigned usage = 0; usage < kSemanticUsages; ++usage) {
            for (unsigned index = 0; index < kSemanticIndices; ++index) {
                if (semanticName(BYTE(usage), BYTE(index)) == name)
                    attributes_[usage][index] = glGetAttribLocation(gl_, name);
            }
        }
    }
}

// Slot locations by parameter number; sampler units never change, so they
// are given to the program here, once.
void Program::resolveSlots()
{
    if (!table_) return;
    // Versions start at 0 while slot versions start at 1, so the first uploadChangedSlots sends
    // every located slot.
    slotLocations_.assign(table_->slots.size(), -1);
    slotVersions_.assign(table_->slots.size(), 0);
    // glUniform1i acts on the program in use, so this one is made current before the sampler units
    // are assigned.
    core_->useProgram(gl_);
    for (size_t i = 0; i < table_->slots.size(); ++i) {
        const UniformSlot& slot = table_->slots[i];
        slotLocations_[i] = glGetUniformLocation(gl_, slot.name.c_str());
        if (slot.kind == UniformSlot::Kind::Sampler && slotLocations_[i] >= 0) {
            glUniform1i(slotLocations_[i], table_->ints[slot.offset]);
            // The unit is set once here; clearing the location makes uploadChangedSlots skip the
            // slot from then on.
            slotLocations_[i] = -1;
        }
    }
}

void Program::uploadChangedSlots()
{
    if (!table_) return;
    // Bounded by both sizes, so slots added to the table after resolveSlots are never indexed into
    // the two per-program vectors.
    const size_t count = std::min(slotLocations_.size(), table_->slots.size());
    for (size_t i = 0; i < count; ++i) {
        const UniformSlot& slot = table_->slots[i];
        const GLint location = slotLocations_[i];
        // The stored version is updated before the upload, so every slot goes out at most once per
        // change of its value.
        if (location < 0 || slotVersions_[i] == slot.version) continue;
        slotVersions_[i] = slot.version;
        const float* floats = table_->floats.data() + slot.offset;
        const int* ints = table_->ints.data() + slot.offset;
        switch (slot.kind) {
        case UniformSlot::Kind::Float:
            switch (slot.components) {
            case 1: glUniform1fv(location, slot.count, floats); break;
            case 2: glUniform2fv(location, slot.count, floats); break;
            case 3: glUniform3fv(location, slot.count, floats); break;
            // Four components and anything above fall here.
            default: glUniform4fv(location, slot.count, floats); break;
            }
            break;
        case UniformSlot::Kind::Matrix:
            // Direct3D's row-vector layout: shaders write "v * M".
            glUniformMatrix4fv(location, slot.count, GL_TRUE, floats);
            break;
        case UniformSlot::Kind::Int:
        case UniformSlot::Kind::Sampler:
            glUniform1iv(location, slot.count, ints);
            break;
        }
    }
}

// Misses are cached too (as -1), so each name is queried from GL only once per program. The
// std::less<> comparator lets a string_view search the map without building a string.
GLint Program::location(std::string_view uniform)
{
    const auto found = locations_.find(uniform);
    if (found != locations_.end()) return found->second;
    const std::string name(uniform);
    const GLint location = glGetUniformLocation(gl_, name.c_str());
    locations_.emplace(name, location);
    return location;
}

}  // namespace d3d9::detail
