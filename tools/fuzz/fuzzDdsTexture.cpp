// libFuzzer target of the layer's DDS reader: image information, then 2D,
// cube and volume textures from the same bytes.
#include "d3d9.h"
#include "d3dx9.h"
#include "modelgenDevice.h"
#include "qeRenderDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The device is started once per process. If that fails, every input is skipped.
    static const bool started = modelgen::startDevice();
    if (!started) return 0;
    d3d9::IDirect3DDevice9* device = qe::render::RenderDevice::device;
    d3dx::D3DXIMAGE_INFO info{};
    // The image information is thrown away; only the parsing itself is exercised.
    d3dx::D3DXGetImageInfoFromFileInMemory(data, d3d9::UINT(size), &info);
    d3d9::IDirect3DTexture9* texture = nullptr;
    // The same bytes go to the 2D, cube and volume loaders in turn. Each texture is released only
    // when its creation succeeded.
    if (d3d9::SUCCEEDED(d3dx::D3DXCreateTextureFromFileInMemory(device, data, d3d9::UINT(size), &texture))) {
        texture->Release();
    }
    d3d9::IDirect3DCubeTexture9* cube = nullptr;
    if (d3d9::SUCCEEDED(d3dx::D3DXCreateCubeTextureFromFileInMemory(device, data, d3d9::UINT(size), &cube))) {
        cube->Release();
    }
    d3d9::IDirect3DVolumeTexture9* volume = nullptr;
    if (d3d9::SUCCEEDED(d3dx::D3DXCreateVolumeTextureFromFileInMemory(device, data, d3d9::UINT(size), &volume))) {
        volume->Release();
    }
    return 0;
}
