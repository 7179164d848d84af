// The native fetch: construction over a table's schema, the push-downs that
// merge into its statement, the delayed preparation of parameter slots and
// output buffers, execution through the driver's native statement (with
// one regeneration on a reprepare request), and the joining of raw column
// parts into values.
#include "sql/native/sqlnatfetch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_sql_caps.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/session/dbs_handle.h"
#include "dbs/session/dbs_session_ops.h"
#include "platform/vmc/vmc_init.h"
#include "sql/common/sqldict.h"
#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqllogger.h"
#include "sql/common/sqlsettings.h"
#include "sql/exectree/sqldbinstance.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/optimize/sqlsimplifyinfo.h"
#include "sql/rowsource/sqlrsgroupspec.h"
#include "sql/rowsource/sqlsortspec.h"
#include "sql/schema/sqlschema.h"
#include "sql/value/sqlparameter.h"
#include "sql/value/sqlvaluetype.h"

// Fetches start as a plain select over one table. The instance's abilities come from the settings,
// and the schema and the dictionary entry must both be found, or construction ends in an
// SQLExZDBError. A missing schema is turned into DBS_E_NO_DD here, so callers need to handle just
// that one exception type for a missing table.
SQLRSNatFetch::SQLRSNatFetch(const char* table, int32_t compnr) {
    dbInstance.reset(new SQLDatabaseInstance);
    SQLSettings* s = SQLSettings::Instance();
    dbInstance->SetCreatesJoins(s->JoinsSupported());
    dbInstance->SetAllowsComplexOuterJoinCond(1);
    dbInstance->SetSupportsFullJoin(s->FullJoinSupported());
    dbInstance->SetProperty4(s->NullPlacement());
    SQLSchema* schema = nullptr;
    try {
        schema = SQLSchemaCache::Get(table, compnr);
    } catch (SQLSchemaExNotExists&) {
        throw SQLExZDBError(DBS_E_NO_DD);
    }
    dbs_dd* dd = LookupDictionaryTable(table, compnr);
    if (!dd) {
        // The schema reference has not been handed to a statement yet, so it has to be given back
        // here before the throw. The fallback 215 keeps the exception from carrying a zero error
        // code when dbs_errno is not set.
        schema->Release();
        throw SQLExZDBError(dbs_errno ? dbs_errno : 215);
    }
    statement.reset(SQLRSNatStatement::CreateForTable(NatTableName(dd).c_str(), schema));
}

SQLRSNatFetch::~SQLRSNatFetch() {
    // Just the parameters that DelayedPrepare made are freed. bindList also holds the markers' own
    // parameters, which this fetch does not own, so it must not be walked here.
    for (int32_t i = 0; i < ownedParams.Count(); i++) delete *ownedParams.At(i);
}

SQLRowSourcePtr SQLRSNatFetch::DoClone(SQLCloneMap*) {
    SQLRSNatFetch* c = new SQLRSNatFetch;
    // The pointer takes the new node before anything is copied, so an exception from either copy
    // below still frees it. The clone gets the plan alone: session, bind list and buffers are not
    // carried over and come from its own attach, prepare and first execution.
    SQLRowSourcePtr p(c);
    c->dbInstance.reset(dbInstance->Clone());
    c->statement.reset(SQLRSNatStatement::Copy(statement.get()));
    c->tableCount = tableCount;
    return p;
}

bool SQLRSNatFetch::OperatesOnThisDBInstance(SQLDatabaseInstance* other) {
    // A missing instance counts as identity 0. A fetch with identity 0 then matches 0 alone, while
    // a fetch with another identity needs a non-zero partner that IsCompatible accepts.
    const int32_t otherId = other ? other->GetIdentity() : 0;
    if (dbInstance->GetIdentity()) return otherId != 0 && dbInstance->IsCompatible(dbInstance->GetIdentity(), otherId);
    return otherId == 0;
}

void SQLRSNatFetch::DoAttach(int32_t id) {
    dbs_session* s = dbs_session_by_id(id);
    if (!s) {
        Trace("RSFetch::Attach() failed");
        char b[24];
        snprintf(b, sizeof b, "%d", int(id));
        throw SQLException("QP999", 518, String("Invalid session id ") + String(b));
    }
    // Nothing is prepared here. The native statement is created for this session at the first
    // DoExec, so attaching has to come before executing.
    session = s;
    sessionId = id;
}

void SQLRSNatFetch::DoDetach() {
    // The native statement was created on the session that is being left, so it goes. Setting
    // mustPrepare makes the next DoExec prepare the text again, while delayedPrepared stays set:
    // the parameter slots and output buffers are reused, and building them twice would append
    // second entries to the bind and output lists.
    nativeStmt.reset();
    mustPrepare = 1;
}

