// The walk of a subquery held by an expression or condition: one level
// deeper, and its root leaves the row-source stack again afterwards.
#pragma once

class SQLRowSource;
class SQLVisitor;

void SQLAcceptSubquery(SQLRowSource* source, SQLVisitor& visitor);
