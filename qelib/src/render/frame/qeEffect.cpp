/*
 * Records effects into command buffers. Effect textures are loaded from the resource root and
 * reference-counted on parameters and tags. requestEffectTag places a tag for a parameter in that
 * parameter's pass list, and each instance hangs a copy of an element on the tag, with tag, node
 * and copy all in the buffer's draw memory. PointSpriteInstances does the same for many point
 * sprites, with its checks made once.
 */
#include "qeEffect.h"

#include "qeCommandBuffer.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeFile.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderRequest.h"
#include "qeResource.h"

#include "d3dx9.h"

#include <new>
#include <vector>

namespace qe::render::effect {

module::Texture* loadTextureFromRoot(const char* path)
{
    d3d9::IDirect3DDevice9* device = findDevice();
    if (device == nullptr || path == nullptr) return nullptr;
    const system::Resource* resources = system::Resource::getInstance();
    // Without a resource manager the path is used as given.
    std::string fullPath = resources ? resources->getRootPath() : std::string();
    fullPath += path;
    // A case-insensitive match is preferred; when none is found the exact path is still tried.
    const std::string found = findPathIgnoringCase(fullPath);
    auto file = File::create(found.empty() ? fullPath.c_str() : found.c_str(), eStreamRead);
    if (!file) return nullptr;
    const u64 size = file->getSize();
    // Empty files and files over 1 GiB are refused, which also keeps size within the UINT passed
    // to D3DX.
    if (size == 0 || size > 0x40000000u) return nullptr;
    std::vector<u8> bytes(size);
    if (!file->read(bytes.data(), size)) return nullptr;
    d3d9::IDirect3DTexture9* texture = nullptr;
    if (d3dx::D3DXCreateTextureFromFileInMemory(device, bytes.data(), static_cast<d3d9::UINT>(size), &texture) !=
            d3d9::D3D_OK ||
        texture == nullptr)
        return nullptr;
    // The holder takes the D3D texture and is named by the relative path, not the full one.
    auto* holder = new module::Texture(texture);
    holder->setName(path);
    return holder;
}

// The parameter's held texture is dropped when the parameter itself is finally released.
void EffectParameter::onFinalRelease() { releaseTexture(texture); }

void EffectParameter::setTexture(module::Texture* newTexture)
{
    // Hold before release: setting the texture that is already held never lets its count pass
    // through zero.
    holdTexture(newTexture);
    releaseTexture(texture);
    texture = newTexture;
}

b32 EffectParameter::loadTexture(const char* path)
{
    module::Texture* loaded = loadTextureFromRoot(path);
    if (!QE_CHECK(loaded != nullptr, "エフェクトテクスチャロードに失敗")) return false;
    // The count goes from 1 after loading to 2 after setTexture, then back to 1 after the release
    // below.
    setTexture(loaded);
    loaded->release();  // the parameter keeps it alive
    return true;
}

math::Vector3 TagEffect::InstanceNodeEffect::getPosition() const
{
    // An instance without an element sorts as if it were at the origin.
    return element ? element->getCenter() : math::kVector3Zero;
}

void TagEffect::releaseReferences()
{
    // All four slots are released, not only the first one that requestEffectTag fills.
    for (module::Texture*& texture : textures) releaseTexture(texture);
}

TagEffect* requestEffectTag(const EffectParameter& param, s32 elementType, CommandBuffer* buffer)
{
    if (buffer == nullptr) buffer = getCurrentCommandBuffer();
    if (!QE_CHECK(buffer != nullptr, "コマンドバッファがありません")) return nullptr;
    // Built before the pass check, so an invalid pass still uses draw memory for the tag that
    // carries the report.
    TagEffect* tag = buffer->construct<TagEffect>();
    if (tag == nullptr) return nullptr;
    // The unsigned cast catches negatives too: pass -1 becomes 4294967295, which is not below 6.
    if (static_cast<u32>(param.pass) >= kPassCount) {
        buffer->pushTag(tag, param.pass);  // reports the unknown pass
        return nullptr;
    }
    // The tag holds its own reference, released in releaseReferences, so the parameter may drop
    // its texture before the frame is drawn.
    holdTexture(param.texture);
    tag->textures[0] = param.texture;
    tag->blendOp = param.blendOp;
    tag->renderFlags = param.renderFlags;
    tag->color = param.color;
    tag->pointQuad = param.pointQuad;
    tag->extraWord = param.extraWord;
    tag->elementType = elementType;
    buffer->pushTag(tag, param.pass);
    return tag;
}

InstanceNodeEffect* addEffectInstance(TagEffect* tag, const EffectElementBase* element, CommandBuffer* buffer)
{
    if (element == nullptr || tag == nullptr) return nullptr;
    if (buffer == nullptr) buffer = getCurrentCommandBuffer();
    if (!QE_CHECK(buffer != nullptr, "コマンドバッファがありません")) return nullptr;
    // The tag's sub-renderer reads every instance as its own element class:
    // an element of another type would be read as the wrong structure.
    if (!QE_CHECK(element->getEffectType() == tag->elementType, "タグと要素のエフェクトタイプ不整合"))
        return nullptr;
    // The node is placed before the copy, so the copy lies right behind it, which is the layout
    // PointSpriteInstance reproduces.
    auto* node = buffer->construct<InstanceNodeEffect>();
    if (node == nullptr) return nullptr;
    node->element = element->copyTo(buffer);
    if (node->element == nullptr) return nullptr;
    tag->appendInstance(node);
    return node;
}

namespace {

// A point sprite's node with its copy right behind it, as addEffectInstance
// places them in draw memory, taken in one allocation. The constructor
// writes each field once (no clearing of the whole block first).
struct PointSpriteInstance {
    // Only the SpritePointElement part of the sprite is copied, and node.element points at the
    // copy inside this same block.
    explicit PointSpriteInstance(const SpritePointElement& sprite) : copy(sprite) { node.element = &copy; }

    InstanceNodeEffect node;
    SpritePointElement copy;
};

}  // namespace

PointSpriteInstances::PointSpriteInstances(TagEffect* tag, CommandBuffer* buffer)
{
    // On any refusal tag_ stays null, which makes every add return null.
    if (tag == nullptr) return;
    if (buffer == nullptr) buffer = getCurrentCommandBuffer();
    if (!QE_CHECK(buffer != nullptr, "コマンドバッファがありません")) return;
    if (!QE_CHECK(tag->elementType == EffectSpritePoint, "タグと要素のエフェクトタイプ不整合")) return;
    tag_ = tag;
    buffer_ = buffer;
}

InstanceNodeEffect* PointSpriteInstances::add(const SpritePointElement& sprite)
{
    if (tag_ == nullptr) return nullptr;
    // The copy is a SpritePointElement whatever the sprite's class, as its
    // final copyTo makes it.
    void* memory = buffer_->allocate(sizeof(PointSpriteInstance));
    if (memory == nullptr) return nullptr;
    // One placement-new builds both the node and the copy, with no copyTo or getEffectType call
    // per sprite.
    auto* instance = new (memory) PointSpriteInstance(sprite);
    tag_->appendInstance(&instance->node);
    return &instance->node;
}

}  // namespace qe::render::effect
