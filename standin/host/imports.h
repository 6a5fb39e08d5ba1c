// Redirecting a loaded module's calls of system functions: rewriting the entries of its import
// address table, and placing a jump at the start of a system function for calls that happen
// before the table can be rewritten (those made while the module is being loaded).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace seatkeeper::standin {

struct ImportReplacement {
    const char* library;  // as the module names it, compared without regard to case
    const char* name;     // imported by this name ...
    uint16_t ordinal;     // ... or by this ordinal (0: by name only)
    void* replacement;
};

// Rewrites every import address table entry of module that imports one of the listed functions.
// Answers the names of the functions rewritten, one per entry, in table order.
std::vector<std::string> ReplaceImports(void* module, const std::vector<ImportReplacement>& list);

// Writes a five-byte jump to replacement at the start of function. False when the memory
// cannot be made writable.
bool RedirectFunction(void* function, void* replacement);

}  // namespace seatkeeper::standin
