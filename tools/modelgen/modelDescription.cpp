/*
 * Turns a JSON model description into an engine Model and turns a loaded Model back into JSON.
 * makeModel builds in a fixed order. Checker textures are written first, then the skeleton. Meshes
 * come next, because their parts and default skins read joint matrices. Materials follow, and
 * nodes come last, since they name meshes and materials by index or name. Engine objects are
 * reference counted, and on any error the partly built object is given back, through Held or a
 * catch that releases and rethrows. dumpModel writes fields under the same names the builders
 * read, including raw vertex values and material parameter bytes.
 */
#include "modelDescription.h"

#include "modelGeometry.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qeRenderDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace modelgen {

namespace {

using qe::module::Joint;
using qe::module::Material;
using qe::module::Mesh;
using qe::module::Skeleton;
using qe::resource::Model;

// A slot's position in this table is its TexSet reference index, both when materials are built and
// when they are dumped, so the order must stay fixed.
const char* const kSlotNames[qe::module::TexSet::kReferenceCount] = {
    "diffuse", "diffuseMulti", "normal", "normalMulti", "specular", "specularMulti",
    "emissive", "emissiveMulti", "gloss", "glossMulti", "cube"};

// Holds one reference of an engine object until it is handed on, so a
// description error on the way gives it back.
struct Releaser {
    void operator()(qe::Object* object) const { object->release(); }
};
template <class T>
using Held = std::unique_ptr<T, Releaser>;

// A missing key gives the fallback. A key that is present but has the wrong type throws from get.
template <class T>
T valueOr(const Json& j, const char* key, T fallback)
{
    return j.contains(key) ? j.at(key).get<T>() : fallback;
}

// --- skeleton -------------------------------------------------------------

// Joints must be listed depth first from the roots: model tasks copy the
// skeleton in that order and match joints by position.
void checkDepthFirstOrder(const Skeleton& skeleton)
{
    // Roots and children are pushed in reverse so they pop in listed order, which makes order a
    // preorder walk. Example: A has children B and C, and B has child D. The walk gives A,B,D,C,
    // so a list A,B,C,D fails at position 2, which names C.
    std::vector<const Joint*> order;
    std::vector<const Joint*> stack;
    for (auto it = skeleton.roots.rbegin(); it != skeleton.roots.rend(); ++it) stack.push_back(skeleton.joints[*it]);
    while (!stack.empty()) {
        const Joint* joint = stack.back();
        stack.pop_back();
        order.push_back(joint);
        for (auto it = joint->children.rbegin(); it != joint->children.rend(); ++it) stack.push_back(*it);
    }
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] != skeleton.joints[i]) {
            throw DescriptionError("joint \"" + skeleton.joints[i]->name + "\" is not listed depth first after its parent");
        }
    }
}

// Joints are added in listed order. A parent is named by index or by the name of an earlier joint,
// so each parent must come before its child. The depth-first check runs only once every joint is
// in place.
Skeleton* buildSkeleton(const Json& joints)
{
    auto* skeleton = new Skeleton();
    std::map<std::string, int> byName;
    try {
        for (const Json& j : joints) {
            // Held gives the joint back if a field read or the parent lookup throws before the
            // joint is added.
            Held<Joint> joint(new Joint());
            joint->setName(valueOr<std::string>(j, "name", "NoName").c_str());
            joint->number = valueOr<int>(j, "number", -1);
            joint->animated = valueOr<unsigned>(j, "animated", 1);
            joint->jointKeyA = valueOr<unsigned>(j, "keyA", 0);
            joint->jointKeyB = valueOr<unsigned>(j, "keyB", 0);
            joint->transform = transformFrom(j.value("transform", Json()));
            int parent = -1;
            // An absent parent is -1, which makes the joint a root.
            const Json& parentJson = j.value("parent", Json(-1));
            if (parentJson.is_string()) {
                const auto found = byName.find(parentJson.get<std::string>());
                if (found == byName.end()) throw DescriptionError("unknown parent joint " + parentJson.dump());
                parent = found->second;
            } else {
                parent = parentJson.get<int>();
            }
            const int index = int(skeleton->joints.size());
            // index is the slot this joint is about to take, so its parent must be smaller. For
            // example, the third joint (index 2) may name only -1, 0 or 1.
            if (parent >= index || parent < -1) {
                throw DescriptionError("joint \"" + joint->name + "\" names a parent that is not listed before it");
            }
            // A later joint with the same name overwrites this entry, so a parent name resolves to
            // the latest such joint listed so far.
            byName[joint->name] = index;
            // From here, a failure is handled by releasing the whole skeleton in the catch below
            // rather than this single joint.
            Joint* added = joint.release();
            skeleton->addJoint(added, parent == -1);
            if (parent >= 0) {
                added->parent = skeleton->joints[size_t(parent)];
                added->parent->addChild(added);
            }
        }
        checkDepthFirstOrder(*skeleton);
    } catch (...) {
        skeleton->release();
        throw;
    }
    // Runs only after the tree is complete. appendPart and the default skin in buildMesh read each
    // joint's matrix afterwards.
    skeleton->updateJointMatrices();
    return skeleton;
}

