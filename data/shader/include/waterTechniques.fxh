// The six techniques of the water surface (one instance per draw).
@technique TNonSkin
@pass P0
@vertex
@include "meshVertex.glsl"
@end
@fragment
@include "waterFragment.glsl"
@end
@technique TSkin
@pass P0
@vertex
#define SKIN 1
@include "meshVertex.glsl"
@end
@fragment
@include "waterFragment.glsl"
@end
@technique TNonSkinShadowMap
@pass P0
@vertex
@include "meshVertex.glsl"
@end
@fragment
@include "waterFragment.glsl"
@end
@technique TSkinShadowMap
@pass P0
@vertex
#define SKIN 1
@include "meshVertex.glsl"
@end
@fragment
@include "waterFragment.glsl"
@end
@technique TNonSkinShadowProj
@pass P0
@vertex
@include "meshVertex.glsl"
@end
@fragment
@include "waterFragment.glsl"
@end
@technique TSkinShadowProj
@pass P0
@vertex
#define SKIN 1
@include "meshVertex.glsl"
@end
@fragment
@include "waterFragment.glsl"
@end
