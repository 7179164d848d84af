// The QDB fetch: construction over a table's schema and dictionary, the
// preparation of its output column references and defines, attachment to
// a driver session, and execution, fetch, skip, break and close through
// the driver's statement slots. The push-downs are in sqlrsqdbpush.cpp.
#include "sql/qdb/sqlrsqdbfetch.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/session/dbs_handle.h"
#include "dbs/session/dbs_session.h"
#include "dbs/timer/dbs_timer.h"
#include "dbs/trace/dbs_trace.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/mem/mem_bytes.h"
#include "qp/qp_func.h"
#include "sql/common/sqldict.h"
#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqllogger.h"
#include <new>
#include "sql/common/sqlsettings.h"
#include "sql/exectree/sqldbinstance.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/native/sqlnatfetch.h"
#include "sql/qdb/sqlsessionidmapper.h"
#include "sql/optimize/sqlsimplifyinfo.h"
#include "sql/rowsource/sqlrsgroupspec.h"
#include "sql/rowsource/sqlsortspec.h"
#include "sql/schema/sqlschema.h"
#include "sql/value/sqlvaluetype.h"

// Reads a table through the driver as a row source. Construction takes the schema and dictionary
// and makes one column map entry and one output column per schema column; DoPrepare turns the map
// into query-processor references and defines. After DoAttach has found the session, DoExec binds
// the parameters, opens the statement if mustOpen says so and executes it. DoFetch then loads a
// row through the plan that PlanReads made at the open, while DoFetchBlock hands out rows the
// driver already holds. The atEnd flag, cleared by DoExec, stops fetches and skips once the set
// has ended or was broken off.
SQLRSQDBFetch::SQLRSQDBFetch(const char* table, int32_t compnr, const SQLQDBIndexHint* hint) {
    memset(&select, 0, sizeof select);
    select.owner.kind = DBS_OWNER_SELECT;
    select.dflags = QDB_DF_COMPLEX;
    select.query.node_kind = QDB_NODE_SELECT;
    dbInstance.reset(new SQLDatabaseInstance);
    // The query processor takes whole branches (filters included) into a
    // merged join.
    dbInstance->SetCreatesJoins(1);
    dbInstance->SetProperty4(SQLSettings::Instance()->NullPlacement() == 1 ? 1 : 2);
    parameters.reset(new SQLRSFetchParameters);
    SQLSchema* schema = nullptr;
    try {
        schema = SQLSchemaCache::Get(table, compnr);
    } catch (SQLSchemaExNotExists&) {
        throw SQLExZDBError(DBS_E_NO_DD);  // the agent asks the peer for the dictionary
    }
    dbs_dd* dd = LookupDictionaryTable(table, compnr);
    if (!dd) {
        // The schema is not yet in the schemas list and no destructor will run for this object, so
        // it has to be released by hand.
        schema->Release();
        // 215 stands in when the lookup failed without setting dbs_errno, so the exception does
        // not carry 0.
        throw SQLExZDBError(dbs_errno ? dbs_errno : 215);
    }
    schemas.Append(schema);
    try {
        Build(table, compnr, dd, schema, hint);
    } catch (...) {
        // a constructor that throws runs no destructor: give back what it took
        delete[] outputCols;
        outputCols = nullptr;
        schema->Release();
        schemas.Clear();
        if (pool > 0) mal_del_id(pool);
        pool = 0;
        throw;
    }
}

// Does the part of construction that can fail halfway; the constructor catches and gives
// everything back. The pool comes first because the table record, the table list and the hints are
// allocated from it.
void SQLRSQDBFetch::Build(const char* table, int32_t compnr, dbs_dd* dd, SQLSchema* schema, const SQLQDBIndexHint* hint) {
    pool = mal_new_id(0, 1024, nullptr, "%s", "SQLRSQDBFetch");
    if (pool <= 0) {
        pool = 0;
        throw std::bad_alloc();
    }
    parameters->SetPool(pool);
    snprintf(firstName, sizeof firstName, "%.8s", table);
    firstCompnr = compnr;
    QPS_TABLE* t = NewTable(dd, table);
    select.query.tables = static_cast<QPS_TABLE**>(SQLQPAlloc(Translation(), 2 * sizeof(QPS_TABLE*)));
    select.query.tables[0] = t;
    select.query.nr_tables = 1;
    select.query.hints = qp_hints_create(pool);
    if (!select.query.hints) throw std::bad_alloc();
    if (hint && hint->keyPartCount > 0) {
        // The hint is kept beside the pool's copy so that DoClone can pass it to a new fetch.
        firstHint = *hint;
        hasHint = 1;
        if (qp_hints_add_index(select.query.hints, t, hint->keyPartCount, hint->keyParts, hint->direction) != 0)
            throw std::bad_alloc();
    }
    const int32_t n = schema->GetNumCols();
    auto* map = new SQLQDBColumnId[n > 0 ? n : 1];
    outputCols = new SQLOutputCol[n > 0 ? n : 1];
    outputCount = n;
    for (int32_t i = 0; i < n; ++i) {
        dbs_column* c = schema->GetDictionaryColumn(i);
        // A schema without a record time column of its own has it as its last column, computed
        // rather than stored. With ten columns, index 9 then gets SQL_CID_PSEUDO_TIME.
        const bool pseudo = !schema->HasOwnRcdUtc() && i == n - 1;
        map[i] = SQLQDBColumnId{t, c, pseudo ? SQL_CID_PSEUDO_TIME : SQL_CID_COLUMN, 0};
        outputCols[i].description = *schema->GetColumnDescriptor(i);
        outputCols[i].description.nullable = 4;
    }
    colIdMaps.Push(map, n);
}