// Accepts an integer index, checked against the joint count, or a name. The first joint with that
// name wins. Throws when there is no skeleton at all.
int findJointIndex(const Skeleton* skeleton, const Json& j)
{
    if (!skeleton) throw DescriptionError("a part names a joint, but the model has no skeleton");
    if (j.is_number_integer()) {
        const int index = j.get<int>();
        if (index < 0 || index >= int(skeleton->joints.size())) throw DescriptionError("joint index out of range");
        return index;
    }
    const std::string name = j.get<std::string>();
    for (size_t i = 0; i < skeleton->joints.size(); ++i) {
        if (skeleton->joints[i]->name == name) return int(i);
    }
    throw DescriptionError("unknown joint \"" + name + "\"");
}

// --- meshes -----------------------------------------------------------------

std::uint32_t colourFrom(const Json& j)
{
    // Numbers are taken as 0xAARRGGBB unchanged. The "#rrggbb" form gets full alpha: "#ff8000"
    // gives 0xFFFF8000.
    if (j.is_number()) return j.get<std::uint32_t>();
    const std::string text = j.get<std::string>();
    if (text.size() == 7 && text[0] == '#') return 0xFF000000u | std::uint32_t(std::stoul(text.substr(1), nullptr, 16));
    throw DescriptionError("a colour is a number 0xAARRGGBB or \"#rrggbb\", found " + j.dump());
}

// Appends one primitive and moves only its new vertices by the part's transform. When a joint is
// named, that transform is combined with the joint's matrix. The function then sets the colour and
// scales uv0. In a skinned mesh it binds each new vertex wholly to that joint.
void appendPart(Geometry& geometry, const Json& part, const Skeleton* skeleton, bool skinned)
{
    PrimitiveShape shape;
    shape.shape = part.at("shape").get<std::string>();
    if (part.contains("size")) shape.size = vector3From(part["size"]);
    shape.radius = valueOr<float>(part, "radius", shape.radius);
    shape.height = valueOr<float>(part, "height", shape.height);
    shape.segments = valueOr<unsigned>(part, "segments", shape.segments);
    shape.rings = valueOr<unsigned>(part, "rings", shape.rings);
    // first marks where this part's vertices begin, so vertices from earlier parts are not moved
    // again.
    const size_t first = geometry.vertices.size();
    appendPrimitive(geometry, shape);

    qe::math::Matrix placement = transformFrom(part.value("transform", Json())).toMatrix();
    int joint = -1;
    if (part.contains("joint")) {
        joint = findJointIndex(skeleton, part["joint"]);
        placement = placement * skeleton->joints[size_t(joint)]->matrix;
    }
    transformVertices(geometry, first, placement);
    const std::uint32_t colour = part.contains("colour") ? colourFrom(part["colour"]) : 0xFFFFFFFFu;
    float uvScale[2] = {1.0f, 1.0f};
    if (part.contains("uvScale")) floatsFrom(part["uvScale"], uvScale, 2);
    for (size_t i = first; i < geometry.vertices.size(); ++i) {
        Vertex& v = geometry.vertices[i];
        v.colour = colour;
        v.uv0[0] *= uvScale[0];
        v.uv0[1] *= uvScale[1];
        if (skinned) {
            if (joint < 0) throw DescriptionError("every part of a skinned mesh names its joint");
            // Weight 1 goes in slot 0, with the joint index as blend index. This matches the
            // default skin in buildMesh, where blend index equals joint index.
            v.weights[0] = 1.0f;
            v.blendIndices[0] = std::uint8_t(joint);
        }
    }
}

