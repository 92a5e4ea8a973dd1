/*
 * Converts between a JSON collision description and the engine's collision model file.
 * writeCollisionFromJson checks for a JSON object with "vertices", "triangles" and optional
 * "vertexRecords" through three readers. Each reader stops at the first bad entry and leaves a
 * message in error. The data then becomes a triangle mesh, a collision mesh and a model that is
 * saved. dumpCollisionToJson loads such a file and writes the same fields back in the same shape,
 * and both capture failed engine checks and append them to the error text.
 */
#include "collisionDescription.h"

#include "qeCollisionModel.h"
#include "qeDebug.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace modelgen {
namespace {

using nlohmann::json;
using qe::u32;
using qe::u8;

// Stores the message and returns false, so a caller can stop with a single `return fail(...)`.
bool fail(std::string& error, const std::string& message)
{
    error = message;
    return false;
}

// An array of exactly count numbers.
bool isNumberArray(const json& value, std::size_t count)
{
    if (!value.is_array() || value.size() != count) return false;
    for (const json& item : value) {
        if (!item.is_number()) return false;
    }
    return true;
}

bool readVertices(const json& description, std::vector<qe::math::Vector3>& out, std::string& error)
{
    const json* vertices = description.contains("vertices") ? &description["vertices"] : nullptr;
    if (!vertices || !vertices->is_array() || vertices->empty()) {
        return fail(error, "\"vertices\" must be a non-empty array of [x, y, z]");
    }
    for (std::size_t i = 0; i < vertices->size(); ++i) {
        const json& v = (*vertices)[i];
        if (!isNumberArray(v, 3)) return fail(error, "vertices[" + std::to_string(i) + "] must be [x, y, z]");
        const qe::math::Vector3 point(v[0].get<float>(), v[1].get<float>(), v[2].get<float>());
        // Each vertex is read as three floats and stored only if every coordinate is finite.
        if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) {
            return fail(error, "vertices[" + std::to_string(i) + "] is not a finite position");
        }
        out.push_back(point);
    }
    return true;
}

bool readTriangles(const json& description, std::size_t vertexCount, std::vector<u32>& out, std::string& error)
{
    const json* triangles = description.contains("triangles") ? &description["triangles"] : nullptr;
    if (!triangles || !triangles->is_array() || triangles->empty()) {
        return fail(error, "\"triangles\" must be a non-empty array of [a, b, c]");
    }
    for (std::size_t t = 0; t < triangles->size(); ++t) {
        const json& corners = (*triangles)[t];
        const std::string where = "triangles[" + std::to_string(t) + "]";
        if (!corners.is_array() || corners.size() != 3) return fail(error, where + " must be [a, b, c]");
        for (const json& corner : corners) {
            // nlohmann stores a non-negative integer as unsigned, so reading it through long long
            // keeps the range test valid. With 4 vertices, corners 0 to 3 pass, while 4 and -1 are
            // rejected.
            if (!corner.is_number_integer() || corner.get<long long>() < 0 ||
                static_cast<unsigned long long>(corner.get<long long>()) >= vertexCount) {
                return fail(error, where + " names a vertex that does not exist");
            }
            // Corners are stored flat, three per triangle, in the order given.
            out.push_back(corner.get<u32>());
        }
    }
    return true;
}

// One record: four 32-bit words, given as signed or unsigned integers.
bool readRecords(const json& description, std::size_t vertexCount, std::vector<u8>& out, std::string& error)
{
    // With no "vertexRecords", every record keeps these defaults: the first 4-byte word all ones
    // and the other bytes zero. Records are addressed at a 16-byte stride.
    out.assign(vertexCount * qe::collision::Mesh::kVertexRecordSize, 0);
    for (std::size_t v = 0; v < vertexCount; ++v) std::memset(&out[v * 16], 0xFF, 4);
    if (!description.contains("vertexRecords")) return true;
    const json& records = description["vertexRecords"];
    if (!records.is_array() || records.size() != vertexCount) {
        return fail(error, "\"vertexRecords\" must hold one record per vertex");
    }
    for (std::size_t v = 0; v < vertexCount; ++v) {
        const json& words = records[v];
        if (!words.is_array() || words.size() != 4) {
            return fail(error, "vertexRecords[" + std::to_string(v) + "] must be four integers");
        }
        for (std::size_t w = 0; w < 4; ++w) {
            const json& word = words[w];
            // An unsigned value must fit in 32 bits. An integer that is not unsigned is negative
            // and must not go below the s32 minimum, so 4294967295 and -1 both pass. A float or a
            // string fails.
            const bool fits = word.is_number_unsigned() ? word.get<unsigned long long>() <= 0xFFFFFFFFull
                              : word.is_number_integer()
                                  ? word.get<long long>() >= std::numeric_limits<qe::s32>::min()
                                  : false;
            if (!fits) return fail(error, "vertexRecords[" + std::to_string(v) + "] must be four 32-bit integers");
            // A negative word keeps its two's-complement bits, so -1 is stored as 0xFFFFFFFF.
            const u32 value = word.is_number_unsigned() ? static_cast<u32>(word.get<unsigned long long>())
                                                        : static_cast<u32>(word.get<long long>());
            std::memcpy(&out[v * 16 + w * 4], &value, 4);
        }
    }
    return true;
}

