// assetgen: the renderer's system textures and the HUD's textures (.dds, written through the
// Direct3D layer's texture saving) and unit meshes (text X files) from one
// JSON description.
//
//   assetgen <assets.json> <resource root>
#include "d3d9.h"
#include "d3dx9.h"
#include "hudPaint.h"
#include "modelgenDevice.h"
#include "qeFile.h"
#include "qeRenderDevice.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace d3d9;

// Colour with each channel on the description's 0..255 scale. withAlpha scales the alpha channel
// by a 0..1 factor instead of replacing it.
struct Rgba {
    float r, g, b, a;
};

// Reads a JSON array [r, g, b, a]. at() throws if the array has fewer than four elements, and
// main's catch then ends the run with that message.
Rgba colourOf(const json& value)
{
    return {value.at(0).get<float>(), value.at(1).get<float>(), value.at(2).get<float>(), value.at(3).get<float>()};
}

// Clamps each channel to 0..255, rounds it to the nearest integer and packs the result as
// A8R8G8B8, with alpha in the top byte, then red, green and blue. For example, {255, 128, 0,
// 127.6} gives 0x80FF8000.
DWORD packed(const Rgba& c)
{
    auto byte = [](float v) { return DWORD(std::lround(std::fmin(std::fmax(v, 0.0f), 255.0f))); };
    return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// Linear blend where t = 0 gives a and t = 1 gives b. t is not clamped here, so every caller in
// this file keeps it within 0..1.
Rgba mix(const Rgba& a, const Rgba& b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// The alpha factor is clamped to 0..1 here, so patterns can compute values outside that range and
// still get a valid alpha. The ring, for example, goes negative away from its circle.
Rgba withAlpha(Rgba colour, float alpha)
{
    colour.a *= std::fmin(std::fmax(alpha, 0.0f), 1.0f);
    return colour;
}

// A soft disc: full at the centre, gone at the radius (fractions of the cell).
float glowAlpha(float du, float dv, float radius, float power)
{
    // Distance is measured in units of the radius, and fmax prevents a division by zero when the
    // radius is 0. For example, du = 0.25, dv = 0, radius 0.5 and power 1.5 give distance 0.5 and
    // alpha 0.5^1.5 ≈ 0.35.
    const float distance = std::sqrt(du * du + dv * dv) / std::fmax(radius, 1e-4f);
    return distance >= 1.0f ? 0.0f : std::pow(1.0f - distance, power);
}

// The effect and HUD patterns: "glow" (soft disc), "ring", "streak" (bright
// along the middle row, for ribbons), "atlas" (an animation of glows that
// grow and fade, cell by cell), "panel" (fill with a border), "bar" (a
// gradient from left to right).
Rgba effectTexel(const json& spec, const std::string& pattern, float u, float v)
{
    // Every pattern in this function reads "colour", and it is read again for each texel. An
    // absent key throws.
    const Rgba colour = colourOf(spec.at("colour"));
    const float power = spec.value("power", 1.5f);
    if (pattern == "glow") return withAlpha(colour, glowAlpha(u - 0.5f, v - 0.5f, 0.5f, power));
    if (pattern == "ring") {
        const float radius = spec.value("radius", 0.35f);
        const float width = spec.value("width", 0.08f);
        const float distance = std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f));
        // Alpha is 1 on the circle at "radius" and falls linearly to 0 at "width" away from it.
        // For example, with radius 0.35 and width 0.08, a distance of 0.39 gives 1 − 0.04/0.08 =
        // 0.5.
        return withAlpha(colour, 1.0f - std::fabs(distance - radius) / width);
    }
    // Alpha is full at v = 0.5 and reaches 0 at the top and bottom edges. Power shapes the
    // falloff.
    if (pattern == "streak") return withAlpha(colour, std::pow(1.0f - std::fabs(2.0f * v - 1.0f), power));
    if (pattern == "atlas") {
        const int columns = spec.at("columns");
        const int rows = spec.at("rows");
        const int frames = spec.at("frames");
        // The texture is split into columns × rows cells. min keeps u or v at exactly 1 inside the
        // last column or row.
        const int column = std::min(int(u * float(columns)), columns - 1);
        const int row = std::min(int(v * float(rows)), rows - 1);
        // Frames are numbered row by row. Cells past "frames" stay fully transparent.
        const int frame = row * columns + column;
        if (frame >= frames) return withAlpha(colour, 0.0f);
        // t runs from 0 for the first frame to 1 for the last. With 16 frames, frame 0 is a
        // full-strength glow of radius 0.15 cell, and frame 15 has 0.2 strength and radius 0.48.
        const float t = frames > 1 ? float(frame) / float(frames - 1) : 0.0f;
        // Offsets from the cell's own centre, in fractions of a cell, so every frame's glow is
        // centred in its cell.
        const float cellU = u * float(columns) - float(column) - 0.5f;
        const float cellV = v * float(rows) - float(row) - 0.5f;
        return withAlpha(colour, (1.0f - 0.8f * t) * glowAlpha(cellU, cellV, 0.15f + 0.33f * t, power));
    }
    if (pattern == "panel") {
        const float border = spec.value("border", 0.06f);
        // The border is a fraction of the texture's width on every side. Border texels take the
        // "line" colour exactly, with no blending.
        const bool edge = u < border || v < border || u > 1.0f - border || v > 1.0f - border;
        return edge ? colourOf(spec.at("line")) : colour;
    }
    // Horizontal gradient from "colour" at the left to "end" at the right.
    if (pattern == "bar") return mix(colour, colourOf(spec.at("end")), u);
    // An unknown pattern throws, and main's catch ends the whole run.
    throw std::runtime_error("unknown texture pattern \"" + pattern + "\"");
}