SQLRSQDBFetch::~SQLRSQDBFetch() {
    if (SQLLogger::Instance()->TraceOn(SQL_TRACE_EXEC)) Trace("RSFetch destructor");
    // The statement goes first, while the memory it was opened with and the defines still exist.
    // Likewise the parameters are dropped before the pool they were given is deleted.
    CloseStatement();
    delete[] outputCols;
    for (int more = schemas.First(); more; more = schemas.Next()) (*schemas.Current())->Release();
    if (select.mem_id > 0) mal_del_id(select.mem_id);
    parameters.reset();
    if (pool > 0) mal_del_id(pool);
    for (int more = mergedPools.First(); more; more = mergedPools.Next()) mal_del_id(*mergedPools.Current());
    delete sessionIdMapper;
}

QPS_TABLE* SQLRSQDBFetch::NewTable(dbs_dd* dd, const char* name) {
    auto* t = static_cast<QPS_TABLE*>(SQLQPAlloc(Translation(), sizeof(QPS_TABLE)));
    // The name is blank-padded to the full field and has no terminator, so it must be read by
    // length.
    memset(t->name, ' ', sizeof t->name);
    memcpy(t->name, name, strnlen(name, sizeof t->name));
    t->dd = dd;
    const int32_t n = SQLQDBLanguageCount();
    // One bit per language: three languages give 7, binary 111. Shifting a 64-bit value by 64 is
    // undefined, so from 64 languages on the mask is simply all ones.
    t->languages = n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
    parameters->AddTable(t);
    return t;
}

// Narrows the languages to be read to those the tree above uses. This applies to the first table
// only, and only if it has a shadow table.
SQLRowSourcePtr SQLRSQDBFetch::SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) {
    Own(self);
    SQLLogger& log = *SQLLogger::Instance();
    if (log.TraceOn(SQL_TRACE_SIMPLIFY)) {
        log << String("[") << static_cast<int>(SequenceId()) << String("]") << String("SQLRSQDBFetch::SimplifyTree: table '")
            << String(firstName) << String("' ");
        if (info) info->Print();
        else log << NewLine;
    }
    QPS_TABLE* first = select.query.node_kind == QDB_NODE_SELECT && select.query.tables ? select.query.tables[0] : nullptr;
    // Once prepared, the references and defines have been built with the old mask, so it must not
    // change any more.
    if (!info || !first || !first->dd || !first->dd->shadow || prepared) return self;
    uint64_t mask = 0;
    for (int32_t i = 0; i < outputCount; ++i)
        if (outputCols[i].description.type == ZSQL_ML_STRING) mask |= info->GetColumnUsage(i);
    // Replaces the all-languages mask from NewTable. Languages left out are not marked in
    // BuildOutColumns and come back as NULL from LoadOther.
    first->languages = mask;
    return self;
}

// There is a text only while a statement is open.
const char* SQLRSQDBFetch::SQLText() const { return stmt ? stmt->sql_text : nullptr; }

ColumnDescriptor* SQLRSQDBFetch::DoGetColumnDescriptor(int32_t i) {
    if (i < 0 || i >= outputCount) sql_internal_error(__FILE__, __LINE__, "ColumnId %d not found", int(i));
    return &outputCols[i].description;
}

SQLValueStore* SQLRSQDBFetch::DoGetValueStoreAddr(int32_t i) {
    if (i < 0 || i >= outputCount) sql_internal_error(__FILE__, __LINE__, "ColumnId %d not found", int(i));
    return &outputCols[i].value;
}

int SQLRSQDBFetch::DoSetMaxRows(int32_t n) {
    const int32_t old = select.row_limits.with_rows;
    select.row_limits.with_rows = n;
    // When the limit is part of the statement, changing it from 10 to 20, say, needs a new one;
    // rebind makes the next DoExec close and reopen.
    if (SQLSettings::Instance()->RowLimitInStatement() && old != 0 && old != n) rebind = 1;
    return 0;
}

void SQLRSQDBFetch::SetSessionIdMapper(SQLSessionIdMapper* mapper) {
    // The fetch owns the mapper. Without this test, setting the same one again would delete it and
    // keep the dangling pointer.
    if (mapper == sessionIdMapper) return;
    delete sessionIdMapper;
    sessionIdMapper = mapper;
}

bool SQLRSQDBFetch::OperatesOnThisDBInstance(SQLDatabaseInstance* other) {
    // Identity 0 means that no instance is set. Such a fetch matches just a null instance or
    // another with identity 0; otherwise both need an identity and IsCompatible decides.
    const int32_t otherId = other ? other->GetIdentity() : 0;
    if (dbInstance->GetIdentity()) return otherId != 0 && dbInstance->IsCompatible(dbInstance->GetIdentity(), otherId);
    return otherId == 0;
}

// Adds up the query-processor columns of the output columns before i. With widths 1, 3 and 1,
// column 2 starts at 4, and passing the column count gives the total, 5.
int32_t SQLRSQDBFetch::FirstQPColumn(int32_t i) {
    int32_t at = 0;
    for (int32_t k = 0; k < i; ++k) at += SQLQDBColumnShape(*colIdMaps.Entry(0, k)).columns;
    return at;
}

