// The nick-list loader: reads Nicks.cfg into the reserved list, refreshes the saved player
// limit and drops other modules' "plimit" console commands.
#pragma once

namespace seatkeeper::reserved {

inline constexpr const char* kNickListFile = "Nicks.cfg";

// Level-load callback and the reload command's work.
void LoadNickList();

}  // namespace seatkeeper::reserved