// position is required, because at throws when it is missing. Any other field left out keeps the
// Vertex default.
Vertex vertexFrom(const Json& j)
{
    Vertex v;
    v.position = vector3From(j.at("position"));
    if (j.contains("normal")) v.normal = vector3From(j["normal"]);
    if (j.contains("colour")) v.colour = colourFrom(j["colour"]);
    if (j.contains("uv0")) floatsFrom(j["uv0"], v.uv0, 4);
    if (j.contains("tangent")) floatsFrom(j["tangent"], v.tangent, 3);
    if (j.contains("weights")) floatsFrom(j["weights"], v.weights, 3);
    if (j.contains("blendIndices")) {
        const Json& indices = j["blendIndices"];
        if (!indices.is_array() || indices.size() != 4) throw DescriptionError("blendIndices holds four bytes");
        for (int i = 0; i < 4; ++i) v.blendIndices[i] = indices[size_t(i)].get<std::uint8_t>();
    }
    return v;
}

// Skinned vertices end at byte 72 and unskinned ones at byte 56. The stride between vertices is
// the mesh's bytesPerVertex. unpackVertex uses the same offsets, so the two must change together.
void packVertex(const Vertex& v, bool skinned, std::uint8_t* out)
{
    std::memcpy(out, &v.position, 12);
    if (skinned) {
        std::memcpy(out + 12, v.weights, 12);
        std::memcpy(out + 24, v.blendIndices, 4);
        std::memcpy(out + 28, &v.normal, 12);
        std::memcpy(out + 40, &v.colour, 4);
        std::memcpy(out + 44, v.uv0, 16);
        std::memcpy(out + 60, v.tangent, 12);
    } else {
        std::memcpy(out + 12, &v.normal, 12);
        std::memcpy(out + 24, &v.colour, 4);
        std::memcpy(out + 28, v.uv0, 16);
        std::memcpy(out + 44, v.tangent, 12);
    }
}

// Reads the same offsets packVertex writes.
Vertex unpackVertex(const std::uint8_t* in, bool skinned)
{
    Vertex v;
    std::memcpy(&v.position, in, 12);
    if (skinned) {
        std::memcpy(v.weights, in + 12, 12);
        std::memcpy(v.blendIndices, in + 24, 4);
        std::memcpy(&v.normal, in + 28, 12);
        std::memcpy(&v.colour, in + 40, 4);
        std::memcpy(v.uv0, in + 44, 16);
        std::memcpy(v.tangent, in + 60, 12);
    } else {
        std::memcpy(&v.normal, in + 12, 12);
        std::memcpy(&v.colour, in + 24, 4);
        std::memcpy(v.uv0, in + 28, 16);
        std::memcpy(v.tangent, in + 44, 12);
    }
    return v;
}

