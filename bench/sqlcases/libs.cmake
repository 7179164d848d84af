# The slow-query cases run through the built server over the differential
# test's harness (its server, tree encoder and reference SQL), against SQLite
# on the same database file in this process.
find_package(SQLite3 REQUIRED)
set(diff_dir ${PROJECT_SOURCE_DIR}/tests/sqlnet/diff)
target_sources(bench_sqlcases PRIVATE ${diff_dir}/diff_run.cpp ${diff_dir}/diff_tree.cpp ${diff_dir}/diff_gen.cpp
               ${diff_dir}/diff_query.cpp ${diff_dir}/diff_slow.cpp ${diff_dir}/diff_slow_data.cpp)
target_include_directories(bench_sqlcases PRIVATE ${diff_dir} ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_sqlcases PRIVATE dbsclient test_support drv_sqlite SQLite::SQLite3 benchmark::benchmark_main)
target_compile_definitions(bench_sqlcases PRIVATE ZELK_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_sqlcases dbs_server)
