// The graphics device object of the configuration program: enough of a device
// to enumerate the adapter's display modes and read the pixel-shader version.
// The platform is reached through a DisplaySource; tests inject fakes.
#pragma once

#include <memory>
#include <vector>

class QWidget;

namespace qe::inline config {

struct DisplayMode {
    int width = 0;
    int height = 0;
    int refreshRate = 0;
};

enum class DeviceResult {
    Created,
    NoDisplayMode,  // the current display mode could not be read: nothing tried
    Failed,         // every kind of device failed
};

class DisplaySource {
public:
    virtual ~DisplaySource() = default;
    // Creates the graphics object; false when there is none.
    virtual bool createDirect3D() = 0;
    // Creates a windowed device on the window (hardware first, then the
    // fallbacks) in the format of the current display mode.
    virtual DeviceResult createDevice(QWidget* window, bool multithreaded) = 0;
    // Pixel-shader version word of the device: major in bits 8 to 15.
    virtual unsigned pixelShaderVersion() const = 0;
    // Modes of adapter 0 in the desktop format, in enumeration order.
    virtual std::vector<DisplayMode> adapterModes() const = 0;
    virtual void release() = 0;
};

class RenderDevice {
public:
    explicit RenderDevice(std::unique_ptr<DisplaySource> source);
    ~RenderDevice();
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    bool create(QWidget* window, bool multithreaded);

    bool hasDirect3D() const { return direct3D_; }
    int pixelShaderMajor() const { return pixelShaderMajor_; }
    // Empty without a graphics object.
    std::vector<DisplayMode> adapterModes() const;

private:
    void release();

    std::unique_ptr<DisplaySource> source_;
    bool direct3D_ = false;
    bool device_ = false;
    int pixelShaderMajor_ = 0;
};

}  // namespace qe::config
