target_link_libraries(bench_rds PRIVATE qp)
