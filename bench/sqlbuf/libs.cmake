target_link_libraries(bench_sqlbuf PRIVATE sql)
