# Engine math: value types, helpers, the program's random generator, shapes.
qe_component(qe_math
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/src/qeMath.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeRandom.cpp
    ${CMAKE_SOURCE_DIR}/qelib/src/qeShape.cpp
  DEPS qe_core platform_d3dxmath)

qe_test(qe_math_tests LABEL unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testMathD3dx.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testMath.cpp
    ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testShape.cpp
  DEPS qe_math)

# The unseeded start and the noise tables are checked in fresh runs of this program.
qe_test(qe_random_tests LABEL unit
  SOURCES ${CMAKE_SOURCE_DIR}/qelib/tests/unit/testRandom.cpp
  DEPS qe_math)
