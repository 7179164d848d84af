// The client's dictionary builder: a small text description of a table
// becomes the payload of request 8 (everything after the type byte), as the
// product shell sends it. One statement a line, '#' starts a comment:
//
//   table ttcus001 compnr 0 refmode 3
//   column Refcntd long
//   column Refcntu long
//   column custno string 10
//   column name string 30 mlf 3        # 3 language slots of 30 bytes
//   column rate double array 4          # 4 elements
//   column photo blob 16
//   column code raw 4
//   column misc type 12 size 4 flags 0x400 digits 2
//   combined _index1 custno name
//   index 1 unique custno               # "dupl" allows duplicates; no columns: key parts not defined
//   relation custno name
//   ref_in ttord001.custno 0x24         # referencing column, rule word
//   ref_out custno ttreg001.custno 4    # own column, referenced column, rule word
//
// Types: char short long float double string date time mbstring tstring
// blob raw (bytes, a client type the server stores as raw), or "type N". Offsets run on from 0 unless given ("offset N"); an array's
// size is one element's, a multi-language column's one language value's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zt::dbsclient {

struct DdColumn {
    std::string name;
    int c_type = 0;
    int size = 0;        // one value (array: one element; multi-language: one language value)
    int offset = 0;      // in the client row image
    int flags = 0;       // client flags
    int elements = 0;
    int digits = 0;
    int wire_size() const;   // the size request 8 carries
    int row_bytes() const;   // bytes in the row image
};

struct DdParts {
    std::string name;    // combined column name (empty for others)
    int idx_no = 0;
    bool dupl = false;
    bool defined = true;
    std::vector<int> cols;
};

struct DdRef {
    std::string from, to;
    int rule = 0;
};

struct DdTable {
    std::string name;
    int compnr = 0;
    int ref_mode = 0;
    std::vector<DdColumn> columns;
    std::vector<DdParts> combined, indexes, relations;
    std::vector<DdRef> refs_in, refs_out;
    int row_len() const;
    const DdColumn* column(const std::string& name) const;
};

// Parses a description: true, or false with a message naming the line.
bool dd_parse(const std::string& text, DdTable& table, std::string& error);
// The request-8 payload of a table for a session.
std::vector<uint8_t> dd_payload(const DdTable& table, int32_t session_id);
// Both in one; an unparsable text throws std::invalid_argument.
std::vector<uint8_t> dd_request8(const std::string& text, int32_t session_id);
// The whole request 8, type byte first, as DbsClient::errno_only sends it.
std::string dd_encode_request8(const std::string& text, int32_t session_id);

}  // namespace zt::dbsclient
