/*
 * Diverts calls of system functions in a 32-bit process in two independent ways. ReplaceImports
 * walks a loaded module's import tables and swaps matching address slots, which affects that
 * module's calls through those slots only. RedirectFunction overwrites the start of the function
 * itself, which affects every caller in the process. Both lift the page protection for the write
 * and give it back afterwards.
 */
#include "standin/host/imports.h"

#include <windows.h>

#include <cstring>

namespace seatkeeper::standin {

namespace {

template <typename T>
T* At(void* base, uint32_t rva) {
    // In a loaded module an RVA is a plain offset from its base: base 0x10000000 and rva 0x2000
    // give 0x10002000.
    return reinterpret_cast<T*>(static_cast<unsigned char*>(base) + rva);
}

// Replaces one pointer in memory that may be read-only.
bool StorePointer(void** slot, void* value) {
    DWORD previous = 0;
    // On failure the slot keeps its old pointer, and ReplaceImports leaves the name out of its
    // answer.
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous)) {
        return false;
    }
    *slot = value;
    VirtualProtect(slot, sizeof *slot, previous, &previous);
    return true;
}

}  // namespace

std::vector<std::string> ReplaceImports(void* module, const std::vector<ImportReplacement>& list) {
    std::vector<std::string> replaced;
    auto* dos = static_cast<IMAGE_DOS_HEADER*>(module);
    // The null test comes first so that e_magic is never read through a null module.
    if (module == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) {
        return replaced;
    }
    auto* nt = At<IMAGE_NT_HEADERS32>(module, dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) {
        return replaced;
    }
    // The table carries no count; a descriptor whose Name is 0 ends it.
    for (auto* descriptor = At<IMAGE_IMPORT_DESCRIPTOR>(module, directory.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        const char* library = At<const char>(module, descriptor->Name);
        // The lookup table names the imports; the address table receives their addresses.
        uint32_t lookupRva = descriptor->OriginalFirstThunk != 0 ? descriptor->OriginalFirstThunk
                                                                 : descriptor->FirstThunk;
        auto* lookup = At<IMAGE_THUNK_DATA32>(module, lookupRva);
        auto* addresses = At<void*>(module, descriptor->FirstThunk);
        // Both pointers advance together, because an import's position in the lookup table is also
        // its position in the address table.
        for (; lookup->u1.AddressOfData != 0; ++lookup, ++addresses) {
            // The top bit marks an import by ordinal: 0x80000033 means ordinal 0x33, that is 51,
            // and has no name to read.
            bool byOrdinal = IMAGE_SNAP_BY_ORDINAL32(lookup->u1.Ordinal);
            uint16_t ordinal = byOrdinal ? IMAGE_ORDINAL32(lookup->u1.Ordinal) : 0;
            const char* name =
                byOrdinal ? nullptr
                          : reinterpret_cast<const char*>(
                                At<IMAGE_IMPORT_BY_NAME>(module, lookup->u1.AddressOfData)->Name);
            // The search does not stop at a match: if two entries fit one import, the later
            // replacement stays and both names are answered.
            for (const ImportReplacement& entry : list) {
                if (_stricmp(library, entry.library) != 0) {
                    continue;
                }
                // An import by ordinal has a null name, so strcmp must stay in the other branch.
                // Function names are compared with regard to case, library names without.
                bool matches = byOrdinal ? (entry.ordinal != 0 && entry.ordinal == ordinal)
                                         : std::strcmp(name, entry.name) == 0;
                if (matches && StorePointer(addresses, entry.replacement)) {
                    replaced.push_back(entry.name);
                }
            }
        }
    }
    return replaced;
}

bool RedirectFunction(void* function, void* replacement) {
    unsigned char jump[5] = {0xE9};
    // The jump counts from the instruction after it. From 0x1000 to 0x2000 that is 0x2000 - 0x1005
    // = 0xFFB; a backward jump wraps to the right negative value.
    uint32_t rel32 = reinterpret_cast<uint32_t>(replacement) -
                     (reinterpret_cast<uint32_t>(function) + sizeof jump);
    std::memcpy(jump + 1, &rel32, sizeof rel32);
    DWORD previous = 0;
    if (!VirtualProtect(function, sizeof jump, PAGE_EXECUTE_READWRITE, &previous)) {
        return false;
    }
    // The overwritten bytes are not kept, so the replacement cannot reach the old behaviour by
    // calling function: it would arrive back at itself.
    std::memcpy(function, jump, sizeof jump);
    VirtualProtect(function, sizeof jump, previous, &previous);
    FlushInstructionCache(GetCurrentProcess(), function, sizeof jump);
    return true;
}

}  // namespace seatkeeper::standin
