// Pieces of the frame's renderers that do nothing: tests of the render core
// install a whole idle set, and tests derive from one piece to watch the step
// they are about.
#pragma once

#include "qeRenderParts.h"

namespace qe::fake {

// Every hook ignores its arguments. createDefaultMaterial returns null, so code under test gets no
// default material from this source.
class IdleMeshSource : public render::MeshSource {
public:
    void holdMesh(module::Mesh*) override {}
    void releaseMesh(module::Mesh*) override {}
    void copyMaterial(render::TagMesh&, module::Material*) override {}
    module::Material* createDefaultMaterial() override { return nullptr; }
    void releaseMaterial(module::Material*) override {}
};

class IdleMeshes : public render::MeshRenderer {
public:
    // Start-up reports success (1), so the start-up sequence carries on; end has nothing to undo.
    b32 start(const EngineInitParams&) override { return 1; }
    void end() override {}
};

class IdleCaptures : public render::CaptureRenderer {
public:
    void drawRenderToCube(render::RenderToCube*, render::CommandBuffer*, render::View*) override {}
    void drawRenderToTexture(render::RenderToTexture2D*, render::CommandBuffer*, render::View*) override {}
};

class IdleShadows : public render::ShadowRenderer {
public:
    void drawShadows(render::CommandBuffer*, render::View*) override {}
    void releasePointShadowMaps() override {}
};

class IdleDeferred : public render::DeferredRenderer {
public:
    // Draws nothing and reports false.
    bool drawOpaque(render::CommandBuffer*, render::PassView&, render::View*) override { return false; }
};

class IdleEffects : public render::EffectTagRenderer {
public:
    b32 start(const EngineInitParams&) override { return 1; }
    void end() override {}
    void drawTag(render::TagBase*, const render::PassView&) override {}
};

class IdleFilters : public render::FilterRenderer {
public:
    b32 start(const EngineInitParams&) override { return 1; }
    void end() override {}
    void beginFrame(render::CommandBuffer*) override {}
    void runStage(render::CommandBuffer*, s32, render::View*) override {}
    void applyToneMap() override {}
    void applyAntiAliasing() override {}
    void endFrame() override {}
    // Every query reports nothing: no active chain, a null ambient occlusion texture and a false
    // blur result.
    bool isChainActive() override { return false; }
    module::Texture* applyAmbientOcclusion(module::Texture*, render::View*, module::Texture*) override
    {
        return nullptr;
    }
    bool gaussBlur(module::Texture*, module::Texture*, f32) override { return false; }
};

// One idle piece of each kind.
struct IdleRenderers {
    // pieces() hands out pointers to these members, so this struct must outlive any renderer set
    // built from it.
    IdleMeshSource meshSource;
    IdleMeshes meshes;
    IdleCaptures captures;
    IdleShadows shadows;
    IdleDeferred deferred;
    IdleEffects effects;
    IdleFilters filters;

    render::FrameRenderers pieces()
    {
        // Listed in the member order of FrameRenderers, which this brace initialisation follows.
        return {&meshSource, &meshes, &captures, &shadows, &deferred, &effects, &filters};
    }
};

// Puts a filter piece in place for the life of the object.
class ScopedFilters {
public:
    // Copies the current set, swaps only the filters and installs the result. The filter object
    // passed in must outlive this object.
    explicit ScopedFilters(render::FilterRenderer& filters) : saved_(render::frameRenderers())
    {
        render::FrameRenderers renderers = saved_;
        renderers.filters = &filters;
        render::setFrameRenderers(renderers);
    }
    // Restores the whole saved set, which also undoes any other piece changed in the meantime.
    // Copying is deleted so the set is restored only once.
    ~ScopedFilters() { render::setFrameRenderers(saved_); }
    ScopedFilters(const ScopedFilters&) = delete;
    ScopedFilters& operator=(const ScopedFilters&) = delete;

private:
    render::FrameRenderers saved_;
};

}  // namespace qe::fake
