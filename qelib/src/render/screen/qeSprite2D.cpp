// The 2D sprite renderer: screen-space sprites in batches of 200 quads,
// corners computed on the processor with an optional rotation about a pivot.
#include "qeDebug.h"
#include "qeEffectRender.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderTargetPool.h"

#include <cmath>

namespace qe::render::effect {

using namespace d3d9;

namespace {

// Width / height of the current render target; 1 when there is none or it
// has no area (the rotation then happens in unscaled space).
f32 renderTargetAspect(IDirect3DDevice9* device)
{
    IDirect3DSurface9* target = nullptr;
    if (FAILED(device->GetRenderTarget(0, &target)) || target == nullptr) return 1.0f;
    D3DSURFACE_DESC desc{};
    const bool described = SUCCEEDED(target->GetDesc(&desc));
    target->Release();
    if (!described || desc.Width == 0 || desc.Height == 0) return 1.0f;
    return static_cast<f32>(desc.Width) / static_cast<f32>(desc.Height);
}

}  // namespace

void write2DSprite(const Sprite2DElem& element, f32 aspect, SpriteVertex out[4])
{
    const f32 w = element.size[0];
    const f32 h = element.size[1];
    f32 corners[4][2] = {{0.0f, 0.0f}, {w, 0.0f}, {0.0f, h}, {w, h}};
    if (element.rotation != 0.0f) {
        // Rotating in a square space keeps the sprite's shape on a target of
        // any aspect: scale x by the aspect, rotate, scale back.
        const f32 px = w * element.rotCenter[0];
        const f32 py = h * element.rotCenter[1];
        const f32 c = std::cos(element.rotation);
        const f32 s = std::sin(element.rotation);
        for (auto& k : corners) {
            const f32 x = (k[0] - px) * aspect;
            const f32 y = k[1] - py;
            k[0] = (x * c - y * s) / aspect + px;
            k[1] = x * s + y * c + py;
        }
    }
    const f32 u = element.uvOffset[0], v = element.uvOffset[1];
    const f32 su = element.uvSize[0], sv = element.uvSize[1];
    const f32 uvs[4][2] = {{u, v}, {u + su, v}, {u, v + sv}, {u + su, v + sv}};
    const u32 color = packColor(element.color, true);
    for (int i = 0; i < 4; ++i) {
        out[i] = {2.0f * (corners[i][0] + element.position[0]) - 1.0f,
                  -(2.0f * (corners[i][1] + element.position[1]) - 1.0f),
                  2.0f * (0.0f + 0.1f),
                  color,
                  uvs[i][0],
                  uvs[i][1]};
    }
}

b32 EffectRender2DSprite::init() { return quads_.create(kBatchQuads, nullptr); }
void EffectRender2DSprite::term() { quads_.release(); }

void EffectRender2DSprite::draw(const TagEffect& tag, ShaderEffect& shader, const PassView& view)
{
    IDirect3DDevice9* device = findDevice();
    if (!isEnable2DSprite() || device == nullptr) return;
    DWORD cull = D3DCULL_CCW;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    beginTagDraw(tag, shader, view);
    const f32 aspect = renderTargetAspect(device);

    drawQuadBatches<SpriteVertex>(tag, quads_, kBatchQuads, shader, ShaderEffect::T2DSprite,
                                  [aspect](const EffectElementBase& element, SpriteVertex* vertices) {
                                      write2DSprite(static_cast<const Sprite2DElem&>(element), aspect, vertices);
                                  });
    device->SetRenderState(D3DRS_CULLMODE, cull);
}

}  // namespace qe::render::effect
