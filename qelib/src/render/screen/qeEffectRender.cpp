/*
 * Draws particle effects on a Direct3D 9 device. ShaderEffect wraps one effect with a white
 * default texture, and QuadRenderUnit owns a dynamic vertex buffer with a prebuilt quad index
 * buffer. The effect namespace writes vertices for point sprites, directional sprites and ribbons,
 * and EffectRenderer, made through effectTagRenderer's start, owns the shader and one sub-renderer
 * per element type. A tag goes through drawTag, its render flags, then its sub-renderer, which
 * calls beginTagDraw and draws batches inside pass 0. All sub-renderers share the one
 * ShaderEffect, so each tag's setup replaces the previous tag's.
 */
#include "qeEffectRender.h"

#include "qeDebug.h"
#include "qeFile.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderPass.h"
#include "qeRenderTargetPool.h"
#include "qeResource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qe::render {

using namespace d3d9;

namespace {

std::string resourceRoot()
{
    // Without the resource system the root is empty, so paths stay relative.
    const system::Resource* resources = system::Resource::getInstance();
    return resources ? resources->getRootPath() : std::string();
}

bool readFile(const std::string& path, std::vector<u8>& bytes)
{
    // A case-insensitive match is tried first; when none is found the path is opened as given.
    // Empty files and files above 0x10000000 bytes (256 MiB) are refused.
    const std::string found = findPathIgnoringCase(path);
    auto file = File::create(found.empty() ? path.c_str() : found.c_str(), eStreamRead);
    if (!file) return false;
    const u64 size = file->getSize();
    if (size == 0 || size > 0x10000000u) return false;
    bytes.resize(size);
    return file->read(bytes.data(), size);
}

u32 declarationSize(const D3DVERTEXELEMENT9* elements)
{
    // Byte sizes indexed by D3DDECLTYPE, FLOAT1 through FLOAT16_4. The stride is the furthest
    // element end, not a sum: the sprite layout ends at 16 + 8 = 24, the point-quad layout at 16 +
    // 16 = 32 and the ribbon layout at 28 + 8 = 36. Types past the table add nothing, and the loop
    // stops at the 0xFF stream of D3DDECL_END.
    static constexpr u32 typeSizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    u32 size = 0;
    for (const D3DVERTEXELEMENT9* e = elements; e->Stream != 0xFF; ++e)
        if (e->Type < std::size(typeSizes)) size = std::max<u32>(size, e->Offset + typeSizes[e->Type]);
    return size;
}

// These offsets must match SpriteVertex, PointQuadVertex and RibbonVertex field by field, because
// the writers below fill those structs and the quad stride comes from declarationSize.
constexpr D3DVERTEXELEMENT9 kSpriteDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};
constexpr D3DVERTEXELEMENT9 kPointQuadDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 16, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};
constexpr D3DVERTEXELEMENT9 kRibbonDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 28, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

// Position, diffuse colour and one texture coordinate set: the fixed code
// of devices without shaders.
constexpr u32 kSpriteFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

template <class T>
void releaseCom(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// The whole index buffer locked for filling; null (reported) on failure.
u16* lockIndices(IDirect3DIndexBuffer9* indices)
{
    // Offset 0 and size 0 lock the whole buffer.
    void* data = nullptr;
    if (FAILED(indices->Lock(0, 0, &data, 0)) || data == nullptr) {
        QE_FAIL("スプライト用インデックスバッファのロックに失敗");
        return nullptr;
    }
    return static_cast<u16*>(data);
}

}  // namespace

// ---- effect shader ----------------------------------------------------------

