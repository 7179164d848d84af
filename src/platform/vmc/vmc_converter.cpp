// Questions about the conversion library's converters: their count, names
// and indexes, and the Windows character-set identifier of a code page.
#include <cstdio>

#include "platform/vmc/convert.h"
#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_init.h"

namespace {

VmcConverterInfo converter_info;  // the record VMCconverter_info fills

struct CodePageCharset {
    unsigned code_page;
    int charset;
};

const CodePageCharset charsets[] = {
    {874, 222},  {932, 128},  {936, 134},  {949, 129},  {950, 136},
    {1250, 238}, {1251, 204}, {1252, 0},   {1253, 161}, {1254, 162},
    {1255, 177}, {1256, 178}, {1257, 186}, {1258, 163}, {1361, 130},
};

bool charset_known = false;  // the last code page and its answer are kept
unsigned last_code_page = 0;
int last_charset = 1;

}  // namespace

int VMCconverter_count(void) { return VmcGetConverterCount(); }

const VmcConverterInfo* VMCconverter_info(int index) {
    if (index < 0 || index >= VmcGetConverterCount()) return nullptr;
    converter_info = {0, VmcGetConverterName(index), VmcGetConverterDescription(index), 0};
    return &converter_info;
}

int VMCconverter_index(const char* name) {
    int i = VmcFindConverter(name);
    return i == VmcGetConverterCount() ? -1 : i;
}

int VMCfind_vmc(int x) { return VmcFindVmc(x, VMCcurrent_locale()->converter); }

int VMCcodepage_charset(unsigned code_page) {
    for (const CodePageCharset& e : charsets)
        if (e.code_page == code_page) return e.charset;
    return 1;
}

int VMCconverter_charset(void) {
    const char* name = VmcGetCurrentConverterName();
    unsigned code_page;
    if (!name || sscanf(name, "CP%u", &code_page) != 1) return 1;
    if (!charset_known || code_page != last_code_page) {
        last_code_page = code_page;
        last_charset = VMCcodepage_charset(code_page);
        charset_known = true;
    }
    return last_charset;
}
