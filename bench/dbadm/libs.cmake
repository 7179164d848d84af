# The tool's benchmark runs the dbadm program built beside it.
add_dependencies(bench_dbadm dbadm_tool)
