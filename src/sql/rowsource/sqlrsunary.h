// SQLRSUnary: the body shared by the row sources with one child (filter,
// prepare, projection, hints): the owned child and the operations that
// every one of them passes to it unchanged unless it says otherwise.
#pragma once

#include "sql/exectree/sqlrowsource.h"

class SQLRSUnary : public SQLRowSource {
public:
    explicit SQLRSUnary(SQLRowSourcePtr child) : child(std::move(child)) {}

    void CollectOuterColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override {
        child->CollectOuterColumnRefs(level, mode, refs);
    }
    bool RejectsAllOnNullifiedCols(int32_t level, List<Interval<int>>& ranges) override {
        return child->RejectsAllOnNullifiedCols(level, ranges);
    }
    void ReplaceOuterColumnRefs(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override {
        child->ReplaceOuterColumnRefs(level, columns, parameters);
    }
    // Passes the information through: the child's mapping answers for the node.
    SQLRowSourcePtr SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) override;
    void OptimizeNode() override { child->OptimizeNode(); }
    void PushHints(SQLHints* hints) override { child->PushHints(hints); }
    bool RowSetIsPrepared() override { return child->RowSetIsPrepared(); }

    SQLRowSource* Child() const { return child.get(); }
    SQLRowSourcePtr* ChildSlot(int i) override { return i == 0 ? &child : nullptr; }

protected:
    int32_t DoGetNumCols() override { return child->GetNumCols(); }
    ColumnDescriptor* DoGetColumnDescriptor(int32_t i) override { return child->GetColumnDescriptor(i); }
    SQLValueStore* DoGetValueStoreAddr(int32_t i) override { return child->GetValueStoreAddr(i); }
    int DoSetMaxRows(int32_t n) override { return child->SetMaxRows(n); }
    void DoExec() override { child->Exec(); }
    int32_t DoSkipRows(int32_t n) override { return child->SkipRows(n); }
    int DoBreak() override { return child->Break(); }

    // The node takes its child out and lets itself (self) go: the child.
    SQLRowSourcePtr RemoveSelf(SQLRowSourcePtr self);
    // The child's Accept, then the node stands for it on the stack (the
    // caller visits its own conditions, expressions and Visit in between).
    void AcceptChild(SQLVisitor& visitor) { child->Accept(visitor); }
    void StandForChild(SQLVisitor& visitor) { visitor.ReplaceTop(this); }

    SQLRowSourcePtr child;
};
