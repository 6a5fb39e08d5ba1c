// The doctor's reader of Windows images: the version resource of a small image made here and of
// the built Seatkeeper.dll and nickscheck.exe (when the Windows tier is built), and no fault on
// damaged or hostile files: every truncation, damaged offsets and lengths, random bytes.
#include "tools/nickscheck/server/pe_version.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "tests/nickscheck/pe_builder.h"

namespace seatkeeper::nickscheck {
namespace {

using test_support::BuildImage;
using test_support::FakeImage;

FakeImage Versioned() {
    FakeImage image;
    // BuildImage packs these in pairs into two 32-bit words, 1 << 16 | 4 = 0x00010004 and 2 << 16
    // | 7 = 0x00020007, and the reader must take them apart again.
    image.fileVersion = std::vector<uint16_t>{1, 4, 2, 7};
    image.strings = {
        {u"CompanyName", u"Hook makers"}, {u"FileVersion", u"1.04"}, {u"ProductName", u"Hooks"}};
    return image;
}

// Takes a span, so that whole vectors and cut ones go through the same call. Where BuildImage's
// result is passed directly, the bytes are gone once the statement ends, so the returned image
// must not point into them.
std::optional<WindowsImage> Read(std::span<const uint8_t> bytes) {
    return ReadWindowsImage(bytes);
}

TEST(WindowsImage, AVersionResourceGivesItsNumbersAndTexts) {
    const std::optional<WindowsImage> image = Read(BuildImage(Versioned()));
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(image->IsX86());
    EXPECT_TRUE(image->library);
    ASSERT_TRUE(image->version.has_value());
    EXPECT_EQ(image->version->fileVersion, "1.4.2.7");
    using Texts = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(
        image->version->strings,
        (Texts{{"CompanyName", "Hook makers"}, {"FileVersion", "1.04"}, {"ProductName", "Hooks"}}));
    // Text gives a null pointer for a key the table lacks, so the pointer is tested before it is
    // followed.
    ASSERT_NE(image->version->Text("ProductName"), nullptr);
    EXPECT_EQ(*image->version->Text("ProductName"), "Hooks");
    EXPECT_EQ(image->version->Text("Comments"), nullptr);
}

TEST(WindowsImage, WhatTheHeadersSayWithoutAVersionResource) {
    // With neither numbers nor strings, BuildImage still writes the .rsrc section, 0x58 zero
    // bytes, but leaves the resource entry of the optional header at zero. Machine and library
    // flag must be read all the same.
    FakeImage program;
    program.library = false;
    program.machine = 0x8664;
    const std::optional<WindowsImage> image = Read(BuildImage(program));
    ASSERT_TRUE(image.has_value());
    EXPECT_FALSE(image->library);
    EXPECT_FALSE(image->IsX86());
    EXPECT_FALSE(image->version.has_value());

    FakeImage textsOnly;
    // The version block now has a value length of 0 and goes from its key straight to the string
    // table, so the texts must be found with no fixed part before them.
    textsOnly.strings = {{u"ProductName", u"Hooks"}};
    const std::optional<WindowsImage> texts = Read(BuildImage(textsOnly));
    ASSERT_TRUE(texts && texts->version);
    EXPECT_FALSE(texts->version->fileVersion.has_value());
    EXPECT_EQ(texts->version->strings.size(), 1u);
}

TEST(WindowsImage, TextsFromTheFileAreShownSafely) {
    FakeImage image;
    image.strings = {{u"ProductName", u"line\nend\x1B[31m"},
                     {u"FileDescription", std::u16string(1000, u'x')},
                     {u"Comments", u"J\u00FCrgen \xD83D\xDE00 \xD800!"}};
    const std::optional<WindowsImage> read = Read(BuildImage(image));
    ASSERT_TRUE(read && read->version);
    // The line feed and the escape byte each become one '?', while the printable rest of the
    // sequence, "[31m", stays.
    EXPECT_EQ(*read->version->Text("ProductName"), "line?end?[31m");
    EXPECT_EQ(read->version->Text("FileDescription")->size(), 256u);
    // UTF-16 becomes UTF-8: the pair D83D DE00 is one character of four bytes, and D800, a
    // surrogate without its partner, becomes U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(*read->version->Text("Comments"), "J\xC3\xBCrgen \xF0\x9F\x98\x80 \xEF\xBF\xBD!");
}

TEST(WindowsImage, NoWindowsImageIsNone) {
    const std::vector<std::vector<uint8_t>> files = {
        {},
        {'M'},
        {'M', 'Z'},
        std::vector<uint8_t>(4096, 0),
        [] {
            // Spaces at 0x3C read as the offset 0x20202020, far past these 200 bytes.
            std::vector<uint8_t> text(200, ' ');
            text[0] = 'M';
            text[1] = 'Z';
            return text;  // MZ, but no PE header where 0x3C points
        }(),
    };
    for (const std::vector<uint8_t>& file : files) {
        EXPECT_FALSE(Read(file).has_value()) << file.size();
    }
}

TEST(WindowsImage, EveryTruncationIsReadWithoutFault) {
    const std::vector<uint8_t> whole = BuildImage(Versioned());
    for (size_t length = 0; length <= whole.size(); ++length) {
        const std::optional<WindowsImage> image = Read(std::span(whole.data(), length));
        // A cut file may still yield an image and even a version, so only an upper bound can be
        // held against it.
        if (image && image->version && length < whole.size()) {
            // Never more than the whole file holds.
            EXPECT_LE(image->version->strings.size(), 3u);
        }
    }
    // Shows that the image cut above has a readable version when whole; without one, the bound in
    // the loop would never be tested.
    EXPECT_TRUE(Read(whole)->version.has_value());
}

// Little-endian like the builder's function of the same name, but it does not grow the vector: all
// four bytes from `at` on must lie inside it.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

TEST(WindowsImage, DamagedOffsetsAndLengthsLeaveTheVersionOut) {
    using test_support::kDataEntryAt;
    using test_support::kPeHeaderAt;
    using test_support::kResourcesAt;
    using test_support::kSectionTableAt;
    using test_support::kVersionAt;
    // The column `image` tells whether the headers must still be taken as an image. Some values
    // sit at edges: 0xFFFFFFF0 plus the 24 bytes of signature and file header wraps to 8 in 32
    // bits, 0x80000000 is a subdirectory at offset 0, the root itself, and would lead round in a
    // circle, and 51 is one byte short of the 52-byte fixed part.
    const struct {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
        bool image;
    } cases[] = {
        {"PE header beyond the file", [](auto& b) { Put32(b, 0x3C, 0xFFFFFFF0u); }, false},
        {"sections beyond the file", [](auto& b) { Put16(b, kPeHeaderAt + 4 + 16, 0xFFFF); }, true},
        {"section data beyond the file",
         [](auto& b) { Put32(b, kSectionTableAt + 20, 0xFFFFFF00u); }, true},
        {"section larger than the file",
         [](auto& b) { Put32(b, kSectionTableAt + 16, 0xFFFFFFFFu); }, true},
        {"resource directory with 65535 entries",
         [](auto& b) { Put16(b, kResourcesAt + 14, 0xFFFF); }, true},
        {"version type pointing at the root again",
         [](auto& b) { Put32(b, kResourcesAt + 0x14, 0x80000000u); }, true},
        {"data entry address outside every section",
         [](auto& b) { Put32(b, kDataEntryAt, 0x7FFF0000u); }, true},
        {"version length beyond the data", [](auto& b) { Put16(b, kVersionAt, 0xFFFF); }, true},
        {"version length below a block's header", [](auto& b) { Put16(b, kVersionAt, 4); }, true},
        {"key without its end",
         [](auto& b) {
             // Starts at the key, behind the three 16-bit fields, and overwrites every later zero,
             // so no terminator is left up to the end of the file. Image size and start are both
             // even, so the last write ends exactly at the end.
             for (size_t at = kVersionAt + 6; at < b.size(); at += 2)
                 Put16(b, at, u'V');
         },
         true},
        {"fixed part too short", [](auto& b) { Put16(b, kVersionAt + 2, 51); }, true},
        {"optional header of another kind", [](auto& b) { Put16(b, kPeHeaderAt + 24, 0x107); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = BuildImage(Versioned());
        c.damage(bytes);
        const std::optional<WindowsImage> image = Read(bytes);
        EXPECT_EQ(image.has_value(), c.image);
        if (image && image->version) {
            EXPECT_LE(image->version->strings.size(), 3u);
        }
    }
}

TEST(WindowsImage, RandomBytesAreReadWithoutFault) {
    // A fixed seed, with plain remainders in place of library distributions, gives the same damage
    // in each run. A round changes 1 to 8 bytes of a fresh copy and checks no result: the reader
    // only has to return.
    std::mt19937 random(20090118);
    const std::vector<uint8_t> whole = BuildImage(Versioned());
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = whole;
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i) {
            // Mostly in the headers and the resources, where the reader looks.
            bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        }
        (void)Read(bytes);
    }
}

#ifdef SEATKEEPER_WIN32_DIR
// Reads the bytes raw, white space included. A file that cannot be opened gives an empty vector,
// which the caller must test for.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(WindowsImage, TheBuiltProgramsCarryTheirVersion) {
    const struct {
        const char* path;
        bool library;
        // Null leaves the FileDescription unchecked, as for the library.
        const char* description;
    } files[] = {
        {SEATKEEPER_WIN32_DIR "/src/startup/win32/Seatkeeper.dll", true, nullptr},
        {SEATKEEPER_WIN32_DIR "/tools/nickscheck/nickscheck.exe", false,
         "Seatkeeper Nicks.cfg checker"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.path);
        const std::vector<uint8_t> bytes = FileBytes(file.path);
        // A failed ASSERT leaves the whole test, so if the library cannot be read the program
        // after it is not looked at.
        ASSERT_FALSE(bytes.empty());
        const std::optional<WindowsImage> image = Read(bytes);
        ASSERT_TRUE(image.has_value());
        EXPECT_TRUE(image->IsX86());
        EXPECT_EQ(image->library, file.library);
        ASSERT_TRUE(image->version.has_value());
        EXPECT_EQ(image->version->fileVersion, SEATKEEPER_FILE_VERSION);
        ASSERT_NE(image->version->Text("ProductName"), nullptr);
        EXPECT_EQ(*image->version->Text("ProductName"), "Seatkeeper");
        EXPECT_EQ(*image->version->Text("ProductVersion"), SEATKEEPER_VERSION);
        if (file.description != nullptr) {
            EXPECT_EQ(*image->version->Text("FileDescription"), file.description);
        }

        // Cut anywhere in its first 4 KiB and in steps after that: never a fault.
        for (size_t length = 0; length < bytes.size(); length += length < 4096 ? 1 : 509) {
            (void)Read(std::span(bytes.data(), length));
        }
    }
}
#endif

}  // namespace
}  // namespace seatkeeper::nickscheck
