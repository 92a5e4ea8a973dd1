// Display modes and shader capability from Qt, for platforms without a
// Direct3D layer: the modes are the screens' current sizes; pixel shader 3
// when an OpenGL 3.3 core context can be made.
#pragma once

#include "qe/qeRenderDevice.h"

class QtDisplaySource : public qe::DisplaySource {
public:
    bool createDirect3D() override;
    bool createDevice(QWidget* window, bool multithreaded) override;
    unsigned pixelShaderVersion() const override { return pixelShaderVersion_; }
    std::vector<qe::DisplayMode> adapterModes() const override;
    void release() override;

private:
    bool created_ = false;
    unsigned pixelShaderVersion_ = 0;
};