void SQLRSQDBFetch::BuildOutColumns(qdb_query_node& leaf, int32_t memId) {
    const int32_t n = colIdMaps.Count(0);
    int32_t total = 0;
    for (int32_t i = 0; i < n; ++i) total += SQLQDBColumnShape(*colIdMaps.Entry(0, i)).columns;
    // The count and the positions are stored as int16_t, whose largest value is 32767.
    if (total > 32767) throw SQLExInvalidExecTree(String("more query-processor columns than a select can hold"));
    auto** refs = static_cast<QpColRef**>(mal_alloc(int32_t(sizeof(QpColRef*)) * (total + 1), MAL_BY_ID | MAL_ZERO, memId));
    if (!refs) throw std::bad_alloc();
    int32_t at = 0;
    for (int32_t i = 0; i < n; ++i) {
        const SQLQDBColumnId& e = *colIdMaps.Entry(0, i);
        const SQLQDBShape shape = SQLQDBColumnShape(e);
        // a plain, element or constant reference is marked 0x1000; one in
        // a language of the shadow table carries 0x800 and the language
        const bool languages = SQLQDBIsMLColumn(e) || (e.column && (e.flags & SQL_CID_LANGUAGE) == SQL_CID_LANGUAGE);
        for (int32_t q = 0; q < shape.columns; ++q) {
            auto* r = static_cast<QpColRef*>(mal_alloc(sizeof(QpColRef), MAL_BY_ID | MAL_ZERO, memId));
            if (!r) throw std::bad_alloc();
            r->table = e.table;
            dbs_column* part = SQLQDBColumnPart(e, q);
            r->column = part ? part : e.column;  // a set function names its column
            r->usage = uint32_t(e.flags) |
                       (!languages && (e.flags & (SQL_CID_COLUMN | SQL_CID_CONSTANT)) ? 0x1000u : 0u);
            const int32_t l = SQLQDBColumnLanguage(e, q);
            // A language is marked only if the table's mask has its bit. With languages 5, bits 0
            // and 2, language 2 adds 0x800 and 2 << 24, while language 1 adds nothing. Language 0
            // is not marked at all.
            if (l > 0 && l < 64 && e.table && (e.table->languages >> l & 1))
                r->usage |= 0x800u | (uint32_t(l) << 24);
            r->eval[0] = reinterpret_cast<void*>(intptr_t(e.extra));
            refs[at++] = r;
        }
    }
    leaf.out_cols = refs;
    leaf.nr_out = int16_t(total);
    if (groupCols && groupCols->Count() && !leaf.group_pos) {
        int32_t count = 0;
        // A first pass counts the positions, since one group column may take several
        // query-processor columns; the second fills them in. A column that starts at 4 and is
        // three wide gives 4, 5 and 6.
        for (int more = groupCols->First(); more; more = groupCols->Next())
            count += SQLQDBColumnShape(*colIdMaps.Entry(0, groupCols->Current()->columnId)).columns;
        leaf.group_pos = static_cast<int16_t*>(SQLQPAlloc(Translation(), int32_t(sizeof(int16_t)) * count));
        int32_t k = 0;
        for (int more = groupCols->First(); more; more = groupCols->Next()) {
            const int32_t c = groupCols->Current()->columnId;
            const int32_t first = FirstQPColumn(c), m = SQLQDBColumnShape(*colIdMaps.Entry(0, c)).columns;
            for (int32_t q = 0; q < m; ++q) leaf.group_pos[k++] = int16_t(first + q);
        }
        leaf.nr_group = int16_t(k);
    }
}

// Makes one define per query-processor column, in the order in which BuildOutColumns lists the
// references, and notes in each output column where its defines start and how its value is put
// together.
void SQLRSQDBFetch::BuildDefines() {
    const int32_t n = colIdMaps.Count(0);
    const int32_t total = FirstQPColumn(n);
    auto* defines = static_cast<qdb_define*>(SQLQPAlloc(Translation(), int32_t(sizeof(qdb_define)) * (total > 0 ? total : 1)));
    int32_t at = 0;
    for (int32_t i = 0; i < n; ++i) {
        const SQLQDBColumnId& e = *colIdMaps.Entry(0, i);
        const SQLQDBShape shape = SQLQDBColumnShape(e);
        SQLOutputCol& o = outputCols[i];
        o.firstDefine = at;
        o.defineCount = shape.columns;
        o.typeCode = shape.type;
        o.depth = shape.depth;
        o.valueLength = shape.length;
        o.form = SQL_OUT_VALUE;
        const int fn = (e.flags >> 6) & 7;
        // Computed outputs have no dictionary column to describe their buffer, so their define
        // carries type and size itself. Aggregates with function number 1 or 2 count as not
        // computed and take both from the column.
        const bool computed = !e.column || (e.flags & (SQL_CID_CONSTANT | SQL_CID_PSEUDO_TIME)) ||
                              ((e.flags & SQL_CID_AGGREGATED) && fn != 1 && fn != 2);
        if (!computed && !(e.flags & SQL_CID_AGGREGATED)) {
            const dbs_column* c = e.column;
            // The order of these tests matters, as one column can meet several. An element of an
            // array column, for instance, also has DBS_COL_ARRAY set, but must be read as a single
            // value, so the element test comes first.
            if ((e.flags & SQL_CID_LANGUAGE) == SQL_CID_LANGUAGE) o.form = SQL_OUT_TEXT_PARTS;
            else if (e.flags & SQL_CID_ELEMENT) o.form = SQL_OUT_VALUE;
            else if (c->flags & DBS_COL_MLF) o.form = SQL_OUT_LANGUAGES;
            else if (c->flags & DBS_COL_COMPR) o.form = SQL_OUT_COMPRESSED;
            else if (c->flags & DBS_COL_ARRAY) o.form = SQL_OUT_ARRAY;
            else if (c->flags & DBS_COL_SPLIT) o.form = SQL_OUT_TEXT_PARTS;
            else if (c->type == DBS_T_BLOB) o.form = SQL_OUT_BLOB;
            o.languages = e.table ? e.table->languages : 0;
            o.column = e.column;
            o.dd = e.table ? e.table->dd : nullptr;
        }
        for (int32_t q = 0; q < shape.columns; ++q, ++at) {
            qdb_define& d = defines[at];
            if (computed) {
                d.type = int16_t(shape.type);
                d.size = int16_t(shape.length);
                d.dkind = (e.flags & (SQL_CID_CONSTANT | SQL_CID_PSEUDO_TIME)) || e.flags == SQL_CID_COUNT_ALL ? 16 : 2;
            } else {
                d.column = SQLQDBColumnPart(e, q);
                d.dkind = (e.flags & SQL_CID_AGGREGATED) ? 8 : 9;
            }
        }
    }
    // From here on the defines are shared with the driver's cursor; Load asserts that both use the
    // same array.
    select.row_limits.defines = defines;
    select.row_limits.count = total;
}

