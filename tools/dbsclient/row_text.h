// A client row image as text, by the description of its table that a dd
// line gave: one value a column, "|" between, as the sql request prints
// its rows (integers and doubles as numbers, texts as they are stored,
// array elements with "," between, the language values of a
// multi-language column with "/" between).
#pragma once

#include <string>

#include "dbsclient/dd_builder.h"

std::string dd_row_text(const zt::dbsclient::DdTable& table, const std::string& row);
