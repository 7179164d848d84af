// The node-kind table and its accessors.
#include "qp/qp_oper.h"

#include "rds/report/qp_trace.h"

// Rows of defs are copied by qp_init_oper_table into slots indexed by id, and the accessors then
// read the slots through checked. The table starts zeroed, so initialization has to run before
// lookups; until then a nonzero id inside the range is traced as illegal. Slots without a row,
// such as 19, stay at id 0.
QpOperEntry qp_oper_table[230];

namespace {

struct def {
    int16_t id;
    uint16_t oclass;
    const char* name;
};

// Rows are grouped by class word, a sum of marks: 25 is 16 + 8 + 1 and 26 is 16 + 8 + 2. Their
// order has no effect, because the id picks the slot. Names are no key: LIKE belongs to both 11
// and 111, and some kinds have none.
const def defs[] = {
    {1, 25, "="}, {2, 25, "<>"}, {3, 25, ">"}, {4, 25, ">="}, {5, 25, "<"}, {6, 25, "<="}, {7, 25, "#>"},
    {8, 25, "#>="}, {9, 25, "#<"}, {10, 25, "#<="}, {11, 25, "LIKE"}, {12, 25, "NOT LIKE"}, {13, 25, "IN"},
    {14, 25, "NOT IN"}, {17, 25, "BETWEEN"}, {18, 25, "ChkFilled"}, {20, 25, "NOT BETWEEN"}, {21, 25, "INRANGE"},
    {22, 25, "NOT_INRANGE"}, {111, 25, "LIKE"}, {112, 25, "NOT LIKE"},
    {15, 9, "EXISTS"}, {16, 9, "NOT EXISTS"}, {23, 9, "REF (skip)"}, {24, 9, "REF (clear)"},
    {25, 9, "REF (setunref)"}, {26, 9, "REF (clrunref)"}, {28, 9, "Compnr"}, {29, 9, "QpcSubQueryExpr"},
    {30, 9, "CompnrChk"}, {31, 9, "Search"}, {38, 9, "QpNullValue"}, {39, 9, "QpsSubQueryExpr"},
    {79, 9, "QpsPermCheck"},
    {27, 1, "DBView"}, {70, 1, nullptr}, {71, 1, "TblView"}, {73, 1, "DbSrch"}, {74, 1, "BindVar"},
    {32, 26, "EndQ"}, {33, 26, "QpString"}, {34, 26, "QpLong"}, {35, 26, "QpDouble"}, {36, 26, "QpSet"},
    {37, 26, "QpSubexpr"}, {43, 26, "QpcHostvar"}, {44, 26, "QpEnum"}, {49, 26, "QpcCombCol"},
    {50, 26, "QpcCombined"}, {66, 26, nullptr},
    {40, 10, "QpcCol"}, {45, 10, "QpcRefTable"}, {46, 10, "QpcCompnrTbl"}, {47, 10, "QpCompnrOper"},
    {48, 10, "QpcSubquery"}, {60, 10, nullptr}, {64, 10, nullptr}, {65, 10, nullptr}, {75, 10, "QpsCompnrTbl"},
    {41, 18, "QpcSelPart"}, {42, 18, "QpcHaving"}, {62, 18, nullptr},
    {51, 2, "QpcDbView"}, {52, 2, "QpcSubqView"}, {76, 2, "QpsSubqView"}, {77, 2, "QpsFillChk"},
    {78, 2, "QpsFixSet"}, {80, 2, "QpsPermOper"}, {211, 2, "AllowedCompnrs"},
    {150, 0, "+"}, {151, 0, "-"}, {152, 0, "*"}, {153, 0, "/"}, {154, 0, "\\"}, {155, 0, "&"}, {156, 0, "RNG"},
    {157, 0, "()"}, {158, 0, "(,,)"}, {160, 0, "OR"}, {161, 0, "AND"}, {162, 0, "UNION"}, {163, 0, "NOP"},
    {164, 0, "EndExpr"}, {165, 0, "INCOL"}, {166, 0, "EndList"},
    {170, 0, "DBV_TABLES"}, {171, 0, "DBV_OUTCOLS"}, {172, 0, "DBV_INCOLS"}, {173, 0, "DBV_WHERE"},
    {174, 0, "DBV_HAVING"}, {175, 0, "DBV_HOSTVAR"}, {176, 0, "DBV_ORDERBY"}, {177, 0, "DBV_GROUPBY"},
    {178, 0, "DBV_END_QUERY"}, {179, 0, "DBV_QUERY_TBL"}, {181, 0, "DBV_MAP_IN_OUT"}, {182, 0, "DBV_SUBQ_VAR"},
    {183, 0, "DBV_QID"}, {184, 0, "DBV_UPDATE_SPEC"}, {185, 0, "DBV_RDS_FULL"}, {186, 0, "DBV_HINTS"},
    {200, 0, "DBV_SEND_SEL_STATEMENT"}, {201, 0, "DBV_SEND_HVARS"}, {202, 0, "DBV_SEND_INCOLS"},
    {203, 0, "DBV_SEND_FETCH"}, {204, 0, "DBV_SEND_BREAK"}, {205, 0, "DBV_SEND_CLOSE"},
    {206, 0, "DBV_SEND_END_MSG"}, {207, 0, "DBV_SEND_COMPNR"}, {208, 0, "DBV_SEND_NR_ROWS"},
    {209, 0, "DBV_SEND_PREPARED"}, {210, 0, "DBV_SEND_SUBQ_RESULT"}, {212, 0, "DBV_SEND_DEL_STATEMENT"},
    {213, 0, "DBV_SEND_UPD_STATEMENT"}, {214, 0, "DBV_SEND_EXEC"}, {215, 0, "DBV_SEND_TIMEOUT"},
    {220, 0, "DBV_RCV_DD_MISSING"}, {221, 0, "DBV_RCV_FETCH_CONT"}, {222, 0, "DBV_RCV_FETCH_END"},
    {223, 0, "DBV_RCV_SUCCESS"}, {229, 0, "DBV_RCV_ERROR"},
};
// This catches an added or dropped row, but not a wrong id.
static_assert(sizeof defs / sizeof defs[0] == 121, "the defined node kinds");

// The bound must stay equal to the size of qp_oper_table. Taking an int lets negative ids be
// rejected before indexing.
bool in_table(int id) { return id >= 0 && id < 230; }

// The line argument only labels the trace: qp_oper_name passes 201 and qp_oper_class 211, which
// tells the two apart. Id 0 matches the empty slot 0 and passes untraced.
const QpOperEntry* checked(int id, int line) {
    if (!in_table(id)) {
        qp_illegal("qp_oper", line);
        return nullptr;
    }
    if (qp_oper_table[id].id != id) qp_illegal("qp_oper", line);
    return &qp_oper_table[id];
}

}  // namespace

void qp_oper_define(int id, const char* name, int oclass) {
    if (!in_table(id)) return;
    if (qp_oper_table[id].id != 0) qp_trace(0, "Duplicate entry %d\n", id);
    // Only the name pointer is stored, so the text must outlive the table. The range check above
    // ensures that the id fits 16 bits.
    qp_oper_table[id] = {static_cast<int16_t>(id), static_cast<uint16_t>(oclass), name};
}

void qp_init_oper_table(void) {
    for (const def& d : defs) qp_oper_define(d.id, d.name, d.oclass);
}

// NULL can also come from a defined kind without a name, such as 70, so it does not prove that the
// id is unknown.
const char* qp_oper_name(int id) {
    const QpOperEntry* e = checked(id, 201);
    return e ? e->name : nullptr;
}

int qp_oper_class(int id) {
    const QpOperEntry* e = checked(id, 211);
    return e ? e->oclass : 0;
}

// The comparison turns the masked bit into 0 or 1: class 10 gives 1 here, class 18 gives 0.
int qp_oper_has_class8(int id) { return (qp_oper_class(id) & 8) != 0; }
int qp_oper_has_class16(int id) { return (qp_oper_class(id) & 16) != 0; }
