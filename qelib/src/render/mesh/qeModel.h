// Model resources: the model with its nodes, meshes, materials and skeleton,
// the module objects they are made of, the pose record motions write into
// skeletons, and the texture resource (".dds").
#pragma once

#include "d3dx9.h"
#include "qeMath.h"
#include "qeRenderParts.h"
#include "qeRenderTag.h"
#include "qeResource.h"
#include "qeShape.h"

#include <string>
#include <vector>

namespace qe::module {
class Texture;
}

namespace qe::resource {

// A ".dds" file as a device texture (headerless).
class Texture : public ResourceT<Texture> {
public:
    static constexpr const char* Extension = "dds";
    static constexpr const char* TypeName = "Texture";
    static constexpr u32 kVersion = 1;
    static constexpr b32 kHeaderless = true;

    ~Texture() override;
    void onFinalRelease() override;
    b32 load(StreamBase& stream, const u8* header) override;

    // Textures outside the resource registry; kind 0 2D, 1 volume, 2 cube.
    static Texture* createFromFile(const char* path, s32 kind);
    static Texture* createFromFileRelative(const char* path, s32 kind);

    module::Texture* getTexture() const { return texture_; }
    // Takes over the caller's reference.
    void setTexture(module::Texture* texture);

private:
    module::Texture* texture_ = nullptr;
};

}  // namespace qe::resource

namespace qe::module {

// The mesh requests' access to meshes and materials (references, material
// copies, the default material), a piece of the frame's renderers.
render::MeshSource& meshSource();

// Vertex layouts of meshes made from model files.
constexpr u32 kPlainVertexSize = 56;
constexpr u32 kSkinnedVertexSize = 72;
const d3d9::D3DVERTEXELEMENT9* plainVertexDeclaration();
const d3d9::D3DVERTEXELEMENT9* skinnedVertexDeclaration();

class Mesh : public Object {
public:
    struct SkinEntry {
        math::Matrix bindMatrix;
        u32 jointKeyA = 0;
        u32 jointKeyB = 0;
        s32 jointIndex = 0;
    };

    Mesh() = default;
    ~Mesh() override;
    b32 isAlive() const override { return mesh != nullptr; }
    void onFinalRelease() override;

    // Takes over the caller's reference of the D3DX mesh.
    b32 setMesh(d3dx::ID3DXMesh* d3dxMesh);
    void refreshCounts();
    bool is32BitIndex() const { return mesh && (mesh->GetOptions() & d3dx::D3DXMESH_32BIT) != 0; }
    b32 lockVertexBuffer(u32 flags, void** data);
    b32 lockIndexBuffer(u32 flags, void** data);
    b32 unlockVertexBuffer();
    b32 unlockIndexBuffer();

    d3dx::ID3DXMesh* mesh = nullptr;
    d3d9::IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    d3d9::IDirect3DIndexBuffer9* indexBuffer = nullptr;
    std::vector<SkinEntry>* skin = nullptr;  // owned; null when not skinned
    std::string name = "no_name";
    u32 vertexCount = 0;
    u32 faceCount = 0;
    u32 bytesPerVertex = 0;
};

// Five slots (diffuse, normal, specular, emissive, gloss) of a default and a
// multi-map texture each, then a cube map; every reference held.
class TexSet {
public:
    static constexpr u32 kSlotCount = 5;
    static constexpr u32 kReferenceCount = kSlotCount * 2 + 1;

    TexSet() = default;
    TexSet(const TexSet& other) { *this = other; }
    ~TexSet() { clear(); }
    TexSet& operator=(const TexSet& other);

    void loadTexture(u32 slot, const char* path, bool fullPath);
    void clear();
    // The device textures of these resources, each with a reference.
    void resolveTextures(module::Texture* (&target)[render::TagMesh::TextureCount]) const;

    // Stores the texture at reference index 0..10 (slot * 2 + which, 10 the
    // cube map), adding a reference and releasing the old one.
    void set(u32 reference, resource::Texture* texture);
    resource::Texture* get(u32 reference) const { return reference < kReferenceCount ? textures_[reference] : nullptr; }

private:
    resource::Texture* textures_[kReferenceCount] = {};
};

class Material : public Object {
public:
    void onFinalRelease() override;

