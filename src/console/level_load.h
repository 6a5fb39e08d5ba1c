// The level-load routine, run by the hook library's level-load callback and by the reload
// command: the nick-list loader, then the saved player limit taken from the host and the console
// clean-up.
#pragma once

namespace seatkeeper::console {

// Refused (with its log line) before the server's ready point; otherwise the loader, then, when
// the file was read, the saved limit taken from the host and the console clean-up. A file that
// cannot be opened or a load cut short by memory is told to the operator. Entered from host code:
// lets no exception out.
void LoadNickList() noexcept;

}  // namespace seatkeeper::console
