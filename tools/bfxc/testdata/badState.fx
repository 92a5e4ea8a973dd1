bfx 1
@technique T
@pass P
@state CullMode = Sideways
