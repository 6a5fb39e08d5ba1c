// The operator's console commands and their base class, laid out as the host's console expects:
// each object holds only a pointer to a table of five operations, called in the host's member
// form.
//
// The table is built by hand rather than by the compiler: GCC gives a class with a virtual
// destructor two destructor slots, while the host calls one destructor slot that takes a flag.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace seatkeeper::console {

class nc_ConsoleFunctionClass;

// The host's table of a console command's operations, in slot order. The argument text of
// Execute is narrow, zero-terminated and may be null. Destroy restores the base class's table
// and, when bit 0 of flags is set, releases the object as a single object; it answers the
// object's address. The host's console code cannot take a C++ exception: every slot lets none out
// (host/entry_point.h).
struct ConsoleCommandTable {
    const char*(SK_HOST_MEMBER* name)(nc_ConsoleFunctionClass* self) noexcept;
    const char*(SK_HOST_MEMBER* alias)(nc_ConsoleFunctionClass* self) noexcept;
    const char*(SK_HOST_MEMBER* help)(nc_ConsoleFunctionClass* self) noexcept;
    void(SK_HOST_MEMBER* execute)(nc_ConsoleFunctionClass* self, const char* argument) noexcept;
    nc_ConsoleFunctionClass*(SK_HOST_MEMBER* destroy)(nc_ConsoleFunctionClass* self,
                                                      uint32_t flags) noexcept;
};
static_assert(sizeof(ConsoleCommandTable) == 5 * sizeof(void (*)()),
              "the host's console-command table has exactly five slots");

inline constexpr uint32_t kDestroyReleasesObject = 1;  // bit 0 of the destroy flags

// The console-command base class. Its only field is the table pointer, so a command object is
// exactly what the host's console list holds. Constructing one registers it with the host's
// console list while its table is still the base class's.
class nc_ConsoleFunctionClass {
  public:
    // The operations as the host calls them: through the object's current table.
    const char* Name() { return table_->name(this); }
    const char* Alias() { return table_->alias(this); }
    const char* Help() { return table_->help(this); }
    void Execute(const char* argument) { table_->execute(this, argument); }

    const ConsoleCommandTable* Table() const { return table_; }
    // What the destructor slot does first.
    void RestoreBaseTable() { table_ = &kBaseTable; }

    static const ConsoleCommandTable kBaseTable;

  protected:
    nc_ConsoleFunctionClass();
    void SetTable(const ConsoleCommandTable* table) { table_ = table; }

  private:
    const ConsoleCommandTable* table_;
};

// "reloadnicklist" / "reloadnl": reloads Nicks.cfg and says so.
class ReloadSeatkeeperConsoleCommand : public nc_ConsoleFunctionClass {
  public:
    ReloadSeatkeeperConsoleCommand();
    static const ConsoleCommandTable kTable;
};

// "addtempslot" / "ats": grants the nickname a temporary reserved slot.
class AddTempSeatkeeperConsoleCommand : public nc_ConsoleFunctionClass {
  public:
    AddTempSeatkeeperConsoleCommand();
    static const ConsoleCommandTable kTable;
};

// "plimit": sets the server's player limit, 0 to 127, while it runs.
class MaxPlayersLimitConsoleCommand : public nc_ConsoleFunctionClass {
  public:
    MaxPlayersLimitConsoleCommand();
    static const ConsoleCommandTable kTable;
};

// The commands that change Nicks.cfg from the console and show the loaded list
// (console/nick_commands.h): "bannick", "unbannick", "addnick", "delnick", "shownick",
// "listnicks".
class BanNickConsoleCommand : public nc_ConsoleFunctionClass {
  public:
    BanNickConsoleCommand();
    static const ConsoleCommandTable kTable;
};
class UnbanNickConsoleCommand : public nc_ConsoleFunctionClass {
  public:
    UnbanNickConsoleCommand();
    static const ConsoleCommandTable kTable;
};
class AddNickConsoleCommand : public nc_ConsoleFunctionClass {
  public:
    AddNickConsoleCommand();
    static const ConsoleCommandTable kTable;
};
class DeleteNickConsoleCommand : public nc_ConsoleFunctionClass {
  public:
    DeleteNickConsoleCommand();
    static const ConsoleCommandTable kTable;
};
class ShowNickConsoleCommand : public nc_ConsoleFunctionClass {
  public:
    ShowNickConsoleCommand();
    static const ConsoleCommandTable kTable;
};
class ListNicksConsoleCommand : public nc_ConsoleFunctionClass {
  public:
    ListNicksConsoleCommand();
    static const ConsoleCommandTable kTable;
};

// Creates the commands in the order reload, add-temporary, plimit, then bannick, unbannick,
// addnick, delnick, shownick, listnicks; each registers itself in the host's console list. They
// live until the process ends.
void CreateConsoleCommands();
// True for a command object of this plug-in: one whose table is one of this plug-in's tables
// (kept by the console clean-up wherever the plug-in's image lies).
bool IsOwnConsoleCommand(const void* command);
// The console clean-up of every level load that read Nicks.cfg: removes from the host's console
// list every command of another module (its table at or above the foreign-module base) whose name
// contains "plimit", so that the host's console runs this plug-in's, then has the host refresh
// its console (HostConsoleRefreshA, then HostConsoleRefreshB). The removed objects stay alive.
void CleanUpConsoleList();

}  // namespace seatkeeper::console