// Vertices come from primitive parts, from explicit vertices and indices, or from both. Part
// vertices come first, and explicit indices are not offset. So explicit index 0 means the first
// part vertex whenever there are parts.
Mesh* buildMesh(const Json& j, const Skeleton* skeleton)
{
    const bool skinned = valueOr<bool>(j, "skinned", false);
    Geometry geometry;
    if (j.contains("parts")) {
        for (const Json& part : j["parts"]) appendPart(geometry, part, skeleton, skinned);
    }
    if (j.contains("vertices")) {
        for (const Json& vertex : j["vertices"]) geometry.vertices.push_back(vertexFrom(vertex));
        for (const Json& index : j.at("indices")) geometry.indices.push_back(index.get<std::uint32_t>());
    }
    // At least one whole triangle is required, and every index must point at an existing vertex.
    // Both are checked before the device mesh is created.
    if (geometry.vertices.empty() || geometry.indices.empty() || geometry.indices.size() % 3 != 0) {
        throw DescriptionError("mesh \"" + valueOr<std::string>(j, "name", "") + "\" needs vertices and whole triangles");
    }
    for (std::uint32_t index : geometry.indices) {
        if (index >= geometry.vertices.size()) throw DescriptionError("a mesh index is past its vertices");
    }
    // Unless "index32" is given, 32-bit indices are used only above 65536 vertices. 16-bit indices
    // reach 65535, so exactly 65536 vertices still fit.
    const bool index32 = valueOr<bool>(j, "index32", geometry.vertices.size() > 65536);
    // The face count is the index count divided by three: 36 indices make 12 faces.
    Held<Mesh> mesh(qe::module::createMesh(std::uint32_t(geometry.indices.size() / 3),
                                           std::uint32_t(geometry.vertices.size()), skinned, index32));
    if (!mesh) throw DescriptionError("the render device refused the mesh");
    void* data = nullptr;
    mesh->lockVertexBuffer(0, &data);
    for (size_t i = 0; i < geometry.vertices.size(); ++i) {
        // Each vertex is packed at i * bytesPerVertex, using the mesh's own stride.
        packVertex(geometry.vertices[i], skinned, static_cast<std::uint8_t*>(data) + i * mesh->bytesPerVertex);
    }
    mesh->unlockVertexBuffer();
    mesh->lockIndexBuffer(0, &data);
    for (size_t i = 0; i < geometry.indices.size(); ++i) {
        if (index32) {
            static_cast<std::uint32_t*>(data)[i] = geometry.indices[i];
        } else {
            static_cast<std::uint16_t*>(data)[i] = std::uint16_t(geometry.indices[i]);
        }
    }
    mesh->unlockIndexBuffer();
    mesh->name = valueOr<std::string>(j, "name", "no_name");

    if (skinned) {
        // A skinned mesh always gets a skin list. It stays empty when there is neither "skin" nor
        // a skeleton.
        mesh->skin = new std::vector<Mesh::SkinEntry>();
        if (j.contains("skin")) {
            for (const Json& e : j["skin"]) {
                Mesh::SkinEntry entry;
                // Explicit entries take the joint index and bind matrix exactly as written.
                entry.jointIndex = e.at("joint").get<int>();
                entry.bindMatrix = matrixFrom(e.at("bind"));
                mesh->skin->push_back(entry);
            }
        } else if (skeleton) {
            // One entry per joint, in joint order: blend index = joint index.
            for (size_t i = 0; i < skeleton->joints.size(); ++i) {
                Mesh::SkinEntry entry;
                entry.jointIndex = int(i);
                // The bind matrix is the inverse of the joint's bind-pose matrix. That matrix was
                // computed by updateJointMatrices in buildSkeleton.
                entry.bindMatrix = skeleton->joints[i]->matrix;
                entry.bindMatrix.inverse();
                mesh->skin->push_back(entry);
            }
        }
    }
    // The caller receives the reference Held was keeping.
    return mesh.release();
}

// Centre of the vertices' box and the largest distance from it.
qe::mathUtil::Sphere boundOf(const Mesh& mesh)
{
    void* data = nullptr;
    // Locking is not const, hence the const_cast. Only positions, the first 12 bytes of each
    // vertex, are read. Example: points (0,0,0), (2,0,0) and (0,4,0) give centre (1,2,0) and
    // radius sqrt(5), about 2.24.
    const_cast<Mesh&>(mesh).lockVertexBuffer(d3d9::D3DLOCK_READONLY, &data);
    // The start values are far out of range, so the first point sets both corners.
    qe::math::Vector3 low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
    std::vector<qe::math::Vector3> points(mesh.vertexCount);
    for (std::uint32_t i = 0; i < mesh.vertexCount; ++i) {
        std::memcpy(&points[i], static_cast<const std::uint8_t*>(data) + i * mesh.bytesPerVertex, 12);
        for (int a = 0; a < 3; ++a) {
            (&low.x)[a] = std::min((&low.x)[a], (&points[i].x)[a]);
            (&high.x)[a] = std::max((&high.x)[a], (&points[i].x)[a]);
        }
    }
    const_cast<Mesh&>(mesh).unlockVertexBuffer();
    const qe::math::Vector3 centre = (low + high) * 0.5f;
    float radius = 0.0f;
    for (const auto& p : points) radius = std::max(radius, qe::math::Vector3::Distance(p, centre));
    return {centre, radius};
}

qe::mathUtil::Sphere sphereFrom(const Json& j)
{
    return {vector3From(j.at("center")), j.at("radius").get<float>()};
}

Json toJson(const qe::mathUtil::Sphere& s) { return Json{{"center", modelgen::toJson(s.center)}, {"radius", s.radius}}; }

// --- materials ----------------------------------------------------------------

