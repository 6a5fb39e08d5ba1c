// The Windows XP check of the shipped files: what it reads from objdump's headers and which
// imports and header versions it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows_xp.h"

namespace {

using windows_xp::FirstSystemWith;
using windows_xp::ParseObjdumpHeaders;
using windows_xp::ProblemsOnWindowsXp;

// Trimmed from `i686-w64-mingw32-objdump -p` of a Seatkeeper.dll linked with the thread library
// of mingw's "posix" compiler, which brought in GetTickCount64.
const char* const kPosixThreadsDll = R"(
Seatkeeper.dll:     file format pei-i386

Characteristics 0x2106
	executable
	DLL

Magic			010b	(PE32)
MajorLinkerVersion	2
MinorLinkerVersion	40
SizeOfCode		0003a800
ImageBase		10000000
MajorOSystemVersion	4
MinorOSystemVersion	0
MajorImageVersion	0
MinorImageVersion	0
MajorSubsystemVersion	4
MinorSubsystemVersion	0
Subsystem		00000003	(Windows CUI)

The Data Directory
Entry 1 00055000 00000a50 Import Directory [parts of .idata]
Entry d 00000000 00000000 Delay Import Directory
Entry e 00000000 00000000 CLR Runtime Header

There is an import table in .idata at 0x10055000

The Import Tables (interpreted .idata section contents)
 vma:            Hint    Time      Forward  DLL       First
                 Table   Stamp     Chain    Name      Thunk
 00055000	00055078 00000000 00000000 00055224 000551cc

	DLL Name: KERNEL32.dll
	vma:  Hint/Ord Member-Name Bound-To
	553ec	    1  AddVectoredExceptionHandler
	5540a	  136  CloseHandle
	55418	  221  CreateEventA
	554aa	  815  GetTickCount64
	554bc	  816  GetTickCount

 00055014	00055110 00000000 00000000 00055310 00055264

	DLL Name: msvcrt.dll
	vma:  Hint/Ord Member-Name Bound-To
	55650	   58  _beginthreadex
	5565e	   59  _endthreadex

 00055028	00055160 00000000 00000000 000553d4 000552b4

	DLL Name: USER32.dll
	vma:  Hint/Ord Member-Name Bound-To
	55700	  533  MessageBoxA

 0005503c	00055168 00000000 00000000 000553f4 000552bc

	DLL Name: WS2_32.dll
	vma:  Hint/Ord Member-Name Bound-To
	8000001f	   31  <none>
	55720	   51  gethostbyaddr

 00055050	00000000 00000000 00000000 00000000 00000000

PE File Base Relocations (interpreted .reloc section contents)

Virtual Address: 00001000 Chunk size 32 (0x20) Number of fixups 12
	reloc    0 offset   1c [1001c] HIGHLOW
)";

TEST(WindowsXpCheck, ReadsVersionsLibrariesFunctionsAndOrdinalsFromObjdump) {
    const windows_xp::ImageFacts image = ParseObjdumpHeaders(kPosixThreadsDll);
    EXPECT_TRUE(image.headerFound);
    // The sample also has lines of the same shape, such as MajorLinkerVersion 2 and ImageBase
    // 10000000; they must not end up in these four fields.
    EXPECT_EQ(image.osMajor, 4u);
    EXPECT_EQ(image.osMinor, 0u);
    EXPECT_EQ(image.subsystemMajor, 4u);
    EXPECT_EQ(image.subsystemMinor, 0u);
    EXPECT_EQ(image.delayImportSize, 0u);
    // ASSERT rather than EXPECT, so that a wrong count ends the test before the indexing below can
    // run past the end of the vector.
    ASSERT_EQ(image.libraries.size(), 4u);
    EXPECT_EQ(image.libraries[0].name, "KERNEL32.dll");
    // Names keep the order of the text, without the address and hint printed before them. The
    // column-title line adds no entry.
    EXPECT_EQ(image.libraries[0].functions,
              (std::vector<std::string>{"AddVectoredExceptionHandler", "CloseHandle",
                                        "CreateEventA", "GetTickCount64", "GetTickCount"}));
    EXPECT_EQ(image.libraries[1].functions,
              (std::vector<std::string>{"_beginthreadex", "_endthreadex"}));
    EXPECT_EQ(image.libraries[3].name, "WS2_32.dll");
    EXPECT_EQ(image.libraries[3].functions, std::vector<std::string>{"gethostbyaddr"});
    EXPECT_EQ(image.libraries[3].ordinals, std::vector<unsigned>{31});
}

