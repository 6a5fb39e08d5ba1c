/*
 * Walks the bytes of a Windows image from its headers down to the version resource.
 * ReadWindowsImage collects the section table and hands it to ReadVersion, which needs it to turn
 * addresses of the loaded image into file offsets, goes down three levels of resource directory
 * and passes the data found there to ReadVersionBlock. ReadBlock then parses the nested blocks,
 * whose padding is counted from the start of the resource, so one base offset travels through
 * those calls. The file's bytes are read through Bytes, and a read that fails ends in none or in a
 * result with fewer parts.
 */
#include "tools/nickscheck/server/pe_version.h"
#include "tools/nickscheck/output/text.h"

#include <algorithm>
#include <cstdio>

namespace seatkeeper::nickscheck {

namespace {

constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint16_t kDllCharacteristic = 0x2000;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kVersionResourceType = 16;  // RT_VERSION
// Set in a directory entry's target when it points at another directory; the other 31 bits are the
// offset.
constexpr uint32_t kSubdirectoryBit = 0x80000000u;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BDu;
constexpr size_t kFixedInfoSize = 52;
constexpr size_t kMostTextCharacters = 256;

// Reads little-endian numbers from the bytes; every read outside them answers none.
class Bytes {
  public:
    explicit Bytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    size_t Size() const { return bytes_.size(); }
    bool Holds(uint64_t at, uint64_t length) const {
        // Written as a subtraction because at + length could wrap around for huge values; the
        // first test keeps size - at from going below zero.
        return at <= bytes_.size() && length <= bytes_.size() - at;
    }
    std::optional<uint16_t> U16(uint64_t at) const {
        if (!Holds(at, 2))
            return std::nullopt;
        return static_cast<uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
    }
    std::optional<uint32_t> U32(uint64_t at) const {
        if (!Holds(at, 4))
            return std::nullopt;
        // Each byte is widened to unsigned before its shift: as a plain int, a top byte of 0x80 or
        // more shifted by 24 would run into the sign bit.
        return static_cast<uint32_t>(bytes_[at]) | static_cast<uint32_t>(bytes_[at + 1]) << 8 |
               static_cast<uint32_t>(bytes_[at + 2]) << 16 |
               static_cast<uint32_t>(bytes_[at + 3]) << 24;
    }

