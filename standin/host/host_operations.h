// The host's operations as the stand-in serves them: the code at each operation's fixed
// address reaches an entry of the stand-in in the operation's calling form, which checks the
// object the caller passed in ECX and hands the call to the host model.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sim/host/host_model.h"

namespace seatkeeper::standin {

// Which model the operation entries reach (null: none; a call then does nothing), and where
// departures from the calling forms are reported, one line each.
void SetHostModel(sim::HostModel* model);
void SetViolationSink(std::function<void(const std::string&)> sink);
void ReportViolation(const std::string& text);

// How often the host's function that the join-time call reaches has run.
int JoinTimeCalls();

// The addresses of the entries, for the code at the operations' addresses.
struct StandinEntries;
void FillOperationEntries(StandinEntries& entries);

}  // namespace seatkeeper::standin