b32 ShaderEffect::load(const std::string& path)
{
    // The earlier effect and default texture are released first, so load can be called again to
    // reload.
    unload();
    IDirect3DDevice9* device = findDevice();
    std::vector<u8> bytes;
    if (device == nullptr || !readFile(path, bytes)) return false;
    if (FAILED(d3dx::D3DXCreateEffect(device, bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0,
                                      nullptr, &effect_, nullptr)))
        effect_ = nullptr;
    if (effect_ == nullptr) return false;

    // The default texture is what setTexture binds for a null texture.
    defaultTexture_ = effect::loadTextureFromRoot("system/texture/default_white.dds");
    if (defaultTexture_ == nullptr) {
        // Without the resource file a 1 x 1 white texture serves the same end.
        defaultTexture_ = module::Texture::create(1, 1, 1, 0, D3DFMT_A8R8G8B8, 0);
        auto* texture = defaultTexture_ ? static_cast<IDirect3DTexture9*>(defaultTexture_->getTexture()) : nullptr;
        D3DLOCKED_RECT locked{};
        // If creation or the lock fails, the white pixel is not written; a null default makes
        // setTexture bind null.
        if (texture && SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
            *static_cast<u32*>(locked.pBits) = 0xFFFFFFFFu;
            texture->UnlockRect(0);
        }
    }
    static constexpr const char* parameterNames[ParameterCount] = {"World",         "View",       "Proj",
                                                                   "ViewProj",      "MaterialColor",
                                                                   "ScreenSize",    "TexColor"};
    static constexpr const char* techniqueNames[TechniqueCount] = {"TPointSprite", "TPointSpriteQuad", "TQuad",
                                                                   "T2DSprite"};
    // Names the effect lacks give null handles; selectTechnique checks for them, while the setters
    // pass them on as they are.
    for (int i = 0; i < ParameterCount; ++i) parameters_[i] = effect_->GetParameterByName(nullptr, parameterNames[i]);
    for (int i = 0; i < TechniqueCount; ++i) techniques_[i] = effect_->GetTechniqueByName(techniqueNames[i]);
    return true;
}

void ShaderEffect::unload()
{
    if (defaultTexture_) {
        defaultTexture_->release();
        defaultTexture_ = nullptr;
    }
    releaseCom(effect_);
    std::fill(std::begin(techniques_), std::end(techniques_), nullptr);
    std::fill(std::begin(parameters_), std::end(parameters_), nullptr);
}

b32 ShaderEffect::begin(u32 pass)
{
    if (effect_ == nullptr) return false;
    UINT passes = 0;
    if (FAILED(effect_->Begin(&passes, 0))) return false;
    // A pass index beyond the count Begin reported, or a failed BeginPass, closes the Begin again;
    // end must then not be called, since it assumes an open pass.
    if (pass >= passes || FAILED(effect_->BeginPass(pass))) {
        effect_->End();
        return false;
    }
    return true;
}

void ShaderEffect::end()
{
    if (effect_ == nullptr) return;
    effect_->EndPass();
    effect_->End();
}

void ShaderEffect::setMatrices(const math::Matrix& view, const math::Matrix& projection)
{
    const math::Matrix viewProjection = view * projection;
    IDirect3DDevice9* device = findDevice();
    if (device) {
        // The same matrices also go to the fixed-function transforms used by the FVF path; world
        // is identity in both, so vertex positions are drawn as written.
        device->SetTransform(D3DTS_WORLD, &math::kMatrixIdentity);
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetTransform(D3DTS_PROJECTION, &projection);
    }
    if (effect_ == nullptr) return;
    effect_->SetMatrix(parameters_[World], &math::kMatrixIdentity);
    effect_->SetMatrix(parameters_[View], &view);
    effect_->SetMatrix(parameters_[Proj], &projection);
    effect_->SetMatrix(parameters_[ViewProj], &viewProjection);
}

void ShaderEffect::setTexture(module::Texture* texture)
{
    // Null falls back to the default texture, and the same device texture goes to stage 0 and to
    // TexColor, so the fixed-function and effect paths sample the same image.
    module::Texture* used = texture ? texture : defaultTexture_;
    IDirect3DBaseTexture9* device_texture = used ? used->getTexture() : nullptr;
    if (IDirect3DDevice9* device = findDevice()) device->SetTexture(0, device_texture);
    if (effect_) effect_->SetTexture(parameters_[TexColor], device_texture);
}

