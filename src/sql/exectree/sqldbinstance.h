// SQLDatabaseInstance: which database a fetch reads, with the properties
// that decide which joins and unions can be handed to it. Also the base's
// two small utilities: a set of value types and a fixed stack of ten ints.
#pragma once

#include <cstdint>

class SQLDatabaseInstance {
public:
    SQLDatabaseInstance() : identity(0), property1(0), property2(0), property3(0), property4(0) {}
    explicit SQLDatabaseInstance(int32_t identity)
        : identity(identity), property1(0), property2(0), property3(0), property4(0) {}
    SQLDatabaseInstance(const SQLDatabaseInstance&) = delete;
    SQLDatabaseInstance& operator=(const SQLDatabaseInstance&) = delete;
    virtual ~SQLDatabaseInstance() {}

    virtual void SetCreatesJoins(int32_t v) { property1 = v; }
    virtual void SetAllowsComplexOuterJoinCond(int32_t v) { property2 = v; }
    virtual void SetSupportsFullJoin(int32_t v) { property3 = v; }
    virtual void SetProperty4(int32_t v) { property4 = v; }
    virtual int IsCompatible(int32_t, int32_t) { return 1; }
    // MAX_TABLES_JOINED of the driver; 0 or less: no maximum.
    virtual int32_t GetMaxTablesJoined();
    virtual int32_t CreatesJoins() { return property1; }
    virtual int32_t AllowsComplexOuterJoinCond() { return property2; }
    virtual int32_t SupportsFullJoin() { return property3; }
    virtual int32_t GetProperty4() { return property4; }  // NULL placement of sorts: 1 before, 2 after
    virtual int32_t GetIdentity() { return identity; }
    // Identity and properties 1 to 3; property 4 is not copied.
    virtual SQLDatabaseInstance* Clone();

    // No identity on b: true when a has none either; none on a: false;
    // otherwise b's IsCompatible.
    static bool IsSame(SQLDatabaseInstance* a, SQLDatabaseInstance* b);

private:
    int32_t identity;  // 0: none
    int32_t property1;
    int32_t property2;
    int32_t property3;
    int32_t property4;
};

// A set of ZSQL value types (their bits).
class SQLValueTypeSet {
public:
    enum : int32_t { ALL = 0x77f };  // every type but ZSQL_ARRAY
    SQLValueTypeSet() : bits(0) {}
    explicit SQLValueTypeSet(int32_t bits) : bits(bits) {}
    static SQLValueTypeSet All() { return SQLValueTypeSet(ALL); }
    void Add(int type) { bits |= type; }
    bool Contains(int type) const { return (type & bits) != 0; }
    // Contained, or REAL for an INTEGER set, ML_STRING for a STRING set.
    bool Accepts(int type) const;
    bool NeedsPromotion(int type) const { return Accepts(type) && !Contains(type); }
    static SQLValueTypeSet Common(SQLValueTypeSet a, SQLValueTypeSet b);
    // With INTEGER or REAL in the set, the date and interval types go.
    void NumericContext();
    // The one type left after dropping INTEGER beside REAL and STRING beside
    // ML_STRING; false when not exactly one remains.
    bool SingleType(int* type) const;
    bool IsEmpty() const { return bits == 0; }
    int32_t Bits() const { return bits; }

private:
    int32_t bits;
};

// A fixed stack of ten 32-bit values; peek(i) = item[count - 1 + i].
class SQLIntStack {
public:
    enum { SIZE = 10 };
    SQLIntStack() : count(0) {}
    void Clear() { count = 0; }
    void Push(int32_t v);
    int32_t Pop();
    int32_t Peek(int32_t i) const;
    int32_t Count() const { return count; }

private:
    int32_t item[SIZE];
    int32_t count;
};
