# The query benchmark runs the built server with the SQLite driver through
# the client library and measures it against the same SQL run directly on
# SQLite.
target_link_libraries(bench_query PRIVATE dbsclient drv_sqlite test_support benchmark::benchmark_main)
target_compile_definitions(bench_query PRIVATE ZELK_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_query dbs_server)
