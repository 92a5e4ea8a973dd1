// The frame's renderers of this engine, apart from the rest of the start-up
// table so that programs drawing frames without the engine link only these.
#include "qeEngineSystems.h"

#include "qeCommandBuffer.h"
#include "qeEffectRender.h"
#include "qeFilterSystem.h"
#include "qeRenderMesh.h"
#include "qeRenderParts.h"
#include "qeRenderPass.h"

namespace qe::engine {

void installFrameRenderers()
{
    render::FrameRenderers pieces = render::meshRendererPieces();
    pieces.effects = &render::effect::effectTagRenderer();
    pieces.filters = &render::post::filterRenderer();
    render::setFrameRenderers(pieces);
    render::setFrameDrawHook(render::drawFrame);
}

}  // namespace qe::engine