void ShaderEffect::setScreenSize(s32 width, s32 height)
{
    if (effect_ == nullptr) return;
    // A minimised window has no size: no reciprocal rather than infinity.
    const d3dx::D3DXVECTOR4 size(static_cast<f32>(width), static_cast<f32>(height),
                                 width > 0 ? 1.0f / static_cast<f32>(width) : 0.0f,
                                 height > 0 ? 1.0f / static_cast<f32>(height) : 0.0f);
    effect_->SetVector(parameters_[ScreenSize], &size);
}

void ShaderEffect::setMaterialColor(const ColorFloat& color)
{
    if (effect_ == nullptr) return;
    const d3dx::D3DXVECTOR4 value(color.r, color.g, color.b, color.a);
    effect_->SetVector(parameters_[MaterialColor], &value);
}

void ShaderEffect::selectTechnique(s32 index)
{
    // Out-of-range indices and techniques the effect lacks leave the current technique.
    if (effect_ && index >= 0 && index < TechniqueCount && techniques_[index])
        effect_->SetTechnique(techniques_[index]);
}

// ---- quad buffer -------------------------------------------------------------

b32 QuadRenderUnit::create(u32 quads, const D3DVERTEXELEMENT9* elements)
{
    release();
    IDirect3DDevice9* device = findDevice();
    // At most 0x4000 quads: 16384 quads have 65536 vertices, the most a 16-bit index can address.
    if (device == nullptr || quads == 0 || quads > 0x4000) return false;
    // Without a declaration the sprite layout is used, and only that layout gets the FVF code.
    if (elements == nullptr) elements = kSpriteDeclaration;
    vertexSize_ = declarationSize(elements);
    fvf_ = elements == kSpriteDeclaration ? kSpriteFvf : 0;
    // Any creation failure releases what was already made, so the unit is either complete or
    // empty.
    if (FAILED(device->CreateVertexDeclaration(elements, &declaration_)) ||
        FAILED(device->CreateVertexBuffer(quads * 4 * vertexSize_, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0,
                                          D3DPOOL_DEFAULT, &vertices_, nullptr)) ||
        FAILED(device->CreateIndexBuffer(quads * 6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                         &indices_, nullptr))) {
        release();
        return false;
    }
    u16* index = lockIndices(indices_);
    if (index == nullptr) {
        release();
        return false;
    }
    // Each quad's corners 0..3 become triangles (0, 2, 3) and (0, 3, 1); the second quad, base 4,
    // gives 4, 6, 7, 4, 7, 5. The writers put corners as top-left, top-right, bottom-left,
    // bottom-right, which these two triangles cover.
    for (u32 i = 0; i < quads; ++i) {
        const u16 base = static_cast<u16>(4 * i);
        const u16 quad[6] = {base, static_cast<u16>(base + 2), static_cast<u16>(base + 3),
                             base, static_cast<u16>(base + 3), static_cast<u16>(base + 1)};
        std::memcpy(index + 6 * i, quad, sizeof quad);
    }
    indices_->Unlock();
    capacity_ = quads;
    return true;
}

void* QuadRenderUnit::lockVertices(u32 vertices)
{
    // Only the bytes of the requested vertices are locked, with DISCARD, so earlier contents are
    // gone after each lock and a lock need not wait for earlier draws.
    if (!QE_CHECK(vertices <= capacity_ * 4, "頂点最大数を超えているのでロックできない")) return nullptr;
    if (vertices_ == nullptr) return nullptr;
    void* data = nullptr;
    if (FAILED(vertices_->Lock(0, vertices * vertexSize_, &data, D3DLOCK_DISCARD))) return nullptr;
    return data;
}

void QuadRenderUnit::unlock()
{
    if (vertices_) vertices_->Unlock();
}

void QuadRenderUnit::bind()
{
    IDirect3DDevice9* device = findDevice();
    if (device == nullptr) return;
    // The FVF is set only for the sprite layout; the vertex declaration set after it is the one
    // the device draws with.
    if (fvf_) device->SetFVF(fvf_);
    device->SetVertexDeclaration(declaration_);
    device->SetStreamSource(0, vertices_, 0, vertexSize_);
    device->SetIndices(indices_);
}