// Can run again without harm: the memory id, references, sort positions and defines are each made
// only when still missing.
int SQLRSQDBFetch::DoPrepare(SQLPrepareContext& context) {
    if (select.mem_id <= 0) {
        select.mem_id = context.network ? mal_new_id(0, 1024, nullptr, "qdb:network qid %7d", int(context.queryId))
                                        : mal_new_id(0, 1024, nullptr, "qdb:qid %7d", int(context.queryId));
        if (select.mem_id <= 0) {
            select.mem_id = 0;
            throw std::bad_alloc();
        }
    }
    parameters->Prepare(&context);
    qdb_query_node& q = select.query;
    if (q.node_kind == QDB_NODE_SELECT) {
        if (!q.out_cols) BuildOutColumns(q, pool);
        if (sortSpecs && !q.order_pos) {
            // one item per query-processor column of each sorted column; a
            // multi-language column sorted in one language: that language's
            // parts (after its language code)
            int32_t count = 0;
            for (int more = sortSpecs->First(); more; more = sortSpecs->Next())
                count += SQLQDBColumnShape(*colIdMaps.Entry(0, sortSpecs->Current()->columnId)).columns;
            // Each item takes two numbers, position and direction. The count is an upper bound,
            // because sorting in one language uses fewer columns; nr_order gets the real number.
            q.order_pos = static_cast<int16_t*>(SQLQPAlloc(Translation(), int32_t(sizeof(int16_t)) * 2 * count));
            int32_t k = 0;
            for (int more = sortSpecs->First(); more; more = sortSpecs->Next()) {
                const int32_t c = sortSpecs->Current()->columnId, l = sortSpecs->Current()->language;
                const SQLQDBShape shape = SQLQDBColumnShape(*colIdMaps.Entry(0, c));
                int32_t first = FirstQPColumn(c), m = shape.columns;
                if (l >= 0 && shape.depth > 0) {
                    const int32_t per = shape.columns / shape.depth;
                    // With 12 columns for 4 languages, per is 3. Language 2 then skips 2 * 3 + 1 =
                    // 7 columns, past its code, and sorts by the two text parts that follow.
                    first += l * per + 1;
                    m = per - 1;
                }
                for (int32_t p = 0; p < m; ++p, ++k) {
                    q.order_pos[2 * k] = int16_t(first + p);
                    q.order_pos[2 * k + 1] = int16_t(sortSpecs->Current()->direction == 1 ? 1 : 0);
                }
            }
            q.nr_order = int16_t(k);
        }
    }
    // Needed for other node kinds too, since their rows are also read through defines.
    if (!select.row_limits.defines) BuildDefines();
    prepared = 1;
    return 0;
}

void SQLRSQDBFetch::DoAttach(int32_t id) {
    // The session is looked up by the mapped id, but sessionId keeps the caller's own id.
    const int32_t mapped = sessionIdMapper ? sessionIdMapper->MapSessionId(id) : id;
    dbs_session* s = dbs_session_by_id(mapped);
    if (!s) {
        if (SQLLogger::Instance()->TraceOn(SQL_TRACE_EXEC)) {
            char b[64];
            snprintf(b, sizeof b, "RSFetch::Attach() failed (SessionId=%d)", int(mapped));
            Trace(b);
        }
        char b[24];
        snprintf(b, sizeof b, "%d", int(mapped));
        throw SQLException("QP999", 518, String("Invalid session id ") + String(b));
    }
    select.owner.session = s;
    sessionId = id;
}

void SQLRSQDBFetch::CloseStatement() { SQLQDBCloseStatement(stmt, select.mem_id); }

void SQLRSQDBFetch::DoDetach() {
    CloseStatement();
    // The next DoExec then opens a new statement, on whatever session is attached by then.
    mustOpen = 1;
}

void SQLRSQDBFetch::Open() {
    dbs_session* s = select.owner.session;
    if (!s) throw SQLException("QP999", 518, String("Invalid session id 0"));
    // The mapper's statement id goes into the driver server's event trace
    // for the open.
    const bool publish = dbs_trace_on && sessionIdMapper;
    // The id is a global that is meant for this one open, so it is reset right after the call,
    // before a failure can throw.
    if (publish) dbs_trace_net_stmt_id = sessionIdMapper->StatementId();
    stmt = SQLQDBOpenStatement(DBS_OWNER_SELECT, &select.owner, s, select.mem_id);
    if (publish) dbs_trace_net_stmt_id = 0;
    if (!stmt) {
        if (SQLLogger::Instance()->TraceOn(SQL_TRACE_EXEC)) {
            char b[64];
            snprintf(b, sizeof b, "RSFetch::Attach() failed (dbs_errno=%d)", int(dbs_errno));
            Trace(b);
        }
        throw SQLExZDBError(dbs_errno);
    }
    SQLLogger& log = *SQLLogger::Instance();
    if (log.TraceOn(SQL_TRACE_OPTIMIZE) && stmt->sql_text) {
        log << String(SQLRowSourceInProcess() ? "[s" : "[") << int(SequenceId()) << String("]SQL text: '")
            << String(stmt->sql_text) << String("'");
        log.NewLine();
    }
    parameters->MarkOpened();
    mustOpen = 0;
    // The plan holds pointers into the defines' buffers, so it is made anew with each open.
    PlanReads();
}

