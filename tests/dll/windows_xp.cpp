/*
 * Turns the text objdump prints for a PE image into sentences saying what keeps it from loading on
 * Windows XP. ParseObjdumpHeaders walks the text once and gathers versions, delay-load size and
 * imports into an ImageFacts; ProblemsOnWindowsXp then judges those facts without the text. Each
 * named import of a known system library goes through FirstSystemWith, which searches a fixed
 * table and, for msvcrt.dll, also tests the form of the name. A function that neither recognises
 * is accepted, so the check is as complete as that table. Nothing but constant tables is kept
 * between calls.
 */
#include "windows_xp.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>

namespace windows_xp {

namespace {

// The system libraries of every Windows XP, the only ones a shipped file may import from.
const std::set<std::string> kSystemLibraries = {"kernel32.dll", "user32.dll", "ws2_32.dll",
                                                "advapi32.dll", "msvcrt.dll"};

// Functions of those libraries that Windows XP SP3 does not have, by the system that brought
// them. "Windows Server 2003" marks those of Server 2003 (some with SP1) and the 64-bit XP
// that the 32-bit XP never got.
struct Arrival {
    // Compared as it stands with a lower-cased name, so a capital letter here would keep the row
    // from matching.
    std::string_view library;  // lower case
    // Goes word for word into the message after "which came with". It must not be empty, since
    // empty means "no later system".
    std::string_view system;
    // Compared whole and with case, so the A and W forms of a function need an entry each, as
    // CreateEventExA and CreateEventExW have.
    std::vector<std::string_view> functions;
};

// The table behind FirstSystemWith, one row for each pair of library and system. Rows are searched
// from the top, so a name entered in two rows of a library would be reported with the upper one.
// It is built on the first call and kept until the program ends, which keeps the returned
// reference valid.
const std::vector<Arrival>& Arrivals() {
    static const std::vector<Arrival> arrivals = {
        {"kernel32.dll",
         "Windows Server 2003",
         {"FlsAlloc", "FlsFree", "FlsGetValue", "FlsSetValue", "GetThreadId",
          "GetProcessIdOfThread", "GetCurrentProcessorNumber", "ReOpenFile",
          "SetThreadStackGuarantee", "GetSystemFileCacheSize", "SetSystemFileCacheSize",
          "InterlockedCompareExchange64", "GetLargePageMinimum", "NeedCurrentDirectoryForExePathA",
          "NeedCurrentDirectoryForExePathW", "Wow64DisableWow64FsRedirection",
          "Wow64RevertWow64FsRedirection"}},
        {"kernel32.dll",
         "Windows Vista",
         {// time, synchronisation and one-time initialisation
          "GetTickCount64", "InitializeConditionVariable", "SleepConditionVariableCS",
          "SleepConditionVariableSRW", "WakeConditionVariable", "WakeAllConditionVariable",
          "InitializeSRWLock", "AcquireSRWLockExclusive", "AcquireSRWLockShared",
          "ReleaseSRWLockExclusive", "ReleaseSRWLockShared", "InitOnceInitialize",
          "InitOnceExecuteOnce", "InitOnceBeginInitialize", "InitOnceComplete", "CreateEventExA",
          "CreateEventExW", "CreateMutexExA", "CreateMutexExW", "CreateSemaphoreExA",
          "CreateSemaphoreExW", "CreateWaitableTimerExW", "InitializeCriticalSectionEx",
          "FlushProcessWriteBuffers",
          // files
          "CreateSymbolicLinkA", "CreateSymbolicLinkW", "CreateSymbolicLinkTransactedA",
          "CreateSymbolicLinkTransactedW", "GetFileInformationByHandleEx",
          "SetFileInformationByHandle", "OpenFileById", "GetFinalPathNameByHandleA",
          "GetFinalPathNameByHandleW", "GetVolumeInformationByHandleW", "CreateFileTransactedA",
          "CreateFileTransactedW", "CancelIoEx", "CancelSynchronousIo",
          "GetQueuedCompletionStatusEx", "SetFileCompletionNotificationModes",
          // processes and threads
          "QueryFullProcessImageNameA", "QueryFullProcessImageNameW", "GetErrorMode",
          "GetProductInfo", "QueryThreadCycleTime", "QueryProcessCycleTime",
          "QueryIdleProcessorCycleTime", "GetNamedPipeClientProcessId",
          "GetNamedPipeServerProcessId", "InitializeProcThreadAttributeList",
          "UpdateProcThreadAttribute", "DeleteProcThreadAttributeList",
          "RegisterApplicationRestart", "RegisterApplicationRecoveryCallback", "CreateThreadpool",
          "CloseThreadpool", "CreateThreadpoolWork", "SubmitThreadpoolWork",
          "WaitForThreadpoolWorkCallbacks", "CloseThreadpoolWork", "TrySubmitThreadpoolCallback",
          "CreateThreadpoolTimer", "SetThreadpoolTimer", "CloseThreadpoolTimer",
          "CreateThreadpoolWait", "SetThreadpoolWait", "CloseThreadpoolWait", "CreateThreadpoolIo",
          // locales by name and user-interface languages
          "GetLocaleInfoEx", "LCMapStringEx", "CompareStringEx", "CompareStringOrdinal",
          "GetUserDefaultLocaleName", "GetSystemDefaultLocaleName", "LocaleNameToLCID",
          "LCIDToLocaleName", "GetDateFormatEx", "GetTimeFormatEx", "GetNumberFormatEx",
          "GetCurrencyFormatEx", "GetDurationFormatEx", "EnumSystemLocalesEx",
          "EnumDateFormatsExEx", "EnumTimeFormatsEx", "EnumCalendarInfoExEx", "GetCalendarInfoEx",
          "FindNLSString", "FindNLSStringEx", "IsValidLocaleName", "GetNLSVersionEx",
          "GetUserPreferredUILanguages", "GetThreadPreferredUILanguages",
          "SetThreadPreferredUILanguages", "GetProcessPreferredUILanguages",
          "SetProcessPreferredUILanguages", "GetSystemPreferredUILanguages", "GetThreadUILanguage",
          "GetFileMUIInfo", "GetFileMUIPath", "GetUILanguageInfo"}},
        {"kernel32.dll",
         "Windows 7",
         {"TryAcquireSRWLockExclusive", "TryAcquireSRWLockShared", "ResolveLocaleName",
          "GetLogicalProcessorInformationEx", "GetActiveProcessorCount", "GetMaximumProcessorCount",
          "SetThreadErrorMode", "GetThreadErrorMode", "QueryUnbiasedInterruptTime",
          "CreateRemoteThreadEx", "GetThreadGroupAffinity", "SetThreadGroupAffinity",
          "RaiseFailFastException"}},
        {"kernel32.dll",
         "Windows 8",
         {"GetSystemTimePreciseAsFileTime", "AddDllDirectory", "RemoveDllDirectory",
          "SetDefaultDllDirectories", "GetCurrentThreadStackLimits", "CreateFile2"}},
        {"advapi32.dll",
         "Windows Server 2003",
         {"RegGetValueA", "RegGetValueW", "RegDeleteKeyExA", "RegDeleteKeyExW",
          "CreateProcessWithTokenW"}},
        {"advapi32.dll",
         "Windows Vista",
         {"RegSetKeyValueA",
          "RegSetKeyValueW",
          "RegDeleteKeyValueA",
          "RegDeleteKeyValueW",
          "RegDeleteTreeA",
          "RegDeleteTreeW",
          "RegCopyTreeA",
          "RegCopyTreeW",
          "RegLoadMUIStringA",
          "RegLoadMUIStringW",
          "RegOpenKeyTransactedA",
          "RegOpenKeyTransactedW",
          "RegCreateKeyTransactedA",
          "RegCreateKeyTransactedW",
          "RegDeleteKeyTransactedA",
          "RegDeleteKeyTransactedW",
          "RegLoadAppKeyA",
          "RegLoadAppKeyW",
          "EventRegister",
          "EventUnregister",
          "EventWrite",
          "EventWriteString",
          "EventWriteTransfer",
          "EventEnabled",
          "EventProviderEnabled",
          "EventActivityIdControl",
          "AddMandatoryAce",
          "NotifyServiceStatusChangeA",
          "NotifyServiceStatusChangeW",
          "ControlServiceExA",
          "ControlServiceExW"}},
        {"user32.dll",
         "Windows Vista",
         {"ChangeWindowMessageFilter", "SetProcessDPIAware", "IsProcessDPIAware",
          "ShutdownBlockReasonCreate", "ShutdownBlockReasonDestroy", "ShutdownBlockReasonQuery",
          "AddClipboardFormatListener", "RemoveClipboardFormatListener",
          "RegisterPowerSettingNotification", "UnregisterPowerSettingNotification",
          "LogicalToPhysicalPoint", "PhysicalToLogicalPoint", "WindowFromPhysicalPoint",
          "UpdateLayeredWindowIndirect"}},
        {"user32.dll",
         "Windows 7",
         {"ChangeWindowMessageFilterEx", "CalculatePopupWindowPosition", "RegisterTouchWindow",
          "UnregisterTouchWindow", "GetTouchInputInfo", "CloseTouchInputHandle", "GetGestureInfo",
          "SetGestureConfig", "GetDisplayConfigBufferSizes", "QueryDisplayConfig",
          "SetDisplayConfig", "GetWindowDisplayAffinity", "SetWindowDisplayAffinity"}},
        {"user32.dll",
         "Windows 10",
         {"SetProcessDpiAwarenessContext", "GetDpiForWindow", "GetDpiForSystem",
          "AdjustWindowRectExForDpi", "SystemParametersInfoForDpi"}},
        {"ws2_32.dll",
         "Windows Vista",
         {"inet_ntop", "inet_pton", "InetNtopW", "InetPtonW", "WSAPoll", "WSASendMsg",
          "GetAddrInfoExA", "GetAddrInfoExW", "SetAddrInfoExA", "SetAddrInfoExW", "FreeAddrInfoEx",
          "FreeAddrInfoExW", "WSAConnectByNameA", "WSAConnectByNameW", "WSAConnectByList"}},
        {"ws2_32.dll", "Windows 8", {"GetAddrInfoExCancel", "GetAddrInfoExOverlappedResult"}},
        {"msvcrt.dll",
         "Windows Server 2003",
         {"__CxxFrameHandler2", "__CxxCallUnwindVecDtor", "___lc_collate_cp_func", "__pwctype_func",
          "_abs64", "_mkgmtime", "_mkgmtime64", "_rotl64", "_rotr64", "_wctype",
          "__CppXcptFilter"}},
        {"msvcrt.dll",
         "Windows Vista",
         {"__CxxFrameHandler3",
          "_time32",
          "_ctime32",
          "_difftime32",
          "_difftime64",
          "_gmtime32",
          "_localtime32",
          "_mktime32",
          "_mkgmtime32",
          "_ftime32",
          "_futime32",
          "_utime32",
          "_wutime32",
          "_wctime32",
          "_get_doserrno",
          "_set_doserrno",
          "_get_environ",
          "_get_wenviron",
          "_get_errno",
          "_set_errno",
          "_get_fmode",
          "_set_fmode",
          "_get_fileinfo",
          "_set_fileinfo",
          "_get_output_format",
          "_set_output_format",
          "_get_osplatform",
          "_get_osver",
          "_get_pgmptr",
          "_get_wpgmptr",
          "_get_winmajor",
          "_get_winminor",
          "_get_winver",
          "_invalid_parameter",
          "_initterm_e",
          "_fseeki64",
          "_freea",
          "_vcprintf",
          "_vcwprintf",
          "_snprintf_c",
          "_vsnprintf_c",
          "_swprintf_c",
          "_vswprintf_c",
          "_set_controlfp",
          "_mbsnlen",
          "_mbstrnlen",
          "_chvalidator",
          "_ftol2",
          "_ftol2_sse",
          "__daylight",
          "__dstbias",
          "__strncnt",
          "__wcsncnt",
          "_wassert",
          "btowc",
          "mbrlen",
          "mbrtowc",
          "mbsrtowcs",
          "wcrtomb",
          "wcsrtombs",
          "wctob",
          "strnlen",
          "wcsnlen",
          "_printf_p",
          "_fprintf_p",
          "_vprintf_p",
          "_vfprintf_p",
          "_vsprintf_p",
          "_wprintf_p",
          "_fwprintf_p",
          "_vwprintf_p",
          "_vfwprintf_p",
          "_cprintf_p",
          "_cwprintf_p",
          "_vcprintf_p",
          "_vcwprintf_p"}},
        {"msvcrt.dll", "Windows 8", {"_create_locale", "_free_locale", "_get_current_locale"}},
    };
    return arrivals;
}

std::string Lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, and a plain char holding a byte above 127 can be negative.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool EndsWith(const std::string& text, std::string_view end) {
    // The size test comes first, so the subtraction cannot wrap below zero for a short text. It
    // asks for strictly more characters: "strcpy_s" has 8 against 2 and is compared from position
    // 6, whereas a text that is just "_s" gives false.
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The C runtime's bounds-checked ("_s"), locale-taking ("_l") and debugging ("_dbg", "_Crt...")
// functions all came to msvcrt.dll with Windows Vista or later; the runtime of XP has none.
bool IsLaterRuntimeFamily(const std::string& function) {
    // rfind with start position 0 can match at the very beginning only, which makes it a prefix
    // test that does not scan the rest.
    return EndsWith(function, "_s") || EndsWith(function, "_l") || EndsWith(function, "_dbg") ||
           function.rfind("_Crt", 0) == 0;
}

}  // namespace

// Searches the rows of the library, then falls back on the msvcrt.dll name patterns. Library names
// match in any case, function names by exact case and full length: "KERNEL32.dll" with
// "GetTickCount64" passes over the Server 2003 row and finds "Windows Vista", while "GetTickCount"
// gives an empty string.
std::string FirstSystemWith(const std::string& library, const std::string& function) {
    const std::string name = Lower(library);
    for (const Arrival& arrival : Arrivals()) {
        if (arrival.library == name && std::find(arrival.functions.begin(), arrival.functions.end(),
                                                 function) != arrival.functions.end()) {
            return std::string(arrival.system);
        }
    }
    // Confined to msvcrt.dll, whose naming habits the patterns describe. An exact entry in the
    // table is found earlier and takes precedence.
    if (name == "msvcrt.dll" && IsLaterRuntimeFamily(function)) {
        return "Windows Vista";
    }
    return "";
}

// Tries the patterns on each line in order and skips a line that fits none. The one piece of state
// carried between lines is library, which says whose import table the reader is in and is null
// outside one.
ImageFacts ParseObjdumpHeaders(const std::string& text) {
    ImageFacts image;
    // Points into image, so a matching line is stored without a branch per field. The pointers
    // hold because image stays in place until the loop is over.
    const std::map<std::string, unsigned*> versions = {
        {"MajorOSystemVersion", &image.osMajor},
        {"MinorOSystemVersion", &image.osMinor},
        {"MajorSubsystemVersion", &image.subsystemMajor},
        {"MinorSubsystemVersion", &image.subsystemMinor},
    };
    // Needs a decimal number alone after the name. Other header lines of that shape, such as
    // "MajorLinkerVersion 2", match as well and are dropped by the lookup in versions.
    const std::regex versionLine(R"(^(\w+)\s+(\d+)\s*$)");
    // Captures the second hex number, the size; the first is matched and ignored.
    const std::regex delayEntry(R"(^Entry d [0-9a-fA-F]+ ([0-9a-fA-F]+) Delay Import Directory)");
    // The lazy group leaves trailing white space to the \s* after it, so the stored name has none
    // and can equal a name in the tables.
    const std::regex libraryLine(R"(^\s+DLL Name: (.+?)\s*$)");
    // "<hint-table address> <hint> <name>", or "<entry> <ordinal> <none>" for an import by number.
    const std::regex functionLine(R"(^\t[0-9a-fA-F]+\t\s*(\d+)\s+(\S+)(\s.*)?$)");

    std::istringstream lines(text);
    std::string line;
    ImportedLibrary* library = nullptr;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, versionLine)) {
            auto field = versions.find(match[1]);
            if (field != versions.end()) {
                *field->second = static_cast<unsigned>(std::stoul(match[2]));
                // One known version line is enough to count as a header; a field whose line is
                // missing stays 0.
                image.headerFound = true;
            }
        } else if (std::regex_search(line, match, delayEntry)) {
            // Base 16, as objdump prints the size in hex without a prefix: "00000040" becomes 64.
            image.delayImportSize = std::stoul(match[1], nullptr, 16);
        } else if (std::regex_match(line, match, libraryLine)) {
            image.libraries.push_back({match[1], {}, {}});
            // Taken afresh after each push_back, which may move the elements and leave an earlier
            // pointer dangling.
            library = &image.libraries.back();
        } else if (line.empty() || line[0] != '\t') {
            library = nullptr;  // the import table of a library ends with a blank line
        } else if (library != nullptr && std::regex_match(line, match, functionLine)) {
            if (match[2] == "<none>") {
                library->ordinals.push_back(static_cast<unsigned>(std::stoul(match[1])));
            } else {
                library->functions.push_back(match[2]);
            }
        }
    }
    return image;
}

