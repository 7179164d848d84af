# The Vmc benchmarks measure against ICU directly; the program's main comes
# from benchmark_main unless one of its files defines its own.
find_package(ICU REQUIRED COMPONENTS uc i18n)
target_link_libraries(bench_vmc PRIVATE ICU::uc ICU::i18n benchmark::benchmark_main)
