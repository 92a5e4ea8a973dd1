// The gallery's scenes of the glare, depth of field, ambient occlusion, fog
// and anti-aliasing filters.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery::post {

void sceneAntiAliasEdge(qe::render::CommandBuffer& buffer, bool antiAliased);
// star: the render.ini "Star" value 0..2.
void sceneGlare(qe::render::CommandBuffer& buffer, int star);
void sceneDepthOfField(qe::render::CommandBuffer& buffer, bool farFocus);
// ssaoSetting: the render.ini "SSAO" value (0 leaves the filter requested but off).
void sceneAmbientOcclusion(qe::render::CommandBuffer& buffer, int ssaoSetting);
void sceneFog(qe::render::CommandBuffer& buffer);
void sceneFullChain(qe::render::CommandBuffer& buffer);

}  // namespace gallery::post
