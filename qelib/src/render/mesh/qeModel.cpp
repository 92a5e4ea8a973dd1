// Model resources in memory: meshes, materials, texture sets, skeletons,
// poses and the model resource (its files: qeModelFile.cpp).
#include "qeModel.h"

#include "qeCommandBuffer.h"
#include "qeModTexture.h"
#include "qeRenderDevice.h"
#include "qeRenderParts.h"
#include "qeShaderSystem.h"

#include <algorithm>
#include <cstring>

namespace qe {

namespace module {

namespace {

using d3d9::D3DVERTEXELEMENT9;
using namespace d3d9;

// Plain layout, 56 bytes per vertex: position at 0, normal at 12, colour at 24, a four-float
// texcoord at 28 and a three-float texcoord at 44. The last offset plus 12 gives 56, which must
// stay equal to kPlainVertexSize.
constexpr D3DVERTEXELEMENT9 kPlainElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 28, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 44, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    D3DDECL_END(),
};

// Skinned layout, 72 bytes per vertex: three blend weights at 12 and four byte indices at 24, then
// the plain fields shifted by 16 (normal 28, colour 40, texcoords 44 and 60). 60 + 12 = 72 =
// kSkinnedVertexSize.
constexpr D3DVERTEXELEMENT9 kSkinnedElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDWEIGHT, 0},
    {0, 24, D3DDECLTYPE_UBYTE4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDINDICES, 0},
    {0, 28, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 40, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 44, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 60, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    D3DDECL_END(),
};

// Releases and nulls the pointer, so a later teardown of the same field finds nothing to release
// twice.
template <class T>
void releaseAndNull(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

}  // namespace

const D3DVERTEXELEMENT9* plainVertexDeclaration() { return kPlainElements; }
const D3DVERTEXELEMENT9* skinnedVertexDeclaration() { return kSkinnedElements; }

Mesh* createMesh(u32 faceCount, u32 vertexCount, bool skinned, bool index32)
{
    d3dx::ID3DXMesh* created = nullptr;
    // The managed pool keeps the mesh across device resets. Indices are 32-bit only when index32
    // is set, and 16-bit otherwise.
    const DWORD options = d3dx::D3DXMESH_MANAGED | (index32 ? d3dx::D3DXMESH_32BIT : 0);
    if (d3d9::FAILED(d3dx::D3DXCreateMesh(faceCount, vertexCount, options,
                                          skinned ? kSkinnedElements : kPlainElements,
                                          render::RenderDevice::device, &created))) {
        return nullptr;
    }
    auto* mesh = new Mesh();
    // setMesh has already taken over created, so only the wrapper is released on failure.
    if (!mesh->setMesh(created)) {
        mesh->release();
        return nullptr;
    }
    return mesh;
}

// --- Mesh -----------------------------------------------------------------

Mesh::~Mesh() { onFinalRelease(); }

// The destructor also runs this. Each pointer is nulled, so running it again after a final release
// frees nothing twice.
void Mesh::onFinalRelease()
{
    name.clear();
    delete skin;
    skin = nullptr;
    releaseAndNull(indexBuffer);
    releaseAndNull(vertexBuffer);
    releaseAndNull(mesh);
    vertexCount = faceCount = bytesPerVertex = 0;
}

b32 Mesh::setMesh(d3dx::ID3DXMesh* d3dxMesh)
{
    if (!d3dxMesh) {
        QE_WARNING("メッシュがNULLです");
        return false;
    }
    // The old buffers are released before their mesh. The new buffers come from the D3DX mesh,
    // each with its own reference.
    releaseAndNull(indexBuffer);
    releaseAndNull(vertexBuffer);
    releaseAndNull(mesh);
    mesh = d3dxMesh;
    // On failure the new mesh is already stored and the counts keep their old values until
    // refreshCounts runs again.
    if (d3d9::FAILED(mesh->GetVertexBuffer(&vertexBuffer))) {
        QE_FAIL("頂点バッファが不正です");
        return false;
    }
    if (d3d9::FAILED(mesh->GetIndexBuffer(&indexBuffer))) {
        QE_FAIL("インデックスバッファが不正です");
        return false;
    }
    refreshCounts();
    return true;
}

// The counts are read back from the D3DX mesh rather than tracked by hand; with no mesh all three
// are 0.
void Mesh::refreshCounts()
{
    vertexCount = mesh ? mesh->GetNumVertices() : 0;
    faceCount = mesh ? mesh->GetNumFaces() : 0;
    bytesPerVertex = mesh ? mesh->GetNumBytesPerVertex() : 0;
}

b32 Mesh::lockVertexBuffer(u32 flags, void** data)
{
    // Offset 0 and size 0 lock the whole buffer. The result is false when there is no buffer or
    // the lock fails.
    return vertexBuffer && d3d9::SUCCEEDED(vertexBuffer->Lock(0, 0, data, flags));
}

b32 Mesh::lockIndexBuffer(u32 flags, void** data)
{
    return indexBuffer && d3d9::SUCCEEDED(indexBuffer->Lock(0, 0, data, flags));
}

b32 Mesh::unlockVertexBuffer()
{
    const b32 unlocked = vertexBuffer && d3d9::SUCCEEDED(vertexBuffer->Unlock());
    // The counts are refreshed after every unlock, even a failed one.
    refreshCounts();
    return unlocked;
}

b32 Mesh::unlockIndexBuffer()
{
    const b32 unlocked = indexBuffer && d3d9::SUCCEEDED(indexBuffer->Unlock());
    refreshCounts();
    return unlocked;
}

// --- TexSet ---------------------------------------------------------------

TexSet& TexSet::operator=(const TexSet& other)
{
    if (this != &other) {
        // Every reference goes through set, which adds the new reference before releasing the old
        // one, so textures that both sets share stay alive.
        for (u32 i = 0; i < kReferenceCount; ++i) set(i, other.textures_[i]);
    }
    return *this;
}

void TexSet::set(u32 reference, resource::Texture* texture)
{
    // Indices of 11 and above are ignored without a check.
    if (reference >= kReferenceCount) return;
    // Adding before releasing keeps a texture alive when it is set into the slot it already fills.
    if (texture) texture->addRef();
    if (textures_[reference]) textures_[reference]->release();
    textures_[reference] = texture;
}

void TexSet::loadTexture(u32 slot, const char* path, bool fullPath)
{
    // slot is 0..4 and the texture goes to reference slot * 2, the default map. For example, slot
    // 2 writes index 4 and leaves the multi-map at 5 as it was.
    if (slot >= kSlotCount) {
        QE_FAIL("テクスチャインデックスオーバー");
        return;
    }
    // fullPath picks load with the path as given; otherwise loadFromRoot is used. A failed load
    // sets the slot to null, releasing whatever it held.
    resource::Texture* loaded = fullPath ? resource::load<resource::Texture>(path)
                                         : resource::loadFromRoot<resource::Texture>(path);
    set(slot * 2, loaded);
    // set has taken its own reference, so the set remains a holder after this release.
    if (loaded) loaded->release();
}

void TexSet::clear()
{
    for (resource::Texture*& texture : textures_) {
        if (texture) texture->release();
        texture = nullptr;
    }
}

void TexSet::resolveTextures(module::Texture* (&target)[render::TagMesh::TextureCount]) const
{
    // Every entry of target is released first, so the tag keeps nothing from an earlier material.
    for (module::Texture*& entry : target) render::releaseTexture(entry);
    // Indices 0..9 take the device texture of each resource, or null where the slot is empty, and
    // each is held once.
    for (u32 i = 0; i < kSlotCount * 2; ++i) {
        target[i] = textures_[i] ? textures_[i]->getTexture() : nullptr;
        render::holdTexture(target[i]);
    }
    module::Texture* cube = textures_[kSlotCount * 2] ? textures_[kSlotCount * 2]->getTexture() : nullptr;
    // Index 10 is kept only when the device texture is a cube map; any other kind becomes null.
    target[kSlotCount * 2] = cube && cube->getKind() == module::Texture::KindCube ? cube : nullptr;
    render::holdTexture(target[kSlotCount * 2]);
}

// --- Material -------------------------------------------------------------

void Material::onFinalRelease()
{
    name_.clear();
    texSet.clear();
}

// A null name becomes "NoName", which mergeMaterialsByName reports as invalid.
void Material::setName(const char* text) { name_ = text ? text : "NoName"; }

void Material::copyTo(Material& other) const
{
    other.param = param;
    other.shader = shader;
    // Goes through TexSet's assignment, so the other material takes its own references to the same
    // textures.
    other.texSet = texSet;
    other.name_ = name_;
    other.editLock = editLock;
}

Material* Material::clone() const
{
    auto* copy = new Material();
    copyTo(*copy);
    return copy;
}

// --- Joint, Pose, Skeleton ------------------------------------------------

Joint* Joint::getChild(u32 index) const
{
    if (index >= children.size()) {
        QE_FAIL("Joint: childindexが不正");
        return nullptr;
    }
    return children[index];
}

Pose& Pose::operator=(const Pose& other)
{
    if (this == &other) return *this;
    if (entries.size() != other.entries.size()) {
        QE_WARNING("Pose代入:要素数が異なります");
    }
    // Example: copying from 12 entries into 10 fills all 10. Copying from 8 into 10 changes only
    // the first 8, and the last 2 keep their values.
    const size_t count = std::min(entries.size(), other.entries.size());
    std::copy_n(other.entries.begin(), count, entries.begin());
    return *this;
}

b32 Pose::lerp(Pose& out, const Pose& from, const Pose& to, f32 t)
{
    const size_t count = out.entries.size();
    // All three poses must have the same count, or nothing is written and false is returned. An
    // output entry is valid only when both of its sources are.
    if (from.entries.size() != count || to.entries.size() != count) return false;
    for (size_t i = 0; i < count; ++i) {
        math::Transform::lerp(from.entries[i].transform, to.entries[i].transform, t, out.entries[i].transform);
        out.entries[i].valid = from.entries[i].valid && to.entries[i].valid;
    }
    return true;
}

void Pose::setupForSkeleton(const Skeleton& skeleton)
{
    // Resizing keeps existing transforms. Each entry takes the jointNumber of the joint at the
    // same index, so entries match joints by position.
    if (entries.size() != skeleton.joints.size()) entries.resize(skeleton.joints.size());
    for (size_t i = 0; i < entries.size(); ++i) entries[i].jointNumber = skeleton.joints[i]->number;
}

Skeleton::~Skeleton() { onFinalRelease(); }

void Skeleton::onFinalRelease()
{
    // The skeleton holds one reference per joint, while children vectors hold none, so only this
    // loop releases joints.
    for (Joint* joint : joints) joint->release();
    joints.clear();
    roots.clear();
}

void Skeleton::addJoint(Joint* joint, bool isRoot)
{
    // The root index is the joint's position before the push; for example, the first joint added
    // as a root is recorded as 0.
    if (isRoot) roots.push_back(u32(joints.size()));
    joints.push_back(joint);
}

s32 Skeleton::findJointByKey(u32 keyA, u32 keyB) const
{
    for (size_t i = 0; i < joints.size(); ++i) {
        // Both keys must match. The first match wins, and -1 is returned when there is none.
        if (joints[i]->jointKeyA == keyA && joints[i]->jointKeyB == keyB) return s32(i);
    }
    return -1;
}

s32 Skeleton::findJointIndex(const Joint* joint) const
{
    const auto found = std::find(joints.begin(), joints.end(), joint);
    return found == joints.end() ? -1 : s32(found - joints.begin());
}

namespace {

void updateChildren(Joint& parent, u32 depth)
{
    if (depth > 4096) return;  // a cycle never comes from a file (parents precede links), but stay finite
    for (Joint* child : parent.children) {
        const math::Transform& t = child->transform;
        // A child's matrix is its local scale-rotation-translation times its parent's matrix. That
        // is why the walk goes top-down: each parent is finished before its children.
        child->matrix = math::composeMatrix(t.scale, t.rotation, t.translation) * parent.matrix;
        updateChildren(*child, depth + 1);
    }
}

// Copies the subtree depth-first and appends each clone to target as it is made. Target's joint
// order is therefore the pre-order walk of the source trees, and only target holds references.
Joint* cloneTree(const Joint& source, Joint* parentClone, Skeleton& target)
{
    auto* clone = new Joint();
    clone->jointKeyA = source.jointKeyA;
    clone->jointKeyB = source.jointKeyB;
    clone->matrix = source.matrix;
    clone->transform = source.transform;
    clone->animated = source.animated;
    clone->name = source.name;
    clone->number = source.number;
    clone->parent = parentClone;
    if (parentClone) parentClone->addChild(clone);
    target.addJoint(clone, parentClone == nullptr);
    for (const Joint* child : source.children) cloneTree(*child, clone, target);
    return clone;
}

}  // namespace

void Skeleton::updateJointMatrices()
{
    // Roots past the end of the joint list are skipped. A root's matrix is its local transform
    // alone.
    for (u32 root : roots) {
        if (root >= joints.size()) continue;
        Joint& joint = *joints[root];
        joint.matrix = math::composeMatrix(joint.transform.scale, joint.transform.rotation, joint.transform.translation);
        updateChildren(joint, 0);
    }
}

b32 Skeleton::copyInstance(Skeleton& target) const
{
    // The target must be empty, because clones are appended and roots are recorded by position.
    if (!target.joints.empty()) {
        QE_FAIL("コピージョイントがクリアされていません。インスタンスコピーを行いません");
        return false;
    }
    for (u32 root : roots) {
        if (root < joints.size()) cloneTree(*joints[root], nullptr, target);
    }
    // The checks compare index by index, so they pass only when the source list is already in the
    // pre-order that cloneTree produces. A mismatch is reported, but true is still returned.
    if (target.joints.size() != joints.size()) QE_FAIL("数合わぬ");
    if (target.roots.size() != roots.size()) QE_FAIL("数合わぬ");
    const size_t count = std::min(joints.size(), target.joints.size());
    for (size_t i = 0; i < count; ++i) {
        if (joints[i]->jointKeyA != target.joints[i]->jointKeyA || joints[i]->jointKeyB != target.joints[i]->jointKeyB) {
            QE_FAIL("整合取れぬ");
        }
    }
    return true;
}

Skeleton* Skeleton::createInstance(const Skeleton& source)
{
    auto* instance = new Skeleton();
    // A fresh skeleton is empty, so copyInstance's emptiness check always passes here.
    source.copyInstance(*instance);
    return instance;
}

b32 Skeleton::applyPose(const Pose& pose)
{
    // Entries match joints by index, as setupForSkeleton arranges. Joints with animated 0, or
    // whose entries are not valid, keep their transforms. Matrices are not rebuilt;
    // updateJointMatrices does that.
    if (pose.entries.size() != joints.size()) return false;
    for (size_t i = 0; i < joints.size(); ++i) {
        if (pose.entries[i].valid && joints[i]->animated) joints[i]->transform = pose.entries[i].transform;
    }
    return true;
}

}  // namespace module