int SQLRSNatFetch::DoPrepare(SQLPrepareContext& context) {
    // One store per select column, and at least one so that a statement without columns still has
    // an array.
    outputStores.reset(new SQLValueStore[statement->GetNumCols() > 0 ? statement->GetNumCols() : 1]);
    // The context is copied because outer references are resolved much later, when DelayedPrepare
    // runs inside the first DoExec.
    valueLevels.reset(new SQLPrepareContext(context));
    return 0;
}

void SQLRSNatFetch::Generate(StringPrinter& p, Array<SQLRSNatParamMarker*>* markers) {
    SQLRSNatGenContext c;
    SQLRSNatStatement::GenerateSQL(c, statement.get(), p);
    p.Terminate();
    // Markers are handed over in the order in which generation recorded them, and DelayedPrepare
    // builds the bind list in that same order. The pointers outlive the local generation context:
    // DelayedPrepare even keeps the address of a constant marker's value for later executions.
    if (markers)
        for (int32_t i = 0; i < c.parameters.Count(); i++) markers->Append(*c.parameters.At(i));
}

String SQLRSNatFetch::GenerateText() {
    StringPrinter p;
    Generate(p, nullptr);
    return String(p.Buffer());
}

void SQLRSNatFetch::ComputeStates() {
    // The text is generated just to collect its markers. State 1 means none of the kind was found,
    // 2 means at least one was, and 4 means not known yet. A failed generation leaves both at 4,
    // so the next question tries again.
    Array<SQLRSNatParamMarker*> markers;
    try {
        StringPrinter p;
        Generate(p, &markers);
    } catch (SQLException&) {
        return;  // both stay unknown: constant, not variable
    }
    paramState = 1;
    outerRefState = 1;
    for (int32_t i = 0; i < markers.Count(); i++) {
        SQLRSNatParamMarker* m = *markers.At(i);
        if (m->parameter) paramState = 2;
        if (m->IsOuterRef()) outerRefState = 2;
    }
}

bool SQLRSNatFetch::IsVariable(int32_t) {
    // The push-downs set the states back to 4 when they change the statement, and the answer is
    // then worked out on demand. Parameters do not count here: a statement with a parameter but no
    // outer reference is neither variable nor constant.
    if (outerRefState == 4 || paramState == 4) ComputeStates();
    return outerRefState == 2;
}

bool SQLRSNatFetch::IsConstant(int32_t) {
    if (outerRefState == 4 || paramState == 4) ComputeStates();
    // An unknown state that could not be resolved passes this test, since the comparison is with 2
    // and not with 1.
    return outerRefState != 2 && paramState != 2;
}

