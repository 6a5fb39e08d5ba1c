// Checks of the cross-built Seatkeeper.dll, read with the mingw binutils: what kind of image it
// is, what it imports and exports, and the machine code of the entry points that patched host
// code jumps or calls into, compared with what the host relies on at machine level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_layout.h"

namespace {

namespace L = seatkeeper::host::layout;

constexpr const char* kDllPath = SK_DLL_PATH;
constexpr const char* kObjdump = SK_OBJDUMP;
constexpr const char* kNm = SK_NM;
constexpr uint32_t kImageBase = 0x10000000;

// The command's standard output; a command that cannot run, or ends with a failure, fails the
// test that asked (its output would otherwise read as a DLL without the thing looked for).
std::string RunCommand(const std::string& command) {
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, count);
    }
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command << " failed";
    return output;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Blanks collapsed to one, none at the ends.
std::string Squeeze(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ') {
                out += ' ';
            }
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

class SeatkeeperDll : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kDllPath))
            << kDllPath << " is missing: build the win32 preset first";
    }

    static std::string Objdump(const std::string& options) {
        return RunCommand(std::string(kObjdump) + " " + options + " '" + kDllPath + "'");
    }

    // The whole disassembly, made once per test program.
    static const std::vector<std::string>& Disassembly() {
        static const std::vector<std::string> lines = Lines(Objdump("-d --no-show-raw-insn"));
        return lines;
    }

    // Address of every symbol of the image's symbol table, by name.
    static std::map<std::string, uint32_t> Symbols() {
        std::map<std::string, uint32_t> symbols;
        for (const std::string& line :
             Lines(RunCommand(std::string(kNm) + " '" + kDllPath + "'"))) {
            std::istringstream fields(line);
            std::string address, kind, name;
            if (fields >> address >> kind >> name) {
                symbols[name] = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
            }
        }
        return symbols;
    }

    // The instructions of the function at label, up to and including its first unconditional
    // transfer (jmp or ret); each as "mnemonic operands" with blanks squeezed. objdump's own
    // symbol annotation of a call target is kept.
    static std::vector<std::string> Instructions(const std::string& label) {
        std::vector<std::string> instructions;
        bool inside = false;
        for (const std::string& line : Disassembly()) {
            if (!inside) {
                inside = line.find("<" + label + ">:") != std::string::npos;
                continue;
            }
            if (line.empty()) {
                break;
            }
            const size_t colon = line.find(':');
            if (colon == std::string::npos) {
                continue;
            }
            std::string instruction = Squeeze(line.substr(colon + 1));
            instructions.push_back(instruction);
            if (instruction.rfind("jmp", 0) == 0 || instruction.rfind("ret", 0) == 0) {
                break;
            }
        }
        return instructions;
    }
};

TEST_F(SeatkeeperDll, IsA32BitI386DllBasedAt0x10000000) {
    const std::string file = Objdump("-f");
    EXPECT_NE(file.find("file format pei-i386"), std::string::npos) << file;
    EXPECT_NE(file.find("architecture: i386"), std::string::npos) << file;

    const std::string header = Objdump("-p");
    EXPECT_NE(header.find("(PE32)"), std::string::npos);
    EXPECT_NE(header.find("ImageBase\t\t10000000"), std::string::npos);
    const size_t characteristics = header.find("Characteristics");
    ASSERT_NE(characteristics, std::string::npos);
    const std::string flags =
        header.substr(characteristics, header.find("\n\n", characteristics) - characteristics);
    EXPECT_NE(flags.find("DLL"), std::string::npos) << flags;
}

TEST_F(SeatkeeperDll, ImportsOnlySystemLibraries) {
    const std::set<std::string> system = {"kernel32.dll", "user32.dll", "ws2_32.dll", "msvcrt.dll"};
    const std::string header = Objdump("-p");
    std::set<std::string> imported;
    for (const std::string& line : Lines(header)) {
        const size_t at = line.find("DLL Name: ");
        if (at != std::string::npos) {
            imported.insert(Lower(Squeeze(line.substr(at + 10))));
        }
    }
    for (const std::string& library : imported) {
        EXPECT_TRUE(system.count(library)) << "unexpected import of " << library;
    }
}

