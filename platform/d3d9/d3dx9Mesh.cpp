// ID3DXMesh and ray intersection.
#include "d3d9Internal.h"
#include "d3d9Trace.h"
#include "d3dx9.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace d3dx {

using namespace d3d9;

// --- the mesh container ---------------------------------------------------

namespace {

// Bytes per vertex of stream 0: the end of its furthest element.
DWORD streamZeroStride(const D3DVERTEXELEMENT9* declaration)
{
    static const UINT typeSizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8, 0};
    DWORD stride = 0;
    // Element sizes are indexed by D3DDECLTYPE value, and types outside the table are skipped.
    // Elements of other streams do not count, and the loop stops at the end marker's stream 0xFF.
    // Example: a 12-byte FLOAT3 at offset 0 and a FLOAT2 at offset 12 give a stride of 20 in
    // either element order.
    for (const D3DVERTEXELEMENT9* e = declaration; e->Stream != 0xFF; ++e)
        if (e->Stream == 0 && e->Type < 18) stride = std::max<DWORD>(stride, e->Offset + typeSizes[e->Type]);
    return stride;
}

}  // namespace

// Adopts the three buffer references it is given without adding to them, and releases them in the
// destructor. Only the device gets an extra reference. Every face starts with attribute 0.
ID3DXMesh::ID3DXMesh(IDirect3DDevice9* device, DWORD faces, DWORD vertices, DWORD options,
                     const D3DVERTEXELEMENT9* declaration, DWORD fvf, IDirect3DVertexBuffer9* vertexBuffer,
                     IDirect3DIndexBuffer9* indexBuffer, IDirect3DVertexDeclaration9* vertexDeclaration)
    : device_(device), faces_(faces), vertices_(vertices), options_(options), fvf_(fvf),
      stride_(streamZeroStride(declaration)), vertexBuffer_(vertexBuffer), indexBuffer_(indexBuffer),
      vertexDeclaration_(vertexDeclaration), attributes_(faces, 0)
{
    device_->AddRef();
    // Keeps a copy of the declaration, end marker included, for GetDeclaration.
    for (const D3DVERTEXELEMENT9* e = declaration; e->Stream != 0xFF; ++e) declaration_.push_back(*e);
    declaration_.push_back(D3DDECL_END());
}

ID3DXMesh::~ID3DXMesh()
{
    vertexBuffer_->Release();
    indexBuffer_->Release();
    vertexDeclaration_->Release();
    device_->Release();
}

// The caller's array must hold every element plus the end marker. D3DXIntersect passes
// MAXD3DDECLLENGTH + 1 entries.
HRESULT ID3DXMesh::GetDeclaration(D3DVERTEXELEMENT9* declaration)
{
    if (!declaration) return D3DERR_INVALIDCALL;
    std::copy(declaration_.begin(), declaration_.end(), declaration);
    return D3D_OK;
}

// GetDevice, GetVertexBuffer and GetIndexBuffer each add a reference that the caller must release.
HRESULT ID3DXMesh::GetDevice(IDirect3DDevice9** device)
{
    if (!device) return D3DERR_INVALIDCALL;
    *device = device_;
    device_->AddRef();
    return D3D_OK;
}

HRESULT ID3DXMesh::GetVertexBuffer(IDirect3DVertexBuffer9** buffer)
{
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = vertexBuffer_;
    vertexBuffer_->AddRef();
    return D3D_OK;
}

HRESULT ID3DXMesh::GetIndexBuffer(IDirect3DIndexBuffer9** buffer)
{
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = indexBuffer_;
    indexBuffer_->AddRef();
    return D3D_OK;
}

// Offset 0 with size 0 locks the whole buffer.
HRESULT ID3DXMesh::LockVertexBuffer(DWORD flags, void** data) { return vertexBuffer_->Lock(0, 0, data, flags); }
HRESULT ID3DXMesh::UnlockVertexBuffer() { return vertexBuffer_->Unlock(); }
HRESULT ID3DXMesh::LockIndexBuffer(DWORD flags, void** data) { return indexBuffer_->Lock(0, 0, data, flags); }
HRESULT ID3DXMesh::UnlockIndexBuffer() { return indexBuffer_->Unlock(); }

