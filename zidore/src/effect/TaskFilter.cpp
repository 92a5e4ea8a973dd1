// The game's filter tasks.
#include "TaskFilter.h"

#include "SysSettings.h"
#include "qeFilterSystem.h"
#include "qePostFilter.h"
#include "qeRender.h"
#include "qeRenderMesh.h"

#include <algorithm>

using namespace qe;

namespace {

const RenderSettings& settings()
{
    // A default-constructed record, made once; the reference returned to callers stays valid for
    // the whole program.
    static const RenderSettings defaults;
    // Callers always get a record: the current settings when there are any, the defaults
    // otherwise.
    const RenderSettings* current = getRenderSettings();
    return current ? *current : defaults;
}

}  // namespace

u32 minimumReductionLevel(s32 setting)
{
    // In unsigned arithmetic: 1 gives 2 and 2 gives 1; 3 gives 0, which the clamp raises to 1.
    const u32 level = 3u - static_cast<u32>(setting);
    return std::clamp(level, 1u, 2u);
}

void TaskFilterTonemap::lateUpdate()
{
    // With HDR on only the engine task's late update runs; otherwise TaskBase::lateUpdate is
    // called directly, skipping FilterTonemap's, and the tone map and read-back are forced off on
    // every frame.
    if (settings().HDR) {
        FilterTonemap::lateUpdate();
        return;
    }
    TaskBase::lateUpdate();
    if (system::Filter* filters = system::Filter::getInstance()) {
        filters->setToneMapEnabled(0);
        filters->setLuminanceReadBack(0);
    }
}

void TaskFilterGlare::render()
{
    if (!settings().Glare) return;
    // The stored param is left untouched, so the settings shape a fresh copy each frame; Star 1
    // raises crossLevel to at least 2, Star 2 to at least 1.
    render::post::ParamGlare copy = param;
    const s32 star = settings().Star;
    if (star == 0) copy.crossEnable = 0;
    else copy.crossLevel = std::max(copy.crossLevel, minimumReductionLevel(star));
    render::post::requestGlare(copy);
}

void TaskFilterDOF::render()
{
    // Depth of field is requested only with a shader model above 2, HDR in effect and the DOF
    // setting on.
    if (render::getEffectiveShaderModel() > 2 && render::isEnableHDR() && settings().DOF) {
        render::post::requestDOF(requestKey(), param);
    }
}

void TaskFilterSSAO::lateUpdate()
{
    // param.enable follows isRenderEnable every frame; the copy published is then shaped by SSAO:
    // 0 disables it, 1 or 2 raise reductionLevel as with Star.
    param.enable = isRenderEnable() ? 1 : 0;
    render::post::ParamSSAO copy = param;
    const s32 level = settings().SSAO;
    if (level == 0) copy.enable = 0;
    else copy.reductionLevel = std::max(copy.reductionLevel, minimumReductionLevel(level));
    if (system::Filter* filters = system::Filter::getInstance()) filters->publishSSAO(copy);
    TaskBase::lateUpdate();
}

void TaskFilterSSAO::render()
{
    const system::Filter* filters = system::Filter::getInstance();
    if (param.filterEnable && filters && filters->isSSAOAllowed() && render::getEffectiveShaderModel() >= 3) {
        render::post::requestSSAO(param);
    }
}

void TaskFilterSSAO::buildForm(gui::FormInfo* form)
{
    TaskBase::buildForm(form);
    task::buildSSAOForm(form, param);
}

void TaskFilterSSAO::clearParent()
{
    FilterSSAO::clearParent();
    // After the parent is cleared, the filter system's current SSAO block is republished with
    // enable 0, so the effect does not stay on without this task.
    if (system::Filter* filters = system::Filter::getInstance()) {
        render::post::ParamSSAO off = filters->getSSAO();
        off.enable = 0;
        filters->publishSSAO(off);
    }
}
