find_package(SQLite3 REQUIRED)
target_link_libraries(bench_sqlops PRIVATE sql memrowsource SQLite::SQLite3)
