// The process-wide schema cache: table name -> schema, 383 buckets, one
// reference per node. It drops its schemas whenever the driver server frees
// its dictionaries, whose names the descriptors borrow.
#include <memory>

#include "dbsbase/desc/dbs_server_desc.h"
#include "sql/schema/sqlschema.h"

namespace {

typedef HashTable<String, SQLSchema*> SchemaTable;

SchemaTable* cache = nullptr;
int32_t inserted = 0;

SchemaTable& Table() {
    if (!cache) {
        cache = new SchemaTable(200, HashStringKey, EqualStringKey);
        dbs_dict_free_hook = SQLSchemaCache::Free;
    }
    return *cache;
}

// A new reference to the cached schema of name, or NULL.
SQLSchema* Cached(const String& name) {
    try {
        SQLSchema* schema = *Table().Find(name);
        schema->AddRef();
        return schema;
    } catch (const HashExNotExists&) {
        return nullptr;
    }
}

}  // namespace

SQLSchema* SQLSchemaCache::Get(const char* table, int32_t compnr) {
    String name(table);
    if (SQLSchema* schema = Cached(name)) return schema;
    std::unique_ptr<SQLSchema> fresh(new SQLSchema(table, compnr));
    Table().Insert(name, fresh.get());  // an allocation failure leaves it uncached
    SQLSchema* schema = fresh.release();
    schema->AddRef();  // the node's
    inserted++;
    schema->AddRef();  // the caller's
    return schema;
}

SQLSchema* SQLSchemaCache::GetTextTable() {
    if (SQLSchema* schema = Cached(String("ttqtx010"))) return schema;
    return new SQLSchema("ttqtx010");
}

void SQLSchemaCache::Free() {
    if (!cache) return;
    for (int more = cache->First(); more; more = cache->Next()) (*cache->Current())->Release();
    delete cache;
    cache = nullptr;
    inserted = 0;
}

int32_t SQLSchemaCache::Count() { return inserted; }
