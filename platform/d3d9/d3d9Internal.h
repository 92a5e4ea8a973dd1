// Internals of the Direct3D 9 layer shared by its sources and by D3DX.
#pragma once

#include "d3d9.h"

#include <EGL/egl.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace d3d9::detail {

struct FormatInfo {
    D3DFORMAT format;
    const char* name;
    unsigned bitsPerPixel;   // 0 for block-compressed formats
    unsigned blockBytes;     // bytes of one 4x4 block, 0 when not compressed
    GLenum internalFormat;
    GLenum glFormat;
    GLenum glType;
    GLint swizzle[4];
    bool depth;
    bool stencil;
    bool renderable;
};
const FormatInfo* findFormat(D3DFORMAT format);

class DeviceCore;

// Pixels of a texture or standalone surface: the CPU copy (managed, dynamic,
// system-memory and lockable resources) and the GL texture, which only the
// GL thread touches.
// The lock held from a resource's Lock to its Unlock: recursive, and it knows
// its holder, so an Unlock from a thread that holds nothing is refused
// instead of releasing a mutex that thread does not own.
class ResourceLock {
public:
    void lock()
    {
        mutex_.lock();
        enter();
    }
    bool try_lock()
    {
        if (!mutex_.try_lock()) return false;
        enter();
        return true;
    }
    void unlock()
    {
        if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }
    // True when the calling thread holds the lock.
    bool heldByThisThread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    void enter()
    {
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        ++depth_;
    }

    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    unsigned depth_ = 0;  // touched by the holder only
};

struct Store {
    std::shared_ptr<DeviceCore> core;
    D3DRESOURCETYPE type = D3DRTYPE_TEXTURE;
    const FormatInfo* info = nullptr;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    UINT width = 0, height = 0, depth = 1;
    UINT levels = 1;
    UINT faces = 1;
    std::vector<std::vector<BYTE>> cpu;  // face * levels + level; empty when GPU-only

    ResourceLock lockMutex;               // held from Lock to Unlock
    std::atomic<bool> dirty{false};       // CPU copy newer than the GL texture
    std::atomic<bool> gpuNewer{false};    // GL texture newer than the CPU copy

    GLuint gl = 0;  // GL thread only

    ~Store();
    bool hasCpu() const { return !cpu.empty(); }
    GLenum target() const;
    UINT levelWidth(UINT level) const;
    UINT levelHeight(UINT level) const;
    UINT levelDepth(UINT level) const;
    UINT pitch(UINT level) const;       // bytes per row (per block row when compressed)
    UINT rowCount(UINT level) const;    // rows (block rows when compressed)
    size_t levelBytes(UINT level) const;
    std::vector<BYTE>& data(UINT face, UINT level) { return cpu[face * levels + level]; }
    void allocateCpu();
    void fillSurfaceDesc(UINT level, D3DSURFACE_DESC* desc) const;
};

// Null when the CPU copy does not fit in memory.
std::unique_ptr<Store> makeStore(const std::shared_ptr<DeviceCore>& core, D3DRESOURCETYPE type, UINT width, UINT height, UINT depth,
                                 UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, bool cpuCopy);

struct BufferStore {
    std::shared_ptr<DeviceCore> core;
    std::vector<BYTE> cpu;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_MANAGED;
    ResourceLock lockMutex;
    std::atomic<bool> dirty{true};
    std::atomic<unsigned> version{0};  // counts unlocks that may have written
    // Under lockMutex: the range and flags of the open lock, and the bytes
    // written since the last upload (dirtyEnd == 0: nothing).
    size_t lockBegin = 0, lockEnd = 0;
    DWORD lockFlags = 0;
    size_t dirtyBegin = 0, dirtyEnd = 0;
    bool discard = false;  // a D3DLOCK_DISCARD since the last upload
    bool noOverwrite = false;  // every write since the last upload promised not to touch drawn bytes
    GLuint gl = 0;  // GL thread only
    bool allocated = false;  // GL thread only: the GL storage exists
    size_t glSize = 0;       // GL thread only: its bytes (a discard may leave fewer than the copy's)
    // Highest index of the ranges drawn from an index buffer at scannedVersion
    // (draws only, under the device mutex).
    struct IndexRange {
        UINT start, count;
        std::uint32_t highest;
    };
    unsigned scannedVersion = 0;
    std::vector<IndexRange> scannedRanges;
    ~BufferStore();
};

}  // namespace d3d9::detail

namespace d3d9::detail {
class Program;
}

