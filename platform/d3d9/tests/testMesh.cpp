// Meshes from text X files: subsets, drawing and ray intersection.
#include "d3d9TestDevice.h"
#include "d3dx9.h"

#include <cstring>
#include <string>

using namespace d3d9;
using namespace d3dx;
using d3d9::testing::readBackBuffer;

namespace {

// A square (one quad face, material 0) over the left half of clip space and a
// triangle (material 1) on the right, in the z = 0 plane.
const char* const kXFile = R"(xof 0303txt 0032
template Vector { <3D82AB5E-62DA-11cf-AB39-0020AF71E433> FLOAT x; FLOAT y; FLOAT z; }
// a comment
Frame Root {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
  Mesh Shape {
    7;
    -1.0; 1.0; 0.0;, 0.0; 1.0; 0.0;, 0.0;-1.0; 0.0;, -1.0;-1.0; 0.0;,
     0.5; 1.0; 0.0;, 1.0; 1.0; 0.0;, 1.0; 0.0; 0.0;;
    2;
    4; 0, 1, 2, 3;,
    3; 4, 5, 6;;
    MeshNormals {
      1;
      0.0; 0.0; -1.0;;
      2;
      4; 0, 0, 0, 0;,
      3; 0, 0, 0;;
    }
    MeshTextureCoords {
      7;
      0.0;0.0;, 1.0;0.0;, 1.0;1.0;, 0.0;1.0;, 0.0;0.0;, 1.0;0.0;, 1.0;1.0;;
    }
    MeshMaterialList {
      2;
      2;
      0, 1;;
      Material { 1.0;1.0;1.0;1.0;; 8.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;
        TextureFilename { "white.dds"; }
      }
      Material { 1.0;0.0;0.0;1.0;; 8.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
    }
  }
}
)";

ID3DXMesh* loadMesh(IDirect3DDevice9* device, const std::string& text, HRESULT* result = nullptr,
                    ID3DXBuffer** materials = nullptr, DWORD* materialCount = nullptr,
                    ID3DXBuffer** adjacency = nullptr)
{
    ID3DXMesh* mesh = nullptr;
    const HRESULT hr = D3DXLoadMeshFromXInMemory(text.data(), DWORD(text.size()), D3DXMESH_MANAGED, device, adjacency,
                                                 materials, nullptr, materialCount, &mesh);
    if (result) *result = hr;
    return mesh;
}

class MeshTest : public d3d9::testing::DeviceFixture {};

TEST_F(MeshTest, XFileMeshHasSubsetsMaterialsAndAdjacency)
{
    ID3DXBuffer* materials = nullptr;
    ID3DXBuffer* adjacency = nullptr;
    DWORD materialCount = 0;
    ID3DXMesh* mesh = loadMesh(device, kXFile, nullptr, &materials, &materialCount, &adjacency);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetNumFaces(), 3u);     // the quad becomes two triangles
    EXPECT_EQ(mesh->GetNumVertices(), 7u);
    EXPECT_EQ(mesh->GetFVF(), D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    EXPECT_EQ(mesh->GetNumBytesPerVertex(), 32u);
    DWORD tableSize = 0;
    mesh->GetAttributeTable(nullptr, &tableSize);
    ASSERT_EQ(tableSize, 2u);
    D3DXATTRIBUTERANGE table[2];
    mesh->GetAttributeTable(table, &tableSize);
    EXPECT_EQ(table[0].AttribId, 0u);
    EXPECT_EQ(table[0].FaceCount, 2u);
    EXPECT_EQ(table[1].AttribId, 1u);
    EXPECT_EQ(table[1].FaceStart, 2u);

    ASSERT_EQ(materialCount, 2u);
    ASSERT_NE(materials, nullptr);
    const auto* records = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
    EXPECT_STREQ(records[0].pTextureFilename, "white.dds");
    EXPECT_EQ(records[1].pTextureFilename, nullptr);
    EXPECT_EQ(records[1].MatD3D.Diffuse.g, 0.0f);
    EXPECT_EQ(records[0].MatD3D.Power, 8.0f);

    // The two halves of the quad share their diagonal.
    ASSERT_NE(adjacency, nullptr);
    const auto* neighbours = static_cast<const DWORD*>(adjacency->GetBufferPointer());
    int shared = 0;
    for (int i = 0; i < 6; ++i) shared += neighbours[i] != 0xFFFFFFFF;
    EXPECT_EQ(shared, 2);
    EXPECT_EQ(neighbours[6] & neighbours[7] & neighbours[8], 0xFFFFFFFFu);
    adjacency->Release();
    materials->Release();
    mesh->Release();
}

TEST_F(MeshTest, DrawSubsetDrawsOnlyThatAttribute)
{
    ID3DXMesh* mesh = loadMesh(device, kXFile);
    ASSERT_NE(mesh, nullptr);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(mesh->DrawSubset(0), D3D_OK);
    std::vector<D3DCOLOR> pixels = readBackBuffer(device);
    EXPECT_EQ(pixels[16 * 32 + 8], 0xFFFFFFFFu);  // left half: the square
    EXPECT_EQ(pixels[4 * 32 + 28], 0xFF000000u);  // the triangle is subset 1
    mesh->DrawSubset(1);
    pixels = readBackBuffer(device);
    EXPECT_EQ(pixels[2 * 32 + 29], 0xFFFFFFFFu);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    mesh->Release();
}

TEST_F(MeshTest, IntersectFindsTheNearestFaceAndDistance)
{
    ID3DXMesh* mesh = loadMesh(device, kXFile);
    ASSERT_NE(mesh, nullptr);
    struct Case {
        D3DXVECTOR3 origin, direction;
        BOOL hit;
        DWORD face;
        float distance;
    };
    const Case cases[] = {
        {{-0.5f, 0.5f, -5.0f}, {0, 0, 1}, TRUE, 0, 5.0f},
        {{-0.5f, -0.5f, -5.0f}, {0, 0, 1}, TRUE, 1, 5.0f},
        {{-0.5f, 0.5f, -5.0f}, {0, 0, 2}, TRUE, 0, 2.5f},   // distance in direction lengths
        {{0.9f, 0.9f, 3.0f}, {0, 0, -1}, TRUE, 2, 3.0f},    // from behind
        {{0.5f, -0.5f, -5.0f}, {0, 0, 1}, FALSE, 0, 0.0f},  // between the shapes
        {{-0.5f, 0.5f, 5.0f}, {0, 0, 1}, FALSE, 0, 0.0f},   // pointing away
    };
    for (const Case& c : cases) {
        BOOL hit = -1;
        DWORD face = 99, count = 0;
        float u = -1, v = -1, distance = -1;
        ID3DXBuffer* all = nullptr;
        ASSERT_EQ(D3DXIntersect(mesh, &c.origin, &c.direction, &hit, &face, &u, &v, &distance, &all, &count), D3D_OK);
        EXPECT_EQ(hit, c.hit) << c.origin.x << "," << c.origin.y;
        if (!c.hit) {
            EXPECT_EQ(count, 0u);
            continue;
        }
        EXPECT_EQ(face, c.face);
        EXPECT_FLOAT_EQ(distance, c.distance);
        EXPECT_GE(u, 0.0f);
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(u + v, 1.0f);
        EXPECT_EQ(count, 1u);
        ASSERT_NE(all, nullptr);
        EXPECT_EQ(static_cast<const D3DXINTERSECTINFO*>(all->GetBufferPointer())->FaceIndex, c.face);
        all->Release();
    }
    mesh->Release();
}

TEST_F(MeshTest, BadXDataIsRefused)
{
    const std::string good = kXFile;
    const std::string cases[] = {
        "",
        "xof 0303bin 0032",
        good.substr(0, good.size() / 2),
        [&] {  // a face corner past the vertex list
            std::string text = good;
            text.replace(text.find("3; 4, 5, 6;;"), 12, "3; 4, 5, 9;;");
            return text;
        }(),
        [&] {  // a corner index that fits only when cut to 32 bits
            std::string text = good;
            text.replace(text.find("3; 4, 5, 6;;"), 12, "3; 4, 5, 4294967302;;");
            return text;
        }(),
        [&] {  // a vertex count larger than the data
            std::string text = good;
            text.replace(text.find("    7;\n"), 7, "    70000000;\n");
            return text;
        }(),
        "xof 0303txt 0032\nHeader { 1; 0; 1; }\n",  // no mesh
        // a NUL byte inside a block: the text ends there (it used to stall the reader)
        std::string("xof 0303txt 0032\nUnknown { a\0b }\n", 33),
        [] {  // frames nested without end
            std::string text = "xof 0303txt 0032\n";
            for (int i = 0; i < 200000; ++i) text += "Frame{";
            return text;
        }(),
    };
    for (const std::string& text : cases) {
        HRESULT result = D3D_OK;
        EXPECT_EQ(loadMesh(device, text, &result), nullptr);
        EXPECT_EQ(result, D3DXERR_INVALIDDATA) << text.size();
    }
}

TEST_F(MeshTest, CreatedMeshIsFilledThroughItsBuffers)
{
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 32, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TANGENT, 0},
        {0, 48, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 1},
        D3DDECL_END(),
    };
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(D3DXCreateMesh(2, 4, D3DXMESH_MANAGED | D3DXMESH_32BIT, elements, device, &mesh), D3D_OK);
    EXPECT_EQ(mesh->GetNumBytesPerVertex(), 56u);
    void* data = nullptr;
    ASSERT_EQ(mesh->LockIndexBuffer(0, &data), D3D_OK);
    const DWORD indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(data, indices, sizeof indices);
    mesh->UnlockIndexBuffer();
    ASSERT_EQ(mesh->LockVertexBuffer(0, &data), D3D_OK);
    const float corners[4][3] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (int i = 0; i < 4; ++i) std::memcpy(static_cast<BYTE*>(data) + i * 56, corners[i], 12);
    mesh->UnlockVertexBuffer();
    const D3DXVECTOR3 origin(0.25f, 0.75f, 0), direction(0, 0, 1);
    BOOL hit = FALSE;
    float distance = 0;
    D3DXIntersect(mesh, &origin, &direction, &hit, nullptr, nullptr, nullptr, &distance, nullptr, nullptr);
    EXPECT_TRUE(hit);
    EXPECT_FLOAT_EQ(distance, 1.0f);
    mesh->Release();
    EXPECT_EQ(D3DXCreateMesh(2, 70000, D3DXMESH_MANAGED, elements, device, &mesh), D3DERR_INVALIDCALL);
}

}  // namespace

