# The HUD's update and render of one frame against the frame budget, with its
# game values from a script in the real VM.
qe_bench(benchSysUI SOURCES ${CMAKE_SOURCE_DIR}/bench/benchSysUI.cpp DEPS zidore_ui zidore_script)
target_compile_definitions(benchSysUI PRIVATE QE_RUNTIME_DIR="${QE_RUNTIME_DIR}")
add_dependencies(benchSysUI resource_system resource_scripts)
