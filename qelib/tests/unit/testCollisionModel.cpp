// Collision-model files: a saved model loads back field for field, an older
// file gets fresh vertex records, and damaged files are refused.
#include "qeCollisionModel.h"
#include "qeDebug.h"
#include "testTempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace qe;
using math::Vector3;
using resource::ModelCollision;

namespace {

// Reads every byte of the file in binary mode, so the saved layout can be checked offset by
// offset.
std::vector<u8> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

// The default output mode truncates, so a shortened byte vector gives a shorter file on disk.
void writeBytes(const std::string& path, const std::vector<u8>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Stores the value in host byte order at offset at; memcpy avoids an unaligned u32 store, and the
// caller must keep at + 4 within the vector because operator[] is unchecked.
void putU32(std::vector<u8>& bytes, std::size_t at, u32 value) { std::memcpy(&bytes[at], &value, 4); }

// Counterpart of putU32: reads four bytes at offset at as a host-order u32, with the same bound
// left to the caller.
u32 getU32(const std::vector<u8>& bytes, std::size_t at)
{
    u32 value;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

// A ramp of two triangles with distinct records per vertex.
ModelCollision* makeModel()
{
    // Four vertices and six indices form the triangles (0,1,2) and (0,2,3), which share the
    // diagonal from vertex 0 to vertex 2.
    auto* triangles = new mathUtil::TriMesh();
    triangles->allocate(4, 6);
    const Vector3 points[4] = {{0, 0, 0}, {0, 10, 100}, {100, 10, 100}, {100, 0, 0.5f}};
    const u32 indices[6] = {0, 1, 2, 0, 2, 3};
    std::copy(points, points + 4, triangles->vertices.get());
    std::copy(indices, indices + 6, triangles->indices.get());
    auto* mesh = new collision::Mesh();
    EXPECT_TRUE(mesh->build(triangles));
    // The test's reference to the triangles is dropped once the mesh is built; the later
    // getTriMesh calls on the saved model expect the mesh to still hold them.
    triangles->release();
    std::vector<u8>& records = mesh->getVertexRecords();
    // One kVertexRecordSize block per vertex; the layout checks below count these as 16 bytes
    // each, 64 in all.
    records.resize(4 * collision::Mesh::kVertexRecordSize);
    // Byte i holds (i * 7 + 1) mod 256; because 7 is odd, all 64 bytes differ (1, 8, 15, ...), so
    // any shift or swap of record bytes shows up after a reload.
    for (std::size_t i = 0; i < records.size(); ++i) records[i] = static_cast<u8>(i * 7 + 1);
    auto* model = new ModelCollision();
    // The model takes its own reference to the mesh, so the local one is released right after.
    model->setMesh(mesh);
    mesh->release();
    return model;
}

// Offset of the first vertex: the resource header followed by the model's head.
constexpr std::size_t kBody = resource::kHeaderSize + ModelCollision::kHeadSize;

TEST(CollisionModelFile, SaveAndLoadKeepEveryField)
{
    qetest::TempFolder folder;
    const std::string path = folder.path() + "ramp.col";
    ModelCollision* saved = makeModel();
    ASSERT_TRUE(saved->saveFile(path.c_str()));

    // Layout: header, head (counts and 0xFF filler), body, one filler word per triangle.
    const std::vector<u8> bytes = readBytes(path);
    // 4 vertices × 12 bytes (three floats) + 6 indices × 4 + 4 records × 16 + 2 triangles × 4
    // filler words = 144 bytes after kBody.
    ASSERT_EQ(bytes.size(), kBody + 4 * 12 + 6 * 4 + 4 * 16 + 2 * 4);
    EXPECT_EQ(getU32(bytes, resource::kHeaderSize), 4u);
    EXPECT_EQ(getU32(bytes, resource::kHeaderSize + 4), 6u);
    // Every head byte after the vertex and index counts is 0xFF filler.
    for (std::size_t i = resource::kHeaderSize + 8; i < kBody; ++i) EXPECT_EQ(bytes[i], 0xFF);
    // The last word of the file is the second triangle's filler word.
    EXPECT_EQ(getU32(bytes, bytes.size() - 4), 0xFFFFFFFFu);
    EXPECT_EQ(getU32(bytes, resource::kHeaderVersionOffset), 2u);

    auto* loaded = new ModelCollision();
    ASSERT_TRUE(loaded->loadFile(path.c_str()));
    const mathUtil::TriMesh* a = saved->getMesh()->getTriMesh();
    const mathUtil::TriMesh* b = loaded->getMesh()->getTriMesh();
    // The counts are asserted first so that the loops below cannot read past the loaded arrays.
    ASSERT_EQ(b->vertexCount, a->vertexCount);
    ASSERT_EQ(b->indexCount, a->indexCount);
    for (u32 i = 0; i < a->vertexCount; ++i) EXPECT_EQ(b->vertices[i], a->vertices[i]);
    for (u32 i = 0; i < a->indexCount; ++i) EXPECT_EQ(b->indices[i], a->indices[i]);
    // Comparing whole vectors checks both the record size and every byte of the pattern.
    EXPECT_EQ(loaded->getMesh()->getVertexRecords(), saved->getMesh()->getVertexRecords());
    EXPECT_EQ(loaded->getMesh()->getKind(), collision::ShapeMesh);
    saved->release();
    loaded->release();
}

TEST(CollisionModelFile, AnOlderFileGetsFreshVertexRecordsAndIsSavedAsTheCurrentVersion)
{
    qetest::TempFolder folder;
    const std::string path = folder.path() + "old.col";
    ModelCollision* model = makeModel();
    ASSERT_TRUE(model->saveFile(path.c_str()));
    model->release();
    // kVersion 1: no records between the indices and the triangle words.
    std::vector<u8> bytes = readBytes(path);
    // Marking the file as version 1 makes the loader take the older layout.
    putU32(bytes, resource::kHeaderVersionOffset, 1);
    // Records start after the vertices and indices: kBody + 48 + 24 = kBody + 72.
    const std::size_t records = kBody + 4 * 12 + 6 * 4;
    // The 64 record bytes are removed, so the triangle words follow the indices directly, as
    // version 1 lays them out.
    bytes.erase(bytes.begin() + records, bytes.begin() + records + 4 * 16);
    writeBytes(path, bytes);

    // The headless confirmation answer is set to yes for this load only and set back to false
    // right after it, so no other test inherits it.
    diag::setHeadlessConfirmAnswer(true);
    diag::Capture capture;
    auto* loaded = new ModelCollision();
    ASSERT_TRUE(loaded->loadFile(path.c_str()));
    diag::setHeadlessConfirmAnswer(false);
    const std::vector<u8>& fresh = loaded->getMesh()->getVertexRecords();
    // Four vertices of 16 bytes each, rebuilt because the file carried none.
    ASSERT_EQ(fresh.size(), 4u * 16);
    for (std::size_t v = 0; v < 4; ++v) {
        // In each fresh record the first word is all ones and the words at +4 and +12 are zero;
        // the word at +8 is not checked.
        EXPECT_EQ(getU32(fresh, v * 16), 0xFFFFFFFFu);
        EXPECT_EQ(getU32(fresh, v * 16 + 4), 0u);
        EXPECT_EQ(getU32(fresh, v * 16 + 12), 0u);
    }
    loaded->release();
    const std::vector<u8> upgraded = readBytes(path);
    EXPECT_EQ(getU32(upgraded, resource::kHeaderVersionOffset), 2u);
    // bytes is the version-1 image, so the rewritten file must be exactly the 64 record bytes
    // longer.
    EXPECT_EQ(upgraded.size(), bytes.size() + 4 * 16);
}

TEST(CollisionModelFile, DamagedFilesAreRefused)
{
    qetest::TempFolder folder;
    const std::string path = folder.path() + "damaged.col";
    ModelCollision* model = makeModel();
    ASSERT_TRUE(model->saveFile(path.c_str()));
    model->release();
    const std::vector<u8> good = readBytes(path);
    // Offset of the first index: kBody plus the 48 bytes of four vertices.
    const std::size_t indices = kBody + 4 * 12;

    struct Case {
        const char* what;
        std::function<void(std::vector<u8>&)> damage;
    };
    // Each case damages one thing. A vertex count of 5 or an index count of 9 claims more data
    // than the file holds. indices + 8 is the first triangle's third index, set to 4 while only
    // vertices 0–3 exist. Cutting 9 bytes removes both 4-byte triangle words and one record byte.
    // "head cut short" keeps only the header and 20 head bytes. Versions 3 and 0 lie outside the
    // known range of 1 to 2.
    const Case cases[] = {
        {"vertex count beyond the bytes", [](std::vector<u8>& b) { putU32(b, resource::kHeaderSize, 5); }},
        {"huge vertex count", [](std::vector<u8>& b) { putU32(b, resource::kHeaderSize, 0xFFFFFFFFu); }},
        {"index count beyond the bytes", [](std::vector<u8>& b) { putU32(b, resource::kHeaderSize + 4, 9); }},
        {"huge index count", [](std::vector<u8>& b) { putU32(b, resource::kHeaderSize + 4, 0x7FFFFFFFu); }},
        {"index count not a multiple of 3", [](std::vector<u8>& b) { putU32(b, resource::kHeaderSize + 4, 5); }},
        {"no triangles", [](std::vector<u8>& b) { putU32(b, resource::kHeaderSize + 4, 0); }},
        {"index past the vertices", [indices](std::vector<u8>& b) { putU32(b, indices + 8, 4); }},
        {"huge index", [indices](std::vector<u8>& b) { putU32(b, indices, 0xFFFFFFFFu); }},
        {"records cut short", [](std::vector<u8>& b) { b.resize(b.size() - 8 - 1); }},
        {"triangle words cut short", [](std::vector<u8>& b) { b.resize(b.size() - 1); }},
        {"head cut short", [](std::vector<u8>& b) { b.resize(resource::kHeaderSize + 20); }},
        {"version newer than known", [](std::vector<u8>& b) { putU32(b, resource::kHeaderVersionOffset, 3); }},
        {"version 0", [](std::vector<u8>& b) { putU32(b, resource::kHeaderVersionOffset, 0); }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the good file, so exactly one damage is tested at
        // a time.
        std::vector<u8> bytes = good;
        c.damage(bytes);
        writeBytes(path, bytes);
        diag::Capture capture;
        auto* loaded = new ModelCollision();
        EXPECT_FALSE(loaded->loadFile(path.c_str())) << c.what;
        // A refused load must leave the model without a mesh rather than a half-built one.
        EXPECT_EQ(loaded->getMesh(), nullptr) << c.what;
        // Each refusal must also raise at least one failed check.
        EXPECT_FALSE(capture.failedChecks().empty()) << c.what;
        loaded->release();
        EXPECT_EQ(readBytes(path), bytes) << c.what;  // never rewritten
    }
}

TEST(CollisionModelFile, NothingToSaveWritesNothing)
{
    auto* empty = new ModelCollision();
    qetest::TempFolder folder;
    const std::string path = folder.path() + "empty.col";
    // A model with no mesh has nothing to save; saveFile must fail and must not create the file,
    // which the next line checks by opening it.
    EXPECT_FALSE(empty->saveFile(path.c_str()));
    EXPECT_FALSE(std::ifstream(path).good());
    empty->release();
}

}  // namespace
