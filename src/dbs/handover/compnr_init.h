// The company-number module's entry of the init request: 0 when the process
// has a mapping set or finds the specification's set in shared memory, else
// -1 (the init then fails with 519).
#pragma once

int c_compnr_init(const char* specification);
