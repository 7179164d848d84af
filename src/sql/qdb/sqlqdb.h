// The pieces that connect the SQL layer's objects to the query processor's
// records (qp/qp_records.h): the column ids behind the output columns of a
// QDB fetch and their stack, the parameter bindings a fetch copies into its
// operands before each execution, and the translation state the bridges of
// conditions, values and subqueries pass along.
//
// Records of the processor's header are used as they are; where the SQL
// layer's descriptions name a field differently the bridge maps:
//  - a column id's flags become the QpColRef usage word (0x1 column, 0x2
//    aggregated, 0x1c0 the set function, 0x4 constant, 0x400 pseudo time,
//    0x30 one language), its extra the reference's eval[0] word;
//  - a placeholder "BindVar" is a QpBind over a QpLong, QpDouble or QpString
//    value operand, its type code and length in rds_type and length; the
//    parameter number is not kept (the generator numbers binds itself);
//  - the driver binds from the value operand in place (the generator's input
//    binds point at it), so binding a parameter writes the operand.
#pragma once

#include <cstdint>

#include "qp/qp_records.h"
#include "sql/common/list.h"

class SQLParameter;
class SQLValueStore;
class SQLPrepareContext;

// One output column of a QDB fetch: the table and first dictionary column
// behind it, what the value is (flags) and its extra word.
struct SQLQDBColumnId {
    QPS_TABLE* table;    // NULL for values without a table
    dbs_column* column;  // NULL when there is none
    int32_t flags;
    int32_t extra;
};

enum : int32_t {
    SQL_CID_COLUMN = 0x1, SQL_CID_AGGREGATED = 0x2, SQL_CID_CONSTANT = 0x4, SQL_CID_ELEMENT = 0x20,
    SQL_CID_LANGUAGE = 0x30, SQL_CID_COUNT_ALL = 0x142, SQL_CID_PSEUDO_TIME = 0x400,
};

// What a column id reads: its query-processor columns (one select item
// and define each), the bytes of one value, the number of values (array
// elements, languages) and the driver type code of a value.
//  - a split column: its parts, one value of the parts' summed length;
//  - an array: one column per element; a compressed one: its raw parts,
//    decoded into elements of the element type;
//  - a multi-language column: per language the language-code column and
//    the parts, one value per language (5 bytes of code before the text);
//  - one language (0x30) or one array element (0x20) of such a column;
//  - a blob: its locator, the value read through the driver's blob slots.
struct SQLQDBShape {
    int32_t columns;
    int32_t length;
    int32_t depth;
    int32_t type;
};
SQLQDBShape SQLQDBColumnShape(const SQLQDBColumnId& e);
// The dictionary record of query-processor column i of e (a part, an
// element or a language-code column); NULL for computed values.
dbs_column* SQLQDBColumnPart(const SQLQDBColumnId& e, int32_t i);
// The data language query-processor column i of e reads (0 the base).
int32_t SQLQDBColumnLanguage(const SQLQDBColumnId& e, int32_t i);
// A multi-language column read in all its languages.
bool SQLQDBIsMLColumn(const SQLQDBColumnId& e);
// The column id reads one dictionary record as one value: what conditions,
// sets and set functions of the query processor can take.
bool SQLQDBIsSingleRecord(const SQLQDBColumnId& e);
// Number of data languages (at least 1).
int32_t SQLQDBLanguageCount();

// Up to ten maps of column ids, the top one the innermost.
class SQLQDBColumnIdStack {
public:
    enum { MAX_MAPS = 10 };
    SQLQDBColumnIdStack() : top(-1) {}
    SQLQDBColumnIdStack(const SQLQDBColumnIdStack&) = delete;
    SQLQDBColumnIdStack& operator=(const SQLQDBColumnIdStack&) = delete;
    ~SQLQDBColumnIdStack();
    // Takes map (new[]); a full stack refuses (false) and frees it.
    bool Push(SQLQDBColumnId* map, int32_t count);
    // The top map, given to the caller; NULL when empty.
    SQLQDBColumnId* Pop();
    // Pops and frees maps until the top index is level.
    void PopTo(int32_t level);
    // Replaces the top map.
    void ReplaceTop(SQLQDBColumnId* map, int32_t count);
    int32_t Top() const { return top; }
    // Entry i of the map level steps below the top; NULL outside.
    SQLQDBColumnId* Entry(int32_t level, int32_t i) const;
    int32_t Count(int32_t level) const;

private:
    SQLQDBColumnId* maps[MAX_MAPS];
    int32_t counts[MAX_MAPS];
    int32_t top;
};

