// Gallery scenes of shadow maps and render-to-texture captures.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

void sceneShadowDirectional(qe::render::CommandBuffer& buffer);
void sceneShadowPointParaboloid(qe::render::CommandBuffer& buffer);
void sceneShadowPointCube(qe::render::CommandBuffer& buffer);
void sceneMirrorWater(qe::render::CommandBuffer& buffer);
void sceneEnvironmentCapture(qe::render::CommandBuffer& buffer);

// Puts back the renderer settings these scenes change (shadow switches,
// device capabilities); the gallery calls it before every scene.
void restoreShadowSceneSettings();

}  // namespace gallery