namespace {

TEST_F(MeshTest, MinimalMeshWithoutChildrenLoads)
{
    // Positions only, the file ending right after the faces.
    ID3DXMesh* mesh = loadMesh(device, "xof 0303txt 0032\nMesh{3;0;0;0;,9;0;0;,0;9;0;;1;3;0,1,2;;}");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetNumFaces(), 1u);
    EXPECT_EQ(mesh->GetFVF(), D3DFVF_XYZ);
    mesh->Release();
}

// As other programs write them: a material declared at the top and referred
// to by name, and two meshes in frames that move them apart.
const char* const kTwoMeshFile = R"(xof 0303txt 0032
Material Red { 1.0;0.0;0.0;1.0;; 4.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; TextureFilename { "red.dds"; } }
Frame Left {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, -10,0,0,1;; }
  Mesh A {
    3; 0;0;0;, 1;0;0;, 0;1;0;;
    1; 3; 0,1,2;;
    MeshMaterialList { 1; 1; 0;; { Red } }
  }
}
Frame Right {
  FrameTransformMatrix { 2,0,0,0, 0,2,0,0, 0,0,2,0, 10,0,0,1;; }
  Frame Up {
    FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,5,0,1;; }
    Mesh B {
      3; 0;0;0;, 1;0;0;, 0;1;0;;
      1; 3; 0,1,2;;
      MeshMaterialList { 1; 1; 0;; Material { 0.0;0.0;1.0;1.0;; 4.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; } }
    }
  }
}
)";

