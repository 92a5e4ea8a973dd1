// The six shadow-caster techniques: directional map, paraboloid sides and
// cube faces (the face's projected depth, as the directional map).
@technique TShadowDir
@pass P0
@vertex
@include "shadowCasterVertex.glsl"
@end
@fragment
@include "shadowCasterFragment.glsl"
@end
@pass P1
@vertex
#define INSTANCED 1
@include "shadowCasterVertex.glsl"
@end
@fragment
@include "shadowCasterFragment.glsl"
@end
@technique TShadowDirSkin
@pass P0
@vertex
#define SKIN 1
@include "shadowCasterVertex.glsl"
@end
@fragment
@include "shadowCasterFragment.glsl"
@end
@technique TShadowPoint
@pass P0
@vertex
#define PARABOLOID 1
@include "shadowCasterVertex.glsl"
@end
@fragment
#define PARABOLOID 1
@include "shadowCasterFragment.glsl"
@end
@pass P1
@vertex
#define INSTANCED 1
#define PARABOLOID 1
@include "shadowCasterVertex.glsl"
@end
@fragment
#define PARABOLOID 1
@include "shadowCasterFragment.glsl"
@end
@technique TShadowPointSkin
@pass P0
@vertex
#define SKIN 1
#define PARABOLOID 1
@include "shadowCasterVertex.glsl"
@end
@fragment
#define PARABOLOID 1
@include "shadowCasterFragment.glsl"
@end
@technique TShadowProj
@pass P0
@vertex
@include "shadowCasterVertex.glsl"
@end
@fragment
@include "shadowCasterFragment.glsl"
@end
@pass P1
@vertex
#define INSTANCED 1
@include "shadowCasterVertex.glsl"
@end
@fragment
@include "shadowCasterFragment.glsl"
@end
@technique TShadowProjSkin
@pass P0
@vertex
#define SKIN 1
@include "shadowCasterVertex.glsl"
@end
@fragment
@include "shadowCasterFragment.glsl"
@end
