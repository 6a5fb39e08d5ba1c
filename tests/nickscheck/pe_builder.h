// A small 32-bit Windows library image made in memory for the tests of the version reader and
// the doctor: the headers, one resource section and, when asked, a version resource with a fixed
// part and one string table. Offsets of its parts are given so that tests can damage them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace seatkeeper::nickscheck::test_support {

struct FakeImage {
    uint16_t machine = 0x14C;
    bool library = true;
    // {major, minor, build, revision} of the fixed part; none leaves the fixed part out.
    std::optional<std::vector<uint16_t>> fileVersion;
    // The string table; the version resource is left out when there is neither a fixed part
    // nor a text.
    std::vector<std::pair<std::u16string, std::u16string>> strings;
};

// Where the parts lie in the image BuildImage makes.
inline constexpr uint32_t kPeHeaderAt = 0x40;
inline constexpr uint32_t kSectionTableAt = kPeHeaderAt + 4 + 20 + 224;
inline constexpr uint32_t kResourcesAt = 0x200;
inline constexpr uint32_t kResourcesRva = 0x1000;
inline constexpr uint32_t kDataEntryAt = kResourcesAt + 0x48;
inline constexpr uint32_t kVersionAt = kResourcesAt + 0x58;

namespace detail {

inline void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    if (bytes.size() < at + 2)
        bytes.resize(at + 2);
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}
inline void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    Put16(bytes, at, static_cast<uint16_t>(value));
    Put16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}
inline void Align4(std::vector<uint8_t>& bytes) {
    while (bytes.size() % 4 != 0)
        bytes.push_back(0);
}
inline void PutText(std::vector<uint8_t>& bytes, const std::u16string& text) {
    for (char16_t c : text)
        Put16(bytes, bytes.size(), c);
    Put16(bytes, bytes.size(), 0);
}

// A block of the version resource: length, value length, type, key, value, children.
inline std::vector<uint8_t> Block(const std::u16string& key, const std::vector<uint8_t>& value,
                                  uint16_t valueLength, uint16_t type,
                                  const std::vector<std::vector<uint8_t>>& children) {
    std::vector<uint8_t> bytes(6, 0);
    PutText(bytes, key);
    Align4(bytes);
    bytes.insert(bytes.end(), value.begin(), value.end());
    for (const std::vector<uint8_t>& child : children) {
        Align4(bytes);
        bytes.insert(bytes.end(), child.begin(), child.end());
    }
    Put16(bytes, 0, static_cast<uint16_t>(bytes.size()));
    Put16(bytes, 2, valueLength);
    Put16(bytes, 4, type);
    return bytes;
}

inline std::vector<uint8_t> VersionBlock(const FakeImage& image) {
    std::vector<uint8_t> fixed;
    if (image.fileVersion) {
        const std::vector<uint16_t>& v = *image.fileVersion;
        fixed.resize(52, 0);
        Put32(fixed, 0, 0xFEEF04BD);
        Put32(fixed, 4, 0x00010000);
        Put32(fixed, 8, static_cast<uint32_t>(v[0]) << 16 | v[1]);
        Put32(fixed, 12, static_cast<uint32_t>(v[2]) << 16 | v[3]);
        Put32(fixed, 16, static_cast<uint32_t>(v[0]) << 16 | v[1]);
        Put32(fixed, 20, static_cast<uint32_t>(v[2]) << 16 | v[3]);
    }
    std::vector<std::vector<uint8_t>> texts;
    for (const auto& [key, value] : image.strings) {
        std::vector<uint8_t> text;
        PutText(text, value);
        texts.push_back(Block(key, text, static_cast<uint16_t>(value.size() + 1), 1, {}));
    }
    std::vector<std::vector<uint8_t>> children;
    if (!texts.empty())
        children.push_back(
            Block(u"StringFileInfo", {}, 0, 1, {Block(u"040904b0", {}, 0, 1, texts)}));
    return Block(u"VS_VERSION_INFO", fixed, static_cast<uint16_t>(fixed.size()), 0, children);
}

}  // namespace detail

inline std::vector<uint8_t> BuildImage(const FakeImage& image) {
    using namespace detail;
    const bool withVersion = image.fileVersion || !image.strings.empty();
    std::vector<uint8_t> bytes(kResourcesAt, 0);
    Put16(bytes, 0, 0x5A4D);
    Put32(bytes, 0x3C, kPeHeaderAt);
    Put32(bytes, kPeHeaderAt, 0x00004550);
    const size_t header = kPeHeaderAt + 4;
    Put16(bytes, header, image.machine);
    Put16(bytes, header + 2, 1);
    Put16(bytes, header + 16, 224);
    Put16(bytes, header + 18, static_cast<uint16_t>(0x0102 | (image.library ? 0x2000 : 0)));
    const size_t optional = header + 20;
    Put16(bytes, optional, 0x10B);
    Put32(bytes, optional + 92, 16);

    std::vector<uint8_t> resources(0x58, 0);
    if (withVersion) {
        Put16(resources, 0x0E, 1);
        Put32(resources, 0x10, 16);
        Put32(resources, 0x14, 0x80000000u | 0x18);
        Put16(resources, 0x18 + 0x0E, 1);
        Put32(resources, 0x18 + 0x10, 1);
        Put32(resources, 0x18 + 0x14, 0x80000000u | 0x30);
        Put16(resources, 0x30 + 0x0E, 1);
        Put32(resources, 0x30 + 0x10, 0x409);
        Put32(resources, 0x30 + 0x14, 0x48);
        const std::vector<uint8_t> version = VersionBlock(image);
        Put32(resources, 0x48, kResourcesRva + 0x58);
        Put32(resources, 0x4C, static_cast<uint32_t>(version.size()));
        resources.insert(resources.end(), version.begin(), version.end());
        Put32(bytes, optional + 96 + 2 * 8, kResourcesRva);
        Put32(bytes, optional + 96 + 2 * 8 + 4, static_cast<uint32_t>(resources.size()));
    }
    Align4(resources);
    const char name[8] = ".rsrc";
    for (size_t i = 0; i < 8; ++i)
        bytes[kSectionTableAt + i] = static_cast<uint8_t>(name[i]);
    Put32(bytes, kSectionTableAt + 8, static_cast<uint32_t>(resources.size()));
    Put32(bytes, kSectionTableAt + 12, kResourcesRva);
    Put32(bytes, kSectionTableAt + 16, static_cast<uint32_t>(resources.size()));
    Put32(bytes, kSectionTableAt + 20, kResourcesAt);
    bytes.insert(bytes.end(), resources.begin(), resources.end());
    return bytes;
}

}  // namespace seatkeeper::nickscheck::test_support
