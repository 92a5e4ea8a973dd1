// The renderers a frame is put together from. Each piece belongs to another
// module (meshes and materials to the model module, captures, shadow maps and
// deferred shading to the mesh renderer, effects to the effect renderer, post
// filters to the filter system); the frame draw and the renderer's start and
// end call them through these interfaces.
//
// The engine's start-up table installs one of each. The renderer does not
// start while a piece is missing, and names the piece it lacks; tests install
// recording fakes through the same interfaces.
#pragma once

#include "qeTypes.h"

namespace qe {
struct EngineInitParams;
namespace module {
class Material;
class Mesh;
class Texture;
}  // namespace module

namespace render {

class CommandBuffer;
struct RenderToCube;
struct RenderToTexture2D;
class TagBase;
class TagMesh;
struct PassView;
struct View;

// How mesh requests reach meshes and materials.
class MeshSource {
public:
    virtual ~MeshSource() = default;
    virtual void holdMesh(module::Mesh* mesh) = 0;
    virtual void releaseMesh(module::Mesh* mesh) = 0;
    // Copies the material's parameters and shader block into the tag and
    // resolves its texture set into held device textures.
    virtual void copyMaterial(TagMesh& tag, module::Material* material) = 0;
    // The renderer's default material (one reference) and its release.
    virtual module::Material* createDefaultMaterial() = 0;
    virtual void releaseMaterial(module::Material* material) = 0;
};

// The mesh renderer with its shaders and the debug primitives.
class MeshRenderer {
public:
    virtual ~MeshRenderer() = default;
    virtual b32 start(const EngineInitParams& params) = 0;
    virtual void end() = 0;
};

// Render-to-cube and render-to-texture requests of the frame.
class CaptureRenderer {
public:
    virtual ~CaptureRenderer() = default;
    virtual void drawRenderToCube(RenderToCube* request, CommandBuffer* buffer, View* view) = 0;
    virtual void drawRenderToTexture(RenderToTexture2D* request, CommandBuffer* buffer, View* view) = 0;
};

// The frame's shadow maps, drawn before the opaque pass.
class ShadowRenderer {
public:
    virtual ~ShadowRenderer() = default;
    virtual void drawShadows(CommandBuffer* buffer, View* view) = 0;
    // After the passes that read them.
    virtual void releasePointShadowMaps() = 0;
};

// The opaque pass through the G-buffer.
class DeferredRenderer {
public:
    virtual ~DeferredRenderer() = default;
    // False: the pass is to be drawn forward.
    virtual bool drawOpaque(CommandBuffer* buffer, PassView& context, View* view) = 0;
};

// Effect tags in the pass lists.
class EffectTagRenderer {
public:
    virtual ~EffectTagRenderer() = default;
    virtual b32 start(const EngineInitParams& params) = 0;
    virtual void end() = 0;
    virtual void drawTag(TagBase* tag, const PassView& context) = 0;
};

// The post filters of the frame.
class FilterRenderer {
public:
    virtual ~FilterRenderer() = default;
    virtual b32 start(const EngineInitParams& params) = 0;
    virtual void end() = 0;
    // Called every frame: decides whether the frame needs the filters.
    virtual void beginFrame(CommandBuffer* buffer) = 0;
    virtual void runStage(CommandBuffer* buffer, s32 stage, View* view) = 0;
    virtual void applyToneMap() = 0;
    virtual void applyAntiAliasing() = 0;
    virtual void endFrame() = 0;
    virtual bool isChainActive() = 0;
    // Ambient occlusion of pass 0 from the depth copy (and the G-buffer's
    // normals when given); the texture to apply per light, or null.
    virtual module::Texture* applyAmbientOcclusion(module::Texture* normal, View* view, module::Texture* depth) = 0;
    // A gaussian blur of source into destination (same size), with the
    // filter render states saved around it; false when nothing was written.
    virtual bool gaussBlur(module::Texture* source, module::Texture* destination, f32 dispersion) = 0;
};

struct FrameRenderers {
    MeshSource* meshSource = nullptr;
    MeshRenderer* meshes = nullptr;
    CaptureRenderer* captures = nullptr;
    ShadowRenderer* shadows = nullptr;
    DeferredRenderer* deferred = nullptr;
    EffectTagRenderer* effects = nullptr;
    FilterRenderer* filters = nullptr;

    // The name of the first piece that is missing; null when all are there.
    const char* missingPiece() const;
};

void setFrameRenderers(const FrameRenderers& renderers);
const FrameRenderers& frameRenderers();

// Reports each missing piece by name (a failed check); true when none is.
bool checkFrameRenderers();

}  // namespace render
}  // namespace qe
