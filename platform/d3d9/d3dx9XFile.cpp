// Meshes from text X files: the tokens, the frames with their transforms,
// the meshes merged into one ID3DXMesh with its materials and adjacency.
#include "d3d9Trace.h"
#include "d3dx9.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace d3dx {

using namespace d3d9;

namespace {

// Tokens of a text X file: words, numbers, strings, braces. Commas and
// semicolons only separate values, so they are dropped.
class XTokens {
public:
    // Text files end at a NUL byte, as the effect text does.
    XTokens(const char* data, size_t size) : text_(data, strnlen(data, size)) {}

    // Reads the next token after skipping separators and comments, and returns false once only
    // separators, comments or nothing are left. A token is a single brace, a whole quoted string
    // with its quotes, a whole <...> group with its brackets, or a run of characters up to
    // whitespace or one of , ; { } ". For example, the text 1.0;2.0, gives "1.0" and then "2.0".
    bool next(std::string* token)
    {
        // Whitespace, commas and semicolons are skipped one character at a time. A '#' or "//"
        // skips to the end of the line, and the newline is skipped on the next pass.
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == ';') {
                ++pos_;
            } else if (c == '#' || (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/')) {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
        if (pos_ >= text_.size()) return false;
        const char c = text_[pos_];
        // A brace is always a token by itself, even when no separator stands between it and a
        // word, so "Mesh{" gives "Mesh" and then "{".
        if (c == '{' || c == '}') {
            *token = std::string(1, c);
            ++pos_;
            return true;
        }
        // A string with no closing quote ends the tokens: the call returns false without moving,
        // so every later call fails in the same way.
        if (c == '"') {
            const size_t end = text_.find('"', pos_ + 1);
            if (end == std::string::npos) return false;
            *token = text_.substr(pos_, end - pos_ + 1);
            pos_ = end + 1;
            return true;
        }
        // An angle-bracket group such as a GUID stays one token even if it holds separators. If no
        // '>' follows, the tokens end.
        if (c == '<') {
            const size_t end = text_.find('>', pos_);
            if (end == std::string::npos) return false;
            *token = text_.substr(pos_, end - pos_ + 1);
            pos_ = end + 1;
            return true;
        }
        // A plain word always holds at least one character here, because every character that
        // stops the loop at once was consumed or returned earlier.
        const size_t start = pos_;
        while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])) &&
               std::strchr(",;{}\"", text_[pos_]) == nullptr)
            ++pos_;
        *token = text_.substr(start, pos_ - start);
        return true;
    }

    // Reads ahead and then restores the position, so callers can choose a branch by the next token
    // without consuming it.
    bool peek(std::string* token)
    {
        const size_t saved = pos_;
        const bool ok = next(token);
        pos_ = saved;
        return ok;
    }

    // The whole token must parse as a finite float: "1.5" passes, while "1.5x", "inf" and an empty
    // parse fail.
    bool number(float* out)
    {
        std::string token;
        if (!next(&token)) return false;
        char* end = nullptr;
        *out = std::strtof(token.c_str(), &end);
        return end != token.c_str() && *end == '\0' && std::isfinite(*out);
    }

    // A count of elements that follow: each takes at least one character.
    bool count(DWORD* out, DWORD limit) { return integer(out, limit, true); }
    // Reads an index, such as a face corner or a material number, that is limited only by limit
    // and not by the text left.
    bool index(DWORD* out, DWORD limit) { return integer(out, limit, false); }

    // Accepts only a plain base-10 token in 0..limit with nothing after the digits, so "-1", "3.0"
    // and "12a" all fail.
    bool integer(DWORD* out, DWORD limit, bool boundedByText)
    {
        std::string token;
        if (!next(&token)) return false;
        char* end = nullptr;
        const long value = std::strtol(token.c_str(), &end, 10);
        // left is measured after the number token itself is consumed.
        const size_t left = text_.size() - pos_;
        if (end == token.c_str() || *end != '\0' || value < 0 || value > long(limit)) return false;
        // A count larger than the characters left can't be filled, since each element takes at
        // least one character. Refusing it here stops a count such as 4000000 in a 50-character
        // tail from resizing a vector before parsing fails.
        if (boundedByText && size_t(value) > left) return false;
        *out = DWORD(value);
        return true;
    }

    // Skips the rest of an object whose '{' was read.
    bool skipBody()
    {
        // The opening '{' was already read, so depth starts at 1. Nested objects raise and lower
        // it, and the call ends just past the matching '}'. It returns false if the text ends
        // first.
        int depth = 1;
        std::string token;
        while (depth > 0) {
            if (!next(&token)) return false;
            if (token == "{") ++depth;
            else if (token == "}") --depth;
        }
        return true;
    }

    // Reads "Type [Name] {": false at the end or on a stray token.
    bool objectHeader(std::string* type, std::string* name = nullptr)
    {
        // "Mesh box {" gives type Mesh and name box, while "Mesh {" gives an empty name. A type
        // that is itself a brace is refused, so callers can tell the end of a body from the next
        // object.
        std::string token;
        if (!next(type) || *type == "}" || *type == "{") return false;
        if (!next(&token)) return false;
        if (name) name->clear();
        if (token != "{") {
            if (name) *name = token;
            if (!next(&token) || token != "{") return false;
        }
        return true;
    }

    // Reads the rest of a reference "{ Name }" (or "{ Name <guid> }") whose '{' was read.
    bool reference(std::string* name)
    {
        // In "{ Red <guid> }" the name is Red. GUID tokens are passed over, later words are
        // ignored, and a nested '{' or the end of the text fails.
        std::string token;
        name->clear();
        while (next(&token)) {
            if (token == "}") return true;
            if (token == "{") return false;
            if (name->empty() && token.front() != '<') *name = token;
        }
        return false;
    }

