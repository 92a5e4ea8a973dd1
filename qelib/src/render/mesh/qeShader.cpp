// The shader interface over one compiled effect and the values the mesh
// shader families hand their effects.
#include "qeShader.h"

#include "qeDebug.h"
#include "qeEngine.h"
#include "qeLight.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qePack.h"
#include "qeRender.h"
#include "qeRenderTargetPool.h"
#include "qeResource.h"
#include "qeShaderSystem.h"
#include "qeStream.h"
#include "winDebug.h"

#include <cstring>
#include <vector>

namespace qe::render {

using d3dx::D3DXHANDLE;
using d3dx::D3DXVECTOR4;

namespace {
// Zero-initialised storage for the identity palette; it holds identities only after
// initIdentityPalette has run, and every mesh shader that gets a null palette hands this array
// out.
math::Matrix g_identityPalette[kPaletteMatrixCount];
}  // namespace

namespace shading {

// Maps the colour's r, g, b, a onto the vector's x, y, z, w, so an opaque white (1, 1, 1, 1) stays
// (1, 1, 1, 1).
D3DXVECTOR4 vec4(const ColorFloat& c) { return D3DXVECTOR4(c.r, c.g, c.b, c.a); }

// The determinant output is not asked for, so the result comes straight from D3DXMatrixInverse
// with nothing else checked.
math::Matrix inverseOf(const math::Matrix& m)
{
    math::Matrix out;
    d3dx::D3DXMatrixInverse(&out, nullptr, &m);
    return out;
}

// D3DXVec3TransformNormal ignores the matrix's translation row, so the returned w of 0 keeps the
// result a direction.
D3DXVECTOR4 transformNormal(const math::Vector3& v, const math::Matrix& m)
{
    math::Vector3 out;
    d3dx::D3DXVec3TransformNormal(&out, &v, &m);
    return D3DXVECTOR4(out.x, out.y, out.z, 0.0f);
}

// D3DXVec3TransformCoord applies translation and divides by the transformed w, so the returned w
// of 1 keeps the result a point.
D3DXVECTOR4 transformPoint(const math::Vector3& v, const math::Matrix& m)
{
    math::Vector3 out;
    d3dx::D3DXVec3TransformCoord(&out, &v, &m);
    return D3DXVECTOR4(out.x, out.y, out.z, 1.0f);
}

module::Texture* orDefault(module::Texture* texture, system::Shader::Default fallback)
{
    return texture ? texture : getDefaultTexture(fallback);
}

// The set is laid out as slot * 2 + layer, so sampler n reads set[n * 2], the first layer of slot
// n. With a count of 3, samplers 0, 1 and 2 take set[0], set[2] and set[4]. A missing texture
// leaves that sampler's earlier bias in place.
void setSamplerBiases(module::Texture* const (&set)[TagMesh::TextureCount], u32 samplerCount)
{
    d3d9::IDirect3DDevice9* device = findDevice();
    if (!device) return;
    for (u32 sampler = 0; sampler < samplerCount; ++sampler) {
        const module::Texture* texture = set[sampler * 2];
        if (!texture) continue;
        const f32 bias = texture->mipLodBias;
        d3d9::DWORD bits;
        // SetSamplerState takes a DWORD, so the float's bit pattern is copied in unchanged rather
        // than converted to an integer.
        std::memcpy(&bits, &bias, sizeof bits);
        device->SetSamplerState(sampler, d3d9::D3DSAMP_MIPMAPLODBIAS, bits);
    }
}

// Each setter returns false on a null handle, so an effect that lacks one of these parameters is
// simply left without that value.
void setMaterialValues(ShaderInterface& shader, const MaterialHandles& handles, const MaterialParam& material)
{
    shader.setVector(handles.diffuse, vec4(material.diffuse));
    shader.setVector(handles.ambient, vec4(material.ambient));
    shader.setVector(handles.specular, vec4(material.specular));
    shader.setVector(handles.emissive, vec4(material.emissive));
    shader.setVector(handles.environment, vec4(material.environmentColour));
    shader.setFloat(handles.power, material.shininess);
    shader.setFloat(handles.normalFactor, material.normalFactor);
    const f32(&s)[2][4] = material.texScroll;
    // The two scroll rows are interleaved: vector 0 takes the first two floats of row 0 and then
    // the first two of row 1, and vector 1 takes the last two floats of each row.
    const D3DXVECTOR4 scroll[2] = {D3DXVECTOR4(s[0][0], s[0][1], s[1][0], s[1][1]),
                                   D3DXVECTOR4(s[0][2], s[0][3], s[1][2], s[1][3])};
    shader.setVectorArray(handles.scroll, scroll, 2);
    shader.setVector(handles.fresnel,
                     D3DXVECTOR4(material.reflectionBase, material.reflectionScale, material.reflectionPower, 0.0f));
}

// Products are in row-vector order (world, then view, then projection), and worldView is computed
// once and reused for the final world-view-projection.
void setTransformValues(ShaderInterface& shader, const TransformHandles& handles, const math::Matrix& world,
                        const PassView& view)
{
    const math::Matrix worldView = world * view.view;
    shader.setMatrix(handles.world, world);
    shader.setMatrix(handles.worldInverse, inverseOf(world));
    shader.setMatrix(handles.view, view.view);
    shader.setMatrix(handles.projection, view.projection);
    shader.setMatrix(handles.worldView, worldView);
    shader.setMatrix(handles.viewInverse, inverseOf(view.view));
    shader.setMatrix(handles.viewProjection, view.view * view.projection);
    shader.setMatrix(handles.worldViewProjection, worldView * view.projection);
}

// Without two layers only column 0 of the handle table is filled, and the second-layer handles are
// left untouched.
void setTextureValues(ShaderInterface& shader, const D3DXHANDLE (&textures)[4][2], D3DXHANDLE environment,
                      bool twoLayers, module::Texture* const (&set)[TagMesh::TextureCount])
{
    const int layers = twoLayers ? 2 : 1;
    for (int layer = 0; layer < layers; ++layer) {
        for (int slot = 0; slot < 4; ++slot) {
            // A missing normal map (slot 1) falls back to the default normal texture, and every
            // other slot falls back to white. For example, slot 2 of layer 1 reads set[5].
            const auto fallback = slot == 1 ? system::Shader::Normal : system::Shader::White;
            shader.setTexture(textures[slot][layer], orDefault(set[slot * 2 + layer], fallback));
        }
    }
    // The environment is the last entry of the set. A missing texture, or one that is not a cube
    // map, is replaced by the default environment texture.
    module::Texture* env = set[TagMesh::TextureCount - 1];
    if (!env || env->getKind() != module::Texture::KindCube) env = getDefaultTexture(system::Shader::Env);
    shader.setTexture(environment, env);
}

void setProjectionValues(ShaderInterface& shader, const ProjectionHandles& handles, const ProjectionRecord& record)
{
    shader.setMatrix(handles.matrix1, record.matrices[0]);
    shader.setMatrix(handles.matrix2, record.matrices[1]);
    shader.setTexture(handles.texture1, orDefault(record.textures[0], system::Shader::White));
    shader.setTexture(handles.texture2, orDefault(record.textures[1], system::Shader::White));
}

// Without a resource instance the root is "./resource/". A null name yields the root alone.
std::string resourcePath(const char* name)
{
    const system::Resource* resources = system::Resource::getInstance();
    std::string path = resources ? resources->getRootPath() : std::string("./resource/");
    return path + (name ? name : "");
}

// Half a texel in each direction, with sizes below 1 taken as 1 so the division never meets zero.
// For a 1024 by 512 map, dx = 0.5 / 1024 ≈ 0.000488 and dy = 0.5 / 512 ≈ 0.000977. out[0] holds
// the two upper corners and out[1] the two lower ones.
void fetchOffsets(s32 width, s32 height, D3DXVECTOR4 (&out)[2])
{
    const f32 dx = 0.5f / f32(width < 1 ? 1 : width);
    const f32 dy = 0.5f / f32(height < 1 ? 1 : height);
    out[0] = D3DXVECTOR4(-dx, -dy, dx, -dy);
    out[1] = D3DXVECTOR4(-dx, dy, dx, dy);
}

}  // namespace shading

using namespace shading;

namespace {

// The whole stream of a resource path: from the packs when any is mounted,
// else the loose file. Empty and false when it is not there.
bool readEffectFile(const std::string& path, std::vector<u8>& bytes)
{
    std::unique_ptr<StreamBase> stream = openStream(path.c_str(), eStreamRead);
    if (!stream) return false;
    const u64 size = stream->getRemaining();
    // An empty stream is refused. So is one over 0x7FFFFFFF bytes, which keeps the size within the
    // UINT handed to D3DXCreateEffect.
    if (size == 0 || size > 0x7FFFFFFFull) return false;
    bytes.resize(size_t(size));
    // readExact's non-zero result is taken as success; on failure the buffer stays resized but the
    // caller gets false.
    return stream->readExact(bytes.data(), size) != 0;
}

}  // namespace

const math::Matrix* getIdentityPalette() { return g_identityPalette; }

// Must run before any shader falls back to getIdentityPalette, or the palette it hands out holds
// no identities.
void initIdentityPalette()
{
    for (math::Matrix& m : g_identityPalette) m.identity();
}

// --- ShaderInterface -----------------------------------------------------------

ShaderInterface::~ShaderInterface()
{
    // The base class owns the effect's single reference; subclasses clear their own handles but
    // rely on this release.
    if (effect_) effect_->Release();
}

bool ShaderInterface::load(const std::string& path, bool validate)
{
    // Unloading first means a failed load leaves the interface with no effect and an empty file
    // name, never the previous one.
    unload();
    const d3d9::DWORD flags = validate ? 0 : d3dx::D3DXSHADER_SKIPVALIDATION;
    std::vector<u8> bytes;
    if (!readEffectFile(path, bytes)) return false;

    d3dx::ID3DXEffect* effect = nullptr;
    d3dx::ID3DXBuffer* errors = nullptr;
    // The HRESULT is not checked: the outcome is judged only by the error buffer and whether an
    // effect came back.
    d3dx::D3DXCreateEffect(getDevice(), bytes.data(), d3d9::UINT(bytes.size()), nullptr, nullptr, flags, nullptr,
                           &effect, &errors);
    // Any message, warnings included, refuses the effect: what compiled with a
    // message is not what the effect's author meant.
    if (errors && errors->GetBufferSize() > 1) {
        // A buffer of one byte holds only the terminator, hence the > 1 test above. The string is
        // built from the whole buffer, terminator included.
        const std::string text(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
        noticeBox(text.c_str(), nullptr, win::MB_OK);
        errors->Release();
        if (effect) effect->Release();
        return false;
    }
    if (errors) errors->Release();
    // Reached when creation failed without any compiler message, for example when the device or
    // the bytes were rejected.
    if (!effect) {
        std::string text;
        formatString(text, "シェーダコンパイル：\n%sの読み込みに失敗。パスが間違っている可能性があります", path.c_str());
        noticeBox(text.c_str(), "エラー", win::MB_OK | win::MB_ICONERROR);
        return false;
    }
    // The effect's reference passes to the interface here and is released by unload or the
    // destructor.
    effect_ = effect;
    fileName_ = path;
    return true;
}

void ShaderInterface::unload()
{
    if (effect_) {
        effect_->Release();
        effect_ = nullptr;
    }
    fileName_.clear();
}

// Returns true only when both Begin and BeginPass succeeded. Every failure after Begin calls End,
// so the effect is never left open. Call end only after a true result, because end calls EndPass
// and End unconditionally.
bool ShaderInterface::begin(u32 pass)
{
    if (!effect_) return false;
    d3d9::UINT passes = 0;
    if (d3d9::FAILED(effect_->Begin(&passes, 0))) return false;
    if (pass >= passes) {
        // A pass the technique does not have is never begun.
        QE_FAIL("指定されたパスは不正です");
        effect_->End();
        return false;
    }
    if (d3d9::FAILED(effect_->BeginPass(pass))) {
        effect_->End();
        return false;
    }
    return true;
}

void ShaderInterface::end()
{
    if (!effect_) return;
    effect_->EndPass();
    effect_->End();
}

// A missing technique yields null plus an assertion; setTechnique then receives that null
// directly.
D3DXHANDLE ShaderInterface::getTechniqueHandle(const char* name)
{
    if (!effect_) {
        QE_FAIL("エフェクト初期化前");
        return nullptr;
    }
    D3DXHANDLE handle = effect_->GetTechniqueByName(name);
    if (!handle) QE_FAIL("シェーダハンドルの取得が出来ません。テクニックが存在するか確認してください");
    return handle;
}

D3DXHANDLE ShaderInterface::getParameterHandle(const char* name)
{
    if (!effect_) {
        QE_FAIL("エフェクト初期化前");
        return nullptr;
    }
    // The null parent restricts the lookup to top-level parameters, so members of structures
    // cannot be found by their bare names.
    D3DXHANDLE handle = effect_->GetParameterByName(nullptr, name);
    if (!handle) QE_FAIL("シェーダハンドルの取得が出来ません。パラメータが存在するか確認してください");
    return handle;
}

// This and the setters below return false without touching the effect when it is absent or the
// handle is null, so handles that failed to resolve become silent no-ops.
bool ShaderInterface::setVector(D3DXHANDLE handle, const D3DXVECTOR4& value)
{
    return effect_ && handle && d3d9::SUCCEEDED(effect_->SetVector(handle, &value));
}

bool ShaderInterface::setVector3(D3DXHANDLE handle, const math::Vector3& value, f32 w)
{
    return setVector(handle, D3DXVECTOR4(value.x, value.y, value.z, w));
}

bool ShaderInterface::setVectorArray(D3DXHANDLE handle, const D3DXVECTOR4* values, u32 count)
{
    return effect_ && handle && d3d9::SUCCEEDED(effect_->SetVectorArray(handle, values, count));
}

bool ShaderInterface::setMatrix(D3DXHANDLE handle, const math::Matrix& value)
{
    return effect_ && handle && d3d9::SUCCEEDED(effect_->SetMatrix(handle, &value));
}

// Always sends kPaletteMatrixCount (40) matrices, so the caller's array must hold at least 40. The
// static_assert lets the engine's matrix be passed where D3DX expects its own type.
bool ShaderInterface::setMatrixArray(D3DXHANDLE handle, const math::Matrix* values)
{
    static_assert(sizeof(math::Matrix) == sizeof(d3dx::D3DXMATRIX));
    return effect_ && handle && d3d9::SUCCEEDED(effect_->SetMatrixArray(handle, values, kPaletteMatrixCount));
}

bool ShaderInterface::setFloat(D3DXHANDLE handle, f32 value)
{
    return effect_ && handle && d3d9::SUCCEEDED(effect_->SetFloat(handle, value));
}

bool ShaderInterface::setInt(D3DXHANDLE handle, s32 value)
{
    return effect_ && handle && d3d9::SUCCEEDED(effect_->SetInt(handle, value));
}

bool ShaderInterface::setBool(D3DXHANDLE handle, s32 value)
{
    // Any non-zero value becomes true.
    return effect_ && handle && d3d9::SUCCEEDED(effect_->SetBool(handle, value != 0));
}

bool ShaderInterface::setValue(D3DXHANDLE handle, const void* data, u32 size)
{
    return effect_ && handle && d3d9::SUCCEEDED(effect_->SetValue(handle, data, size));
}

bool ShaderInterface::setTechnique(D3DXHANDLE handle)
{
    // The handle goes to the effect as given, with no null check unlike the other setters.
    return effect_ && d3d9::SUCCEEDED(effect_->SetTechnique(handle));
}

// On a null texture, or one with no device texture, the effect keeps whatever texture was bound
// before. This is why callers pass a default through orDefault.
bool ShaderInterface::setTexture(D3DXHANDLE handle, const module::Texture* texture)
{
    if (!texture || !effect_ || !handle) return false;
    d3d9::IDirect3DBaseTexture9* device = texture->getTexture();
    if (!device) return false;
    return d3d9::SUCCEEDED(effect_->SetTexture(handle, device));
}

}  // namespace qe::render
