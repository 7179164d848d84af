// Resource files and resource lines. Mode byte '0' (even): the rest is a
// resource file, loaded into a table of every resource type. '1' (odd): the
// rest is a line of run-time commands applied to that table. The table and
// its variables are made afresh for each input; no table stays registered.
#include <string>

#include "fuzz_support.h"
#include "platform/mem/mem.h"
#include "platform/os/init.h"
#include "platform/res/res.h"

namespace {

struct Values {
    char chr = 0;
    short num = 0;
    int yes = 0, oct = 0, hex = 0;
    long lng = 0;
    unsigned long ulng = 0;
    float flt = 0;
    double dbl = 0;
    char arr[16] = "";
    char* text = nullptr;
    char* raw = nullptr;
    unsigned char byte = 0;
    long lng2 = 0;
    char secret[32] = "";
    int conv = 0;
};

int convert(resource_desc* desc, const char* value) {
    *static_cast<int*>(desc->variable) = static_cast<int>(std::string(value).size());
    return value[0] == '-' ? -1 : 0;
}
int notify() { return 0; }

void run(int mode, const std::string& text) {
    Values v;
    resource_desc table[] = {
        {"chr", &v.chr, RES_CHAR | RES_RUNTIME | RES_ENV, 0, "c", nullptr, nullptr, nullptr},
        {"num", &v.num, RES_SHORT | RES_RUNTIME | RES_ENV, 0, "0", nullptr, nullptr, nullptr},
        {"yes", &v.yes, RES_INT | RES_RUNTIME | RES_ENV, 0, nullptr, nullptr, nullptr, nullptr},
        {"oct", &v.oct, RES_INT | RES_OCTAL | RES_RUNTIME | RES_ENV, 0, "0", nullptr, nullptr, nullptr},
        {"hex", &v.hex, RES_INT | RES_HEX | RES_RUNTIME | RES_ENV, 0, "0", nullptr, nullptr, nullptr},
        {"lng", &v.lng, RES_LONG | RES_RUNTIME | RES_ENV, 0, "-7", nullptr, nullptr, nullptr},
        {"ulng", &v.ulng, RES_ULONG | RES_RUNTIME | RES_ENV, 0, "42", nullptr, nullptr, nullptr},
        {"flt", &v.flt, RES_FLOAT | RES_RUNTIME | RES_ENV, 0, "2.5", nullptr, nullptr, nullptr},
        {"dbl", &v.dbl, RES_DOUBLE | RES_RUNTIME | RES_ENV, 0, "0.25", nullptr, nullptr, nullptr},
        {"arr", v.arr, RES_ARRAY | RES_RUNTIME | RES_ENV, sizeof v.arr, "", nullptr, nullptr, nullptr},
        {"text", &v.text, RES_ALLOC | RES_RUNTIME | RES_ENV, 0, nullptr, nullptr, nullptr, nullptr},
        {"raw", &v.raw, RES_ALLOC | RES_RAW | RES_RUNTIME | RES_ENV, 0, nullptr, nullptr, nullptr, nullptr},
        {"byte", &v.byte, RES_BYTE | RES_RUNTIME | RES_ENV, 0, "65", nullptr, nullptr, nullptr},
        {"lng2", &v.lng2, RES_LONG2 | RES_RUNTIME | RES_ENV, 0, "1", nullptr, nullptr, nullptr},
        {"secret", v.secret, RES_ARRAY | RES_RAW | RES_SECRET | RES_RUNTIME | RES_ENV, sizeof v.secret, nullptr, nullptr,
         nullptr, nullptr},
        {"conv", &v.conv, RES_CONV | RES_RUNTIME | RES_ENV, 0, nullptr, convert, nullptr, nullptr},
        {"fixed", &v.yes, RES_INT, 0, nullptr, nullptr, nullptr, nullptr},
        {"", nullptr, RES_RESERVED, 0, nullptr, nullptr, nullptr, nullptr},
        {"", nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr},
    };
    if (mode == 0) {
        zf::scratch_write("res", text.data(), text.size());
        load_resource_file(("@" + zf::scratch_file("res")).c_str(), table);
    } else {
        change_resource("num", notify, table);
        update_resources(text.c_str(), table);
    }
    char buffer[RES_TEXT_SIZE];
    for (resource_desc* d = table; d->name && *d->name; ++d) resource_table_to_text(table, d->name, buffer);
    // A set keeps the copy it replaces (a caller may still hold it); the
    // harness holds none, so the last copies go with the table.
    if (v.text) mal_free(v.text);
    if (v.raw) mal_free(v.raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::fuzz_setup();
    static bool named = (al_init("fuzzres"), true);
    (void)named;
    zf::Input in{data, size};
    int mode = in.byte() & 1;
    run(mode, in.text());
    return 0;
}