void QuadRenderUnit::draw(u32 quads)
{
    // Draws quads * 4 vertices from index 0 as two triangles per quad; quads must not exceed the
    // count last written.
    if (IDirect3DDevice9* device = findDevice())
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, quads * 4, 0, quads * 2);
}

void QuadRenderUnit::release()
{
    // Releases in reverse order of creation and resets the sizes, so create can run again.
    releaseCom(indices_);
    releaseCom(vertices_);
    releaseCom(declaration_);
    fvf_ = 0;
    vertexSize_ = 0;
    capacity_ = 0;
}

namespace effect {

// ---- vertex generation -------------------------------------------------------

u32 packColor(const ColorFloat& color, bool halve)
{
    // Halving is used for point quads. Each channel is scaled, clamped to 0..1 and truncated to a
    // byte, packed A, R, G, B from high to low: opaque white halved gives 127 per channel,
    // 0x7F7F7F7F.
    const f32 factor = halve ? 0.5f : 1.0f;
    const auto byte = [factor](f32 c) -> u32 {
        const f32 v = c * factor;
        if (!(v >= 0.0f)) return 0;  // NaN too
        if (v > 1.0f) return 255;
        return static_cast<u32>(v * 255.0f);
    };
    return byte(color.a) << 24 | byte(color.r) << 16 | byte(color.g) << 8 | byte(color.b);
}

void writePointQuad(const SpritePointElement& element, PointQuadVertex out[4])
{
    // All four vertices share the element's position; the rotated corner offsets fill the last two
    // fields of each vertex.
    const f32 h = element.size * 0.4f;
    f32 offsets[4][2] = {{-h, h}, {h, h}, {-h, -h}, {h, -h}};
    // With rotation 0 the sine and cosine are skipped. At pi/2 the corner (-h, h) becomes (h, h).
    if (element.rotation != 0.0f) {
        const f32 c = std::cos(element.rotation);
        const f32 s = std::sin(element.rotation);
        for (auto& o : offsets) {
            const f32 x = o[0] * c + o[1] * s;
            const f32 y = -o[0] * s + o[1] * c;
            o[0] = x;
            o[1] = y;
        }
    }
    const f32 u = element.uvOffset[0], v = element.uvOffset[1];
    const f32 su = element.uvSize[0], sv = element.uvSize[1];
    // Corners run top-left, top-right, bottom-left, bottom-right, matching the quad index pattern;
    // uv grows from uvOffset by uvSize.
    const f32 uvs[4][2] = {{u, v}, {u + su, v}, {u, v + sv}, {u + su, v + sv}};
    const u32 color = packColor(element.color, true);
    for (int i = 0; i < 4; ++i)
        out[i] = {element.position.x, element.position.y, element.position.z, color,
                  uvs[i][0],          uvs[i][1],          offsets[i][0],      offsets[i][1]};
}

void writeDirSprite(const SpriteDirElem& element, const math::Vector3& facing, SpriteVertex out[4])
{
    const math::Vector3 d = element.end - element.start;
    // Camera-facing elements use the vector toward the eye passed in; others use their own facing
    // vector.
    const math::Vector3 f = element.faceCamera ? facing : element.facing;
    math::Vector3 side;
    // The side is facing × direction: facing (0, 0, 1) and direction (0, 1, 0) give (-1, 0, 0), so
    // a width of 2 puts corners one unit either side of the line.
    d3dx::D3DXVec3Cross(&side, &f, &d);
    const f32 length = d3dx::D3DXVec3Length(&side);
    // A direction along the facing vector (or no direction) has no side.
    side = length < 1.1920929e-7f ? math::kVector3Zero : side / length;
    const math::Vector3 w = side * (element.width * 0.5f);
    const f32 u = element.uvOffset[0], v = element.uvOffset[1];
    const f32 su = element.uvSize[0], sv = element.uvSize[1];
    const u32 color = packColor(element.color, false);
    // The end point takes the first uv row (v = uvOffset) and the start point the second.
    const math::Vector3 corners[4] = {element.end + w, element.end - w, element.start + w, element.start - w};
    const f32 uvs[4][2] = {{u, v}, {u + su, v}, {u, v + sv}, {u + su, v + sv}};
    for (int i = 0; i < 4; ++i) out[i] = {corners[i].x, corners[i].y, corners[i].z, color, uvs[i][0], uvs[i][1]};
}

void writeRibbon(const std::vector<const QuadElement*>& elements, const QuadElement* next, u32 firstIndex,
                 u32 visibleCount, RibbonVertex* out)
{
    // Each element becomes four vertices: two with the summed neighbour normals for the front
    // face, and two at the same points with negated normals for the back face.
    const std::size_t count = elements.size();
    for (std::size_t i = 0; i < count; ++i) {
        const QuadElement& e = *elements[i];
        const QuadElement* p = i > 0 ? elements[i - 1] : nullptr;
        // For a batch's last element the neighbour is next, the first element of the following
        // batch, so normals agree across batch seams.
        const QuadElement* n = i + 1 < count ? elements[i + 1] : next;
        math::Vector3 a = e.pointA;
        math::Vector3 b = e.pointB;
        ColorFloat color = e.color;
        // A cut element takes the points of an uncut neighbour, the previous one first, and gets
        // transparent black, so it adds no position of its own and is drawn with zero colour.
        if (e.cut) {
            if (p && !p->cut) {
                a = p->pointA;
                b = p->pointB;
            } else if (n && !n->cut) {
                a = n->pointA;
                b = n->pointB;
            }
            color = ColorFloat(0.0f, 0.0f, 0.0f, 0.0f);
        }
        const auto cross = [](const math::Vector3& x, const math::Vector3& y) {
            math::Vector3 r;
            d3dx::D3DXVec3Cross(&r, &x, &y);
            return r;
        };
        math::Vector3 nA = math::kVector3Zero;
        math::Vector3 nB = math::kVector3Zero;
        if (p) {
            // Each normal sums the cross products with the previous and next edges before
            // normalising; an end element has only one neighbour's term.
            nA = nA + cross(b - a, p->pointA - a);
            nB = nB + cross(p->pointB - b, a - b);
        }
        if (n) {
            nA = nA + cross(n->pointA - a, b - a);
            nB = nB + cross(a - b, n->pointB - b);
        }
        math::safeNormalize(nA, nA);
        math::safeNormalize(nB, nB);
        f32 uvA[2] = {0.0f, 0.0f};
        f32 uvB[2] = {0.0f, 0.0f};
        if (e.ownUv) {
            std::copy(e.uvA, e.uvA + 2, uvA);
            std::copy(e.uvB, e.uvB + 2, uvB);
        } else {
            // The index runs over the whole ribbon, so a following batch
            // continues the texture instead of starting it again.
            const f32 t = visibleCount > 1 ? static_cast<f32>(firstIndex + i) / static_cast<f32>(visibleCount - 1)
                                           : 0.0f;
            // With 5 visible elements t runs 0, 0.25, 0.5, 0.75, 1, and a batch starting at
            // firstIndex 3 continues at 0.75. Point A takes v = 1 and point B v = 0.
            uvA[0] = uvB[0] = t;
            uvA[1] = 1.0f;
            uvB[1] = 0.0f;
        }
        const u32 packed = packColor(color, false);
        RibbonVertex* v = out + 4 * i;
        v[0] = {a.x, a.y, a.z, nA.x, nA.y, nA.z, packed, uvA[0], uvA[1]};
        v[1] = {b.x, b.y, b.z, nB.x, nB.y, nB.z, packed, uvB[0], uvB[1]};
        v[2] = {a.x, a.y, a.z, -nA.x, -nA.y, -nA.z, packed, uvA[0], uvA[1]};
        v[3] = {b.x, b.y, b.z, -nB.x, -nB.y, -nB.z, packed, uvB[0], uvB[1]};
    }
}

namespace {

// The tag's depth, alpha-test and wireframe flags as device states.
void applyRenderFlags(IDirect3DDevice9* device, u32 flags)
{
    // Depth, depth write, alpha test and fill mode are set for every tag, so one tag's states do
    // not carry into the next.
    device->SetRenderState(D3DRS_ZENABLE, (flags & RenderDepthTest) ? 1 : 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, (flags & RenderDepthWrite) ? 1 : 0);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, (flags & RenderAlphaTest) ? 1 : 0);
    if (flags & RenderAlphaTest) {
        device->SetRenderState(D3DRS_ALPHAREF, 96);
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    }
    device->SetRenderState(D3DRS_FILLMODE, (flags & RenderWireframe) ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
}

}  // namespace

void beginTagDraw(const TagEffect& tag, ShaderEffect& shader, const PassView& view)
{
    // Runs before every sub-renderer's batches; the screen size is read from the current client
    // area for each tag.
    shader.setMatrices(view.view, view.projection);
    shader.setTexture(tag.textures[0]);
    s32 width = 0, height = 0;
    getClientSize(width, height);
    shader.setScreenSize(width, height);
    shader.setMaterialColor(tag.color);
}

namespace {

void drawBatch(ShaderEffect& shader, s32 technique, void (*draw)(void*), void* context)
{
    // Below shader model 2 no technique is selected and the effect's current one is used.
    if (getShaderModel() >= 2) shader.selectTechnique(technique);
    // When the pass cannot begin, the batch is skipped without a report.
    if (shader.begin(0)) {
        draw(context);
        shader.end();
    }
}

template <class Element>
const Element& elementOf(const TagBase::InstanceNodeBase* node)
{
    // The node must belong to an effect tag whose element really is an Element; nothing here
    // checks either.
    return *static_cast<const Element*>(static_cast<const InstanceNodeEffect*>(node)->element);
}

}  // namespace

// ---- point sprites -----------------------------------------------------------

b32 EffectRenderSpritePoint::init()
{
    // The layer has no hardware point sprites (no point-size stage, no
    // point-sprite texture coordinates): every point sprite is drawn as a
    // camera-facing quad, so neither the point buffer nor the point states
    // are made.
    return quads_.create(kBatchQuads, kPointQuadDeclaration);
}

void EffectRenderSpritePoint::term() { quads_.release(); }

void EffectRenderSpritePoint::draw(const TagEffect& tag, ShaderEffect& shader, const PassView& view)
{
    // Tags without visible elements return before any state is set.
    if (tag.visibleCount == 0) return;
    beginTagDraw(tag, shader, view);
    // Quads whatever the tag's point-quad flag says: the device layer has no
    // hardware point sprites, so the point-list path does not exist here.
    drawQuadBatches<PointQuadVertex>(tag, quads_, kBatchQuads, shader, ShaderEffect::TPointSpriteQuad,
                                     [](const EffectElementBase& element, PointQuadVertex* vertices) {
                                         writePointQuad(static_cast<const SpritePointElement&>(element), vertices);
                                     });
}

// ---- directional sprites -----------------------------------------------------

b32 EffectRenderSpriteDir::init() { return quads_.create(kBatchQuads, nullptr); }
void EffectRenderSpriteDir::term() { quads_.release(); }

void EffectRenderSpriteDir::draw(const TagEffect& tag, ShaderEffect& shader, const PassView& view)
{
    IDirect3DDevice9* device = findDevice();
    if (device == nullptr || tag.visibleCount == 0) return;
    DWORD cull = D3DCULL_CCW;
    // The cull mode is read before drawing and written back after, so the device leaves this call
    // with the mode it had.
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    beginTagDraw(tag, shader, view);
    // The vector from the look point toward the eye is the facing used for camera-facing sprites.
    const math::Vector3 facing = view.eye - view.look;
    drawQuadBatches<SpriteVertex>(tag, quads_, kBatchQuads, shader, ShaderEffect::TQuad,
                                  [&facing](const EffectElementBase& element, SpriteVertex* vertices) {
                                      writeDirSprite(static_cast<const SpriteDirElem&>(element), facing, vertices);
                                  });
    device->SetRenderState(D3DRS_CULLMODE, cull);
}

// ---- ribbons -----------------------------------------------------------------

b32 EffectRenderQuad::init()
{
    IDirect3DDevice9* device = findDevice();
    if (device == nullptr) return false;
    // The creation results are not checked one by one; the null test below catches any that
    // failed.
    device->CreateVertexDeclaration(kRibbonDeclaration, &declaration_);
    device->CreateVertexBuffer(kBatchElements * 4 * sizeof(RibbonVertex), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0,
                               D3DPOOL_DEFAULT, &vertices_, nullptr);
    // kBatchElements elements form kBatchElements - 1 segments of 12 two-byte indices each.
    device->CreateIndexBuffer((kBatchElements - 1) * 12 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                              &indices_, nullptr);
    if (!declaration_ || !vertices_ || !indices_) {
        QE_FAIL("四角形リストリソース確保に失敗");
        term();
        return false;
    }
    u16* index = lockIndices(indices_);
    if (index == nullptr) {
        term();
        return false;
    }
    for (u32 g = 0; g + 1 < kBatchElements; ++g) {
        const u16 b = static_cast<u16>(4 * g);
        // Front face between element g and g + 1 from vertices 0 and 1, the
        // back face from vertices 2 and 3 with the opposite winding.
        const u16 group[12] = {b,
                               static_cast<u16>(b + 4),
                               static_cast<u16>(b + 1),
                               static_cast<u16>(b + 1),
                               static_cast<u16>(b + 4),
                               static_cast<u16>(b + 5),
                               static_cast<u16>(b + 2),
                               static_cast<u16>(b + 3),
                               static_cast<u16>(b + 6),
                               static_cast<u16>(b + 6),
                               static_cast<u16>(b + 3),
                               static_cast<u16>(b + 7)};
        std::memcpy(index + 12 * g, group, sizeof group);
    }
    indices_->Unlock();
    // Reserved once so draw does not reallocate while collecting a batch.
    batch_.reserve(kBatchElements);
    return true;
}

void EffectRenderQuad::term()
{
    releaseCom(vertices_);
    releaseCom(indices_);
    releaseCom(declaration_);
}

void EffectRenderQuad::draw(const TagEffect& tag, ShaderEffect& shader, const PassView& view)
{
    IDirect3DDevice9* device = findDevice();
    // A ribbon needs at least two visible elements to form a segment; after a failed init
    // vertices_ is null and nothing is drawn.
    if (device == nullptr || tag.visibleCount <= 1 || vertices_ == nullptr) return;
    beginTagDraw(tag, shader, view);
    s64 remaining = tag.visibleCount;
    const TagBase::InstanceNodeBase* node = tag.firstInstance;
    u32 firstIndex = 0;
    while (node) {
        // A batch takes at most kBatchElements elements, fewer for the final run.
        const u32 limit = remaining > 0 && remaining < kBatchElements ? static_cast<u32>(remaining) : kBatchElements;
        batch_.clear();
        const TagBase::InstanceNodeBase* last = node;
        for (; node && batch_.size() < limit; node = node->next, --remaining) {
            batch_.push_back(&elementOf<QuadElement>(node));
            last = node;
        }
        void* data = nullptr;
        if (FAILED(vertices_->Lock(0, static_cast<UINT>(limit * 4 * sizeof(RibbonVertex)), &data, D3DLOCK_DISCARD)) ||
            data == nullptr) {
            QE_FAIL("エフェクト用頂点のロックに失敗");
            return;
        }
        // The element after the batch is passed so the last element's normals see its neighbour.
        writeRibbon(batch_, node ? &elementOf<QuadElement>(node) : nullptr, firstIndex, tag.visibleCount,
                    static_cast<RibbonVertex*>(data));
        vertices_->Unlock();
        device->SetStreamSource(0, vertices_, 0, sizeof(RibbonVertex));
        device->SetIndices(indices_);
        device->SetVertexDeclaration(declaration_);
        const u32 count = static_cast<u32>(batch_.size());
        // A batch of count elements has count - 1 segments of four triangles, two front and two
        // back, hence count * 4 - 4 primitives over count * 4 vertices.
        if (count > 1) {
            struct Context {
                IDirect3DDevice9* device;
                u32 count;
            } context{device, count};
            drawBatch(shader, ShaderEffect::TQuad,
                      [](void* c) {
                          auto* ctx = static_cast<Context*>(c);
                          ctx->device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, ctx->count * 4, 0,
                                                            ctx->count * 4 - 4);
                      },
                      &context);
        }
        if (node == nullptr) break;
        // The next batch starts again with this batch's last element.
        node = last;
        ++remaining;
        // remaining is raised again for the repeated element and firstIndex moves by count - 1 so
        // its uv continues. With a batch size of 4 and 6 elements, the first batch draws 0..3, the
        // second 3, 4, 5 at firstIndex 3, and remaining ends at 0.
        firstIndex += count - 1;
    }
    // An instance list that does not match visibleCount leaves remaining non-zero and is reported.
    if (remaining != 0) QE_FAIL("すべて描画されなかった異常");
}

