// State blocks: a copy of the device's state taken and put back.
#include "d3d9Internal.h"
#include "d3d9Trace.h"

#include <cstring>
#include <mutex>

namespace d3d9 {

using detail::replaceReference;

// --- state blocks ---------------------------------------------------------

IDirect3DStateBlock9::IDirect3DStateBlock9(IDirect3DDevice9* device, D3DSTATEBLOCKTYPE type)
    : device_(device), type_(type), state_(std::make_unique<DeviceState>())
{
    // The block holds a reference on its device for its whole life; the destructor gives it back.
    device_->AddRef();
}

IDirect3DStateBlock9::~IDirect3DStateBlock9()
{
    // The references Capture took on the objects the snapshot names are dropped first, then the
    // device reference taken in the constructor.
    state_->releaseAll();
    device_->Release();
}

HRESULT IDirect3DStateBlock9::GetDevice(IDirect3DDevice9** device)
{
    if (!device) return D3DERR_INVALIDCALL;
    *device = device_;
    // The caller receives a reference of its own and must Release it.
    device_->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DStateBlock9::Capture()
{
    trace::record("StateBlock::Capture()");
    detail::DeviceCore& core = device_->core();
    std::lock_guard lock(core.mutex);
    // The old snapshot's references are dropped before it is overwritten. The live state is then
    // copied under the device mutex, and retainAll takes references on every object the copy
    // names, so they stay alive while the block holds them.
    state_->releaseAll();
    *state_ = core.state;
    state_->retainAll();
    return D3D_OK;
}

HRESULT IDirect3DStateBlock9::Apply()
{
    trace::record("StateBlock::Apply()");
    detail::DeviceCore& core = device_->core();
    std::lock_guard lock(core.mutex);
    const DeviceState& saved = *state_;
    DeviceState& live = core.state;
    std::memcpy(live.renderStates, saved.renderStates, sizeof live.renderStates);
    std::memcpy(live.samplerStates, saved.samplerStates, sizeof live.samplerStates);
    // Object pointers go back through replaceReference rather than plain assignment, unlike the
    // value fields.
    for (unsigned i = 0; i < D3D_MAX_SAMPLERS; ++i) replaceReference(live.textures[i], saved.textures[i]);
    // A pixel-state block leaves streams, indices, declaration, FVF, transforms, lights and clip
    // planes as they are; every other type restores them. Render and sampler states, textures,
    // viewport, scissor and material are restored by every type.
    if (type_ != D3DSBT_PIXELSTATE) {
        for (unsigned i = 0; i < 8; ++i) {
            replaceReference(live.streams[i].buffer, saved.streams[i].buffer);
            live.streams[i].offset = saved.streams[i].offset;
            live.streams[i].stride = saved.streams[i].stride;
            live.streams[i].frequency = saved.streams[i].frequency;
        }
        replaceReference(live.indices, saved.indices);
        replaceReference(live.declaration, saved.declaration);
        live.fvf = saved.fvf;
        live.transforms = saved.transforms;
        live.lights = saved.lights;
        live.lightEnabled = saved.lightEnabled;
        std::memcpy(live.clipPlanes, saved.clipPlanes, sizeof live.clipPlanes);
    }
    live.viewport = saved.viewport;
    live.scissor = saved.scissor;
    live.material = saved.material;
    // The program is both vertex and pixel state: every kind of block puts it back.
    live.program = saved.program;
    return D3D_OK;
}

}  // namespace d3d9
