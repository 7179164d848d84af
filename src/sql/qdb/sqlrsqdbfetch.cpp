// The QDB fetch: construction over a table's schema and dictionary, the
// preparation of its output column references and defines, attachment to
// a driver session, and execution, fetch, skip, break and close through
// the driver's statement slots. The push-downs are in sqlrsqdbpush.cpp.
#include "sql/qdb/sqlrsqdbfetch.h"

#include <cstdio>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbs/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbs/err/dbs_errno.h"
#include "dbs/log/dbs_log.h"
#include "dbs/session/dbs_handle.h"
#include "dbs/session/dbs_session.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "qp/qp_func.h"
#include "sql/common/sqldict.h"
#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqllogger.h"
#include <new>
#include "sql/common/sqlsettings.h"
#include "sql/exectree/sqldbinstance.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/qdb/sqlsessionidmapper.h"
#include "sql/rowsource/sqlrsgroupspec.h"
#include "sql/rowsource/sqlsortspec.h"
#include "sql/schema/sqlschema.h"
#include "sql/value/sqlvaluetype.h"

namespace {

// Table columns the fetch reads as one value each (a blob is read through
// its locator, which this fetch does not do).
bool PlainColumn(const dbs_column* c) {
    if (c->flags & (DBS_COL_ARRAY | DBS_COL_SPLIT | DBS_COL_COMPR | DBS_COL_CONT | DBS_COL_MLF)) return false;
    return (c->type >= DBS_T_CHAR && c->type <= DBS_T_TSTRING) || c->type == DBS_T_TIME;
}


}  // namespace

SQLRSQDBFetch::SQLRSQDBFetch(const char* table, int32_t compnr, const SQLQDBIndexHint* hint) {
    memset(&select, 0, sizeof select);
    select.owner.kind = DBS_OWNER_SELECT;
    select.dflags = QDB_DF_COMPLEX;
    select.query.node_kind = QDB_NODE_SELECT;
    dbInstance.reset(new SQLDatabaseInstance);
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
        schema->Release();
        throw SQLExZDBError(dbs_errno ? dbs_errno : 215);
    }
    for (int32_t i = 0; i < schema->GetNumCols(); ++i) {
        dbs_column* c = schema->GetDictionaryColumn(i);
        if (c && c != SQLSchemaRcdUtcColumn() && !PlainColumn(c)) {
            schema->Release();
            throw SQLException("QP999", 215,
                               String("Column kind not supported by the query-processor fetch: ") + String(c->name));
        }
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
        const bool pseudo = !schema->HasOwnRcdUtc() && i == n - 1;
        map[i] = SQLQDBColumnId{t, c, pseudo ? SQL_CID_PSEUDO_TIME : SQL_CID_COLUMN, 0};
        outputCols[i].description = *schema->GetColumnDescriptor(i);
        outputCols[i].description.nullable = 4;
    }
    colIdMaps.Push(map, n);
}

SQLRSQDBFetch::~SQLRSQDBFetch() {
    if (SQLLogger::Instance()->TraceOn(SQL_TRACE_EXEC)) Trace("RSFetch destructor");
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
    memset(t->name, ' ', sizeof t->name);
    memcpy(t->name, name, strnlen(name, sizeof t->name));
    t->dd = dd;
    t->languages = ~uint64_t(0);
    parameters->AddTable(t);
    return t;
}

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
    if (SQLSettings::Instance()->RowLimitInStatement() && old != 0 && old != n) rebind = 1;
    return 0;
}

bool SQLRSQDBFetch::OperatesOnThisDBInstance(SQLDatabaseInstance* other) {
    const int32_t otherId = other ? other->GetIdentity() : 0;
    if (dbInstance->GetIdentity()) return otherId != 0 && dbInstance->IsCompatible(dbInstance->GetIdentity(), otherId);
    return otherId == 0;
}

