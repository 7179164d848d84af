# The slow-query cases run through the built server with the differential
# test's cases, trees and server, and in process through the tree reader
# over in-memory leaves, against SQLite in process.
find_package(SQLite3 REQUIRED)
set(diff ${PROJECT_SOURCE_DIR}/tests/sqlnet/diff)
target_sources(bench_sqlcases PRIVATE ${diff}/diff_run.cpp ${diff}/diff_tree.cpp ${diff}/diff_gen.cpp
               ${diff}/diff_query.cpp ${diff}/diff_dump.cpp ${diff}/diff_slow_shapes.cpp)
target_include_directories(bench_sqlcases PRIVATE ${diff})
target_link_libraries(bench_sqlcases PRIVATE dbsclient test_support drv_sqlite sqlnet memrowsource SQLite::SQLite3
                      benchmark::benchmark_main)
target_compile_definitions(bench_sqlcases PRIVATE ZELK_BIN_DIR="${CMAKE_BINARY_DIR}/bin" ZELK_DIFF_SLOW_DIR="${diff}/slow")
add_dependencies(bench_sqlcases dbs_server)