void SQLRSNatFetch::DelayedPrepare() {
    // Runs once, from the first DoExec. It turns the markers into bindList and the select elements
    // into outputDescs and outputBuffers, two lists that run in parallel and are given to the
    // driver together.
    Array<SQLRSNatParamMarker*> markers;
    {
        StringPrinter p;
        // The text itself is thrown away; PrepareText generates it again for the driver.
        Generate(p, &markers);
    }
    outerRefState = 1;
    paramState = 1;
    for (int32_t i = 0; i < markers.Count(); i++) {
        SQLRSNatParamMarker* m = *markers.At(i);
        if (m->parameter) {
            // A real parameter is bound directly and gets no entry in paramSources. That list
            // therefore runs parallel to ownedParams and not to bindList: for the markers
            // parameter, constant, parameter, bindList has three entries and the other two lists
            // have one.
            bindList.Append(m->parameter);
            paramState = 2;
            continue;
        }
        SQLParameter* p = new SQLParameter;
        ownedParams.Append(p);
        SQLValueStore* source = nullptr;
        if (m->IsConstant()) {
            // The address inside the marker is kept, so the marker has to live as long as this
            // fetch executes.
            source = &m->value;
            p->Declare(m->value.GetType(), 0, 1);
        } else {
            // outerLevel counts back from the current statement. With TopLevel() at 2, an
            // outerLevel of -1 gives entry 2, -3 gives entry 0, and -4 gives -1, which is refused
            // below like a level without stores or a column beyond the level's count.
            const int32_t entry = valueLevels ? valueLevels->TopLevel() + m->outerLevel + 1 : -1;
            SQLValueStore** stores = entry >= 0 ? valueLevels->LevelStores(entry) : nullptr;
            SQLRowSource* levelSource = entry >= 0 ? valueLevels->LevelSource(entry) : nullptr;
            if (!stores || !levelSource || m->columnIndex >= valueLevels->LevelCount(entry))
                throw SQLExInvalidExecTree(String("outer reference outside the statement's levels"));
            // The store's address is remembered, not its value, so that DoExec can pick up the
            // outer row that is current at each execution.
            source = stores[m->columnIndex];
            ColumnDescriptor* d = levelSource->GetColumnDescriptor(m->columnIndex);
            p->Declare(d->type, int32_t(d->length), d->depth);
            outerRefState = 2;
        }
        paramSources.Append(source);
        bindList.Append(p);
    }
    // Output buffers, per select element.
    const int mbUtfT = VMCread_mbstore() == 2;
    // A factor that is not positive is taken as 1, because part sizes are divided by it below.
    const int32_t factor = VMCdatabase_factor() > 0 ? VMCdatabase_factor() : 1;
    Array<int32_t> partOf;  // per buffer: the part-store index, or -1 for an output store
    int32_t i = 0;
    for (int ok = statement->selectList.First(); ok; ok = statement->selectList.Next(), i++) {
        SQLRSNatValueExprAlias* e = statement->selectList.Current()->Get();
        const ColumnDescriptor& own = *statement->GetColumnDescriptor(i);
        // A split or compressed column is read part by part into raw buffers, and
        // CopyDbmsDataToValueStores joins them. The branches here and there must use the same
        // number of part stores per element, in the same order, or later columns would read their
        // neighbours' data.
        if (e->IsSplitOrCompressed()) {
            dbs_column* r = e->GetDbsColumn();
            for (int32_t j = 0, n = NatChainLength(r); j < n; j++) {
                ColumnDescriptor d;
                const dbs_column& part = r[j];
                // String and raw parts are fetched as plain bytes, so that joining them involves
                // no conversion. Multi-byte parts get a text buffer: for a size of 30 and a factor
                // of 3 it is 11 when the store mode is 2, and otherwise 33, the three extra bytes
                // leaving room for a four-byte character that begins on the last declared byte.
                if (part.type == DBS_T_STRING || part.type == DBS_T_RAW)
                    d.Init("", ZSQL_RAW, uint32_t(part.size), 0, 1, own.nullable, 1);
                else if (part.type == DBS_T_TSTRING)
                    d.Init("", ZSQL_STRING, uint32_t(mbUtfT ? part.size / factor + 1 : part.size + 3), 1, 1,
                           own.nullable, 1);
                else
                    sql_internal_error(__FILE__, __LINE__, "Unexpected dbs type %d in SQLRSNatFetch::DelayedPrepare",
                                       int(part.type));
                outputDescs.Append(d);
                partOf.Append(partCount++);
            }
        } else if (e->IsMLFColRef()) {
            dbs_column* r = e->GetDbsColumn();
            // For each language there is a code buffer of five, followed by one text buffer per
            // physical part. A depth of 3 with two parts thus gives 3 * (1 + 2) = 9 buffers.
            // Without a dictionary column one text buffer of the descriptor's length is used.
            for (int32_t l = 0; l < own.depth; l++) {
                ColumnDescriptor code;
                code.Init("", ZSQL_STRING, 5, 0, 1, 2, 1);
                outputDescs.Append(code);
                partOf.Append(partCount++);
                for (int32_t j = 0, n = r ? NatChainLength(r) : 1; j < n; j++) {
                    ColumnDescriptor d;
                    d.Init("", ZSQL_STRING, uint32_t(r ? r[j].db_size : int16_t(own.length)), own.multiByte, 1, 2, 1);
                    outputDescs.Append(d);
                    partOf.Append(partCount++);
                }
            }
        } else if (e->IsMLOneLang() && e->GetColumnCount() >= 2) {
            // One language of a split multi-language column: a text buffer per part.
            dbs_column* r = e->GetDbsColumn();
            for (int32_t j = 0, n = e->GetColumnCount(); j < n; j++) {
                ColumnDescriptor d;
                d.Init("", ZSQL_STRING, uint32_t(r ? r[j].db_size : int16_t(own.length)), own.multiByte, 1, 2, 1);
                outputDescs.Append(d);
                partOf.Append(partCount++);
            }
        } else {
            outputDescs.Append(own);
            // A negative entry marks an output store and carries its column: column 0 becomes -1
            // and column 2 becomes -3, which the loop below turns back with -1 - (-3) = 2. Such a
            // column is written by the driver straight into its final store.
            partOf.Append(-1 - i);
        }
    }
    // The part stores are allocated after the count is final, because outputBuffers keeps
    // addresses into the array. Hence the detour through indexes in partOf.
    partStores.reset(new SQLValueStore[partCount > 0 ? partCount : 1]);
    for (int32_t b = 0; b < partOf.Count(); b++) {
        const int32_t w = *partOf.At(b);
        outputBuffers.Append(w >= 0 ? &partStores[w] : &outputStores[-1 - w]);
    }
    delayedPrepared = 1;
}

void SQLRSNatFetch::PrepareText() {
    StringPrinter p;
    Generate(p, nullptr);
    if (dbs_log_on(DBS_LOG_SQL)) dbs_log_printf("\nSQL> %s", p.Buffer());
    // The native statement is made on first use and then kept for later texts until DoDetach drops
    // it.
    if (!nativeStmt) nativeStmt.reset(SQLRSNatStmt::CreateStmt(session));
    nativeStmt->Prepare(p.Buffer());
}

