// The six techniques of the forward mesh shaders: pass 0 draws one instance,
// pass 1 (unskinned only) up to 40 instances from the palette.
@technique TNonSkin
@pass P0
@vertex
@include "meshVertex.glsl"
@end
@fragment
@include "meshFragment.glsl"
@end
@pass P1
@vertex
#define INSTANCED 1
@include "meshVertex.glsl"
@end
@fragment
@include "meshFragment.glsl"
@end
@technique TSkin
@pass P0
@vertex
#define SKIN 1
@include "meshVertex.glsl"
@end
@fragment
@include "meshFragment.glsl"
@end
@technique TNonSkinShadowMap
@pass P0
@vertex
@include "meshVertex.glsl"
@end
@fragment
#define SHADOW 1
@include "meshFragment.glsl"
@end
@pass P1
@vertex
#define INSTANCED 1
@include "meshVertex.glsl"
@end
@fragment
#define SHADOW 1
@include "meshFragment.glsl"
@end
@technique TSkinShadowMap
@pass P0
@vertex
#define SKIN 1
@include "meshVertex.glsl"
@end
@fragment
#define SHADOW 1
@include "meshFragment.glsl"
@end
@technique TNonSkinShadowProj
@pass P0
@vertex
@include "meshVertex.glsl"
@end
@fragment
#define SHADOW 1
#define PROJECTED 1
@include "meshFragment.glsl"
@end
@pass P1
@vertex
#define INSTANCED 1
@include "meshVertex.glsl"
@end
@fragment
#define SHADOW 1
#define PROJECTED 1
@include "meshFragment.glsl"
@end
@technique TSkinShadowProj
@pass P0
@vertex
#define SKIN 1
@include "meshVertex.glsl"
@end
@fragment
#define SHADOW 1
#define PROJECTED 1
@include "meshFragment.glsl"
@end
