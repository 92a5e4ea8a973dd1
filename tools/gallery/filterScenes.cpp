// The gallery's post-filter scenes.
#include "filterScenes.h"

#include "qeEngine.h"
#include "qeFilterSystem.h"
#include "qeRender.h"

namespace gallery::filters {

using namespace qe;

namespace {

// Set only when this file created the filter system, so shutdown never deletes an instance someone
// else made.
bool g_started = false;

// Returns the running filter system, first creating and initialising it with the engine's
// parameters if none exists.
system::Filter* started()
{
    system::Filter* filters = system::Filter::getInstance();
    if (!filters) {
        filters = new system::Filter();
        filters->init(&engineInitParams());
        g_started = true;
    }
    return filters;
}

}  // namespace

void resetFrame()
{
    system::Filter* filters = system::Filter::getInstance();
    // With no filter system there is nothing to reset, and HDR is left untouched as well.
    if (!filters) return;
    filters->setToneMapEnabled(0);
    filters->setSMAAEnable(0);
    filters->setSSAOAllowed(0);
    render::setEnableHDR(0);
}

void useToneMap(const render::post::ParamTonemap& param)
{
    system::Filter* filters = started();
    // HDR targets are turned on before the tone map is published.
    render::setEnableHDR(1);
    filters->setSSAOAllowed(0);
    filters->publishToneMap(param, 1);
    // Adaptation restarts on every call, so each frame's exposure does not depend on earlier
    // frames.
    filters->requestAdaptationReset();
}

void shutdown()
{
    if (!g_started) return;
    // Deletes whatever instance getInstance returns now.
    delete system::Filter::getInstance();
    render::setEnableHDR(0);
    g_started = false;
}

}  // namespace gallery::filters
