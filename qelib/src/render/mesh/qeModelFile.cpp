// The ".mdl" model file: reader (versions 1 to 3) and writer (version 3).
// Every count, size and index is checked against the bytes that remain and
// the tables it points into before it is used; a file that fails any step
// loads as false.
#include "qeModTexture.h"
#include "qeModel.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace qe::resource {

namespace {

// Each record of the file has a fixed size. A node, skin entry or joint takes its whole block even
// where fewer bytes are read. The reader and the writer move through the stream by these sizes.
constexpr u32 kNodeBlockSize = 128;
constexpr u32 kMeshHeaderSize = 32;
constexpr u32 kSkinHeadSize = 16;
constexpr u32 kSkinEntrySize = 128;
constexpr u32 kMaterialHeaderSize = 16;
// Files before version 3 store the material parameters in this many bytes. Version 3 stores
// sizeof(render::MaterialParam) instead.
constexpr u32 kOldParamSize = 160;
constexpr u32 kSkeletonHeadSize = 16;
constexpr u32 kJointBlockSize = 128;
// Each slot holds two references in the texture set, at slot * 2 and slot * 2 + 1. The extra cube
// reference sits at index kSlotCount * 2, after all the pairs.
constexpr u32 kMaxTextureSlots = module::TexSet::kSlotCount;
// Where the four blend indices of a skinned vertex lie.
constexpr u32 kBlendIndicesOffset = 24;

// Reads through memcpy so that a field at any offset of a byte block can be taken without
// alignment concerns. The caller must keep offset + sizeof(T) inside the block.
template <class T>
T readAt(const u8* block, u32 offset)
{
    T value;
    std::memcpy(&value, block + offset, sizeof(T));
    return value;
}

template <class T>
void writeAt(u8* block, u32 offset, const T& value)
{
    std::memcpy(block + offset, &value, sizeof(T));
}

// A transform takes 40 bytes from the offset: scale in 12 bytes, rotation in 16 bytes at +12, and
// translation in 12 bytes at +28. writeTransform uses the same layout.
void readTransform(const u8* block, u32 offset, math::Transform& transform)
{
    std::memcpy(&transform.scale, block + offset, 12);
    std::memcpy(&transform.rotation, block + offset + 12, 16);
    std::memcpy(&transform.translation, block + offset + 28, 12);
}

void writeTransform(u8* block, u32 offset, const math::Transform& transform)
{
    std::memcpy(block + offset, &transform.scale, 12);
    std::memcpy(block + offset + 12, &transform.rotation, 16);
    std::memcpy(block + offset + 28, &transform.translation, 12);
}

bool fits(const StreamBase& stream, u64 bytes) { return bytes <= stream.getRemaining(); }

// True when `count` records of `size` bytes each can still be in the stream.
bool countFits(const StreamBase& stream, u64 count, u64 size) { return count <= stream.getRemaining() / size; }

// True when a whole string field (length, text, NUL) is present.
bool stringFits(StreamBase& stream)
{
    // Reads the 4-byte length but does not keep it.
    u32 length = 0;
    if (!fits(stream, 4) || !stream.readExact(&length, 4)) return false;
    // The +1 counts the terminating NUL. Widening to u64 keeps a length of 0xFFFFFFFF from
    // wrapping round to 0.
    const bool present = u64(length) + 1 <= stream.getRemaining();
    // Seeks back over the length so that the caller's readString sees the field from its start.
    stream.seekExact(-4, eSeekCurrent);
    return present;
}

bool readName(StreamBase& stream, std::string& name)
{
    // Checks the field first, so readString never meets a length that runs past the end of the
    // stream.
    if (!stringFits(stream)) return false;
    readString(stream, name);
    return true;
}

// A texture named in the file, looked for beside it; false only when the
// field itself is damaged. A texture that cannot be loaded draws as none but
// keeps its name, so that a save of the model (an upgrade, a tool's round
// trip) writes the name back instead of dropping it.
bool readTextureReference(StreamBase& stream, Texture*& texture)
{
    // Starts as null so that a caller sees no texture when the field is damaged.
    texture = nullptr;
    if (!stringFits(stream)) return false;
    std::string path;
    // readReference fills `path` with the stored name. An empty path means an empty slot and
    // leaves the texture null.
    texture = readReference<Texture>(path, stream);
    if (!texture && !path.empty()) {
        texture = new Texture();
        texture->setPath(path);
    }
    return true;
}

// Gloss-slot references of older files may hold cube environment maps,
// which the slot no longer takes.
void dropOldEnvironmentMap(Texture*& texture)
{
    if (!texture || !texture->getTexture() || texture->getTexture()->getKind() == module::Texture::Kind2D) return;
    messageBox(MessageKind::Warning, "旧タイプの固有環境マップです。移行してください");
    // The reader's reference is released here, because nothing else would hold the dropped
    // texture.
    texture->release();
    texture = nullptr;
}

void storeReference(module::TexSet& texSet, u32 reference, Texture* texture)
{
    // Hands the texture to the set, then gives up the reference this reader took from
    // readReference or new.
    texSet.set(reference, texture);
    if (texture) texture->release();
}

bool readMaterial(StreamBase& stream, module::Material& material, u32 version)
{
    // The 16-byte material header holds the edit lock at 4, the slot count at 8 and an
    // extra-texture flag at 12. The first four bytes are not checked on read.
    u8 header[kMaterialHeaderSize];
    if (!fits(stream, kMaterialHeaderSize) || !stream.readExact(header, kMaterialHeaderSize)) return false;
    const s32 editLock = readAt<s32>(header, 4);
    // An edit lock of -1 becomes 0. Any other value is kept as unsigned.
    material.editLock = editLock == -1 ? 0 : u32(editLock);
    const u32 slotCount = readAt<u32>(header, 8);
    const u32 extraTexture = readAt<u32>(header, 12);

    const u32 paramSize = version >= 3 ? u32(sizeof(render::MaterialParam)) : kOldParamSize;
    // Both reads are checked together against the remaining bytes, so their unchecked readExact
    // calls cannot fall short.
    if (!fits(stream, paramSize + sizeof(render::ShaderBlock))) return false;
    stream.readExact(&material.param, paramSize);
    stream.readExact(&material.shader, sizeof(render::ShaderBlock));
    if (version >= 3) {
        // In version 3, a reflection power of zero becomes 8 and a priority outside -10..10
        // becomes 0. A zero normal factor becomes 1 in every version.
        if (material.param.reflectionPower == 0.0f) material.param.reflectionPower = 8.0f;
        if (material.param.priority < -10 || material.param.priority > 10) material.param.priority = 0;
    }
    if (material.param.normalFactor == 0.0f) material.param.normalFactor = 1.0f;

    if (version >= 3) {
        // Refuses more slots than the set has, since references up to slotCount * 2 - 1 are stored
        // by index.
        if (slotCount > kMaxTextureSlots) {
            QE_FAIL("テクスチャインデック超えている");
            return false;
        }
        // References come in slot pairs, so reference / 2 is the slot. For example, references 4
        // and 5 both belong to slot 2. Both references of the last slot go through the
        // environment-map check.
        for (u32 reference = 0; reference < slotCount * 2; ++reference) {
            Texture* texture = nullptr;
            if (!readTextureReference(stream, texture)) return false;
            if (reference / 2 == kMaxTextureSlots - 1) dropOldEnvironmentMap(texture);
            storeReference(material.texSet, reference, texture);
        }
        // A flag of 1 means one more reference follows, stored after all the slot pairs. The
        // writer always sets this flag.
        if (extraTexture == 1) {
            Texture* cube = nullptr;
            if (!readTextureReference(stream, cube)) return false;
            storeReference(material.texSet, module::TexSet::kSlotCount * 2, cube);
        }
    } else {
        // Older versions hold one reference per slot. It is stored as the first of the slot's
        // pair, leaving the second empty. Three blank name fields follow and are discarded.
        for (u32 slot = 0; slot < kMaxTextureSlots; ++slot) {
            Texture* texture = nullptr;
            if (!readTextureReference(stream, texture)) return false;
            if (slot == kMaxTextureSlots - 1) dropOldEnvironmentMap(texture);
            storeReference(material.texSet, slot * 2, texture);
        }
        for (int blank = 0; blank < 3; ++blank) {
            std::string unused;
            if (!readName(stream, unused)) return false;
            // A blank field that has text is reported, but the load goes on.
            if (!unused.empty()) QE_FAIL("今はブランクなのでテクスチャパスが入っていないはず");
        }
    }
    // The material's name follows its textures in every version.
    std::string name;
    if (!readName(stream, name)) return false;
    material.setName(name.c_str());
    return true;
}

// Reads the indices straight into the locked index buffer and checks each one while the buffer is
// still locked. The buffer is unlocked on both success and failure.
bool readIndices(StreamBase& stream, module::Mesh& mesh, u64 indexBytes, u32 vertexCount, bool index32)
{
    void* data = nullptr;
    if (!mesh.lockIndexBuffer(0, &data)) {
        QE_FAIL("インデックスバッファのロックに失敗");
        return false;
    }
    // readMesh has already checked that indexBytes are present.
    bool ok = stream.readExact(data, indexBytes);
    // An index past the vertices would make the renderer read outside them.
    const u64 count = indexBytes / (index32 ? 4 : 2);
    // The loop stops at the first index that fails. For example, with 100 vertices an index of 100
    // fails and 99 passes.
    for (u64 i = 0; ok && i < count; ++i) {
        const u32 index = index32 ? static_cast<const u32*>(data)[i] : static_cast<const u16*>(data)[i];
        ok = index < vertexCount;
    }
    mesh.unlockIndexBuffer();
    return ok;
}

bool readSkin(StreamBase& stream, std::vector<module::Mesh::SkinEntry>& skin)
{
    // The skin header holds the entry count at offset 4. Each 128-byte entry holds the joint index
    // at 4, two key words at 8 and 12, and the bind matrix from 16.
    u8 head[kSkinHeadSize];
    if (!fits(stream, kSkinHeadSize) || !stream.readExact(head, kSkinHeadSize)) return false;
    const u32 count = readAt<u32>(head, 4);
    // Dividing the remaining bytes by the entry size avoids overflowing count * size. Once this
    // passes, every entry's bytes are present, so the readExact calls below go unchecked.
    if (!countFits(stream, count, kSkinEntrySize)) return false;
    skin.resize(count);
    for (module::Mesh::SkinEntry& entry : skin) {
        u8 block[kSkinEntrySize];
        stream.readExact(block, kSkinEntrySize);
        entry.jointIndex = readAt<s32>(block, 4);
        entry.jointKeyA = readAt<u32>(block, 8);
        entry.jointKeyB = readAt<u32>(block, 12);
        std::memcpy(&entry.bindMatrix, block + 16, sizeof(math::Matrix));
    }
    return true;
}

// The shader picks a skin entry's matrix by each blend index: one at or
// above the entry count would read a matrix the skin does not have.
bool blendIndicesFitSkin(module::Mesh& mesh)
{
    void* data = nullptr;
    // Locks the buffer read-only. Each vertex is kSkinnedVertexSize bytes, with four u8 blend
    // indices at kBlendIndicesOffset.
    if (!mesh.lockVertexBuffer(d3d9::D3DLOCK_READONLY, &data)) return false;
    const auto* vertices = static_cast<const u8*>(data);
    const std::size_t entries = mesh.skin->size();
    // `bad` starts at vertexCount, meaning none found, and the loop stops at the first bad vertex.
    // For example, with 3 skin entries, a vertex 7 that holds index 3 sets bad to 7.
    u32 bad = mesh.vertexCount;
    for (u32 v = 0; v < mesh.vertexCount && bad == mesh.vertexCount; ++v) {
        const u8* indices = vertices + std::size_t(v) * module::kSkinnedVertexSize + kBlendIndicesOffset;
        if (!std::all_of(indices, indices + 4, [&](u8 index) { return index < entries; })) bad = v;
    }
    // Unlocks before either answer, so the lock never outlives the check.
    mesh.unlockVertexBuffer();
    if (bad == mesh.vertexCount) return true;
    const std::string message = "mesh \"" + mesh.name + "\": vertex " + std::to_string(bad) +
                                " has a blend index at or above the skin's " + std::to_string(entries) + " entries";
    QE_WARNING(message.c_str());
    return false;
}

// Fills an empty mesh object from the stream.
bool readMesh(StreamBase& stream, module::Mesh& mesh)
{
    // The mesh header holds the skinned flag at 4, the stride at 8, the vertex count at 12, the
    // face count at 16 and the 32-bit-index flag at 20.
    u8 header[kMeshHeaderSize];
    if (!fits(stream, kMeshHeaderSize) || !stream.readExact(header, kMeshHeaderSize)) return false;
    const bool skinned = readAt<u32>(header, 4) != 0;
    const u32 stride = readAt<u32>(header, 8);
    const u32 vertexCount = readAt<u32>(header, 12);
    const u32 faceCount = readAt<u32>(header, 16);
    const bool index32 = readAt<u32>(header, 20) != 0;
    // The stride must equal the vertex size for the mesh's kind. blendIndicesFitSkin steps through
    // the vertices by that size.
    if (stride != (skinned ? module::kSkinnedVertexSize : module::kPlainVertexSize)) return false;
    // The products are taken in u64 so that large counts cannot wrap. The second fits() call
    // covers the vertices and the indices together.
    const u64 vertexBytes = u64(stride) * vertexCount;
    const u64 indexBytes = u64(faceCount) * 3 * (index32 ? 4 : 2);
    // A mesh with no vertices or no faces is refused.
    if (vertexCount == 0 || faceCount == 0 || !fits(stream, vertexBytes) || !fits(stream, vertexBytes + indexBytes)) {
        return false;
    }
    module::Mesh* made = module::createMesh(faceCount, vertexCount, skinned, index32);
    if (!made) return false;
    // The mesh object keeps its identity: take the device mesh over.
    made->mesh->AddRef();
    mesh.setMesh(made->mesh);
    made->release();

    void* data = nullptr;
    if (!mesh.lockVertexBuffer(0, &data)) {
        QE_FAIL("頂点バッファのロックに失敗");
        return false;
    }
    // The vertex buffer is unlocked before the result is checked, so a short read never leaves it
    // locked.
    const bool vertices = stream.readExact(data, vertexBytes);
    mesh.unlockVertexBuffer();
    if (!vertices || !readIndices(stream, mesh, indexBytes, vertexCount, index32)) return false;
    if (skinned) {
        // The skin is held by unique_ptr until it reads in full, so a failed read frees it. Only
        // on success does mesh.skin take the raw pointer.
        auto skin = std::make_unique<std::vector<module::Mesh::SkinEntry>>();
        if (!readSkin(stream, *skin)) return false;
        mesh.skin = skin.release();
    }
    // The blend-index check runs only for skinned meshes. It runs after the name is read, so its
    // warning can name the mesh.
    return readName(stream, mesh.name) && (!skinned || blendIndicesFitSkin(mesh));
}

bool readSkeleton(StreamBase& stream, module::Skeleton& skeleton)
{
    // The skeleton header holds the joint count at offset 4. Each joint is a 128-byte block
    // followed by its name string.
    u8 head[kSkeletonHeadSize];
    if (!fits(stream, kSkeletonHeadSize) || !stream.readExact(head, kSkeletonHeadSize)) return false;
    const u32 count = readAt<u32>(head, 4);
    // kJointBlockSize + 5 is the least one joint can take: its block, a 4-byte name length and the
    // NUL. For example, 128 + 4 + 1 = 133.
    if (!countFits(stream, count, kJointBlockSize + 5)) return false;
    std::vector<s32> parents(count);
    for (u32 i = 0; i < count; ++i) {
        u8 block[kJointBlockSize];
        if (!stream.readExact(block, kJointBlockSize)) return false;
        auto* joint = new module::Joint();
        joint->animated = readAt<u32>(block, 4);
        joint->number = readAt<s32>(block, 8);
        // A parent of -1 marks a root and is passed to addJoint as the root flag. Any value below
        // -1 is refused after the joint is added.
        parents[i] = readAt<s32>(block, 12);
        joint->jointKeyA = readAt<u32>(block, 16);
        joint->jointKeyB = readAt<u32>(block, 20);
        readTransform(block, 24, joint->transform);
        std::string name;
        const bool named = readName(stream, name);
        joint->setName(name.c_str());
        // The joint is added before any check, so no return leaves it held only by this function.
        skeleton.addJoint(joint, parents[i] == -1);
        if (!named || parents[i] < -1) return false;
        // Poses are built in joint order, each joint from its parent's: a
        // parent must come first, which also rules out a cycle of parents.
        if (parents[i] >= s32(i)) {
            const std::string message = "joint " + std::to_string(i) + " \"" + name + "\" names joint " +
                                        std::to_string(parents[i]) + " as its parent; a parent comes before its children";
            QE_WARNING(message.c_str());
            return false;
        }
    }
    // The second pass links each non-root joint to its parent by index. The check above made every
    // parent index lower than its child's.
    for (u32 i = 0; i < count; ++i) {
        if (parents[i] < 0) continue;
        module::Joint* parent = skeleton.joints[u32(parents[i])];
        parent->addChild(skeleton.joints[i]);
        skeleton.joints[i]->parent = parent;
    }
    return true;
}

bool writeMaterial(StreamBase& stream, const module::Material& material)
{
    u8 header[kMaterialHeaderSize];
    // Unused bytes are filled with 0xFF. The first four bytes take a three-letter tag and its NUL,
    // which the reader does not check.
    std::memset(header, 0xFF, sizeof header);
    std::memcpy(header, "mat", 4);
    writeAt<u32>(header, 4, material.editLock);
    // Always writes the full slot count and an extra flag of 1. A version 3 read therefore takes
    // every slot pair and then one more reference.
    writeAt<u32>(header, 8, kMaxTextureSlots);
    writeAt<u32>(header, 12, 1);
    bool ok = stream.writeExact(header, sizeof header) && stream.writeExact(&material.param, sizeof material.param) &&
              stream.writeExact(&material.shader, sizeof material.shader);
    // A reference answers false for an empty slot as well: a short write of
    // one shows in the file stream's own record of failed writes.
    for (u32 reference = 0; ok && reference < module::TexSet::kReferenceCount; ++reference) {
        writeReference(material.texSet.get(reference), stream);
    }
    return ok && writeString(material.getName(), stream);
}

bool writeMesh(StreamBase& stream, module::Mesh& mesh)
{
    if (!mesh.mesh) return false;
    // The header follows readMesh's layout. bytesPerVertex goes where readMesh expects the stride,
    // and readMesh requires it to equal the vertex size for the kind.
    const bool index32 = mesh.is32BitIndex();
    u8 header[kMeshHeaderSize];
    std::memset(header, 0xFF, sizeof header);
    std::memcpy(header, "msh", 4);
    writeAt<u32>(header, 4, mesh.skin ? 1 : 0);
    writeAt<u32>(header, 8, mesh.bytesPerVertex);
    writeAt<u32>(header, 12, mesh.vertexCount);
    writeAt<u32>(header, 16, mesh.faceCount);
    writeAt<u32>(header, 20, index32 ? 1 : 0);
    if (!stream.writeExact(header, sizeof header)) return false;

    void* data = nullptr;
    // Each buffer is locked read-only and unlocked before its write result is checked.
    if (!mesh.lockVertexBuffer(d3d9::D3DLOCK_READONLY, &data)) {
        QE_FAIL("頂点バッファのロックに失敗");
        return false;
    }
    const bool vertices = stream.writeExact(data, u64(mesh.bytesPerVertex) * mesh.vertexCount);
    mesh.unlockVertexBuffer();
    if (!vertices) return false;
    if (!mesh.lockIndexBuffer(d3d9::D3DLOCK_READONLY, &data)) {
        QE_FAIL("インデックスバッファのロックに失敗");
        return false;
    }
    const bool indices = stream.writeExact(data, u64(mesh.faceCount) * 3 * (index32 ? 4 : 2));
    mesh.unlockIndexBuffer();
    if (!indices) return false;

    if (mesh.skin) {
        u8 head[kSkinHeadSize];
        std::memset(head, 0xFF, sizeof head);
        std::memcpy(head, "ski", 4);
        writeAt<u32>(head, 4, u32(mesh.skin->size()));
        if (!stream.writeExact(head, sizeof head)) return false;
        for (const module::Mesh::SkinEntry& entry : *mesh.skin) {
            u8 block[kSkinEntrySize];
            std::memset(block, 0xFF, sizeof block);
            std::memcpy(block, "sem", 4);
            writeAt<s32>(block, 4, entry.jointIndex);
            std::memcpy(block + 16, &entry.bindMatrix, sizeof(math::Matrix));
            if (!stream.writeExact(block, sizeof block)) return false;
        }
    }
    return writeString(mesh.name, stream);
}

bool writeSkeleton(StreamBase& stream, const module::Skeleton& skeleton)
{
    u8 head[kSkeletonHeadSize];
    std::memset(head, 0xFF, sizeof head);
    std::memcpy(head, "skl", 4);
    writeAt<u32>(head, 4, skeleton.getJointCount());
    if (!stream.writeExact(head, sizeof head)) return false;
    for (const module::Joint* joint : skeleton.joints) {
        u8 block[kJointBlockSize];
        std::memset(block, 0xFF, sizeof block);
        std::memcpy(block, "jot", 4);
        writeAt<u32>(block, 4, joint->animated);
        writeAt<s32>(block, 8, joint->number);
        // A root writes -1. readSkeleton refuses any parent index that is not lower than the
        // joint's own.
        writeAt<s32>(block, 12, joint->parent ? skeleton.findJointIndex(joint->parent) : -1);
        writeTransform(block, 24, joint->transform);
        if (!stream.writeExact(block, sizeof block) || !writeString(joint->name, stream)) return false;
    }
    return true;
}

}  // namespace

