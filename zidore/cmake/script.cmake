# Script runtime core: the VM, the class bindings, compiled script resources.
qe_component(zidore_script
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/src/sysScript.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/SquirrelObject.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/SquirrelBind.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/SquirrelVarRef.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/ResScript.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/ModScriptDriver.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/sysScriptError.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/TaskScript.cpp
    # Script value classes: basic and math types, records, attack descriptions.
    ${CMAKE_SOURCE_DIR}/zidore/src/sysScriptValue.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/sysScriptRecord.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/sysScriptMaterial.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/sysScriptAttack.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/SysStageRecord.cpp
  DEPS qe_core qe_io qe_math qe_model qe_task qe_task_object Squirrel::Squirrel)

qe_test(zidore_script_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/tests/testScriptVM.cpp
    ${CMAKE_SOURCE_DIR}/zidore/tests/testScriptResource.cpp
    ${CMAKE_SOURCE_DIR}/zidore/tests/testScriptDriver.cpp
    ${CMAKE_SOURCE_DIR}/zidore/tests/testTaskScript.cpp
    ${CMAKE_SOURCE_DIR}/zidore/tests/testScriptSystem.cpp
  DEPS zidore_script)
# The compiled-script tests compile their fixtures with the real script compiler.
# They also load the build's own compiled data/script/ scripts (selfTest and
# the resident scripts).
target_compile_definitions(zidore_script_tests PRIVATE QE_SQC_PATH="$<TARGET_FILE:sqc>"
                           QE_BUILT_RESOURCES="${QE_RUNTIME_DIR}/resource")
add_dependencies(zidore_script_tests sqc resource_scripts)

qe_test(zidore_script_value_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/tests/testScriptValue.cpp
  DEPS zidore_script)

qe_test(zidore_script_task_class_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/tests/testScriptTaskClass.cpp
  DEPS zidore_script qe_task)

qe_test(zidore_script_object_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/tests/testTaskScriptObject.cpp
  DEPS zidore_script qe_task_object)

# Material and TexSet on models and textures made on a real render device.
qe_test(zidore_script_material_tests LABEL gl
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/tests/testScriptMaterial.cpp
  DEPS zidore_script qe_model qe_render_device
  TIMEOUT 120)
target_include_directories(zidore_script_material_tests PRIVATE ${CMAKE_SOURCE_DIR}/qelib/tests/gl)