namespace d3d9 {

// Everything a state block saves (D3DSBT_ALL): references are counted.
struct DeviceState {
    DWORD renderStates[D3D_RENDERSTATE_COUNT] = {};
    DWORD samplerStates[D3D_MAX_SAMPLERS][D3D_SAMPLERSTATE_COUNT] = {};
    IDirect3DBaseTexture9* textures[D3D_MAX_SAMPLERS] = {};
    struct Stream {
        IDirect3DVertexBuffer9* buffer = nullptr;
        UINT offset = 0;
        UINT stride = 0;
        UINT frequency = 1;
    };
    Stream streams[8];
    IDirect3DIndexBuffer9* indices = nullptr;
    // The program an effect pass set; null: the built-in fixed function.
    std::shared_ptr<detail::Program> program;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    DWORD fvf = 0;
    D3DVIEWPORT9 viewport = {};
    RECT scissor = {};
    std::map<DWORD, D3DMATRIX> transforms;
    D3DMATERIAL9 material = {};
    std::map<DWORD, D3DLIGHT9> lights;
    std::map<DWORD, BOOL> lightEnabled;
    float clipPlanes[6][4] = {};

    void retainAll();
    void releaseAll();
};

}  // namespace d3d9

namespace d3d9::detail {

// The values an effect hands to its programs, one slot per parameter number.
// Written by the effect when it commits; read by draws (both under the device
// mutex). A slot's version changes with its value, so a program uploads only
// the slots whose version it has not seen.
struct UniformSlot {
    enum class Kind { Float, Int, Matrix, Sampler };
    std::string name;
    Kind kind = Kind::Float;
    int components = 1;  // per element: 1..4 (float/int), 16 (matrix)
    int count = 1;
    size_t offset = 0;  // into floats (Float, Matrix) or ints (Int, Sampler)
    unsigned version = 1;
};
struct UniformTable {
    std::vector<UniformSlot> slots;
    std::vector<float> floats;
    std::vector<int> ints;
};

// The layer's own uniforms of every program, resolved once at link.
struct BuiltinLocations {
    GLint halfPixel = -1, clipPlane = -1, alphaFunc = -1, alphaRef = -1;
};
// Their values as last uploaded to one program.
struct BuiltinValues {
    float halfPixel[2] = {};
    float clipPlanes[6][4] = {};
    GLint alphaFunc = -1;
    float alphaRef = -1.0f;
    bool valid = false;
};

// The fixed-function program's uniforms: locations resolved at its first
// draw, values as last uploaded, so a draw sends only what changed.
struct FixedFunctionUniforms {
    enum Name {
        WorldViewProj, World, ScreenSize, ScreenOrigin, Lighting, MaterialDiffuse, LitBase, UseVertexColour,
        LightCount, LightDir, LightDiffuse, Texture0, Textured, Count
    };
    struct Values {
        float worldViewProj[16] = {}, world[16] = {};
        float screenSize[2] = {}, screenOrigin[2] = {};
        GLint lighting = 0;
        float materialDiffuse[4] = {};
        float litBase[3] = {};
        GLint useVertexColour = 0, lightCount = 0;
        float lightDir[12] = {}, lightDiffuse[12] = {};
        GLint textured = 0;
    };
    GLint locations[Count] = {};
    Values uploaded;
    bool valid = false;
};

constexpr unsigned kSemanticUsages = 14;
constexpr unsigned kSemanticIndices = 16;

// A linked GLSL program with the layer's own uniforms; built on the GL thread.
class Program {
public:
    Program(DeviceCore* core, std::string vertexSource, std::string fragmentSource,
            std::shared_ptr<const UniformTable> table = nullptr);
    ~Program();
    // GL thread: compiles and links once; false (with log()) on errors.
    bool build();
    bool failed() const { return failed_; }
    const std::string& log() const { return log_; }
    GLuint name() const { return gl_; }
    // Locations by name, for the fixed-function program's own uniforms.
    GLint location(std::string_view uniform);
    // The input location of a vertex element's semantic, -1 when unused.
    GLint attribute(BYTE usage, BYTE index) const
    {
        return usage < kSemanticUsages && index < kSemanticIndices ? attributes_[usage][index] : -1;
    }
    // GL thread, program in use: uploads the table's slots that changed.
    void uploadChangedSlots();

    BuiltinLocations builtins;
    BuiltinValues uploaded;
    FixedFunctionUniforms fixedFunction;  // the built-in fixed-function programs only

private:
    void resolveAttributes();
    void resolveSlots();

