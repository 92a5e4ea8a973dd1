// Effect parameters (how a group of effect elements is drawn), the effect
// draw tag with its instance nodes, the two requests that record them in a
// command buffer, and the engine's effect system.
#pragma once

#include "qeEffectElement.h"
#include "qeObject.h"
#include "qeRenderTag.h"
#include "qeSingleton.h"
#include "qeTypes.h"

namespace qe::module { class Texture; }

namespace qe::render {
class CommandBuffer;

namespace effect {

enum RenderFlag : u32 {
    RenderDepthTest = 1u << 0,
    RenderDepthWrite = 1u << 1,
    RenderAlphaTest = 1u << 3,
    RenderWireframe = 1u << 4,
    RenderCastsShadow = 1u << 8,
};

class EffectParameter : public Object {
public:
    EffectParameter() = default;
    void onFinalRelease() override;

    // Loads a texture relative to the resource root and makes its module
    // texture this parameter's; on failure the texture stays as it was.
    b32 loadTexture(const char* path);
    // Holds `texture` (null clears) and releases the previous one.
    void setTexture(module::Texture* newTexture);

    s32 pass = 3;
    s32 blendOp = 2;
    u32 renderFlags = RenderDepthTest;
    ColorFloat color;
    b32 pointQuad = 0;
    s32 extraWord = 0;
    module::Texture* texture = nullptr;  // one reference held
};

class TagEffect : public TagBase {
public:
    enum { TextureCount = 4 };

    struct InstanceNodeEffect : InstanceNodeBase {
        math::Vector3 getPosition() const override;

        EffectElementBase* element = nullptr;  // in draw memory
    };

    s32 getKind() const override { return KindEffect; }
    void releaseReferences() override;
    b32 castsDirectionalShadow() const { return (renderFlags & RenderCastsShadow) != 0; }
    // Screen sprites keep their priority order and a ribbon its chain: only
    // the 3D sprites are sorted by depth.
    b32 sortsInstances(s32 passKind) const override
    {
        (void)passKind;
        return elementType != Effect2DSprite && elementType != EffectQuad;
    }

    b32 pointQuad = 0;
    ColorFloat color;
    s32 elementType = 0;
    u32 renderFlags = 0;
    s32 extraWord = 0;
    module::Texture* textures[TextureCount] = {};  // the first held
    u32 reserved = 0;
};

using InstanceNodeEffect = TagEffect::InstanceNodeEffect;

// A 2D texture from an image file under the resource root (one reference
// for the caller); null when the file is missing or no image.
module::Texture* loadTextureFromRoot(const char* path);

// A tag for the parameter and element type in the buffer (null = the
// current one), pushed into the parameter's pass list; null when there is
// no buffer or no draw memory left.
TagEffect* requestEffectTag(const EffectParameter& param, s32 elementType, CommandBuffer* buffer = nullptr);
// A copy of the element hung on the tag; null for a null element or tag.
InstanceNodeEffect* addEffectInstance(TagEffect* tag, const EffectElementBase* element,
                                      CommandBuffer* buffer = nullptr);

// Hangs copies of many point sprites on one tag, each as addEffectInstance
// would: a node and the sprite's copy, in order. The buffer and the tag's
// type are checked once, when the run starts; then each sprite costs one
// draw-memory allocation and no virtual call (a particle pool draws hundreds).
class PointSpriteInstances {
public:
    // The current buffer when `buffer` is null. A tag that takes no point
    // sprites is reported here, once, and every add is refused.
    explicit PointSpriteInstances(TagEffect* tag, CommandBuffer* buffer = nullptr);

    // Null when refused or when the draw memory is exhausted (reported by
    // the buffer).
    InstanceNodeEffect* add(const SpritePointElement& sprite);

private:
    TagEffect* tag_ = nullptr;
    CommandBuffer* buffer_ = nullptr;
};

}  // namespace effect
}  // namespace qe::render

namespace qe::system {

// The engine's effect system; the game replaces it by its own subclass.
class Effect : public SystemBase, public Singleton<Effect> {};

}  // namespace qe::system
