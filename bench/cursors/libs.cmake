# The cursor benchmark runs the built server through the client library:
# a commit with a cursor left open in its transaction against the same
# commit without one, and many cursors open at once against as many
# queries fetched whole. ZELK_BENCH_SERVER_DIR runs another build's server.
target_link_libraries(bench_cursors PRIVATE dbsclient test_support benchmark::benchmark_main)
target_compile_definitions(bench_cursors PRIVATE ZELK_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_cursors dbs_server)
