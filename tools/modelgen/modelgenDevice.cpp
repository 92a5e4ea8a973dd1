/*
 * Creates a small windowed Direct3D 9 hardware device with a 16×16 back buffer and stores it and
 * its IDirect3D9 in the RenderDevice statics. stopDevice releases both and clears the statics, so
 * startDevice can create a device again.
 */
#include "modelgenDevice.h"

#include "d3d9.h"
#include "qeRenderDevice.h"

namespace modelgen {

using namespace d3d9;

bool startDevice()
{
    // A device that already exists is kept as it is.
    if (qe::render::RenderDevice::device) return true;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return false;
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.Windowed = TRUE;
    parameters.BackBufferWidth = 16;
    parameters.BackBufferHeight = 16;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    IDirect3DDevice9* device = nullptr;
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                 &device))) {
        // On failure the interface is released and the statics stay unset.
        d3d->Release();
        return false;
    }
    qe::render::RenderDevice::d3d = d3d;
    qe::render::RenderDevice::device = device;
    return true;
}

void stopDevice()
{
    if (qe::render::RenderDevice::device) qe::render::RenderDevice::device->Release();
    if (qe::render::RenderDevice::d3d) qe::render::RenderDevice::d3d->Release();
    qe::render::RenderDevice::device = nullptr;
    qe::render::RenderDevice::d3d = nullptr;
}

}  // namespace modelgen