TEST_F(MeshTest, NamedMaterialsAndEveryMeshOfTheFileAreLoaded)
{
    ID3DXBuffer* materials = nullptr;
    DWORD materialCount = 0;
    HRESULT result = E_FAIL;
    ID3DXMesh* mesh = loadMesh(device, kTwoMeshFile, &result, &materials, &materialCount);
    ASSERT_EQ(result, D3D_OK);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetNumFaces(), 2u);
    EXPECT_EQ(mesh->GetNumVertices(), 6u);
    ASSERT_EQ(materialCount, 2u);
    const auto* table = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
    EXPECT_EQ(table[0].MatD3D.Diffuse.r, 1.0f);  // the reference resolved to "Red"
    EXPECT_EQ(table[0].MatD3D.Diffuse.b, 0.0f);
    ASSERT_NE(table[0].pTextureFilename, nullptr);
    EXPECT_STREQ(table[0].pTextureFilename, "red.dds");
    EXPECT_EQ(table[1].MatD3D.Diffuse.b, 1.0f);

    // Each mesh where its frames put it: A at x - 10; B scaled by 2, moved up
    // 5 inside the frame and then 10 to the right (child x parent).
    void* data = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
    const auto* positions = static_cast<const float*>(data);
    const DWORD stride = mesh->GetNumBytesPerVertex() / 4;
    const float expected[6][2] = {{-10, 0}, {-9, 0}, {-10, 1}, {10, 10}, {12, 10}, {10, 12}};
    for (int v = 0; v < 6; ++v) {
        EXPECT_FLOAT_EQ(positions[v * stride + 0], expected[v][0]) << v;
        EXPECT_FLOAT_EQ(positions[v * stride + 1], expected[v][1]) << v;
    }
    mesh->UnlockVertexBuffer();
    DWORD* attributes = nullptr;
    ASSERT_EQ(mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes), D3D_OK);
    EXPECT_EQ(attributes[0], 0u);
    EXPECT_EQ(attributes[1], 1u);
    mesh->UnlockAttributeBuffer();
    materials->Release();
    mesh->Release();
}