// The named fields of the parameter record; every byte is covered, so a
// dump builds the same record again.
struct ParamField {
    const char* name;
    size_t offset;
    // For Floats, count is a number of 4-byte floats. Int and Word are each one 4-byte value,
    // signed or unsigned.
    enum Kind { Floats, Int, Word } kind;
    size_t count;
};

// Offsets are in bytes and run without gaps from 0 to 203; texScroll's 8 floats, for instance,
// fill 96 to 127. The reserved hex then covers 204 to 255. New fields must keep this coverage, or
// a dump will lose bytes.
const ParamField kParamFields[] = {
    {"diffuse", 0, ParamField::Floats, 4},          {"ambient", 16, ParamField::Floats, 4},
    {"specular", 32, ParamField::Floats, 4},        {"emissive", 48, ParamField::Floats, 4},
    {"shininess", 64, ParamField::Floats, 1},       {"priority", 68, ParamField::Int, 1},
    {"blendOp", 72, ParamField::Int, 1},            {"flags", 76, ParamField::Word, 1},
    {"normalFactor", 80, ParamField::Floats, 1},    {"float84", 84, ParamField::Floats, 1},
    {"float88", 88, ParamField::Floats, 1},         {"word92", 92, ParamField::Word, 1},
    {"texScroll", 96, ParamField::Floats, 8},       {"mipBias", 128, ParamField::Floats, 4},
    {"scrollSpeed", 144, ParamField::Floats, 4},    {"reflectionBase", 160, ParamField::Floats, 1},
    {"reflectionScale", 164, ParamField::Floats, 1}, {"reflectionPower", 168, ParamField::Floats, 1},
    {"word172", 172, ParamField::Word, 1},          {"environmentColour", 176, ParamField::Floats, 4},
    {"projectionSlot", 192, ParamField::Word, 1},   {"passOverride", 196, ParamField::Word, 1},
    {"pass", 200, ParamField::Int, 1},
};
constexpr size_t kReservedOffset = 204;
constexpr size_t kReservedSize = 52;

Json paramToJson(const qe::render::MaterialParam& param)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&param);
    Json out = Json::object();
    for (const ParamField& field : kParamFields) {
        if (field.kind == ParamField::Floats) {
            // Eight is the largest count in the table.
            float values[8];
            std::memcpy(values, bytes + field.offset, field.count * 4);
            // A single float is dumped as a plain number and longer runs as arrays. paramFrom
            // reads both forms the same way.
            out[field.name] = field.count == 1 ? Json(values[0]) : floatsToJson(values, field.count);
        } else if (field.kind == ParamField::Int) {
            std::int32_t value;
            std::memcpy(&value, bytes + field.offset, 4);
            out[field.name] = value;
        } else {
            std::uint32_t value;
            std::memcpy(&value, bytes + field.offset, 4);
            out[field.name] = value;
        }
    }
    out["reserved"] = toHex(bytes + kReservedOffset, kReservedSize);
    return out;
}

// Only fields that are present are written. Absent ones keep whatever param already held, which in
// buildMaterial is a fresh Material's value.
void paramFrom(const Json& j, qe::render::MaterialParam& param)
{
    auto* bytes = reinterpret_cast<std::uint8_t*>(&param);
    for (const ParamField& field : kParamFields) {
        if (!j.contains(field.name)) continue;
        const Json& value = j[field.name];
        if (field.kind == ParamField::Floats) {
            float values[8];
            if (field.count == 1) {
                values[0] = value.get<float>();
            } else {
                floatsFrom(value, values, field.count);
            }
            std::memcpy(bytes + field.offset, values, field.count * 4);
        } else if (field.kind == ParamField::Int) {
            const std::int32_t v = value.get<std::int32_t>();
            std::memcpy(bytes + field.offset, &v, 4);
        } else {
            const std::uint32_t v = value.get<std::uint32_t>();
            std::memcpy(bytes + field.offset, &v, 4);
        }
    }
    if (j.contains("reserved")) fromHex(j["reserved"].get<std::string>(), bytes + kReservedOffset, kReservedSize);
}

// Strips everything up to the last '/' or ':': "data/tex/wood.dds" gives "wood.dds". Dumped
// texture names therefore match the bare names buildMaterial prefixes with "./".
std::string fileName(const std::string& path)
{
    const size_t at = path.find_last_of("/:");
    return at == std::string::npos ? path : path.substr(at + 1);
}

