// The stand-in host's self-test: loads each probe plug-in in a session of its own, in the
// current directory, and drives it through every kind of host event, printing what happens.
#pragma once

#include <string>
#include <vector>

#include "standin/host/standin_host.h"

namespace seatkeeper::standin {

// Answers the process's exit status: 0, or 2 when a session could not run.
int RunProbeSessions(StandinHost& host, const std::vector<std::string>& probes);

}  // namespace seatkeeper::standin
