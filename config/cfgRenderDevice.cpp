/*
 * RenderDevice owns a DisplaySource and tracks what has been created. create releases first, then
 * creates the graphics object, then the device, then caches the pixel-shader major version.
 */
#include "cfgRenderDevice.h"

#include "cfgDebug.h"

namespace qe::inline config {

RenderDevice::RenderDevice(std::unique_ptr<DisplaySource> source) : source_(std::move(source)) {}

RenderDevice::~RenderDevice()
{
    release();
}

void RenderDevice::release()
{
    // The source is told to release only when something was created, so repeated calls are
    // harmless.
    if (source_ && (direct3D_ || device_)) {
        source_->release();
    }
    direct3D_ = false;
    device_ = false;
    pixelShaderMajor_ = 0;
}

bool RenderDevice::create(QWidget* window, bool multithreaded)
{
    release();
    if (!source_ || !source_->createDirect3D()) {
        QE_CONFIG_FAIL("Direct3Dオブジェクトの生成に失敗");
        return false;
    }
    direct3D_ = true;
    switch (source_->createDevice(window, multithreaded)) {
    case DeviceResult::Created:
        break;
    case DeviceResult::NoDisplayMode:
        return false;  // no report: the page falls back without one
    case DeviceResult::Failed:
        QE_CONFIG_FAIL("Direct3Dデバイスの生成に失敗");
        return false;
    }
    device_ = true;
    // Example: a version word of 0x0300 gives (0x0300 >> 8) & 0xFF = 3.
    pixelShaderMajor_ = static_cast<int>((source_->pixelShaderVersion() >> 8) & 0xFF);
    return true;
}

std::vector<DisplayMode> RenderDevice::adapterModes() const
{
    if (!direct3D_) {
        return {};
    }
    return source_->adapterModes();
}

}  // namespace qe::config