Material* buildMaterial(const Json& j)
{
    Held<Material> material(new Material());
    material->setName(valueOr<std::string>(j, "name", "NoName").c_str());
    material->editLock = valueOr<unsigned>(j, "editLock", 0);
    if (j.contains("param")) paramFrom(j["param"], material->param);
    if (j.contains("shader")) {
        const Json& shader = j["shader"];
        material->shader.kind = valueOr<unsigned>(shader, "kind", 0);
        material->shader.size = valueOr<unsigned>(shader, "size", 256);
        if (shader.contains("reserved")) {
            // When "reserved" is present, both words must be there, because at throws otherwise.
            material->shader.reserved[0] = shader["reserved"].at(0).get<std::uint32_t>();
            material->shader.reserved[1] = shader["reserved"].at(1).get<std::uint32_t>();
        }
        if (shader.contains("params")) {
            // fromHex fills exactly the size of the params buffer.
            fromHex(shader["params"].get<std::string>(), material->shader.params, sizeof material->shader.params);
        }
    }
    if (j.contains("textures")) {
        const Json& textures = j["textures"];
        for (std::uint32_t i = 0; i < qe::module::TexSet::kReferenceCount; ++i) {
            if (!textures.contains(kSlotNames[i])) continue;
            // Only the name is written: the texture is looked for beside the model.
            auto* reference = new qe::resource::Texture();
            reference->setPath("./" + textures[kSlotNames[i]].get<std::string>());
            material->texSet.set(i, reference);
            reference->release();
        }
    }
    return material.release();
}

Json materialToJson(const Material& material)
{
    Json textures = Json::object();
    for (std::uint32_t i = 0; i < qe::module::TexSet::kReferenceCount; ++i) {
        // Only slots that hold a texture appear under "textures".
        if (const auto* texture = material.texSet.get(i)) textures[kSlotNames[i]] = fileName(texture->getPath());
    }
    return Json{{"name", material.getName()},
                {"editLock", material.editLock},
                {"param", paramToJson(material.param)},
                {"shader",
                 {{"kind", material.shader.kind},
                  {"size", material.shader.size},
                  {"reserved", {material.shader.reserved[0], material.shader.reserved[1]}},
                  {"params", toHex(material.shader.params, sizeof material.shader.params)}}},
                {"textures", textures}};
}

// --- generated textures ---------------------------------------------------------

// A square checker board of two colours, written as ".dds" beside the model.
void writeCheckerTexture(const Json& j, const std::string& folder)
{
    const std::string file = j.at("file").get<std::string>();
    // A name with '/' or ".." is refused, so the file is written into the output folder itself.
    if (file.find('/') != std::string::npos || file.find("..") != std::string::npos) {
        throw DescriptionError("a generated texture is a plain file name beside the model: " + file);
    }
    const Json& checker = j.at("checker");
    const unsigned size = valueOr<unsigned>(checker, "size", 64);
    // cells is clamped to at least 1. size is range-checked only after the colours are read.
    const unsigned cells = std::max(1u, valueOr<unsigned>(checker, "cells", 8));
    const std::uint32_t colours[2] = {colourFrom(checker.at("colours").at(0)), colourFrom(checker.at("colours").at(1))};
    if (size == 0 || size > 4096) throw DescriptionError("a checker texture is 1 to 4096 texels wide");
    d3d9::IDirect3DTexture9* texture = nullptr;
    if (d3d9::FAILED(qe::render::RenderDevice::device->CreateTexture(size, size, 1, 0, d3d9::D3DFMT_A8R8G8B8,
                                                                    d3d9::D3DPOOL_MANAGED, &texture, nullptr))) {
        throw DescriptionError("the render device refused the texture " + file);
    }
    d3d9::D3DLOCKED_RECT locked{};
    texture->LockRect(0, &locked, nullptr, 0);
    for (unsigned y = 0; y < size; ++y) {
        // Rows step by the lock's Pitch, which need not equal size * 4.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch);
        // A texel's cell along each axis is coordinate * cells / size, and the parity of the two
        // cells picks the colour. With size 64 and cells 8, texel (10,3) lies in cells (1,0);
        // their sum is odd, so it gets colours[1].
        for (unsigned x = 0; x < size; ++x) row[x] = colours[((x * cells / size) + (y * cells / size)) & 1];
    }
    texture->UnlockRect(0);
    const std::string path = folder + file;
    const bool saved = d3d9::SUCCEEDED(d3dx::D3DXSaveTextureToFile(path.c_str(), d3dx::D3DXIFF_DDS, texture, nullptr));
    // The texture is released before any failed save is reported.
    texture->Release();
    if (!saved) throw DescriptionError("cannot write " + path);
}

