# The game loop's pacing and core share with 2,000 idle tasks, and stepFrame
# against the 16.67 ms frame.
qe_bench(benchGameLoop SOURCES ${CMAKE_SOURCE_DIR}/bench/benchGameLoop.cpp DEPS zidore_shell)
if(TARGET benchGameLoop)
  target_compile_definitions(benchGameLoop PRIVATE QE_RUNTIME_RESOURCE="${QE_RUNTIME_DIR}/resource")
  add_dependencies(benchGameLoop resource_effects resource_system resource_scripts resource_models resource_sounds
                   resource_plays resource_play_list resource_effect_content)
endif()