private:
    std::string text_;
    size_t pos_ = 0;
};

// Caps every vertex, face, normal and material-index count, so no count can ask for more than
// 4,194,304 elements.
constexpr DWORD kMaxElements = 1u << 22;

// One mesh as read from the file. positions, texcoords and normals are flat arrays. Faces index
// positions, and normalFaces index normals face by face in the same corner order.
struct XMesh {
    std::vector<float> positions;        // 3 per vertex
    std::vector<std::vector<DWORD>> faces;
    std::vector<float> normals;          // 3 per normal
    std::vector<std::vector<DWORD>> normalFaces;
    std::vector<float> texcoords;        // 2 per vertex
    // faceMaterials gives each face an index into materials. textureNames runs in parallel with
    // materials, and an empty name means no texture.
    std::vector<DWORD> faceMaterials;
    std::vector<D3DMATERIAL9> materials;
    std::vector<std::string> textureNames;
};

// Reads a face count, then for each face a corner count and that many corner indices, each below
// vertexCount. faces is resized before the reads, so a failure can leave it partly filled.
bool readFaces(XTokens& tokens, DWORD vertexCount, std::vector<std::vector<DWORD>>* faces)
{
    DWORD faceCount;
    if (!tokens.count(&faceCount, kMaxElements)) return false;
    faces->resize(faceCount);
    for (auto& face : *faces) {
        DWORD corners;
        // A face needs 3 to 64 corners: fewer can't make a triangle, and the cap bounds each
        // face's allocation.
        if (!tokens.index(&corners, 64) || corners < 3) return false;
        face.resize(corners);
        for (DWORD& index : face)
            if (!tokens.index(&index, vertexCount ? vertexCount - 1 : 0)) return false;
    }
    return true;
}

struct XMaterial {
    D3DMATERIAL9 material = {};
    std::string texture;
};

// What a file holds: its meshes, and the materials declared by name at the
// top level for meshes to refer to.
struct XScene {
    std::vector<XMesh> meshes;
    std::map<std::string, XMaterial> namedMaterials;
};

