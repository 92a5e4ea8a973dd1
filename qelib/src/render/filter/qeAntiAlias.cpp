// The anti-aliasing object's passes.
#include "qeAntiAlias.h"

#include "qeDebug.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qeRenderDevice.h"
#include "qeResource.h"

#include <string>

namespace qe::render::post {

namespace {

// Returns the render device's static device pointer, which can be null; create checks it before
// building anything.
d3d9::IDirect3DDevice9* device() { return RenderDevice::device; }

// Describes the FullScreenVertex layout: three floats of position at byte 0 and two texture
// coordinates at byte 12, so the stride is 20 bytes.
const d3d9::D3DVERTEXELEMENT9 kFullScreenElements[] = {
    {0, 0, d3d9::D3DDECLTYPE_FLOAT3, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_POSITION, 0},
    {0, 12, d3d9::D3DDECLTYPE_FLOAT2, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_TEXCOORD, 0},
    d3d9::D3DDECL_END(),
};

struct FullScreenVertex {
    f32 x, y, z, u, v;
};

// One triangle over the whole target, half a pixel up and left so texel
// centres meet pixel centres.
void drawFullScreenTriangle(u32 width, u32 height)
{
    // In clip space one pixel spans 2/width, so dx is half a pixel; at width 1280 dx is about
    // 0.00078.
    const f32 dx = 1.0f / f32(width), dy = 1.0f / f32(height);
    // The triangle reaches 3 on each axis so it covers the whole -1..1 square; halfway, at x = 1,
    // u is 1, and at y = 1, v is 0, so the visible part maps texture 0..1 with v growing downward.
    const FullScreenVertex vertices[3] = {
        {-1.0f - dx, dy - 1.0f, 0.5f, 0.0f, 1.0f},
        {3.0f - dx, dy - 1.0f, 0.5f, 2.0f, 1.0f},
        {-1.0f - dx, 3.0f + dy, 0.5f, 0.0f, -1.0f},
    };
    device()->DrawPrimitiveUP(d3d9::D3DPT_TRIANGLEFAN, 1, vertices, sizeof(FullScreenVertex));
}

// Makes a single-level A8R8G8B8 render target; on failure it returns null and sets no name.
module::Texture* createWorkingTarget(s32 width, s32 height, const char* name)
{
    module::Texture* texture =
        module::Texture::create(u32(width), u32(height), 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8, false);
    if (texture) texture->setName(name);
    return texture;
}

// GetSurfaceLevel adds a reference, so the caller must Release the returned surface. It returns
// null for a missing texture, a non-2D texture, or one with no device texture.
d3d9::IDirect3DSurface9* levelZero(module::Texture* texture)
{
    if (!texture || texture->getKind() != module::Texture::Kind2D) return nullptr;
    auto* base = static_cast<d3d9::IDirect3DTexture9*>(texture->getTexture());
    d3d9::IDirect3DSurface9* surface = nullptr;
    if (base) base->GetSurfaceLevel(0, &surface);
    return surface;
}

// Nulling after release lets the destructor run safely on members that were never created or were
// already released.
template <class T>
void releaseHeld(T*& held)
{
    if (held) held->release();
    held = nullptr;
}

}  // namespace

AntiAlias* AntiAlias::create(const char* effectPath, s32 width, s32 height, aa::Preset preset)
{
    // Non-positive sizes are refused because they become the sizes of the working render targets.
    if (!device() || !effectPath || width <= 0 || height <= 0) return nullptr;
    auto* object = new AntiAlias(width, height);
    // load can fail after creating some members; deleting the object lets the destructor release
    // those.
    if (!object->load(effectPath)) {
        delete object;
        return nullptr;
    }
    object->setPreset(preset);
    return object;
}

AntiAlias::~AntiAlias()
{
    releaseHeld(edges_);
    releaseHeld(blend_);
    releaseHeld(area_);
    releaseHeld(search_);
    if (declaration_) declaration_->Release();
    shader_.unload();
}

bool AntiAlias::load(const char* effectPath)
{
    const system::Resource* resources = system::Resource::getInstance();
    const std::string path = (resources ? resources->getRootPath() : std::string("./resource/")) + effectPath;
    if (!shader_.load(path, false)) return false;
    // The order of these names must match the parameter enum, because each handle is stored at its
    // enum index; a missing name leaves a null handle.
    static const char* const paramNames[ParamCount] = {"TexColor", "TexEdges",  "TexArea",   "TexSearch",
                                                       "TexBlend", "PixelSize", "Threshold", "SearchSteps"};
    for (int i = 0; i < ParamCount; ++i) params_[i] = shader_.getParameterHandle(paramNames[i]);
    static const char* const techniqueNames[TechniqueCount] = {"TEdgeDetection", "TBlendingWeight",
                                                               "TNeighborhoodBlending"};
    for (int i = 0; i < TechniqueCount; ++i) techniques_[i] = shader_.getTechniqueHandle(techniqueNames[i]);
    area_ = resource::Texture::createFromFileRelative(AntiAliasAreaPath, module::Texture::Kind2D);
    search_ = resource::Texture::createFromFileRelative(AntiAliasSearchPath, module::Texture::Kind2D);
    edges_ = createWorkingTarget(width_, height_, "AntiAlias Edges");
    blend_ = createWorkingTarget(width_, height_, "AntiAlias Blend");
    if (d3d9::FAILED(device()->CreateVertexDeclaration(kFullScreenElements, &declaration_))) declaration_ = nullptr;
    // Shader handles are not checked here; drawPass refuses a null technique handle instead.
    return area_ && area_->getTexture() && search_ && search_->getTexture() && edges_ && blend_ && declaration_;
}

void AntiAlias::setPreset(aa::Preset preset)
{
    const aa::PresetValues values = aa::presetValues(preset);
    preset_ = preset;
    // Overwrites the public threshold; applySMAA later replaces it with its own value.
    threshold = values.threshold;
    maxSearchSteps_ = values.maxSearchSteps;
}

bool AntiAlias::drawPass(Technique technique, u32 pass, d3d9::IDirect3DSurface9* target)
{
    if (!target || !techniques_[technique]) return false;
    d3d9::IDirect3DDevice9* d = device();
    d3d9::D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    // The passes write colour only; a depth buffer of another size must not
    // clip them.
    d3d9::IDirect3DSurface9* savedTarget = nullptr;
    d3d9::IDirect3DSurface9* savedDepth = nullptr;
    // Both getters add a reference, which is released after the originals are restored.
    d->GetRenderTarget(0, &savedTarget);
    d->GetDepthStencilSurface(&savedDepth);
    bool drawn = false;
    if (d3d9::SUCCEEDED(d->SetRenderTarget(0, target))) {
        d->SetDepthStencilSurface(nullptr);
        shader_.setTechnique(techniques_[technique]);
        // Packs (1/w, 1/h, w, h) from the object's size, e.g. 1280x720 gives (0.00078, 0.00139,
        // 1280, 720), while the triangle offset uses the target's own size.
        shader_.setVector(params_[PixelSize], d3dx::D3DXVECTOR4(1.0f / f32(width_), 1.0f / f32(height_),
                                                                f32(width_), f32(height_)));
        shader_.setFloat(params_[Threshold], threshold);
        shader_.setInt(params_[SearchSteps], maxSearchSteps_);
        // The pass index picks a pass within the technique; drawn stays false if the pass cannot
        // begin, but the saved targets are still restored.
        if (shader_.begin(pass)) {
            d->SetVertexDeclaration(declaration_);
            drawFullScreenTriangle(desc.Width, desc.Height);
            shader_.end();
            drawn = true;
        }
    }
    d->SetRenderTarget(0, savedTarget);
    d->SetDepthStencilSurface(savedDepth);
    if (savedTarget) savedTarget->Release();
    if (savedDepth) savedDepth->Release();
    return drawn;
}

bool AntiAlias::detectEdges(s32 edgeMode, module::Texture* input)
{
    if (!input || !input->getTexture()) return false;
    // Values at or below EdgeLuma become EdgeLuma, values at or above EdgeDepth become EdgeDepth,
    // and anything between becomes EdgeColor; the result is used as the pass number.
    const s32 mode = edgeMode <= EdgeLuma ? EdgeLuma : (edgeMode >= EdgeDepth ? EdgeDepth : EdgeColor);
    shader_.setTexture(params_[TexColor], input);
    d3d9::IDirect3DSurface9* target = levelZero(edges_);
    const bool drawn = drawPass(TEdgeDetection, u32(mode), target);
    if (target) target->Release();
    return drawn;
}

bool AntiAlias::computeBlendingWeights()
{
    // Reads the edges written by detectEdges. area_ and search_ are dereferenced without checks,
    // which relies on create returning only objects whose load succeeded.
    shader_.setTexture(params_[TexEdges], edges_);
    shader_.setTexture(params_[TexArea], area_->getTexture());
    shader_.setTexture(params_[TexSearch], search_->getTexture());
    d3d9::IDirect3DSurface9* target = levelZero(blend_);
    const bool drawn = drawPass(TBlendingWeight, 0, target);
    if (target) target->Release();
    return drawn;
}

bool AntiAlias::blendNeighborhood(module::Texture* source, d3d9::IDirect3DSurface9* destination)
{
    if (!source || !source->getTexture() || !destination) return false;
    shader_.setTexture(params_[TexColor], source);
    // blend_ holds the weights from computeBlendingWeights, so this pass must come after it.
    shader_.setTexture(params_[TexBlend], blend_);
    return drawPass(TNeighborhoodBlending, 0, destination);
}

void AntiAlias::setVertexDeclaration() { device()->SetVertexDeclaration(declaration_); }

b32 AntiAlias::run(s32 edgeMode, module::Texture* edgeInput, module::Texture* source, module::Texture* destination)
{
    // The three passes run in order and stop at the first failure, because each pass reads the
    // target written by the one before.
    if (!edgeInput || !source || !destination) return false;
    d3d9::IDirect3DSurface9* target = levelZero(destination);
    if (!target) return false;
    const bool written =
        detectEdges(edgeMode, edgeInput) && computeBlendingWeights() && blendNeighborhood(source, target);
    target->Release();
    return written;
}

b32 applySMAA(AntiAlias* object, module::Texture* edgeSource, module::Texture* output, module::Texture* input,
              s32 edgeMode, f32 threshold)
{
    if (!object) return false;
    // The caller's threshold replaces the one set by the preset.
    object->setEdgeThreshold(threshold);
    object->setVertexDeclaration();
    // The order differs from applySMAA's parameters: input is the colour source and output is the
    // destination.
    return object->run(edgeMode, edgeSource, input, output);
}

AntiAliasing* makeAntiAliasing(u32 width, u32 height)
{
    // Sizes that become zero or negative after conversion make create return null.
    return AntiAlias::create(AntiAliasEffectPath, s32(width), s32(height));
}

}  // namespace qe::render::post
