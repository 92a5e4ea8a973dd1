# The game module: boot, frame, shutdown, the game clock with the screen fade
# and the loading screen.
qe_component(zidore_game
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/src/zidore.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/GameZo.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/ScreenFade.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/LoadingRenderer.cpp
  DEPS qe_engine zidore_script zidore_mission zidore_settings zidore_sound zidore_play zidore_effect
       zidore_ui zidore_record)

# The application, its main window and view (everything but main).
qe_component(zidore_shell
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/app/QeBase.cpp
    ${CMAKE_SOURCE_DIR}/zidore/app/MainFrame.cpp
    ${CMAKE_SOURCE_DIR}/zidore/app/TestTasks.cpp
  DEPS zidore_game qe_formdeck platform_scenedock Qt6::Widgets)

# The game program in the runtime folder, beside libformdeck.so, TolvikConfig,
# the settings files and resource/.
add_executable(DovaAction ${CMAKE_SOURCE_DIR}/zidore/app/main.cpp)
target_link_libraries(DovaAction PRIVATE zidore_shell)
set_target_properties(DovaAction PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QE_RUNTIME_DIR})
add_dependencies(DovaAction formdeck TolvikConfig)
# The content it starts with: shaders, system assets, scripts, models, sounds, plays.
add_dependencies(DovaAction resource_effects resource_system resource_scripts resource_models resource_sounds
                 resource_plays resource_play_list resource_effect_content)
# The runtime's main.ini never asks for the configuration program, so runs
# from scripts and tests never wait for it.
configure_file(${CMAKE_SOURCE_DIR}/data/settings/main.ini ${QE_RUNTIME_DIR}/main.ini COPYONLY)
# Keyboard bindings as the configuration program's guided assignment leaves
# them (Z X C V B N, then the arrows): a player without a pad can play.
configure_file(${CMAKE_SOURCE_DIR}/data/settings/control.ini ${QE_RUNTIME_DIR}/control.ini COPYONLY)
file(MAKE_DIRECTORY ${QE_RUNTIME_DIR}/resource)

qe_test(zidore_game_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/tests/testGameFrame.cpp
    ${CMAKE_SOURCE_DIR}/zidore/tests/testScreenFade.cpp
    ${CMAKE_SOURCE_DIR}/zidore/tests/testLoadingScreen.cpp
  DEPS zidore_game)

qe_test(zidore_shell_tests LABEL gui
  SOURCES ${CMAKE_SOURCE_DIR}/zidore/tests/testShellStart.cpp
  DEPS zidore_shell)
target_compile_definitions(zidore_shell_tests PRIVATE QE_RUNTIME_DIR="${QE_RUNTIME_DIR}"
                           QE_TOLVIK_CONFIG="$<TARGET_FILE:TolvikConfig>")

# The real program in its window under Xvfb; keys come through the X
# server's XTEST extension.
find_package(X11 QUIET)
qe_require(X11_Xtst_FOUND "libxtst-dev")
qe_test(zidore_window_tests LABEL window
  SOURCES ${CMAKE_SOURCE_DIR}/zidore/tests/testGameWindow.cpp
  DEPS zidore_shell Qt6::Test X11::X11 X11::Xtst
  TIMEOUT 300)
target_compile_definitions(zidore_window_tests PRIVATE QE_RUNTIME_DIR="${QE_RUNTIME_DIR}"
                           QE_GALLERY_DIR="${CMAKE_BINARY_DIR}/gallery")
add_dependencies(zidore_window_tests DovaAction)

# The game's systems inside the real engine start, on the build's content.
qe_test(zidore_game_content_tests LABEL gl
  SOURCES ${CMAKE_SOURCE_DIR}/zidore/tests/testGameContent.cpp
  DEPS zidore_game
  TIMEOUT 120)
target_compile_definitions(zidore_game_content_tests PRIVATE QE_RUNTIME_RESOURCE="${QE_RUNTIME_DIR}/resource/")
add_dependencies(zidore_game_content_tests resource_effects resource_system resource_effect_content)