    DeviceCore* core_;
    std::string vertexSource_, fragmentSource_;
    std::shared_ptr<const UniformTable> table_;
    GLuint gl_ = 0;
    bool failed_ = false;
    std::string log_;
    std::map<std::string, GLint, std::less<>> locations_;
    GLint attributes_[kSemanticUsages][kSemanticIndices];
    std::vector<GLint> slotLocations_;
    std::vector<unsigned> slotVersions_;
};

// Source wrapping shared by effects and the built-in fixed-function program:
// the layer's uniforms, Direct3D's half-pixel offset, clip planes and alpha test.
std::string wrapVertexSource(const std::string& declarations, const std::string& body);
std::string wrapFragmentSource(const std::string& declarations, const std::string& body);

class DeviceCore {
public:
    DeviceCore();
    ~DeviceCore();

    std::recursive_mutex mutex;

    // EGL
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface windowSurface = EGL_NO_SURFACE;
    void* x11Display = nullptr;
    unsigned long x11Window = 0;
    bool createContext(HWND window, UINT* width, UINT* height);
    void syncWindow();

    // Sticky ownership for drawing; borrowing for one-off work while free.
    bool acquireForDraw();
    bool ownsContext() const;
    class Borrow {
    public:
        explicit Borrow(DeviceCore& core);
        ~Borrow();
        bool ok() const { return ok_; }

    private:
        DeviceCore& core_;
        bool ok_ = false;
        bool release_ = false;
    };
    void releaseContext();

    // Runs GL work now when the context is free or ours; otherwise the owning
    // thread runs it at its next device call while this thread waits (up to
    // two seconds; false when it did not run). Call without holding mutex.
    bool runWithGl(const std::function<void()>& work);
    void runPendingJobs();
    std::chrono::milliseconds jobTimeout{2000};

    // GL names of released records, deleted on the GL thread.
    void queueDeleteTexture(GLuint name);
    void queueDeleteBuffer(GLuint name);
    void queueDeleteProgram(GLuint name);
    void flushDeletes();

    // GL realisation of records (GL thread).
    GLuint realise(Store& store);
    // needed: bytes from the start a draw reads; 0 when the GL storage cannot
    // hold them (it grows from the CPU copy, which another thread may hold).
    GLuint realise(BufferStore& store, size_t needed = 0);
    void readBack(Store& store, UINT face, UINT level, std::vector<BYTE>& out);

    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS present = {};
    D3DCAPS9 caps = {};
    DWORD behaviorFlags = 0;
    BOOL softwareVertexProcessing = FALSE;
    D3DDISPLAYMODE displayMode = {};

    DeviceState state;
    IDirect3DSurface9* renderTargets[4] = {};
    IDirect3DSurface9* depthStencil = nullptr;
    IDirect3DSurface9* backBuffer = nullptr;
    bool inScene = false;

    // GL objects of the draw path (GL thread).
    GLuint drawFbo = 0, readFbo = 0, blitFbo = 0, vao = 0, streamVbo = 0, streamIbo = 0;
    std::map<DWORD, std::shared_ptr<Program>> fixedPrograms;  // by FVF-like key
    bool glReady = false;
    float maxAnisotropy = 0.0f;  // of the driver's anisotropy extension; 0 without it

    // What GL has bound, so a draw only changes what differs. Any code that
    // binds past these helpers marks the entry stale.
    struct TextureBinding {
        GLenum target = GL_TEXTURE_2D;
        GLuint name = 0;
        bool valid = false;
    };
    TextureBinding boundTextures[D3D_MAX_SAMPLERS];
    GLenum activeUnit = 0;  // index, not GL_TEXTUREi; ~0u when unknown
    GLuint currentProgram = 0;
    bool programValid = false;
    void useProgram(GLuint name);
    void setActiveUnit(GLenum unit);
    // Binds a texture on the unit set aside for uploads and read-backs, which
    // draws never sample.
    void bindScratchTexture(GLenum target, GLuint name);
    static constexpr GLenum kScratchUnit = D3D_MAX_SAMPLERS;

    // Vertex inputs of the one vertex array, as last specified.
    static constexpr unsigned kMaxAttributes = 32;
    GLuint attributeLimit = 16;  // the driver's, at most kMaxAttributes
    struct AttributeState {
        bool enabled = false;
        GLuint buffer = 0;
        GLint size = 0;
        GLenum type = 0;
        GLboolean normalized = GL_FALSE;
        GLsizei stride = 0;
        size_t offset = 0;
        GLuint divisor = 0;
        bool operator==(const AttributeState&) const = default;
    };
    AttributeState attributeStates[kMaxAttributes];
    std::uint32_t whiteAttributes = 0;  // inputs whose constant value is white
    GLuint boundElementBuffer = 0;
    bool vertexStateValid = false;
    void invalidateVertexState();

