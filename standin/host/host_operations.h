// The host's operations as the stand-in serves them: the code at each operation's fixed
// address reaches an entry of the stand-in in the operation's calling form, which checks the
// object the caller passed in ECX and hands the call to the host model behind this interface.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/host.h"

namespace seatkeeper::standin {

class HostOperations {
  public:
    virtual ~HostOperations() = default;

    virtual int32_t AcceptJoin(host::HostJoinRequest* request) = 0;
    virtual void RefuseJoin(void* peerAddress, int32_t reason) = 0;
    virtual void ReadJoinNickname(host::HostJoinRequest* request, char16_t* buffer, int32_t size,
                                  int32_t flag) = 0;
    virtual host::HostPlayer* FindPlayer(int32_t playerId) = 0;
    virtual void KickPlayerFirst(int32_t playerId) = 0;
    virtual void KickPlayerSecond(int32_t playerId) = 0;
    virtual void ConsoleListAdd(void* commandPointerVariable) = 0;
    virtual void ConsoleRefreshA() = 0;
    virtual void ConsoleRefreshB() = 0;
    virtual void WideStringPrepare(host::HostWideString* string, int32_t first, int32_t second) = 0;
    virtual void WideStringReserve(host::HostWideString* string, int32_t size) = 0;
    virtual void WideStringRelease(host::HostWideString* string) = 0;
    // The host's function that the join-time call reaches.
    virtual void JoinTime() {}
};

// Which model the operation entries reach (null: none; a call is then only reported), and where
// departures from the calling forms are reported, one line each.
void SetHostOperations(HostOperations* operations);
void SetViolationSink(std::function<void(const std::string&)> sink);
void ReportViolation(const std::string& text);

// The addresses of the entries, for the code at the operations' addresses.
struct StandinEntries;
void FillOperationEntries(StandinEntries& entries);

}  // namespace seatkeeper::standin