void SQLRSNatFetch::DoExec() {
    // A transaction has to be open on the session before anything is prepared or executed.
    if (dbs_ensure_transaction(sessionId) < 0) throw SQLExZDBError(dbs_errno);
    // Preparation waits until here, so push-downs made before the first execution are part of the
    // text. After a detach just the text is prepared again.
    if (mustPrepare) {
        if (!delayedPrepared) DelayedPrepare();
        PrepareText();
        mustPrepare = 0;
    }
    // Outer references may have new values since the last execution, so the owned parameters are
    // refilled from their sources before binding. Directly bound parameters need no copy.
    if (bindList.Count()) {
        for (int32_t i = 0; i < ownedParams.Count(); i++)
            SQLParameter::CheckAndAssign(**paramSources.At(i), **ownedParams.At(i));
        nativeStmt->BindParameters(bindList);
    }
    nativeStmt->DefineOutput(outputDescs, outputBuffers);
    try {
        nativeStmt->Execute();
    } catch (SQLExReprepareRequested&) {
        // The text is generated afresh and bound again, since the earlier binding belonged to the
        // previous preparation. bindList is not rebuilt, so the new text must need the same
        // parameters in the same order. A second reprepare request is thrown from inside this
        // handler and reaches the caller.
        StringPrinter p;
        Generate(p, nullptr);
        nativeStmt->Prepare(p.Buffer());
        nativeStmt->BindParameters(bindList);
        nativeStmt->Execute();
    }
}

int SQLRSNatFetch::DoFetch() {
    Trace("RSFetch::Fetch()");
    // Without a native statement, before the first execution or after a detach, the answer is 0,
    // as for no row.
    if (!nativeStmt) return 0;
    int r = nativeStmt->Fetch();
    // A result of 1 means a row, and then the raw parts are joined. Other results are passed on
    // without touching the part stores.
    if (r == 1) CopyDbmsDataToValueStores();
    return r;
}

int SQLRSNatFetch::DoBreak() {
    // There is nothing to break until a text has been prepared on the current native statement.
    if (!mustPrepare && nativeStmt) nativeStmt->Break();
    return 0;
}

namespace {

uint32_t BigEndian(const unsigned char* p, int n) {
    uint32_t v = 0;
    // The shifts make the result independent of the host's byte order: the bytes 00 00 01 02 give
    // 258. With more than four bytes the leading ones would be shifted out.
    for (int i = 0; i < n; i++) v = v << 8 | p[i];
    return v;
}

}  // namespace

// One element of a compressed or binary column from its bytes.
void NatDecodeElement(SQLValueStore& out, int type, const unsigned char* p, uint32_t size) {
    // size matters for text and raw data alone. The numeric cases read their fixed width of 1, 2,
    // 4 or 8 bytes whatever size says, so the caller must provide that many.
    switch (type) {
    case DBS_T_CHAR: out.SetInteger(int8_t(p[0])); break;
    // The narrowing cast restores the sign: the bytes FF FE are read as 65534 and become -2.
    case DBS_T_SHORT: out.SetInteger(int16_t(BigEndian(p, 2))); break;
    case DBS_T_LONG: out.SetInteger(int32_t(BigEndian(p, 4))); break;
    case DBS_T_FLOAT: {
        float f;
        // memcpy is used because an element inside an array need not be aligned. Unlike the
        // integers, the floating-point bytes are taken in the host's order.
        memcpy(&f, p, 4);
        out.SetReal(f);
        break;
    }
    case DBS_T_DOUBLE: {
        double d;
        memcpy(&d, p, 8);
        out.SetReal(d);
        break;
    }
    case DBS_T_STRING:
    case DBS_T_TSTRING: out.SetString(size, reinterpret_cast<const char*>(p)); break;
    case DBS_T_DATE: out.SetDate(int32_t(BigEndian(p, 4))); break;
    case DBS_T_RAW: out.SetRaw(size, p); break;
    case DBS_T_TIME: out.SetTimestamp(int32_t(BigEndian(p, 4))); break;
    default: sql_internal_error(__FILE__, __LINE__, "Unexpected type %d in SQLRSNatFetch::CopyDbmsDataToValueStores", type);
    }
}