TEST(WindowsXpCheck, NamesTheVistaImportAndTheImportByNumberOfThatDll) {
    // Runs parser and rules together. Versions 4.0 are older than 5.1 and pass, as do the
    // msvcrt.dll and USER32.dll functions and GetTickCount right beside GetTickCount64. The two
    // sentences come in the order of the libraries in the text, KERNEL32.dll before WS2_32.dll,
    // and comparing whole vectors also catches an extra problem.
    EXPECT_EQ(ProblemsOnWindowsXp(ParseObjdumpHeaders(kPosixThreadsDll)),
              (std::vector<std::string>{
                  "it imports GetTickCount64 from KERNEL32.dll, which came with Windows Vista and "
                  "is not in Windows XP SP3",
                  "it imports function number 31 from WS2_32.dll by number, so its name cannot be "
                  "checked"}));
}

// objdump's text of an image with the given header versions, delay-load directory size and
// imports ("LIBRARY:function" each, "LIBRARY:#n" for an import by number).
std::string Headers(unsigned osMajor, unsigned osMinor, unsigned subsystemMajor,
                    unsigned subsystemMinor, const std::vector<std::string>& imports,
                    const char* delaySize = "00000000") {
    std::string text = "\nx.dll:     file format pei-i386\n\n";
    text += "MajorOSystemVersion\t" + std::to_string(osMajor) + "\n";
    text += "MinorOSystemVersion\t" + std::to_string(osMinor) + "\n";
    text += "MajorSubsystemVersion\t" + std::to_string(subsystemMajor) + "\n";
    text += "MinorSubsystemVersion\t" + std::to_string(subsystemMinor) + "\n\n";
    // delaySize goes in as the second hex number, where the parser looks for the size, so it must
    // be hex digits: "00000040" reads as 64. The std::string at the front is needed because two
    // char pointers cannot be added.
    text += std::string("Entry d 00000000 ") + delaySize + " Delay Import Directory\n\n";
    text += "The Import Tables (interpreted .idata section contents)\n";
    std::string library;
    for (const std::string& import : imports) {
        const size_t colon = import.find(':');
        // A table is opened when the library differs from that of the import before, so imports of
        // one library must stand together; if they alternate, the library gets a second table.
        // Each string needs a colon, as the parts before and after it are cut out by its position.
        if (import.substr(0, colon) != library) {
            library = import.substr(0, colon);
            // The leading newline gives the blank line that closes the table before. The row after
            // it starts with a space, as in the sample, and another blank line precedes the
            // library name.
            text += "\n 00050000\t00050064 00000000 00000000 000507e4 000501ac\n\n";
            text += "\tDLL Name: " + library + "\n\tvma:  Hint/Ord Member-Name Bound-To\n";
        }
        const std::string function = import.substr(colon + 1);
        if (function[0] == '#') {
            text += "\t8000" + function.substr(1) + "\t   " + function.substr(1) + "  <none>\n";
        } else {
            // The same address and hint serve for each name, since the parser matches both and
            // keeps neither.
            text += "\t502f4\t  136  " + function + "\n";
        }
    }
    // The added newline makes a blank line that closes the last table.
    return text + "\n";
}

// What the Windows tier's files import today: all of it is in Windows XP SP3.
const std::vector<std::string> kXpImports = {
    "KERNEL32.dll:GetTickCount",
    "KERNEL32.dll:InitializeCriticalSectionAndSpinCount",
    "KERNEL32.dll:TryEnterCriticalSection",
    "KERNEL32.dll:CreateThread",
    "KERNEL32.dll:GetModuleHandleExW",
    "KERNEL32.dll:VirtualQuery",
    "msvcrt.dll:_beginthreadex",
    "msvcrt.dll:_fstat64",
    "msvcrt.dll:_wstat64",
    "msvcrt.dll:_wfindfirst",
    "msvcrt.dll:_ismbcl0",
    "msvcrt.dll:localtime",
    "msvcrt.dll:strcpy",
    "USER32.dll:MessageBoxA",
    "WS2_32.dll:gethostbyaddr",
    "WS2_32.dll:getnameinfo",
    "ADVAPI32.dll:RegOpenKeyExA",
};

