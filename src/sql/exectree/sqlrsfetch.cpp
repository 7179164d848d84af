// The walk of a fetch leaf.
#include "sql/exectree/sqlrsfetch.h"

#include "sql/common/sqlvisitor.h"

void SQLRSFetch::AcceptChildren(SQLVisitor& visitor) {
    visitor.Visit(this);
    visitor.Push(this);
}

SQLRowSourcePtr SQLRSFetch::OfferJoinToOther(SQLRowSourcePtr self, int joinType, SQLRowSource* other,
                                             SQLRSSCSearchCond* condition, int& created) {
    Own(self);
    created = 0;
    SQLRowSourcePtr otherPtr(other);  // held by the caller: given back unless merged
    SQLRowSourcePtr result = other->CreateLeftOuterJoin(std::move(otherPtr), joinType, this, condition, created);
    if (created) {
        self.release();  // merged into the other fetch, which deleted it
        return result;
    }
    result.release();
    return self;
}
