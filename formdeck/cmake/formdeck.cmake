# The inspector form library libformdeck.so. It shares the form description
# and the declarations of the engine's objects with the game, carries its own
# build of the engine's debug output and message boxes, and links Qt only.
set(FORMDECK_DIR ${CMAKE_SOURCE_DIR}/formdeck)
set(FORMDECK_INCLUDES
  ${FORMDECK_DIR}/src
  ${CMAKE_SOURCE_DIR}/qelib/src
  ${CMAKE_SOURCE_DIR}/qelib/shared
  ${CMAKE_SOURCE_DIR}/platform/d3d9
  ${CMAKE_SOURCE_DIR}/platform/win)

# The library's own code; its tests link it beside the engine.
add_library(formdeck_core OBJECT
  ${FORMDECK_DIR}/src/qeGui.cpp
  ${FORMDECK_DIR}/src/qeGuiForm.cpp
  ${FORMDECK_DIR}/src/qeGuiControls.cpp)
target_include_directories(formdeck_core PUBLIC ${FORMDECK_INCLUDES})
target_link_libraries(formdeck_core PUBLIC Qt6::Widgets)
set_target_properties(formdeck_core PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

add_library(formdeck SHARED
  $<TARGET_OBJECTS:formdeck_core>
  ${CMAKE_SOURCE_DIR}/qelib/src/qeDebug.cpp
  ${CMAKE_SOURCE_DIR}/platform/win/winDebug.cpp)
target_include_directories(formdeck PRIVATE ${FORMDECK_INCLUDES})
target_link_libraries(formdeck PRIVATE Qt6::Widgets Threads::Threads)
# Every symbol resolved inside the library or Qt; only the eight exports leave it.
if(QE_SANITIZE)
  # The dynamic-type check needs the type information of the engine's classes,
  # which lives in the game program; the library links none of it.
  target_compile_options(formdeck_core PRIVATE -fno-sanitize=vptr)
  target_compile_options(formdeck PRIVATE -fno-sanitize=vptr)
endif()
target_link_options(formdeck PRIVATE
  -Wl,--no-undefined
  -Wl,--version-script=${FORMDECK_DIR}/src/formdeck.map)
set_target_properties(formdeck PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${FORMDECK_DIR}/src/formdeck.map
  LIBRARY_OUTPUT_DIRECTORY ${QE_RUNTIME_DIR})

# The library's own code beside the engine's tasks, on the offscreen platform.
qe_test(formdeck_tests LABEL gui
  SOURCES
    ${FORMDECK_DIR}/tests/testFormLifecycle.cpp
    ${FORMDECK_DIR}/tests/testFormLayout.cpp
    ${FORMDECK_DIR}/tests/testFormControls.cpp
  DEPS formdeck_core qe_task qe_io Qt6::Test)

# The deliverable itself, loaded the way the game loads it.
qe_test(formdeck_library_tests LABEL gui
  SOURCES ${FORMDECK_DIR}/tests/testFormLibrary.cpp
  DEPS qe_formdeck qe_task qe_io)
add_dependencies(formdeck_library_tests formdeck)
target_compile_definitions(formdeck_library_tests PRIVATE FORMDECK_FOLDER="$<TARGET_FILE_DIR:formdeck>")

qe_test(formdeck_gallery_tests LABEL window
  SOURCES ${FORMDECK_DIR}/tests/testFormGallery.cpp
  DEPS qe_formdeck qe_task qe_io)
add_dependencies(formdeck_gallery_tests formdeck)
target_compile_definitions(formdeck_gallery_tests PRIVATE
  FORMDECK_FOLDER="$<TARGET_FILE_DIR:formdeck>"
  GALLERY_FOLDER="${CMAKE_BINARY_DIR}/gallery")
