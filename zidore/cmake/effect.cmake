# The game's effect system: the resident effect slots, the camera frustum and
# the ice model.
qe_component(zidore_effect
  SOURCES ${CMAKE_SOURCE_DIR}/zidore/src/EffectZo.cpp
  DEPS qe_effect_render qe_model qe_render)

# Inside the real engine start, on the build's content.
qe_test(zidore_effect_tests LABEL gl
  SOURCES ${CMAKE_SOURCE_DIR}/zidore/tests/testEffectZo.cpp
  DEPS zidore_effect qe_engine
  TIMEOUT 120)
target_compile_definitions(zidore_effect_tests PRIVATE QE_RUNTIME_RESOURCE="${QE_RUNTIME_DIR}/resource/")
add_dependencies(zidore_effect_tests resource_effects resource_system resource_models resource_effect_content)