// Binds the parameters, replaces the statement if the values demand it, and executes. Statements
// stay open between executions: with fitting values and no change in NULLs, only binding and
// executing remain.
void SQLRSQDBFetch::DoExec() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.TraceOn(SQL_TRACE_EXEC)) parameters->Dump();
    // A value that no longer fits its bind (or a new row limit): the
    // statement is closed, the binds retyped and bound again; a failure of
    // that second binding goes to the caller.
    bool reopen = false;
    try {
        // A true result asks for a new statement without new types. An SQLException here does not
        // end the execution; it leads to the retyping below.
        reopen = parameters->BindAll();
    } catch (SQLExDEStringDataRightTruncation&) {
        Trace("Binding results in \"string data right truncation\"");
        rebind = 1;
    } catch (SQLExDEStringDataLengthMismatch&) {
        Trace("Binding results in \"string data length mismatch\"");
        rebind = 1;
    } catch (SQLException& e) {
        if (log.TraceOn(SQL_TRACE_EXEC)) Trace((String("Binding results in SQLState ") + String(e.sqlstate)).c_str());
        rebind = 1;
    }
    if (rebind) {
        rebind = 0;
        // mustOpen already set means that no usable statement is open, so there is nothing to
        // close.
        if (!mustOpen) {
            Trace("Close DBS-SQL cursor");
            CloseStatement();
        }
        mustOpen = 1;
        Trace("Re-bind parameters");
        parameters->RetypeAll();
        parameters->BindAll();
    } else if (reopen && !mustOpen) {
        // a value turned NULL or back: the statement binds it anew
        Trace("Close DBS-SQL cursor");
        CloseStatement();
        mustOpen = 1;
    }
    if (mustOpen) Open();
    SQLQDBSetDeadline(stmt, deadline);
    int32_t ignored = 0;
    // Rows may be fetched again, even if the last run reached its end.
    atEnd = 0;
    if (dbs_stmt_execute(stmt, 0, &ignored) < 0) {
        Trace("RSFetch::Exec() failed");
        throw SQLExZDBError(dbs_errno ? dbs_errno : 215);
    }
}

namespace {

// One value of a define's buffer by the driver type code.
[[gnu::always_inline]] inline void LoadValue(SQLValueStore& v, int type, const char* p, int32_t size) {
    switch (type) {
    // The cast makes the byte signed whatever the platform's char is: 0xFF gives -1.
    case DBS_T_CHAR: v.SetInteger(int8_t(p[0])); break;
    case DBS_T_SHORT: v.SetInteger(dbs_row_get_short(p)); break;
    case DBS_T_LONG: v.SetInteger(dbs_row_get_long(p)); break;
    case DBS_T_FLOAT: v.SetReal(dbs_row_get_float(p)); break;
    case DBS_T_DOUBLE: v.SetReal(dbs_row_get_double(p)); break;
    case DBS_T_DATE: v.SetDate(dbs_row_get_long(p)); break;
    case DBS_T_TIME: v.SetTimestamp(dbs_row_get_long(p)); break;
    // The text ends at the first zero byte or at the buffer's size, so a full buffer needs no
    // terminator.
    case DBS_T_STRING: case DBS_T_TSTRING: v.SetString(uint32_t(al_strnlen(p, size_t(size > 0 ? size : 0))), p); break;
    case DBS_T_RAW: v.SetRaw(uint32_t(size > 0 ? size : 0), p); break;
    default: sql_internal_error(__FILE__, __LINE__, "Unexpected type %d", type);
    }
}

void SetNullOf(SQLValueStore& v, int type) {
    // A NULL still carries its SQL type, which callers pass in because there is no value to take
    // it from.
    v.SetType(type);
    v.SetNull();
}

}  // namespace

// Works out once per open what Load would otherwise look up for each row. Single-value columns get
// direct pointers and plain = 1; the other forms are left to LoadOther. After that it checks
// whether whole blocks of rows can be handed out.
void SQLRSQDBFetch::PlanReads() {
    reads.reset(new PlainRead[outputCount > 0 ? outputCount : 1]);
    const qdb_define* defines = select.row_limits.defines;
    for (int32_t i = 0; i < outputCount; ++i) {
        const SQLOutputCol& o = outputCols[i];
        PlainRead& r = reads[i];
        r = PlainRead{nullptr, nullptr, &outputCols[i].value, o.typeCode, 0, o.description.type, 0};
        if (o.form != SQL_OUT_VALUE || !defines) continue;
        const qdb_define& d = defines[o.firstDefine];
        r.rows = d.row_values;
        r.indicator = d.indicator_area;
        r.size = d.column ? d.column->size : d.size;
        r.plain = 1;
    }
    // Blocks: every column a 4-byte integer, its rows' values one after
    // the other, in an array fetch of a statement that does not iterate.
    blockValues.reset();
    blockColumns.reset();
    const qdb_cursor* c = select.cursor;
    if (!c || c->rows < 2 || c->iter_steps > 1 || outputCount == 0) return;
    // Tried independently of the integer plan that follows, so a table with texts or reals can
    // still give typed blocks.
    PlanTypedBlocks(c->rows);
    std::unique_ptr<const int32_t*[]> values(new const int32_t*[size_t(outputCount)]);
    for (int32_t i = 0; i < outputCount; ++i) {
        const PlainRead& r = reads[i];
        if (!r.plain || r.type != DBS_T_LONG || r.nullType != ZSQL_INTEGER || !r.rows) return;
        const char* base = static_cast<const char*>(r.rows[0]);
        // The block's values are read as int32_t in place, which needs aligned memory.
        if (reinterpret_cast<uintptr_t>(base) % alignof(int32_t) != 0) return;
        // Row k must lie exactly 4 * k bytes after row 0, row 3 at base + 12 for example; a gap
        // rules the plan out.
        for (int32_t k = 1; k < c->rows; ++k)
            if (static_cast<const char*>(r.rows[k]) != base + int64_t(k) * int64_t(sizeof(int32_t))) return;
        values[i] = reinterpret_cast<const int32_t*>(base);
    }
    // Stored only after all columns have passed, so a plan that exists covers the whole row.
    blockValues = std::move(values);
}