b32 Model::load(StreamBase& stream, const u8* header)
{
    // Unloads first, so after a failed load the model holds only what this attempt added.
    unload();
    if (!header) {
        QE_FAIL("ヘッダが来てない");
        return false;
    }
    // The version comes from the resource header. Only 1 through kVersion is accepted.
    const u32 version = readAt<u32>(header, kHeaderVersionOffset);
    if (version < 1 || version > kVersion) return false;

    // The 32-byte model header holds the bound center at 4, the radius at 16, the node count at 20
    // and the skeleton flag at 24. The mesh and material counts are u16 values at 28 and 30, so
    // each is at most 0xFFFF, which matches save's limit.
    u8 modelHeader[32];
    if (!fits(stream, sizeof modelHeader) || !stream.readExact(modelHeader, sizeof modelHeader)) return false;
    std::memcpy(&bound.center, modelHeader + 4, 12);
    bound.radius = readAt<f32>(modelHeader, 16);
    const u32 nodeCount = readAt<u32>(modelHeader, 20);
    const bool hasSkeleton = readAt<u32>(modelHeader, 24) != 0;
    const u32 meshCount = readAt<u16>(modelHeader, 28);
    const u32 materialCount = readAt<u16>(modelHeader, 30);
    // The node count is checked against the remaining bytes before any node is allocated.
    if (!countFits(stream, nodeCount, kNodeBlockSize)) {
        QE_FAIL("ノードの読み込みに失敗");
        return false;
    }

    for (u32 n = 0; n < nodeCount; ++n) {
        u8 block[kNodeBlockSize];
        if (!stream.readExact(block, kNodeBlockSize)) {
            QE_FAIL("ノードの読み込みに失敗");
            return false;
        }
        auto* node = new Node();
        readTransform(block, 4, node->transform);
        std::memcpy(&node->bound.center, block + 48, 12);
        node->bound.radius = readAt<f32>(block, 60);
        node->meshIndex = readAt<u32>(block, 64);
        node->materialIndex = readAt<u32>(block, 68);
        // The node is added before its indices are checked, so the model holds it on every return.
        addNode(node);
        // Version 1 interleaves each node block with its own mesh and material. The stored indices
        // are replaced by the next free ones, so the third node gets mesh 2 and material 2.
        if (version == 1) {
            node->meshIndex = getMeshCount();
            node->materialIndex = getMaterialCount();
            auto* mesh = new module::Mesh();
            const bool meshRead = readMesh(stream, *mesh);
            // The mesh is added whether or not it read in full. The release drops only the
            // reference taken by new.
            addMesh(mesh);
            mesh->release();
            if (!meshRead) {
                QE_FAIL("メッシュのシリアライズに失敗");
                return false;
            }
            auto* material = new module::Material();
            const bool materialRead = readMaterial(stream, *material, version);
            addMaterial(material);
            material->release();
            if (!materialRead) {
                QE_WARNING("マテリアルの読み込みに失敗。初期値が利用されます");
                return false;
            }
        } else if (node->meshIndex >= meshCount || node->materialIndex >= materialCount) {
            QE_FAIL("ノードの読み込みに失敗");
            return false;
        }
    }

    // Meshes come first, then materials, the same order save writes them in.
    if (version > 1) {
        for (u32 m = 0; m < meshCount; ++m) {
            auto* mesh = new module::Mesh();
            const bool meshRead = readMesh(stream, *mesh);
            addMesh(mesh);
            mesh->release();
            if (!meshRead) {
                QE_FAIL("メッシュのデシリアライズに失敗");
                return false;
            }
        }
        for (u32 k = 0; k < materialCount; ++k) {
            auto* material = new module::Material();
            const bool materialRead = readMaterial(stream, *material, version);
            addMaterial(material);
            material->release();
            if (!materialRead) {
                QE_WARNING("マテリアルの読み込みに失敗。初期値が利用されます");
                return false;
            }
        }
    }

    // The skeleton, when flagged, comes after all meshes and materials.
    if (hasSkeleton) {
        skeleton = new module::Skeleton();
        if (!readSkeleton(stream, *skeleton)) {
            QE_FAIL("スケルトンの読み込みに失敗");
            return false;
        }
    }
    // Skinned vertices address the skeleton's joints through these indices
    // (without a skeleton a skin is drawn unposed).
    if (!skeleton) return true;
    for (const module::Mesh* mesh : meshes) {
        if (!mesh->skin) continue;
        for (const module::Mesh::SkinEntry& entry : *mesh->skin) {
            // Each skin entry must name a joint in the range 0 to jointCount - 1.
            if (entry.jointIndex < 0 || u32(entry.jointIndex) >= skeleton->getJointCount()) {
                QE_FAIL("スキン情報に対応するジョイントが見つかりません.");
                return false;
            }
        }
    }
    return true;
}

