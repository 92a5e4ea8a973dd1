# One frame's effect recording (10,000 point sprites, 2,000 screen sprites) against the 16.67 ms budget.
qe_bench(benchEffect SOURCES ${CMAKE_SOURCE_DIR}/bench/benchEffect.cpp DEPS qe_screen)
# The effect renderer's draw of the same frame against a plain GL loop.
qe_bench(benchEffectDraw SOURCES ${CMAKE_SOURCE_DIR}/bench/benchEffectDraw.cpp DEPS qe_effect_render)
if(TARGET benchEffectDraw)
  target_compile_definitions(benchEffectDraw PRIVATE QE_RESOURCE_ROOT="${QE_RUNTIME_DIR}/resource/")
  add_dependencies(benchEffectDraw resource_effects)
endif()
# 2,000 bullets into one resident slot of the game's effect system per frame.
qe_bench(benchEffectZo SOURCES ${CMAKE_SOURCE_DIR}/bench/benchEffectZo.cpp DEPS zidore_effect)