// Colour of a 2D texel (u, v in 0..1).
Rgba texel2D(const json& spec, float u, float v, int x, int y)
{
    // "grid" and "flat" work in whole pixels. Every other pattern is evaluated at texel centres.
    const std::string pattern = spec.at("pattern");
    if (pattern == "grid") {
        const int size = spec.at("size");
        // Cell size in pixels. For example, size 256 with 8 cells gives 32, so lines fall where x
        // or y is 0, 32 … 224 and none at the right or bottom edge. If cells exceed size, cell is
        // 0 and no lines are drawn.
        const int cell = size / spec.value("cells", 8);
        const bool line = cell > 0 && (x % cell == 0 || y % cell == 0);
        return colourOf(spec.at(line ? "line" : "colour"));
    }
    if (pattern == "flat") return colourOf(spec.at("colour"));
    const int size = spec.at("size");
    // Texel centres, so patterns are symmetric about the middle.
    u = (float(x) + 0.5f) / float(size);
    v = (float(y) + 0.5f) / float(size);
    return effectTexel(spec, pattern, u, v);
}

// Sky colour in a world direction: ground below the horizon, zenith above.
Rgba skyColour(const json& spec, float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    // up is the sine of the elevation. A zero-length direction is treated as the horizon.
    const float up = length > 0.0f ? y / length : 0.0f;
    const Rgba horizon = colourOf(spec.at("horizon"));
    // Below the horizon the colour reaches the full ground colour by up = −0.25. Above it, sqrt
    // makes the zenith colour come in quickly: up = 0.25 is already halfway.
    if (up < 0.0f) return mix(horizon, colourOf(spec.at("ground")), std::fmin(1.0f, -up * 4.0f));
    return mix(horizon, colourOf(spec.at("zenith")), std::sqrt(up));
}

// Direction of a cube face texel (Direct3D's face layout).
void cubeDirection(int face, float s, float t, float& x, float& y, float& z)
{
    // Faces follow D3DCUBEMAP_FACES order: +X, −X, +Y, −Y, +Z, −Z. s runs right and t runs down
    // across each face image.
    switch (face) {
    case 0: x = 1; y = -t; z = -s; break;
    case 1: x = -1; y = -t; z = s; break;
    case 2: x = s; y = 1; z = t; break;
    case 3: x = s; y = -1; z = -t; break;
    case 4: x = s; y = -t; z = 1; break;
    default: x = -s; y = -t; z = -1; break;
    }
}

