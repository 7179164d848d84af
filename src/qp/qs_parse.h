// The query protocol's reader: request tokens, statement sections,
// conditions and operands into the records of a QPS. Every value comes
// through a reader that traces it (mask 0x4000) and notices the end of the
// input; client indexes are checked, and an unknown token or an index out
// of range is a protocol error (511, status 23: the rest is not read).
#pragma once

#include <cstdint>

#include "dbsbase/wire/dbs_wire.h"
#include "qp/qp_records.h"

struct qs_stream {
    dbs_wire_in w;
    QPS* qps;
    int32_t session;
    int stop;          // protocol error or end of input: read no more
    int depth;         // nesting of conditions and operands
};

// Set while a statement is being read.
extern int qs_reading_statement;
// The nesting bound of conditions, operands and subqueries.
enum { QS_MAX_DEPTH = 200 };

int32_t qs_get_tok(qs_stream* in);
int32_t qs_get_u8(qs_stream* in);
int32_t qs_get_u16(qs_stream* in);
int32_t qs_get_u32(qs_stream* in);
// A text to its NUL, copied into the query's memory (NULL after a failure).
char* qs_get_str(qs_stream* in);
// Ends the reading with 511 and status 23 (the first error number stays).
void qs_protocol_error(qs_stream* in);
// 1 when 0 <= value < limit, else a protocol error and 0.
int qs_check_index(qs_stream* in, int32_t value, int32_t limit);

// Reads the image of a one-column set (byte count, row count, rows) of an
// RDS type and width into a new set RDS on the query's list, bounded by the
// wire ceiling; flt and dbl values from the client's format. NULL after a
// protocol error.
RDS* qs_read_set(qs_stream* in, int type, int width);
// Request 202: the image replaces the rows of in_rds, rewound.
void qs_read_input_rows(QPS* qps, qs_stream* in);
void qs_read_statement(QPS* qps, QPS_QUERY* q, qs_stream* in);
QpEvalNode* qs_read_condition(qs_stream* in, QPS_QUERY* q);
QpEvalNode* qs_read_cond_list(int token, qs_stream* in, QPS_QUERY* q);
QpExpr* qs_read_predicate(qs_stream* in, QPS_QUERY* q, int oper);
QPoperand* qs_read_operand(qs_stream* in, QPS_QUERY* q);
void qs_read_hostvars(QPoperand* slots, int count, qs_stream* in);
QpHints* qs_read_hints(qs_stream* in, QPS* qps);
void qs_read_double(QPoperand* slot, qs_stream* in);
void qs_read_allowed_compnrs(QPS* qps, qs_stream* in);
QPS_QUERY* qs_new_query_block(int32_t mem_id);
void qs_make_input_operands(QPS* qps);
void qs_type_binds(QPoperand* operand, QPoperand* other);
void qs_add_ref_expr(QpExpr* expr);
QPS_TABLE* qs_operand_table(const QPoperand* operand);
void qs_check_combined(QPoperand* list);
int qs_type_class(int dbs_type);
// A new eval node with the next number.
QpEvalNode* qs_new_node(uint8_t flag, void* child);