namespace {

// Blanks appended up to n bytes of text.
void PadTo(SQLValueStore& v, uint32_t n) {
    // The comparison also keeps the unsigned difference from wrapping when the text is already
    // longer than n.
    if (v.GetLength() < n) v.PadWithBlanks(n - v.GetLength());
}

// A fixed text brought to n display positions: cut after the characters
// that fill them (a 4-byte character with a second byte of 0xC0 or more
// takes two), then blanks for the positions still missing.
void CutToPositions(SQLValueStore& v, uint32_t n) {
    const bool ml = v.GetType() == ZSQL_ML_STRING;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(ml ? v.GetMLText() : v.GetString());
    const uint32_t length = v.GetLength();
    uint32_t at = 0, width = 0;
    while (at < length) {
        // A lead byte of 155 counts as a wide character when all four bytes are there; a broken
        // one at the end is counted byte by byte.
        const bool wide = p[at] == 155 && at + 3 < length;
        const uint32_t w = wide && p[at + 1] >= 0xC0 ? 2 : 1;
        // A character that would overshoot is left out whole. With n = 4 and the text abc followed
        // by a double-width character, the width is 3 and 3 + 2 exceeds 4, so the text is cut
        // after three bytes and gets one blank.
        if (width + w > n) break;
        width += w;
        at += wide ? 4 : 1;
    }
    v.SetLength(at);
    if (width < n) v.PadWithBlanks(n - width);
}

}  // namespace

