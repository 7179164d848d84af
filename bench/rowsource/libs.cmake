# project_table reads a SQLite table through the driver in process.
find_package(SQLite3 REQUIRED)
target_link_libraries(bench_rowsource PRIVATE sql memrowsource qp_server_calls drv_sqlite dbsclient test_support
                      SQLite::SQLite3)