// Collects problems rather than stopping at the first, in a fixed order: header versions, delay
// loading, then the libraries as the image lists them, named functions before numbered ones. The
// tests compare whole lists, so order and wording both matter.
std::vector<std::string> ProblemsOnWindowsXp(const ImageFacts& image) {
    std::vector<std::string> problems;
    // Has to return here: without a header the versions are 0.0 and the library list may be empty,
    // which the checks below would let through.
    if (!image.headerFound) {
        problems.push_back("objdump shows no PE header: not a Windows program or library");
        return problems;
    }
    auto version = [](unsigned major, unsigned minor) {
        return std::to_string(major) + "." + std::to_string(minor);
    };
    // Compares major first and minor only when major is 5, so 4.0 and 5.1 pass while 5.2 and 6.0
    // do not.
    auto newerThanXp = [](unsigned major, unsigned minor) {
        return major > 5 || (major == 5 && minor > 1);
    };
    if (newerThanXp(image.osMajor, image.osMinor)) {
        problems.push_back("its header asks for operating-system version " +
                           version(image.osMajor, image.osMinor) + "; Windows XP is 5.1");
    }
    if (newerThanXp(image.subsystemMajor, image.subsystemMinor)) {
        problems.push_back("its header asks for subsystem version " +
                           version(image.subsystemMajor, image.subsystemMinor) +
                           "; Windows XP is 5.1");
    }
    // The facts hold just the size of that table, so any size but zero is reported rather than
    // passed over in silence.
    if (image.delayImportSize != 0) {
        problems.push_back(
            "it loads libraries on first use (a delay-load import table), which this check cannot "
            "read");
    }
    for (const ImportedLibrary& library : image.libraries) {
        // The set holds lower-case names, so the name is folded for the lookup, while the message
        // keeps the image's own spelling.
        if (kSystemLibraries.count(Lower(library.name)) == 0) {
            problems.push_back("it imports from " + library.name +
                               ", which is not one of KERNEL32, USER32, WS2_32, ADVAPI32 and "
                               "msvcrt");
            // One sentence for the library is enough; its functions and ordinals are not looked
            // at.
            continue;
        }
        for (const std::string& function : library.functions) {
            const std::string system = FirstSystemWith(library.name, function);
            if (!system.empty()) {
                problems.push_back("it imports " + function + " from " + library.name +
                                   ", which came with " + system + " and is not in Windows XP SP3");
            }
        }
        for (unsigned ordinal : library.ordinals) {
            problems.push_back("it imports function number " + std::to_string(ordinal) + " from " +
                               library.name + " by number, so its name cannot be checked");
        }
    }
    return problems;
}

}  // namespace windows_xp
