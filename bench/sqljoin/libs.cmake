find_package(SQLite3 REQUIRED)
target_link_libraries(bench_sqljoin PRIVATE sql memrowsource SQLite::SQLite3)
