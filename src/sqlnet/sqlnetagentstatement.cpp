// SQLNetAgentStatement: build, optimise, prepare and bind one statement.
#include "sqlnet/sqlnetagentstatement.h"

#include "sql/common/sqllogger.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sqlnet/sqlcreaterstree.h"
#include "sqlnet/sqlnetprotocol.h"

// Holds one statement's execution tree and parameter table from building to binding. The reader
// consumes the request and, while it builds the tree, registers parameters here through
// FindParameter and AddParameter. Optimize then swaps the tree for the one it returns, Prepare
// works on whichever tree is current, and BindParam reaches the parameters by id through the
// table, not through the tree.
SQLNetAgentStatement::SQLNetAgentStatement(int32_t k, SQLTokenString& request)
    : kind(k), parameters(new SQLParameterTable(20, HashIntKey, EqualIntKey)) {
    // A constructor that throws gets no destructor call, and the table's own release would not
    // delete the parameters its raw pointers name.
    try {
        tree = SQLCreateRSTree::Build(request, *this);
    } catch (...) {
        DeleteParameters();
        throw;
    }
}

SQLNetAgentStatement::~SQLNetAgentStatement() {
    // The tree goes before the parameters its nodes may refer to.
    tree.reset();
    DeleteParameters();
}

void SQLNetAgentStatement::DeleteParameters() {
    for (int more = parameters->First(); more; more = parameters->Next()) delete *parameters->Current();
    parameters.reset();
}

SQLParameter* SQLNetAgentStatement::FindParameter(int32_t id) {
    try {
        return *parameters->Find(id);
    } catch (const HashExNotExists&) {
        return nullptr;
    }
}

void SQLNetAgentStatement::AddParameter(int32_t id, SQLParameter* p) {
    try {
        parameters->Insert(id, p);
    } catch (...) {
        // Ownership passes with the call, so a failed insert must delete p here.
        delete p;
        throw;
    }
}

void SQLNetAgentStatement::Optimize() {
    bool trace = (SQLTraceFlags() & 0x102) != 0;
    if (trace) {
        *SQLLogger::Instance() << String("Execution tree before optimization:") << NewLine;
        tree->Print();
    }
    // The raw pointer keeps the root callable while its ownership moves into the argument.
    SQLExecTree* root = tree.get();
    tree = root->Optimize(std::move(tree));
    if (trace) {
        *SQLLogger::Instance() << String("Execution tree after optimization:") << NewLine;
        tree->Print();
    }
}

void SQLNetAgentStatement::Prepare(int32_t statementId) {
    // The context frees its level arrays when it goes, also on a throw.
    SQLPrepareContext context(kind, statementId, 1);
    tree->Prepare(context);
}

void SQLNetAgentStatement::BindParam(int32_t parameterId, const SQLValueStore& value) {
    SQLParameter* p = FindParameter(parameterId);
    if (!p)
        SQLNetProtocolError("sqlnetagentstatement", __LINE__,
                            "Unexpected ParamId %d in SQLNetAgentStatement::BindParam", parameterId);
    // Every element of an array is of the first one's type (or NULL): the
    // operators read the elements by the parameter's declared type.
    if (value.GetType() == ZSQL_ARRAY && value.GetLength() > 1) {
        // With elements INTEGER, NULL, STRING the loop throws at i = 2, before anything is
        // assigned.
        int first = value.GetElement(0).GetType();
        for (uint32_t i = 1; i < value.GetLength(); i++) {
            const SQLValueStore& e = value.GetElement(i);
            if (e.GetType() != first && !e.IsNull()) throw SQLExInvalidParameterType();
        }
    }
    SQLParameter::CheckAndAssign(value, *p);
}
