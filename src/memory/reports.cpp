#include "memory/reports.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "memory/tracker_state.h"
#include "platform/platform.h"

namespace seatkeeper::memory {

namespace {

constexpr int kLogLineCapacity = 2048;

constexpr const char* kTypeNames[kTypeCount] = {
    "Unknown", "new", "new[]", "malloc", "calloc", "realloc", "delete", "delete[]", "free",
};

uint32_t ReadWord(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Lines of memleaks.log end with carriage return and line feed, like those of memory.log.
void ReportLine(std::FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ReportLine(std::FILE* file, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(file, format, arguments);
    va_end(arguments);
    std::fputs("\r\n", file);
}

}  // namespace

void MemoryLog(const char* format, ...) {
    char line[kLogLineCapacity];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);

    DeleteStaleMemoryLog();

    std::FILE* file = std::fopen(kMemoryLogName, "ab");
    if (file == nullptr) {
        return;
    }
    std::fprintf(file, "%s\r\n", line);
    std::fclose(file);
}

bool ValidateUnit(const AllocationUnit& unit) {
    bool intact = true;
    const unsigned char* backGuard = unit.addressActual + unit.sizeActual - kGuardBytes;
    for (uint32_t i = 0; i < kGuardBytes / 4; ++i) {
        if (ReadWord(unit.addressActual + 4 * i) != kFrontGuardWord) {
            MemoryLog("A memory allocation unit was corrupt because of an underrun:");
            DumpUnit(unit);
            intact = false;
        }
        if (ReadWord(backGuard + 4 * i) != kBackGuardWord) {
            MemoryLog("A memory allocation unit was corrupt because of an overrun:");
            DumpUnit(unit);
            intact = false;
        }
    }
    return intact;
}

bool ValidateAllUnits() {
    const TrackerState& state = GetTrackerState();
    uint32_t units = 0;
    int problems = 0;
    for (const AllocationUnit* head : state.buckets) {
        for (const AllocationUnit* unit = head; unit != nullptr; unit = unit->bucketNext) {
            ++units;
            if (!ValidateUnit(*unit)) {
                ++problems;
            }
        }
    }
    if (units != state.liveUnits) {
        MemoryLog("Memory tracking hash table corrupt!");
        ++problems;
    }
    if (problems != 0) {
        MemoryLog(
            "While validting all allocation units, %d allocation unit(s) were found to have "
            "problems",
            problems);
    }
    return problems != 0;
}

void DumpUnit(const AllocationUnit& unit) {
    const char* indent = "  ";
    MemoryLog("%sAddress (reported): %s", indent, RenderAddress(unit.addressReported).text);
    MemoryLog("%sAddress (actual)  : %s", indent, RenderAddress(unit.addressActual).text);
    MemoryLog("%sSize (reported)   : 0x%08X (%s)", indent, unit.sizeReported,
              FormatSize(unit.sizeReported));
    MemoryLog("%sSize (actual)     : 0x%08X (%s)", indent, unit.sizeActual,
              FormatSize(unit.sizeActual));
    MemoryLog("%sOwner             : %s(%d)::%s", indent, unit.ownerFile,
              static_cast<int>(unit.ownerLine), unit.ownerFunction);
    MemoryLog("%sAllocation type   : %s", indent, AllocationTypeName(unit.allocationType));
    MemoryLog("%sAllocation number : %d", indent, static_cast<int>(unit.allocationNumber));
}

void WriteLeakReport() {
    std::FILE* file = std::fopen(kLeakReportName, "wb");
    if (file == nullptr) {
        return;
    }
    const TrackerState& state = GetTrackerState();
    const platform::LocalTime now = platform::GetLocalTime();
    const char border[] =
        " ---------------------------------------------------------------------------------------"
        "------------------------------------------- ";
    static_assert(sizeof border == 133, "one blank, 130 hyphens, one blank");

    ReportLine(file, "%s", border);
    ReportLine(file, "|%42sMemory leak report for:  %02d/%02d/%04d %02d:%02d:%02d%44s|", "",
               now.month, now.day, now.year, now.hour, now.minute, now.second, "");
    ReportLine(file, "%s", border);
    ReportLine(file, "%s", "");
    ReportLine(file, "%s", "");

    const uint32_t leaks = state.liveUnits;
    if (leaks == 0) {
        ReportLine(file, "%s", kNoLeaksLine);
        ReportLine(file, "%s", "");
        ReleaseUnitPool();
        std::fclose(file);
        return;
    }
    ReportLine(file, kLeakCountFormat, static_cast<int>(leaks), leaks == 1 ? "" : "s");
    ReportLine(file, "%s", "");

    ReportLine(file,
               "Alloc.   Addr       Size       Addr       Size                        "
               "BreakOn BreakOn              ");
    ReportLine(file,
               "Number Reported   Reported    Actual     Actual     Unused    Method  "
               "Dealloc Realloc Allocated by ");
    ReportLine(file,
               "------ ---------- ---------- ---------- ---------- ---------- -------- "
               "------- ------- --------------------------------------------------- ");
    for (const AllocationUnit* head : state.buckets) {
        for (const AllocationUnit* unit = head; unit != nullptr; unit = unit->bucketNext) {
            ReportLine(file, "%06d 0x%08X 0x%08X 0x%08X 0x%08X 0x%08X %-8s    %c       %c    %s",
                       static_cast<int>(unit->allocationNumber), AddressBits(unit->addressReported),
                       unit->sizeReported, AddressBits(unit->addressActual), unit->sizeActual,
                       UnusedBytes(*unit), AllocationTypeName(unit->allocationType),
                       unit->breakOnDealloc != 0 ? 'Y' : 'N', unit->breakOnRealloc != 0 ? 'Y' : 'N',
                       FormatOwner(unit->ownerFile, unit->ownerLine, unit->ownerFunction));
        }
    }
    std::fclose(file);
}

const char* GroupThousands(uint64_t n) {
    static char text[30];
    // The digits are made here: the runtime's printf on the plug-in's platform does not take a
    // 64-bit conversion everywhere.
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (int i = 0; i < count / 2; ++i) {
        std::swap(digits[i], digits[count - 1 - i]);
    }
    int out = 0;
    for (int i = 0; i < count; ++i) {
        if (i != 0 && (count - i) % 3 == 0) {
            text[out++] = ',';
        }
        text[out++] = digits[i];
    }
    text[out] = '\0';
    return text;
}

const char* FormatSize(uint64_t n) {
    static char text[64];
    if (n > 1048576) {
        std::snprintf(text, sizeof text, "%10s (%7.2fM)", GroupThousands(n), n / 1048576.0);
    } else if (n > 1024) {
        std::snprintf(text, sizeof text, "%10s (%7.2fK)", GroupThousands(n), n / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%10s bytes     ", GroupThousands(n));
    }
    return text;
}

const char* FormatOwner(const char* file, uint32_t line, const char* function) {
    static char text[90];
    std::snprintf(text, sizeof text, "%s(%05d)::%s", file != nullptr ? FileNameOnly(file) : "??",
                  static_cast<int>(line), function != nullptr ? function : "??");
    return text;
}

const char* AllocationTypeName(uint32_t type) {
    return type < kTypeCount ? kTypeNames[type] : kTypeNames[kTypeUnknown];
}

const char* FileNameOnly(const char* file) {
    const char* separator = std::strrchr(file, '\\');
    if (separator == nullptr) {
        separator = std::strrchr(file, '/');
    }
    return separator != nullptr ? separator + 1 : file;
}

uint32_t AddressBits(const void* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

AddressText RenderAddress(const void* address) {
    AddressText rendered;
    std::snprintf(rendered.text, sizeof rendered.text, "  %08X",
                  static_cast<unsigned>(AddressBits(address)));
    return rendered;
}

uint32_t UnusedBytes(const AllocationUnit& unit) {
    uint32_t unused = 0;
    for (uint32_t i = 0; i < unit.sizeReported / 4; ++i) {
        if (ReadWord(unit.addressReported + 4 * i) == kFreshPattern) {
            unused += 4;
        }
    }
    return unused;
}

}  // namespace seatkeeper::memory
