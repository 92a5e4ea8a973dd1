# The configuration program TolvikConfig: a dialog library that tests drive and
# the executable in the runtime folder. It shares only the settings files with
# the game and links nothing of the engine or the game.
find_package(Qt6 QUIET COMPONENTS Test)

set(TOLVIK_CONFIG_DIR ${CMAKE_SOURCE_DIR}/config)
qe_component(tolvik_config
  SOURCES
    ${TOLVIK_CONFIG_DIR}/qe/qeDebug.cpp
    ${TOLVIK_CONFIG_DIR}/qe/qeSingleton.cpp
    ${TOLVIK_CONFIG_DIR}/qe/qeGamePad.cpp
    ${TOLVIK_CONFIG_DIR}/qe/qeInput.cpp
    ${TOLVIK_CONFIG_DIR}/qe/qeRenderDevice.cpp
    ${TOLVIK_CONFIG_DIR}/SettingsFile.cpp
    ${TOLVIK_CONFIG_DIR}/ConfigUi.cpp
    ${TOLVIK_CONFIG_DIR}/DlgRender.cpp
    ${TOLVIK_CONFIG_DIR}/DlgControl.cpp
    ${TOLVIK_CONFIG_DIR}/QeConfigDlg.cpp
    ${TOLVIK_CONFIG_DIR}/DinputSource.cpp
  DEPS Qt6::Widgets platform_win platform_dinput)
# Display modes and shader version: the Direct3D layer where it is built,
# otherwise the screens Qt knows and an OpenGL 3.3 probe.
if(TARGET platform_d3d9)
  target_sources(tolvik_config PRIVATE ${TOLVIK_CONFIG_DIR}/D3d9DisplaySource.cpp)
  target_link_libraries(tolvik_config PUBLIC platform_d3d9)
  target_compile_definitions(tolvik_config PUBLIC TOLVIK_CONFIG_WITH_D3D9=1)
else()
  target_sources(tolvik_config PRIVATE ${TOLVIK_CONFIG_DIR}/QtDisplaySource.cpp)
endif()
# Headers are reached as "qe/qeX.h" from the program folder, never by the
# engine's own names.
get_target_property(tolvik_config_includes tolvik_config INCLUDE_DIRECTORIES)
list(REMOVE_ITEM tolvik_config_includes ${TOLVIK_CONFIG_DIR}/qe)
set_target_properties(tolvik_config PROPERTIES INCLUDE_DIRECTORIES "${tolvik_config_includes}"
                                               INTERFACE_INCLUDE_DIRECTORIES "${TOLVIK_CONFIG_DIR}")

add_executable(TolvikConfig ${TOLVIK_CONFIG_DIR}/main.cpp)
target_link_libraries(TolvikConfig PRIVATE tolvik_config)
set_target_properties(TolvikConfig PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QE_RUNTIME_DIR})

qe_test(tolvik_config_settings_tests LABEL unit
  SOURCES
    ${TOLVIK_CONFIG_DIR}/tests/testSettingsFile.cpp
    ${TOLVIK_CONFIG_DIR}/tests/testDinputSource.cpp
  DEPS tolvik_config)

# The game's readers of the same files, where they are built.
if(TARGET zidore_settings)
  qe_test(tolvik_config_game_reader_tests LABEL unit
    SOURCES ${TOLVIK_CONFIG_DIR}/tests/testGameReaders.cpp
    DEPS tolvik_config zidore_settings)
endif()

if(TARGET platform_d3d9)
  qe_test(tolvik_config_device_tests LABEL gl
    SOURCES ${TOLVIK_CONFIG_DIR}/tests/testD3d9DisplaySource.cpp
    DEPS tolvik_config)
endif()

if(TARGET Qt6::Test)
  qe_test(tolvik_config_dialog_tests LABEL gui
    SOURCES
      ${TOLVIK_CONFIG_DIR}/tests/testConfigDialog.cpp
      ${TOLVIK_CONFIG_DIR}/tests/testRenderPage.cpp
      ${TOLVIK_CONFIG_DIR}/tests/testControlPage.cpp
    DEPS tolvik_config Qt6::Test)
endif()