void SQLRSQDBFetch::BuildOutColumns(qdb_query_node& leaf, int32_t memId) {
    const int32_t n = colIdMaps.Count(0);
    auto** refs = static_cast<QpColRef**>(mal_alloc(int32_t(sizeof(QpColRef*)) * (n + 1), MAL_BY_ID | MAL_ZERO, memId));
    if (!refs) throw std::bad_alloc();
    for (int32_t i = 0; i < n; ++i) {
        const SQLQDBColumnId& e = *colIdMaps.Entry(0, i);
        auto* r = static_cast<QpColRef*>(mal_alloc(sizeof(QpColRef), MAL_BY_ID | MAL_ZERO, memId));
        if (!r) throw std::bad_alloc();
        r->table = e.table;
        r->column = e.column;
        r->usage = uint32_t(e.flags) | ((e.flags & (SQL_CID_COLUMN | SQL_CID_CONSTANT)) ? 0x1000u : 0u);
        r->eval[0] = reinterpret_cast<void*>(intptr_t(e.extra));
        refs[i] = r;
    }
    leaf.out_cols = refs;
    leaf.nr_out = int16_t(n);
    if (groupCols && groupCols->Count() && !leaf.group_pos) {
        leaf.group_pos = static_cast<int16_t*>(SQLQPAlloc(Translation(), int32_t(sizeof(int16_t)) * groupCols->Count()));
        int32_t k = 0;
        for (int more = groupCols->First(); more; more = groupCols->Next()) leaf.group_pos[k++] = int16_t(groupCols->Current()->columnId);
        leaf.nr_group = int16_t(k);
    }
}

namespace {

// The type code and size of a computed value, by its column-id flags.
void ComputedShape(const SQLQDBColumnId& e, int16_t* type, int16_t* size, uint8_t* kind) {
    const int32_t f = e.flags;
    *kind = 2;
    if (f & SQL_CID_PSEUDO_TIME) *type = 12, *size = 4, *kind = 16;
    else if (f & SQL_CID_CONSTANT) *type = 3, *size = 4, *kind = 16;
    else if (f == SQL_CID_COUNT_ALL) *type = 3, *size = 4, *kind = 16;
    else switch ((f >> 6) & 7) {
        case 3: {  // SUM
            const int t = e.column ? e.column->type : 0;
            if (t == DBS_T_CHAR || t == DBS_T_SHORT || t == DBS_T_LONG) *type = 3, *size = 4;
            else if (t == DBS_T_FLOAT || t == DBS_T_DOUBLE) *type = 5, *size = 8;
            else sql_internal_error(__FILE__, __LINE__, "Unexpected type %d", t);
            break;
        }
        case 4: *type = 5, *size = 8; break;  // AVG
        case 5: *type = 3, *size = 4; break;  // COUNT
        default: sql_internal_error(__FILE__, __LINE__, "Unexpected _flags %d", int(f));
    }
}

}  // namespace

void SQLRSQDBFetch::BuildDefines() {
    const int32_t n = colIdMaps.Count(0);
    auto* defines = static_cast<qdb_define*>(SQLQPAlloc(Translation(), int32_t(sizeof(qdb_define)) * (n > 0 ? n : 1)));
    for (int32_t i = 0; i < n; ++i) {
        const SQLQDBColumnId& e = *colIdMaps.Entry(0, i);
        qdb_define& d = defines[i];
        const int fn = (e.flags >> 6) & 7;
        if ((e.flags & SQL_CID_COLUMN) && (!(e.flags & SQL_CID_AGGREGATED) || fn == 1 || fn == 2) && e.column &&
            !(e.flags & SQL_CID_PSEUDO_TIME)) {
            d.column = e.column;
            d.dkind = (e.flags & SQL_CID_AGGREGATED) ? 8 : 9;
            outputCols[i].typeCode = e.column->type;
        } else {
            ComputedShape(e, &d.type, &d.size, &d.dkind);
            outputCols[i].typeCode = d.type;
        }
        outputCols[i].firstDefine = i;
    }
    select.row_limits.defines = defines;
    select.row_limits.count = n;
}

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
            q.order_pos = static_cast<int16_t*>(SQLQPAlloc(Translation(), int32_t(sizeof(int16_t)) * 2 * sortSpecs->Count()));
            int32_t k = 0;
            for (int more = sortSpecs->First(); more; more = sortSpecs->Next(), ++k) {
                q.order_pos[2 * k] = int16_t(sortSpecs->Current()->columnId);
                q.order_pos[2 * k + 1] = int16_t(sortSpecs->Current()->direction == 1 ? 1 : 0);
            }
            q.nr_order = int16_t(k);
        }
    }
    if (!select.row_limits.defines) BuildDefines();
    prepared = 1;
    return 0;
}

