/*
 * Wraps Direct3D 9 for the configuration program, and createDirect3D must run first. After it,
 * adapterModes lists the adapter's modes, and createDevice makes a device only to read the
 * capabilities that pixelShaderVersion reports. release drops both objects and clears the stored
 * state; createDirect3D and the destructor run it too.
 */
#include "D3d9DisplaySource.h"

#include "d3d9.h"

using namespace d3d9;

D3d9DisplaySource::~D3d9DisplaySource()
{
    release();
}

bool D3d9DisplaySource::createDirect3D()
{
    // Releasing first lets a second call start over without keeping an earlier object or device.
    release();
    direct3D_ = Direct3DCreate9(D3D_SDK_VERSION);
    return direct3D_ != nullptr;
}

// The device is only asked for its capabilities: it gets no window, so no
// surface of the graphics layer is put on the dialog's own window.
qe::DeviceResult D3d9DisplaySource::createDevice(QWidget*, bool multithreaded)
{
    if (!direct3D_) {
        return qe::DeviceResult::Failed;
    }
    D3DDISPLAYMODE mode{};
    if (FAILED(direct3D_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) {
        return qe::DeviceResult::NoDisplayMode;
    }
    present_ = D3DPRESENT_PARAMETERS{};
    present_.Windowed = TRUE;
    // The back buffer takes the current desktop format, so the device matches what the adapter
    // already shows.
    present_.BackBufferFormat = mode.Format;
    present_.BackBufferCount = 1;
    present_.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present_.EnableAutoDepthStencil = TRUE;
    present_.AutoDepthStencilFormat = D3DFMT_D24S8;
    present_.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;

    struct Attempt {
        D3DDEVTYPE type;
        DWORD flags;
    };
    // Tried in order and the first success wins: hardware with mixed vertex processing, hardware
    // with software vertex processing, then the reference device.
    const Attempt attempts[] = {
        {D3DDEVTYPE_HAL, D3DCREATE_MIXED_VERTEXPROCESSING},
        {D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
        {D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
    };
    for (const Attempt& attempt : attempts) {
        const DWORD flags = attempt.flags | (multithreaded ? D3DCREATE_MULTITHREADED : 0);
        // Each attempt gets a fresh copy, since CreateDevice may write into the parameters; only
        // the successful copy is kept.
        D3DPRESENT_PARAMETERS present = present_;
        if (SUCCEEDED(direct3D_->CreateDevice(D3DADAPTER_DEFAULT, attempt.type, nullptr, flags, &present, &device_))) {
            present_ = present;
            behaviourFlags_ = flags;
            break;
        }
        device_ = nullptr;
    }
    if (!device_) {
        return qe::DeviceResult::Failed;
    }
    device_->GetDeviceCaps(&caps_);
    return qe::DeviceResult::Created;
}

std::vector<qe::DisplayMode> D3d9DisplaySource::adapterModes() const
{
    std::vector<qe::DisplayMode> modes;
    if (!direct3D_) {
        return modes;
    }
    // Only modes in the 32-bit X8R8G8B8 format are listed; a mode that fails to enumerate is
    // skipped rather than ending the list.
    const UINT count = direct3D_->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8);
    for (UINT index = 0; index < count; ++index) {
        D3DDISPLAYMODE mode{};
        if (SUCCEEDED(direct3D_->EnumAdapterModes(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8, index, &mode))) {
            modes.push_back({static_cast<int>(mode.Width), static_cast<int>(mode.Height),
                             static_cast<int>(mode.RefreshRate)});
        }
    }
    return modes;
}

void D3d9DisplaySource::release()
{
    if (device_) {
        device_->Release();
        device_ = nullptr;
    }
    if (direct3D_) {
        direct3D_->Release();
        direct3D_ = nullptr;
    }
    present_ = D3DPRESENT_PARAMETERS{};
    // With caps cleared, pixelShaderVersion reads 0 until a device is created again.
    caps_ = D3DCAPS9{};
    behaviourFlags_ = 0;
}
