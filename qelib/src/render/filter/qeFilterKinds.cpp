// The makers of the filter kinds.
#include "qeFilterKinds.h"

#include "qeAntiAlias.h"
#include "qeFilterDof.h"
#include "qeFilterFog.h"
#include "qeFilterGlare.h"
#include "qeFilterSsao.h"
#include "qeFilterSystem.h"

namespace qe::render::post {

namespace {

// Returns the new Kind through a Base pointer, so the ssao maker gives an AmbientOcclusionFilter
// pointer; the caller owns the object.
template <class Kind, class Base = ShaderFilter>
Base* make()
{
    return new Kind();
}

}  // namespace

void installFilterKinds()
{
    // The current factories are copied, only these six fields are replaced, and the whole set is
    // written back, so any other fields keep their values.
    FilterKindFactories factories = getFilterKindFactories();
    factories.depthFog = make<ShaderDepthFog>;
    factories.heightFog = make<ShaderHeightFog>;
    factories.glare = make<ShaderGlare>;
    factories.ssao = make<ShaderSSAO, AmbientOcclusionFilter>;
    factories.dof = make<ShaderDOF>;
    factories.antiAliasing = makeAntiAliasing;
    setFilterKindFactories(factories);
}

}  // namespace qe::render::post
