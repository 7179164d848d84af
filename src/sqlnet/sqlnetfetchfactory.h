// The agent's fetch factory: a native fetch or a query-processor fetch on
// one table. Nothing in the agent calls it; every table leaf of the tree
// reader is a query-processor fetch.
#pragma once

#include <cstdint>

class SQLRowSource;
struct SQLQDBIndexHint;

// A new fetch, or NULL with the native code of the SQLException that its
// construction raised (-1 for any other exception) in *error.
SQLRowSource* CreateFetchRowSource(const char* table, int32_t compnr, const SQLQDBIndexHint* hint, int native,
                                   int32_t* error);
