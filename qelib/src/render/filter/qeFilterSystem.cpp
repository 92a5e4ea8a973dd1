// The post-filter system and the chain one frame runs through it.
#include "qeFilterSystem.h"

#include "qeCommandBuffer.h"
#include "qeDebug.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderMesh.h"
#include "qeRenderPass.h"
#include "qeRenderTargetPool.h"

namespace qe::render::post {
namespace {
// Set through setFilterKindFactories and read only by Filter::init, so a table set after init
// takes effect only at the next init.
FilterKindFactories g_factories;
}  // namespace

// Copies the whole table; any member left null means that kind is not made at the next init.
void setFilterKindFactories(const FilterKindFactories& factories) { g_factories = factories; }
const FilterKindFactories& getFilterKindFactories() { return g_factories; }
}  // namespace qe::render::post

namespace qe::system {

using render::post::FilterState;

namespace {

d3d9::IDirect3DDevice9* device() { return render::findDevice(); }

template <class T>
void releaseShader(T*& shader)
{
    // Releases a non-null shader and nulls the pointer either way, so term can run any number of
    // times (init runs it first and the destructor runs it again).
    if (shader) shader->release();
    shader = nullptr;
}

// Makes one kind through its maker (when it exists) and loads it.
template <class T>
T* makeKind(T* (*maker)())
{
    // A null maker yields a null kind; only an object that was made is loaded, and the load result
    // is not checked here.
    T* shader = maker ? maker() : nullptr;
    if (shader) render::post::loadFilterShader(shader);
    return shader;
}

}  // namespace

Filter::~Filter() { term(); }

b32 Filter::init(const EngineInitParams*)
{
    // Terminating first lets a second init release the previous kinds before new ones are made;
    // the result is true even when every kind is null.
    term();
    const render::post::FilterKindFactories& make = render::post::getFilterKindFactories();
    // Unlike the kinds, the shared effect is made unconditionally; if its load fails, begin sees
    // isLoaded false and the chain does not run.
    shaderSystem_ = new render::post::ShaderSystem();
    render::post::loadFilterShader(shaderSystem_);
    depthFogShader_ = makeKind(make.depthFog);
    heightFogShader_ = makeKind(make.heightFog);
    glareShader_ = makeKind(make.glare);
    ssaoShader_ = makeKind(make.ssao);
    dofShader_ = makeKind(make.dof);
    initialized = 1;
    return true;
}

void Filter::term()
{
    // Released in the reverse order of creation; the shader system goes last.
    releaseShader(dofShader_);
    releaseShader(ssaoShader_);
    releaseShader(glareShader_);
    releaseShader(heightFogShader_);
    releaseShader(depthFogShader_);
    releaseShader(shaderSystem_);
    initialized = 0;
}

// --- main thread -----------------------------------------------------------------------

void Filter::publishToneMap(const render::post::ParamTonemap& param, b32 enabled)
{
    // Both the block and its flag change under one lock, so takeFrameSnapshot never sees one
    // without the other.
    const std::lock_guard lock(publishLock_);
    toneMap_ = param;
    toneMapEnabled_ = enabled;
}

void Filter::setToneMapEnabled(b32 enabled)
{
    const std::lock_guard lock(publishLock_);
    toneMapEnabled_ = enabled;
}

void Filter::publishSSAO(const render::post::ParamSSAO& param)
{
    const std::lock_guard lock(publishLock_);
    ssao_ = param;
}

render::post::ParamTonemap Filter::getToneMap() const
{
    const std::lock_guard lock(publishLock_);
    return toneMap_;
}

render::post::ParamSSAO Filter::getSSAO() const
{
    const std::lock_guard lock(publishLock_);
    return ssao_;
}

b32 Filter::isToneMapEnabled() const
{
    const std::lock_guard lock(publishLock_);
    return toneMapEnabled_;
}

void Filter::setLuminanceReadBack(b32 on)
{
    // Before init or after term the request is dropped, and getLuminanceReadings returns a
    // default-constructed block.
    if (shaderSystem_) shaderSystem_->setReadBack(on);
}

render::post::LuminanceReadings Filter::getLuminanceReadings() const
{
    return shaderSystem_ ? shaderSystem_->readings() : render::post::LuminanceReadings{};
}

// --- render thread ---------------------------------------------------------------------

void Filter::takeFrameSnapshot()
{
    // Called once per frame from begin; the tone map is active only when it is enabled and the
    // shader model is 3 or more, so on model 2 it stays off even when enabled.
    const std::lock_guard lock(publishLock_);
    frameToneMap_ = toneMap_;
    frameSSAO_ = ssao_;
    toneMapActive_ = toneMapEnabled_ && render::getEffectiveShaderModel() >= 3;
}

b32 Filter::isWanted(const render::CommandBuffer* buffer) const
{
    // Tone map, SMAA or an SSAO allowance count only at shader model 3 or more; otherwise the
    // chain is wanted only for a filter request in some stage, and a null buffer gives false.
    const bool model3 = render::getEffectiveShaderModel() >= 3;
    if (model3 && (isToneMapEnabled() || isSMAAEnable() || isSSAOAllowed())) return true;
    if (!buffer) return false;
    for (int stage = 0; stage < render::kFilterStageCount; ++stage) {
        if (!buffer->filterRequests(stage).empty()) return true;
    }
    return false;
}

b32 Filter::bindFilterTarget(module::Texture* target, render::TargetBinding& saved)
{
    return render::TargetBinding::bindTexture(target, saved, 0, true, true);
}

void Filter::releaseTargets()
{
    // Both slots end null, so begin's leftover check and the next acquire start empty.
    for (module::Texture*& target : targets_) {
        render::returnRenderTarget(target);
        target = nullptr;
    }
}

b32 Filter::begin()
{
    if (begun_) QE_FAIL("end()が呼ばれずにbegin()が再度呼ばれた可能性がある");
    if (savedTarget_.active) QE_FAIL("%s", "");
    for (module::Texture* target : targets_) {
        if (target) QE_FAIL("レンダーターゲットがクリアされていない");
    }
    // Targets a failed frame left behind go back before new ones are taken.
    releaseTargets();
    // The step log restarts with each begin attempt, even one that returns false.
    stepCount_ = 0;
    // Without the shared effect nothing could copy the result back: the frame
    // draws straight into its own target instead.
    if (!shaderSystem_ || !shaderSystem_->isLoaded()) return false;

    const u32 model = render::getEffectiveShaderModel();
    // Float targets with 16 bits per channel need HDR and a shader model above 2; otherwise
    // targets are 8-bit ARGB.
    hdrTargets_ = render::isEnableHDR() && model > 2;
    s32 width = 0, height = 0;
    if (!render::getRenderTargetSize(width, height)) return false;
    const d3d9::D3DFORMAT format = hdrTargets_ ? d3d9::D3DFMT_A16B16G16R16F : d3d9::D3DFMT_A8R8G8B8;
    // Both slots are tried even after a failure; the check after the loop then returns whichever
    // one was taken.
    for (u32 i = 0; i < 2; ++i) {
        targets_[i] = render::genericTargetPool.acquire(d3d9::D3DUSAGE_RENDERTARGET, render::TexturePool::Kind2D,
                                                        format, u32(width), u32(height));
        if (!targets_[i]) {
            QE_FAIL("フィルタターゲットの確保に失敗");
            continue;
        }
        char name[32];
        std::snprintf(name, sizeof name, "Filter Target(%u)", i);
        targets_[i]->setName(name);
    }
    if (!targets_[0] || !targets_[1]) {
        releaseTargets();
        return false;
    }
    // The snapshot is taken only once both targets exist; every earlier return leaves begun_
    // false, so no step reads the frame blocks.
    takeFrameSnapshot();
    // An AO buffer is reserved only when SSAO is allowed, the model is above 2, the snapshot
    // enables it and the SSAO kind exists; otherwise computeAmbientOcclusion returns null.
    if (isSSAOAllowed() && model > 2 && frameSSAO_.enable && ssaoShader_) {
        ssaoShader_->reserveBuffer(u32(width), u32(height), frameSSAO_);
    }
    begun_ = bindFilterTarget(getTarget(0), savedTarget_);
    if (!begun_) {
        // Nothing of the chain runs this frame: its targets go back at once.
        render::TargetBinding::restore(savedTarget_);
        if (ssaoShader_) ssaoShader_->releaseBuffer();
        releaseTargets();
        toneMapActive_ = 0;
        return false;
    }
    logStep(StepBegin);
    return begun_;
}

module::Texture* Filter::getTarget(u32 index) const
{
    // Index 0 is the latest result and index 1 is the free target: after three advances pingPong_
    // is 3, so index 0 gives targets_[1] and index 1 gives targets_[0].
    module::Texture* target = targets_[(index + pingPong_) % 2];
    if (!target) QE_FAIL("フィルタターゲットがNULL");
    return target;
}

void Filter::runPassFilters(const std::vector<render::post::FilterRequest*>& list, render::View* view)
{
    // The stage is taken from the first request, so a list is treated as one stage; any stage
    // other than 2 or 3 is logged as StepStage6.
    if (!begun_ || list.empty()) return;
    if (!view) {
        QE_FAIL("arg == NULL");
        return;
    }
    const s32 stage = list.front()->stage;
    logStep(stage == 2 ? StepStage2 : stage == 3 ? StepStage3 : StepStage6);
    FilterState state;
    state.save();
    for (render::post::FilterRequest* request : list) {
        for (render::post::FilterCall* call = request->head; call; call = call->next) {
            // Each call reads the targets afresh, so it uses the previous call's output as its
            // source; drawn starts at 0 and is set by the filter.
            render::post::FilterDrawArgs args{getTarget(0), getTarget(1), call->param, view, 0};
            render::post::invokeCallback({call->object, call->callback}, args);
            // A filter that wrote nothing leaves the current target current.
            if (args.drawn) advance();
        }
    }
    state.restore();
}

module::Texture* Filter::computeAmbientOcclusion(module::Texture* normal, render::View* view, module::Texture* depth)
{
    // A buffer exists only between a begin that reserved it and end, so outside that window this
    // returns null.
    if (!ssaoShader_ || !ssaoShader_->getBuffer()) return nullptr;
    logStep(StepAmbientOcclusion);
    FilterState state;
    state.save();
    ssaoShader_->computeBuffer(normal, view, depth, frameSSAO_);
    state.restore();
    // The buffer is computed in either case, but it is handed back to the caller only when lightAO
    // allows per-light AO.
    return frameSSAO_.lightAO ? ssaoShader_->getBuffer() : nullptr;
}

void Filter::measureAndToneMap()
{
    if (!begun_ || !toneMapActive_) return;
    logStep(StepMeasureLuminance);
    // exchange reads and clears the reset flag in one step, so each request resets exactly one
    // measurement; because the flag starts true, the first measurement always resets.
    shaderSystem_->measureLuminance(getTarget(0), &frameToneMap_, resetAdaptation_.exchange(false));
    applyToneMap();
}

void Filter::applyToneMap()
{
    if (!begun_ || !toneMapActive_) return;
    logStep(StepToneMap);
    // The targets swap only when toneFinal reports success; otherwise the measured image stays
    // current.
    if (shaderSystem_->toneFinal(getTarget(0), &frameToneMap_, getTarget(1))) advance();
}

void Filter::applyAntiAliasing()
{
    if (!begun_ || !isSMAAEnable() || render::getEffectiveShaderModel() < 3) return;
    module::Texture* source = getTarget(0);
    s32 edgeMode = getSMAAEdgeMode();
    module::Texture* edgeInput = source;
    // Edge mode 2 detects edges on the copied depth buffer; with no depth copy the mode falls back
    // to 0 and the colour source is used.
    if (edgeMode == 2) {
        // Without a depth texture this frame the colour edges stand in.
        if (module::Texture* depth = render::getCopyDepthBuffer()) edgeInput = depth;
        else edgeMode = 0;
    }
    render::post::AntiAliasing* antiAliasing =
        shaderSystem_->getAntiAliasing(u32(source->getWidth()), u32(source->getHeight()));
    if (!antiAliasing) return;
    logStep(StepAntiAliasing);
    d3d9::IDirect3DDevice9* d = device();
    // The anti-aliasing passes draw with counter-clockwise culling, and the mode is set to
    // clockwise afterwards whether or not the pass ran.
    d->SetRenderState(d3d9::D3DRS_CULLMODE, d3d9::D3DCULL_CCW);
    antiAliasing->setEdgeThreshold(getSMAAThreshold());
    antiAliasing->setVertexDeclaration();
    const b32 ran = antiAliasing->run(edgeMode, edgeInput, source, getTarget(1));
    d->SetRenderState(d3d9::D3DRS_CULLMODE, d3d9::D3DCULL_CW);
    if (ran) advance();
}

void Filter::end()
{
    if (!begun_) return;
    logStep(StepEnd);
    // The saved target is bound again before the latest result (index 0) is copied with a null
    // destination.
    render::TargetBinding::restore(savedTarget_);
    FilterState state;
    state.save();
    shaderSystem_->copySimple(nullptr, getTarget(0), 0);
    state.restore();
    // The AO buffer and both targets go back every frame, and pingPong_ resets so the next begin
    // binds targets_[0] first.
    if (ssaoShader_) ssaoShader_->releaseBuffer();
    releaseTargets();
    pingPong_ = 0;
    toneMapActive_ = 0;
    begun_ = 0;
}

}  // namespace qe::system

