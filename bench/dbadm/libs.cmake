# The tool's benchmark runs the built dbadm program.
add_dependencies(bench_dbadm dbadm_tool)
target_compile_definitions(bench_dbadm PRIVATE ZELK_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
