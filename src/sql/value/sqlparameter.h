// SQLParameter: a statement parameter, a slot for a value bound after the
// tree is built (the peer's values, a join's outer references, the
// text-content key). It holds the declared type, length and depth, the
// current value and a process-wide sequence number for traces.
#pragma once

#include <cstdint>

#include "sql/value/sqlvaluestore.h"

class SQLParameter {
public:
    SQLParameter();
    SQLParameter(const SQLParameter&) = delete;
    SQLParameter& operator=(const SQLParameter&) = delete;
    virtual void GetData(const char** data, uint32_t* length);
    virtual SQLValueStore* GetValueStore() { return &value; }
    virtual ~SQLParameter() {}

    void Declare(int type, int32_t length, int32_t depth);
    // Binds v to p: the type must be p's declared type (INTEGER also for a
    // REAL parameter, STRING also for ML_STRING) and the element count p's
    // depth; else SQLExInvalidParameterType and p is unchanged. A NULL is
    // always taken.
    static void CheckAndAssign(const SQLValueStore& v, SQLParameter& p);

    void SetInteger(int32_t v);
    void SetDouble(double v);
    void SetChar(char c);
    void SetRaw(uint32_t length, const void* bytes);
    void SetDate(int32_t v);
    void SetTimestamp(int64_t v);
    void SetIntervalDays(int32_t v);
    void SetIntervalSeconds(int64_t v);
    void SetNull();

    bool IsNull() const { return value.IsNull(); }
    bool HasValue() const { return hasValue != 0; }
    int32_t GetInt32() const { return value.GetInteger(); }
    int64_t GetInt64() const { return value.GetTimestamp(); }
    double GetDouble() const { return value.GetReal(); }
    int GetType() const { return type; }
    int32_t GetLength() const { return length; }
    int32_t GetDepth() const { return depth; }
    int32_t GetSequenceNumber() const { return sequence; }
    const SQLValueStore& Value() const { return value; }
    void Print() const;

private:
    void Require(int declared);  // SQLExInvalidParameterType unless type is declared

    int type;         // declared value type
    int32_t hasValue; // 1 after a non-NULL value was assigned
    int32_t length;   // of the current string or raw value, else the declared length
    int32_t depth;    // 1, or n elements
    SQLValueStore value;
    int32_t sequence;
};

class SQLIntegerParameter : public SQLParameter {
public:
    SQLIntegerParameter() { Declare(ZSQL_INTEGER, 0, 1); }
    void GetData(const char**, uint32_t*) override {}
    void SetValue(int32_t v) { SetInteger(v); }
};

class SQLLanguageParameter : public SQLIntegerParameter {};
