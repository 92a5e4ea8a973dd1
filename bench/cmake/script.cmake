# Bound native method calls from scripts against a plain native closure.
qe_bench(benchScript SOURCES ${CMAKE_SOURCE_DIR}/bench/benchScript.cpp DEPS zidore_script)
# Value results against scalar results, bound task methods against a plain closure.
qe_bench(benchScriptBinding SOURCES ${CMAKE_SOURCE_DIR}/bench/benchScriptBinding.cpp DEPS zidore_script qe_task)
# 1,000 scripted tasks' coroutines: one frame against the frame budget, and the
# drivers' wake-up against a plain sq_wakeupvm loop.
qe_bench(benchScriptDriver SOURCES ${CMAKE_SOURCE_DIR}/bench/benchScriptDriver.cpp DEPS zidore_script)