// Reads a Material body after its '{': eleven numbers, then any child objects up to the closing
// brace. Only a texture filename is kept from the children.
bool readMaterialBody(XTokens& tokens, XMaterial* out)
{
    D3DMATERIAL9 material = {};
    // The numbers are diffuse RGBA, the specular power, specular RGB and emissive RGB. Specular
    // and emissive get an alpha of 1, and ambient stays zero.
    float values[11];
    for (float& v : values)
        if (!tokens.number(&v)) return false;
    material.Diffuse = {values[0], values[1], values[2], values[3]};
    material.Power = values[4];
    material.Specular = {values[5], values[6], values[7], 1.0f};
    material.Emissive = {values[8], values[9], values[10], 1.0f};
    std::string texture;
    std::string token;
    // Each child is read by its header and then skipped. For a texture filename, the quoted string
    // is taken first with its quotes removed, and skipBody then consumes that child's '}'.
    while (tokens.peek(&token) && token != "}") {
        std::string type;
        if (!tokens.objectHeader(&type)) return false;
        if (type == "TextureFilename" || type == "TextureFileName") {
            if (!tokens.next(&token) || token.size() < 2 || token.front() != '"') return false;
            texture = token.substr(1, token.size() - 2);
        }
        if (!tokens.skipBody()) return false;
    }
    // Consumes the material's own '}', so the caller continues after the whole object.
    tokens.next(&token);  // '}'
    out->material = material;
    out->texture = texture;
    return true;
}

void addMaterial(XMesh* mesh, const XMaterial& material)
{
    mesh->materials.push_back(material.material);
    mesh->textureNames.push_back(material.texture);
}

// Reads a Mesh body after its '{': positions, faces, then the optional child objects. Named
// materials are looked up in scene as they are met, so a material must be declared earlier in the
// file than the mesh that refers to it.
bool readMesh(XTokens& tokens, const XScene& scene, XMesh* mesh)
{
    DWORD vertexCount;
    // A mesh with no vertices is refused, so every mesh that is kept has positions for its faces
    // to index.
    if (!tokens.count(&vertexCount, kMaxElements) || vertexCount == 0) return false;
    mesh->positions.resize(size_t(vertexCount) * 3);
    for (float& v : mesh->positions)
        if (!tokens.number(&v)) return false;
    if (!readFaces(tokens, vertexCount, &mesh->faces)) return false;
    std::string token;
    while (tokens.peek(&token) && token != "}") {
        std::string type;
        if (token == "{") {  // a reference to a named object
            tokens.next(&token);
            if (!tokens.skipBody()) return false;
            continue;
        }
        if (!tokens.objectHeader(&type)) return false;
        // The normals have their own count and their own face list. Whatever follows them in the
        // object, such as extra values, is skipped up to its '}'.
        if (type == "MeshNormals") {
            DWORD normalCount;
            if (!tokens.count(&normalCount, kMaxElements)) return false;
            mesh->normals.resize(size_t(normalCount) * 3);
            for (float& v : mesh->normals)
                if (!tokens.number(&v)) return false;
            if (!readFaces(tokens, normalCount, &mesh->normalFaces)) return false;
            if (!tokens.skipBody()) return false;
        } else if (type == "MeshTextureCoords") {
            DWORD count;
            // Texture coordinates are stored per position, so their count must equal the vertex
            // count. Later code indexes them by position number.
            if (!tokens.count(&count, kMaxElements) || count != vertexCount) return false;
            mesh->texcoords.resize(size_t(count) * 2);
            for (float& v : mesh->texcoords)
                if (!tokens.number(&v)) return false;
            if (!tokens.skipBody()) return false;
        } else if (type == "MeshMaterialList") {
            DWORD materialCount, indexCount;
            // Up to 65535 materials and one index per face. Each index must name one of the
            // declared materials, but the materials that follow are not counted against
            // materialCount.
            if (!tokens.count(&materialCount, 65535) || !tokens.count(&indexCount, kMaxElements)) return false;
            mesh->faceMaterials.resize(indexCount);
            for (DWORD& index : mesh->faceMaterials)
                if (!tokens.index(&index, materialCount ? materialCount - 1 : 0)) return false;
            while (tokens.peek(&token) && token != "}") {
                if (token == "{") {
                    // "{ Name }": a material declared by name at the top of the file.
                    tokens.next(&token);
                    std::string name;
                    if (!tokens.reference(&name)) return false;
                    // An unknown name still adds an entry, a zero material with no texture, so the
                    // material numbers that follow keep their places.
                    const auto found = scene.namedMaterials.find(name);
                    addMaterial(mesh, found != scene.namedMaterials.end() ? found->second : XMaterial{});
                    continue;
                }
                std::string child;
                if (!tokens.objectHeader(&child)) return false;
                if (child == "Material") {
                    XMaterial material;
                    if (!readMaterialBody(tokens, &material)) return false;
                    addMaterial(mesh, material);
                } else if (!tokens.skipBody()) {
                    return false;
                }
            }
            // Consumes the material list's own '}'.
            tokens.next(&token);
        } else if (!tokens.skipBody()) {
            return false;
        }
    }
    // Consumes the mesh's own '}'.
    tokens.next(&token);  // '}'
    return true;
}

