// Writes a small 32-bit Windows library image for the server folder of the doctor's tests:
//   fake_library FILE [--version A.B.C.D] [KEY=VALUE ...]
// With neither a version nor a text, the image has no version resource.
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/nickscheck/pe_builder.h"

int main(int argc, char** argv) {
    using namespace seatkeeper::nickscheck::test_support;
    if (argc < 2) {
        std::fputs("usage: fake_library FILE [--version A.B.C.D] [KEY=VALUE ...]\n", stderr);
        return 2;
    }
    FakeImage image;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--version" && i + 1 < argc) {
            unsigned parts[4] = {};
            if (std::sscanf(argv[++i], "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) !=
                4) {
                std::fprintf(stderr, "fake_library: %s is no version A.B.C.D\n", argv[i]);
                return 2;
            }
            image.fileVersion = std::vector<uint16_t>(parts, parts + 4);
            continue;
        }
        const size_t equals = argument.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "fake_library: %s is no KEY=VALUE\n", argv[i]);
            return 2;
        }
        // The texts are ASCII: each byte becomes the character of the same code.
        auto wide = [](const std::string& text) {
            return std::u16string(text.begin(), text.end());
        };
        image.strings.emplace_back(wide(argument.substr(0, equals)),
                                   wide(argument.substr(equals + 1)));
    }
    const std::vector<uint8_t> bytes = BuildImage(image);
    std::ofstream file(argv[1], std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return file ? 0 : 1;
}
