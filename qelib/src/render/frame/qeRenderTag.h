// Draw-list records of one frame: draw tags with their instance nodes, the
// material block a mesh tag carries, debug-primitive payloads and post-filter
// requests. They live in a command buffer's draw memory and are never deleted
// one by one; a reset drops the references they hold.
//
// Only what recording needs is here; the mesh renderer, the debug-primitive
// renderer and the post filters add their drawing on top.
#pragma once

#include "qeMath.h"
#include "qeShape.h"
#include "qeTypes.h"

#include <cstdint>

namespace qe {
class Object;
namespace module {
class Mesh;
class Material;
class Texture;
}  // namespace module

namespace render {

struct DirLightParam;
struct LightParam;
struct AmbientLightParam;

// The material parameter record, 256 bytes with fixed offsets (model files
// store it verbatim).
struct MaterialParam {
    enum Flag : u32 {
        FlagDepthTest = 1u << 0,
        FlagDepthWrite = 1u << 1,
        FlagDirectionalLight = 1u << 5,
        FlagPointLight = 1u << 6,
        FlagAmbientLight = 1u << 7,
    };

    ColorFloat diffuse{0.5f, 0.5f, 0.5f, 1.0f};
    ColorFloat ambient{1.0f, 1.0f, 1.0f, 1.0f};
    ColorFloat specular{0.0f, 0.0f, 0.0f, 0.0f};
    ColorFloat emissive{0.0f, 0.0f, 0.0f, 0.0f};
    f32 shininess = 0.0f;
    s32 priority = 0;
    s32 blendOp = 0;
    u32 flags = 4067;
    f32 normalFactor = 1.0f;
    f32 unused84 = 1.0f;
    f32 unused88 = 1.0f;
    u32 unused92 = 0;
    f32 texScroll[2][4] = {{1.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 0.0f}};
    f32 mipBias[4] = {};
    f32 scrollSpeed[2][2] = {};
    f32 reflectionBase = 0.0f;
    f32 reflectionScale = 0.0f;
    f32 reflectionPower = 8.0f;
    u32 word172 = 0;
    ColorFloat environmentColour{1.0f, 1.0f, 1.0f, 1.0f};
    u32 projectionSlot = 0;
    u32 passOverride = 0;
    s32 pass = 0;
    u8 reserved[52] = {};

    // Adds delta (u, v) to the scroll offset of texture layer 0 or 1; a
    // larger layer is a failed check and changes nothing.
    void scrollTexture(u32 layer, const f32 (&delta)[2]);
};
static_assert(sizeof(MaterialParam) == 256);

// The material's shader block: kind, size, two reserved words, 256 bytes of
// kind parameters.
struct ShaderBlock {
    u32 kind = 0;
    u32 size = 0;
    u32 reserved[2] = {};
    u8 params[256] = {};
};
static_assert(sizeof(ShaderBlock) == 272);

class TagBase {
public:
    enum Kind : s32 { KindMesh = 0, KindEffect = 1, KindPrimitive = 2 };

    struct InstanceNodeBase {
        virtual math::Vector3 getPosition() const = 0;

        b32 visible = 1;
        mathUtil::Sphere* sphere = nullptr;  // null: always visible
        f32 depth = 1.0f;
        InstanceNodeBase* next = nullptr;

    protected:
        ~InstanceNodeBase() = default;  // lives in draw memory
    };

    virtual s32 getKind() const = 0;
    // Drops every reference the tag holds (the buffer is being reused).
    virtual void releaseReferences() = 0;
    // The first instance's position: its sphere's centre, else the node's own.
    virtual math::Vector3 getPosition() const;
    // Whether the instances are put in depth order for the pass kind (0 the
    // opaque pass, 2 the sorted translucent and distortion passes).
    virtual b32 sortsInstances(s32 passKind) const { (void)passKind; return true; }
    virtual b32 castsDirectionalShadow() const { return false; }
    virtual b32 castsPointShadow() const { return false; }

    void appendInstance(InstanceNodeBase* node);

    InstanceNodeBase* firstInstance = nullptr;
    InstanceNodeBase* lastInstance = nullptr;
    u32 instanceCount = 0;
    s32 key = 0;
    f32 depth = 1.0f;
    u32 visibleCount = 0;
    s32 blendOp = 0;
    std::uintptr_t extra = 0;  // a primitive's debug flag, a mesh request's value

protected:
    ~TagBase() = default;
};

struct ProjectionRecord {
    module::Texture* textures[2] = {};
    math::Matrix matrices[2];
};

class TagMesh : public TagBase {
public:
    enum TextureSlot { TextureCount = 11 };
    enum LightSlot { PointLightSlots = 4 };

