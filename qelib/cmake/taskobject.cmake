# The object task: a model task that owns one collision object.
qe_component(qe_task_object
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/src/qeTaskObject.cpp
  DEPS qe_task_model qe_collision)

qe_test(qe_task_object_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testTaskObject.cpp
  DEPS qe_task_object)
