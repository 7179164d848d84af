// The fields of a dub or read line against the dd of its table, so that a
// row or key that the server would misread, or store short, is refused at
// its line, naming the column.
#pragma once

#include <string>
#include <vector>

#include "dbsclient/dd_builder.h"

// One field of a line as written: its letter (l d s v m), its width in
// bytes (l 4, d 8, sW and vW W, mW W a language), the number of language
// values of an m field, and its text for the complaint.
struct dub_field {
    char kind = 0;
    int width = 0;
    int slots = 1;
    std::string text;
    int bytes() const { return kind == 'm' ? (width + 1) * slots : width; }
};

// "" when the fields are those of the dd's columns, one a column in their
// order, each of the kind and width that the server's DUB rows give the
// column; else what does not fit, naming the column and the field that it
// takes. langs is the number of data languages that init named (0: not
// known, the m fields' counts are not compared). A dd with a column that
// these fields do not model (a blob, a compressed or split column) is not
// compared.
std::string dub_fields_misfit(const zt::dbsclient::DdTable& dd, const std::vector<dub_field>& fields, int langs);

// "" when a keyed read's key (its fields, or with none its bytes) has the
// bytes of the key parts of the dd's primary index; else the complaint.
// A dd without a defined index is not compared.
std::string read_key_misfit(const zt::dbsclient::DdTable& dd, const std::vector<dub_field>& fields,
                            const std::string& key);
