// Client columns onto database columns: the column count, array
// compression, splitting long values, spreading or compressing arrays, the
// database names and binary columns.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "platform/env/env.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/vmc/vmc_init.h"

namespace {

// What the mapping keeps for the process.
struct mapping_state {
    // Set before the file is read, so a missing file is not looked for again until the state is
    // reset.
    bool binary_built = false;
    std::string binary_list;
    int factor9 = 1;       // UTF-T: bytes of a Tstring value per database byte
    int factor6 = 0;       // UTF-T: database bytes per string byte (0: not probed yet)
};
mapping_state& state() {
    static mapping_state s;
    return s;
}

dbs_capability_block& caps() { return dbs_desc.caps; }

// An array is compressed either because the column was marked or because array mode 1 compresses
// every array, mark or no mark.
bool compressed(const dbs_client_column* c) {
    return (c->flags & DBS_CF_COMPRESS) || ((c->flags & DBS_CF_ARRAY) && caps().array_mode == 1);
}

int refuse(const char* what, const dbs_client_column* c) {
    dbs_errno = DBS_E_BAD_DD;
    detail_error_set("Column mapping", __LINE__, __FILE__);
    dbs_mesg_printf("\nColumn '%s': %s.", c->name, what);
    return detail_error_flush(__FILE__, __LINE__);
}

// Lets dbs_map_column work out the database length on a scratch record, with no base record, so
// nothing in the dictionary changes.
int probe_size(int type, int length) {
    dbs_column probe{};
    probe.type = static_cast<uint8_t>(type);
    probe.size = static_cast<int16_t>(length);
    dbs_map_column(nullptr, &probe);
    return probe.db_size;
}

// Rounds up for positive b: 10 bytes in parts of 4 give (10 + 3) / 4 = 3.
int ceil_div(int a, int b) { return (a + b - 1) / b; }

}  // namespace

// Drops the probed factors and the binary list together, so the next use probes and reads them
// again.
void dbs_dd_mapping_reset(void) { state() = mapping_state{}; }

// Counting and mapping both take the part number from here, so the records counted and the records
// written follow one rule. It reads the compression mark, so the result changes once
// dbs_array_compression has run.
int dbs_column_parts(const dbs_client_column* c) {
    int t = dbs_storage_type(c->c_type);
    int len = c->size;
    bool array = c->flags & DBS_CF_ARRAY;
    bool comp = compressed(c);
    if (comp) t = DBS_T_RAW;
    // In array mode 2 the length is tested per element and the parts are multiplied at the end: 40
    // bytes in 4 elements give length 10, one part each, 4 columns.
    if (array && caps().array_mode == 2 && !comp) len = c->size / c->elements;
    // For these two types the limits are compared with the database length, which can differ from
    // the client length.
    if (c->c_type == 14 || c->c_type == 6) len = probe_size(t, len);
    int limit = t == DBS_T_RAW ? caps().max_length8 : caps().max_column_length;
    int parts = 1;
    if (len > limit) {
        // The default is stored in the capability block because split_sizes reads the same field
        // later.
        if (c->c_type == 14 && caps().max_length9 == 0) caps().max_length9 = caps().max_column_length - 3;
        // The split test uses the full limit but Tstring parts are shorter. With a limit of 255
        // and parts of 252, 254 bytes stay whole, while 600 bytes become 3 parts.
        int p = t == DBS_T_TSTRING ? caps().max_length9 : (t == DBS_T_RAW ? caps().max_length8 : caps().max_column_length);
        // Stops a division by zero when the capabilities hold no usable length.
        if (p <= 0) return refuse("the driver gives no part length for its split", c);
        parts = ceil_div(len, p);
    }
    if (array && caps().array_mode == 2 && !comp) parts *= c->elements;
    return parts;
}