std::string reportsOf(const qe::diag::Capture& capture)
{
    std::string text;
    // Joins the captured failed checks with "; " between them. It returns an empty string when
    // there are none.
    for (const std::string& line : capture.failedChecks()) text += (text.empty() ? "" : "; ") + line;
    return text;
}

}  // namespace

bool writeCollisionFromJson(const json& description, const std::string& outPath, std::string& error)
{
    if (!description.is_object()) return fail(error, "a collision description must be a JSON object");
    // "kind" is optional, but when present it must equal "collision".
    if (description.contains("kind") && description["kind"] != "collision") {
        return fail(error, "\"kind\" of a collision description must be \"collision\"");
    }
    std::vector<qe::math::Vector3> vertices;
    std::vector<u32> indices;
    std::vector<u8> records;
    // Vertices are read first because the triangle and record readers check indices and counts
    // against the vertex total. The first failing reader's message stays in error.
    if (!readVertices(description, vertices, error) || !readTriangles(description, vertices.size(), indices, error) ||
        !readRecords(description, vertices.size(), records, error)) {
        return false;
    }
    auto* triangles = new qe::mathUtil::TriMesh();
    triangles->allocate(static_cast<u32>(vertices.size()), static_cast<u32>(indices.size()));
    std::copy(vertices.begin(), vertices.end(), triangles->vertices.get());
    std::copy(indices.begin(), indices.end(), triangles->indices.get());

    // The capture is opened before the build and save, so any failed checks they raise end up in
    // the error text.
    qe::diag::Capture capture;
    auto* mesh = new qe::collision::Mesh();
    const bool built = mesh->build(triangles);
    triangles->release();
    mesh->getVertexRecords() = records;
    auto* model = new qe::resource::ModelCollision();
    model->setMesh(mesh);
    mesh->release();
    // The file is written only when the build succeeded. A failed build is reported like a failed
    // write.
    const bool written = built && model->saveFile(outPath.c_str());
    model->release();
    if (!written) return fail(error, "cannot write " + outPath + (capture.failedChecks().empty() ? "" : ": ") +
                                         reportsOf(capture));
    return true;
}

bool dumpCollisionToJson(const std::string& path, json& out, std::string& error)
{
    qe::diag::Capture capture;
    auto* model = new qe::resource::ModelCollision();
    const bool loaded = model->loadFile(path.c_str());
    const qe::collision::Mesh* mesh = model->getMesh();
    // A load that succeeds but yields no mesh or no triangle mesh is also a failure. The model is
    // released before returning.
    if (!loaded || !mesh || !mesh->getTriMesh()) {
        model->release();
        return fail(error, "cannot load " + path + (capture.failedChecks().empty() ? "" : ": ") + reportsOf(capture));
    }
    const qe::mathUtil::TriMesh& triangles = *mesh->getTriMesh();
    json vertices = json::array();
    for (u32 v = 0; v < triangles.vertexCount; ++v) {
        const qe::math::Vector3& p = triangles.vertices[v];
        vertices.push_back({p.x, p.y, p.z});
    }
    json corners = json::array();
    // Indices are grouped in threes, and any trailing one or two indices that do not make a whole
    // triangle are left out.
    for (u32 i = 0; i + 2 < triangles.indexCount; i += 3) {
        corners.push_back({triangles.indices[i], triangles.indices[i + 1], triangles.indices[i + 2]});
    }
    json records = json::array();
    const std::vector<u8>& bytes = mesh->getVertexRecords();
    // Only whole 16-byte records are emitted, one per four words.
    for (std::size_t v = 0; v + 16 <= bytes.size(); v += 16) {
        json words = json::array();
        for (std::size_t w = 0; w < 4; ++w) {
            // Words are written as signed values, so an all-ones word appears as -1, a form that
            // readRecords accepts.
            qe::s32 word;
            std::memcpy(&word, &bytes[v + w * 4], 4);
            words.push_back(word);
        }
        records.push_back(words);
    }
    out = json{{"kind", "collision"}, {"vertices", vertices}, {"triangles", corners}, {"vertexRecords", records}};
    model->release();
    return true;
}

}  // namespace modelgen
