/*
 * Holds the one installed set of frame renderers and checks it for gaps. setFrameRenderers copies
 * the table, frameRenderers reads it, and both checks walk the seven piece pointers in a fixed
 * order through forEachPiece.
 */
#include "qeRenderParts.h"

#include "qeDebug.h"

#include <utility>

namespace qe::render {

namespace {

FrameRenderers g_renderers;

// Every piece with the name a report gives it.
template <class Visit>
void forEachPiece(const FrameRenderers& r, Visit&& visit)
{
    const std::pair<const void*, const char*> pieces[] = {
        {r.meshSource, "MeshSource"},   {r.meshes, "MeshRenderer"},
        {r.captures, "CaptureRenderer"}, {r.shadows, "ShadowRenderer"},
        {r.deferred, "DeferredRenderer"}, {r.effects, "EffectTagRenderer"},
        {r.filters, "FilterRenderer"},
    };
    for (const auto& [piece, name] : pieces) visit(piece, name);
}

}  // namespace

const char* FrameRenderers::missingPiece() const
{
    const char* missing = nullptr;
    forEachPiece(*this, [&](const void* piece, const char* name) {
        // Keeps the first gap in walk order; later gaps are ignored.
        if (!piece && !missing) missing = name;
    });
    return missing;
}

void setFrameRenderers(const FrameRenderers& renderers) { g_renderers = renderers; }
const FrameRenderers& frameRenderers() { return g_renderers; }

bool checkFrameRenderers()
{
    bool complete = true;
    // Unlike missingPiece, every gap is reported, not just the first.
    forEachPiece(g_renderers, [&](const void* piece, const char* name) {
        if (piece) return;
        QE_FAIL("描画部品が登録されていません:%s", name);
        complete = false;
    });
    return complete;
}

}  // namespace qe::render
