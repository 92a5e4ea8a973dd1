# Helpers shared by every folder's CMakeLists.txt.

# qe_library(NAME SOURCES ... [LIBS ...] [INCLUDES ...])
# A static library of one architectural layer. Its users see INCLUDES (relative
# to the calling folder; default: the folders of its sources).
function(qe_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  if(NOT ARG_INCLUDES)
    foreach(src ${ARG_SOURCES})
      get_filename_component(dir ${src} DIRECTORY)
      if(dir STREQUAL "")
        set(dir .)
      endif()
      list(APPEND ARG_INCLUDES ${dir})
    endforeach()
  endif()
  list(TRANSFORM ARG_INCLUDES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/$]")
  list(REMOVE_DUPLICATES ARG_INCLUDES)
  target_include_directories(${name} PUBLIC ${ARG_INCLUDES})
endfunction()

# ThreadSanitizer reads one suppression file: each label's file from
# tests/support is joined with Qt's into the build tree.
if(QE_TSAN)
  set(QE_TSAN_SUPPRESSIONS ${CMAKE_BINARY_DIR}/tsan)
  set(qt_supp ${PROJECT_SOURCE_DIR}/tests/support/tsan-qt.supp)
  file(READ ${qt_supp} qt_text)
  foreach(name tsan.supp tsan-window.supp)
    set(own_supp ${PROJECT_SOURCE_DIR}/tests/support/${name})
    file(READ ${own_supp} own_text)
    file(WRITE ${QE_TSAN_SUPPRESSIONS}/${name} "${own_text}${qt_text}")
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${own_supp})
  endforeach()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qt_supp})
endif()

# qe_add_test(NAME LABEL <unit|gl|gui|window> SOURCES ... [LIBS ...]
#             [NEEDS targets...] [DEFINES ...] [INCLUDES ...] [ENV ...] [TIMEOUT s])
# One GoogleTest program registered with CTest under its label. NEEDS names the
# targets (tools, built content) that must be built before the test runs.
function(qe_add_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS;NEEDS;DEFINES;INCLUDES;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qe_test_support ${ARG_LIBS})
  if(ARG_LABEL STREQUAL "gl")
    target_link_libraries(${name} PRIVATE platform_d3d9_gl_errors)
  endif()
  if(ARG_NEEDS)
    add_dependencies(${name} ${ARG_NEEDS})
  endif()
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(env ${ARG_ENV})
  if(ARG_LABEL STREQUAL "gui")
    list(APPEND env QT_QPA_PLATFORM=offscreen)
  endif()
  if(QE_TSAN)
    # Reports from inside libraries that are not instrumented are left out.
    if(ARG_LABEL STREQUAL "window")
      list(APPEND env "TSAN_OPTIONS=suppressions=${QE_TSAN_SUPPRESSIONS}/tsan-window.supp")
    else()
      list(APPEND env "TSAN_OPTIONS=suppressions=${QE_TSAN_SUPPRESSIONS}/tsan.supp")
    endif()
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
                       ENVIRONMENT "${env}")
  # Window tests share one X display and read their windows' pixels back:
  # one at a time, so no window covers another's.
  if(ARG_LABEL STREQUAL "window")
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK x_display)
  endif()
endfunction()

# qe_add_fuzzer(NAME SOURCES ... LIBS ...): a libFuzzer program (clang only),
# built and run by tools/fuzz/run-fuzz in a tree of its own (-DQE_FUZZ=ON).
function(qe_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
endfunction()

# qe_add_content(TARGET TOOL tool [ARGS ...] SOURCES files... MATCH regex REPLACE text
#                [DEPENDS files...] [COMMENT verb])
# Built content: each source below data/ becomes resource/<its path below data/,
# with MATCH replaced by REPLACE>, made by `tool ARGS source output`. The
# target builds them all.
function(qe_add_content target)
  cmake_parse_arguments(ARG "" "TOOL;MATCH;REPLACE;COMMENT" "ARGS;SOURCES;DEPENDS" ${ARGN})
  if(NOT ARG_COMMENT)
    set(ARG_COMMENT Building)
  endif()
  set(outputs)
  foreach(source ${ARG_SOURCES})
    file(RELATIVE_PATH relative ${QE_DATA_DIR} ${source})
    string(REGEX REPLACE "${ARG_MATCH}" "${ARG_REPLACE}" relative ${relative})
    set(output ${QE_RUNTIME_DIR}/resource/${relative})
    get_filename_component(folder ${output} DIRECTORY)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${ARG_TOOL} ${ARG_ARGS} ${source} ${output}
      DEPENDS ${ARG_TOOL} ${source} ${ARG_DEPENDS}
      COMMENT "${ARG_COMMENT} ${relative}"
      VERBATIM)
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
