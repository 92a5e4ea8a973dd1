# The game's filter tasks: the engine's filter tasks under the render.ini settings.
qe_component(zidore_filter_tasks
  SOURCES ${CMAKE_SOURCE_DIR}/zidore/src/TaskFilter.cpp
  DEPS qe_filter zidore_game zidore_settings)

qe_test(zidore_filter_tasks_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/zidore/tests/testTaskFilter.cpp
  DEPS zidore_filter_tasks)
