# sqc: the script compiler, and the compiled scripts of data/ in the resource tree.
add_executable(sqc ${CMAKE_SOURCE_DIR}/tools/sqc/main.cpp)
target_link_libraries(sqc PRIVATE Squirrel::Squirrel)
# Beside the game, where the development rebuild looks for it.
set_target_properties(sqc PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QE_RUNTIME_DIR})

file(GLOB_RECURSE QE_SCRIPT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/*.nut)
set(QE_COMPILED_SCRIPTS)
foreach(source ${QE_SCRIPT_SOURCES})
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/data ${source})
  string(REGEX REPLACE "\\.nut$" ".bnt" relative ${relative})
  set(compiled ${QE_RUNTIME_DIR}/resource/${relative})
  get_filename_component(folder ${compiled} DIRECTORY)
  add_custom_command(OUTPUT ${compiled}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND sqc ${source} ${compiled}
    DEPENDS sqc ${source}
    COMMENT "Compiling script ${relative}"
    VERBATIM)
  list(APPEND QE_COMPILED_SCRIPTS ${compiled})
endforeach()
add_custom_target(resource_scripts ALL DEPENDS ${QE_COMPILED_SCRIPTS})

qe_test(sqc_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/tools/sqc/tests/testSqc.cpp
  DEPS platform_win)
target_compile_definitions(sqc_tests PRIVATE QE_SQC_PATH="$<TARGET_FILE:sqc>")
add_dependencies(sqc_tests sqc)