b32 Model::save(StreamBase& stream)
{
    // Both counts are stored as u16, so anything above 0xFFFF cannot be written.
    if (meshes.size() > 0xFFFF) {
        QE_FAIL("メッシュ数の最大は65536です");
        return false;
    }
    if (materials.size() > 0xFFFF) {
        QE_FAIL("マテリアル数の最大は65536です");
        return false;
    }
    u8 header[32];
    // Unused header bytes, including the first four, are left as 0xFF.
    std::memset(header, 0xFF, sizeof header);
    std::memcpy(header + 4, &bound.center, 12);
    writeAt<f32>(header, 16, bound.radius);
    writeAt<u32>(header, 20, getNodeCount());
    writeAt<u32>(header, 24, skeleton ? 1 : 0);
    writeAt<u16>(header, 28, u16(meshes.size()));
    writeAt<u16>(header, 30, u16(materials.size()));
    if (!stream.writeExact(header, sizeof header)) return false;

    // The write order matches a version 3 load: header, nodes, meshes, materials, then the
    // skeleton.
    for (const Node* node : nodes) {
        u8 block[kNodeBlockSize];
        std::memset(block, 0xFF, sizeof block);
        std::memcpy(block, "mnd", 4);
        writeTransform(block, 4, node->transform);
        std::memcpy(block + 48, &node->bound.center, 12);
        writeAt<f32>(block, 60, node->bound.radius);
        writeAt<u32>(block, 64, node->meshIndex);
        writeAt<u32>(block, 68, node->materialIndex);
        if (!stream.writeExact(block, sizeof block)) {
            QE_FAIL("ノードのシリアライズに失敗");
            return false;
        }
    }
    for (module::Mesh* mesh : meshes) {
        if (!writeMesh(stream, *mesh)) {
            QE_FAIL("メッシュのシリアライズに失敗");
            return false;
        }
    }
    for (const module::Material* material : materials) {
        if (!writeMaterial(stream, *material)) {
            QE_FAIL("マテリアルのシリアライズに失敗");
            return false;
        }
    }
    if (skeleton && !writeSkeleton(stream, *skeleton)) {
        QE_FAIL("スケルトンのシリアライズに失敗");
        return false;
    }
    return true;
}

}  // namespace qe::resource
