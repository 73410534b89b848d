// Windows only, clang for the mingw-w64 target: the load-configuration
// structure of a Control Flow Guard image, which mingw-w64 10's C runtime
// does not supply.
//
// Code compiled with -mguard=cf makes every indirect call through
// __guard_dispatch_icall_fptr (the target in RAX); lld, linking with
// --guard-cf, writes the table of valid call targets and points the image's
// load-configuration directory at _load_config_used, whose guard fields name
// that table and the two guard pointers. When Control Flow Guard is on, the
// Windows loader replaces both pointers with its checking routines; otherwise
// (an older Windows, a host that turns it off, Wine) they keep the defaults
// below, which check nothing and jump to the target.
#include <cstdint>

namespace {

/// The check routine while Control Flow Guard is off: every target passes.
void GuardCheckNothing(uintptr_t /*target*/) {}

/// The dispatch routine while Control Flow Guard is off: a jump to the target,
/// which the caller put in RAX; the call's own arguments are still in place.
__attribute__((naked)) void GuardDispatchToTarget() { __asm__("jmp *%rax"); }

}  // namespace

// The names are the compiler's and the linker's.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {

// The two pointers the loader replaces. They lie in a section of their own,
// as MSVC's do: lld merges .00cfg into .rdata, and the loader makes its page
// writable for the moment it writes them. (A const object at namespace scope
// has internal linkage unless it is declared extern.)
extern void (*const __guard_check_icall_fptr)(uintptr_t);
extern void (*const __guard_dispatch_icall_fptr)();
__attribute__((section(".00cfg"), used)) void (*const __guard_check_icall_fptr)(uintptr_t) = GuardCheckNothing;
__attribute__((section(".00cfg"), used)) void (*const __guard_dispatch_icall_fptr)() = GuardDispatchToTarget;

}  // extern "C"
// NOLINTEND(bugprone-reserved-identifier)

// The linker finds the structure by this name and points the load-configuration
// directory at it: the x64 IMAGE_LOAD_CONFIG_DIRECTORY64 up to
// GuardMemcpyFunctionPointer, 0x140 bytes, as the loaders of Windows 10 and
// later read it (mingw-w64 10's winnt.h has only its first 0x70 bytes). It is
// written in assembly because GuardFlags is a 32-bit field that holds the
// value of a linker symbol: C++ cannot state that as a constant, and clang
// would then build the whole structure in a constructor, which the loader
// never sees. The other guard symbols lld defines are the first entries of its
// tables and, as the address of each count, the count.
__asm__(
    ".section .rdata,\"dr\"\n"
    ".globl _load_config_used\n"
    ".balign 8\n"
    "_load_config_used:\n"
    "  .long 0x140\n"                        // 0x00 Size
    "  .fill 0x6c, 1, 0\n"                   // 0x04 TimeDateStamp .. SEHandlerCount
    "  .quad __guard_check_icall_fptr\n"     // 0x70 GuardCFCheckFunctionPointer
    "  .quad __guard_dispatch_icall_fptr\n"  // 0x78 GuardCFDispatchFunctionPointer
    "  .quad __guard_fids_table\n"           // 0x80 GuardCFFunctionTable
    "  .quad __guard_fids_count\n"           // 0x88 GuardCFFunctionCount
    "  .long __guard_flags\n"                // 0x90 GuardFlags
    "  .fill 12, 1, 0\n"                     // 0x94 CodeIntegrity
    "  .quad __guard_iat_table\n"            // 0xA0 GuardAddressTakenIatEntryTable
    "  .quad __guard_iat_count\n"            // 0xA8 GuardAddressTakenIatEntryCount
    "  .quad __guard_longjmp_table\n"        // 0xB0 GuardLongJumpTargetTable
    "  .quad __guard_longjmp_count\n"        // 0xB8 GuardLongJumpTargetCount
    "  .fill 0x48, 1, 0\n"                   // 0xC0 DynamicValueRelocTable .. VolatileMetadataPointer
    "  .quad __guard_eh_cont_table\n"        // 0x108 GuardEHContinuationTable
    "  .quad __guard_eh_cont_count\n"        // 0x110 GuardEHContinuationCount
    "  .fill 0x28, 1, 0\n"                   // 0x118 GuardXFGCheckFunctionPointer .. GuardMemcpyFunctionPointer
    ".text\n");