// Frames nest by recursion; deeper files are refused rather than overflowing the stack.
constexpr int kMaxFrameDepth = 64;

// Row-vector product a x b.
D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    // Entry [r][c] is row r of a times column c of b. With row vectors, p x (a x b) applies a
    // first and then b: for a translation by (1,0,0) and b a scale by 2, the origin goes to
    // (1,0,0) and then to (2,0,0).
    D3DMATRIX out = {};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) out.m[r][c] += a.m[r][k] * b.m[k][c];
    return out;
}

D3DMATRIX identityMatrix()
{
    D3DMATRIX out = {};
    out._11 = out._22 = out._33 = out._44 = 1.0f;
    return out;
}

// The matrix that turns normals along with a frame's rows: the transposed
// inverse of its 3x3 part (cofactors over the determinant), so that normals
// stay at right angles to their surfaces under a non-uniform scale. Only the
// direction matters, so a flat matrix keeps its bare cofactors.
void normalMatrix(const D3DMATRIX& m, float out[3][3])
{
    // Each entry is the 2x2 determinant of the other rows and columns. Taking them in cyclic order
    // gives the cofactor signs without an explicit sign term. For a scale of (2,1,1) the result is
    // diagonal (1,2,2), so the normal (1,1,0) becomes (1,2,0) before renormalising.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            out[r][c] = m.m[r1][c1] * m.m[r2][c2] - m.m[r1][c2] * m.m[r2][c1];
        }
    }
    // The determinant is expanded along the first row with the cofactors just found.
    const float determinant = m.m[0][0] * out[0][0] + m.m[0][1] * out[0][1] + m.m[0][2] * out[0][2];
    // A mirroring matrix has a negative determinant, so its cofactors would point normals inward.
    // Negating them matches a division by the determinant: for a mirror of (-1,1,1) the cofactors
    // (1,-1,-1) become (-1,1,1).
    if (determinant < 0.0f)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) out[r][c] = -out[r][c];
}

void normalizeInPlace(float* n)
{
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A zero-length vector is left as it is instead of being divided by zero.
    if (length > 0.0f)
        for (int c = 0; c < 3; ++c) n[c] /= length;
}

// A frame's transform puts its meshes where the frame is: positions by the
// whole matrix, normals by its normal matrix, renormalised.
void applyTransform(const D3DMATRIX& m, XMesh* mesh)
{
    // Positions are treated as row vectors with w = 1: p' = p x M, so the fourth row adds the
    // translation.
    for (size_t i = 0; i + 2 < mesh->positions.size(); i += 3) {
        const float x = mesh->positions[i], y = mesh->positions[i + 1], z = mesh->positions[i + 2];
        for (int c = 0; c < 3; ++c) mesh->positions[i + c] = x * m.m[0][c] + y * m.m[1][c] + z * m.m[2][c] + m.m[3][c];
    }
    float turn[3][3];
    normalMatrix(m, turn);
    // Normals skip the translation row and are renormalised, because the normal matrix changes
    // their lengths.
    for (size_t i = 0; i + 2 < mesh->normals.size(); i += 3) {
        const float x = mesh->normals[i], y = mesh->normals[i + 1], z = mesh->normals[i + 2];
        for (int c = 0; c < 3; ++c) mesh->normals[i + c] = x * turn[0][c] + y * turn[1][c] + z * turn[2][c];
        normalizeInPlace(&mesh->normals[i]);
    }
}

// Normals count only when every face has a normal face. A mesh whose normal list covers a
// different number of faces is treated as having none.
bool hasNormals(const XMesh& mesh) { return !mesh.normals.empty() && mesh.normalFaces.size() == mesh.faces.size(); }

