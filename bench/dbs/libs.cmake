# The driver-server benchmark runs the built server through the client
# library and measures it against a bare loop that moves the same bytes.
target_link_libraries(bench_dbs PRIVATE dbsclient test_support benchmark::benchmark_main)
target_compile_definitions(bench_dbs PRIVATE ZELK_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_dbs dbs_server shmadm)