namespace qe::render::post {

namespace {

// Set only when start had to make the singleton, so end deletes only a Filter that start made.
bool g_ownsFilterSystem = false;

// The filter system's steps; each does nothing while there is no filter system.
class Filters : public FilterRenderer {
public:
    b32 start(const EngineInitParams& params) override
    {
        system::Filter* filters = system::Filter::getInstance();
        if (!filters) {
            filters = new system::Filter();
            g_ownsFilterSystem = true;
        }
        return filters->init(&params);
    }
    void end() override
    {
        system::Filter* filters = system::Filter::getInstance();
        if (!filters) return;
        filters->term();
        if (g_ownsFilterSystem) delete filters;
        g_ownsFilterSystem = false;
    }
    void beginFrame(CommandBuffer* buffer) override
    {
        system::Filter* filters = system::Filter::getInstance();
        if (!filters) return;
        // The log is cleared every frame, even when the chain is not wanted, so it holds only this
        // frame's steps.
        filters->clearStepLog();
        // The result of begin is not kept here; isChainActive reports whether it succeeded.
        if (filters->isWanted(buffer)) filters->begin();
    }
    void runStage(CommandBuffer* buffer, s32 stage, View* view) override
    {
        system::Filter* filters = system::Filter::getInstance();
        // runPassFilters itself ignores the call unless the chain has begun.
        if (filters && buffer) filters->runPassFilters(buffer->filterRequests(stage), view);
    }
    void applyToneMap() override
    {
        if (system::Filter* filters = system::Filter::getInstance()) filters->measureAndToneMap();
    }
    void applyAntiAliasing() override
    {
        if (system::Filter* filters = system::Filter::getInstance()) filters->applyAntiAliasing();
    }
    void endFrame() override
    {
        if (system::Filter* filters = system::Filter::getInstance()) filters->end();
    }
    bool isChainActive() override
    {
        const system::Filter* filters = system::Filter::getInstance();
        return filters && filters->isBegun();
    }
    module::Texture* applyAmbientOcclusion(module::Texture* normal, View* view, module::Texture* depth) override
    {
        system::Filter* filters = system::Filter::getInstance();
        return filters ? filters->computeAmbientOcclusion(normal, view, depth) : nullptr;
    }
    // The blur does not depend on the chain having begun; it fails only when there is no filter
    // system or no shader system, and device states are saved around it.
    bool gaussBlur(module::Texture* source, module::Texture* destination, f32 dispersion) override
    {
        system::Filter* filters = system::Filter::getInstance();
        post::ShaderSystem* shaders = filters ? filters->getShaderSystem() : nullptr;
        if (!shaders) return false;
        FilterState states;
        states.save();
        shaders->gauss2D(source, dispersion, nullptr, destination);
        states.restore();
        return true;
    }
};

}  // namespace

FilterRenderer& filterRenderer()
{
    // Made on the first call and shared afterwards.
    static Filters filters;
    return filters;
}

}  // namespace qe::render::post
