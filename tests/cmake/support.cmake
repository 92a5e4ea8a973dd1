# Shared main for every test program: reports are captured, boxes never block.
add_library(qe_test_support STATIC ${CMAKE_SOURCE_DIR}/tests/support/testMain.cpp)
target_link_libraries(qe_test_support PUBLIC GTest::gtest GTest::gmock qe_core)
target_include_directories(qe_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)

# Under ThreadSanitizer: a race in our code that Qt called is still reported
# with the suppression files in force (skipped in other builds).
qe_test(qe_tsan_suppression_tests LABEL gui
  SOURCES ${CMAKE_SOURCE_DIR}/tests/support/testTsanSuppressions.cpp
  DEPS Qt6::Core)