// Hands out the mesh's own per-face attribute array, one DWORD per face. Flags are ignored and
// nothing is locked, so writes take effect at once.
HRESULT ID3DXMesh::LockAttributeBuffer(DWORD, DWORD** data)
{
    if (!data) return D3DERR_INVALIDCALL;
    *data = attributes_.data();
    return D3D_OK;
}

// This also drops any table from SetAttributeTable, so DrawSubset uses per-face runs until a new
// table is set.
HRESULT ID3DXMesh::UnlockAttributeBuffer()
{
    table_.clear();  // the ranges are worked out again from the new attributes
    return D3D_OK;
}

// Call with table null to learn the count, then again with an array that large. At most *size
// entries are copied, and *size is set to the full count.
HRESULT ID3DXMesh::GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size)
{
    if (!size) return D3DERR_INVALIDCALL;
    if (table) std::copy(table_.begin(), table_.begin() + std::min<size_t>(*size, table_.size()), table);
    *size = DWORD(table_.size());
    return D3D_OK;
}

HRESULT ID3DXMesh::SetAttributeTable(const D3DXATTRIBUTERANGE* table, DWORD size)
{
    if (!table && size) return D3DERR_INVALIDCALL;
    for (DWORD i = 0; i < size; ++i) {
        // Each range must lie within the mesh's faces and vertices. One bad range rejects the
        // whole table and keeps the old one.
        if (table[i].FaceStart + table[i].FaceCount > faces_ || table[i].VertexStart + table[i].VertexCount > vertices_)
            return D3DERR_INVALIDCALL;
    }
    table_.assign(table, table + size);
    return D3D_OK;
}

HRESULT ID3DXMesh::DrawSubset(DWORD attributeId)
{
    trace::record("DrawSubset(%u)", attributeId);
    std::vector<D3DXATTRIBUTERANGE> runs;
    if (table_.empty()) {
        // No table: the faces' own attribute runs.
        for (DWORD face = 0; face < faces_;) {
            DWORD end = face;
            while (end < faces_ && attributes_[end] == attributes_[face]) ++end;
            runs.push_back({attributes_[face], face, end - face, 0, vertices_});
            face = end;
        }
    }
    const std::vector<D3DXATTRIBUTERANGE>& ranges = table_.empty() ? runs : table_;
    // Stream 0 is bound at the stride worked out from the declaration. A mesh with an FVF draws
    // through it; others draw through the declaration.
    device_->SetStreamSource(0, vertexBuffer_, 0, stride_);
    device_->SetIndices(indexBuffer_);
    if (fvf_) device_->SetFVF(fvf_);
    else device_->SetVertexDeclaration(vertexDeclaration_);
    HRESULT result = D3D_OK;
    for (const D3DXATTRIBUTERANGE& range : ranges) {
        if (range.AttribId != attributeId || range.FaceCount == 0) continue;
        // Faces are index triples, so a range starts at index FaceStart * 3 and draws FaceCount
        // triangles. The last failing draw's result is returned.
        const HRESULT drawn = device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, range.VertexStart, range.VertexCount,
                                                           range.FaceStart * 3, range.FaceCount);
        if (FAILED(drawn)) result = drawn;
    }
    return result;
}

