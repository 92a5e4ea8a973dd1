// Below shader model 2: mesh drawing through the device's fixed-function
// state instead of an effect.
#include "qeShader.h"

#include "qeDebug.h"
#include "qeEngine.h"
#include "qeLight.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qeRender.h"
#include "qeRenderTargetPool.h"
#include "qeResource.h"
#include "qeShaderSystem.h"

#include <cstring>

namespace qe::render {

using d3dx::D3DXHANDLE;
using d3dx::D3DXVECTOR4;
using namespace shading;

namespace {
// The fixed vertex formats set by selectTechnique: one for plain meshes and one for skinned
// meshes.
constexpr d3d9::DWORD kPlainFvf = 0xC00252;
constexpr d3d9::DWORD kSkinnedFvf = 0xC0125C;
}  // namespace

// A device created for mixed vertex processing is switched to hardware for plain meshes and to
// software for skinned ones. On any other device, skinning under hardware processing only raises
// an assertion and continues.
void ShaderMeshFixed::selectTechnique(bool skinned, bool, bool, s32 viewMode)
{
    if (viewMode != 0) QE_FAIL("ビューモードがデフォルト以外(シャドウ等)でここへ来たら不正");
    d3d9::IDirect3DDevice9* device = findDevice();
    if (!device) return;
    d3d9::DWORD behavior = 0;
    device->GetCreationParameters(&behavior);
    const bool mixed = (behavior & d3d9::D3DCREATE_MIXED_VERTEXPROCESSING) != 0;
    if (!skinned) {
        if (mixed && device->GetSoftwareVertexProcessing()) device->SetSoftwareVertexProcessing(false);
        device->SetRenderState(d3d9::D3DRS_INDEXEDVERTEXBLENDENABLE, false);
        device->SetRenderState(d3d9::D3DRS_VERTEXBLEND, 0);
        device->SetFVF(kPlainFvf);
        return;
    }
    if (mixed && !device->GetSoftwareVertexProcessing()) device->SetSoftwareVertexProcessing(true);
    if (!device->GetSoftwareVertexProcessing()) {
        QE_FAIL("固定機能スキニングで、ハードウェア頂点計算が指定されています。たぶん正常に表示できません");
    }
    device->SetRenderState(d3d9::D3DRS_INDEXEDVERTEXBLENDENABLE, true);
    // Indexed vertex blending is enabled with D3DRS_VERTEXBLEND set to 3, which is D3DVBF_3WEIGHTS
    // in Direct3D 9.
    device->SetRenderState(d3d9::D3DRS_VERTEXBLEND, 3);
    device->SetFVF(kSkinnedFvf);
}

void ShaderMeshFixed::setTransform(const math::Matrix& world, const PassView& view)
{
    d3d9::IDirect3DDevice9* device = findDevice();
    if (!device) return;
    // Transform state 256 is the first world matrix (D3DTS_WORLD), and setMatrixPalette reads it
    // back.
    device->SetTransform(d3d9::D3DTRANSFORMSTATETYPE(256), &world);
    device->SetTransform(d3d9::D3DTS_VIEW, &view.view);
    device->SetTransform(d3d9::D3DTS_PROJECTION, &view.projection);
}

// setTransform must run first in each draw, because the world used here is read back from state
// 256. The loop then writes state 256 + i with palette[i] times that world, so state 256 itself
// becomes source[0] times the world.
void ShaderMeshFixed::setMatrixPalette(const math::Matrix* palette)
{
    d3d9::IDirect3DDevice9* device = findDevice();
    if (!device) return;
    const math::Matrix* source = palette ? palette : getIdentityPalette();
    math::Matrix world;
    device->GetTransform(d3d9::D3DTRANSFORMSTATETYPE(256), &world);
    for (u32 i = 0; i < kPaletteMatrixCount; ++i) {
        const math::Matrix m = source[i] * world;
        device->SetTransform(d3d9::D3DTRANSFORMSTATETYPE(256 + i), &m);
    }
}

// Only the four colours and the shininess reach the device; environment, scroll and fresnel values
// have no fixed-function counterpart here.
void ShaderMeshFixed::setMaterial(const MaterialParam& material)
{
    d3d9::IDirect3DDevice9* device = findDevice();
    if (!device) return;
    auto colour = [](const ColorFloat& c) { return d3d9::D3DCOLORVALUE{c.r, c.g, c.b, c.a}; };
    d3d9::D3DMATERIAL9 m{};
    m.Diffuse = colour(material.diffuse);
    m.Ambient = colour(material.ambient);
    m.Specular = colour(material.specular);
    m.Emissive = colour(material.emissive);
    m.Power = material.shininess;
    device->SetMaterial(&m);
}

void ShaderMeshFixed::setTextures(module::Texture* const (&set)[TagMesh::TextureCount])
{
    d3d9::IDirect3DDevice9* device = findDevice();
    if (!device) return;
    // Only stage 0 receives the first layer's diffuse texture, and a missing one unbinds the
    // stage.
    device->SetTexture(0, set[0] ? set[0]->getTexture() : nullptr);
}

// Light 0 is the main directional light. Without a main light its colours and direction stay zero,
// and without an ambient light its ambient stays zero. The ambient alpha is forced to 1.
void ShaderMeshFixed::setLights(const TagMesh& tag, const math::Matrix&)
{
    d3d9::IDirect3DDevice9* device = findDevice();
    if (!device) return;
    auto colour = [](const ColorFloat& c) { return d3d9::D3DCOLORVALUE{c.r, c.g, c.b, c.a}; };
    d3d9::D3DLIGHT9 sun{};
    sun.Type = d3d9::D3DLIGHT_DIRECTIONAL;
    if (const DirLightParam* main = tag.mainLight) {
        sun.Diffuse = sun.Specular = colour(main->colour);
        sun.Direction = main->direction;
    }
    if (const AmbientLightParam* ambient = tag.ambientLight) {
        sun.Ambient = colour(ambient->colour);
        sun.Ambient.a = 1.0f;
    }
    device->SetLight(0, &sun);
    device->LightEnable(0, true);
    for (d3d9::DWORD i = 0; i < 3; ++i) {
        const LightParam* light = tag.lights[i];
        // Unused point slots 1 to 3 are disabled explicitly, so lights from an earlier draw do not
        // linger.
        if (!light) {
            device->LightEnable(i + 1, false);
            continue;
        }
        d3d9::D3DLIGHT9 point{};
        point.Type = d3d9::D3DLIGHT_POINT;
        point.Diffuse = point.Specular = colour(light->colour);
        point.Position = light->position;
        point.Attenuation0 = light->attenuation[0];
        point.Attenuation1 = light->attenuation[1];
        point.Attenuation2 = light->attenuation[2];
        // The range is a large fixed value, leaving the three attenuation factors to shape the
        // falloff.
        point.Range = 500000.0f;
        device->SetLight(i + 1, &point);
        device->LightEnable(i + 1, true);
    }
}

}  // namespace qe::render
