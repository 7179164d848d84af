// Machine types: the class and machine of an ELF file's header, their names
// for traces, and the machine type of the running program.
#include <elf.h>

#include <atomic>
#include <cassert>
#include <cstring>

#include "platform/host/registry_host.h"
#include "platform/shlib/shlib_internal.h"

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
const unsigned char HOST_DATA = ELFDATA2LSB;
#else
const unsigned char HOST_DATA = ELFDATA2MSB;
#endif

// The program's machine type once found; SLI_MACHINE_UNKNOWN before.
std::atomic<int32_t> current_machine{SLI_MACHINE_UNKNOWN};

int32_t machine_code(int elf_class, int machine) { return elf_class << 16 | machine; }

// The machine type of an ELF header of n bytes, or -1.
int32_t header_machine(const unsigned char* h, size_t n) {
    if (n < EI_NIDENT || memcmp(h, ELFMAG, SELFMAG) != 0) return -1;
    size_t need = h[EI_CLASS] == ELFCLASS32   ? sizeof(Elf32_Ehdr)
                  : h[EI_CLASS] == ELFCLASS64 ? sizeof(Elf64_Ehdr)
                                              : 0;
    if (need == 0 || n < need || h[EI_DATA] != HOST_DATA || h[EI_VERSION] != EV_CURRENT) return -1;
    // e_machine follows e_ident and e_type in both classes.
    static_assert(offsetof(Elf32_Ehdr, e_machine) == offsetof(Elf64_Ehdr, e_machine));
    uint16_t machine;
    memcpy(&machine, h + offsetof(Elf64_Ehdr, e_machine), sizeof machine);
    return machine_code(h[EI_CLASS], machine);
}

struct machine_name {
    int machine;       // e_machine
    const char* c32;   // its name in a 32-bit file
    const char* c64;   // its name in a 64-bit file
};

#define SLI_MACHINE(em) {em, #em "/ELFCLASS32", #em "/ELFCLASS64"}
const machine_name MACHINE_NAMES[] = {
    SLI_MACHINE(EM_NONE),    SLI_MACHINE(EM_M32),         SLI_MACHINE(EM_SPARC),
    SLI_MACHINE(EM_386),     SLI_MACHINE(EM_68K),         SLI_MACHINE(EM_88K),
    SLI_MACHINE(EM_860),     SLI_MACHINE(EM_MIPS),        SLI_MACHINE(EM_MIPS_RS3_LE),
    SLI_MACHINE(EM_PARISC),  SLI_MACHINE(EM_SPARC32PLUS), SLI_MACHINE(EM_PPC),
    SLI_MACHINE(EM_PPC64),   SLI_MACHINE(EM_S390),        SLI_MACHINE(EM_ARM),
    SLI_MACHINE(EM_SH),      SLI_MACHINE(EM_SPARCV9),     SLI_MACHINE(EM_IA_64),
    SLI_MACHINE(EM_X86_64),  SLI_MACHINE(EM_AARCH64),     SLI_MACHINE(EM_RISCV),
    SLI_MACHINE(EM_BPF),     SLI_MACHINE(EM_ALPHA),
#ifdef EM_LOONGARCH
    SLI_MACHINE(EM_LOONGARCH),
#endif
};
#undef SLI_MACHINE

}  // namespace

int32_t sli_image_machine(const char* file_name) {
    if (!file_name) return -1;
    unsigned char head[sizeof(Elf64_Ehdr)];
    long n = sli_host_read_head(file_name, head, sizeof head);
    return n < 0 ? -1 : header_machine(head, static_cast<size_t>(n));
}

const char* sli_machine_name(int32_t code) {
    if (code == SLI_MACHINE_UNKNOWN) return "EM_NONE";
    int elf_class = code >> 16;
    if (code > 0 && (elf_class == ELFCLASS32 || elf_class == ELFCLASS64)) {
        for (const machine_name& m : MACHINE_NAMES)
            if (m.machine == (code & 0xffff)) return elf_class == ELFCLASS32 ? m.c32 : m.c64;
    }
    return "BAD_IMAGE_FILE_MACHINE";
}

int32_t sli_current_machine(void) {
    int32_t code = current_machine.load(std::memory_order_relaxed);
    if (code != SLI_MACHINE_UNKNOWN) return code;
    // This library's own mapped header, else the program's file.
    if (const unsigned char* image = sli_host_own_image()) code = header_machine(image, sizeof(Elf64_Ehdr));
    if (code <= 0) {
        char path[SLI_PROGRAM_DIR_SIZE];
        code = host_module_path(nullptr, path, sizeof path) == 0 ? sli_image_machine(path) : -1;
    }
    if (code > 0) current_machine.store(code, std::memory_order_relaxed);
    return code;
}