// --- Model ----------------------------------------------------------------

namespace resource {

namespace {
const RegisterType<Model> registerModel;
}

Model::~Model() { unload(); }

void Model::unload()
{
    // Each container holds one reference per element: addMesh and addMaterial add one, and addNode
    // takes over the caller's.
    for (Node* node : nodes) node->release();
    nodes.clear();
    for (module::Mesh* mesh : meshes) mesh->release();
    meshes.clear();
    for (module::Material* material : materials) material->release();
    materials.clear();
    if (skeleton) skeleton->release();
    skeleton = nullptr;
}

Model::Node* Model::getNode(u32 index) const
{
    if (index >= nodes.size()) {
        QE_FAIL("インデックスが範囲外です)");
        return nullptr;
    }
    return nodes[index];
}

module::Mesh* Model::getNodeMesh(u32 index) const
{
    const Node* node = getNode(index);
    // A node whose meshIndex is out of range yields null, with a failed check from getMesh.
    return node ? getMesh(node->meshIndex) : nullptr;
}

module::Material* Model::getNodeMaterial(u32 index) const
{
    const Node* node = getNode(index);
    return node ? getMaterial(node->materialIndex) : nullptr;
}

module::Mesh* Model::getMesh(u32 index) const
{
    if (index >= meshes.size()) {
        QE_FAIL("メッシュインデックスオーバー");
        return nullptr;
    }
    return meshes[index];
}

module::Material* Model::getMaterial(u32 index) const
{
    if (index >= materials.size()) {
        QE_FAIL("マテリアルインデックスオーバー");
        return nullptr;
    }
    return materials[index];
}

void Model::addMesh(module::Mesh* mesh)
{
    if (!mesh) {
        QE_FAIL("NULLがセットされようとした");
        return;
    }
    mesh->addRef();
    meshes.push_back(mesh);
}

void Model::addMaterial(module::Material* material)
{
    if (!material) {
        QE_FAIL("NULLがセットされようとした");
        return;
    }
    material->addRef();
    materials.push_back(material);
}

void Model::addNode(Node* node) { nodes.push_back(node); }

void Model::setSkeleton(module::Skeleton* value)
{
    // Adding before releasing keeps the skeleton alive when the same one is set again; passing
    // null clears it.
    if (value) value->addRef();
    if (skeleton) skeleton->release();
    skeleton = value;
}

void Model::bindSkinToJoints()
{
    if (!skeleton) return;
    for (const Node* node : nodes) {
        // Meshes with an out-of-range index, and meshes without skin, are skipped silently.
        module::Mesh* mesh = node->meshIndex < meshes.size() ? meshes[node->meshIndex] : nullptr;
        if (!mesh || !mesh->skin) continue;
        for (module::Mesh::SkinEntry& entry : *mesh->skin) {
            const s32 found = skeleton->findJointByKey(entry.jointKeyA, entry.jointKeyB);
            // A missing joint leaves that entry's jointIndex as it was, which is 0 unless set
            // earlier, so the entry stays bound to that joint.
            if (found < 0) {
                QE_FAIL("スキン情報に対応するジョイントが見つかりません.");
                continue;
            }
            entry.jointIndex = found;
        }
    }
}

// Names are copied before the list is rebuilt: the released materials take
// their names with them.
void Model::mergeMaterialsByName()
{
    if (nodes.empty() || materials.empty()) return;
    std::vector<std::string> nodeNames;
    nodeNames.reserve(nodes.size());
    for (const Node* node : nodes) {
        const module::Material* material =
            node->materialIndex < materials.size() ? materials[node->materialIndex] : nullptr;
        std::string name = material ? material->getName() : "";
        if (name.empty()) {
            QE_FAIL("名前がない");
        } else if (name == "NoName") {
            QE_FAIL("名前が不正");
        }
        nodeNames.push_back(std::move(name));
    }
    // stable_sort on a copy keeps the first-listed material ahead of others with the same name.
    // The loop below keeps that one and releases the rest. Example: [B, A, B2], with B2 also named
    // "B", becomes [A, B]; B2 is released, and nodes that used it now point at B, index 1.
    std::vector<module::Material*> sorted = materials;
    std::stable_sort(sorted.begin(), sorted.end(), [](const module::Material* a, const module::Material* b) {
        return std::strcmp(a->getName(), b->getName()) < 0;
    });
    materials.clear();
    for (module::Material* material : sorted) {
        if (!materials.empty() && std::strcmp(materials.back()->getName(), material->getName()) == 0) {
            material->release();
            continue;
        }
        materials.push_back(material);
    }
    // Nodes are remapped by the names saved earlier. A node whose material index was out of range
    // saved an empty name, so it matches only a material with an empty name.
    for (size_t n = 0; n < nodes.size(); ++n) {
        const auto found = std::find_if(materials.begin(), materials.end(), [&](const module::Material* material) {
            return nodeNames[n] == material->getName();
        });
        if (found == materials.end()) {
            QE_FAIL("マテリアルが見つからなかった異常");
            continue;
        }
        nodes[n]->materialIndex = u32(found - materials.begin());
    }
}

b32 Model::importFbx(const char*)
{
    // Always fails the check and returns false; nothing is read.
    QE_FAIL("PreMasterではFBXに対応しません");
    return false;
}

}  // namespace resource