// Smooth normals for a mesh that came without them: each position gets the
// sum of the (area-weighted) normals of the faces around it. Faces are
// clockwise in front, so (b - a) x (c - a) points out of the front.
void computeNormals(XMesh* mesh)
{
    // Normals are indexed by position, so the buffer is sized like positions and starts at zero.
    const std::vector<float>& p = mesh->positions;
    mesh->normals.assign(p.size(), 0.0f);
    for (const std::vector<DWORD>& face : mesh->faces) {
        float sum[3] = {};
        const float* a = &p[size_t(face[0]) * 3];
        // Each polygon is split into a fan from its first corner, and the cross products are
        // summed. For a=(0,0,0), b=(0,1,0), c=(1,0,0), u=(0,1,0) and v=(1,0,0) give (0,0,-1).
        for (size_t c = 1; c + 1 < face.size(); ++c) {
            const float* b = &p[size_t(face[c]) * 3];
            const float* d = &p[size_t(face[c + 1]) * 3];
            const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float v[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
            sum[0] += u[1] * v[2] - u[2] * v[1];
            sum[1] += u[2] * v[0] - u[0] * v[2];
            sum[2] += u[0] * v[1] - u[1] * v[0];
        }
        for (const DWORD corner : face)
            for (int c = 0; c < 3; ++c) mesh->normals[size_t(corner) * 3 + c] += sum[c];
    }
    for (size_t i = 0; i + 2 < mesh->normals.size(); i += 3) normalizeInPlace(&mesh->normals[i]);
    // Normal faces copy the position faces, so each corner's normal index equals its position
    // index.
    mesh->normalFaces = mesh->faces;
}

// Every Mesh of the file, inside frames (with their transforms) or at the
// top, and the materials declared by name.
bool collectScene(XTokens& tokens, XScene* scene, const D3DMATRIX& parent, int depth = 0)
{
    // Walks one body, the file's top level or a frame, and returns at its '}' without consuming
    // it, or at the end of the text. depth bounds the recursion over nested frames.
    if (depth > kMaxFrameDepth) return false;
    D3DMATRIX frame = parent;
    std::string token;
    while (tokens.peek(&token) && token != "}") {
        std::string type, name;
        // A bare reference "{ ... }" in the body contributes nothing and is skipped.
        if (token == "{") {
            tokens.next(&token);
            if (!tokens.skipBody()) return false;
            continue;
        }
        // A template declaration is passed over: the keyword, its name, then its braced body.
        if (token == "template") {
            tokens.next(&token);
            tokens.next(&token);  // name
            if (!tokens.next(&token) || token != "{" || !tokens.skipBody()) return false;
            continue;
        }
        if (!tokens.objectHeader(&type, &name)) return false;
        // A mesh takes the frame transform in force when it is read, so it is moved into place
        // before it joins the scene.
        if (type == "Mesh") {
            XMesh mesh;
            if (!readMesh(tokens, *scene, &mesh)) return false;
            applyTransform(frame, &mesh);
            scene->meshes.push_back(std::move(mesh));
        } else if (type == "Frame") {
            if (!collectScene(tokens, scene, frame, depth + 1)) return false;
            tokens.next(&token);  // the frame's '}'
        } else if (type == "FrameTransformMatrix" && depth > 0) {
            // Comes before the frame's meshes and child frames: local x parent.
            D3DMATRIX local;
            // The sixteen numbers fill the matrix row by row.
            for (int i = 0; i < 16; ++i)
                if (!tokens.number(&local.m[i / 4][i % 4])) return false;
            if (!tokens.skipBody()) return false;
            // The matrix is combined with parent rather than with frame, so a later matrix in the
            // same frame replaces an earlier one instead of compounding it.
            frame = multiply(local, parent);
        } else if (type == "Material" && depth == 0 && !name.empty()) {
            XMaterial material;
            if (!readMaterialBody(tokens, &material)) return false;
            scene->namedMaterials[name] = material;
        } else if (!tokens.skipBody()) {
            return false;
        }
    }
    return true;
}

// The meshes as one: indices and material numbers move past those before them.
// A mesh without materials among meshes with some gets a white one, and one
// without normals among meshes with some gets normals computed from its faces.
XMesh mergeMeshes(std::vector<XMesh>& meshes)
{
    // A single mesh is returned as it is, so it gets neither a white material nor computed
    // normals. The meshes are moved from, and their faces are rebased in place.
    if (meshes.size() == 1) return std::move(meshes.front());
    XMesh merged;
    bool anyMaterials = false, anyTexcoords = false, anyNormals = false;
    for (const XMesh& mesh : meshes) {
        anyMaterials |= !mesh.materials.empty();
        anyTexcoords |= !mesh.texcoords.empty();
        anyNormals |= hasNormals(mesh);
    }
    for (XMesh& mesh : meshes) {
        if (anyNormals && !hasNormals(mesh)) computeNormals(&mesh);
        // Bases count what earlier meshes added. If the first mesh has 4 positions and 2
        // materials, the second mesh's corner 0 becomes 4 and its material 1 becomes 3.
        const DWORD vertexBase = DWORD(merged.positions.size() / 3);
        const DWORD normalBase = DWORD(merged.normals.size() / 3);
        const DWORD materialBase = DWORD(merged.materials.size());
        if (anyMaterials && mesh.materials.empty()) {
            D3DMATERIAL9 white = {};
            white.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
            mesh.materials.push_back(white);
            mesh.textureNames.emplace_back();
        }
        const size_t faceCount = mesh.faces.size();
        merged.positions.insert(merged.positions.end(), mesh.positions.begin(), mesh.positions.end());
        for (std::vector<DWORD>& face : mesh.faces) {
            for (DWORD& index : face) index += vertexBase;
            merged.faces.push_back(std::move(face));
        }
        if (anyNormals) {
            merged.normals.insert(merged.normals.end(), mesh.normals.begin(), mesh.normals.end());
            for (std::vector<DWORD>& face : mesh.normalFaces) {
                for (DWORD& index : face) index += normalBase;
                merged.normalFaces.push_back(std::move(face));
            }
        }
        if (anyTexcoords) {
            if (mesh.texcoords.empty()) mesh.texcoords.assign(mesh.positions.size() / 3 * 2, 0.0f);
            merged.texcoords.insert(merged.texcoords.end(), mesh.texcoords.begin(), mesh.texcoords.end());
        }
        // A face beyond the mesh's material list takes the list's last index, or 0 when the list
        // is empty. The same rule applies again after the merge.
        for (size_t f = 0; f < faceCount; ++f) {
            const DWORD local = f < mesh.faceMaterials.size() ? mesh.faceMaterials[f]
                                : mesh.faceMaterials.empty() ? 0
                                                             : mesh.faceMaterials.back();
            merged.faceMaterials.push_back(materialBase + local);
        }
        merged.materials.insert(merged.materials.end(), mesh.materials.begin(), mesh.materials.end());
        merged.textureNames.insert(merged.textureNames.end(), mesh.textureNames.begin(), mesh.textureNames.end());
    }
    return merged;
}

}  // namespace

