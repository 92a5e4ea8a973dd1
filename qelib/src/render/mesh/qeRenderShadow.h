// Shadow maps of one frame, drawn on the render thread: the directional map
// of the main light, and for point lights a pair of dual-paraboloid maps or a
// six-face cube map. Also the shadow resources that live for the whole run,
// the matrices receivers use, and the hand-back of point-light maps.
//
// What the maps hold: the directional map and the cube faces the
// post-projection depth of their view; the paraboloid maps the light
// distance mapped to 0..1 between the light's near and far, (distance -
// near) / (far - near), in red and its square in green. Cleared texels are
// white.
#pragma once

#include "qeMath.h"
#include "qeRenderParts.h"
#include "qeTypes.h"

#include <vector>

namespace qe::module { class Texture; }

namespace qe::render {

class CommandBuffer;
class TagBase;
struct View;
struct ViewParam;
struct DirLightParam;
struct LightParam;

constexpr u32 kDirectionalShadowMapSize = 1024;
constexpr u32 kParaboloidShadowMapSize = 512;
constexpr u32 kCubeShadowMapSize = 256;
constexpr f32 kCubeFaceBlurDispersion = 2.0f;  // of the post filters' gaussian over each cube face
// A light gets no paraboloid pair when more maps than this are in use.
constexpr u32 kParaboloidMapsInUseLimit = 30;
// A light gets no cube map when this many are in use.
constexpr u32 kCubeMapsInUseLimit = 8;
// Lights without a range reach this far.
constexpr f32 kPointLightFarLimit = 100000.0f;

// The six faces of a capture or cube shadow, in the device's face order
// +X, -X, +Y, -Y, +Z, -Z. The engine is right-handed: the +Z face looks along
// the engine's -Z axis and the -Z face along +Z.
struct CubeFaceDirection {
    math::Vector3 direction;
    math::Vector3 up;
};
extern const CubeFaceDirection cubeFaces[6];
constexpr f32 kCubeFaceFieldOfView = 1.5707964f;

// A view at position looking through one cube face (90 degrees, aspect 1),
// with its frustum.
void setCubeFaceView(View& out, const math::Vector3& position, s32 face, f32 nearZ, f32 farZ);

// Start-up resources: the directional map "ShadowMapDirectional" (the first of
// R32F, G16R16, A2B10G10R10, A8R8G8B8 that the device makes) with its 1024
// depth stencil, the 512 depth stencil and spare target of the paraboloid
// maps, and the 256 depth stencil of cube faces. False when the directional
// map or the 1024 or 512 depth stencil cannot be made.
b32 createShadowResources();
// Releases them and empties the point-shadow pools and the depth-stencil pool.
void releaseShadowResources();
module::Texture* getDirectionalShadowMap();
u32 getParaboloidShadowMapUsedCount();

// The shadow step of one frame (or of one environment-map face).
void drawShadows(const std::vector<DirLightParam*>& mainLights, const View& view,
                 const std::vector<TagBase*>& passList0, const std::vector<LightParam*>& lights);
// The shadow step with the buffer's lists; its point-light maps go back at
// the end of that buffer's frame.
void drawShadowsOfBuffer(CommandBuffer& buffer, const View& view);
void drawDirectionalShadow(const std::vector<TagBase*>& passList0, DirLightParam& light, const View& view);
void computeDirectionalShadowMatrices(const View& view, DirLightParam& light, b32 lightSpacePerspective);
// The directional map's texture matrix: clip space to texture space with the
// half-texel offset of the map's size.
math::Matrix shadowTextureMatrix(f32 width, f32 height);

// Near and far of a point light into its nearZ and farZ.
void computePointLightClip(LightParam& light);
// The paraboloid projection the caster applies: a point in the light's view
// space onto side 0 (the hemisphere the light view looks into) or side 1;
// x, y in -1..1 on the map, z the normalised distance.
math::Vector3 projectParaboloid(const math::Vector3& lightViewPosition, f32 nearZ, f32 farZ, s32 side);
// The light view of both paraboloid sides: from the light towards +Y, up +Z.
math::Matrix paraboloidLightView(const math::Vector3& position);

void drawParaboloidShadow(const std::vector<TagBase*>& passList0, LightParam& light);
void drawCubeShadow(const std::vector<TagBase*>& passList0, LightParam& light);
module::Texture* acquireParaboloidShadowMap();
// Null when kCubeMapsInUseLimit maps are in use.
module::Texture* acquireCubeShadowMap();
// Hands every point light's maps back to their pools, last light first.
void releasePointShadowMaps(const std::vector<LightParam*>& lights);

// The frame's shadow piece: the shadow step and the end-of-frame hand-back.
ShadowRenderer& shadowRenderer();
// At the mesh renderer's end: forgets the lights of the last frame.
void forgetFrameLights();

}  // namespace qe::render