    // What the draw framebuffer has attached: GL texture, face target, level.
    struct Attachment {
        GLuint texture = 0;
        GLenum target = 0;
        GLint level = 0;
        bool operator==(const Attachment&) const = default;
    };
    Attachment attached[5];
    bool drawFboBound = false;
    bool drawFboComplete = false;
    // A draw sampling the depth texture: without depth or stencil tests it is
    // taken off the framebuffer; with them the draw samples a copy instead.
    bool depthDetached = false;
    bool depthCopied = false;
    std::unique_ptr<Store> depthCopy;  // GL thread; its own, never given to the application
    const Store* depthCopySource = nullptr;
    UINT depthCopyLevel = 0;
    unsigned depthWrites = 0;          // counts draws, clears and copies that may change depth
    unsigned depthCopyWrites = ~0u;    // depthWrites when the copy was taken
    bool copyDepthForSampling();
    // Raster state last given to GL; clears and copies that touch GL state
    // directly mark it stale.
    bool rasterStateValid = false;
    DWORD appliedRenderStates[D3D_RENDERSTATE_COUNT] = {};
    D3DVIEWPORT9 appliedViewport = {};
    RECT appliedScissor = {};
    int appliedDepthKind = -1;  // 0 none, 1 depth, 2 depth and stencil
    void initGl();

    // A declaration's elements without copying them.
    struct ElementSpan {
        const D3DVERTEXELEMENT9* data = nullptr;
        size_t count = 0;
        const D3DVERTEXELEMENT9* begin() const { return data; }
        const D3DVERTEXELEMENT9* end() const { return data + count; }
    };
    ElementSpan currentElements();
    DWORD cachedFvf = ~0u;
    std::vector<D3DVERTEXELEMENT9> cachedFvfElements;

    HRESULT draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* userVertices, UINT userStride,
                 bool indexed, INT baseVertex, UINT startVertexOrIndex, const void* userIndices,
                 D3DFORMAT userIndexFormat, UINT userVertexCount);
    // drawing: a draw, which may sample the depth texture; false for clears.
    bool bindFramebuffer(bool drawing = true);
    void applyRenderStates();
    void applySamplers();
    void applySamplerState(GLuint stage);  // on the stage's sampler object
    // One sampler object per stage and the states it last got (GL thread).
    GLuint samplers[D3D_MAX_SAMPLERS] = {};
    DWORD stageSamplerStates[D3D_MAX_SAMPLERS][D3D_SAMPLERSTATE_COUNT] = {};
    bool stageSamplerValid[D3D_MAX_SAMPLERS] = {};
    // False when a stream is too short for the vertices the draw reads.
    bool bindVertexInputs(const Program& program, ElementSpan elements, const void* userVertices, UINT userStride,
                          UINT userVertexCount, size_t lastVertex, UINT instances, UINT vertexShift);
    UINT streamVertexShift(const Program& program, ElementSpan elements) const;
    Program* fixedProgram(ElementSpan elements);
    void uploadBuiltins(Program& program, const D3DVIEWPORT9& viewport);
    void uploadFixedFunction(Program& program, ElementSpan elements);
    bool attachSurface(GLuint fbo, GLenum attachment, IDirect3DSurface9* surface);
    bool depthTextureSampled() const;

    std::mutex deleteMutex;
    std::atomic<bool> deletesPending{false};
    std::vector<GLuint> deadTextures, deadBuffers, deadPrograms;
    std::vector<GLuint> deletingTextures, deletingBuffers, deletingPrograms;  // GL thread

private:
    struct GlJob {
        enum State { Pending, Running, Done, Cancelled };
        std::function<void()> work;
        std::mutex mutex;
        std::condition_variable done;
        State state = Pending;
    };
    std::mutex jobMutex_;
    std::vector<std::shared_ptr<GlJob>> jobs_;
    std::atomic<bool> jobsPending_{false};
    std::atomic<std::thread::id> owner_{};
};

DeviceCore& coreOf(IDirect3DDevice9* device);
// The GL target of one face of a texture (the texture's own target unless a cube).
GLenum faceTarget(const Store& store, UINT face);
// Direct3D's packed colour as normalised red, green, blue, alpha.
inline void colorToFloats(D3DCOLOR color, float out[4])
{
    out[0] = float((color >> 16) & 0xFF) / 255.0f;
    out[1] = float((color >> 8) & 0xFF) / 255.0f;
    out[2] = float(color & 0xFF) / 255.0f;
    out[3] = float(color >> 24) / 255.0f;
}
std::vector<D3DVERTEXELEMENT9> elementsFromFvf(DWORD fvf);
UINT fvfStride(DWORD fvf);

// A counted slot of the device's state: the new value is held before the old
// one lets go, so putting the same object back never frees it.
template <class T>
void replaceReference(T*& slot, T* value)
{
    if (value) value->AddRef();
    if (slot) slot->Release();
    slot = value;
}

}  // namespace d3d9::detail
