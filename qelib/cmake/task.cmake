# Task system and the inspector form description.
qe_component(qe_task
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qeForm.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeTask.cpp
  DEPS qe_core qe_math)

qe_test(qe_task_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testTask.cpp
  DEPS qe_task)

qe_test(qe_form_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testForm.cpp
  DEPS qe_task qe_io)
