// The depth and row-source stack of SQLVisitor. Overflow comes from a tree
// too deep for the stack (a peer can send one): an invalid tree. Popping
// what is not there is the layer's own fault.
#include "sql/common/sqlvisitor.h"

#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"

void SQLVisitor::DecDepth() {
    if (depth <= 0) sql_internal_error(__FILE__, __LINE__, "Unexpected message SQLVisitor::DecDepth");
    depth--;
}

void SQLVisitor::Push(SQLRowSource* rs) {
    if (stackCount >= STACK_SIZE) throw SQLExInvalidExecTree(String("Row sources nested too deep"));
    stack[stackCount++] = rs;
}

void SQLVisitor::ReplaceTop(SQLRowSource* rs) {
    if (stackCount < 1) sql_internal_error(__FILE__, __LINE__, "Unexpected message SQLVisitor::ReplaceTop");
    stack[stackCount - 1] = rs;
}

void SQLVisitor::ReplaceTopTwo(SQLRowSource* rs) {
    if (stackCount < 2) sql_internal_error(__FILE__, __LINE__, "Unexpected message SQLVisitor::ReplaceTopTwo");
    stackCount--;
    stack[stackCount - 1] = rs;
}

void SQLVisitor::Pop() {
    if (stackCount < 1) sql_internal_error(__FILE__, __LINE__, "Unexpected message SQLVisitor::Pop");
    stackCount--;
}

SQLRowSource* SQLVisitor::StackEntry(int32_t i) const {
    if (i < 0 || i >= stackCount) sql_internal_error(__FILE__, __LINE__, "Unexpected message SQLVisitor::StackEntry");
    return stack[stackCount - 1 - i];
}
