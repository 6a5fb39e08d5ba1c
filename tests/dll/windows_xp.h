// Whether a built Windows program or library runs on Windows XP SP3 and Server 2003, as far as
// its PE headers tell: the libraries and functions it imports and the oldest system its headers
// ask for. The facts come from the mingw binutils' `objdump -p` of the file.
#pragma once

#include <string>
#include <vector>

namespace windows_xp {

struct ImportedLibrary {
    std::string name;                    // as the image names it, e.g. "KERNEL32.dll"
    std::vector<std::string> functions;  // imported by name
    std::vector<unsigned> ordinals;      // imported by number
};

struct ImageFacts {
    bool headerFound = false;  // objdump showed a PE optional header
    unsigned osMajor = 0, osMinor = 0;
    unsigned subsystemMajor = 0, subsystemMinor = 0;
    unsigned long delayImportSize = 0;  // size of the delay-load import directory
    std::vector<ImportedLibrary> libraries;
};

// Reads the facts from the text of `objdump -p FILE`.
ImageFacts ParseObjdumpHeaders(const std::string& text);

// Every reason the image would not load on Windows XP SP3, one sentence each; none when it would.
std::vector<std::string> ProblemsOnWindowsXp(const ImageFacts& image);

// The system that first had a function of a system library, when that came after Windows XP
// SP3 (for example "Windows Vista" for KERNEL32's GetTickCount64); empty for everything else.
std::string FirstSystemWith(const std::string& library, const std::string& function);

}  // namespace windows_xp