// Integers pass through without a range check; makeModel checks the range afterwards. A name maps
// to its first match in build order.
std::uint32_t indexFrom(const Json& j, const std::vector<std::string>& names, const char* what)
{
    if (j.is_number_integer()) return j.get<std::uint32_t>();
    const auto found = std::find(names.begin(), names.end(), j.get<std::string>());
    if (found == names.end()) throw DescriptionError(std::string("unknown ") + what + " " + j.dump());
    return std::uint32_t(found - names.begin());
}

}  // namespace

// outFolder is put directly in front of generated texture names, so it must end with '/' or be
// empty.
qe::resource::Model* makeModel(const Json& description, const std::string& outFolder)
{
    auto* model = new Model();
    try {
        // Textures are written before any model object exists, so a later description error leaves
        // them on disk.
        for (const Json& texture : description.value("generatedTextures", Json::array())) {
            writeCheckerTexture(texture, outFolder);
        }
        if (description.contains("skeleton")) {
            model->skeleton = buildSkeleton(description["skeleton"]);
        }
        std::vector<std::string> meshNames, materialNames;
        for (const Json& j : description.value("meshes", Json::array())) {
            // Comes after the skeleton, because parts and default skins read joint matrices.
            Mesh* mesh = buildMesh(j, model->skeleton);
            model->addMesh(mesh);
            mesh->release();
            // Mesh names come from the description, with "" when absent. A node can name a mesh
            // only by a "name" that was given.
            meshNames.push_back(valueOr<std::string>(j, "name", ""));
        }
        for (const Json& j : description.value("materials", Json::array())) {
            Material* material = buildMaterial(j);
            model->addMaterial(material);
            material->release();
            materialNames.push_back(material->getName());
        }
        bool anyNode = false;
        qe::math::Vector3 low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
        for (const Json& j : description.value("nodes", Json::array())) {
            auto* node = new Model::Node();
            // The node is added before its fields are filled, so when a check below throws it
            // already belongs to the model the catch releases.
            model->addNode(node);
            node->meshIndex = indexFrom(j.at("mesh"), meshNames, "mesh");
            node->materialIndex = indexFrom(j.at("material"), materialNames, "material");
            // Integer indices from indexFrom are range-checked only here.
            if (node->meshIndex >= model->getMeshCount() || node->materialIndex >= model->getMaterialCount()) {
                throw DescriptionError("a node names a mesh or material that does not exist");
            }
            node->transform = transformFrom(j.value("transform", Json()));
            // Without a given bound, the node's bound comes from its mesh's vertices in mesh
            // space. The node transform is applied next, only for the model box.
            node->bound = j.contains("bound") ? sphereFrom(j["bound"]) : boundOf(*model->meshes[node->meshIndex]);
            qe::mathUtil::Sphere placed = node->bound;
            placed.transform(node->transform.toMatrix());
            // Each placed sphere widens the model box by its radius on every axis.
            for (int a = 0; a < 3; ++a) {
                (&low.x)[a] = std::min((&low.x)[a], (&placed.center.x)[a] - placed.radius);
                (&high.x)[a] = std::max((&high.x)[a], (&placed.center.x)[a] + placed.radius);
            }
            anyNode = true;
        }
        if (description.contains("bound")) {
            model->bound = sphereFrom(description["bound"]);
        } else if (anyNode) {
            // The model sphere encloses that box: its centre is the middle and its radius half the
            // diagonal. A box from (-1,-1,-1) to (1,1,1) gives radius sqrt(3), about 1.73. With no
            // nodes and no "bound", the model keeps its initial bound.
            model->bound.center = (low + high) * 0.5f;
            model->bound.radius = qe::math::Vector3::Distance(high, low) * 0.5f;
        }
    } catch (...) {
        model->release();
        throw;
    }
    return model;
}

qe::module::Skeleton* makeSkeleton(const Json& description)
{
    // Returns a new skeleton whose reference the caller then holds, or null when the description
    // has none.
    return description.contains("skeleton") ? buildSkeleton(description["skeleton"]) : nullptr;
}