void SQLRSNatFetch::CopyDbmsDataToValueStores() {
    // The cursor into partStores, moved in the order in which DelayedPrepare laid the buffers out.
    int32_t part = 0;
    int32_t i = 0;
    const bool utfT = VMCread_mbstore() == 2;
    const bool useLength = SQLSettings::Instance()->UseColumnLengthForStrings() != 0;
    for (int ok = statement->selectList.First(); ok; ok = statement->selectList.Next(), i++) {
        SQLRSNatValueExprAlias* e = statement->selectList.Current()->Get();
        const ColumnDescriptor& d = *statement->GetColumnDescriptor(i);
        SQLValueStore& out = outputStores[i];
        const bool mbFixedUtfT = utfT && d.lengthKind != 3;  // the multi-byte test is the column's
        if (e->IsSplitOrCompressed() || (e->IsMLOneLang() && e->GetColumnCount() >= 2)) {
            dbs_column* r = e->GetDbsColumn();
            const int32_t n = NatChainLength(r);
            SQLValueStore* parts = &partStores[part];
            // The cursor moves on before anything else, so that the early exits below for NULL
            // values leave it at the next element's first part.
            part += n;
            bool null = parts[0].IsNull();
            String bytes;
            uint32_t total = 0;
            // One NULL part makes the whole value NULL. The loop then stops early, and total is
            // meaningful just for a value that is not NULL.
            for (int32_t j = 0; j < n && !null; j++) {
                if (parts[j].IsNull()) null = true;
                total += parts[j].GetLength();
            }
            if (r->flags & (DBS_COL_COMPR | DBS_COL_BIN)) {
                const int32_t depth = d.depth;
                if (null) {
                    // A NULL array column becomes an array of NULL elements, so indexing it still
                    // finds the declared number of elements.
                    if (depth >= 2) {
                        out.SetArray(uint32_t(depth));
                        for (int32_t k = 0; k < depth; k++) out.GetElement(uint32_t(k)).SetNull();
                    } else {
                        out.SetType(d.type);
                        out.SetNull();
                    }
                    continue;
                }
                std::unique_ptr<unsigned char[]> all(new unsigned char[total + 1]);
                uint32_t at = 0;
                for (int32_t j = 0; j < n; j++) {
                    memcpy(all.get() + at, parts[j].GetBytes(), parts[j].GetLength());
                    at += parts[j].GetLength();
                }
                // A compressed column's own type describes its packed form, so the element type is
                // used when one is given.
                const int type = (r->flags & DBS_COL_COMPR) && r->el_type ? r->el_type : r->type;
                // Without an element size the bytes are divided evenly: 24 bytes at a depth of 6
                // give 4 per element.
                const uint32_t size = depth >= 2 ? uint32_t(r->elem > 0 ? r->elem : int16_t(total / uint32_t(depth)))
                                                 : total;
                if (depth >= 2) {
                    out.SetArray(uint32_t(depth));
                    for (int32_t k = 0; k < depth; k++) {
                        // An element that the fetched bytes do not cover completely becomes NULL.
                        // With a size of 4 and 10 bytes in total, the third element would need 12.
                        if ((k + 1) * size > total) {
                            out.GetElement(uint32_t(k)).SetNull();
                            continue;
                        }
                        NatDecodeElement(out.GetElement(uint32_t(k)), type, all.get() + k * size, size);
                    }
                } else {
                    NatDecodeElement(out, type, all.get(), size);
                }
                continue;
            }
            // A split text column.
            if (null) {
                out.SetType(ZSQL_STRING);
                out.SetNull();
                continue;
            }
            const uint32_t t = d.length;
            out.SetString(0, "");
            // In these modes the parts are joined as they arrive, without filling up short ones.
            // The environment variable works by being set, whatever its value. In store mode 2 the
            // length is checked before a part is added, so the last part may run past t.
            if (utfT || getenv("DBMS_USES_VARCHAR")) {
                for (int32_t j = 0; j < n && (utfT ? out.GetLength() < t : true); j++)
                    out.AppendBytes(parts[j].GetString(), parts[j].GetLength());
                if (utfT && !useLength) PadTo(out, t);
            } else {
                for (int32_t j = 0; j < n && out.GetLength() < t; j++) {
                    const uint32_t declared = uint32_t(r[j].size);
                    // A part normally gives at most its declared size. If that is 10, a four-byte
                    // character begins at offset 8 and the part holds 12 bytes or more, the take
                    // grows to 12 so the character is not split.
                    uint32_t take = parts[j].GetLength() < declared ? parts[j].GetLength() : declared;
                    const char* b = parts[j].GetString();
                    // a four-byte character that begins before the declared size is taken whole
                    for (uint32_t q = 0; q < take; q++)
                        if (uint8_t(b[q]) == 155 && q + 4 > take && q + 4 <= parts[j].GetLength()) take = q + 4;
                    if (take > t - out.GetLength()) take = t - out.GetLength();
                    out.AppendBytes(b, take);
                    // A short part is filled up so that the next one begins at its proper offset:
                    // 15 bytes of a part declared as 20 get five blanks. The minimum keeps the
                    // filling within the column's length.
                    if (take < declared) PadTo(out, std::min(t, out.GetLength() + (declared - take)));
                    // A part without the continuation flag is the last one.
                    if (!(r[j].flags & DBS_COL_CONT)) break;
                }
            }
            continue;
        }
        if (e->IsMLFColRef()) {
            dbs_column* r = e->GetDbsColumn();
            // This has to be the same part count that DelayedPrepare used for the column, as the
            // cursor steps over one code and m texts per language.
            const int32_t m = r ? NatChainLength(r) : 1;
            out.SetArray(uint32_t(d.depth));
            for (int32_t l = 0; l < d.depth; l++) {
                SQLValueStore& code = partStores[part++];
                SQLValueStore* values = &partStores[part];
                part += m;
                SQLValueStore& el = out.GetElement(uint32_t(l));
                // The code decides whether the language is there: without it the element is a NULL
                // multi-language text, whatever the text buffers hold.
                if (code.IsNull()) {
                    el.SetType(ZSQL_ML_STRING);
                    el.SetNull();
                    continue;
                }
                // Five bytes of code and a terminator; the zeros also end a shorter code. Where
                // the database has fixed characters, a two-letter code is then filled with three
                // blanks.
                char lang[6] = {0};
                memcpy(lang, code.GetString(), code.GetLength() < 5 ? code.GetLength() : 5);
                if (dbs_cap_yes_no(dbs_desc, DBS_YN_FIXED_CHAR))
                    for (int k = int(strlen(lang)); k < 5; k++) lang[k] = ' ';
                String text(values[0].IsNull() ? "" : values[0].GetString());
                // A language whose first text part is NULL still yields an element with its code
                // and an empty text, not a NULL. Further NULL parts add nothing.
                el.SetMLString(lang, values[0].IsNull() ? "" : values[0].GetString(),
                               values[0].IsNull() ? 0 : values[0].GetLength());
                for (int32_t j = 1; j < m; j++)
                    if (!values[j].IsNull()) el.AppendBytes(values[j].GetString(), values[j].GetLength());
                // Texts joined from several parts, and multi-byte ones in store mode 2, are filled
                // up to the declared length. With column lengths in use this is left to the last
                // pass below.
                if (!useLength && (m > 1 || (mbFixedUtfT && d.multiByte)))
                    if (el.GetLength() < d.length) el.PadMLWithBlanks(d.length - el.GetLength());
            }
            continue;
        }
        // Any other column was written by the driver directly.
        if (!useLength && mbFixedUtfT && d.type == ZSQL_STRING && d.multiByte && !out.IsNull()) PadTo(out, d.length);
    }
    // Without the setting the values are final here. With it, lengths mean display positions, and
    // the texts are adjusted in a second pass over the joined values.
    if (!useLength) return;
    // Fixed texts to their declared length in display positions.
    const bool fixedChar = dbs_cap_yes_no(dbs_desc, DBS_YN_FIXED_CHAR) != 0;
    i = 0;
    for (int ok = statement->selectList.First(); ok; ok = statement->selectList.Next(), i++) {
        const ColumnDescriptor& d = *statement->GetColumnDescriptor(i);
        // Columns that are not text, or whose length kind is 3, keep the length they were fetched
        // with.
        if ((d.type != ZSQL_STRING && d.type != ZSQL_ML_STRING) || d.lengthKind == 3) continue;
        // The pass is needed where the database has fixed characters, or for multi-byte columns
        // outside store mode 2.
        if (!fixedChar && !(d.multiByte && !utfT)) continue;
        SQLValueStore& out = outputStores[i];
        // An array is adjusted element by element, a single value as an array of one.
        const uint32_t n = out.GetType() == ZSQL_ARRAY ? uint32_t(d.depth) : 1;
        for (uint32_t k = 0; k < n; k++) {
            SQLValueStore& v = out.GetType() == ZSQL_ARRAY ? out.GetElement(k) : out;
            if (v.IsNull() || !(v.GetType() & ZSQL_STRING_FAMILY)) continue;
            if (utfT) v.PadToWidth(d.length);
            else CutToPositions(v, d.length);
        }
    }
}