// Returns false when a Direct3D call fails or the save fails. The texture has one level in
// A8R8G8B8 and is a cube map for "sky", otherwise 2D.
bool writeTexture(IDirect3DDevice9* device, const json& spec, const std::string& path,
                  const std::filesystem::path& dataDir)
{
    const UINT size = spec.at("size");
    IDirect3DBaseTexture9* saved = nullptr;
    if (spec.at("pattern") == "sky") {
        IDirect3DCubeTexture9* cube = nullptr;
        if (FAILED(device->CreateCubeTexture(size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr))) return false;
        for (int face = 0; face < 6; ++face) {
            D3DLOCKED_RECT locked{};
            if (FAILED(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, 0))) return false;
            for (UINT y = 0; y < size; ++y) {
                // Rows are addressed through Pitch, which can be wider than size × 4 bytes.
                auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
                for (UINT x = 0; x < size; ++x) {
                    float dx, dy, dz;
                    // Maps texel centres to −1..1. For example, size 4 and x = 0 give s = −0.75.
                    cubeDirection(face, (x + 0.5f) / size * 2.0f - 1.0f, (y + 0.5f) / size * 2.0f - 1.0f, dx, dy, dz);
                    row[x] = packed(skyColour(spec, dx, dy, dz));
                }
            }
            cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
        }
        saved = cube;
    } else {
        IDirect3DTexture9* texture = nullptr;
        if (FAILED(device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr))) {
            return false;
        }
        D3DLOCKED_RECT locked{};
        if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) return false;
        // Painted kinds are computed once as a whole image by hudpaint. All other patterns are
        // evaluated texel by texel.
        const bool painted = hudpaint::isPainted(spec);
        const std::vector<hudpaint::Rgba> image =
            painted ? hudpaint::paint(spec, int(size), dataDir) : std::vector<hudpaint::Rgba>();
        for (UINT y = 0; y < size; ++y) {
            auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < size; ++x) {
                if (painted) {
                    // hudpaint's image is row-major from the top, the same order as the locked
                    // rows. Its fields are copied across because the two Rgba types are distinct.
                    const hudpaint::Rgba& c = image[size_t(y) * size + x];
                    row[x] = packed({c.r, c.g, c.b, c.a});
                } else {
                    row[x] = packed(texel2D(spec, float(x) / size, float(y) / size, x, y));
                }
            }
        }
        texture->UnlockRect(0);
        saved = texture;
    }
    // saved holds either kind as a base texture. It is released after the save whatever the save's
    // result.
    const bool written = SUCCEEDED(d3dx::D3DXSaveTextureToFile(path.c_str(), d3dx::D3DXIFF_DDS, saved, nullptr));
    saved->Release();
    return written;
}

// --- unit meshes ---------------------------------------------------------------

struct Vertex {
    float p[3];
    float n[3];
    float uv[2];
};

// Builders compute indices by arithmetic, relying on add() numbering vertices consecutively in the
// order they are added.
struct MeshData {
    std::vector<Vertex> vertices;
    std::vector<unsigned> indices;  // triangles, counter-clockwise seen from outside

    unsigned add(const Vertex& v)
    {
        vertices.push_back(v);
        return unsigned(vertices.size() - 1);
    }
    void triangle(unsigned a, unsigned b, unsigned c) { indices.insert(indices.end(), {a, b, c}); }
    // Corners are given in winding order. The quad is split along the a–c diagonal.
    void quad(unsigned a, unsigned b, unsigned c, unsigned d)
    {
        triangle(a, b, c);
        triangle(a, c, d);
    }
};

constexpr float kPi = 3.14159265358979f;

