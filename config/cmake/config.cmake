# The configuration program TolvikConfig: a dialog library that tests drive and
# the executable in the runtime folder. It shares only the settings files with
# the game and links nothing of the engine or the game.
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
    ${TOLVIK_CONFIG_DIR}/D3d9DisplaySource.cpp
  DEPS Qt6::Widgets platform_win platform_dinput platform_d3d9
  INCLUDES ${CMAKE_SOURCE_DIR}/qelib/shared)
# Headers are reached as "qe/qeX.h" from the program folder, never by the
# engine's own names.
get_target_property(tolvik_config_includes tolvik_config INCLUDE_DIRECTORIES)
list(REMOVE_ITEM tolvik_config_includes ${TOLVIK_CONFIG_DIR}/qe)
set_target_properties(tolvik_config PROPERTIES INCLUDE_DIRECTORIES "${tolvik_config_includes}"
                                               INTERFACE_INCLUDE_DIRECTORIES "${TOLVIK_CONFIG_DIR};${CMAKE_SOURCE_DIR}/qelib/shared")

add_executable(TolvikConfig ${TOLVIK_CONFIG_DIR}/main.cpp)
target_link_libraries(TolvikConfig PRIVATE tolvik_config)
set_target_properties(TolvikConfig PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QE_RUNTIME_DIR})

qe_test(tolvik_config_settings_tests LABEL unit
  SOURCES
    ${TOLVIK_CONFIG_DIR}/tests/testSettingsFile.cpp
    ${TOLVIK_CONFIG_DIR}/tests/testDinputSource.cpp
  DEPS tolvik_config)

# The game's readers of the same files read back what this program writes.
qe_test(tolvik_config_game_reader_tests LABEL unit
  SOURCES ${TOLVIK_CONFIG_DIR}/tests/testGameReaders.cpp
  DEPS tolvik_config zidore_settings)
target_compile_definitions(tolvik_config_game_reader_tests PRIVATE
                           SHIPPED_CONTROL_INI="${QE_RUNTIME_DIR}/control.ini")

qe_test(tolvik_config_device_tests LABEL gl
  SOURCES ${TOLVIK_CONFIG_DIR}/tests/testD3d9DisplaySource.cpp
  DEPS tolvik_config)

qe_test(tolvik_config_dialog_tests LABEL gui
  SOURCES
    ${TOLVIK_CONFIG_DIR}/tests/testConfigDialog.cpp
    ${TOLVIK_CONFIG_DIR}/tests/testRenderPage.cpp
    ${TOLVIK_CONFIG_DIR}/tests/testControlPage.cpp
  DEPS tolvik_config Qt6::Test)