// One parameter whose value is copied into an operand before each run.
// Its type code and length are the bind's own (what the value was typed
// as when last retyped); bound once, a value of another shape is refused
// (SQLExDEStringDataRightTruncation, SQLExDEStringDataLengthMismatch or
// QP010) until the binds are retyped.
struct SQLParam2QPSBind {
    SQLParameter* parameter;
    QPoperand* operand;   // the value operand of the BindVar
    QpBind* bind;
    int16_t kind;         // the operand kind to give back after a NULL
    int16_t openedKind;   // the kind the driver statement was opened with
    int32_t capacity;     // bytes of a string operand's buffer
    bool assigned = false;  // assigned to a column (an UPDATE's SET value)
    int32_t width = 0;      // a text or byte column's bytes: blanks beyond are cut, anything else refused (0: none)
    int16_t type = 0;     // the type code the value is bound as
    int32_t length = 0;   // and its length in bytes
    int boundOnce = 0;    // 0: the next binding may retype the operand
};

// A column of an enclosing query whose value is copied into an operand
// before each run: its level (-1 the innermost enclosing one) and column,
// and its store once the fetch is prepared.
struct SQLOuterCRef2QPSBind {
    int32_t level;
    int32_t column;
    QPoperand* operand;
    int16_t kind;
    int16_t openedKind;
    int32_t capacity;
    const SQLValueStore* store;
};

// A SUBSTRING whose bounds are bound at each execution: the operands the
// start and length values are bound into (length NULL: to the end), the
// source's declared length, and the two operands the statement reads.
struct SQLSubstr2QPSBind {
    QPoperand* start;
    QPoperand* length;
    int32_t textLength;
    QPoperand* startOut;
    QPoperand* lengthOut;
    int16_t openedKind;
};

// Brings SUBSTRING bounds to the database's form (start 1 or more, a length
// inside a text of textLength bytes); false for a negative length.
bool SQLQPSubstringBounds(int64_t textLength, int64_t& start, int64_t& length, bool hasLength);

// The binds and tables of one fetch's statement.
class SQLRSFetchParameters {
public:
    SQLRSFetchParameters() : pool(0) {}
    SQLRSFetchParameters(const SQLRSFetchParameters&) = delete;
    SQLRSFetchParameters& operator=(const SQLRSFetchParameters&) = delete;
    ~SQLRSFetchParameters();

    void SetPool(int32_t id) { pool = id; }
    int32_t Pool() const { return pool; }
    void AddParameterBind(SQLParameter* parameter, QPoperand* operand, QpBind* bind, int32_t capacity);
    // The parameter bound into operand is assigned to a column (an UPDATE's
    // SET value) of width bytes when it holds texts or bytes (else 0).
    void SetAssigned(QPoperand* operand, int32_t width);
    void AddOuterRefBind(int32_t level, int32_t column, QPoperand* operand, int32_t capacity);
    void AddSubstringBind(const SQLSubstr2QPSBind& bind);
    void AddTable(QPS_TABLE* table) { tables.Append(table); }
    int32_t TableCount() const { return tables.Count(); }
    void Checkpoint();
    void Rollback();
    // The input binds the statement's text carries: one per bind variable
    // made for it (constants, parameters, outer references, bounds). The
    // database takes at most SQLQPMaxBinds of them in one statement.
    void CountBind() { ++binds; }
    int32_t BindCount() const { return binds; }
    // Takes over other's binds and tables (merged fetches).
    void TakeOver(SQLRSFetchParameters& other);
    // Gives every table its alias ("a0".."z9") and index, and every outer
    // reference its store in the enclosing levels of the context (the
    // fetch's own level pushed on top meanwhile).
    void Prepare(SQLPrepareContext* context);
    // Copies every parameter's value into its operand (a NULL makes it a
    // QpNullValue); true when an operand changed kind since the statement
    // was opened (it must be reopened). A parameter bound before whose value
    // no longer fits its type, the first binding of a text assigned beyond
    // its column, or a text beyond the longest bound string raises
    // SQLExDEStringDataRightTruncation, SQLExDEStringDataLengthMismatch or
    // SQLException QP010; a first binding retypes instead.
    bool BindAll();
    // Types every parameter's operand for its current value and lets the
    // next binding retype again.
    void RetypeAll();
    // Parameter bind i (in the order they were made), NULL beyond them.
    const SQLParam2QPSBind* ParameterBind(int32_t i);
    // The SUBSTRING bounds from their bound values (after the others); true
    // when a bound turned NULL or back since the statement was opened.
    bool BindSubstrings();
    // The statement was opened with the operands as they are now.
    void MarkOpened();
    // Some outer reference reaches the level depth steps out; every outer
    // reference stays beyond it and no parameter is bound.
    bool IsVariable(int32_t depth);
    bool IsConstant(int32_t depth);
    int32_t ParameterCount() const { return params.Count(); }
    // Whether a bind of the statement takes the parameter's value.
    bool Reads(const SQLParameter* p);
    void Dump();

private:
    List<SQLParam2QPSBind*> params;
    List<SQLOuterCRef2QPSBind*> outerRefs;
    List<QPS_TABLE*> tables;
    List<SQLSubstr2QPSBind*> substrings;
    int32_t checkSubstrings = 0;
    int32_t checkOuterRefs = 0;
    int32_t checkParams = 0;
    int32_t checkTables = 0;
    int32_t binds = 0;
    int32_t checkBinds = 0;
    int32_t pool;
};