  private:
    // A view, not a copy: the caller's bytes must outlive this object.
    std::span<const uint8_t> bytes_;
};

struct Section {
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
};

// The file offset of an address of the loaded image, with the bytes left in its section, or
// none when no section holds it in the file.
struct Place {
    uint64_t offset;
    uint64_t left;
};
// The first section that holds the address wins. With virtualAddress 0x3000, rawSize 0x400 and
// rawOffset 0x1200, address 0x3010 gives offset 0x1210 with 0x3F0 bytes left, while 0x3400 is
// already outside. The offset comes from the section header alone, so callers still have to check
// it against the file.
std::optional<Place> FilePlace(const std::vector<Section>& sections, uint32_t rva) {
    for (const Section& section : sections) {
        if (rva < section.virtualAddress)
            continue;
        const uint64_t into = rva - section.virtualAddress;
        if (into >= section.rawSize)
            continue;
        return Place{uint64_t{section.rawOffset} + into, section.rawSize - into};
    }
    return std::nullopt;
}

// The code units of a zero-terminated UTF-16 text at, up to end: the text and the offset after
// its terminator, or none when it does not end before end.
std::optional<std::pair<std::u16string, uint64_t>> WideText(const Bytes& bytes, uint64_t at,
                                                            uint64_t end) {
    std::u16string text;
    while (at + 2 <= end) {
        const std::optional<uint16_t> unit = bytes.U16(at);
        if (!unit)
            return std::nullopt;
        at += 2;
        if (*unit == 0)
            return std::pair{text, at};
        text += static_cast<char16_t>(*unit);
    }
    return std::nullopt;
}

// UTF-8 of a UTF-16 text; control characters become '?', the controls a reader cannot see (C1,
// line and paragraph separators, bidirectional controls) their escapes, unpaired surrogates
// U+FFFD, and the text ends after kMostTextCharacters.
std::string Utf8(const std::u16string& text) {
    std::string out;
    size_t characters = 0;
    // The limit counts characters of the source, not bytes of the result: a surrogate pair counts
    // once, and so does an escape of several characters.
    for (size_t i = 0; i < text.size() && characters < kMostTextCharacters; ++i, ++characters) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as F0 9F 98 80.
            // The extra step of i keeps the low half from being taken for an unpaired surrogate.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (IsHiddenControl(c)) {
            out += HiddenControlEscape(c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Rounds up to a multiple of 4 counted from base, not from the start of the file, as the resource
// may lie at any offset. With base 0x102, 0x107 is 5 bytes in and becomes 0x10A, 8 bytes in.
uint64_t AlignUp4(uint64_t at, uint64_t base) {
    return base + ((at - base + 3) & ~uint64_t{3});
}

// One block of the version resource: its key, where its value lies, where its children begin
// and where it ends (its length, within the block around it).
struct Block {
    std::u16string key;
    uint16_t valueLength = 0;
    uint16_t type = 0;
    uint64_t value = 0;
    uint64_t children = 0;
    uint64_t end = 0;
};

// For a block of length 24 at base 0 with the key "A", the key starts at 6 and ends with its
// terminator at 10, so the value is at 12; a text value of 3 characters takes 6 bytes to 18, and
// the children begin at 20.
std::optional<Block> ReadBlock(const Bytes& bytes, uint64_t at, uint64_t end, uint64_t base) {
    const std::optional<uint16_t> length = bytes.U16(at);
    const std::optional<uint16_t> valueLength = bytes.U16(at + 2);
    const std::optional<uint16_t> type = bytes.U16(at + 4);
    // The three numbers take 6 bytes, so a shorter length is damage. Refusing it also guarantees
    // that an accepted block ends after its start, which keeps the loops over sibling blocks
    // moving forward.
    if (!length || !valueLength || !type || *length < 6 || at + *length > end)
        return std::nullopt;
    Block block;
    block.end = at + *length;
    block.valueLength = *valueLength;
    block.type = *type;
    const auto key = WideText(bytes, at + 6, block.end);
    if (!key)
        return std::nullopt;
    block.key = key->first;
    block.value = AlignUp4(key->second, base);
    // A text value's length counts its characters, a binary one's its bytes.
    const uint64_t valueBytes = block.type == 1 ? uint64_t{*valueLength} * 2 : *valueLength;
    block.children = std::min(AlignUp4(block.value + valueBytes, base), block.end);
    // Padding after the key can pass the end of a block without a value; value equal to end then
    // tells callers that there is nothing to read.
    if (block.value > block.end)
        block.value = block.end;
    return block;
}

std::string NumberText(uint32_t high, uint32_t low) {
    char text[48];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", high >> 16, high & 0xFFFF, low >> 16,
                  low & 0xFFFF);
    return text;
}

void ReadStrings(const Bytes& bytes, const Block& table, uint64_t base, VersionResource& version) {
    uint64_t at = table.children;
    while (at < table.end) {
        const std::optional<Block> entry = ReadBlock(bytes, at, table.end, base);
        // A damaged entry ends the list, since its length is what leads to the next one; the texts
        // read before it stay.
        if (!entry)
            return;
        std::string value;
        // valueLength only tells whether there is a value; the text itself runs to its terminator.
        // An entry with no value, or with one that is not terminated inside the block, is still
        // listed, with an empty text.
        if (entry->valueLength > 0 && entry->value < entry->end) {
            if (const auto text = WideText(bytes, entry->value, entry->end))
                value = Utf8(text->first);
        }
        version.strings.emplace_back(Utf8(entry->key), value);
        at = AlignUp4(entry->end, base);
    }
}

VersionResource ReadVersionBlock(const Bytes& bytes, uint64_t at, uint64_t size) {
    VersionResource version;
    const std::optional<Block> root = ReadBlock(bytes, at, at + size, at);
    // A wrong root gives an empty VersionResource, not none: the resource entry was there, but
    // nothing in it could be read.
    if (!root || root->key != u"VS_VERSION_INFO")
        return version;
    // Holds covers the whole fixed part, so the two reads at 8 and 12 below can be dereferenced
    // without a test of their own.
    if (root->valueLength >= kFixedInfoSize && bytes.Holds(root->value, kFixedInfoSize) &&
        bytes.U32(root->value) == kFixedInfoSignature) {
        version.fileVersion = NumberText(*bytes.U32(root->value + 8), *bytes.U32(root->value + 12));
    }
    uint64_t child = root->children;
    while (child < root->end) {
        const std::optional<Block> info = ReadBlock(bytes, child, root->end, at);
        if (!info)
            break;
        if (info->key == u"StringFileInfo") {
            // The first string table is the one shown.
            if (const auto table = ReadBlock(bytes, info->children, info->end, at)) {
                ReadStrings(bytes, *table, at, version);
                break;
            }
        }
        // Reached for blocks of another key, and for a StringFileInfo whose first table cannot be
        // read, so a later one still gets its turn.
        child = AlignUp4(info->end, at);
    }
    return version;
}

// The entry of a resource directory at `directory` (an offset in the file) whose id is `id`, or
// the first entry when `id` is none: the offset of what it points at within the resources and
// whether that is another directory.
std::optional<std::pair<uint32_t, bool>> DirectoryEntry(const Bytes& bytes, uint64_t resources,
                                                        uint64_t resourcesSize, uint32_t directory,
                                                        std::optional<uint32_t> id) {
    const uint64_t at = resources + directory;
    if (directory >= resourcesSize)
        return std::nullopt;
    const std::optional<uint16_t> named = bytes.U16(at + 12);
    const std::optional<uint16_t> numbered = bytes.U16(at + 14);
    if (!named || !numbered)
        return std::nullopt;
    // Named entries come first and numbered ones follow in the same array. The sum is made in 32
    // bits because two 16-bit counts can exceed 65535.
    const uint32_t entries = uint32_t{*named} + *numbered;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint64_t entry = at + 16 + uint64_t{i} * 8;
        const std::optional<uint32_t> name = bytes.U32(entry);
        const std::optional<uint32_t> target = bytes.U32(entry + 4);
        // U32 only checks against the end of the file; an entry must also lie within the
        // resources.
        if (!name || !target || entry + 8 > resources + resourcesSize)
            return std::nullopt;
        // A target of 0x80000018 gives offset 0x18 and true, a directory; 0x48 gives 0x48 and
        // false, a data entry.
        if (!id || *name == *id)
            return std::pair{*target & ~kSubdirectoryBit, (*target & kSubdirectoryBit) != 0};
    }
    return std::nullopt;
}

std::optional<VersionResource> ReadVersion(const Bytes& bytes, const std::vector<Section>& sections,
                                           uint32_t resourceRva, uint32_t resourceSize) {
    const std::optional<Place> place = FilePlace(sections, resourceRva);
    if (!place)
        return std::nullopt;
    const uint64_t resources = place->offset;
    // The size declared in the header may be larger than what the section has in the file, so the
    // smaller one counts.
    const uint64_t size = std::min<uint64_t>(resourceSize, place->left);
    if (!bytes.Holds(resources, size))
        return std::nullopt;
    // Type, then name, then language: two directories and a data entry, no deeper.
    const auto type = DirectoryEntry(bytes, resources, size, 0, kVersionResourceType);
    if (!type || !type->second)
        return std::nullopt;
    const auto name = DirectoryEntry(bytes, resources, size, type->first, std::nullopt);
    if (!name || !name->second)
        return std::nullopt;
    const auto language = DirectoryEntry(bytes, resources, size, name->first, std::nullopt);
    // The last level must be a data entry, not a directory. The offset has its top bit cleared, so
    // adding 8 cannot wrap around.
    if (!language || language->second || language->first + 8 > size)
        return std::nullopt;
    const std::optional<uint32_t> dataRva = bytes.U32(resources + language->first);
    const std::optional<uint32_t> dataSize = bytes.U32(resources + language->first + 4);
    if (!dataRva || !dataSize)
        return std::nullopt;
    // Unlike the directory offsets, which count from the start of the resources, this is an
    // address of the loaded image and has to go through the sections again.
    const std::optional<Place> data = FilePlace(sections, *dataRva);
    if (!data)
        return std::nullopt;
    const uint64_t length = std::min<uint64_t>(*dataSize, data->left);
    if (!bytes.Holds(data->offset, length))
        return std::nullopt;
    return ReadVersionBlock(bytes, data->offset, length);
}

}  // namespace

// Compares exactly, case included, and answers the first match if a key occurs twice. The pointer
// leads into strings and holds only while that vector is unchanged.
const std::string* VersionResource::Text(const std::string& key) const {
    for (const auto& [name, value] : strings) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

std::optional<WindowsImage> ReadWindowsImage(std::span<const uint8_t> span) {
    const Bytes bytes(span);
    // A read outside the bytes gives none, which is unequal to any number, so an empty or very
    // short file is turned away here too.
    if (bytes.U16(0) != 0x5A4D)  // "MZ"
        return std::nullopt;
    const std::optional<uint32_t> peAt = bytes.U32(0x3C);
    if (!peAt || bytes.U32(*peAt) != 0x00004550)  // "PE\0\0"
        return std::nullopt;
    const uint64_t header = uint64_t{*peAt} + 4;
    const std::optional<uint16_t> machine = bytes.U16(header);
    const std::optional<uint16_t> sectionCount = bytes.U16(header + 2);
    const std::optional<uint16_t> optionalSize = bytes.U16(header + 16);
    const std::optional<uint16_t> characteristics = bytes.U16(header + 18);
    if (!machine || !sectionCount || !optionalSize || !characteristics)
        return std::nullopt;
    WindowsImage image;
    image.machine = *machine;
    image.library = (*characteristics & kDllCharacteristic) != 0;

    // With the PE signature at 0x80, the file header is at 0x84 and the optional header at 0x98.
    // For PE32 the directory count is then at 0xF4 and the resource entry at 0x108; PE32+ has
    // wider fields, which puts both 16 bytes further on.
    const uint64_t optional = header + 20;
    const std::optional<uint16_t> magic = bytes.U16(optional);
    uint64_t directoryCountAt = 0;
    if (magic == kPe32Magic) {
        directoryCountAt = optional + 92;
    } else if (magic == kPe32PlusMagic) {
        directoryCountAt = optional + 108;
    } else {
        // From here on the file counts as an image: whatever fails below only leaves version as
        // none.
        return image;
    }
    const std::optional<uint32_t> directoryCount = bytes.U32(directoryCountAt);
    const uint64_t resourceEntry = directoryCountAt + 4 + kResourceDirectoryIndex * 8;
    // The resource entry is the third, so a count of 2 is too few, and it must also end within the
    // optional header's declared size.
    if (!directoryCount || *directoryCount <= kResourceDirectoryIndex ||
        resourceEntry + 8 > optional + *optionalSize)
        return image;
    const std::optional<uint32_t> resourceRva = bytes.U32(resourceEntry);
    const std::optional<uint32_t> resourceSize = bytes.U32(resourceEntry + 4);
    if (!resourceRva || !resourceSize || *resourceRva == 0)
        return image;

    std::vector<Section> sections;
    // The section table follows the optional header at its declared size, which may differ between
    // files, so it is not derived from the magic.
    const uint64_t table = optional + *optionalSize;
    for (uint32_t i = 0; i < *sectionCount; ++i) {
        const uint64_t at = table + uint64_t{i} * 40;
        const auto virtualSize = bytes.U32(at + 8);
        const auto virtualAddress = bytes.U32(at + 12);
        const auto rawSize = bytes.U32(at + 16);
        const auto rawOffset = bytes.U32(at + 20);
        // A table cut off by the end of the file keeps the sections read so far, which may still
        // include the one with the resources.
        if (!virtualSize || !virtualAddress || !rawSize || !rawOffset)
            break;
        sections.push_back({*virtualAddress, *virtualSize, *rawSize, *rawOffset});
    }
    image.version = ReadVersion(bytes, sections, *resourceRva, *resourceSize);
    return image;
}

}  // namespace seatkeeper::nickscheck