// A disc at height y facing up (or down), radius 1.
void addCap(MeshData& mesh, int slices, float y, bool up)
{
    const float ny = up ? 1.0f : -1.0f;
    // The rim has slices + 1 vertices, so the first and last coincide at angle 0 and 2π and uv
    // stays continuous. The triangle order is swapped for the downward disc so each faces the side
    // its normal points to.
    const unsigned centre = mesh.add({{0, y, 0}, {0, ny, 0}, {0.5f, 0.5f}});
    unsigned first = 0;
    for (int i = 0; i <= slices; ++i) {
        const float a = 2.0f * kPi * i / slices;
        const unsigned v = mesh.add({{std::cos(a), y, std::sin(a)}, {0, ny, 0}, {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)}});
        if (i == 0) {
            first = v;
            continue;
        }
        if (up) mesh.triangle(centre, v, v - 1);
        else mesh.triangle(centre, v - 1, v);
    }
    (void)first;
}

// A wall about +Y from y0 to y1 at radius 1 (facing out, or in when inward).
void addWall(MeshData& mesh, int slices, float y0, float y1, float r0, float r1, bool inward)
{
    // Change of radius per unit height. The normal (cos, slope, sin) is then normalised. For the
    // cone, r0 = 1, r1 = 0 and height 1 give slope 1, a normal tilted 45° upward.
    const float slope = (r0 - r1) / (y1 - y0);
    for (int i = 0; i <= slices; ++i) {
        const float a = 2.0f * kPi * i / slices;
        const float c = std::cos(a), s = std::sin(a);
        float n[3] = {c, slope, s};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const float sign = inward ? -1.0f : 1.0f;
        for (float& v : n) v = v / length * sign;
        // Each slice adds a bottom vertex and then a top vertex, so the previous slice's pair sits
        // at bottom − 2 and bottom − 1. v is 1 at the bottom and 0 at the top.
        const unsigned bottom = mesh.add({{c * r0, y0, s * r0}, {n[0], n[1], n[2]}, {float(i) / slices, 1}});
        mesh.add({{c * r1, y1, s * r1}, {n[0], n[1], n[2]}, {float(i) / slices, 0}});
        if (i == 0) continue;
        const unsigned pb = bottom - 2, pt = bottom - 1, t = bottom + 1;
        if (inward) mesh.quad(pb, bottom, t, pt);
        else mesh.quad(pb, pt, t, bottom);
    }
}

MeshData buildSphere(int slices, int stacks)
{
    MeshData mesh;
    // Builds a (stacks + 1) × (slices + 1) grid with a duplicated seam column. phi runs from the
    // top pole (y = 1) to the bottom, and on a unit sphere each position equals its normal.
    for (int j = 0; j <= stacks; ++j) {
        const float phi = kPi * j / stacks;
        for (int i = 0; i <= slices; ++i) {
            const float a = 2.0f * kPi * i / slices;
            const float n[3] = {std::sin(phi) * std::cos(a), std::cos(phi), std::sin(phi) * std::sin(a)};
            mesh.add({{n[0], n[1], n[2]}, {n[0], n[1], n[2]}, {float(i) / slices, float(j) / stacks}});
        }
    }
    const int row = slices + 1;
    for (int j = 0; j < stacks; ++j) {
        for (int i = 0; i < slices; ++i) {
            // Each vertex grid row holds slices + 1 vertices. With 24 slices, the first quad is 0,
            // 1, 26, 25.
            const unsigned a = j * row + i, b = a + 1, c = a + row + 1, d = a + row;
            mesh.quad(a, b, c, d);
        }
    }
    return mesh;
}

