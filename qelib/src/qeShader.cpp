// The shader interface and the mesh shaders.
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
// Holds identity matrices only after initIdentityPalette; every null-palette fallback below,
// loadShader's included, uploads this array, so that call must come first.
math::Matrix g_identityPalette[PaletteMatrixCount];
}  // namespace

namespace shading {

D3DXVECTOR4 vec4(const ColorFloat& c) { return D3DXVECTOR4(c.r, c.g, c.b, c.a); }

// No determinant is requested; the inverse is written straight into the returned matrix.
math::Matrix inverseOf(const math::Matrix& m)
{
    math::Matrix out;
    d3dx::D3DXMatrixInverse(&out, nullptr, &m);
    return out;
}

// Rotates a direction into view space without translation and sets w to 0, so the shader gets it
// as a direction.
D3DXVECTOR4 transformNormal(const math::Vector3& v, const math::Matrix& m)
{
    math::Vector3 out;
    d3dx::D3DXVec3TransformNormal(&out, &v, &m);
    return D3DXVECTOR4(out.x, out.y, out.z, 0.0f);
}

// Applies the full transform including translation, divides by the resulting w and returns w as 1
// for a position.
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

// Sampler n takes the bias of set[n * 2], the first layer of texture slot n in the slot * 2 +
// layer layout; with four samplers that is set[0], set[2], set[4] and set[6].
void setSamplerBiases(module::Texture* const (&set)[TagMesh::TextureCount], u32 samplerCount)
{
    d3d9::IDirect3DDevice9* device = findDevice();
    if (!device) return;
    for (u32 sampler = 0; sampler < samplerCount; ++sampler) {
        const module::Texture* texture = set[sampler * 2];
        if (!texture) continue;
        const f32 bias = texture->mipLodBias;
        d3d9::DWORD bits;
        // D3D9 reads this sampler state as the bit pattern of a float, so the bits are copied, not
        // converted; a null texture leaves that sampler's bias as it was.
        std::memcpy(&bits, &bias, sizeof bits);
        device->SetSamplerState(sampler, d3d9::D3DSAMP_MIPMAPLODBIAS, bits);
    }
}

void setMaterialValues(ShaderInterface& shader, const MaterialHandles& handles, const MaterialParam& material)
{
    shader.setVector(handles.diffuse, vec4(material.diffuse));
    shader.setVector(handles.ambient, vec4(material.ambient));
    shader.setVector(handles.specular, vec4(material.specular));
    shader.setVector(handles.emissive, vec4(material.emissive));
    shader.setVector(handles.environment, vec4(material.environmentColour));
    shader.setFloat(handles.power, material.shininess);
    shader.setFloat(handles.normalFactor, material.normalFactor);
    // Reorders the 2×4 scroll table into two vectors: {{a,b,c,d},{e,f,g,h}} uploads as (a,b,e,f)
    // and (c,d,g,h).
    const f32(&s)[2][4] = material.texScroll;
    const D3DXVECTOR4 scroll[2] = {D3DXVECTOR4(s[0][0], s[0][1], s[1][0], s[1][1]),
                                   D3DXVECTOR4(s[0][2], s[0][3], s[1][2], s[1][3])};
    shader.setVectorArray(handles.scroll, scroll, 2);
    // Fresnel base, scale and power travel in one vector with w = 0.
    shader.setVector(handles.fresnel,
                     D3DXVECTOR4(material.reflectionBase, material.reflectionScale, material.reflectionPower, 0.0f));
}

void setTransformValues(ShaderInterface& shader, const TransformHandles& handles, const math::Matrix& world,
                        const PassView& view)
{
    // Row-vector order, world then view then projection; worldView is built once and reused for
    // both the world-view and the full product.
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

void setTextureValues(ShaderInterface& shader, const D3DXHANDLE (&textures)[4][2], D3DXHANDLE environment,
                      bool twoLayers, module::Texture* const (&set)[TagMesh::TextureCount])
{
    // Without two layers only layer 0 is bound; initHandles leaves the second-layer handles null
    // in that case, and setTexture skips null handles anyway.
    const int layers = twoLayers ? 2 : 1;
    for (int layer = 0; layer < layers; ++layer) {
        for (int slot = 0; slot < 4; ++slot) {
            const auto fallback = slot == 1 ? system::Shader::Normal : system::Shader::White;
            // The set index is slot * 2 + layer, so slot 3 layer 1 reads set[7]. Slot 1 falls back
            // to the default Normal texture, every other slot to White.
            shader.setTexture(textures[slot][layer], orDefault(set[slot * 2 + layer], fallback));
        }
    }
    module::Texture* env = set[TagMesh::TextureCount - 1];
    // The environment comes from the last entry and must be a cube texture; anything else, null
    // included, binds the default Env.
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
    // Empty streams and ones over 2^31 - 1 bytes are refused; the cap keeps the size within the
    // UINT handed to D3DXCreateEffect and within size_t on 32-bit builds.
    if (size == 0 || size > 0x7FFFFFFFull) return false;
    bytes.resize(size_t(size));
    return stream->readExact(bytes.data(), size) != 0;
}

module::Texture* deviceTextureOf(resource::Texture* texture) { return texture ? texture->getTexture() : nullptr; }

}  // namespace

const math::Matrix* getIdentityPalette() { return g_identityPalette; }

void initIdentityPalette()
{
    for (math::Matrix& m : g_identityPalette) m.identity();
}

// --- ShaderInterface -----------------------------------------------------------

ShaderInterface::~ShaderInterface()
{
    if (effect_) effect_->Release();
}

bool ShaderInterface::load(const std::string& path, bool validate)
{
    // The current effect is released before anything else, so a failed load leaves the interface
    // with no effect and no file name rather than the old ones.
    unload();
    // validate false adds D3DXSHADER_SKIPVALIDATION; the mesh and shadow caster loaders below
    // always pass false.
    const d3d9::DWORD flags = validate ? 0 : d3dx::D3DXSHADER_SKIPVALIDATION;
    std::vector<u8> bytes;
    if (!readEffectFile(path, bytes)) return false;

    d3dx::ID3DXEffect* effect = nullptr;
    d3dx::ID3DXBuffer* errors = nullptr;
    // The HRESULT is not checked: success is judged by the error buffer and the effect pointer
    // below.
    d3dx::D3DXCreateEffect(getDevice(), bytes.data(), d3d9::UINT(bytes.size()), nullptr, nullptr, flags, nullptr,
                           &effect, &errors);
    // Any message, warnings included, refuses the effect: what compiled with a
    // message is not what the effect's author meant.
    if (errors && errors->GetBufferSize() > 1) {
        // A buffer of one byte, just the terminator, counts as no message; the text is built from
        // the buffer's full size.
        const std::string text(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
        win::MessageBoxA(text.c_str(), nullptr, win::MB_OK);
        errors->Release();
        if (effect) effect->Release();
        return false;
    }
    if (errors) errors->Release();
    // No messages and no effect: the dialog names the path, since the compiler reported nothing.
    if (!effect) {
        std::string text;
        formatString(text, "シェーダコンパイル：\n%sの読み込みに失敗。パスが間違っている可能性があります", path.c_str());
        win::MessageBoxA(text.c_str(), "エラー", win::MB_OK | win::MB_ICONERROR);
        return false;
    }
    // The effect and file name are stored only after both checks pass.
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

bool ShaderInterface::begin(u32 pass)
{
    if (!effect_) return false;
    d3d9::UINT passes = 0;
    // Every failure after Begin calls End, so a false result leaves nothing begun; only a true
    // result must be paired with end().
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

// Calls EndPass then End, the reverse of begin(); it cannot tell whether begin succeeded.
void ShaderInterface::end()
{
    if (!effect_) return;
    effect_->EndPass();
    effect_->End();
}

// A missing effect or technique is reported and gives null; the setters below, other than
// setTechnique, treat a null handle as a no-op returning false, so an absent effect parameter is
// simply skipped.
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
    D3DXHANDLE handle = effect_->GetParameterByName(nullptr, name);
    if (!handle) QE_FAIL("シェーダハンドルの取得が出来ません。パラメータが存在するか確認してください");
    return handle;
}

// Each setter returns false for no effect, a null handle or a failed effect call, and true only
// when the value reached the effect.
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

// Always uploads PaletteMatrixCount matrices, so values must point at that many; the assert lets
// math::Matrix pass as D3DXMATRIX.
bool ShaderInterface::setMatrixArray(D3DXHANDLE handle, const math::Matrix* values)
{
    static_assert(sizeof(math::Matrix) == sizeof(d3dx::D3DXMATRIX));
    return effect_ && handle && d3d9::SUCCEEDED(effect_->SetMatrixArray(handle, values, PaletteMatrixCount));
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
    return effect_ && handle && d3d9::SUCCEEDED(effect_->SetBool(handle, value != 0));
}

bool ShaderInterface::setValue(D3DXHANDLE handle, const void* data, u32 size)
{
    return effect_ && handle && d3d9::SUCCEEDED(effect_->SetValue(handle, data, size));
}

bool ShaderInterface::setTechnique(D3DXHANDLE handle)
{
    // Unlike the other setters, the handle is passed on even when null.
    return effect_ && d3d9::SUCCEEDED(effect_->SetTechnique(handle));
}

bool ShaderInterface::setTexture(D3DXHANDLE handle, const module::Texture* texture)
{
    // A texture with no device texture behind it returns false and leaves the previous binding on
    // that parameter.
    if (!texture || !effect_ || !handle) return false;
    d3d9::IDirect3DBaseTexture9* device = texture->getTexture();
    if (!device) return false;
    return d3d9::SUCCEEDED(effect_->SetTexture(handle, device));
}

// --- ShaderMeshGeneric --------------------------------------------------------

bool ShaderMeshGeneric::loadEffect(const char* name)
{
    const system::Resource* resources = system::Resource::getInstance();
    // The resource root, or ./resource/ when no Resource instance exists, with the name appended;
    // a null name appends nothing.
    std::string path = resources ? resources->getRootPath() : std::string("./resource/");
    path += name ? name : "";
    return load(path, false);
}

bool ShaderMeshGeneric::loadShader(const char* name, bool twoLayers)
{
    const bool loaded = loadEffect(name);
    if (loaded) {
        // twoLayers_ is set before initHandles, which reads it to decide whether to look up the
        // second-layer texture handles; then the default non-skinned technique and the identity
        // palette are bound.
        twoLayers_ = twoLayers ? 1 : 0;
        initHandles();
        selectTechnique(false, false, false, 0);
        setMatrixPalette(nullptr);
    }
    return loaded;
}

void ShaderMeshGeneric::initHandles()
{
    // Each table's order must match its enum, since a handle is stored at the enum's index; a name
    // the effect lacks is reported and leaves a null handle.
    static const char* const techniqueNames[TechniqueCount] = {"TNonSkin",          "TSkin",
                                                               "TNonSkinShadowMap", "TSkinShadowMap",
                                                               "TNonSkinShadowProj", "TSkinShadowProj"};
    static const char* const paramNames[ParamCount] = {
        "WorldViewProj", "WorldView", "World", "WorldInverse", "View", "ViewInverse", "Proj", "ViewProj",
        "MatrixPalette", "ShadowViewProj", "ShadowViewProjUV", "ClipPlane", "ClipPlaneOffset", "LightDirection",
        "LightDirectionColor", "LightPoint", "LightColor", "LightAtten", "LightAmbient", "LightGround",
        "LightAxisHemisphere", "MaterialDiffuse", "MaterialAmbient", "MaterialSpecular", "MaterialEmissive",
        "MaterialEnv", "SpecularPower", "NormalMapFactor", "bShadowMap", "ShadowMapFetchOffset", "ShadowParam"};
    static const char* const textureNames[TextureParamCount][2] = {{"TexDiffuse", "TexDiffuse2"},
                                                                   {"TexNormal", "TexNormal2"},
                                                                   {"TexSpecular", "TexSpecular2"},
                                                                   {"TexEmissive", "TexEmissive2"}};
    static const char* const otherNames[OtherCount] = {"TexEnv",       "TexShadow",   "TexScroll", "FresnelParam",
                                                       "MatrixProj1", "MatrixProj2", "TexProj1",  "TexProj2"};
    for (int i = 0; i < TechniqueCount; ++i) techniques_[i] = getTechniqueHandle(techniqueNames[i]);
    for (int i = 0; i < ParamCount; ++i) params_[i] = getParameterHandle(paramNames[i]);
    for (int i = 0; i < TextureParamCount; ++i) {
        textures_[i][0] = getParameterHandle(textureNames[i][0]);
        textures_[i][1] = twoLayers_ ? getParameterHandle(textureNames[i][1]) : nullptr;
    }
    for (int i = 0; i < OtherCount; ++i) others_[i] = getParameterHandle(otherNames[i]);
}

void ShaderMeshGeneric::selectTechnique(bool skinned, bool shadowMap, bool projectedShadow, s32 viewMode)
{
    if (viewMode != 0) QE_FAIL("ビューモードがデフォルト以外(シャドウ等)でここへ来たら不正");
    // Without shadowMap, projectedShadow is ignored; skinned, shadowMap and projectedShadow
    // together pick TSkinShadowProj. A nonzero viewMode is only reported.
    Technique which = skinned ? TSkin : TNonSkin;
    if (shadowMap) {
        which = projectedShadow ? (skinned ? TSkinShadowProj : TNonSkinShadowProj)
                                : (skinned ? TSkinShadowMap : TNonSkinShadowMap);
    }
    setTechnique(techniques_[which]);
}

void ShaderMeshGeneric::setTransform(const math::Matrix& world, const PassView& view)
{
    setTransformValues(*this,
                       {params_[World], params_[WorldInverse], params_[View], params_[Proj], params_[WorldView],
                        params_[ViewInverse], params_[ViewProj], params_[WorldViewProj]},
                       world, view);
    const d3dx::D3DXPLANE& plane = view.clipPlane;
    setVector(params_[ClipPlane], D3DXVECTOR4(plane.a, plane.b, plane.c, plane.d));
    // The offset's x is 0 while clipping is enabled and 10000000 otherwise; the plane itself is
    // uploaded either way.
    setVector(params_[ClipPlaneOffset], D3DXVECTOR4(view.clipEnable ? 0.0f : 10000000.0f, 0.0f, 0.0f, 0.0f));
}

void ShaderMeshGeneric::setMatrixPalette(const math::Matrix* palette)
{
    // A null palette uploads the identity palette, which loadShader relies on for its initial
    // state.
    setMatrixArray(params_[MatrixPalette], palette ? palette : g_identityPalette);
}

void ShaderMeshGeneric::setMaterial(const MaterialParam& material)
{
    setMaterialValues(*this,
                      {params_[MaterialDiffuse], params_[MaterialAmbient], params_[MaterialSpecular],
                       params_[MaterialEmissive], params_[MaterialEnv], params_[SpecularPower],
                       params_[NormalMapFactor], others_[TexScroll], others_[FresnelParam]},
                      material);
}

void ShaderMeshGeneric::setTextures(module::Texture* const (&set)[TagMesh::TextureCount])
{
    setTextureValues(*this, textures_, others_[TexEnv], twoLayers_ != 0, set);
}

void ShaderMeshGeneric::setSamplerBias(module::Texture* const (&set)[TagMesh::TextureCount])
{
    // Only the first four samplers get a bias, each taken from a first-layer texture.
    setSamplerBiases(set, 4);
}

void ShaderMeshGeneric::setProjection(const ProjectionRecord& record)
{
    setProjectionValues(*this, {others_[MatrixProj1], others_[MatrixProj2], others_[TexProj1], others_[TexProj2]},
                        record);
}

void ShaderMeshGeneric::setShadowTexture(module::Texture* texture)
{
    setTexture(others_[TexShadow], orDefault(texture, system::Shader::White));
}

void ShaderMeshGeneric::setShadowMapSize(s32 width, s32 height, f32 distanceBias, f32 constantBias)
{
    // Sizes below 1 are clamped to 1, so the half-texel divisions below never divide by zero.
    const f32 w = f32(width < 1 ? 1 : width);
    const f32 h = f32(height < 1 ? 1 : height);
    setVector(params_[ShadowParam], D3DXVECTOR4(w, h, distanceBias, constantBias));
    const f32 u = 0.5f / w;
    const f32 v = 0.5f / h;
    // Four half-texel corner offsets around a sample: for a 1024×512 map u = 0.5 / 1024 ≈ 0.00049
    // and v = 0.5 / 512 ≈ 0.00098, packed as two xy pairs per vector.
    const D3DXVECTOR4 offsets[2] = {D3DXVECTOR4(-u, -v, u, -v), D3DXVECTOR4(-u, v, u, v)};
    setVectorArray(params_[ShadowMapFetchOffset], offsets, 2);
}

void ShaderMeshGeneric::setShadowMatrices(const math::Matrix& view, const math::Matrix& projection,
                                          const math::Matrix& uv)
{
    // Combined in row-vector order; the UV matrix is uploaded as given.
    setMatrix(params_[ShadowViewProj], view * projection);
    setMatrix(params_[ShadowViewProjUV], uv);
}

void ShaderMeshGeneric::setLights(const TagMesh& tag, const math::Matrix& view)
{
    const DirLightParam* main = tag.mainLight;
    // With no main light the direction defaults to straight down (0, -1, 0) and the colour to
    // zero; the colour's w carries halfLambert.
    const math::Vector3 direction = main ? main->direction : math::Vector3(0.0f, -1.0f, 0.0f);
    setVector(params_[LightDirection], transformNormal(direction, view));
    setVector(params_[LightDirectionColor], main ? D3DXVECTOR4(main->colour.r, main->colour.g, main->colour.b,
                                                                main->halfLambert)
                                                  : D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f));
    // Shadow values are set only with a main light; without one, the shadow size, texture and
    // matrices keep whatever the previous call uploaded.
    if (main) {
        // When shadows are disabled the map is null, which gives a 1×1 size and the White texture.
        module::Texture* map = isEnableShadow() ? main->shadowMap : nullptr;
        render::ShadowParam shadow;
        // Both biases come from shadow parameter set 0.
        getShadowParam(shadow, 0);
        setShadowMapSize(map ? map->getWidth() : 1, map ? map->getHeight() : 1, shadow.distanceBias,
                         shadow.constantBias);
        setShadowTexture(map);
        setShadowMatrices(main->shadowView, main->shadowProjection, main->shadowViewProjectionUV);
    }

    D3DXVECTOR4 points[3], colours[3], attenuations[3];
    for (int i = 0; i < 3; ++i) {
        const LightParam* light = tag.lights[i];
        // An empty slot uploads zero position and colour and attenuation (1, 0, 0, 0), so its
        // attenuation terms are not all zero.
        if (!light) {
            points[i] = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
            colours[i] = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
            attenuations[i] = D3DXVECTOR4(1.0f, 0.0f, 0.0f, 0.0f);
            continue;
        }
        // Point positions go to view space; the attenuation's w carries unusedFloat.
        points[i] = transformPoint(light->position, view);
        colours[i] = D3DXVECTOR4(light->colour.r, light->colour.g, light->colour.b, light->halfLambert);
        attenuations[i] = D3DXVECTOR4(light->attenuation[0], light->attenuation[1], light->attenuation[2],
                                      light->unusedFloat);
    }
    setVectorArray(params_[LightPoint], points, 3);
    setVectorArray(params_[LightColor], colours, 3);
    setVectorArray(params_[LightAtten], attenuations, 3);

    const AmbientLightParam* ambient = tag.ambientLight;
    // No ambient light gives opaque black for both sky and ground.
    const ColorFloat black(0.0f, 0.0f, 0.0f, 1.0f);
    setVector(params_[LightAmbient], vec4(ambient ? ambient->colour : black));
    setVector(params_[LightGround],
              vec4(ambient ? (ambient->hemisphere ? ambient->groundColour : ambient->colour) : black));
    setVector(params_[LightAxisHemisphere],
              transformNormal(ambient ? ambient->up : math::Vector3(0.0f, 1.0f, 0.0f), view));
}

// --- ShaderMeshWater ----------------------------------------------------------

void ShaderMeshWater::unload()
{
    ShaderInterface::unload();
    // Water handles are cleared after the base unload so none outlives the effect it came from.
    for (D3DXHANDLE& handle : water_) handle = nullptr;
}

bool ShaderMeshWater::loadEffect(const char* name) { return ShaderMeshGeneric::loadEffect(name); }

void ShaderMeshWater::initHandles()
{
    static const char* const names[WaterParamCount] = {
        "TexScreen",   "TexDepth",    "TexReflection", "ProjInverse", "ViewProjInverse", "ParamWater",
        "ParamWater2", "ParamWater3", "ParamWater4",   "ColorWater",  "IsViewDistortion"};
    // Base handles first, then the water parameters, whose table order must match the water enum.
    ShaderMeshGeneric::initHandles();
    for (int i = 0; i < WaterParamCount; ++i) water_[i] = getParameterHandle(names[i]);
}

void ShaderMeshWater::setTextures(module::Texture* const (&set)[TagMesh::TextureCount])
{
    // The base call binds the generic environment first; it is overwritten here with set[10] when
    // that is a cube, else the EnvWater default, and the reflection comes from set[8] or the
    // Reflection default.
    ShaderMeshGeneric::setTextures(set);
    module::Texture* env = set[10];
    if (!env || env->getKind() != module::Texture::KindCube) env = getDefaultTexture(system::Shader::EnvWater);
    setTexture(others_[TexEnv], env);
    setTexture(water_[TexReflection], orDefault(set[8], system::Shader::Reflection));
}

void ShaderMeshWater::setTransform(const math::Matrix& world, const PassView& view)
{
    ShaderMeshGeneric::setTransform(world, view);
    setMatrix(water_[ProjInverse], inverseOf(view.projection));
    // Uses the view's stored viewProjection, not the view × projection product the base computes.
    setMatrix(water_[ViewProjInverse], inverseOf(view.viewProjection));
}

void ShaderMeshWater::setExtraParam(const ShaderBlock& block)
{
    // The record starts 16 bytes into the block, that is at its parameter bytes.
    ParamWaterRecord p;
    std::memcpy(&p, block.params, sizeof p);
    setVector(water_[ParamWater], D3DXVECTOR4(p.etaRatio.r, p.etaRatio.g, p.etaRatio.b, p.refractPower));
    // A range at or below FLT_EPSILON, zero or negative included, becomes 1: 0 uploads as 1, while
    // 0.5 stays 0.5.
    const f32 range = p.colorRange > 1.1920929e-7f ? p.colorRange : 1.0f;
    setVector(water_[ParamWater2], D3DXVECTOR4(p.fresnelBias, p.fresnelScale, p.fresnelPower, range));
    const EngineInitParams& params = engineInitParams();
    const f32 width = f32(params.backBufferWidth ? params.backBufferWidth : 1);
    const f32 height = f32(params.backBufferHeight ? params.backBufferHeight : 1);
    // x and y are half a back-buffer texel, with zero sizes taken as 1: a 1280×720 back buffer
    // gives 0.000390625 and about 0.000694.
    setVector(water_[ParamWater3], D3DXVECTOR4(0.5f / width, 0.5f / height, p.reflectionPower, p.envRefWeight));
    // A nonzero extraSwitch uploads 1.0; zero uploads 0.0.
    setVector(water_[ParamWater4], D3DXVECTOR4(p.extraSwitch ? 1.0f : 0.0f, p.extraFloat, 0.0f, 0.0f));
    setVector(water_[ColorWater], vec4(p.colorWater));
    setBool(water_[IsViewDistortion], p.viewDistortion);
}

void ShaderMeshWater::setSceneTextures(module::Texture* screen, module::Texture* depth)
{
    // Missing scene textures bind White.
    setTexture(water_[TexScreen], orDefault(screen, system::Shader::White));
    setTexture(water_[TexDepth], orDefault(depth, system::Shader::White));
}

// --- ShaderShadowCaster ---------------------------------------------------------

bool ShaderShadowCaster::loadShader(const char* name)
{
    const system::Resource* resources = system::Resource::getInstance();
    std::string path = resources ? resources->getRootPath() : std::string("./resource/");
    path += name ? name : "";
    const bool loaded = load(path, false);
    if (loaded) {
        // The white texture is created only after a successful load and serves as the diffuse
        // fallback in setTextures.
        white_ = resource::Texture::createFromFileRelative("system/texture/default_white.dds", 0);
        initHandles();
    }
    return loaded;
}

void ShaderShadowCaster::initHandles()
{
    // Each skinned technique directly follows its non-skinned one, so selectTechnique reaches it
    // by adding 1; the tables' order must match the enums.
    static const char* const techniqueNames[TechniqueCount] = {"TShadowDir",      "TShadowDirSkin",
                                                               "TShadowPoint",    "TShadowPointSkin",
                                                               "TShadowProj",     "TShadowProjSkin"};
    static const char* const paramNames[ParamCount] = {"World",           "View",         "WorldViewProj",
                                                       "WorldView",       "ViewProj",     "MatrixPalette",
                                                       "MaterialDiffuse", "TexDiffuse",   "PointParam",
                                                       "AlphaRef"};
    for (int i = 0; i < TechniqueCount; ++i) techniques_[i] = getTechniqueHandle(techniqueNames[i]);
    for (int i = 0; i < ParamCount; ++i) params_[i] = getParameterHandle(paramNames[i]);
}

void ShaderShadowCaster::unload()
{
    // The white texture is released before the effect, and both end up null.
    if (white_) {
        white_->release();
        white_ = nullptr;
    }
    ShaderInterface::unload();
}

void ShaderShadowCaster::selectTechnique(bool skinned, bool, bool, s32 viewMode)
{
    const int skin = skinned ? 1 : 0;
    // Directional views use TShadowDir, paraboloid views TShadowPoint and cube faces TShadowProj,
    // plus 1 when skinned; the camera mode and unknown modes are reported and fall through to a
    // null technique.
    switch (viewMode) {
    case PassView::ModeDirectional:
        setTechnique(techniques_[TShadowDir + skin]);
        return;
    case PassView::ModeParaboloid:
        setTechnique(techniques_[TShadowPoint + skin]);
        return;
    case PassView::ModeCubeFace:
        setTechnique(techniques_[TShadowProj + skin]);
        return;
    case PassView::ModeCamera:
        QE_FAIL("シャドウキャスタ描画時にデフォルトビューがくることはありえない");
        break;
    default:
        QE_FAIL("mode値が不正");
        break;
    }
    setTechnique(nullptr);
}

void ShaderShadowCaster::setTransform(const math::Matrix& world, const PassView& view)
{
    // PointParam packs near, far and the paraboloid face as +1 or -1.
    const f32 face = view.paraboloidFace ? 1.0f : -1.0f;
    setVector(params_[PointParam], D3DXVECTOR4(view.nearZ, view.farZ, face, 0.0f));
    const math::Matrix worldView = world * view.view;
    setMatrix(params_[World], world);
    setMatrix(params_[View], view.view);
    setMatrix(params_[WorldView], worldView);
    setMatrix(params_[ViewProj], view.view * view.projection);
    setMatrix(params_[WorldViewProj], worldView * view.projection);
}

void ShaderShadowCaster::setMaterial(const MaterialParam& material)
{
    setVector(params_[MaterialDiffuse], vec4(material.diffuse));
    // With flag value 8 set the alpha reference is 0.5, otherwise -1.
    setFloat(params_[AlphaRef], (material.flags & 8u) ? 0.5f : -1.0f);
}

void ShaderShadowCaster::setTextures(module::Texture* const (&set)[TagMesh::TextureCount])
{
    // Falls back to the white texture; if that failed to load and set[0] is null, the parameter
    // keeps its last texture.
    module::Texture* diffuse = set[0] ? set[0] : deviceTextureOf(white_);
    if (diffuse) setTexture(params_[TexDiffuse], diffuse);
}

void ShaderShadowCaster::setMatrixPalette(const math::Matrix* palette)
{
    setMatrixArray(params_[MatrixPalette], palette ? palette : g_identityPalette);
}

// --- ShaderMeshFixed ---------------------------------------------------------------

namespace {
// Vertex formats chosen by selectTechnique for unskinned and skinned meshes.
constexpr d3d9::DWORD PlainFvf = 0xC00252;
constexpr d3d9::DWORD SkinnedFvf = 0xC0125C;
}  // namespace

void ShaderMeshFixed::selectTechnique(bool skinned, bool, bool, s32 viewMode)
{
    if (viewMode != 0) QE_FAIL("ビューモードがデフォルト以外(シャドウ等)でここへ来たら不正");
    d3d9::IDirect3DDevice9* device = findDevice();
    if (!device) return;
    d3d9::DWORD behavior = 0;
    device->GetCreationParameters(&behavior);
    // On a mixed vertex processing device the software mode is toggled per draw: off for unskinned
    // meshes, on for skinned ones.
    const bool mixed = (behavior & d3d9::D3DCREATE_MIXED_VERTEXPROCESSING) != 0;
    if (!skinned) {
        if (mixed && device->GetSoftwareVertexProcessing()) device->SetSoftwareVertexProcessing(false);
        device->SetRenderState(d3d9::D3DRS_INDEXEDVERTEXBLENDENABLE, false);
        device->SetRenderState(d3d9::D3DRS_VERTEXBLEND, 0);
        device->SetFVF(PlainFvf);
        return;
    }
    if (mixed && !device->GetSoftwareVertexProcessing()) device->SetSoftwareVertexProcessing(true);
    // A device that still runs hardware vertex processing is only reported; the skinned states are
    // set regardless.
    if (!device->GetSoftwareVertexProcessing()) {
        QE_FAIL("固定機能スキニングで、ハードウェア頂点計算が指定されています。たぶん正常に表示できません");
    }
    device->SetRenderState(d3d9::D3DRS_INDEXEDVERTEXBLENDENABLE, true);
    // Indexed vertex blending with blend value 3, D3D9's three-weight setting.
    device->SetRenderState(d3d9::D3DRS_VERTEXBLEND, 3);
    device->SetFVF(SkinnedFvf);
}

void ShaderMeshFixed::setTransform(const math::Matrix& world, const PassView& view)
{
    d3d9::IDirect3DDevice9* device = findDevice();
    if (!device) return;
    // Transform state 256 is D3D9's first world matrix, D3DTS_WORLDMATRIX(0).
    device->SetTransform(d3d9::D3DTRANSFORMSTATETYPE(256), &world);
    device->SetTransform(d3d9::D3DTS_VIEW, &view.view);
    device->SetTransform(d3d9::D3DTS_PROJECTION, &view.projection);
}

void ShaderMeshFixed::setMatrixPalette(const math::Matrix* palette)
{
    d3d9::IDirect3DDevice9* device = findDevice();
    if (!device) return;
    // Palette matrix i goes to world slot 256 + i as source[i] × the world currently on the
    // device, so setTransform must run first for each draw; the loop also rewrites slot 256, which
    // then holds source[0] × world.
    const math::Matrix* source = palette ? palette : g_identityPalette;
    math::Matrix world;
    device->GetTransform(d3d9::D3DTRANSFORMSTATETYPE(256), &world);
    for (u32 i = 0; i < PaletteMatrixCount; ++i) {
        const math::Matrix m = source[i] * world;
        device->SetTransform(d3d9::D3DTRANSFORMSTATETYPE(256 + i), &m);
    }
}

void ShaderMeshFixed::setMaterial(const MaterialParam& material)
{
    d3d9::IDirect3DDevice9* device = findDevice();
    if (!device) return;
    auto colour = [](const ColorFloat& c) { return d3d9::D3DCOLORVALUE{c.r, c.g, c.b, c.a}; };
    // Only the four colours and shininess reach the fixed pipeline; the other material values are
    // not used here.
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
    // Only stage 0 gets a texture, the first entry of the set; a null entry unbinds it.
    device->SetTexture(0, set[0] ? set[0]->getTexture() : nullptr);
}

void ShaderMeshFixed::setLights(const TagMesh& tag, const math::Matrix&)
{
    d3d9::IDirect3DDevice9* device = findDevice();
    if (!device) return;
    auto colour = [](const ColorFloat& c) { return d3d9::D3DCOLORVALUE{c.r, c.g, c.b, c.a}; };
    // Light 0 is the main directional light and is always enabled; without a main light its
    // colours and direction stay zero, and without an ambient light its ambient stays zero.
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
    // Point lights take indices 1 to 3, and an absent one is disabled rather than zeroed; the view
    // matrix parameter is unused, so positions go to the device as given.
    for (d3d9::DWORD i = 0; i < 3; ++i) {
        const LightParam* light = tag.lights[i];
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
        // The range is fixed at 500000 for every point light.
        point.Range = 500000.0f;
        device->SetLight(i + 1, &point);
        device->LightEnable(i + 1, true);
    }
}

}  // namespace qe::render
