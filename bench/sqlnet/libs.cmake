# The SQL-request benchmark runs the built server through the client
# library and measures it against the same SELECT run by SQLite in process.
find_package(SQLite3 REQUIRED)
target_link_libraries(bench_sqlnet PRIVATE dbsclient test_support drv_sqlite SQLite::SQLite3 benchmark::benchmark_main)
target_compile_definitions(bench_sqlnet PRIVATE ZELK_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_sqlnet dbs_server)
