# Script runtime core: the VM, the class bindings, compiled script resources.
qe_component(zidore_script
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/src/sysScript.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/SquirrelObject.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/SquirrelBind.cpp
    ${CMAKE_SOURCE_DIR}/zidore/src/SquirrelVarRef.cpp
  DEPS qe_core qe_io Squirrel::Squirrel)

qe_test(zidore_script_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/zidore/tests/testScriptVM.cpp
  DEPS zidore_script)
