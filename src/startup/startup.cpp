// Start-up: hook binding, the version gate, the static initialisation order and the start-up
// callback.
#include "startup/startup.h"

#include <cstdio>
#include <new>

#include "admission/admission.h"
#include "console/commands.h"
#include "console/level_load.h"
#include "host/entry_point.h"
#include "host/host.h"
#include "host/host_layout.h"
#include "host/patches.h"
#include "memory/tracker.h"
#include "platform/platform.h"
#include "reserved/slot_manager.h"
#include "support/thread_registry.h"

namespace seatkeeper::startup {

namespace {

constexpr const char* kMissingLibraryText =
    "Failed to load Hooks.dll. Seatkeeper.dll has been disabled.";
constexpr const char* kMissingLibraryCaption = "FATAL ERROR";
constexpr const char* kOldVersionFormat =
    "Error - Seatkeeper.dll is incompatible with Hooks.dll version below %s. Current Hooks.dll "
    "version is %.2f, please upgrade.";
constexpr const char* kOldVersionCaption = "Error";
constexpr size_t kOldVersionTextCapacity = 512;

constexpr const char* kBannerFormat = "Seatkeeper.dll %s by Tolvane loaded - Built-on %s %s\n";

// Start-up failures for want of memory. They go to standard output like the banner: the log
// writer itself needs memory.
constexpr const char* kNothingInstalledText =
    "Seatkeeper.dll: out of memory at start-up - nothing installed, the plug-in is disabled.\n";
constexpr const char* kCommandsIncompleteText =
    "Seatkeeper.dll: out of memory at start-up - the console commands are incomplete.\n";
constexpr const char* kResolverMissingText =
    "Seatkeeper.dll: out of memory at start-up - the host-name resolver is not running; "
    "entries that need a host name cannot join.\n";
constexpr const char* kResolverUnregisteredText =
    "Seatkeeper.dll: out of memory at start-up - the host-name resolver runs but is not in the "
    "thread registry.\n";

constexpr host::EntryPoint kLoadEntry = {"loading", "the plug-in may be disabled"};
constexpr host::EntryPoint kStartUpEntry = {
    "starting up", "the plug-in may be only partly installed; restart the server"};

// The five entry points the plug-in calls; without any of them the library is of no use.
constexpr hooks::EntryPoint kCalledEntryPoints[] = {
    hooks::kRegisterFrameHook,
    hooks::kRegisterSerialHashHook,
    hooks::kRegisterLoadLevelHook,
    hooks::kRegisterFDSStartUpHook,
    hooks::kGetVersion,
};

hooks::HookTable hookTable{};

template <typename Function>
Function Entry(hooks::EntryPoint entry) {
    return reinterpret_cast<Function>(hookTable.entries[entry]);
}

void RegisterVoidHook(hooks::EntryPoint entry, hooks::VoidCallback callback) {
    Entry<hooks::RegisterVoidHookFn>(entry)(callback);
}

void PrintStartUpFailure(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Runs one start-up step whose allocations may fail; false when they did.
template <typename Step>
bool RunAllocatingStep(Step step) {
    try {
        step();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void InstallStartUpHooksAndPatches() {
    RegisterVoidHook(hooks::kRegisterLoadLevelHook, &console::LoadNickList);
    RegisterVoidHook(hooks::kRegisterFrameHook, &admission::FrameCallback);
    Entry<hooks::RegisterSerialHashHookFn>(hooks::kRegisterSerialHashHook)(
        &admission::SerialHashCallback);

    namespace L = host::layout;
    host::WriteCallPatch(L::kJoinCallSite, host::DetourAddress(host::Detour::HandleJoinRequest));
    host::WriteJumpPatch(L::kReadySite, host::DetourAddress(host::Detour::ReadyDetour));
    host::WriteJumpPatch(L::kLobbySite, host::DetourAddress(host::Detour::LobbyDetour));
}

}  // namespace

const hooks::HookTable& HookEntries() {
    return hookTable;
}

bool BindHookLibrary() {
    // Presence in the current directory, by the relative name; the library search order that
    // LoadLibraryA applies would also find copies elsewhere.
    std::FILE* probe = std::fopen(hooks::kLibraryName, "r");
    if (probe == nullptr) {
        return false;
    }
    std::fclose(probe);

    platform::LibraryHandle library = platform::LoadLibraryA(hooks::kLibraryName);
    if (library == nullptr) {
        // Looking names up with a null handle would search the host's own image.
        return false;
    }
    for (int entry = 0; entry < hooks::kEntryPointCount; ++entry) {
        hookTable.entries[entry] =
            platform::GetProcAddress(library, hooks::kEntryPointNames[entry]);
    }
    for (hooks::EntryPoint entry : kCalledEntryPoints) {
        if (hookTable.entries[entry] == nullptr) {
            return false;
        }
    }
    return true;
}

void InitializePlugin() {
    if (!BindHookLibrary()) {
        platform::MessageBoxA(kMissingLibraryText, kMissingLibraryCaption, platform::kMessageBoxOk);
        return;
    }

    const auto getVersion = Entry<hooks::GetVersionFn>(hooks::kGetVersion);
    // Compared as returned; a value that does not compare (NaN) passes.
    if (getVersion() < kMinimumHookVersion) {
        char text[kOldVersionTextCapacity];
        std::snprintf(text, sizeof text, kOldVersionFormat, kMinimumHookVersionText, getVersion());
        platform::MessageBoxA(text, kOldVersionCaption, platform::kMessageBoxOk);
        return;
    }

    RegisterVoidHook(hooks::kRegisterFDSStartUpHook, &StartUpCallback);
}

void RunStaticInitialization() noexcept {
    // The tracker's and the registry's steps need nothing from the binding: they run whatever
    // became of it.
    host::Contain(kLoadEntry, [] { InitializePlugin(); });
    host::Contain(kLoadEntry, [] {
        memory::DeleteStaleMemoryLog();
        support::RegisterThreadRegistryTeardown();
    });
}

namespace {

void StartUp() {
    // Every hook and patch installed below leads into code that needs the manager. It is
    // therefore made before anything is installed: its memory, and its lock, for which Windows XP
    // and Server 2003 take memory of the system's. Without them the plug-in installs nothing, and
    // with them the manager exists whatever else runs out of memory later.
    // The held joins come with it: lookup threads use them for as long as the process runs, so
    // they are never destroyed, and the library is pinned so that its code stays as long.
    reserved::SlotManager* manager = nullptr;
    admission::HeldJoins* held = nullptr;
    if (!RunAllocatingStep([&] {
            manager = new reserved::SlotManager();
            try {
                // In static storage, made once and never destroyed: the lookup threads outlive
                // every scope. Only its lock can take memory (Windows XP and Server 2003).
                alignas(admission::HeldJoins) static unsigned char
                    storage[sizeof(admission::HeldJoins)];
                held = new (storage) admission::HeldJoins(&admission::LookupThread);
            } catch (...) {
                delete manager;
                manager = nullptr;
                throw;
            }
        })) {
        PrintStartUpFailure(kNothingInstalledText);
        return;
    }
    // Without the pin an unload would pull code from under the threads; the plug-in still runs
    // for as long as the host keeps it loaded, which a host that never unloads plug-ins does.
    platform::PinModule();

    InstallStartUpHooksAndPatches();

    const bool commandsCreated = RunAllocatingStep(console::CreateConsoleCommands);

    // Published complete, before the resolver starts.
    admission::SetHeldJoins(held);
    reserved::SetSlotManager(manager);

    const bool resolverStarted = RunAllocatingStep(admission::StartResolver);

    if (!commandsCreated) {
        PrintStartUpFailure(kCommandsIncompleteText);
    }
    if (!resolverStarted) {
        const reserved::SlotManager* manager = reserved::GetSlotManager();
        PrintStartUpFailure(manager->resolverThread != nullptr ? kResolverUnregisteredText
                                                               : kResolverMissingText);
    }
    if (commandsCreated && resolverStarted) {
        std::printf(kBannerFormat, kPluginVersion, __DATE__, __TIME__);
        std::fflush(stdout);
    }
}

}  // namespace

void StartUpCallback() noexcept {
    host::Contain(kStartUpEntry, [] { StartUp(); });
}

}  // namespace seatkeeper::startup