HRESULT D3DXCreateMesh(DWORD faces, DWORD vertices, DWORD options, const D3DVERTEXELEMENT9* declaration,
                       IDirect3DDevice9* device, ID3DXMesh** mesh)
{
    trace::record("D3DXCreateMesh(%u, %u, 0x%x)", faces, vertices, options);
    if (!mesh || !device || !declaration || faces == 0 || vertices == 0) return D3DERR_INVALIDCALL;
    *mesh = nullptr;
    // 16-bit indices reach only 0..65535, so without D3DXMESH_32BIT a mesh holds at most 65536
    // vertices.
    if (!(options & D3DXMESH_32BIT) && vertices > 65536) return D3DERR_INVALIDCALL;
    IDirect3DVertexDeclaration9* vertexDeclaration = nullptr;
    if (FAILED(device->CreateVertexDeclaration(declaration, &vertexDeclaration))) return D3DERR_INVALIDCALL;
    const UINT stride = streamZeroStride(declaration);
    // D3DXMESH_SYSTEMMEM counts only when all of its bits are set; otherwise the buffers are
    // managed.
    const D3DPOOL pool = (options & D3DXMESH_SYSTEMMEM) == D3DXMESH_SYSTEMMEM ? D3DPOOL_SYSTEMMEM : D3DPOOL_MANAGED;
    const size_t vertexBytes = size_t(stride) * vertices;
    // Three indices per face at 2 or 4 bytes each: 100 faces with 16-bit indices need 600 bytes.
    const size_t indexBytes = size_t(faces) * 3 * ((options & D3DXMESH_32BIT) ? 4 : 2);
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    // A stride of zero (no stream 0 elements), a buffer over 256 MiB, or a failed creation all
    // report E_OUTOFMEMORY, after releasing what was created.
    if (stride == 0 || vertexBytes > (256u << 20) || indexBytes > (256u << 20) ||
        FAILED(device->CreateVertexBuffer(UINT(vertexBytes), 0, 0, pool, &vertexBuffer, nullptr)) ||
        FAILED(device->CreateIndexBuffer(UINT(indexBytes), 0, (options & D3DXMESH_32BIT) ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                         pool, &indexBuffer, nullptr))) {
        if (vertexBuffer) vertexBuffer->Release();
        vertexDeclaration->Release();
        return E_OUTOFMEMORY;
    }
    *mesh = new ID3DXMesh(device, faces, vertices, options, declaration, 0, vertexBuffer, indexBuffer,
                          vertexDeclaration);
    return D3D_OK;
}

HRESULT D3DXCreateMeshFVF(DWORD faces, DWORD vertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** mesh)
{
    std::vector<D3DVERTEXELEMENT9> elements = detail::elementsFromFvf(fvf);
    elements.push_back(D3DDECL_END());
    const HRESULT result = D3DXCreateMesh(faces, vertices, options, elements.data(), device, mesh);
    if (SUCCEEDED(result)) {
        // Keep drawing through the FVF, as the mesh was asked for.
        ID3DXMesh* created = *mesh;
        IDirect3DVertexBuffer9* vb;
        IDirect3DIndexBuffer9* ib;
        // The first mesh only supplies the buffers. These calls add references that the new mesh
        // adopts, so releasing the first mesh leaves the buffers alive while its declaration goes
        // with it.
        created->GetVertexBuffer(&vb);
        created->GetIndexBuffer(&ib);
        IDirect3DVertexDeclaration9* declaration = nullptr;
        device->CreateVertexDeclaration(elements.data(), &declaration);
        *mesh = new ID3DXMesh(device, faces, vertices, options, elements.data(), fvf, vb, ib, declaration);
        created->Release();
    }
    return result;
}

// --- intersection ---------------------------------------------------------