// ---- the renderer ------------------------------------------------------------

EffectRenderer::~EffectRenderer() { term(); }

b32 EffectRenderer::create()
{
    // An existing instance is reused and initialised again instead of a second one being made.
    auto* renderer = getInstance() ? getInstance() : new EffectRenderer;
    return renderer->init(nullptr);
}

void EffectRenderer::destroy()
{
    if (EffectRenderer* renderer = getInstance()) {
        renderer->term();
        // term also runs in the destructor; that second run finds nothing left to release.
        delete renderer;
    }
}

b32 EffectRenderer::init(const EngineInitParams*)
{
    // term first, so init can be repeated without leaking the earlier sub-renderers.
    term();
    shader_.load(resourceRoot() + "system/shader/effect.bfx");
    // Each sub-renderer sits at its element type's index in subs_, the index drawTag reads from
    // the tag.
    subs_[EffectSpritePoint] = new EffectRenderSpritePoint;
    subs_[EffectSpriteDir] = new EffectRenderSpriteDir;
    subs_[Effect2DSprite] = new EffectRender2DSprite;
    subs_[EffectQuad] = new EffectRenderQuad;
    // The sub-renderers create their buffers here, after the shader has been loaded.
    for (EffectRenderSub* sub : subs_) sub->init();
    initialized = 1;
    return true;
}

