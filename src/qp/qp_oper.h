// The node-kind table qp_oper_table: 230 slots by id, each with its id (0
// while undefined), a class word and a name. Its ids are the query
// protocol's tokens and the kinds of operands, conditions and views.
#pragma once

#include <cstdint>

struct QpOperEntry {
    int16_t id;
    uint16_t oclass;   // 1 condition, 2 operand, 8 and 16 further marks
    const char* name;
};
extern QpOperEntry qp_oper_table[230];

// Defines the 121 ids; a second definition is traced and done again.
void qp_init_oper_table(void);
void qp_oper_define(int id, const char* name, int oclass);
// The accessors check that the slot is defined as id (else the
// illegal-condition trace) and answer from the slot anyway. An id outside
// the table answers NULL or 0.
const char* qp_oper_name(int id);
int qp_oper_class(int id);
int qp_oper_has_class8(int id);
int qp_oper_has_class16(int id);
