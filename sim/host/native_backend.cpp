#include "native_backend.h"

#include <atomic>

#include "host/host.h"

namespace seatkeeper::sim {

namespace {
std::atomic<HostModel*> installedModel{nullptr};
}  // namespace

void InstallHostModel(HostModel* model) {
    installedModel.store(model);
}

HostModel& CurrentHostModel() {
    if (HostModel* model = installedModel.load()) {
        return *model;
    }
    static HostModel defaultModel;
    return defaultModel;
}

SimHost::SimHost()
    : model_(std::make_unique<HostModel>()),
      environment_(std::make_unique<SimEnvironment>(*model_)) {
    InstallHostModel(model_.get());
    platform::native::SetEnvironment(environment_.get());
}

SimHost::~SimHost() {
    platform::native::SetEnvironment(nullptr);
    InstallHostModel(nullptr);
}

}  // namespace seatkeeper::sim

// The host seam over the current model.
namespace seatkeeper::host {

using sim::CurrentHostModel;

int32_t GetPlayerLimit() {
    return CurrentHostModel().PlayerLimit();
}
void SetPlayerLimit(int32_t limit) {
    CurrentHostModel().SetPlayerLimit(limit);
}
uint32_t GetPlayerAddress(int32_t playerId) {
    return CurrentHostModel().PlayerAddress(playerId);
}
int32_t HostAcceptJoin(HostJoinRequest* request) {
    return CurrentHostModel().AcceptJoin(request);
}
void HostRefuseJoin(void* peerAddress, int32_t reason) {
    CurrentHostModel().RefuseJoin(peerAddress, reason);
}
void HostReadJoinNickname(HostJoinRequest* request, char16_t* buffer, int32_t size, int32_t flag) {
    CurrentHostModel().ReadJoinNickname(request, buffer, size, flag);
}
HostPlayer* HostFindPlayer(int32_t playerId) {
    return CurrentHostModel().FindPlayer(playerId);
}
const char16_t* GetPlayerNickname(const HostPlayer* player) {
    return CurrentHostModel().PlayerNickname(player);
}
void HostKickPlayer(int32_t playerId) {
    sim::HostModel& model = CurrentHostModel();
    model.KickPlayerFirst(playerId);
    model.KickPlayerSecond(playerId);
}
void HostConsoleListAdd(void* commandPointerVariable) {
    CurrentHostModel().ConsoleListAdd(commandPointerVariable);
}
void** GetConsoleCommands() {
    return CurrentHostModel().ConsoleCommands();
}
int32_t* GetConsoleCommandCount() {
    return CurrentHostModel().ConsoleCommandCount();
}
uint32_t GetCommandTableAddress(const void* command) {
    return CurrentHostModel().CommandTableAddress(command);
}
const char* GetCommandName(void* command) {
    return CurrentHostModel().CommandName(command);
}
void HostConsoleRefreshA() {
    CurrentHostModel().ConsoleRefreshA();
}
void HostConsoleRefreshB() {
    CurrentHostModel().ConsoleRefreshB();
}
char16_t* GetSharedEmptyWideString() {
    return CurrentHostModel().SharedEmptyWideString();
}
void HostWideStringPrepare(HostWideString* string, int32_t first, int32_t second) {
    CurrentHostModel().WideStringPrepare(string, first, second);
}
void HostWideStringReserve(HostWideString* string, int32_t size) {
    CurrentHostModel().WideStringReserve(string, size);
}
void HostWideStringRelease(HostWideString* string) {
    CurrentHostModel().WideStringRelease(string);
}
void ReadHostMemory(uint32_t address, void* out, size_t size) {
    CurrentHostModel().ReadMemory(address, out, size);
}
void StoreHostWord(uint32_t address, uint32_t value) {
    CurrentHostModel().StoreWord(address, value);
}
uint32_t DetourAddress(Detour detour) {
    return sim::StandInDetourAddress(detour);
}

}  // namespace seatkeeper::host