int dbs_count_columns(dbs_ddinfo* info) {
    int count = 0;
    bool uuid = false;
    for (int i = 0; i < info->n_columns; ++i) {
        dbs_client_column* c = &info->columns[i];
        // Marks left by an earlier compression are cleared first, so the count starts from the
        // uncompressed layout.
        c->flags &= static_cast<uint16_t>(~DBS_CF_COMPRESS);
        int n = dbs_column_parts(c);
        if (n < 0) return -1;
        count += n;
    }
    if (dbs_no_references_mode()) return count;
    for (int i = 0; i < info->n_columns; ++i) {
        const dbs_client_column* c = &info->columns[i];
        // The extra column tied to uuid is counted once per table, whichever column asks for it
        // first. One column of type 18 and two MLF columns add 1 + 1 + 1 = 3.
        if (c->c_type == 18 && !uuid) count += 1, uuid = true;
        if (c->flags & DBS_CF_MLF) {
            count += 1;
            if (!uuid) count += 1, uuid = true;
        }
    }
    return count;
}

// Number of columns saved by storing the array as raw data: the columns its elements take, less
// the raw parts. Ten elements of 20 bytes with both limits at 255 save 10 - 1 = 9.
int dbs_compression_effect(const dbs_client_column* c) {
    int e_count = c->elements;
    int t = dbs_storage_type(c->c_type);
    int e = c->size / e_count;
    if (c->c_type == 14 || c->c_type == 6) e = probe_size(t, e);
    int p = t == DBS_T_RAW ? caps().max_length8 : caps().max_column_length;
    return e_count * ceil_div(e, p) - ceil_div(c->size, caps().max_length8);
}

// Marks arrays, largest saving first, until the table fits. It expects dd->n_columns to hold the
// uncompressed count. On failure it returns -1 with dd->n_columns unchanged, but the marks stay
// until dbs_count_columns clears them.
int dbs_array_compression(dbs_ddinfo* info, dbs_dd* dd) {
    dbs_log_debug("\nChecking for array column compression.");
    std::vector<dbs_client_column*> arrays;
    for (int i = 0; i < info->n_columns; ++i)
        if (info->columns[i].flags & DBS_CF_ARRAY) arrays.push_back(&info->columns[i]);
    int count = dd->n_columns;
    // In mode 1 the count already includes compression, so marking more arrays would save nothing.
    if (caps().array_mode == 1 || arrays.empty()) {
        log_mesg(__FILE__, __LINE__, "array compression", 0, "Too many columns (%d) and no array compression possible.",
                 count);
        return dbs_errno = DBS_E_BAD_DD, -1;
    }
    dbs_log_debug("\nNumber of array columns: %d, exp %d.", int(arrays.size()), 64);
    std::vector<std::pair<dbs_client_column*, int>> order;
    for (dbs_client_column* c : arrays) {
        int effect = dbs_compression_effect(c);
        dbs_log_debug("\nCol %s : compression effect %d.", c->name, effect);
        size_t at = 0;
        while (at < order.size() && order[at].second > effect) ++at;
        // Keeps the list in falling order of effect; among equal effects the later column goes
        // first.
        order.insert(order.begin() + long(at), {c, effect});
    }
    for (auto& [c, effect] : order) {
        c->flags |= DBS_CF_COMPRESS;
        dbs_log_debug("\nCol %s marked for compression.", c->name);
        // With 300 columns, a maximum of 255 and effects 40 and 9, the count goes to 260 and then
        // 251, so both arrays are marked.
        count -= effect;
        if (count <= caps().max_columns) {
            // The new count must be stored, as it later sizes the record array and bounds the
            // mapping.
            dd->n_columns = static_cast<int16_t>(count);
            dbs_log_debug("\nNew number of columns: %d ", count);
            return count;
        }
    }
    log_mesg(__FILE__, __LINE__, "Array Compress", 0, "Too many columns (%d > %d) after compressing table '%s'", count,
             caps().max_columns, dd->tname);
    dbs_log_debug("\nError %d : cols %d > %d.", DBS_E_BAD_DD, count, caps().max_columns);
    return dbs_errno = DBS_E_BAD_DD, -1;
}

// Takes at most two characters of the prefix and replaces every dot, so out needs room for the
// name plus three bytes.
void dbs_db_column_name(char* out, const char* name) {
    int n = 0;
    const char* prefix = caps().column_prefix;
    if (prefix)
        for (int i = 0; i < 2 && prefix[i]; ++i) out[n++] = prefix[i];
    for (; *name; ++name) out[n++] = *name == '.' ? caps().hidden_prefix : *name;
    out[n] = 0;
}