// A slanted triangle on the plane x + y = 1 with its normal, in a frame that
// stretches y four times; and a triangle at the top with no normals at all,
// clockwise seen from -z.
const char* const kNormalsFile = R"(xof 0303txt 0032
Frame Tall {
  FrameTransformMatrix { 1,0,0,0, 0,4,0,0, 0,0,1,0, 0,0,0,1;; }
  Mesh Slant {
    3; 1;0;0;, 0;1;0;, 0;1;1;;
    1; 3; 0,1,2;;
    MeshNormals { 1; 0.70710678;0.70710678;0.0;; 1; 3; 0,0,0;; }
  }
}
Mesh Bare {
  3; 0;1;0;, 1;0;0;, -1;0;0;;
  1; 3; 0,1,2;;
}
)";

TEST_F(MeshTest, NormalsStayAtRightAnglesUnderScaleAndSurviveAMergeWithAMeshWithoutThem)
{
    ID3DXMesh* mesh = loadMesh(device, kNormalsFile);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetFVF(), D3DFVF_XYZ | D3DFVF_NORMAL);
    void* data = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
    const auto* vertices = static_cast<const float*>(data);
    // The stretched plane is x + y / 4 = 1: its normal leans towards x, not y.
    // The bare triangle faces -z, its front side.
    const float expected[2][3] = {{0.9701425f, 0.2425356f, 0.0f}, {0.0f, 0.0f, -1.0f}};
    for (int v = 0; v < 6; ++v) {
        const float* normal = vertices + v * 6 + 3;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(normal[c], expected[v / 3][c], 1e-5f) << "vertex " << v;
    }
    mesh->UnlockVertexBuffer();
    mesh->Release();
}

}  // namespace
