// The native translation's interfaces: the column scope stack that column
// references resolve against, the database driver's factory of the nodes
// whose text is its dialect's (SQLRSNatStatementFactory), and the
// translation entry points of expressions, conditions and row sources.
// A translation yields a node or throws SQLExUnsupported with its reason;
// the merges decide what a refusal means.
#pragma once

#include <cstdint>
#include <string>

#include "sql/native/sqlnatnodes.h"

class SQLRSSCValueExpr;
class SQLRSSCSearchCond;
class SQLRowSource;
class SQLRSNatStatement;
class SQLRSSCWhenList;
struct WhenClause;
struct dbs_dd;

// The column scope stack (10 levels): each entry the native select
// expressions of one statement being built; count is the top's index.
class SQLNatTranslation {
public:
    enum { LEVELS = 10 };
    SQLNatTranslation() : count(-1) {}
    // SQLExUnsupported when all ten levels are taken.
    void Push(Array<SQLNatExprPtr>* expressions);
    void Pop() {
        assert(count >= 0);
        count--;
    }
    int32_t Count() const { return count; }
    // Element column of entry count + level, or NULL when that lies outside
    // the stack or the entry.
    SQLRSNatValueExpr* Resolve(int32_t column, int32_t level, SQLNatExprPtr* cell = nullptr) const;
    bool Inside(int32_t level) const { return count + level >= 0; }

private:
    Array<SQLNatExprPtr>* entries[LEVELS];
    int32_t count;
};

// The dialect of the database driver. Every operation fills result or
// throws SQLExUnsupported; operands are the layer's own nodes, translated
// through NatTranslateValueExpr / NatTranslateSearchCond.
class SQLRSNatStatementFactory {
public:
    virtual ~SQLRSNatStatementFactory() {}
    // The physical name of a shadow table (its driver dictionary); by
    // default its table's, NatTableName.
    virtual std::string ShadowTableName(const dbs_dd* shadow);
    virtual SQLRSNatDerivedTable* CreateDerivedTable() = 0;
    virtual SQLNatExprPtr CreateTextLiteral(const char* bytes, uint32_t length) = 0;
    virtual void CreateAdd(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* left, SQLRSSCValueExpr* right) = 0;
    virtual void CreateSubtract(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* left,
                                SQLRSSCValueExpr* right) = 0;
    virtual void CreateMultiply(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* left,
                                SQLRSSCValueExpr* right) = 0;
    virtual void CreateDivide(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* left,
                              SQLRSSCValueExpr* right) = 0;
    virtual void CreateConcatenate(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* left,
                                   SQLRSSCValueExpr* right) = 0;
    virtual void CreateModulo(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* left,
                              SQLRSSCValueExpr* right) = 0;
    virtual void CreateCast(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* operand, int type,
                            int32_t length, int fixed) = 0;
    virtual void CreateExtract(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* operand, int field) = 0;
    virtual void CreateFold(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* operand, int upper) = 0;
    virtual void CreateConvertTZ(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* timestamp,
                                 SQLRSSCValueExpr* sourceZone, SQLRSSCValueExpr* targetZone) = 0;
    virtual void CreateSubstr(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* string,
                              SQLRSSCValueExpr* start, SQLRSSCValueExpr* length) = 0;
    // CASE operand WHEN value THEN result ... ELSE elseExpr END (elseExpr
    // NULL: none); the clauses stay the layer's.
    virtual void CreateSimpleCase(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* operand,
                                  List<WhenClause*>& whens, SQLRSSCValueExpr* elseExpr) = 0;
    // CASE WHEN condition THEN result ... ELSE elseExpr END.
    virtual void CreateSearchedCase(SQLNatExprPtr& r, SQLNatTranslation& k, List<WhenClause*>& whens,
                                    SQLRSSCValueExpr* elseExpr) = 0;
    virtual void CreateCoalesce(SQLNatExprPtr& r, SQLNatTranslation& k, List<SQLRSSCValueExpr*>& arguments) = 0;
    // TRIM(spec character FROM source): spec SQLRSSCTrim::LEADING, TRAILING
    // or BOTH; character NULL: a blank.
    virtual void CreateTrim(SQLNatExprPtr& r, SQLNatTranslation& k, int spec, SQLRSSCValueExpr* character,
                            SQLRSSCValueExpr* source) = 0;
    // kind: 1 MIN, 2 MAX, 3 SUM, 4 AVG, 5 COUNT; distinct flag.
    virtual void CreateSetFunction(SQLNatExprPtr& r, SQLNatTranslation& k, int kind, int distinct,
                                   SQLRSSCValueExpr* argument) = 0;
    virtual SQLNatExprPtr CreateTimestampLiteral(uint32_t low, int32_t high) = 0;
    virtual SQLNatExprPtr CreateIntervalDaysLiteral(int32_t value) = 0;
    virtual SQLNatExprPtr CreateIntervalSecondsLiteral(int64_t value) = 0;
    virtual SQLNatExprPtr CreateRawLiteral(const void* bytes, uint32_t length) = 0;
    virtual SQLNatExprPtr CreateValueLiteral(const SQLValueStore& value) = 0;
    virtual SQLNatExprPtr CreateOuterColumnRef(int32_t level, int32_t column, const ColumnDescriptor& d) = 0;
    virtual SQLNatExprPtr CreateParameterRef(SQLParameter* parameter) = 0;
    virtual void CreateAnd(SQLNatCondPtr& r, SQLNatTranslation& k, List<SQLRSSCSearchCond*>& operands) = 0;
    virtual void CreateOr(SQLNatCondPtr& r, SQLNatTranslation& k, List<SQLRSSCSearchCond*>& operands) = 0;
    virtual void CreateNot(SQLNatCondPtr& r, SQLNatTranslation& k, SQLRSSCSearchCond* operand) = 0;
    virtual void CreateComparison(SQLNatCondPtr& r, SQLNatTranslation& k, int op, List<SQLRSSCValueExpr*>& left,
                                  List<SQLRSSCValueExpr*>& right) = 0;
    virtual void CreateBetween(SQLNatCondPtr& r, SQLNatTranslation& k, List<SQLRSSCValueExpr*>& value,
                               List<SQLRSSCValueExpr*>& low, List<SQLRSSCValueExpr*>& high) = 0;
    virtual void CreateInSet(SQLNatCondPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* value,
                             List<SQLRSSCValueExpr*>& set) = 0;
    virtual void CreateInSubquery(SQLNatCondPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* value,
                                  SQLRowSource* subquery) = 0;
    virtual void CreateLikeWithEscape(SQLNatCondPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* operand,
                                      SQLRSSCValueExpr* pattern, SQLRSSCValueExpr* escape) = 0;
    virtual void CreateLike(SQLNatCondPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* operand,
                            SQLRSSCValueExpr* pattern) = 0;
};

