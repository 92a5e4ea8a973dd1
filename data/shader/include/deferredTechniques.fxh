// The four techniques of the G-buffer mesh shaders: pass 0 draws one instance,
// pass 1 (unskinned only) up to 40 instances from the palette.
@technique TNonSkin
@pass P0
@vertex
@include "meshVertex.glsl"
@end
@fragment
@include "deferredFragment.glsl"
@end
@pass P1
@vertex
#define INSTANCED 1
@include "meshVertex.glsl"
@end
@fragment
@include "deferredFragment.glsl"
@end
@technique TSkin
@pass P0
@vertex
#define SKIN 1
@include "meshVertex.glsl"
@end
@fragment
@include "deferredFragment.glsl"
@end
@technique TNonSkinProj
@pass P0
@vertex
@include "meshVertex.glsl"
@end
@fragment
#define PROJECTED 1
@include "deferredFragment.glsl"
@end
@pass P1
@vertex
#define INSTANCED 1
@include "meshVertex.glsl"
@end
@fragment
#define PROJECTED 1
@include "deferredFragment.glsl"
@end
@technique TSkinProj
@pass P0
@vertex
#define SKIN 1
@include "meshVertex.glsl"
@end
@fragment
#define PROJECTED 1
@include "deferredFragment.glsl"
@end