TEST(WindowsXpCheck, PassesAnXpImageWhateverTheCaseOfItsLibraryNames) {
    // 5.1 is the highest version allowed, so this guards the edge of the comparison; 4.0 below
    // covers an older header.
    EXPECT_TRUE(ProblemsOnWindowsXp(ParseObjdumpHeaders(Headers(5, 1, 5, 1, kXpImports))).empty());
    EXPECT_TRUE(ProblemsOnWindowsXp(ParseObjdumpHeaders(Headers(4, 0, 4, 0, kXpImports))).empty());
    // This spelling equals neither the lower-case table entry nor the usual KERNEL32.dll, so it
    // passes only when the name is folded first.
    EXPECT_TRUE(
        ProblemsOnWindowsXp(ParseObjdumpHeaders(Headers(5, 1, 5, 1, {"kernel32.DLL:GetTickCount"})))
            .empty());
    // No imports at all is no problem: the version lines are enough for the image to count as
    // having a header.
    EXPECT_TRUE(ProblemsOnWindowsXp(ParseObjdumpHeaders(Headers(5, 1, 5, 1, {}))).empty());
}

// Each case departs from a passing image in one respect and expects exactly one sentence, so a
// rule that also fires on something else shows up.
TEST(WindowsXpCheck, RefusesEachKindOfDepartureFromWindowsXp) {
    const struct {
        std::string image;
        std::string problem;
    } cases[] = {
        {Headers(6, 0, 5, 1, kXpImports),
         "its header asks for operating-system version 6.0; Windows XP is 5.1"},
        {Headers(5, 2, 5, 1, kXpImports),
         "its header asks for operating-system version 5.2; Windows XP is 5.1"},
        {Headers(5, 1, 6, 0, kXpImports),
         "its header asks for subsystem version 6.0; Windows XP is 5.1"},
        {Headers(5, 1, 5, 2, kXpImports),
         "its header asks for subsystem version 5.2; Windows XP is 5.1"},
        {Headers(5, 1, 5, 1, kXpImports, "00000040"),
         "it loads libraries on first use (a delay-load import table), which this check cannot "
         "read"},
        {Headers(5, 1, 5, 1, {"KERNEL32.dll:GetTickCount", "dbghelp.dll:SymInitialize"}),
         "it imports from dbghelp.dll, which is not one of KERNEL32, USER32, WS2_32, ADVAPI32 "
         "and msvcrt"},
        {Headers(5, 1, 5, 1, {"api-ms-win-core-synch-l1-2-0.dll:WaitOnAddress"}),
         "it imports from api-ms-win-core-synch-l1-2-0.dll, which is not one of KERNEL32, USER32, "
         "WS2_32, ADVAPI32 and msvcrt"},
        {Headers(5, 1, 5, 1, {"libwinpthread-1.dll:pthread_mutex_lock"}),
         "it imports from libwinpthread-1.dll, which is not one of KERNEL32, USER32, WS2_32, "
         "ADVAPI32 and msvcrt"},
        {Headers(5, 1, 5, 1, {"kernel32.dll:AcquireSRWLockExclusive"}),
         "it imports AcquireSRWLockExclusive from kernel32.dll, which came with Windows Vista and "
         "is not in Windows XP SP3"},
        {Headers(5, 1, 5, 1, {"KERNEL32.dll:FlsAlloc"}),
         "it imports FlsAlloc from KERNEL32.dll, which came with Windows Server 2003 and is not "
         "in Windows XP SP3"},
        {Headers(5, 1, 5, 1, {"msvcrt.dll:strcpy_s"}),
         "it imports strcpy_s from msvcrt.dll, which came with Windows Vista and is not in "
         "Windows XP SP3"},
        {Headers(5, 1, 5, 1, {"msvcrt.dll:_strtod_l"}),
         "it imports _strtod_l from msvcrt.dll, which came with Windows Vista and is not in "
         "Windows XP SP3"},
        {Headers(5, 1, 5, 1, {"msvcrt.dll:_malloc_dbg"}),
         "it imports _malloc_dbg from msvcrt.dll, which came with Windows Vista and is not in "
         "Windows XP SP3"},
        {Headers(5, 1, 5, 1, {"msvcrt.dll:_mkgmtime"}),
         "it imports _mkgmtime from msvcrt.dll, which came with Windows Server 2003 and is not "
         "in Windows XP SP3"},
        {Headers(5, 1, 5, 1, {"USER32.dll:#2"}),
         "it imports function number 2 from USER32.dll by number, so its name cannot be checked"},
    };
    // The cases cover both ways of finding a later function: FlsAlloc and _mkgmtime are in the
    // table, strcpy_s, _strtod_l and _malloc_dbg are found by their endings. In the dbghelp.dll
    // case the foreign library gives one sentence and SymInitialize none.
    for (const auto& example : cases) {
        EXPECT_EQ(ProblemsOnWindowsXp(ParseObjdumpHeaders(example.image)),
                  std::vector<std::string>{example.problem})
            << example.image;
    }
}

