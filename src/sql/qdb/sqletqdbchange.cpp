// The update and delete execution trees: construction (translation of the
// WHERE condition and the SET values into the query processor's records),
// attachment, execution with the parameters bound before each run, close.
#include "sql/qdb/sqletqdbchange.h"

#include <cstdio>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/session/dbs_handle.h"
#include "dbs/session/dbs_session.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "qp/sqlgen/qdb_sqlgen.h"
#include "sql/common/sqldict.h"
#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqllogger.h"
#include <new>
#include "sql/exectree/sqldbinstance.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/expr/sqlsearchcond.h"
#include "sql/schema/sqlschema.h"

// Runs an UPDATE or DELETE of one table by handing the whole statement to the database. The
// constructor obtains the schema, two memory ids, the table record and its column map;
// TranslateSet and TranslateWhere then build records on top of these, so it has to come first.
// Exec copies the parameter values into those records, opens a statement when none is open, and
// executes it in the session that Attach stored. The statement stays open from one run to the
// next, until a bind no longer matches it or the tree is closed or destroyed.
SQLETQDBChange::SQLETQDBChange(const char* name, const char* tableName, int32_t compnr, int32_t k)
    : className(name), kind(k) {
    // desc has no initializer in the class; zeroing it here lets the handler below tell from
    // desc.mem_id whether that id was obtained.
    memset(&desc, 0, sizeof desc);
    dbInstance.reset(new SQLDatabaseInstance);
    try {
        // Fetched outside the second try block, so the handler there can release the schema
        // without testing it.
        schema = SQLSchemaCache::Get(tableName, compnr);
    } catch (SQLSchemaExNotExists&) {
        throw SQLExZDBError(DBS_E_NO_DD);  // the agent asks the peer for the dictionary
    }
    try {
        // The translated records live in this memory for as long as the tree does. The statement
        // has its own id in desc.mem_id, so closing and reopening it leaves the records in place.
        translationMemory = mal_new_id(0, 1024, nullptr, "%s",
                                       kind == DBS_OWNER_UPDATE ? "SQLETQDBUpdate::SQLETQDBUpdate"
                                                                : "SQLETQDBDelete::SQLETQDBDelete (1)");
        if (translationMemory <= 0) throw std::bad_alloc();
        parameters.reset(new SQLRSFetchParameters);
        parameters->SetPool(translationMemory);
        dbs_dd* dd = LookupDictionaryTable(tableName, compnr);
        if (!dd) throw SQLExZDBError(dbs_errno ? dbs_errno : 215);
        table = static_cast<QPS_TABLE*>(mal_alloc(sizeof(QPS_TABLE), MAL_BY_ID | MAL_ZERO, translationMemory));
        if (!table) throw std::bad_alloc();
        // The name is padded with blanks to the full field and gets no terminating zero; a longer
        // name is cut at the field's size.
        memset(table->name, ' ', sizeof table->name);
        memcpy(table->name, tableName, strnlen(tableName, sizeof table->name));
        table->dd = dd;
        const int32_t n = schema->GetNumCols();
        auto* map = new SQLQDBColumnId[n > 0 ? n : 1];
        for (int32_t i = 0; i < n; ++i) {
            dbs_column* c = schema->GetDictionaryColumn(i);
            // When the schema has no record time column of its own, its last entry is the pseudo
            // one: with n = 5 that is i = 4. TranslateSet refuses it as a target.
            const bool pseudo = !schema->HasOwnRcdUtc() && i == n - 1;
            map[i] = SQLQDBColumnId{table, c, pseudo ? SQL_CID_PSEUDO_TIME : SQL_CID_COLUMN, 0};
        }
        // The stack owns the map from here on and frees it.
        colIds.Push(map, n);
        desc.owner.kind = kind;
        desc.dd = dd;
        desc.flags = QDB_DF_COMPLEX;
        desc.mem_id = mal_new_id(0, 1024, nullptr, "%s",
                                 kind == DBS_OWNER_UPDATE ? "_sql_update.malloc_id" : "SQLETQDBDelete::SQLETQDBDelete (2)");
        if (desc.mem_id <= 0) {
            desc.mem_id = 0;
            throw std::bad_alloc();
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so everything obtained so far is
        // undone by hand. The parameters go before the memory id they use as their pool.
        if (desc.mem_id > 0) mal_del_id(desc.mem_id);
        parameters.reset();
        if (translationMemory > 0) mal_del_id(translationMemory);
        schema->Release();
        throw;
    }
}

SQLETQDBChange::~SQLETQDBChange() {
    // The statement is closed first because it still refers to the description and to records in
    // the two memories freed below.
    CloseStatement();
    parameters.reset();
    if (desc.mem_id > 0) mal_del_id(desc.mem_id);
    if (translationMemory > 0) mal_del_id(translationMemory);
    if (schema) schema->Release();
}

void SQLETQDBChange::TranslateWhere(SQLRSSCSearchCond* where) {
    // Without a condition desc.where stays NULL, but the bind count below is still checked,
    // because the SET values of an update count too.
    if (where) {
        SQLQPTranslation t(&colIds, parameters.get(), translationMemory);
        t.layerAbove = 0;
        QpEvalNode* chain = SQLQPTranslateCond(where, t);
        if (!chain)
            throw SQLException("QP060", 0,
                               String("Search condition contains expression that is not supported by the RDBMS"));
        desc.where = SQLQPAsAndMember(t, chain);
    }
    // The whole statement (SET values and WHERE) goes to the database, which
    // takes so many input binds in one statement.
    if (!SQLQPBindsFit(*parameters)) {
        char text[200];
        snprintf(text, sizeof text,
                 "Statement needs %d input binds, more than the %d the RDBMS takes in one statement (setting "
                 "max_sql_input_binds)",
                 parameters->BindCount(), SQLQPMaxBinds());
        throw SQLException("QP060", 0, String(text));
    }
}

void SQLETQDBChange::TranslateSet(List<int32_t>& columns, pSQLRSSCValueExprList* values) {
    setCount = columns.Count();
    // An empty SET list is refused along with lists of different length, so the arrays below have
    // at least one entry.
    if (!values || values->Count() != setCount || setCount == 0)
        throw SQLExInvalidExecTree(String("an update whose column and value lists differ"));
    SQLQPTranslation t(&colIds, parameters.get(), translationMemory);
    t.layerAbove = 0;
    // Three parallel arrays, indexed by SET pair, keep the result for BuildSetList, which reads
    // them again at each opening.
    setColumns = static_cast<dbs_column**>(SQLQPAlloc(t, int32_t(sizeof(dbs_column*)) * setCount));
    setValues = static_cast<QPoperand**>(SQLQPAlloc(t, int32_t(sizeof(QPoperand*)) * setCount));
    setIncrements = static_cast<bool*>(SQLQPAlloc(t, int32_t(sizeof(bool)) * setCount));
    int32_t i = 0;
    int more = columns.First();
    for (int m = values->First(); m && more; m = values->Next(), more = columns.Next(), ++i) {
        const int32_t u = *columns.Current();
        // The range test stands first, since u comes from the request and is used as an index
        // right after.
        if (u < 0 || u >= schema->GetNumCols() || !schema->GetDictionaryColumn(u) ||
            schema->GetDictionaryColumn(u) == SQLSchemaRcdUtcColumn())
            throw SQLExInvalidExecTree(String("an update of a column the table does not have"));
        // One SET column gets one bind, so a column spread over several dictionary records, such
        // as a split or multi-language one, cannot be a target.
        if (!SQLQDBIsSingleRecord(SQLQDBColumnId{table, schema->GetDictionaryColumn(u), SQL_CID_COLUMN, 0}))
            throw SQLException("QP060", 0, String("Column ") + String(schema->GetDictionaryColumn(u)->name) +
                                               String(" cannot be set by the RDBMS"));
        dbs_column* target = schema->GetDictionaryColumn(u);
        QPoperand* o = SQLQPTranslateValue(*values->Current(), t);
        if (o) o = SetValue(o, target, setIncrements[i]);
        // The processor's update statement holds one input bind per SET
        // column, written "col=:n" or, as an increment, "col=col+:n": a value
        // computed from columns or by any other operator (c2 = c3 + 1, c * 2,
        // c - ?, a concatenation) has no such bind, so it is refused here,
        // as an untranslatable WHERE is.
        if (!o)
            throw SQLException("QP060", 0, String("Value expression contains expression that is not supported by the RDBMS"));
        setColumns[i] = target;
        setValues[i] = SQLQPBindValue(o);
        const bool bytes = target->type == DBS_T_STRING || target->type == DBS_T_TSTRING || target->type == DBS_T_RAW;
        // The width registered here lets a parameter's value be checked against the column when it
        // is bound; 0 means there is no width to check.
        parameters->SetAssigned(setValues[i], bytes ? target->size : 0);
        // A constant is already known, so it is cut, padded or refused once, during construction.
        if (bytes && (o->value.bind->bind_flags & QB_CONSTANT)) FitConstant(o->value.bind, target);
    }
}

// A text or byte constant assigned to a column of fewer bytes: the blanks
// of a text beyond the column are cut off; anything else would be lost and
// is refused (22001). Bytes fewer than a raw column's are followed by
// zero bytes up to its size, which the database is handed.
void SQLETQDBChange::FitConstant(QpBind* bind, const dbs_column* target) {
    QPoperand* v = bind->value;
    if (!v || v->kind != QP_STRING || !v->value.s || target->size <= 0) return;
    // A raw constant of 2 bytes for a column of 4: five zeroed bytes are allocated, 2 are copied
    // in, and the length becomes 4.
    if (target->type == DBS_T_RAW && bind->length < target->size) {
        auto* bytes = static_cast<char*>(mal_alloc(target->size + 1, MAL_BY_ID | MAL_ZERO, translationMemory));
        if (!bytes) throw std::bad_alloc();
        memcpy(bytes, v->value.s, size_t(bind->length > 0 ? bind->length : 0));
        v->value.s = bytes;
        bind->length = int16_t(target->size);
        return;
    }
    if (bind->length <= target->size) return;
    if (target->type == DBS_T_RAW) throw SQLExDEStringDataRightTruncation();
    // For a text column of 3 bytes, "ab" with three blanks (length 5) passes, as bytes 3 and 4 are
    // blank, and is cut to length 3; "abcd" is refused because of the "d".
    for (int32_t i = target->size; i < bind->length; i++)
        if (v->value.s[i] != ' ') throw SQLExDEStringDataRightTruncation();
    v->value.s[target->size] = 0;
    bind->length = int16_t(target->size);
}

// The database takes a value (a constant or a parameter) or the column
// itself plus a value: "c + v", "v + c", and "c - k" for a numeric constant
// k (the increment -k; a parameter cannot be negated before it is bound,
// and the increment adds its bind as it is). Anything else: NULL.
QPoperand* SQLETQDBChange::SetValue(QPoperand* o, const dbs_column* target, bool& increment) {
    increment = false;
    // A plain constant or parameter is assigned as it is, with increment left false.
    if (o->kind == QP_BINDVAR) return o;
    if (o->kind != QP_SUBEXPR || !o->value.sub) return nullptr;
    const QpSubexpr* sub = o->value.sub;
    // The reference must be to this very column of this table record, with no usage bit beyond the
    // column one; an aggregated or pseudo time reference does not count.
    auto isTarget = [&](const QPoperand* x) {
        return x && x->kind == QP_COLREF && x->value.colref->column == target && x->value.colref->table == table &&
               (x->value.colref->usage & ~SQL_CID_COLUMN) == 0;
    };
    auto isValue = [](const QPoperand* x) { return x && x->kind == QP_BINDVAR && x->value.bind->value; };
    QPoperand* v = nullptr;
    if (sub->oper == 150 && isTarget(sub->op[0]) && isValue(sub->op[1])) v = sub->op[1];
    else if (sub->oper == 150 && isTarget(sub->op[1]) && isValue(sub->op[0])) v = sub->op[0];
    else if (sub->oper == 151 && isTarget(sub->op[0]) && isValue(sub->op[1]) &&
             (sub->op[1]->value.bind->bind_flags & QB_CONSTANT)) {
        // The constant is negated in place: c - 5 becomes an increment by -5. INT32_MIN is refused
        // because its negation, 2147483648, does not fit in 32 bits.
        QPoperand* k = SQLQPBindValue(sub->op[1]);
        if (k->kind == QP_LONG && k->value.l != INT32_MIN) k->value.l = -k->value.l;
        else if (k->kind == QP_DOUBLE && k->value.d) k->value.d->value = -k->value.d->value;
        else return nullptr;
        v = sub->op[1];
    }
    if (!v) return nullptr;
    // the column's own type decides the bind: only numbers are added
    if (target->type < DBS_T_CHAR || target->type > DBS_T_DOUBLE) return nullptr;
    increment = true;
    return v;
}

void SQLETQDBChange::BuildSetList() {
    // A delete has no SET list, so desc.set_list stays NULL.
    if (kind != DBS_OWNER_UPDATE) return;
    SQLQPTranslation t(&colIds, parameters.get(), translationMemory);
    auto* list = static_cast<qdb_bind_list*>(SQLQPAlloc(t, sizeof(qdb_bind_list)));
    list->descs = static_cast<qdb_input_bind*>(SQLQPAlloc(t, int32_t(sizeof(qdb_input_bind)) * setCount));
    // Exec calls this after binding and before each opening, so the input binds are made from the
    // operands as they stand then, including one that has just turned NULL.
    for (int32_t i = 0; i < setCount; ++i) {
        auto* ref = static_cast<QpColRef*>(SQLQPAlloc(t, sizeof(QpColRef)));
        ref->table = table;
        ref->column = setColumns[i];
        ref->usage = SQL_CID_COLUMN;
        QpBind b{};
        b.value = setValues[i];
        b.column = ref;
        b.bind_flags = QB_COLUMN;
        if (qdb_make_input_bind(&list->descs[i], &b) != 0) throw SQLExZDBError(dbs_errno ? dbs_errno : 215);
        // The flag makes the database add the value to the column instead of replacing it.
        if (setIncrements[i]) list->descs[i].bflags |= QDB_BF_INCREMENT;
    }
    list->count = setCount;
    desc.set_list = list;
}

int SQLETQDBChange::Prepare(SQLPrepareContext& context) {
    parameters->Prepare(&context);
    return -1;
}

void SQLETQDBChange::Attach(int32_t sessionId) {
    dbs_session* s = dbs_session_by_id(sessionId);
    // An unknown id is only logged here. The NULL session is stored, and the next Exec raises
    // QP999.
    if (!s)
        log_mesg(__FILE__, __LINE__, "SQL", 0x101, "%s::Prepare attach failed, session id invalid", className);
    desc.owner.session = s;
}

// Declared noreturn, which is why the callers below that have a result type need no return
// statement.
void SQLETQDBChange::Unexpected(const char* operation) {
    sql_internal_error(__FILE__, __LINE__, "Unexpected message %s::%s", className, operation);
}

// These calls belong to trees that produce rows; here each one ends in an internal error.
int32_t SQLETQDBChange::GetNumCols() { Unexpected("GetNumCols"); }
ColumnDescriptor* SQLETQDBChange::GetColumnDescriptor(int32_t) { Unexpected("GetColumnDescriptor"); }
SQLValueStore* SQLETQDBChange::GetValueStoreAddr(int32_t) { Unexpected("GetValueStoreAddr"); }
void SQLETQDBChange::SetBufferSize(int32_t) { Unexpected("SetBufferSize"); }
int SQLETQDBChange::Fetch() { Unexpected("Fetch"); }
int32_t SQLETQDBChange::SkipRows(int32_t) { Unexpected("SkipRows"); }
int SQLETQDBChange::Break() { Unexpected("Break"); }

int SQLETQDBChange::SetMaxRows(int32_t) {
    // reached only when the peer sends a row limit for a data-changing statement
    log_mesg(__FILE__, __LINE__, "SQL", 1, "Unexpected message %s::SetMaxRows", className);
    throw SQLException("QP511", 511, String("SetMaxRows of a data-changing statement"));
}

// stmt is passed by reference so that the call can clear it; Exec opens a new statement only when
// it finds NULL.
void SQLETQDBChange::CloseStatement() { SQLQDBCloseStatement(stmt, desc.mem_id); }

int32_t SQLETQDBChange::Exec() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.TraceOn(SQL_TRACE_EXEC)) {
        log << String("Parameters: ");
        parameters->Dump();
    }
    // A value that no longer fits its bind: the statement is closed, the
    // binds retyped and bound again (a second failure goes to the caller).
    bool reopen = false;
    const char* refusal = nullptr;
    // Declared outside the try block because refusal may point into its text after the handler has
    // ended.
    String state;
    try {
        reopen = parameters->BindAll();
    } catch (SQLExDEStringDataRightTruncation&) {
        refusal = "Binding results in \"string data right truncation\"";
    } catch (SQLExDEStringDataLengthMismatch&) {
        refusal = "Binding results in \"string data length mismatch\"";
    } catch (SQLException& e) {
        state = String("Binding results in SQLState ") + String(e.sqlstate);
        refusal = state.c_str();
    }
    if (refusal) {
        if (log.TraceOn(SQL_TRACE_EXEC)) {
            log << String(refusal);
            log.NewLine();
            log << String("Close DBS-SQL cursor; re-bind parameters");
            log.NewLine();
        }
        // Closing comes before retyping, since the open statement was made for the old types. If
        // the second BindAll throws, the next Exec starts without a statement.
        CloseStatement();
        parameters->RetypeAll();
        // The result is not needed: the statement is already closed and is opened anew below.
        parameters->BindAll();
    } else if (reopen && stmt) {
        // a value turned NULL or back: the statement binds it anew
        CloseStatement();
    }
    dbs_session* s = desc.owner.session;
    if (!s) throw SQLException("QP999", 518, String("Invalid session id"));
    if (!stmt) {
        // Opening is refused in a read-only session, and a transaction is started unless the
        // session's flags show one. The flag is set only after the start succeeds, so a failed
        // start is tried again by the next run.
        if (s->flags & DBS_SES_READONLY) throw SQLExZDBError(204);
        if (!(s->flags & DBS_SES_TRANS)) {
            if (dbs_transaction_action(s, D_START_TRANS) != 0) throw SQLExZDBError(dbs_errno ? dbs_errno : 215);
            s->flags |= DBS_SES_TRANS;
        }
        // The SET list has to be in desc before the statement is opened from it.
        BuildSetList();
        stmt = SQLQDBOpenStatement(kind, &desc.owner, s, desc.mem_id);
        if (!stmt) {
            if (log.TraceOn(SQL_TRACE_EXEC)) {
                log << String("dbs_sql_open_cursor() failed");
                log.NewLine();
            }
            throw SQLExZDBError(dbs_errno);
        }
        // Records the operand kinds the statement was opened with; the next BindAll compares
        // against them to decide on a reopening.
        parameters->MarkOpened();
    }
    // Set on each run, as SetTimeOut may have changed the deadline while the statement stayed
    // open.
    SQLQDBSetDeadline(stmt, deadline);
    int32_t rows = 0;
    // Cleared so that an earlier call's code is not taken for this one's; a failure that sets no
    // code is reported as 215.
    dbs_errno = 0;
    if (dbs_stmt_execute(stmt, 0, &rows) < 0) {
        // Finding no matching record is a normal outcome and counts as 0 rows.
        if (dbs_errno == DBS_E_NOREC) return 0;
        if (log.TraceOn(SQL_TRACE_EXEC)) {
            log << String(className) << String("::Exec() failed");
            log.NewLine();
        }
        throw SQLExZDBError(dbs_errno ? dbs_errno : 215);
    }
    return rows;
}