SQLRowSourcePtr SQLRSNatFetch::PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) {
    Own(self);
    std::unique_ptr<SQLRSSCSearchCond> translated, remaining;
    // The merge takes over the condition. What it could not merge comes back in remaining and is
    // passed to the caller, who has to keep it above this fetch; what it leaves in translated is
    // destroyed on return.
    SQLRSNatStatement::MergeFilter(statement.get(), condition.release(), translated, remaining, nullptr, nullptr);
    rest = std::move(remaining);
    // A merged condition may bring parameters or outer references with it, so both answers have to
    // be worked out again.
    outerRefState = paramState = 4;
    return self;
}

SQLRowSourcePtr SQLRSNatFetch::PullFilter(SQLRowSourcePtr self, SQLSearchCondPtr& condition) {
    // The statement gives none of its merged conditions back: the caller gets an empty condition
    // and the fetch unchanged.
    condition.reset();
    return self;
}

SQLRowSourcePtr SQLRSNatFetch::PullNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& condition) {
    columns = nullptr;
    condition.reset();
    return self;
}

SQLRowSourcePtr SQLRSNatFetch::SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) {
    Own(self);
    SQLLogger& log = *SQLLogger::Instance();
    if (log.TraceOn(SQL_TRACE_SIMPLIFY)) {
        log << String("[") << static_cast<int>(SequenceId()) << String("]") << String("SQLRSNatFetch::SimplifyTree: ");
        if (info) info->Print();
        else log << NewLine;
    }
    // The information goes to the first entry of the FROM list, if there is one.
    if (statement->from && statement->from->First()) statement->from->Current()->Get()->SimplifyTree(info);
    return self;
}

int SQLRSNatFetch::PushSort(SQLSortSpecList* specs, int& placement) {
    const int32_t nulls = dbInstance->GetProperty4();
    // 4 accepts whatever placement of NULLs the database has; another value must agree with it. On
    // refusal the result is 0 and the specs stay with the caller.
    if (placement != 4 && placement != nulls) return 0;
    SQLRSNatStatement::MergeSort(statement.get(), *specs);
    // Once merged, the specs belong to this method, and the caller learns the placement that
    // really applies.
    delete specs;
    placement = nulls;
    return 1;
}

SQLRowSourcePtr SQLRSNatFetch::PushGroup(SQLRowSourcePtr self, SQLGroupColumns* columns, SQLGroupSpecList* specs,
                                         int& accepted) {
    Own(self);
    accepted = SQLRSNatStatement::MergeGroup(statement.get(), *columns, *specs);
    // The lists are deleted just on acceptance. After a refusal they are still the caller's, who
    // has to group above this fetch.
    if (accepted) {
        delete columns;
        delete specs;
        outerRefState = paramState = 4;
    }
    return self;
}

SQLRowSourcePtr SQLRSNatFetch::PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) {
    Own(self);
    outerRefState = paramState = 4;
    // When the statement can take the whole projection, nothing is left to do. Otherwise the fetch
    // is merely narrowed to the columns the expressions read.
    if (SQLRSNatStatement::MergeProject(statement.get(), list, distinct, nullptr, nullptr)) return self;
    // The projection stays above: only the columns it uses are kept.
    const int32_t n = statement->GetNumCols();
    Array<int> flags;
    for (int32_t i = 0; i < n; i++) flags.Append(0);
    bool any = false;
    for (int ok = list.First(); ok; ok = list.Next()) {
        List<SQLRSSCColumnRef*> refs;
        // Mode 1 at level 0 gathers the references to this fetch's own row and leaves out those to
        // outer levels.
        list.Current()->Get()->CollectColumnRefs(0, 1, refs);
        for (int r = refs.First(); r; r = refs.Next()) {
            const int32_t c = (*refs.Current())->GetColumnIndex();
            if (c >= 0 && c < n) *flags.At(c) = 1, any = true;
        }
    }
    // A projection of constants reads no column, but a select list cannot be empty, so the first
    // column is kept.
    if (!any && n > 0) *flags.At(0) = 1;
    Array<int32_t> kept;
    const bool removed = SQLRSNatStatement::RemoveColumns(statement.get(), flags) != 0;
    // If the removal was refused, the statement still has its full width and so does the new list.
    for (int32_t i = 0; i < n; i++)
        if (!removed || *flags.At(i)) kept.Append(i);
    list.Clear();
    // The list now describes what the fetch delivers, in the numbering after the removal: if
    // columns 1 and 3 of five are kept, it holds references to columns 0 and 1.
    for (int32_t k = 0; k < kept.Count(); k++)
        list.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(*statement->GetColumnDescriptor(k), k, 0)));
    distinct = 0;
    return self;
}

