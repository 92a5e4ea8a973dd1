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

include(GoogleTest)

# Every test's time limit is multiplied by this factor: the sanitizer trees
# run the same programs several times slower (ThreadSanitizer most).
if(QE_TSAN)
  set(default_time_factor 8)
elseif(QE_SANITIZE)
  set(default_time_factor 3)
else()
  set(default_time_factor 1)
endif()
set(QE_TEST_TIME_FACTOR ${default_time_factor} CACHE STRING "Factor on every test's time limit")

# Window tests run on an X server of their own, with records of their own.
set(QE_OWN_DISPLAY_RUN ${PROJECT_SOURCE_DIR}/tests/support/run-on-own-display)

# qe_add_test(NAME LABEL <unit|gl|gui|window|soak> SOURCES ... [LIBS ...]
#             [NEEDS targets...] [DEFINES ...] [INCLUDES ...] [ENV ...] [TIMEOUT s]
#             [EACH_CASE] [SEPARATE_UNITS] [CASES gtest-filter] [COST s])
# One GoogleTest program registered with CTest under its label. NEEDS names the
# targets (tools, built content) that must be built before the test runs.
# EACH_CASE (always on for window tests) makes each GoogleTest case a CTest
# entry of its own, "NAME.Suite.Case", so that ctest -j spreads a long
# program; TIMEOUT is then each case's limit, and CASES filters the cases
# listed. COST is the expected seconds of a long entry: ctest starts the
# costliest first, also in a fresh tree with no timings yet.
function(qe_add_test name)
  cmake_parse_arguments(ARG "EACH_CASE;SEPARATE_UNITS" "LABEL;TIMEOUT;CASES;COST" "SOURCES;LIBS;NEEDS;DEFINES;INCLUDES;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qe_test_support ${ARG_LIBS})
  # The test code itself is compiled with less optimization: it runs little of
  # the time (the game's libraries keep theirs) and its long test bodies take
  # a fifth longer to compile at -O2 than at -O1.
  target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
  # A program's sources are compiled as one unit: they share most of their
  # headers, and reading those headers once instead of once per source is
  # most of a test program's compile time.
  # SEPARATE_UNITS keeps one unit per source, for programs whose sources
  # define the same file-local names.
  if(NOT ARG_SEPARATE_UNITS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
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
  math(EXPR timeout "${ARG_TIMEOUT} * ${QE_TEST_TIME_FACTOR}")
  set(properties LABELS ${ARG_LABEL} TIMEOUT ${timeout})
  if(ARG_COST)
    list(APPEND properties COST ${ARG_COST})
  endif()
  # Tests that wait for a condition scale their watchdogs by it too.
  set(env ${ARG_ENV} QE_TEST_TIME_FACTOR=${QE_TEST_TIME_FACTOR})
  if(ARG_LABEL STREQUAL "gui")
    list(APPEND env QT_QPA_PLATFORM=offscreen)
  endif()
  if(QE_TSAN)
    # Reports from inside libraries that are not instrumented are left out.
    if(ARG_LABEL MATCHES "^(window|soak)$")
      list(APPEND env "TSAN_OPTIONS=suppressions=${QE_TSAN_SUPPRESSIONS}/tsan-window.supp")
    else()
      list(APPEND env "TSAN_OPTIONS=suppressions=${QE_TSAN_SUPPRESSIONS}/tsan.supp")
    endif()
  endif()
  set(launcher)
  if(ARG_LABEL MATCHES "^(window|soak)$")
    set(launcher ${QE_OWN_DISPLAY_RUN})
  endif()
  # Window cases also run one game per process for ThreadSanitizer's sake:
  # after a game has ended, a later game in the same process starts a new GL
  # context, and a mutex lock inside Mesa's software rasteriser (which
  # ThreadSanitizer cannot see into) is taken by the deadlock detector for a
  # mutex already held, which stops the program ("CHECK failed:
  # sanitizer_deadlock_detector1.cpp:166 !dd.isHeld", in the font's mipmap
  # generation at the second game's start). Seen with the mission window
  # cases run in one process; never with a process per case.
  if(ARG_LABEL STREQUAL "window")
    set(ARG_EACH_CASE TRUE)
  endif()
  if(NOT ARG_EACH_CASE)
    add_test(NAME ${name} COMMAND ${launcher} $<TARGET_FILE:${name}> --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES ${properties} ENVIRONMENT "${env}")
    return()
  endif()
  # The cases are listed when ctest starts. Their environment goes on the
  # command line: a listed case takes its properties as one flat list.
  if(env)
    set(launcher env ${env} ${launcher})
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  gtest_discover_tests(${name} TEST_PREFIX ${name}. EXTRA_ARGS --gtest_brief=1 TEST_FILTER ${ARG_CASES}
                       DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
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