// Plans blocks of mixed types, where each column has its own step between rows. A single column
// that does not qualify ends the whole plan. It reads rows[1], so the caller must have at least
// two rows.
void SQLRSQDBFetch::PlanTypedBlocks(int32_t rows) {
    std::unique_ptr<SQLRSBlockColumn[]> columns(new SQLRSBlockColumn[size_t(outputCount)]);
    for (int32_t i = 0; i < outputCount; ++i) {
        const PlainRead& r = reads[i];
        if (!r.plain || !r.rows) return;
        SQLRSBlockColumn& b = columns[i];
        // the kinds as Load reads them: a long as a real where the layer counts in reals
        switch (r.type) {
        case DBS_T_LONG: b.kind = r.nullType == ZSQL_REAL ? SQLRSBlockColumn::INTEGER_AS_REAL : SQLRSBlockColumn::INTEGER; break;
        case DBS_T_DOUBLE: b.kind = SQLRSBlockColumn::REAL; break;
        case DBS_T_STRING:
        case DBS_T_TSTRING:
            // a text over what a row may carry is refused by the row's encoder
            if (r.size < 0 || r.size > 65535) return;
            b.kind = SQLRSBlockColumn::TEXT;
            break;
        default: return;
        }
        b.base = static_cast<const char*>(r.rows[0]);
        // The first two rows give the step and the others must keep to it. With row 0 at offset 0
        // and row 1 at 40, row 3 has to be at 120.
        b.step = static_cast<const char*>(r.rows[1]) - b.base;
        b.size = r.size;
        for (int32_t k = 2; k < rows; ++k)
            if (static_cast<const char*>(r.rows[k]) != b.base + int64_t(k) * b.step) return;
    }
    blockColumns = std::move(columns);
}

// Returns how many rows from row on are free of NULLs in all columns, at most m. Each column can
// only shorten the run: from 10 rows, a NULL at offset 6 in one column and at 3 in the next leave
// 3.
int32_t SQLRSQDBFetch::RowsWithoutNulls(int32_t row, int32_t m) const {
    const int64_t indicatorSize = dbs_desc.caps.indicator_size;
    for (int32_t i = 0; i < outputCount; ++i) {
        const char* indicator = reads[i].indicator;
        if (!indicator) continue;
        for (int32_t k = 0; k < m; ++k) {
            int16_t ind;
            // Copied out because an indicator need not be aligned for an int16_t; -1 marks a NULL.
            memcpy(&ind, indicator + (row + k) * indicatorSize, sizeof ind);
            if (ind == -1) {
                m = k;
                break;
            }
        }
    }
    return m;
}

void SQLRSQDBFetch::Load() {
    // With an array fetch the row is the statement's current one.
    const qdb_cursor* st = select.cursor;
    assert(!st || st->defines.defines == select.row_limits.defines);
    const int32_t row = st ? st->cur_row : 0;
    const int32_t indicatorSize = dbs_desc.caps.indicator_size;
    // Covers a load for which no Open has made the plan.
    if (!reads) PlanReads();
    for (int32_t i = 0; i < outputCount; ++i) {
        const PlainRead& r = reads[i];
        if (!r.plain) {
            LoadOther(i, row);
            continue;
        }
        // No buffer and an indicator of -1 come to the same: p is null and the value becomes a
        // NULL of the column's SQL type.
        const char* p = r.rows ? static_cast<const char*>(r.rows[row]) : nullptr;
        if (r.indicator) {
            int16_t ind;
            memcpy(&ind, r.indicator + static_cast<int64_t>(row) * indicatorSize, sizeof ind);
            if (ind == -1) p = nullptr;
        }
        SQLValueStore& v = *r.value;
        if (!p) {
            SetNullOf(v, r.nullType);
            continue;
        }
        LoadValue(v, r.type, p, r.size);
        // an integer column read where the layer counts in reals (AVG, widened unions)
        if (r.nullType == ZSQL_REAL && v.GetType() == ZSQL_INTEGER) v.SetReal(v.GetInteger());
    }
}

