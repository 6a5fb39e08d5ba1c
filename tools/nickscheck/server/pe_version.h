// What the doctor reads of a Windows library file (Seatkeeper.dll, Hooks.dll) from its bytes: is
// it a Windows image at all, for which processor, a library or a program, and the version
// resource, where it has one (the numbers and the texts Windows shows under Properties, Details).
// The file may be anything, damaged or made to mislead: every offset and length is checked
// against the bytes before it is used, and a part that does not fit is taken as missing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace seatkeeper::nickscheck {

struct VersionResource {
    // The fixed file version, "1.0.0.0"; none when the resource has no fixed part.
    std::optional<std::string> fileVersion;
    // The texts of the resource's first string table, in order, e.g. {"ProductName",
    // "Seatkeeper"}: UTF-8, each control character shown as '?', each at most 256 characters.
    std::vector<std::pair<std::string, std::string>> strings;
    // The text of key, or none.
    const std::string* Text(const std::string& key) const;
};

struct WindowsImage {
    uint16_t machine = 0;  // 0x14C for 32-bit x86
    bool library = false;  // a DLL, not a program
    std::optional<VersionResource> version;
    bool IsX86() const { return machine == 0x14C; }
};

// None when the bytes are no Windows image (no MZ header with a PE header behind it).
std::optional<WindowsImage> ReadWindowsImage(std::span<const uint8_t> bytes);

}  // namespace seatkeeper::nickscheck