// Parses a text X file held in memory and builds one mesh from every Mesh it finds. Optional
// outputs are the adjacency, the material records with texture names, and the material count.
// Outputs are cleared before any check that can fail, and *mesh is set only on success.
HRESULT D3DXLoadMeshFromXInMemory(const void* data, DWORD size, DWORD options, IDirect3DDevice9* device,
                                  ID3DXBuffer** adjacency, ID3DXBuffer** materials, ID3DXBuffer** effectInstances,
                                  DWORD* materialCount, ID3DXMesh** mesh)
{
    trace::record("D3DXLoadMeshFromXInMemory(%u)", size);
    if (!data || !device || !mesh) return D3DERR_INVALIDCALL;
    *mesh = nullptr;
    if (adjacency) *adjacency = nullptr;
    if (materials) *materials = nullptr;
    if (effectInstances) *effectInstances = nullptr;
    // A text X file begins with a 16-byte header: "xof " at byte 0 and "txt " at byte 8. The text
    // starts right after it.
    if (size < 16 || std::memcmp(data, "xof ", 4) != 0 || std::memcmp(static_cast<const char*>(data) + 8, "txt ", 4) != 0)
        return D3DXERR_INVALIDDATA;
    XTokens tokens(static_cast<const char*>(data) + 16, size - 16);
    XScene scene;
    // A file that parses but holds no Mesh is refused as well.
    if (!collectScene(tokens, &scene, identityMatrix()) || scene.meshes.empty()) return D3DXERR_INVALIDDATA;
    XMesh x = mergeMeshes(scene.meshes);
    const bool withNormals = hasNormals(x);
    const bool hasTexcoords = !x.texcoords.empty();

    // Corners become vertices keyed by (position, normal); polygons become fans.
    struct Vertex {
        float position[3], normal[3], texcoord[2];
    };
    std::vector<Vertex> vertices;
    // A corner becomes one vertex per (position, normal) pair. Texture coordinates follow the
    // position index, so they need no place in the key. A cube corner met with three different
    // normals becomes three vertices.
    std::map<std::pair<DWORD, DWORD>, DWORD> vertexOf;
    std::vector<DWORD> indices, attributes;
    for (size_t f = 0; f < x.faces.size(); ++f) {
        const std::vector<DWORD>& face = x.faces[f];
        if (withNormals && x.normalFaces[f].size() != face.size()) return D3DXERR_INVALIDDATA;
        std::vector<DWORD> corners;
        for (size_t c = 0; c < face.size(); ++c) {
            const DWORD p = face[c];
            const DWORD n = withNormals ? x.normalFaces[f][c] : 0;
            const auto key = std::make_pair(p, n);
            auto it = vertexOf.find(key);
            if (it == vertexOf.end()) {
                Vertex v = {};
                std::memcpy(v.position, &x.positions[size_t(p) * 3], sizeof v.position);
                if (withNormals) std::memcpy(v.normal, &x.normals[size_t(n) * 3], sizeof v.normal);
                if (hasTexcoords) std::memcpy(v.texcoord, &x.texcoords[size_t(p) * 2], sizeof v.texcoord);
                it = vertexOf.emplace(key, DWORD(vertices.size())).first;
                vertices.push_back(v);
            }
            corners.push_back(it->second);
        }
        // Picks the polygon's material by the same rule as the merge, then gives it to every
        // triangle of its fan.
        const DWORD attribute = f < x.faceMaterials.size() ? x.faceMaterials[f]
                                : x.faceMaterials.empty() ? 0
                                                          : x.faceMaterials.back();
        // A polygon with corners 0..4 becomes the triangles (0,1,2), (0,2,3) and (0,3,4). A
        // triangle gives exactly one.
        for (size_t c = 1; c + 1 < corners.size(); ++c) {
            indices.insert(indices.end(), {corners[0], corners[c], corners[c + 1]});
            attributes.push_back(attribute);
        }
    }
    const DWORD faceCount = DWORD(attributes.size());
    const DWORD vertexCount = DWORD(vertices.size());
    // 16-bit indices can't reach more than 65535 vertices, so 32-bit indices are forced above
    // that. A caller may also ask for them.
    if (vertexCount > 65535) options |= D3DXMESH_32BIT;

    // Faces sorted by attribute, so every subset is one range.
    std::vector<DWORD> order(faceCount);
    for (DWORD i = 0; i < faceCount; ++i) order[i] = i;
    // The sort is stable, so faces with the same attribute keep their file order: attributes
    // [1,0,1,0] give the order [1,3,0,2].
    std::stable_sort(order.begin(), order.end(), [&](DWORD a, DWORD b) { return attributes[a] < attributes[b]; });

    const DWORD fvf = D3DFVF_XYZ | (withNormals ? D3DFVF_NORMAL : 0) | (hasTexcoords ? D3DFVF_TEX1 : 0);
    ID3DXMesh* created = nullptr;
    const HRESULT result = D3DXCreateMeshFVF(faceCount, vertexCount, options, fvf, device, &created);
    if (FAILED(result)) return result;
    void* vertexData = nullptr;
    created->LockVertexBuffer(0, &vertexData);
    BYTE* out = static_cast<BYTE*>(vertexData);
    // The bytes are written in FVF order: position, then the normal if present, then the texture
    // coordinates. This matches the stride of the flags chosen above.
    for (const Vertex& v : vertices) {
        std::memcpy(out, v.position, 12);
        out += 12;
        if (withNormals) {
            std::memcpy(out, v.normal, 12);
            out += 12;
        }
        if (hasTexcoords) {
            std::memcpy(out, v.texcoord, 8);
            out += 8;
        }
    }
    created->UnlockVertexBuffer();
    void* indexData = nullptr;
    created->LockIndexBuffer(0, &indexData);
    DWORD* attributeData = nullptr;
    created->LockAttributeBuffer(0, &attributeData);
    // Output face i is triangle order[i]. Its indices are written as DWORD or WORD to match the
    // index size the mesh was created with.
    for (DWORD i = 0; i < faceCount; ++i) {
        const DWORD face = order[i];
        for (int c = 0; c < 3; ++c) {
            const DWORD index = indices[size_t(face) * 3 + c];
            if (options & D3DXMESH_32BIT) static_cast<DWORD*>(indexData)[size_t(i) * 3 + c] = index;
            else static_cast<WORD*>(indexData)[size_t(i) * 3 + c] = WORD(index);
        }
        attributeData[i] = attributes[face];
    }
    created->UnlockIndexBuffer();
    created->UnlockAttributeBuffer();
    std::vector<D3DXATTRIBUTERANGE> table;
    // Each run of equal attribute ids in sorted order becomes one range starting at its first
    // face. Every range spans all the vertices. The sorted attributes [0,0,1] give {0, start 0, 2
    // faces} and {1, start 2, 1 face}.
    for (DWORD i = 0; i < faceCount; ++i) {
        if (table.empty() || table.back().AttribId != attributeData[i])
            table.push_back({attributeData[i], i, 0, 0, vertexCount});
        ++table.back().FaceCount;
    }
    created->SetAttributeTable(table.data(), DWORD(table.size()));

    if (adjacency) {
        // Neighbours across shared edges (by position); none is 0xFFFFFFFF.
        std::vector<DWORD> neighbours(size_t(faceCount) * 3, 0xFFFFFFFF);
        // Maps a directed edge (a,b) to f*3+e, that is, face f's slot for edge e.
        std::map<std::pair<DWORD, DWORD>, DWORD> edgeFace;
        // Adjacency uses the sorted triangle order, so neighbour numbers are the output face
        // numbers.
        std::vector<DWORD> sortedIndices(size_t(faceCount) * 3);
        for (DWORD i = 0; i < faceCount; ++i)
            for (int c = 0; c < 3; ++c) sortedIndices[size_t(i) * 3 + c] = indices[size_t(order[i]) * 3 + c];
        // Edges match by vertex index, so corners split by differing normals don't join faces. Two
        // faces wound the same way meet on an edge in opposite directions, which is why (b,a) is
        // looked up.
        for (DWORD f = 0; f < faceCount; ++f) {
            for (int e = 0; e < 3; ++e) {
                const DWORD a = sortedIndices[f * 3 + e], b = sortedIndices[f * 3 + (e + 1) % 3];
                const auto other = edgeFace.find({b, a});
                if (other != edgeFace.end()) {
                    // Dividing the stored slot by 3 gives the other face's number. The slot itself
                    // is that face's own entry for the shared edge, so both sides are filled.
                    neighbours[size_t(f) * 3 + e] = other->second / 3;
                    neighbours[other->second] = f;
                } else {
                    edgeFace[{a, b}] = f * 3 + e;
                }
            }
        }
        *adjacency = new ID3DXBuffer(neighbours.size() * 4);
        // The buffer holds three DWORDs per face, one for each edge in corner order.
        std::memcpy((*adjacency)->GetBufferPointer(), neighbours.data(), neighbours.size() * 4);
    }
    // The count is set even when no material buffer is asked for, and it is 0 when the file has no
    // materials.
    if (materialCount) *materialCount = DWORD(x.materials.size());
    if (materials && !x.materials.empty()) {
        // One buffer holds the records first and then every texture name packed after them with
        // its NUL. Each pTextureFilename points into that same buffer.
        size_t bytes = x.materials.size() * sizeof(D3DXMATERIAL);
        for (const std::string& name : x.textureNames) bytes += name.size() + 1;
        *materials = new ID3DXBuffer(bytes);
        auto* records = static_cast<D3DXMATERIAL*>((*materials)->GetBufferPointer());
        char* strings = reinterpret_cast<char*>(records + x.materials.size());
        for (size_t i = 0; i < x.materials.size(); ++i) {
            records[i].MatD3D = x.materials[i];
            records[i].pTextureFilename = nullptr;
            if (!x.textureNames[i].empty()) {
                std::memcpy(strings, x.textureNames[i].c_str(), x.textureNames[i].size() + 1);
                records[i].pTextureFilename = strings;
                strings += x.textureNames[i].size() + 1;
            }
        }
    }
    *mesh = created;
    return D3D_OK;
}

}  // namespace d3dx