int dbs_is_binary_column(const char* column, const char* table) {
    if (!dbs_res.use_binary_columns) return 0;
    mapping_state& s = state();
    if (!s.binary_built) {
        s.binary_built = true;
        std::string path = std::string(get_qhv_dir()) + "/lib/binarycolumns";
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            char buf[4096];
            size_t n;
            std::string text;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            std::fclose(f);
            // The blank keeps the last entry of a file without a final newline apart from the
            // entries appended next.
            if (!text.empty()) s.binary_list = text + " ";
        }
        s.binary_list += "ttqdv304.layo\nttqdv335.layo\nttqdv364.layo\nttqtx010.text\n";
        // The capability list is copied in, so a later change to it is not seen until the state is
        // reset.
        if (caps().binary_columns) s.binary_list += caps().binary_columns;
    }
    std::string want = std::string(table) + "." + column;
    for (size_t at = s.binary_list.find(want); at != std::string::npos; at = s.binary_list.find(want, at + 1)) {
        size_t end = at + want.size();
        // The match must end at white space or at the end of the list, so t1.ab is not found in
        // t1.abc; the search then goes on to later entries.
        if (end == s.binary_list.size() || isspace(static_cast<unsigned char>(s.binary_list[end]))) return 1;
    }
    return 0;
}

namespace {

void log_record(const dbs_column* r) {
    dbs_log_debug("\n\tdbs column : size %d, type 0%o, flag 0%o, dept %d, el_type 0%o, element %d", r->size, r->type,
                  r->flags, r->dept, r->el_type, r->elem);
}

// Sizes of the n parts of a split value of length len, each part mapped.
int split_sizes(dbs_column* rec, int n, int len, int t, dbs_column* base) {
    mapping_state& s = state();
    bool utft = VMCread_mbstore() == VMC_STORE_UTFT;
    int maxlen = caps().max_column_length, maxlen9 = caps().max_length9;
    int keep = 0, map = 0, last_extra = 0;
    if (t == DBS_T_TSTRING && utft) {
        // Client bytes per database byte, at least 1. If 1800 bytes need 600 in the database the
        // factor is 3, and with part lengths of 252 three parts keep 756, 756 and 288 bytes.
        int db = probe_size(DBS_T_TSTRING, len);
        s.factor9 = db > 0 && len / db > 0 ? len / db : 1;
        map = maxlen * s.factor9, keep = maxlen9 * s.factor9;
    } else if (t == DBS_T_STRING && utft) {
        // Probed once and then reused for every string column until the reset.
        if (s.factor6 == 0) {
            int db = probe_size(DBS_T_STRING, len);
            s.factor6 = len > 0 ? db / len : 0;
        }
        // The column limit turned into client bytes: 255 at factor 3 gives 85. A factor of 0 gives
        // 0, which the check below refuses.
        keep = map = s.factor6 > 0 ? maxlen / s.factor6 : 0;
    } else {
        keep = t == DBS_T_TSTRING ? maxlen9 : (t == DBS_T_RAW ? caps().max_length8 : maxlen);
        // Every Tstring part, the last one too, is mapped with the room
        // MAXLEN has beyond MAXLEN9.
        last_extra = t == DBS_T_TSTRING ? maxlen - maxlen9 : 0;
        map = keep + last_extra;
    }
    // The last part takes the remainder: 600 bytes in 3 parts of 252 leave 96.
    int last = len - (n - 1) * keep;
    // The part count n was worked out separately, so this catches a count that does not suit the
    // part length before any record gets a zero or negative size.
    if (keep <= 0 || last <= 0) {
        dbs_errno = DBS_E_BAD_DD;
        detail_error_set("Column mapping", __LINE__, __FILE__);
        dbs_mesg_printf("\nColumn '%s': no part length for a value of %d bytes in %d parts.", base->name, len, n);
        return detail_error_flush(__FILE__, __LINE__);
    }
    int offset = rec[0].offset;
    for (int i = 0; i < n; ++i) {
        rec[i].offset = static_cast<int16_t>(offset);
        // The size is set to the mapping length only for the call to dbs_map_column; afterwards it
        // goes back to the bytes the part really holds.
        rec[i].size = static_cast<int16_t>(i + 1 < n ? map : last + last_extra);
        if (dbs_map_column(base, &rec[i]) < 0) return -1;
        if (i + 1 < n) rec[i].size = static_cast<int16_t>(keep);
        else if (last_extra) rec[i].size = static_cast<int16_t>(last);
        // Offsets advance by the kept size, not the mapped one, so the parts lie end to end in the
        // client value.
        offset += rec[i].size;
    }
    return 0;
}

}  // namespace

