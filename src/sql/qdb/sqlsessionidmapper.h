// SQLSessionIdMapper: maps the session ids handed to a fetch's attach for
// an in-process driver set-up, and carries the statement id the fetch
// publishes for the driver server's event trace. It owns one object, which
// it deletes with itself. Nothing in this system makes one, so a fetch's
// mapper stays NULL.
#pragma once

#include <cstdint>

class SQLSessionIdMapperOwned {
public:
    virtual ~SQLSessionIdMapperOwned() {}
};

class SQLSessionIdMapper {
public:
    explicit SQLSessionIdMapper(SQLSessionIdMapperOwned* owned) : owned(owned), statementId(0) {}
    SQLSessionIdMapper(const SQLSessionIdMapper&) = delete;
    SQLSessionIdMapper& operator=(const SQLSessionIdMapper&) = delete;
    virtual ~SQLSessionIdMapper() { delete owned; }
    virtual int32_t MapSessionId(int32_t id) { return id; }
    int32_t StatementId() const { return statementId; }

private:
    SQLSessionIdMapperOwned* owned;
    int32_t statementId;
};
