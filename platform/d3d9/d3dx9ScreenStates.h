// Render states shared by the D3DX helpers that draw straight onto the screen.
#pragma once

#include "d3d9Internal.h"

namespace d3d9::detail {

// Solid, unlit, alpha-blended drawing with no depth test, culling or alpha
// test, through the fixed function even inside an effect's pass (the caller's
// state block puts the effect's program back).
inline void setScreenDrawStates(IDirect3DDevice9* device)
{
    {
        DeviceCore& core = coreOf(device);
        std::lock_guard lock(core.mutex);
        core.state.program.reset();
    }
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
}

}  // namespace d3d9::detail
