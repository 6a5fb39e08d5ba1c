// Narrow text comparison without regard to case, as the host platform's runtime does it in the
// default ("C") locale: the 26 letters A-Z equal a-z, every other byte compares by its code.
// Written here so that both tiers give the same answers.
#pragma once

namespace seatkeeper::admission {

// True when both zero-terminated texts have the same length and equal characters after folding
// A-Z to a-z.
bool EqualIgnoringCase(const char* a, const char* b);

}  // namespace seatkeeper::admission
