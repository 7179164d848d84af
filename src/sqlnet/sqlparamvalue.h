// ReadParamValue: one typed value of a BindParams packet (a type token and
// its data) into a value store. Arrays nest at most MAX_PARAM_NESTING deep,
// and an array's element count is bounded by the bytes left in the packet
// before anything is allocated for it.
#pragma once

#include "sql/value/sqlvaluestore.h"

class SQLTokenString;

enum : int { MAX_PARAM_NESTING = 8 };

// A type token outside the typed-value table is the protocol error
// "Unexpected parameter type %d".
void ReadParamValue(SQLValueStore& value, SQLTokenString& request);