void SQLETQDBChange::Close() { CloseStatement(); }

void SQLETQDBChange::Print() {
    SQLLogger& log = *SQLLogger::Instance();
    if (!log.TraceOn(~0)) return;
    log << String(className) << String("(");
    log << String(")");
}

SQLETQDBUpdate::SQLETQDBUpdate(const char* tableName, int32_t compnr, List<int32_t>& columns,
                               pSQLRSSCValueExprList* values, SQLRSSCSearchCond* where)
    : SQLETQDBChange("SQLETQDBUpdate", tableName, compnr, DBS_OWNER_UPDATE) {
    // SET is translated before WHERE because the bind limit is checked at the end of
    // TranslateWhere and must cover both. If either throws, the base part is complete and its
    // destructor frees the memories.
    TranslateSet(columns, values);
    TranslateWhere(where);
    // Reached only when both translations succeeded, so a failure leaves the caller's objects
    // untouched.
    delete where;
    DeleteExprList(values);
    columns.Clear();
}

SQLETQDBDelete::SQLETQDBDelete(const char* tableName, int32_t compnr, SQLRSSCSearchCond* where)
    : SQLETQDBChange("SQLETQDBDelete", tableName, compnr, DBS_OWNER_DELETE) {
    TranslateWhere(where);
    // As in the update, the condition is deleted only once it has been translated.
    delete where;
}
