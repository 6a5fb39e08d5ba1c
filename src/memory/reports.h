// The memory tracker's reports: the running log memory.log, the validation of units whose
// findings go there, the leak report memleaks.log, and the text functions for both files.
// Addresses are printed as their low 32 bits: the plug-in is a 32-bit program, and the native
// build prints the same widths so that both tiers write byte-identical files.
#pragma once

#include <cstdint>

#include "memory/tracker.h"

namespace seatkeeper::memory {

inline constexpr const char* kMemoryLogName = "memory.log";
inline constexpr const char* kLeakReportName = "memleaks.log";
// The leak report's line when no unit is live, and the format of its count of live units ("s"
// after "leak" for any count but 1). nickscheck reads the report by them.
inline constexpr char kNoLeaksLine[] = "Congratulations! No memory leaks found!";
inline constexpr char kLeakCountFormat[] = "%d memory leak%s found:";

// Appends one line (at most 2047 characters) and "\r\n" to memory.log, opened and closed for
// the line; a line that cannot be written is lost silently.
void MemoryLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when the unit's eight guard words are intact; each differing word writes an underrun or
// overrun line and the unit's dump.
bool ValidateUnit(const AllocationUnit& unit);
// Validates every unit of the table; true when problems were found.
bool ValidateAllUnits();
// The seven dump lines of a unit.
void DumpUnit(const AllocationUnit& unit);
// Writes memleaks.log anew; when no unit is live, also gives the blocks of units back to the
// heap so that the tracker starts again from an empty pool.
void WriteLeakReport();

// Text functions; each answers a static buffer that its next call overwrites.
const char* GroupThousands(uint64_t n);
const char* FormatSize(uint64_t n);
const char* FormatOwner(const char* file, uint32_t line, const char* function);

// The name of an allocation or release type code ("Unknown" for codes outside the table).
const char* AllocationTypeName(uint32_t type);
// A file name without its directories: after the last backslash, else after the last slash.
const char* FileNameOnly(const char* file);

// An address as the reports print it: two blanks and eight upper-case hexadecimal digits of its
// low 32 bits, ten characters in all.
struct AddressText {
    char text[11];
};
AddressText RenderAddress(const void* address);
// The low 32 bits of an address.
uint32_t AddressBits(const void* address);

// Bytes of the unit's area that still hold the fill pattern 0xFEEDFACE, in whole words.
uint32_t UnusedBytes(const AllocationUnit& unit);

}  // namespace seatkeeper::memory