TEST(WindowsXpCheck, RefusesTextWithoutAPeHeader) {
    // None of the parser's patterns fits this line, so headerFound stays false and the checker
    // stops after a single sentence. Without that stop the empty facts would give no problem at
    // all.
    EXPECT_EQ(
        ProblemsOnWindowsXp(ParseObjdumpHeaders("objdump: x.txt: file format not recognized\n")),
        std::vector<std::string>{"objdump shows no PE header: not a Windows program or library"});
}

// Every function the shipped files must not import, named by the system library that has it
// from Windows Vista (or Server 2003) on.
TEST(WindowsXpCheck, KnowsEveryLaterFunctionTheShippedFilesMustNotImport) {
    // Kept apart from the table in windows_xp.cpp, so a name deleted there by mistake makes this
    // test fail; a name added here needs an entry or a matching pattern there.
    const struct {
        const char* library;
        std::vector<const char*> functions;
    } later[] = {
        {"KERNEL32.dll",
         {"GetTickCount64",
          "InitializeConditionVariable",
          "SleepConditionVariableCS",
          "SleepConditionVariableSRW",
          "WakeConditionVariable",
          "WakeAllConditionVariable",
          "InitializeSRWLock",
          "AcquireSRWLockExclusive",
          "AcquireSRWLockShared",
          "ReleaseSRWLockExclusive",
          "ReleaseSRWLockShared",
          "TryAcquireSRWLockExclusive",
          "TryAcquireSRWLockShared",
          "InitOnceInitialize",
          "InitOnceExecuteOnce",
          "InitOnceBeginInitialize",
          "InitOnceComplete",
          "FlsAlloc",
          "FlsFree",
          "FlsGetValue",
          "FlsSetValue",
          "CreateSymbolicLinkA",
          "CreateSymbolicLinkW",
          "CreateSymbolicLinkTransactedA",
          "CreateSymbolicLinkTransactedW",
          "GetFileInformationByHandleEx",
          "QueryFullProcessImageNameA",
          "QueryFullProcessImageNameW",
          "GetLocaleInfoEx",
          "LCMapStringEx",
          "CompareStringEx",
          "GetDateFormatEx",
          "GetTimeFormatEx",
          "GetNumberFormatEx",
          "GetCurrencyFormatEx",
          "EnumSystemLocalesEx",
          "GetCalendarInfoEx",
          "FindNLSStringEx",
          "CreateEventExA",
          "CreateEventExW",
          "InitializeCriticalSectionEx",
          "SetFileInformationByHandle"}},
        {"WS2_32.dll", {"inet_ntop", "inet_pton"}},
    };
    for (const auto& group : later) {
        for (const char* function : group.functions) {
            // Asks just that some later system is named, not which one: the list mixes functions
            // of Server 2003 (FlsAlloc), Vista (GetTickCount64) and Windows 7
            // (TryAcquireSRWLockShared). The message names the function, since the loop shares one
            // line.
            EXPECT_NE(FirstSystemWith(group.library, function), "") << function;
        }
    }
    // What XP has keeps passing, also where a later function's name begins the same.
    for (const char* function :
         {"GetTickCount", "InitializeCriticalSection", "InitializeCriticalSectionAndSpinCount",
          "CreateEventA", "GetLocaleInfoA", "LCMapStringW", "GetStringTypeExW",
          "GetFileInformationByHandle", "TlsAlloc"}) {
        // Whole names are compared, so GetFileInformationByHandle is not taken for
        // GetFileInformationByHandleEx. An empty answer is also what a name missing from the table
        // gives.
        EXPECT_EQ(FirstSystemWith("KERNEL32.dll", function), "") << function;
    }
    // Lists are per library: a name matters only in the library that has it.
    EXPECT_EQ(FirstSystemWith("USER32.dll", "GetTickCount64"), "");
}

}  // namespace