// Builds the values that take more than one define or a special decoding. The defines of output
// column i are firstDefine and those right after it, in the order BuildDefines gave them.
void SQLRSQDBFetch::LoadOther(int32_t i, int32_t row) {
    const qdb_define* defines = select.row_limits.defines;
    const int32_t indicatorSize = dbs_desc.caps.indicator_size;
    // The value of define k, NULL when the driver wrote a NULL.
    auto value = [&](int32_t k) -> const char* {
        const qdb_define& d = defines[k];
        const char* p = static_cast<const char*>(qdb_define_row_value(d, row));
        const char* indicator = qdb_define_row_indicator(d, row, indicatorSize);
        int16_t ind = 0;
        if (indicator) memcpy(&ind, indicator, sizeof ind);
        return ind == -1 ? nullptr : p;
    };
    auto size = [&](int32_t k) { return int32_t(defines[k].column ? defines[k].column->size : defines[k].size); };
    // The text of the parts in defines k .. k + n - 1: a part shorter than
    // its record keeps its place with blanks when more text follows.
    auto parts = [&](SQLValueStore& v, int32_t k, int32_t n) {
        std::string text;
        // Holds the length up to the end of the last part that has text, so blanks added after it
        // are cut. With parts of size 4, "ab", "" and "cd" give 10 characters with "cd" at offset
        // 8, while "ab", "" and "" give just "ab".
        uint32_t kept = 0;
        for (int32_t j = 0; j < n; ++j) {
            const char* p = value(k + j);
            const uint32_t len = p ? uint32_t(strnlen(p, size_t(size(k + j)))) : 0;
            if (len == 0) {
                text.append(size_t(size(k + j)), ' ');
                continue;
            }
            text.append(p, len);
            kept = uint32_t(text.length());
            if (j + 1 < n) text.append(size_t(size(k + j)) - len, ' ');
        }
        v.SetString(kept, text.data());
    };
    {
        SQLOutputCol& o = outputCols[i];
        const int32_t k = o.firstDefine;
        const char* first = value(k);
        switch (o.form) {
        case SQL_OUT_ARRAY:
            o.value.SetArray(uint32_t(o.depth));
            // Elements are NULL one by one; the second limit keeps the loop within the column's
            // own defines.
            for (int32_t j = 0; j < o.depth && j < o.defineCount; ++j) {
                SQLValueStore& el = o.value.GetElement(uint32_t(j));
                const char* p = value(k + j);
                if (!p) SetNullOf(el, QDBTypeToSQLType(o.typeCode));
                else LoadValue(el, o.typeCode, p, size(k + j));
            }
            break;
        case SQL_OUT_COMPRESSED: {
            // the raw parts make one byte string of depth elements
            std::string bytes;
            bool null = !first;
            // The parts form one image, so a single NULL part makes the value, or each of its
            // elements, NULL.
            for (int32_t j = 0; j < o.defineCount && !null; ++j) {
                const char* p = value(k + j);
                if (!p) null = true;
                else bytes.append(p, size_t(size(k + j)));
            }
            const uint32_t total = uint32_t(bytes.length()), el = uint32_t(o.valueLength > 0 ? o.valueLength : 1);
            const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
            if (o.depth < 2) {
                if (null || total < el) SetNullOf(o.value, o.description.type);
                else NatDecodeElement(o.value, o.typeCode, b, el);
                break;
            }
            o.value.SetArray(uint32_t(o.depth));
            for (int32_t j = 0; j < o.depth; ++j) {
                SQLValueStore& e = o.value.GetElement(uint32_t(j));
                // An element that the bytes do not fully cover is NULL. With 4-byte elements and
                // 10 bytes, element 2 would end at 12 and is NULL.
                if (null || (uint32_t(j) + 1) * el > total) SetNullOf(e, QDBTypeToSQLType(o.typeCode));
                else NatDecodeElement(e, o.typeCode, b + j * el, el);
            }
            break;
        }
        case SQL_OUT_TEXT_PARTS:
            if (!first) SetNullOf(o.value, ZSQL_STRING);
            else parts(o.value, k, o.defineCount);
            break;
        case SQL_OUT_LANGUAGES: {
            // per language its code, then its parts; a language not read is NULL
            const int32_t per = o.defineCount / (o.depth > 0 ? o.depth : 1);
            o.value.SetArray(uint32_t(o.depth));
            for (int32_t l = 0; l < o.depth; ++l) {
                SQLValueStore& el = o.value.GetElement(uint32_t(l));
                const int32_t at = k + l * per;
                const char* code = value(at);
                // Language 0 is read whatever the mask says, as long as it has a code. The others
                // need their bit, and from 64 on there is no bit to test.
                if (!code || (l > 0 && (l >= 64 || !(o.languages >> l & 1)))) {
                    SetNullOf(el, ZSQL_ML_STRING);
                    continue;
                }
                // The code is padded to five characters, so "de" becomes "de" and three blanks.
                char lang[6] = "     ";
                memcpy(lang, code, strnlen(code, size_t(size(at) < 5 ? size(at) : 5)));
                SQLValueStore text;
                parts(text, at + 1, per - 1);
                el.SetMLString(lang, text.GetString(), text.GetLength());
            }
            break;
        }
        case SQL_OUT_BLOB:
            if (!first) SetNullOf(o.value, ZSQL_BLOB);
            else LoadBlob(o, first);
            break;
        default:
            if (!first) {
                SetNullOf(o.value, o.description.type);
                break;
            }
            LoadValue(o.value, o.typeCode, first, size(k));
            // an integer column read where the layer counts in reals (AVG, widened unions)
            if (o.description.type == ZSQL_REAL && o.value.GetType() == ZSQL_INTEGER) o.value.SetReal(o.value.GetInteger());
        }
    }
}

// Asks the driver for the size first, then reads the content in one call. A driver without these
// two slots, or a column without a dictionary, is reported as an error.
void SQLRSQDBFetch::LoadBlob(SQLOutputCol& o, const char* locator) {
    const dbs_slots& s = dbs_desc.slots;
    dbs_session* session = select.owner.session;
    int32_t n = 0;
    if (!s.db_blob_size || !s.db_blob_read || !o.dd || s.db_blob_size(session, o.dd, o.column, locator, &n) < 0)
        throw SQLExZDBError(dbs_errno ? dbs_errno : 215);
    std::unique_ptr<char[]> data(new char[size_t(n > 0 ? n : 1)]);
    int32_t got = 0;
    if (n > 0 && s.db_blob_read(session, o.dd, o.column, locator, 0, n, data.get(), &got) < 0)
        throw SQLExZDBError(dbs_errno ? dbs_errno : 215);
    // The length is what the read delivered, not what was announced. An empty blob becomes a value
    // of length 0, not a NULL.
    o.value.SetBlob(uint32_t(n > 0 ? got : 0), data.get());
}

