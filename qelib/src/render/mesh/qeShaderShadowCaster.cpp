// The shadow-map caster: depth of directional, point and projected shadow
// maps, with alpha-tested diffuse textures.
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
module::Texture* deviceTextureOf(resource::Texture* texture) { return texture ? texture->getTexture() : nullptr; }
}  // namespace

bool ShaderShadowCaster::loadShader(const char* name)
{
    // The white texture is created only after a successful load; setTextures binds it for meshes
    // without a diffuse texture.
    const bool loaded = load(resourcePath(name), false);
    if (loaded) {
        white_ = resource::Texture::createFromFileRelative("system/texture/default_white.dds", 0);
        initHandles();
    }
    return loaded;
}

void ShaderShadowCaster::initHandles()
{
    // Each skinned technique follows its non-skinned partner, which selectTechnique relies on when
    // it adds 1 for skinned meshes.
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
    // white_ is released and nulled before the base unload, so a second unload does not release it
    // again.
    if (white_) {
        white_->release();
        white_ = nullptr;
    }
    ShaderInterface::unload();
}

void ShaderShadowCaster::selectTechnique(bool skinned, bool, bool, s32 viewMode)
{
    // Directional views use TShadowDir, paraboloid views TShadowPoint and cube faces TShadowProj,
    // each one further for skinned meshes; the two flag arguments are ignored.
    const int skin = skinned ? 1 : 0;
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
    // Reached only after a reported camera or unknown mode; the effect is left with a null
    // technique.
    setTechnique(nullptr);
}

void ShaderShadowCaster::setTransform(const math::Matrix& world, const PassView& view)
{
    // A true paraboloidFace gives +1 and false gives -1, sent with the near and far distances in
    // PointParam.
    const f32 face = view.paraboloidFace ? 1.0f : -1.0f;
    setVector(params_[PointParam], D3DXVECTOR4(view.nearZ, view.farZ, face, 0.0f));
    // world * view is computed once and reused for WorldView and WorldViewProj.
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
    // Only the diffuse colour and an alpha reference reach the caster. AlphaRef is 0.5 when the
    // material's flags contain 8 and -1 otherwise.
    setFloat(params_[AlphaRef], (material.flags & 8u) ? 0.5f : -1.0f);
}

void ShaderShadowCaster::setTextures(module::Texture* const (&set)[TagMesh::TextureCount])
{
    // Only texture slot 0 is used. Without it the white texture is bound; if that did not load
    // either, the previous binding stays.
    module::Texture* diffuse = set[0] ? set[0] : deviceTextureOf(white_);
    if (diffuse) setTexture(params_[TexDiffuse], diffuse);
}

void ShaderShadowCaster::setMatrixPalette(const math::Matrix* palette)
{
    // As in the forward shader, a null palette is replaced by the identity palette.
    setMatrixArray(params_[MatrixPalette], palette ? palette : getIdentityPalette());
}

}  // namespace qe::render