// The driver's factory, or NULL when none is installed (every construct
// that needs it is then refused).
SQLRSNatStatementFactory* getSQLRSNatStatementFactory();
// The driver installs its factory (NULL removes it); the old one is returned.
SQLRSNatStatementFactory* SQLRSNatSetStatementFactory(SQLRSNatStatementFactory* factory);
// The installed factory; SQLExUnsupported "No native SQL factory" without.
SQLRSNatStatementFactory& NatFactory();
// The physical name "%.8s%03d" of a dictionary's table.
std::string NatTableName(const dbs_dd* dd);
// The installed factory's name of a shadow table, the default without one.
std::string NatShadowTableName(const dbs_dd* shadow);

// The translations.
void NatTranslateValueExpr(SQLRSSCValueExpr* e, SQLNatExprPtr& result, SQLNatTranslation& k);
void NatTranslateSearchCond(SQLRSSCSearchCond* c, SQLNatCondPtr& result, SQLNatTranslation& k);
// SQLExUnsupported with reason when operand is a column reference that
// resolves to a split or compressed native node.
void NatCheckNotSplitOrCompressed(SQLRSSCValueExpr* operand, SQLNatTranslation& k, const char* reason);
// The multi-byte test of a descriptor.
bool NatIsMultiByte(const ColumnDescriptor& d);
// A row source as a native statement (owned by the caller), or NULL.
SQLRSNatStatement* NatCreateSubquery(SQLRowSource* rs, SQLNatTranslation& k);
