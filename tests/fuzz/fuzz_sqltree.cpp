// The SQL network agent's tree reader: the input is a statement's execution
// tree as a Prepare packet carries it. It is read, validated, optimised,
// prepared and run over in-memory table leaves; a bad tree must end in an
// SQLException, never in an internal-error stop. A tree may cost what its
// statement asks for (a cross product under a Prepare): the statement's
// deadline bounds it as the time-out of a peer does. The deadline clock is
// the harness's own: a fixed second that passes after a budget of reads
// (every Fetch under a deadline reads it), so a tree's cost is bounded in
// work, not in wall time, and an input runs the same way every time.
// The same bytes are also converted between byte orders, dumped, and read
// as a bound parameter value.
#include <cstdint>

#include "fuzz_support.h"
#include "sql/common/sqlclock.h"
#include "sql/common/sqlexception.h"
#include "sqlnet/sqlnetagentstatement.h"
#include "sqlnet/sqlparamvalue.h"
#include "sqlnet/sqltokenstring.h"

// The in-memory leaves' rows (1 + the company number) are capped: trees of
// every shape stay cheap; what a cross product still costs, the deadline
// bounds.
extern int32_t test_leaf_max_rows;

namespace {

constexpr int64_t kDeadline = 1700000000;
constexpr int64_t kClockReads = 4096;  // about a cross product of three leaves
int64_t clockReads = 0;

}  // namespace

// In place of the library's wall clock (linked before it).
int64_t SQLCurrentSeconds(void) { return ++clockReads > kClockReads ? kDeadline + 1 : kDeadline; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::fuzz_setup();
    test_leaf_max_rows = 16;
    clockReads = 0;
    if (size > 1 << 16) return 0;
    SQLTokenString bytes(static_cast<int32_t>(size), data);
    try {
        bytes.Log();
        bytes.ConvertByteOrder(true, 2, 1, 1);
        bytes.ConvertByteOrder(true, 1, 2, 0);
    } catch (const SQLException&) {
    }
    try {
        SQLTokenString value(static_cast<int32_t>(size), data);
        SQLValueStore v;
        ReadParamValue(v, value);
    } catch (const SQLException&) {
    }
    SQLTokenString request(static_cast<int32_t>(size), data);
    try {
        SQLNetAgentStatement statement(0, request);
        statement.Optimize();
        statement.Prepare(1);
        statement.SetTimeOut(static_cast<int32_t>(kDeadline));
        statement.Exec();
        for (int i = 0; i < 100 && statement.Fetch(); i++) {
        }
        statement.Break();
    } catch (const SQLException&) {
    }
    return 0;
}
