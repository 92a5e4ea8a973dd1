// libFuzzer target of the layer's text X-file reader (the unit meshes of the
// debug primitives are read with it).
#include "d3d9.h"
#include "d3dx9.h"
#include "modelgenDevice.h"
#include "qeRenderDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = modelgen::startDevice();
    if (!started) return 0;
    d3dx::ID3DXMesh* mesh = nullptr;
    d3dx::ID3DXBuffer* materials = nullptr;
    d3dx::ID3DXBuffer* adjacency = nullptr;
    d3d9::DWORD materialCount = 0;
    if (d3d9::SUCCEEDED(d3dx::D3DXLoadMeshFromXInMemory(data, d3d9::DWORD(size), d3dx::D3DXMESH_MANAGED,
                                                        qe::render::RenderDevice::device, &adjacency, &materials,
                                                        nullptr, &materialCount, &mesh))) {
        mesh->Release();
    }
    if (materials) materials->Release();
    if (adjacency) adjacency->Release();
    return 0;
}
