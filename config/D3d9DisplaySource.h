// Display modes and the pixel-shader version through the Direct3D 9 layer.
#pragma once

#include "cfgRenderDevice.h"

#include "d3d9Types.h"

class D3d9DisplaySource : public qe::DisplaySource {
public:
    ~D3d9DisplaySource() override;

    bool createDirect3D() override;
    qe::DeviceResult createDevice(QWidget* window, bool multithreaded) override;
    // Reads the capabilities taken at createDevice; it is 0 before a device exists or after
    // release.
    unsigned pixelShaderVersion() const override { return caps_.PixelShaderVersion; }
    std::vector<qe::DisplayMode> adapterModes() const override;
    void release() override;

private:
    d3d9::IDirect3D9* direct3D_ = nullptr;
    d3d9::IDirect3DDevice9* device_ = nullptr;
    d3d9::D3DPRESENT_PARAMETERS present_{};
    d3d9::D3DCAPS9 caps_{};
    // Creation flags of the attempt that succeeded, including the multithreaded flag when it was
    // asked for.
    d3d9::DWORD behaviourFlags_ = 0;
};
