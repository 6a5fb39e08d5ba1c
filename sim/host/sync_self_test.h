// A fixed exercise of the synchronisation of sync.h and of the virtual clock built on it, for
// both tiers: the native tests run it, and so does the Windows stand-in host's self-test under
// wine, where the lock, the condition and the thread start are Windows' own. It prints the same
// lines on both when they work (a lost wake-up shows as a hang).
#pragma once

#include <string>
#include <vector>

namespace seatkeeper::sim {

std::vector<std::string> SynchronisationSelfTest();

}  // namespace seatkeeper::sim
