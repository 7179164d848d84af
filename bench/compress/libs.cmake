target_include_directories(bench_compress PRIVATE ${PROJECT_SOURCE_DIR}/tests)