HRESULT D3DXIntersect(ID3DXMesh* mesh, const D3DXVECTOR3* rayPosition, const D3DXVECTOR3* rayDirection, BOOL* hit,
                      DWORD* faceIndex, float* u, float* v, float* distance, ID3DXBuffer** allHits,
                      DWORD* hitCount)
{
    if (!mesh || !rayPosition || !rayDirection || !hit) return D3DERR_INVALIDCALL;
    *hit = FALSE;
    if (allHits) *allHits = nullptr;
    if (hitCount) *hitCount = 0;
    // Room for the longest declaration plus its end marker.
    D3DVERTEXELEMENT9 declaration[MAXD3DDECLLENGTH + 1];
    mesh->GetDeclaration(declaration);
    int positionOffset = -1;
    for (const D3DVERTEXELEMENT9* e = declaration; e->Stream != 0xFF; ++e) {
        // Only a FLOAT3 position in stream 0 with usage index 0 is usable. If several match, the
        // last wins. A mesh without one is refused.
        if (e->Stream == 0 && e->Usage == D3DDECLUSAGE_POSITION && e->UsageIndex == 0 && e->Type == D3DDECLTYPE_FLOAT3)
            positionOffset = e->Offset;
    }
    if (positionOffset < 0) return D3DERR_INVALIDCALL;
    void* vertexData = nullptr;
    void* indexData = nullptr;
    if (FAILED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &vertexData))) return D3DERR_INVALIDCALL;
    if (FAILED(mesh->LockIndexBuffer(D3DLOCK_READONLY, &indexData))) {
        mesh->UnlockVertexBuffer();
        return D3DERR_INVALIDCALL;
    }
    // Positions are copied out of the raw vertex bytes at stride and offset with memcpy, so no
    // alignment is assumed.
    const DWORD stride = mesh->GetNumBytesPerVertex();
    const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
    const DWORD vertexCount = mesh->GetNumVertices();
    const auto position = [&](DWORD index, float out[3]) {
        std::memcpy(out, static_cast<const BYTE*>(vertexData) + size_t(index) * stride + positionOffset, 12);
    };
    const float* o = &rayPosition->x;
    const float* d = &rayDirection->x;
    std::vector<D3DXINTERSECTINFO> hits;
    for (DWORD face = 0; face < mesh->GetNumFaces(); ++face) {
        DWORD index[3];
        for (int c = 0; c < 3; ++c) {
            index[c] = wide ? static_cast<const DWORD*>(indexData)[size_t(face) * 3 + c]
                            : static_cast<const WORD*>(indexData)[size_t(face) * 3 + c];
        }
        // Faces with an index past the vertex count are skipped.
        if (index[0] >= vertexCount || index[1] >= vertexCount || index[2] >= vertexCount) continue;
        float p0[3], p1[3], p2[3];
        position(index[0], p0);
        position(index[1], p1);
        position(index[2], p2);
        // Moller-Trumbore: hit = p0 + u (p1 - p0) + v (p2 - p0) = o + t d.
        const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        const float pv[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
        const float det = e1[0] * pv[0] + e1[1] * pv[1] + e1[2] * pv[2];
        // A near-zero determinant means the ray is parallel to the triangle's plane. Using the
        // absolute value lets both windings be hit, with no back-face culling.
        if (std::fabs(det) < 1e-12f) continue;
        const float inv = 1.0f / det;
        const float tv[3] = {o[0] - p0[0], o[1] - p0[1], o[2] - p0[2]};
        const float bu = (tv[0] * pv[0] + tv[1] * pv[1] + tv[2] * pv[2]) * inv;
        // bu and bv are the barycentric weights of p1 and p2. The point is inside only if both are
        // non-negative and sum to at most 1, with edges counted as inside.
        if (bu < 0.0f || bu > 1.0f) continue;
        const float qv[3] = {tv[1] * e1[2] - tv[2] * e1[1], tv[2] * e1[0] - tv[0] * e1[2], tv[0] * e1[1] - tv[1] * e1[0]};
        const float bv = (d[0] * qv[0] + d[1] * qv[1] + d[2] * qv[2]) * inv;
        if (bv < 0.0f || bu + bv > 1.0f) continue;
        const float t = (e2[0] * qv[0] + e2[1] * qv[1] + e2[2] * qv[2]) * inv;
        // t is in multiples of rayDirection's length, so it equals the distance only for a unit
        // direction. Hits behind the origin are dropped.
        if (t < 0.0f) continue;
        hits.push_back({face, bu, bv, t});
    }
    mesh->UnlockIndexBuffer();
    mesh->UnlockVertexBuffer();
    if (hits.empty()) return D3D_OK;
    // Picks the nearest hit by t. On a tie the lowest face index wins, because min_element keeps
    // the first.
    const auto nearest = std::min_element(hits.begin(), hits.end(),
                                          [](const D3DXINTERSECTINFO& a, const D3DXINTERSECTINFO& b) { return a.Dist < b.Dist; });
    *hit = TRUE;
    if (faceIndex) *faceIndex = nearest->FaceIndex;
    if (u) *u = nearest->U;
    if (v) *v = nearest->V;
    if (distance) *distance = nearest->Dist;
    if (hitCount) *hitCount = DWORD(hits.size());
    // allHits gets every hit in face order, not sorted by distance, in a new buffer the caller
    // owns.
    if (allHits) {
        *allHits = new ID3DXBuffer(hits.size() * sizeof(D3DXINTERSECTINFO));
        std::memcpy((*allHits)->GetBufferPointer(), hits.data(), hits.size() * sizeof(D3DXINTERSECTINFO));
    }
    return D3D_OK;
}

}  // namespace d3dx
