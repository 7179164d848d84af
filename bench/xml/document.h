// The benchmark's document: about 20 MiB of option sets with parameters,
// multi-line descriptions and mixed text, made once.
#pragma once

#include <cstddef>
#include <string>

const size_t DOC_SIZE = 20u << 20;
const std::string& bench_document();
