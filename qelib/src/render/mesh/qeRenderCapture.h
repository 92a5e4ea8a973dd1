// Render-to-texture captures: the scene of the frame drawn into a game
// texture before the frame's own passes, as a mirror reflection into a 2D
// render-target texture or as a six-face environment map into a cube
// render-target texture.
#pragma once

#include "qeRenderParts.h"
#include "qeTypes.h"

namespace qe::render {

class CommandBuffer;
struct Frustum;
struct RenderToTextureRequest;
struct RenderToTexture2D;
struct RenderToCube;
struct View;

// Visible without spheres, else when one sphere passes the frustum; the
// result also goes into the request. A null request is a failed check.
b32 isRequestVisible(RenderToTextureRequest* request, const Frustum& frustum);

// A reflection: passes 0 (forward), 1 and 3 of the buffer from the camera
// mirrored in the request's plane, into the request's 2D texture.
void drawRenderToTexture(CommandBuffer& buffer, RenderToTexture2D* request, const View& camera);
// An environment map: for each cube face the shadow step and pass 0 of the
// buffer from the request's position, into the request's cube texture.
void drawRenderToCube(CommandBuffer& buffer, RenderToCube* request, const View& camera);

// The two above as the frame's capture piece.
CaptureRenderer& captureRenderer();

}  // namespace qe::render
