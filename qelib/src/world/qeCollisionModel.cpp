/*
 * Loads and saves a collision model laid out as a 32-byte head holding the vertex and index
 * counts, then the mesh body that Mesh reads and writes, then one filler word per triangle. load
 * checks the header version, reads the head and compares the full body plus filler with the bytes
 * left in the stream before it allocates anything. It then hands the reading to Mesh::read and
 * skips the filler. Any failure after unload leaves the resource with no mesh.
 */
#include "qeCollisionModel.h"

#include <cstring>

namespace qe::resource {
namespace {

const RegisterType<ModelCollision> registerModelCollision;

u32 readU32(const u8* bytes)
{
    // memcpy reads the word from a byte pointer that may not be aligned.
    u32 value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

// One filler word per triangle follows the mesh body.
u64 triangleFillerSize(u32 indexCount) { return u64(indexCount / 3) * 4; }

}  // namespace

ModelCollision::~ModelCollision() { unload(); }

void ModelCollision::unload() { setMesh(nullptr); }

void ModelCollision::setMesh(collision::Mesh* mesh)
{
    // The new mesh gets its reference before the old one is released, so passing the mesh already
    // held never lets its count reach zero in between.
    if (mesh) mesh->addRef();
    if (mesh_) mesh_->release();
    mesh_ = mesh;
}

b32 ModelCollision::load(StreamBase& stream, const u8* header)
{
    unload();
    // Without a header the version is 0, which the range check refuses.
    const u32 version = header ? readU32(header + kHeaderVersionOffset) : 0;
    if (version < 1 || version > kVersion) {
        QE_FAIL("ヘッダが来てない");
        return false;
    }
    u8 head[kHeadSize];
    if (!stream.readExact(head, sizeof(head))) return false;
    const u32 vertexCount = readU32(head);
    const u32 indexCount = readU32(head + 4);
    // Version 1 files carry no per-vertex records.
    const bool withRecords = version > 1;
    // Computed in 64 bits so large counts cannot wrap. For example, 100 vertices and 300 indices
    // in version 2 give 1200 + 1200 + 1600 = 4000 bytes, plus 400 bytes of filler.
    const u64 bodySize = u64(vertexCount) * 12 + u64(indexCount) * 4 +
                         (withRecords ? u64(vertexCount) * collision::Mesh::kVertexRecordSize : 0);
    if (bodySize + triangleFillerSize(indexCount) > stream.getRemaining()) {
        QE_FAIL("読み込みサイズの不一致");
        return false;
    }
    auto* mesh = new collision::Mesh();
    setMesh(mesh);
    mesh->release();
    if (!mesh->read(stream, vertexCount, indexCount, withRecords)) {
        QE_FAIL("ロード失敗");
        unload();
        return false;
    }
    // The filler is skipped rather than read: 300 indices make 100 triangles, which is 400 bytes.
    if (!stream.seekExact(static_cast<s64>(triangleFillerSize(indexCount)), eSeekCurrent)) {
        unload();
        return false;
    }
    return true;
}

b32 ModelCollision::save(StreamBase& stream)
{
    const mathUtil::TriMesh* triangles = mesh_ ? mesh_->getTriMesh() : nullptr;
    if (!triangles || !triangles->vertices || !triangles->indices) return false;
    u8 head[kHeadSize];
    // Every head byte after the two counts is written as 0xFF.
    std::memset(head, 0xFF, sizeof(head));
    std::memcpy(head, &triangles->vertexCount, 4);
    std::memcpy(head + 4, &triangles->indexCount, 4);
    if (!stream.writeExact(head, sizeof(head))) return false;
    if (!mesh_->write(stream)) {
        QE_FAIL("書き込みに失敗");
        return false;
    }
    const std::vector<u8> filler(triangleFillerSize(triangles->indexCount), 0xFF);
    // With no triangles there is no filler to write.
    return filler.empty() || stream.writeExact(filler.data(), filler.size());
}

}  // namespace qe::resource
