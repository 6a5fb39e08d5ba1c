/*
 * Joins the plug-in's host calls to a HostModel that is looked up anew at each call through one
 * process-wide pointer; DetourAddress alone needs no model. SimHost builds a model, then an
 * environment over it, and publishes both: the model through that pointer, the environment through
 * platform::native::SetEnvironment. The forwarding functions keep no state of their own, so a
 * pointer they return comes from the model that answered and must not be carried over to another
 * one.
 */
#include "native_backend.h"

#include <atomic>

#include "host/host.h"

namespace seatkeeper::sim {

namespace {
// Not owning: whoever installs a model keeps it alive until another pointer or null replaces it.
std::atomic<HostModel*> installedModel{nullptr};
}  // namespace

void InstallHostModel(HostModel* model) {
    installedModel.store(model);
}

HostModel* InstalledHostModel() {
    return installedModel.load();
}

HostModel& CurrentHostModel() {
    // One load serves both the test and the use, so a model withdrawn in between cannot turn a
    // passed test into a null dereference.
    if (HostModel* model = installedModel.load()) {
        return *model;
    }
    // Built at the first call that finds nothing installed and kept until the process ends, so
    // what one caller changes in it is still there for the next.
    static HostModel defaultModel;
    return defaultModel;
}

// The environment refers to the model, so model_ has to stay declared before environment_: members
// are built in that order and destroyed in reverse. Publishing waits until both exist.
SimHost::SimHost()
    : model_(std::make_unique<HostModel>()),
      environment_(std::make_unique<SimEnvironment>(*model_)) {
    InstallHostModel(model_.get());
    platform::native::SetEnvironment(environment_.get());
}

// The body runs before the members are destroyed, so both seams let go of objects that still
// exist. It installs null, not whatever was there before, so the lives of two SimHost objects must
// not overlap.
SimHost::~SimHost() {
    platform::native::SetEnvironment(nullptr);
    InstallHostModel(nullptr);
}

}  // namespace seatkeeper::sim

// The host seam over the current model. Each operation is the host's code, run outside the
// plug-in.
namespace seatkeeper::host {

using sim::CurrentHostModel;

int32_t GetPlayerLimit() {
    // A named local lasts until the function returns and so covers the model call; an unnamed
    // temporary would end with its own statement. Each function of the seam opens with it.
    platform::native::OutsideCode outside;
    return CurrentHostModel().PlayerLimit();
}
void SetPlayerLimit(int32_t limit) {
    platform::native::OutsideCode outside;
    CurrentHostModel().SetPlayerLimit(limit);
}
const void* GetNetServer() {
    platform::native::OutsideCode outside;
    return CurrentHostModel().NetServerObject();
}
int32_t HostAcceptJoin(HostJoinRequest* request) {
    platform::native::OutsideCode outside;
    return CurrentHostModel().AcceptJoin(request);
}
void HostRefuseJoin(void* peerAddress, int32_t reason) {
    platform::native::OutsideCode outside;
    CurrentHostModel().RefuseJoin(peerAddress, reason);
}
void HostReadJoinNickname(HostJoinRequest* request, char16_t* buffer, int32_t size, int32_t flag) {
    platform::native::OutsideCode outside;
    CurrentHostModel().ReadJoinNickname(request, buffer, size, flag);
}
HostPlayer* HostFindPlayer(int32_t playerId) {
    platform::native::OutsideCode outside;
    return CurrentHostModel().FindPlayer(playerId);
}
const char16_t* GetPlayerNickname(const HostPlayer* player) {
    platform::native::OutsideCode outside;
    return CurrentHostModel().PlayerNickname(player);
}
void HostKickPlayer(int32_t playerId) {
    platform::native::OutsideCode outside;
    // Looked up once so that both calls reach the same model. Their order matters: the second one
    // removes the player.
    sim::HostModel& model = CurrentHostModel();
    model.KickPlayerFirst(playerId);
    model.KickPlayerSecond(playerId);
}
void HostConsoleListAdd(void* commandPointerVariable) {
    platform::native::OutsideCode outside;
    CurrentHostModel().ConsoleListAdd(commandPointerVariable);
}
void** GetConsoleCommands() {
    platform::native::OutsideCode outside;
    return CurrentHostModel().ConsoleCommands();
}
int32_t* GetConsoleCommandCount() {
    platform::native::OutsideCode outside;
    return CurrentHostModel().ConsoleCommandCount();
}
uint32_t GetCommandTableAddress(const void* command) {
    platform::native::OutsideCode outside;
    return CurrentHostModel().CommandTableAddress(command);
}
const char* GetCommandName(void* command) {
    platform::native::OutsideCode outside;
    return CurrentHostModel().CommandName(command);
}
void HostConsoleRefreshA() {
    platform::native::OutsideCode outside;
    CurrentHostModel().ConsoleRefreshA();
}
void HostConsoleRefreshB() {
    platform::native::OutsideCode outside;
    CurrentHostModel().ConsoleRefreshB();
}
char16_t* GetSharedEmptyWideString() {
    platform::native::OutsideCode outside;
    return CurrentHostModel().SharedEmptyWideString();
}
void HostWideStringPrepare(HostWideString* string, int32_t first, int32_t second) {
    platform::native::OutsideCode outside;
    CurrentHostModel().WideStringPrepare(string, first, second);
}
void HostWideStringReserve(HostWideString* string, int32_t size) {
    platform::native::OutsideCode outside;
    CurrentHostModel().WideStringReserve(string, size);
}
void HostWideStringRelease(HostWideString* string) {
    platform::native::OutsideCode outside;
    CurrentHostModel().WideStringRelease(string);
}
void ReadHostMemory(uint32_t address, void* out, size_t size) {
    platform::native::OutsideCode outside;
    CurrentHostModel().ReadMemory(address, out, size);
}
void StoreHostWord(uint32_t address, uint32_t value) {
    platform::native::OutsideCode outside;
    CurrentHostModel().StoreWord(address, value);
}
uint32_t DetourAddress(Detour detour) {
    platform::native::OutsideCode outside;
    return sim::StandInDetourAddress(detour);
}

}  // namespace seatkeeper::host