// The state every translation into query-processor records carries: the
// column-id stack, the binds of the fetch, and the memory id the records
// are allocated in (they live as long as the fetch's translation memory).
class SQLQPTranslation {
public:
    SQLQPTranslation(SQLQDBColumnIdStack* stack, SQLRSFetchParameters* parameters, int32_t pool)
        : stack(stack), parameters(parameters), pool(pool) {}
    SQLQDBColumnIdStack* stack;
    SQLRSFetchParameters* parameters;
    int32_t pool;
    // 1 while a refused node stays with the layer's operators (a fetch's
    // push-downs); 0 for a data change, which has none above it.
    int layerAbove = 1;
};

class SQLRSSCSearchCond;
class SQLRSSCValueExpr;
class SQLRowSource;

// Allocation of zeroed records in the translation's pool; the
// out-of-memory exception when it fails.
void* SQLQPAlloc(const SQLQPTranslation& t, int32_t size);
QPoperand* SQLQPOperand(const SQLQPTranslation& t, int16_t kind);
// The input binds one statement may carry (max_sql_input_binds); a
// translation that would pass it stays with the layer.
int32_t SQLQPMaxBinds();
inline bool SQLQPBindsFit(const SQLRSFetchParameters& p) { return p.BindCount() <= SQLQPMaxBinds(); }
// A BindVar over a fresh value operand of the value type, for a value set
// at execution time (string and raw get a buffer of length + 1 bytes).
// NULL (refused) for a string longer than the maximum bound length.
QPoperand* SQLQPPlaceholder(const SQLQPTranslation& t, int valueType, int32_t length);
// The value operand of a BindVar operand.
inline QPoperand* SQLQPBindValue(QPoperand* bindVar) { return bindVar->value.bind->value; }

// The condition, value and subquery translations: NULL when refused.
QpEvalNode* SQLQPTranslateCond(SQLRSSCSearchCond* condition, SQLQPTranslation& t);
QPoperand* SQLQPTranslateValue(SQLRSSCValueExpr* value, SQLQPTranslation& t);
QPS_QUERY* SQLQPTranslateSubquery(SQLRowSource* subquery, SQLQPTranslation& t);
// A new leaf {left, right, oper}.
QpEvalNode* SQLQPLeaf(const SQLQPTranslation& t, QPoperand* left, QPoperand* right, int16_t oper);
// The last node of a chain.
QpEvalNode* SQLQPLast(QpEvalNode* chain);
// Turns the chain's list type to AND (wrapping an OR chain in a node).
QpEvalNode* SQLQPAsAndMember(const SQLQPTranslation& t, QpEvalNode* chain);
// Turns the equalities of an outer join's condition into the processor's
// outer-join references: left operand the column of the null-supplying
// table, operator 24. False (nothing changed worth keeping) when the chain
// is not an AND of single-column equalities between that table and others.
bool SQLQPOrientOuterJoin(QpEvalNode* chain, const QPS_TABLE* inner);
// The leaves of chain as the processor's outer-join references of table to
// the one-row table: each an equality of one of its columns with a value,
// the column on the left. False (chain partly changed) when one is not.
bool SQLQPOrientConstOuterJoin(QpEvalNode* chain, const QPS_TABLE* table);
// The processor's negation of a condition operator; an unknown one is an
// internal error.
int16_t QpNegateOperator(int16_t oper);
void QpNegateCondition(QpEvalNode* chain);

struct dbs_stmt_head;
struct dbs_owner_head;
struct dbs_session;
// Opens a statement of the owner (kind 1, 3 or 4) through the driver's
// statement slot: the new head, or NULL with dbs_errno (the memory id of the
// description reset).
dbs_stmt_head* SQLQDBOpenStatement(int32_t kind, dbs_owner_head* owner, dbs_session* session, int32_t memId);
// Closes it (a failure is logged), frees the head and resets the memory id.
void SQLQDBCloseStatement(dbs_stmt_head*& statement, int32_t memId);
// Copies the deadline (absolute seconds, 0 none) into the open statement.
void SQLQDBSetDeadline(dbs_stmt_head* statement, int32_t deadline);