void SQLRSQDBFetch::DoAttach(int32_t id) {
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
    mustOpen = 1;
}

void SQLRSQDBFetch::Open() {
    dbs_session* s = select.owner.session;
    if (!s) throw SQLException("QP999", 518, String("Invalid session id 0"));
    stmt = SQLQDBOpenStatement(DBS_OWNER_SELECT, &select.owner, s, select.mem_id);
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
}

void SQLRSQDBFetch::DoExec() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.TraceOn(SQL_TRACE_EXEC)) parameters->Dump();
    bool retype = false;
    try {
        retype = parameters->BindAll();
    } catch (SQLExDEStringDataRightTruncation&) {
        Trace("Binding results in \"string data right truncation\"");
        throw;
    } catch (SQLExDEStringDataLengthMismatch&) {
        Trace("Binding results in \"string data length mismatch\"");
        throw;
    }
    if (retype || rebind) {
        rebind = 0;
        if (!mustOpen) {
            Trace("Close DBS-SQL cursor");
            CloseStatement();
            mustOpen = 1;
            Trace("Re-bind parameters");
        }
    }
    if (mustOpen) Open();
    SQLQDBSetDeadline(stmt, deadline);
    int32_t ignored = 0;
    atEnd = 0;
    if (dbs_stmt_execute(stmt, 0, &ignored) < 0) {
        Trace("RSFetch::Exec() failed");
        throw SQLExZDBError(dbs_errno ? dbs_errno : 215);
    }
}

void SQLRSQDBFetch::Load() {
    for (int32_t i = 0; i < outputCount; ++i) {
        SQLOutputCol& o = outputCols[i];
        const qdb_define& d = select.row_limits.defines[o.firstDefine];
        // With an array fetch the row is the statement's current one.
        const qdb_cursor* st = select.cursor;
        const char* p = static_cast<const char*>(st ? qdb_define_value(st, o.firstDefine)
                                                    : (d.row_values ? d.row_values[0] : nullptr));
        const char* indicator = st ? qdb_define_indicator(st, o.firstDefine) : d.indicator_area;
        int16_t ind = 0;
        if (indicator) memcpy(&ind, indicator, sizeof ind);
        if (!p || ind == -1) {
            o.value.SetType(o.description.type);
            o.value.SetNull();
            continue;
        }
        switch (o.typeCode) {
        case DBS_T_CHAR: o.value.SetInteger(int8_t(p[0])); break;
        case DBS_T_SHORT: o.value.SetInteger(dbs_row_get_short(p)); break;
        case DBS_T_LONG: o.value.SetInteger(dbs_row_get_long(p)); break;
        case DBS_T_FLOAT: o.value.SetReal(dbs_row_get_float(p)); break;
        case DBS_T_DOUBLE: o.value.SetReal(dbs_row_get_double(p)); break;
        case DBS_T_DATE: o.value.SetDate(dbs_row_get_long(p)); break;
        case DBS_T_TIME: o.value.SetTimestamp(dbs_row_get_long(p)); break;
        case DBS_T_STRING: case DBS_T_TSTRING: {
            const int32_t size = d.column ? d.column->size : d.size;
            o.value.SetString(uint32_t(strnlen(p, size_t(size > 0 ? size : 0))), p);
            break;
        }
        case DBS_T_RAW: o.value.SetRaw(uint32_t(d.column ? d.column->size : d.size), p); break;
        default: sql_internal_error(__FILE__, __LINE__, "Unexpected type %d", int(o.typeCode));
        }
        // an integer column read where the layer counts in reals (AVG, widened unions)
        if (o.description.type == ZSQL_REAL && o.value.GetType() == ZSQL_INTEGER) o.value.SetReal(o.value.GetInteger());
    }
}

int SQLRSQDBFetch::DoFetch() {
    Trace("RSFetch::Fetch()");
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
    dbs_errno = 0;
    atEnd = 1;
    Trace("RSFetch::Fetch() end of set");
    return 0;
}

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
    parameters->Dump();
    log.Unindent();
    log.Unindent();
    log << String(")");
}

SQLRSQDBFetch* CreateTextContentFetch(int32_t compnr) { return new SQLRSQDBFetch("ttqtx010", compnr, nullptr); }
