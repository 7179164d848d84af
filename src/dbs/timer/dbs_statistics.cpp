// The statistics record, its resources and its periodic report.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbs/timer/dbs_timer.h"
#include "platform/mem/mem.h"
#include "platform/os/getdate.h"
#include "platform/text/snprintf.h"

namespace {

// Registers the profiling and statistics resources, keeps the statistics record and prints its
// counters. The statistics resources call back dbs_statistics_open, which makes or resets the
// record for a value of 0 or more and closes it for a negative one. dbs_write_statistics opens the
// file, lets report print the tables through line and closes the file again, leaving the counts in
// the record. Closing writes a last report before the record goes.
double statistics_value = -1;
char* statistics_file = nullptr;

// Prints three rows under a heading the caller has written. The label takes 8 places, the first
// column 9, and later ones a space and 9, so the heading words must end at place 17, 27, 37 and so
// on.
void line(FILE* f, const char* title, const dbs_stat_entry* const* e, int n) {
    fprintf(f, "\nCount   ");
    for (int i = 0; i < n; ++i) fprintf(f, i ? " %9u" : "%9u", e[i]->count);
    fprintf(f, "\nTime(s) ");
    for (int i = 0; i < n; ++i) fprintf(f, i ? " %9.4f" : "%9.4f", static_cast<double>(e[i]->us) / 1000000.0);
    fprintf(f, "\nAvg     ");
    for (int i = 0; i < n; ++i) {
        // 4 calls in 2000000 us give 2.0 s and an average of 0.5; a count of 0 prints 0 instead of
        // dividing by it.
        double avg = e[i]->count ? static_cast<double>(e[i]->us) / 1000000.0 / e[i]->count : 0.0;
        fprintf(f, i ? " %9.4f" : "%9.4f", avg);
    }
    (void)title;
}

void report(FILE* f, const dbs_statistics_rec* s) {
    tz_tm now = *al_getdate();
    fprintf(f, "\n<%d> %04d-%02d-%02d[%02d:%02d:%02d]: Statistics [interval = %d]\n", static_cast<int>(getpid()),
            now.tm_year + 1900, now.tm_mon, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec, s->interval);
    fprintf(f, "\nDB-Cursor    Open     Close     Parse      Bind    Define   Execute     Fetch     Break");
    // The pointers stand in the order of the words in the heading, and the last argument of line
    // is their number; a new column needs all three changed.
    const dbs_stat_entry* stmt[] = {&s->stmt[DBS_OP_OPEN],   &s->stmt[DBS_OP_CLOSE],   &s->stmt[DBS_OP_PARSE],
                                    &s->stmt[DBS_OP_BIND],   &s->stmt[DBS_OP_DEFINE],  &s->stmt[DBS_OP_EXECUTE],
                                    &s->stmt[DBS_OP_FETCH],  &s->stmt[DBS_OP_BREAK]};
    line(f, "stmt", stmt, 8);
    const dbs_stat_entry* dub[] = {&s->row[22], &s->row[21], &s->row[23], &s->row[13], &s->row[14]};
    bool any = false;
    for (const dbs_stat_entry* e : dub) any = any || e->count;
    // This table is left out when all five counts are 0.
    if (any) {
        fprintf(f, "\n\n           DubIns    DubDel    DubUpd     db.eq    db.eq*");
        line(f, "dub", dub, 5);
    }
    fprintf(f, "\n\n           BlobRd   BlobApp    BlobSz   BlobClr");
    const dbs_stat_entry* blob[] = {&s->blob[0], &s->blob[1], &s->blob[2], &s->blob[3]};
    line(f, "blob", blob, 4);
    fprintf(f, "\n\nZshell      CrIdx     DrIdx     CrTbl     ClTbl     DrTbl     LkTbl     NrRow");
    const dbs_stat_entry* table[] = {&s->table[1], &s->table[2], &s->table[4], &s->table[5],
                                     &s->table[6], &s->table[7], &s->table[8]};
    line(f, "table", table, 7);
    fprintf(f, "\n\n            Logon    Logoff    Commit  Rollback  ReadOnly");
    const dbs_stat_entry* trans[] = {&s->logon, &s->logoff, &s->trans[1], &s->trans[3], &s->trans[2]};
    line(f, "trans", trans, 5);
    fprintf(f, "\n");
}

}  // namespace

int dbs_register_timer_resources(void) {
    int result = 0;
    const char* names[] = {dbs_desc.caps.profile_resource, dbs_desc.caps.statistics_resource};
    double* values[] = {&dbs_profile_value, &statistics_value};
    char** files[] = {&dbs_profile_file, &statistics_file};
    res_notify_fn callbacks[] = {dbs_profile_open, dbs_statistics_open};
    for (int i = 0; i < 2; ++i) {
        if (!names[i] || !*names[i]) continue;
        // The default "-1.0" is negative and keeps the feature off until a value is given. A
        // failure is remembered in result, and the loop still goes on to the other registrations.
        if (dbs_set_resource(values[i], RES_DOUBLE | RES_ENV, "-1.0", names[i], callbacks[i]) != 0) result = -1;
        char file_name[256];
        // A resource named abc gets a second one, abc_name, for its file; the default file name is
        // abc itself.
        al_snprintf(file_name, sizeof file_name, "%s_name", names[i]);
        // file_name is gone after this pass, so the name is handed over as a heap copy.
        char* copy = mal_strdup(file_name, 0x12);
        if (!copy || dbs_set_resource(files[i], RES_ALLOC | RES_ENV, names[i], copy, callbacks[i]) != 0) result = -1;
    }
    return result;
}

int dbs_statistics_open(void) {
    const char* name = dbs_desc.caps.statistics_resource;
    if (!name || !*name || !statistics_file || !*statistics_file) return 0;
    if (statistics_value < 0) {
        dbs_statistics_close();
        return 0;
    }
    // An existing record is reset in place: its counts start again from 0 and the pointer stays
    // the same.
    if (dbs_statistics) {
        *dbs_statistics = dbs_statistics_rec{};
    } else {
        dbs_statistics = new (std::nothrow) dbs_statistics_rec{};
        if (!dbs_statistics) {
            dbs_errno = DBS_E_MEMORY;
            return -1;
        }
    }
    // The fraction is dropped: 60.9 becomes 60, and 0.5 becomes 0.
    dbs_statistics->interval = static_cast<int32_t>(statistics_value);
    return 0;
}

void dbs_statistics_close(void) {
    if (!dbs_statistics) return;
    // Has to come before the delete, as it prints from the record. Its result is not used, so the
    // record goes even when the file cannot be opened.
    dbs_write_statistics();
    delete dbs_statistics;
    dbs_statistics = nullptr;
}

int dbs_write_statistics(void) {
    if (!dbs_statistics) return 0;
    const char* path = statistics_file ? statistics_file : "";
    FILE* f = dbs_log_open_private(path);
    if (!f) {
        int err = errno;
        detail_error_set("Open Statistics Log", __LINE__, __FILE__);
        dbs_mesg_printf("\nError %d opening '%s'.", err, path);
        dbs_mesg_printf(" %s", strerror(err));
        dbs_errno = DBS_E_FATAL;
        detail_error_flush(__FILE__, __LINE__);
        return -1;
    }
    report(f, dbs_statistics);
    fclose(f);
    return 0;
}