// --- material parameters ---------------------------------------------------

void render::MaterialParam::scrollTexture(u32 layer, const f32 (&delta)[2])
{
    // Only layers 0 and 1 are accepted. The deltas accumulate in components 2 and 3 of that
    // layer's scroll, and components 0 and 1 are left unchanged.
    if (layer > 1) {
        QE_FAIL("index over");
        return;
    }
    texScroll[layer][2] += delta[0];
    texScroll[layer][3] += delta[1];
}

// --- the mesh requests' access to meshes and materials ---------------------

namespace {

// Implements MeshSource on the model types: holding and releasing a mesh map to its reference
// count, and materials are copied into tags.
class ModelMeshSource : public render::MeshSource {
public:
    void holdMesh(module::Mesh* mesh) override { mesh->addRef(); }
    void releaseMesh(module::Mesh* mesh) override { mesh->release(); }
    void copyMaterial(render::TagMesh& tag, module::Material* material) override
    {
        // The tag gets value copies of the parameters and the shader block, and textures with
        // their own references from resolveTextures. The shader system, when one exists, then adds
        // scene values.
        tag.material = material->param;
        tag.shader = material->shader;
        material->texSet.resolveTextures(tag.textures);
        if (const system::Shader* shaders = system::Shader::getInstance()) shaders->applySceneValues(tag);
    }
    module::Material* createDefaultMaterial() override { return new module::Material(); }
    void releaseMaterial(module::Material* material) override { material->release(); }
};

}  // namespace

render::MeshSource& module::meshSource()
{
    // One function-local instance, made on the first call and shared by every caller.
    static ModelMeshSource source;
    return source;
}

}  // namespace qe