TEST_F(SeatkeeperDll, ImportsByNameTheSystemCallsAStandInHostIntercepts) {
    const std::string header = Objdump("-p");
    // Imported by name, so a stand-in host can redirect them in the import address table.
    for (const char* function :
         {"OpenProcess", "WriteProcessMemory", "CloseHandle", "GetCurrentProcessId", "LoadLibraryA",
          "GetProcAddress", "MessageBoxA", "GetTickCount", "Sleep", "gethostbyaddr", "CreateThread",
          "CreateEventW", "SetEvent", "WaitForSingleObject"}) {
        EXPECT_NE(header.find(std::string(" ") + function + "\n"), std::string::npos)
            << function << " is not imported by name";
    }
}

// Whether the lobby-service module is mapped is asked of the system itself (KERNEL32's
// VirtualQuery, there since the first Win32 systems): a stand-in host meets it with a really
// unmapped range.
TEST_F(SeatkeeperDll, AsksTheSystemWhetherTheLobbyModuleIsMapped) {
    const std::string header = Objdump("-p");
    const size_t kernel = Lower(header).find("dll name: kernel32.dll");
    ASSERT_NE(kernel, std::string::npos);
    const size_t next = header.find("DLL Name:", kernel + 1);
    EXPECT_NE(header.substr(kernel, next - kernel).find(" VirtualQuery\n"), std::string::npos);
}

