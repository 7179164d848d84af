// The administration tool's application memory id. The tool's start-up
// creates it with mal_new_id before anything of the XML library runs; while
// it is 0 the allocator's default pool serves instead.
#pragma once

#include <cstdint>

extern int32_t dbadmMemId;