    void setName(const char* text);
    const char* getName() const { return name_.c_str(); }
    void copyTo(Material& other) const;
    Material* clone() const;

    u32 editLock = 0;
    render::MaterialParam param;
    render::ShaderBlock shader{0, 256, {}, {}};
    TexSet texSet;

private:
    std::string name_ = "NoName";
};

class Joint : public Object {
public:
    void setName(const char* text) { name = text ? text : "NoName"; }
    void addChild(Joint* child) { children.push_back(child); }
    Joint* getChild(u32 index) const;

    math::Transform transform;
    u32 animated = 1;
    u32 jointKeyA = 0;
    u32 jointKeyB = 0;
    math::Matrix matrix;
    std::string name = "NoName";
    s32 number = -1;
    Joint* parent = nullptr;
    std::vector<Joint*> children;  // no references: the skeleton holds them
};

struct PoseEntry {
    math::Transform transform;
    s32 jointNumber = -1;
    u32 valid = 0;
};

class Skeleton;

class Pose {
public:
    Pose() = default;
    Pose(const Pose& other) = default;
    // Copies up to the smaller count; the target keeps its size.
    Pose& operator=(const Pose& other);

    static b32 lerp(Pose& out, const Pose& from, const Pose& to, f32 t);
    void setupForSkeleton(const Skeleton& skeleton);

    std::vector<PoseEntry> entries;
};

class Skeleton : public Object {
public:
    ~Skeleton() override;
    void onFinalRelease() override;

    // Takes over the caller's reference.
    void addJoint(Joint* joint, bool isRoot);
    s32 findJointByKey(u32 keyA, u32 keyB) const;
    void updateJointMatrices();
    b32 copyInstance(Skeleton& target) const;
    static Skeleton* createInstance(const Skeleton& source);
    b32 applyPose(const Pose& pose);

    u32 getJointCount() const { return u32(joints.size()); }
    s32 findJointIndex(const Joint* joint) const;

    std::vector<Joint*> joints;
    std::vector<u32> roots;
};

}  // namespace qe::module

namespace qe::resource {

class Model : public ResourceT<Model> {
public:
    static constexpr const char* Extension = "mdl";
    static constexpr const char* TypeName = "Model";
    static constexpr u32 kVersion = 3;
    static constexpr b32 kHeaderless = false;

    class Node : public Object {
    public:
        u32 meshIndex = 0;
        u32 materialIndex = 0;
        math::Transform transform;
        mathUtil::Sphere bound;
    };

    ~Model() override;
    void onFinalRelease() override { unload(); }
    void unload();
    b32 load(StreamBase& stream, const u8* header) override;
    b32 save(StreamBase& stream) override;

    virtual Node* getNode(u32 index) const;
    virtual module::Mesh* getNodeMesh(u32 index) const;
    virtual module::Material* getNodeMaterial(u32 index) const;
    virtual void bindSkinToJoints();

    module::Mesh* getMesh(u32 index) const;
    module::Material* getMaterial(u32 index) const;
    void addMesh(module::Mesh* mesh);
    void addMaterial(module::Material* material);
    // Takes over the caller's reference.
    void addNode(Node* node);
    void setSkeleton(module::Skeleton* skeleton);
    void mergeMaterialsByName();
    b32 importFbx(const char* path);

    u32 getNodeCount() const { return u32(nodes.size()); }
    u32 getMeshCount() const { return u32(meshes.size()); }
    u32 getMaterialCount() const { return u32(materials.size()); }

    std::vector<Node*> nodes;
    std::vector<module::Mesh*> meshes;
    std::vector<module::Material*> materials;
    module::Skeleton* skeleton = nullptr;
    mathUtil::Sphere bound;
};

}  // namespace qe::resource

namespace qe::module {
// A mesh made on the render device with one of the model vertex layouts;
// null (and a failed check) when the device refuses it.
Mesh* createMesh(u32 faceCount, u32 vertexCount, bool skinned, bool index32);
}  // namespace qe::module