    struct InstanceNodeMesh : InstanceNodeBase {
        math::Vector3 getPosition() const override;

        math::Matrix world;
        math::Matrix second;
    };

    s32 getKind() const override { return KindMesh; }
    void releaseReferences() override;
    b32 sortsInstances(s32 passKind) const override { return passKind == 0 ? instanceCount > 3 : passKind == 2; }
    b32 castsDirectionalShadow() const override { return (material.flags >> 8) & 1u; }
    b32 castsPointShadow() const override { return (material.flags >> 10) & 1u; }

    module::Mesh* mesh = nullptr;  // one reference held
    MaterialParam material;
    ShaderBlock shader;
    module::Texture* textures[TextureCount] = {};  // each held
    DirLightParam* mainLight = nullptr;
    LightParam* lights[PointLightSlots] = {};
    AmbientLightParam* ambientLight = nullptr;
    ProjectionRecord* projection = nullptr;
    math::Matrix* palette = nullptr;  // 40 matrices in draw memory
};

enum PrimKind : s32 {
    PrimSphere = 0,
    PrimCylinder = 1,
    PrimCone = 2,
    PrimBox = 3,
    PrimLine3D = 4,
    PrimMatrixMarker = 5,
    PrimString2D = 6,
    PrimRing = 7,
    PrimTriangle = 8,
    PrimSphereOutline = 9,
};

enum PrimFlags : u32 {
    PrimDepthTest = 1u << 0,
    PrimDepthWrite = 1u << 1,
    PrimBothFaces = 1u << 2,
    PrimAlphaTest = 1u << 3,
    PrimWireframe = 1u << 4,
    PrimLit = 1u << 16,
};

namespace prim {
struct Param {};

struct Sphere : Param {
    mathUtil::Sphere sphere;
};
struct Cylinder : Param {
    math::Vector3 first;
    math::Vector3 second;
    f32 radius = 0.0f;
};
struct Cone : Param {
    math::Vector3 first;
    math::Vector3 second;
    f32 radius = 0.0f;
};
struct Box : Param {
    math::Vector3 centre;
    math::Vector3 size;
};
struct Line3D : Param {
    math::Vector3 start;
    math::Vector3 end;
};
struct MatrixMarker : Param {
    math::Matrix matrix;
};
struct String2D : Param {
    const char* text = nullptr;  // in draw memory
    s32 x = 0;
    s32 y = 0;
    s32 font = 0;  // 0 normal, 1 italic
};
struct Ring : Param {
    s32 axis = 0;
    math::Vector3 centre;
    f32 axisScale = 0.0f;
    f32 radius = 0.0f;
};
struct Triangle : Param {
    math::Vector3 points[3];
};
}  // namespace prim

class TagPrimitive : public TagBase {
public:
    TagPrimitive() { instanceCount = 1; }

    s32 getKind() const override { return KindPrimitive; }
    void releaseReferences() override {}

    s32 kind = PrimSphere;
    u32 renderFlags = 0x10003;
    Color colour{255, 0, 255, 255};
    prim::Param* payload = nullptr;
};

// A capture request: the scene drawn into a 2D texture with a clip plane, or
// into the six faces of a cube.
struct RenderToTextureRequest {
    struct SphereNode {
        mathUtil::Sphere sphere;
        SphereNode* next = nullptr;
    };

    SphereNode* firstSphere = nullptr;
    SphereNode* lastSphere = nullptr;
    u32 sphereCount = 0;
    u32 visible = 1;
    module::Texture* texture = nullptr;  // one reference held
};

struct RenderToTexture2D : RenderToTextureRequest {
    f32 plane[4] = {};
};

struct RenderToCube : RenderToTextureRequest {
    math::Vector3 position;
    f32 nearZ = 0.0f;
    f32 farZ = 0.0f;
};

namespace post {
// One filter call of a post-filter request: a held object and what to run.
struct FilterCall {
    Object* object = nullptr;  // one reference held
    void (*callback)(Object* object, void* context) = nullptr;
    const void* param = nullptr;  // the record copy in draw memory
    FilterCall* next = nullptr;
};

struct FilterRequest {
    FilterCall* head = nullptr;
    FilterCall* tail = nullptr;
    u32 count = 0;
    u32 marker = 0;  // non-zero sorts ahead of unmarked requests
    module::Texture* textures[2] = {};  // held
    s32 stage = 0;
    s32 orderKey = 0;
};
}  // namespace post

}  // namespace render
}  // namespace qe