MeshData buildBox()
{
    MeshData mesh;
    // Each face: normal and two in-plane axes with u x v = normal.
    const float faces[6][3][3] = {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                                  {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                                  {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}};
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& f : faces) {
        unsigned first = 0;
        for (int k = 0; k < 4; ++k) {
            Vertex v{};
            for (int a = 0; a < 3; ++a) {
                // Position is half of (normal + corner along both in-plane axes), giving a cube
                // centred at the origin spanning −0.5..0.5. Corner (−1, −1) gets uv (0, 1).
                v.p[a] = 0.5f * (f[0][a] + corners[k][0] * f[1][a] + corners[k][1] * f[2][a]);
                v.n[a] = f[0][a];
            }
            v.uv[0] = (corners[k][0] + 1) * 0.5f;
            v.uv[1] = (1 - corners[k][1]) * 0.5f;
            const unsigned index = mesh.add(v);
            if (k == 0) first = index;
        }
        // Four vertices of its own per face keep the normals flat. That gives 24 vertices and 12
        // triangles in all.
        mesh.quad(first, first + 1, first + 2, first + 3);
    }
    return mesh;
}

MeshData buildShape(const json& spec)
{
    const std::string shape = spec.at("shape");
    const int slices = spec.value("slices", 24);
    MeshData mesh;
    // Sphere and box are returned directly, while the remaining shapes fill mesh. "slices"
    // defaults to 24 for every shape that uses it.
    if (shape == "sphere") return buildSphere(slices, spec.value("stacks", 16));
    if (shape == "box") return buildBox();
    if (shape == "cylinder") {
        // Unit radius from y = 0 to y = 1, with one disc on top and one at the base. The cone has
        // only the base disc.
        addWall(mesh, slices, 0.0f, 1.0f, 1.0f, 1.0f, false);
        addCap(mesh, slices, 1.0f, true);
        addCap(mesh, slices, 0.0f, false);
    } else if (shape == "cone") {
        addWall(mesh, slices, 0.0f, 1.0f, 1.0f, 0.0f, false);
        addCap(mesh, slices, 0.0f, false);
    } else if (shape == "ring") {
        // A thin torus of radius 1 about +Y, turned about the asked axis.
        const int rings = spec.value("tube", 8);
        const float tube = spec.value("thickness", 0.06f);
        for (int i = 0; i <= slices; ++i) {
            const float a = 2.0f * kPi * i / slices;
            for (int j = 0; j <= rings; ++j) {
                const float b = 2.0f * kPi * j / rings;
                // n is the tube's outward normal. The position is the point on the unit circle
                // pushed out by thickness along n.
                const float n[3] = {std::cos(b) * std::cos(a), std::sin(b), std::cos(b) * std::sin(a)};
                mesh.add({{std::cos(a) + tube * n[0], tube * n[1], std::sin(a) + tube * n[2]}, {n[0], n[1], n[2]},
                          {float(i) / slices, float(j) / rings}});
                if (i == 0 || j == 0) continue;
                // Vertices are added with i as the outer loop, so (i, j) sits at i × (rings + 1) +
                // j. With rings 8, i = 1 and j = 1 give c = 10 and quad 0, 1, 10, 9.
                const unsigned c = unsigned(i * (rings + 1) + j);
                const unsigned row = unsigned(rings + 1);
                mesh.quad(c - row - 1, c - row, c, c - 1);
            }
        }
        // Axis 1 leaves the ring about +Y. Axis 0 turns that axis to +X and axis 2 to +Z, both by
        // a quarter-turn rotation applied to positions and normals alike, so the winding is kept.
        const int axis = spec.value("axis", 1);
        for (Vertex& v : mesh.vertices) {
            for (float* xyz : {v.p, v.n}) {
                const float x = xyz[0], y = xyz[1], z = xyz[2];
                if (axis == 0) { xyz[0] = y; xyz[1] = -x; xyz[2] = z; }
                if (axis == 2) { xyz[0] = x; xyz[1] = -z; xyz[2] = y; }
            }
        }
    } else {
        throw std::runtime_error("unknown shape \"" + shape + "\"");
    }
    return mesh;
}

