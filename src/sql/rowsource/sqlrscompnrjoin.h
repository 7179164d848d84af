// SQLRSCompnrJoin: a join whose right side reads the tables of the company
// that fixed columns of the left row name. The company-number parameters
// are bound from those columns before every execution of the right side,
// which stands in a cloner keyed by their values.
#pragma once

#include <memory>

#include "sql/rowsource/sqlrsjoin.h"

// The company-number parameters, shared by a join and its clones (the
// cloned right sides refer to them); freed with the last holder.
struct SQLCompnrParameters {
    SQLCompnrParameters() {}
    SQLCompnrParameters(const SQLCompnrParameters&) = delete;
    SQLCompnrParameters& operator=(const SQLCompnrParameters&) = delete;
    ~SQLCompnrParameters() {
        for (int more = list.First(); more; more = list.Next()) delete *list.Current();
    }
    List<SQLParameter*> list;
};

class SQLRSCompnrJoin : public SQLRSJoin {
public:
    // columnIds[i] is the left column that supplies parameter i.
    SQLRSCompnrJoin(int joinType, SQLRowSourcePtr left, SQLRowSourcePtr right, SQLSearchCondPtr condition,
                    const intList& columnIds, std::shared_ptr<SQLCompnrParameters> compnrParameters, int32_t setting);
    ~SQLRSCompnrJoin() override;

    int GetKind() override { return SQL_RS_COMPNR_JOIN; }
    SQLRowSourcePtr SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) override;
    SQLRowSourcePtr PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) override;
    SQLRowSourcePtr CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*&, int32_t&, pSQLRSSCSearchCondList*,
                                int& combined) override {
        combined = 0;
        return self;
    }

    intList& CompnrColumnIds() { return compnrColumnIds; }
    int32_t* Setting() { return &setting; }

protected:
    SQLRowSourcePtr DoClone(SQLCloneMap* map) override;
    void DoPrint() override;

private:
    // wrap: the right side still has to be put into its cloner.
    SQLRSCompnrJoin(int joinType, SQLRowSourcePtr left, SQLRowSourcePtr right, SQLSearchCondPtr condition,
                    const intList& columnIds, std::shared_ptr<SQLCompnrParameters> compnrParameters, int32_t setting,
                    bool wrap);
    static void PrintColumns(SQLRSJoin* join);

    intList compnrColumnIds;
    std::shared_ptr<SQLCompnrParameters> compnr;
    int32_t setting;  // handed to the cloner: one integer of its keys
};