// Writes the records of one client column at *cursor and moves the cursor past them only on
// success. dd->columns and dd->n_columns must be set before the call.
int dbs_map_client_column(dbs_column** cursor, const dbs_client_column* cc, dbs_dd* dd) {
    bool comp = compressed(cc);
    bool array = cc->flags & DBS_CF_ARRAY;
    bool mlf = cc->flags & DBS_CF_MLF;
    bool norefs = dbs_no_references_mode();
    int t = comp ? DBS_T_RAW : dbs_storage_type(cc->c_type);
    // A compressed array is mapped as one value of its full size, any other array by the length of
    // one element.
    int len = comp ? cc->size : (array ? cc->size / cc->elements : cc->size);
    if (mlf && (comp || array)) {
        dbs_log_debug("\nERROR: Multi Language is not supported on ARRAY fields");
        return dbs_errno = DBS_E_STATE, -1;
    }
    dbs_log_debug("\nmap column '%s': flag 0%o, compr %d, c_type 0%o, type 0%o, size %d.", cc->name, cc->flags,
                  comp ? 1 : 0, cc->c_type, t, len);
    char base_name[32];
    dbs_db_column_name(base_name, cc->name);
    bool same = strcmp(base_name, cc->name) == 0;
    uint16_t common = 0;
    if ((cc->flags & DBS_CF_CDF) && !norefs) common |= DBS_COL_CDF;
    if (dbs_is_binary_column(cc->name, dd->tname)) common |= DBS_COL_BIN;
    dbs_column* rec = *cursor;
    dbs_column* end = dd->columns + dd->n_columns;
    int n;
    if (!array || comp) {
        n = dbs_column_parts(cc);
        if (n < 0) return -1;
        // Checked before the first write, so a column with more parts than the array has room for
        // cannot run past its end.
        if (rec + n > end) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL | DBS_FLUSH_NOW, 1, DBS_ARG_TEXT, cc->name);
        for (int i = 0; i < n; ++i) {
            dbs_column& r = rec[i];
            std::snprintf(r.name, sizeof r.name, "%s", cc->name);
            r.type = static_cast<uint8_t>(t);
            r.c_type = static_cast<uint8_t>(dbs_client_type(cc->c_type));
            r.diga = cc->digits;
            r.flags = common;
            // Offset and size are provisional for a split value: split_sizes starts from the
            // offset of the first record and overwrites both in each part.
            r.offset = static_cast<int16_t>(cc->offset);
            r.size = static_cast<int16_t>(len);
            if (mlf) {
                // Must follow the general assignment of c_type above, which it overrides.
                r.dept = cc->elements, r.elem = static_cast<int16_t>(len), r.c_type = 17;
                if (!norefs) r.flags |= DBS_COL_MLF;
            }
            if (comp) {
                r.flags |= DBS_COL_ARRAY | DBS_COL_COMPR;
                r.dept = cc->elements;
                r.el_type = static_cast<uint8_t>(dbs_storage_type(cc->c_type));
                // Here elem is the byte length of one element; in the uncompressed branch below it
                // is the element's number, counted from 1.
                r.elem = static_cast<int16_t>(cc->size / cc->elements);
            }
            if (n == 1) {
                r.flags |= DBS_COL_BASE;
                // An unchanged name points into the record itself, so a record copied elsewhere
                // would still refer to the old place.
                r.db_name = same ? r.name : dbs_dd_strdup(base_name);
            } else {
                // Every part gets the continuation flag here; the last one loses it after the
                // loop.
                r.flags |= DBS_COL_SPLIT | DBS_COL_CONT | (i == 0 ? DBS_COL_BASE : 0);
                char part[48];
                // Parts are numbered from 1, so with separator # the column text gives text#1,
                // text#2 and so on.
                std::snprintf(part, sizeof part, "%s%c%d", base_name, caps().split_separator, i + 1);
                r.db_name = dbs_dd_strdup(part);
            }
            if (!r.db_name) return -1;
            if (i == 0 && (cc->flags & DBS_CF_AUDIT)) r.flags |= DBS_COL_AUDIT;
        }
        if (n == 1) {
            if (dbs_map_column(&rec[0], &rec[0]) < 0) return -1;
        } else if (split_sizes(rec, n, len, t, &rec[0]) < 0) {
            return -1;
        }
        // Counted once per client column, however many parts it was split into.
        if (mlf && !norefs) dd->n_mlf_columns += 1;
    } else {
        n = cc->elements;
        if (rec + n > end) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL | DBS_FLUSH_NOW, 1, DBS_ARG_TEXT, cc->name);
        int limit = t == DBS_T_RAW ? caps().max_length8 : caps().max_column_length;
        for (int i = 0; i < n; ++i) {
            dbs_column& r = rec[i];
            std::snprintf(r.name, sizeof r.name, "%s", cc->name);
            char el[48];
            std::snprintf(el, sizeof el, "%s%c%d", base_name, caps().array_separator, i + 1);
            if (!(r.db_name = dbs_dd_strdup(el))) return -1;
            // Elements lie one after another: with offset 100 and length 20 the third starts at
            // 140.
            r.offset = static_cast<int16_t>(cc->offset + len * i);
            r.size = static_cast<int16_t>(len);
            r.type = r.el_type = static_cast<uint8_t>(t);
            r.c_type = static_cast<uint8_t>(dbs_client_type(cc->c_type));
            r.dept = cc->elements;
            r.elem = static_cast<int16_t>(i + 1);
            r.diga = cc->digits;
            r.flags = common | DBS_COL_ARRAY | DBS_COL_CONT;
            if (i == 0) r.flags |= DBS_COL_BASE | ((cc->flags & DBS_CF_AUDIT) ? DBS_COL_AUDIT : 0);
            // Elements are not split in this branch, so one over the limit is an internal error.
            if (len > limit)
                return dbs_internal_error(__FILE__, __LINE__, DBS_UNEXPECTED | DBS_FLUSH_NOW, 0);
            // A scratch record is mapped so that only the database size and type are taken over
            // and the other fields of r stay as set.
            dbs_column probe{};
            probe.type = r.type;
            probe.size = r.size;
            if (dbs_map_column(&rec[0], &probe) < 0) return -1;
            r.db_size = probe.db_size;
            r.db_type = probe.db_type;
        }
    }
    // The continuation flag now tells that the next record belongs to the same client column. For
    // a single unsplit value this changes nothing.
    rec[n - 1].flags &= static_cast<uint16_t>(~DBS_COL_CONT);
    for (int i = 0; i < n; ++i) log_record(&rec[i]);
    *cursor = rec + n;
    return 0;
}

// dd->n_columns must be final here, after any array compression, because it fixes the size of the
// allocation.
int get_real_column_info(dbs_dd* dd, dbs_ddinfo* info) {
    dd->n_total_columns = dd->n_columns;
    dd->columns = static_cast<dbs_column*>(dbs_dd_alloc(int32_t(sizeof(dbs_column)) * dd->n_columns));
    if (!dd->columns) return -1;
    dbs_log_debug("\nGetting real column info (%d columns).", dd->n_columns);
    // The shared cursor puts each column's records directly after those of the column before, in
    // client order.
    dbs_column* cursor = dd->columns;
    for (int i = 0; i < info->n_columns; ++i)
        if (dbs_map_client_column(&cursor, &info->columns[i], dd) < 0) return -1;
    dbs_log_debug("\nget_real_column_info done.");
    return 0;
}