// Emits a text X file: positions, faces, per-vertex normals reusing the same face list, then
// texture coordinates. Each list uses commas between entries and a closing ';' after the last one,
// and numbers are written to 7 significant digits.
std::string xFileText(const MeshData& mesh)
{
    std::ostringstream out;
    out.precision(7);
    out << "xof 0303txt 0032\n";
    const size_t vertexCount = mesh.vertices.size();
    const size_t faceCount = mesh.indices.size() / 3;
    // The same face list is written twice because normals are indexed exactly like vertices.
    auto faces = [&](std::ostringstream& o) {
        o << faceCount << ";\n";
        for (size_t f = 0; f < faceCount; ++f) {
            o << "3;" << mesh.indices[f * 3] << "," << mesh.indices[f * 3 + 1] << "," << mesh.indices[f * 3 + 2]
              << ";" << (f + 1 < faceCount ? ",\n" : ";\n");
        }
    };
    out << "Mesh {\n" << vertexCount << ";\n";
    for (size_t i = 0; i < vertexCount; ++i) {
        const Vertex& v = mesh.vertices[i];
        out << v.p[0] << ";" << v.p[1] << ";" << v.p[2] << ";" << (i + 1 < vertexCount ? ",\n" : ";\n");
    }
    faces(out);
    out << "MeshNormals {\n" << vertexCount << ";\n";
    for (size_t i = 0; i < vertexCount; ++i) {
        const Vertex& v = mesh.vertices[i];
        out << v.n[0] << ";" << v.n[1] << ";" << v.n[2] << ";" << (i + 1 < vertexCount ? ",\n" : ";\n");
    }
    faces(out);
    // The leading brace closes MeshNormals. The final two close MeshTextureCoords and Mesh.
    out << "}\nMeshTextureCoords {\n" << vertexCount << ";\n";
    for (size_t i = 0; i < vertexCount; ++i) {
        const Vertex& v = mesh.vertices[i];
        out << v.uv[0] << ";" << v.uv[1] << ";" << (i + 1 < vertexCount ? ",\n" : ";\n");
    }
    out << "}\n}\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv)
{
    // A file-size limit makes a write fail, and the save then fails cleanly;
    // its signal would end the program with the file half written.
    std::signal(SIGXFSZ, SIG_IGN);
    // Exit code 2 signals misuse, distinct from 1 for a failed run.
    if (argc != 3) {
        std::fprintf(stderr, "usage: assetgen <assets.json> <resource root>\n");
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        // A missing file or malformed JSON makes parse throw, which is reported by the catch
        // below.
        const json description = json::parse(in);
        const std::filesystem::path root = argv[2];
        // The device is started before both loops and used only by writeTexture.
        if (!modelgen::startDevice()) {
            std::fprintf(stderr, "assetgen: no device\n");
            return 1;
        }
        int failures = 0;
        // Every texture is attempted and a failed one is only counted. Files named in painted
        // descriptions, such as the font, are resolved from the description's folder.
        for (const json& texture : description.at("textures")) {
            const std::filesystem::path path = root / texture.at("file").get<std::string>();
            // create_directories throws on failure, which ends the run through the catch.
            std::filesystem::create_directories(path.parent_path());
            if (!writeTexture(qe::render::RenderDevice::device, texture, path.string(),
                              std::filesystem::path(argv[1]).parent_path())) {
                std::fprintf(stderr, "assetgen: %s not written\n", path.c_str());
                ++failures;
            }
        }
        // "meshes" is optional, and an absent key gives an empty list.
        for (const json& mesh : description.value("meshes", json::array())) {
            const std::filesystem::path path = root / mesh.at("file").get<std::string>();
            std::filesystem::create_directories(path.parent_path());
            // An unknown shape throws here, stopping all remaining meshes.
            const std::string text = xFileText(buildShape(mesh));
            // A false result from the write is counted as a failure, and the loop goes on.
            if (!qe::writeFileSafely(path.string(), [&](qe::StreamBase& stream) {
                    return stream.writeExact(text.data(), text.size());
                })) {
                std::fprintf(stderr, "assetgen: %s not written\n", path.c_str());
                ++failures;
            }
        }
        modelgen::stopDevice();
        // Exits with 1 if any asset was not written, once every one has been tried.
        return failures ? 1 : 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "assetgen: %s\n", error.what());
        return 1;
    }
}
