# The collision world's frame step against Bullet's own detection and manifold walks.
qe_bench(benchCollision SOURCES ${CMAKE_SOURCE_DIR}/bench/benchCollision.cpp DEPS qe_collision)
