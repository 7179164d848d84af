# The keyed-read benchmark runs the built server with the SQLite driver
# through the client library and measures it against the same SELECT done
# directly on SQLite.
target_link_libraries(bench_dbs_rows PRIVATE dbsclient drv_sqlite test_support benchmark::benchmark_main)
target_compile_definitions(bench_dbs_rows PRIVATE ZELK_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_dbs_rows dbs_server)
