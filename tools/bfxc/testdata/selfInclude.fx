bfx 1
@common
@include "selfInclude.fx"
@end