void EffectRenderer::term()
{
    for (EffectRenderSub*& sub : subs_) {
        if (sub == nullptr) continue;
        sub->term();
        delete sub;
        sub = nullptr;
    }
    shader_.unload();
    initialized = 0;
}

void EffectRenderer::drawTag(const TagEffect& tag, const PassView& view)
{
    IDirect3DDevice9* device = findDevice();
    if (device == nullptr) return;
    // The flags are applied before the element type is checked.
    applyRenderFlags(device, tag.renderFlags);
    if (!QE_CHECK(tag.elementType >= 0 && tag.elementType < EffectTypeCount, "エフェクトタイプが不正")) return;
    // A null slot draws nothing.
    if (EffectRenderSub* sub = subs_[tag.elementType]) sub->draw(tag, shader_, view);
}

void EffectRenderer::drawTags(const std::vector<TagBase*>& tags, const PassView& view)
{
    // Tags of other kinds in the list are skipped.
    for (const TagBase* tag : tags)
        if (tag->getKind() == TagBase::KindEffect) drawTag(*static_cast<const TagEffect*>(tag), view);
}

namespace {

// Effect tags are drawn while the effect renderer lives (between start and end).
class EffectTags : public EffectTagRenderer {
public:
    // start creates the renderer and end destroys it; drawTag does nothing while no instance
    // exists.
    b32 start(const EngineInitParams&) override { return EffectRenderer::create(); }
    void end() override { EffectRenderer::destroy(); }
    void drawTag(TagBase* tag, const PassView& view) override
    {
        if (EffectRenderer* renderer = EffectRenderer::getInstance())
            renderer->drawTag(*static_cast<const TagEffect*>(tag), view);
    }
};

}  // namespace

EffectTagRenderer& effectTagRenderer()
{
    // One static adapter serves every caller.
    static EffectTags tags;
    return tags;
}

}  // namespace effect
}  // namespace qe::render