void buildModel(const Json& description, const std::string& outPath)
{
    const size_t slash = outPath.rfind('/');
    // The folder keeps its trailing '/', or is empty for a bare name, so generated textures land
    // beside the output file.
    const std::string folder = slash == std::string::npos ? std::string() : outPath.substr(0, slash + 1);
    Model* model = makeModel(description, folder);
    const bool saved = model->saveFile(outPath.c_str());
    // The model is released whether or not the save worked, and only then is the error thrown.
    model->release();
    if (!saved) throw DescriptionError("cannot write " + outPath);
}

Json dumpModel(const qe::resource::Model& model)
{
    // The model bound is written, so a rebuild uses it instead of computing one from the nodes.
    Json out{{"kind", "model"}, {"bound", toJson(model.bound)}};
    if (model.skeleton) {
        Json joints = Json::array();
        for (const Joint* joint : model.skeleton->joints) {
            joints.push_back({{"name", joint->name},
                              {"number", joint->number},
                              {"parent", joint->parent ? model.skeleton->findJointIndex(joint->parent) : -1},
                              {"animated", joint->animated},
                              {"keyA", joint->jointKeyA},
                              {"keyB", joint->jointKeyB},
                              {"transform", modelgen::toJson(joint->transform)}});
        }
        out["skeleton"] = joints;
    }
    Json meshes = Json::array();
    for (Mesh* mesh : model.meshes) {
        // A mesh counts as skinned exactly when it has a skin list. buildMesh gives every skinned
        // mesh one, even an empty one.
        const bool skinned = mesh->skin != nullptr;
        Json j{{"name", mesh->name}, {"skinned", skinned}, {"index32", mesh->is32BitIndex()}};
        Json vertices = Json::array();
        void* data = nullptr;
        // A buffer that fails to lock is dumped as an empty list.
        if (mesh->lockVertexBuffer(d3d9::D3DLOCK_READONLY, &data)) {
            for (std::uint32_t i = 0; i < mesh->vertexCount; ++i) {
                const Vertex v = unpackVertex(static_cast<const std::uint8_t*>(data) + i * mesh->bytesPerVertex, skinned);
                Json vertex{{"position", modelgen::toJson(v.position)},
                            {"normal", modelgen::toJson(v.normal)},
                            {"colour", v.colour},
                            {"uv0", floatsToJson(v.uv0, 4)},
                            {"tangent", floatsToJson(v.tangent, 3)}};
                if (skinned) {
                    vertex["weights"] = floatsToJson(v.weights, 3);
                    vertex["blendIndices"] = {v.blendIndices[0], v.blendIndices[1], v.blendIndices[2], v.blendIndices[3]};
                }
                vertices.push_back(vertex);
            }
            mesh->unlockVertexBuffer();
        }
        Json indices = Json::array();
        if (mesh->lockIndexBuffer(d3d9::D3DLOCK_READONLY, &data)) {
            // There are faceCount * 3 indices, read at the width the mesh was built with.
            for (std::uint32_t i = 0; i < mesh->faceCount * 3; ++i) {
                indices.push_back(mesh->is32BitIndex() ? static_cast<const std::uint32_t*>(data)[i]
                                                       : static_cast<const std::uint16_t*>(data)[i]);
            }
            mesh->unlockIndexBuffer();
        }
        j["vertices"] = vertices;
        j["indices"] = indices;
        if (skinned) {
            Json skin = Json::array();
            for (const Mesh::SkinEntry& entry : *mesh->skin) {
                skin.push_back({{"joint", entry.jointIndex},
                                {"keyA", entry.jointKeyA},
                                {"keyB", entry.jointKeyB},
                                {"bind", modelgen::toJson(entry.bindMatrix)}});
            }
            j["skin"] = skin;
        }
        meshes.push_back(j);
    }
    out["meshes"] = meshes;
    Json materials = Json::array();
    for (const Material* material : model.materials) materials.push_back(materialToJson(*material));
    out["materials"] = materials;
    Json nodes = Json::array();
    for (const Model::Node* node : model.nodes) {
        nodes.push_back({{"mesh", node->meshIndex},
                         {"material", node->materialIndex},
                         {"transform", modelgen::toJson(node->transform)},
                         {"bound", toJson(node->bound)}});
    }
    out["nodes"] = nodes;
    return out;
}

}  // namespace modelgen