SQLRowSourcePtr SQLRSNatFetch::CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& instance, int32_t& tables,
                                           pSQLRSSCSearchCondList*, int& combined) {
    // The caller receives its own copy of the instance and has to free it.
    instance = dbInstance->Clone();
    tables = tableCount;
    combined = 1;
    return self;
}

SQLRowSourcePtr SQLRSNatFetch::CreateLeftOuterJoin(SQLRowSourcePtr self, int joinType, SQLRSFetch* other,
                                                   SQLRSSCSearchCond* condition, int& created) {
    // created stays 0 on both refusals, when the other side is not a native fetch and when the
    // merge declines. The other fetch and the condition then still belong to the caller.
    created = 0;
    SQLRSNatFetch* right = dynamic_cast<SQLRSNatFetch*>(other);
    if (!right) return self;
    if (!SQLRSNatStatement::MergeJoin(statement.get(), joinType, right->statement.get(), condition, nullptr))
        return self;
    // The count is read before the right-hand fetch is deleted. On success this fetch has absorbed
    // both the other fetch and the condition, and the caller must not use them again.
    tableCount += right->tableCount;
    delete condition;
    delete right;
    created = 1;
    outerRefState = paramState = 4;
    return self;
}

SQLRowSourcePtr SQLRSNatFetch::CreateJoin(SQLRowSourcePtr self, int joinType, SQLRowSource* other,
                                          SQLRSSCSearchCond* condition, int& created) {
    return OfferJoinToOther(std::move(self), joinType, other, condition, created);
}

SQLRowSourcePtr SQLRSNatFetch::CreateConstLeftOuterJoin(SQLRowSourcePtr self, SQLRSSCSearchCond* condition) {
    Own(self);
    try {
        SQLRSNatStatement::MergeConstLeftOuterJoin(statement.get(), condition, nullptr);
    } catch (SQLExUnsupported&) {
        // the statement is as it was: the join stays above it
        return SQLRowSource::CreateConstLeftOuterJoin(std::move(self), condition);
    }
    // The condition is freed after the merge has succeeded, because the fallback above still needs
    // it.
    delete condition;
    tableCount++;
    outerRefState = paramState = 4;
    return self;
}

SQLRowSource* SQLRSNatFetch::CreateUnionWithFetch(SQLRSFetch* other, int all) {
    SQLRSNatFetch* right = dynamic_cast<SQLRSNatFetch*>(other);
    // NULL means that no union was made and both fetches remain with the caller. On success this
    // fetch stands for the union and the right-hand one is deleted.
    if (!right || !SQLRSNatStatement::MergeUnion(statement.get(), all, right->statement.get())) return nullptr;
    delete right;
    outerRefState = paramState = 4;
    return this;
}

void SQLRSNatFetch::DoPrint() {
    SQLLogger& log = *SQLLogger::Instance();
    log << String("SQLRSNatFetch(");
    log.NewLine();
    log.Indent();
    log << String("statement: \"");
    {
        LoggerPrinter p;
        SQLRSNatGenContext c;
        SQLRSNatStatement::GenerateSQL(c, statement.get(), p);
    }
    log << String("\"");
    log.NewLine();
    log << String("parameters:");
    log.NewLine();
    log.Indent();
    // The text is generated a second time to list its markers. Should that fail, the list stays
    // empty and printing goes on.
    Array<SQLRSNatParamMarker*> markers;
    try {
        StringPrinter p;
        Generate(p, &markers);
    } catch (SQLException&) {
    }
    for (int32_t i = 0; i < markers.Count(); i++) {
        SQLRSNatParamMarker* m = *markers.At(i);
        log << int(i + 1) << String(": ");
        // The same three kinds that DelayedPrepare tells apart: a parameter, a constant, or a
        // column of an outer level.
        if (m->parameter) {
            m->parameter->Print();
        } else if (m->IsConstant()) {
            log << String("Constant: ");
            m->value.Print();
        } else {
            log << String("Outer reference: (") << int(m->outerLevel) << String(",") << int(m->columnIndex)
                << String(")");
        }
        log.NewLine();
    }
    log.Unindent();
    log << String("column descriptors:");
    log.NewLine();
    log.Indent();
    for (int32_t i = 0; i < statement->GetNumCols(); i++) {
        log << *statement->GetColumnDescriptor(i);
        log.NewLine();
    }
    log.Unindent();
    log.Unindent();
    log << String(")");
}