// Returns 1 with the row loaded into the output columns, or 0 at the end; other failures throw.
int SQLRSQDBFetch::DoFetch() {
    // the flag test stays inline: this runs once a row
    if (SQLLogger::Instance()->TraceOn(SQL_TRACE_EXEC)) Trace("RSFetch::Fetch()");
    // the driver would run the statement again after its end
    if (!stmt || atEnd) return 0;
    if (dbs_stmt_fetch(stmt) >= 0) {
        Load();
        return 1;
    }
    if (dbs_errno != DBS_E_ENDFILE) {
        Trace("RSFetch::Fetch() failed");
        throw SQLExZDBError(dbs_errno ? dbs_errno : 215);
    }
    // The end of the set is no error, so the code is cleared lest a later check of dbs_errno
    // mistakes it for one.
    dbs_errno = 0;
    atEnd = 1;
    Trace("RSFetch::Fetch() end of set");
    return 0;
}

// Gives out up to n rows that the driver has already fetched, without copying their values. A
// result of 0 is not the end of the set; the caller goes on with DoFetch.
int32_t SQLRSQDBFetch::DoFetchBlock(SQLRSBlock& block, int32_t n) {
    // The fill itself, with its end and errors, is DoFetch's; the driver's
    // statistics count each fetch call, so none are passed over then.
    if (!(block.typed ? blockColumns != nullptr : blockValues != nullptr) || !stmt || atEnd || dbs_statistics) return 0;
    qdb_cursor* c = select.cursor;
    const int32_t row = c->cur_row + 1;
    const int32_t held = qdb_rows_held(c);
    // Blocks carry no NULLs, so the run stops before the first one. With cur_row 0, 8 rows held, n
    // 5 and a NULL in the third of them, the block starts at row 1 and has 2 rows.
    const int32_t m = RowsWithoutNulls(row, held < n ? held : n);
    if (m <= 0) {
        // Tells the caller that blocks are possible here, though not at this row; the return above
        // leaves the flag alone.
        block.later = true;
        return 0;
    }
    block.rows = m;
    block.columns = outputCount;
    block.values = blockValues.get();
    block.typedColumns = blockColumns.get();
    block.first = row;
    // The value stores lie inside the output columns, so going from one to the next takes the size
    // of a whole SQLOutputCol. Block plans exist only with at least one column, so element 0 is
    // there.
    block.stores = &outputCols[0].value;
    block.storeStep = sizeof(SQLOutputCol);
    block.bigEndian = true;  // the row image's byte order
    // Done last, because row was worked out from the cursor's position before the rows are taken.
    qdb_take_rows(c, m);
    return m;
}

// Passes over rows without loading them. It shares atEnd with DoFetch, so either of them reaching
// the end stops both until the next DoExec.
int32_t SQLRSQDBFetch::DoSkipRows(int32_t n) {
    if (SQLLogger::Instance()->TraceOn(SQL_TRACE_EXEC)) {
        char b[48];
        snprintf(b, sizeof b, "RSFetch::SkipRows(%d)", int(n));
        Trace(b);
    }
    if (!stmt || atEnd) return 0;
    const int r = dbs_stmt_fetch_skip(stmt, n);
    if (r >= 0) return r;
    if (dbs_errno != DBS_E_ENDFILE) {
        Trace("RSFetch::SkipRows() failed");
        throw SQLExZDBError(dbs_errno ? dbs_errno : 215);
    }
    dbs_errno = 0;
    atEnd = 1;
    Trace("RSFetch::SkipRows() end of set");
    return r;
}

int SQLRSQDBFetch::DoBreak() {
    // Set before the driver is called, so that no more rows are fetched even if the break fails;
    // such a failure is logged and not thrown.
    atEnd = 1;
    if (stmt && dbs_sql_break_cursor(stmt) < 0) {
        if (SQLLogger::Instance()->TraceOn(SQL_TRACE_EXEC)) {
            char b[80];
            snprintf(b, sizeof b, "RSFetch::dbs_sql_break_cursor() failed (dbs_errno=%d)\n", int(dbs_errno));
            Trace(b);
        }
        log_mesg(__FILE__, __LINE__, "dbs_sql_break_cursor", 1, "dbs_sql_break_cursor() failed (dbs_errno=%d)",
                 int(dbs_errno));
    }
    return 0;
}

// The clone starts afresh from table, compnr and index hint, with its own pool and schema
// reference; it is neither prepared nor attached.
SQLRowSourcePtr SQLRSQDBFetch::DoClone(SQLCloneMap*) {
    return SQLRowSourcePtr(new SQLRSQDBFetch(firstName, firstCompnr, hasHint ? &firstHint : nullptr));
}

void SQLRSQDBFetch::DoPrint() {
    SQLLogger& log = *SQLLogger::Instance();
    log << String("SQLRSQDBFetch(");
    log.NewLine();
    log.Indent();
    log << String("Output columns:");
    log.NewLine();
    log.Indent();
    for (int32_t i = 0; i < outputCount; ++i) {
        log << int(i) << String(": SQLOutputCol( ") << outputCols[i].description << String(" )");
        log.NewLine();
    }
    log.Unindent();
    log << String("Parameters: ");
    log.NewLine();
    log.Indent();
    // Parameters are written by the same Dump that DoExec uses for its trace, here one indent
    // deeper.
    parameters->Dump();
    log.Unindent();
    log.Unindent();
    log << String(")");
}

// The caller owns the returned fetch, and construction throws if the table has no schema or
// dictionary.
SQLRSQDBFetch* CreateTextContentFetch(int32_t compnr) { return new SQLRSQDBFetch("ttqtx010", compnr, nullptr); }
