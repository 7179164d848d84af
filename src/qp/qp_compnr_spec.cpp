// Company-number specifications ("001,010,100": three digits a number, a
// comma between numbers) and the company-number sets filled from them and
// from other operands.
#include <cctype>

#include "qp/qp_eval.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_valset.h"
#include "qp/qs_state.h"

namespace {
int bad_spec(const char* spec) {
    qs_error("Incorrect format for companynr specification: '%s'", spec);
    return -1;
}
bool digit(char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }
}  // namespace

// Reads one number and moves *p past it and its comma. Returns 1 for a number, 0 at the end and -1
// for bad format, leaving *p unmoved in the last two cases. With "001,010" the calls give 1, then
// 10, then 0.
int qp_compnr_spec_next(const char** p, int* number) {
    const char* s = *p;
    if (!*s) return 0;
    // Three digits; anything else there is as wrong as a bad separator.
    if (!digit(s[0]) || !digit(s[1]) || !digit(s[2])) return -1;
    *number = (s[0] - '0') * 100 + (s[1] - '0') * 10 + (s[2] - '0');
    s += 3;
    if (*s == ',') {
        // A comma must be followed by another number, so "001," is refused.
        if (!s[1]) return -1;
        ++s;
    } else if (*s) {
        return -1;
    }
    *p = s;
    return 1;
}

// Returns 0 when the number is in the list, 1 when it is not, and -1 for a bad format. It stops at
// the match: 10 against "001,010,1x" gives 0 without reading the last part.
int CmpComp(int number, const char* spec) {
    const char* p = spec;
    int n = 0, r;
    while ((r = qp_compnr_spec_next(&p, &n)) == 1) {
        if (qp_tracing(QPT_ERRORS)) qp_trace(0, "CmpComp %d and %d\n", number, n);
        if (n == number) return 0;
    }
    return r == 0 ? 1 : bad_spec(spec);
}

// Numbers read before a format error stay in the set: "001,0x" adds 1 and then returns -1.
int qp_compnr_spec_add(RDS* set, const char* spec) {
    const char* p = spec;
    int n = 0, r;
    while ((r = qp_compnr_spec_next(&p, &n)) == 1)
        if (qp_set_add_distinct_long(set, n) != 0) {
            qs_error("No memory for a company-number set");
            return -1;
        }
    return r == 0 ? 0 : bad_spec(spec);
}

// Walks a null-terminated operand list, and a null list adds nothing. Strings are parsed as
// specifications, longs are added as they are, and sets are copied row by row.
int qp_fill_compnr_set(RDS* set, QPoperand** operands) {
    int result = 0;
    QpScratch scratch;
    qp_scratch_init(&scratch);
    for (QPoperand** p = operands; p && *p && result == 0; ++p) {
        QPoperand v{};
        if (qp_eval_operand(&v, *p, &scratch) != 0) {
            result = -1;
            // Leaves the loop instead of returning, so that the scratch is still released.
            break;
        }
        switch (v.kind) {
        case QP_STRING: result = qp_compnr_spec_add(set, v.value.s); break;
        case QP_LONG: result = qp_set_add_distinct_long(set, v.value.l); break;
        case QP_SET: {
            RDS* from = v.value.set;
            if (qp_set_type(from) < RDS_CHR || qp_set_type(from) > RDS_LNG) {
                qs_error("Expected SetOfLONG for compnr\n");
                result = -1;
                break;
            }
            qp_set_rewind(from);
            QpSetRow buffer(from);
            while (const char* row = qp_set_fetch(from, buffer.data()))
                if ((result = qp_set_add_distinct_long(set, qp_set_row_long(from, row))) != 0) break;
            break;
        }
        default:
            qs_error("Expected LONG for compnr, found type %d\n", v.kind);
            result = -1;
        }
    }
    qp_scratch_release(&scratch);
    return result;
}

int qp_compnr_spec_set(QPoperand* compnr_operand, const char* spec, int kept) {
    QpCompnrOper* c = compnr_operand->value.compnr;
    RDS* set = c->allowed;
    // A kept set is reused as it stands, without reading spec again.
    if (set && qp_set_is_kept(set)) {
        qp_set_rewind(set);
        return 0;
    }
    if (set && qp_set_count(set) > 0) qp_set_clear(set, 1);
    if (!set) {
        set = qp_set_open_lng(kept);
        if (!set) {
            qs_error("No memory for a company-number set");
            return -1;
        }
        // Stored before filling, so the set stays attached to the operand even if the
        // specification proves bad.
        c->allowed = set;
    }
    if (qp_compnr_spec_add(set, spec) != 0) return -1;
    qp_set_rewind(set);
    return 0;
}