// Windows shows the file version and the product name in the file's properties: the version
// resource holds them as UTF-16 texts.
TEST_F(SeatkeeperDll, CarriesAVersionResourceWithProductNameAndVersion) {
    const std::string sections = Objdump("-h");
    EXPECT_NE(sections.find(".rsrc"), std::string::npos) << sections;

    std::ifstream in(kDllPath, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto utf16 = [](const std::string& text) {
        std::string wide;
        for (char c : text) {
            wide += c;
            wide += '\0';
        }
        return wide;
    };
    for (const std::string& text :
         {std::string("VS_VERSION_INFO"), std::string("ProductName"), std::string("Seatkeeper"),
          std::string("FileVersion"), std::string(SK_PROJECT_VERSION)}) {
        EXPECT_NE(image.find(utf16(text)), std::string::npos) << text << " is not in the resource";
    }
}

TEST_F(SeatkeeperDll, ExportsNothing) {
    const std::string header = Objdump("-p");
    const size_t table = header.find("[Ordinal/Name Pointer] Table");
    if (table == std::string::npos) {
        SUCCEED();
        return;
    }
    const std::string names = header.substr(table, header.find("\n\n", table) - table);
    EXPECT_EQ(names.find("\t["), std::string::npos) << names;
}

TEST_F(SeatkeeperDll, ReadyDetourSetsTheFlagRedoesTheOverwrittenWorkAndJumpsThroughEdx) {
    const auto symbols = Symbols();
    ASSERT_TRUE(symbols.count("_ServerReady"));
    const std::vector<std::string> expected = {
        "movb $0x1," + Hex(symbols.at("_ServerReady")),
        "mov $" + Hex(L::kReadyLoadedValue) + ",%eax",
        "sub $" + Hex(L::kReadyStackDrop) + ",%esp",
        "mov $" + Hex(L::kReadyContinue) + ",%edx",
        "jmp *%edx",
    };
    EXPECT_EQ(Instructions("ReadyDetour"), expected);
}

TEST_F(SeatkeeperDll, ReadyDetourFlagAddressFollowsARelocatedImage) {
    const auto symbols = Symbols();
    ASSERT_TRUE(symbols.count("ReadyDetour"));
    // The flag's address is the movb's operand, two bytes into the instruction: a base
    // relocation must cover it.
    const uint32_t operandRva = symbols.at("ReadyDetour") + 2 - kImageBase;
    char fixup[32];
    std::snprintf(fixup, sizeof fixup, "[%4x] HIGHLOW", operandRva);
    EXPECT_NE(Objdump("-p").find(fixup), std::string::npos) << "no base relocation " << fixup;
}

TEST_F(SeatkeeperDll, LobbyDetourRedoesTheLoadRunsTheLobbyRoutineAndKeepsEax) {
    const std::vector<std::string> code = Instructions("LobbyDetour");
    ASSERT_EQ(code.size(), 6u) << ::testing::PrintToString(code);
    EXPECT_EQ(code[0], "mov " + Hex(L::kLobbyObjectField) + "(%eax),%eax");
    EXPECT_EQ(code[1], "push %eax");
    EXPECT_EQ(code[2].rfind("call ", 0), 0u);
    EXPECT_NE(code[2].find("<__ZN10seatkeeper4host16PatchLobbyModuleEv>"), std::string::npos)
        << code[2];
    EXPECT_EQ(code[3], "pop %eax");
    EXPECT_EQ(code[4], "mov $" + Hex(L::kLobbyContinue) + ",%edx");
    EXPECT_EQ(code[5], "jmp *%edx");
}

TEST_F(SeatkeeperDll, LobbyPushDetourPushes128ThenEsiPlus4AndJumpsOn) {
    const std::vector<std::string> expected = {
        "push $" + Hex(L::kLobbyPushedLimit),
        "push " + Hex(L::kLobbyPushedField) + "(%esi)",
        "mov $" + Hex(L::kLobbyPushContinue) + ",%ecx",
        "jmp *%ecx",
    };
    EXPECT_EQ(Instructions("LobbyPushDetour"), expected);
}

// The join entry pops its one argument, answers in EAX from the portable handler, and saves
// every callee-saved register it changes.
TEST_F(SeatkeeperDll, JoinEntryRemovesItsArgumentAndPreservesCalleeSavedRegisters) {
    const std::vector<std::string> code = Instructions("HandleJoinRequestEntry");
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(code.back(), "ret $0x4");
    const bool callsHandler =
        std::any_of(code.begin(), code.end(), [](const std::string& instruction) {
            return instruction.find("<__ZN10seatkeeper9admission17HandleJoinRequestE") !=
                   std::string::npos;
        });
    EXPECT_TRUE(callsHandler) << ::testing::PrintToString(code);
    for (const char* reg : {"%ebx", "%esi", "%edi", "%ebp"}) {
        bool saved = false;
        for (const std::string& instruction : code) {
            if (instruction == std::string("push ") + reg) {
                saved = true;
            }
            const bool writes = instruction.size() > std::string(reg).size() &&
                                instruction.compare(instruction.size() - std::string(reg).size(),
                                                    std::string::npos, reg) == 0 &&
                                instruction.rfind("push", 0) != 0 &&
                                instruction.rfind("pop", 0) != 0;
            EXPECT_FALSE(writes && !saved) << instruction << " changes " << reg << " unsaved";
        }
    }
}

TEST_F(SeatkeeperDll, LobbyLimitPlusOneIsAnArgumentlessCallReturningInEax) {
    const std::vector<std::string> code =
        Instructions("__ZN10seatkeeper4host17LobbyLimitPlusOneEv");
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(code.back(), "ret");
}

// The plug-in reaches host functions at fixed addresses. Every such transfer in the plug-in's
// own code goes through a register: a direct rel32 call or jump to a fixed address would miss
// once the loader relocates the library, as no base relocation covers it. (The runtime
// library's code is not examined.)
TEST_F(SeatkeeperDll, NoDirectTransferLeavesTheImage) {
    const std::string header = Objdump("-p");
    const size_t sizeAt = header.find("SizeOfImage");
    ASSERT_NE(sizeAt, std::string::npos);
    const uint32_t imageEnd =
        kImageBase + static_cast<uint32_t>(std::stoul(header.substr(sizeAt + 11), nullptr, 16));
    const std::regex direct("^\\s*[0-9a-f]+:\\s+(call|jmp|j[a-z]+)\\s+([0-9a-f]+)( <.*>)?$");
    const std::regex label("^[0-9a-f]+ <(.*)>:$");
    const std::set<std::string> entries = {"ReadyDetour", "LobbyDetour", "LobbyPushDetour",
                                           "HandleJoinRequestEntry"};
    bool ownCode = false;
    size_t checked = 0;
    for (const std::string& line : Disassembly()) {
        std::smatch match;
        if (std::regex_match(line, match, label)) {
            const std::string name = match[1];
            ownCode = name.rfind("__ZN10seatkeeper", 0) == 0 || entries.count(name) > 0;
        } else if (ownCode && std::regex_match(line, match, direct)) {
            ++checked;
            const uint32_t target = static_cast<uint32_t>(std::stoul(match[2], nullptr, 16));
            EXPECT_TRUE(target >= kImageBase && target < imageEnd) << line;
        }
    }
    EXPECT_GT(checked, 0u);
}

// Each host function is reached at its address through a register. A member call has the
// object in ECX and leaves the popping of its stack arguments to the callee, which the caller's
// code shows by lowering ESP again right after the call.
TEST_F(SeatkeeperDll, HostFunctionsAreCalledAtTheirAddressesInTheirCallingForms) {
    const struct {
        const char* function;
        std::vector<uint32_t> addresses;
        bool member;
        int stackArguments;
        const char* ecxFrom;  // an instruction that must set ECX, or null
    } cases[] = {
        {"__ZN10seatkeeper4host14HostAcceptJoinEPNS0_15HostJoinRequestE",
         {L::kAcceptJoin},
         true,
         1,
         "mov 0x81ff84,%ecx"},
        {"__ZN10seatkeeper4host14HostRefuseJoinEPvi",
         {L::kRefuseJoin},
         true,
         2,
         "mov 0x81ff84,%ecx"},
        {"__ZN10seatkeeper4host20HostReadJoinNicknameEPNS0_15HostJoinRequestEPDsii",
         {L::kReadJoinNickname},
         true,
         3,
         nullptr},
        {"__ZN10seatkeeper4host18HostConsoleListAddEPv",
         {L::kConsoleListAdd},
         true,
         1,
         "mov $0x81d098,%ecx"},
        {"__ZN10seatkeeper4host21HostWideStringPrepareEPNS0_14HostWideStringEii",
         {L::kWideStringPrepare},
         true,
         2,
         nullptr},
        {"__ZN10seatkeeper4host21HostWideStringReserveEPNS0_14HostWideStringEi",
         {L::kWideStringReserve},
         true,
         1,
         nullptr},
        {"__ZN10seatkeeper4host21HostWideStringReleaseEPNS0_14HostWideStringE",
         {L::kWideStringRelease},
         true,
         0,
         nullptr},
        {"__ZN10seatkeeper4host14HostFindPlayerEi", {L::kFindPlayer}, false, 1, nullptr},
        {"__ZN10seatkeeper4host14HostKickPlayerEi",
         {L::kKickPlayerFirst, L::kKickPlayerSecond},
         false,
         1,
         nullptr},
        {"__ZN10seatkeeper4host19HostConsoleRefreshAEv", {L::kConsoleRefreshA}, false, 0, nullptr},
        {"__ZN10seatkeeper4host19HostConsoleRefreshBEv", {L::kConsoleRefreshB}, false, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        const std::vector<std::string> code = Instructions(c.function);
        ASSERT_FALSE(code.empty());
        size_t from = 0;
        for (uint32_t address : c.addresses) {
            SCOPED_TRACE(Hex(address));
            // mov $address,%reg ... then call or jmp through that register.
            size_t load = from;
            while (load < code.size() && code[load].rfind("mov $" + Hex(address) + ",%", 0) != 0) {
                ++load;
            }
            ASSERT_LT(load, code.size()) << ::testing::PrintToString(code);
            const std::string reg = code[load].substr(code[load].find(",%") + 1);
            size_t transfer = load + 1;
            while (transfer < code.size() && code[transfer] != "call *" + reg &&
                   code[transfer] != "jmp *" + reg) {
                ++transfer;
            }
            ASSERT_LT(transfer, code.size()) << ::testing::PrintToString(code);
            if (c.member) {
                bool setsEcx = false;
                for (size_t i = 0; i < transfer; ++i) {
                    setsEcx =
                        setsEcx || (c.ecxFrom != nullptr
                                        ? code[i] == c.ecxFrom
                                        : code[i].size() > 5 &&
                                              code[i].compare(code[i].size() - 5, 5, ",%ecx") == 0);
                }
                EXPECT_TRUE(setsEcx) << ::testing::PrintToString(code);
                if (c.stackArguments > 0) {
                    ASSERT_EQ(code[transfer].rfind("call", 0), 0u);
                    ASSERT_LT(transfer + 1, code.size());
                    EXPECT_EQ(code[transfer + 1], "sub $" + Hex(4 * c.stackArguments) + ",%esp");
                }
            }
            from = transfer + 1;
        }
    }
}

}  // namespace
