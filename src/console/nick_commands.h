// The console commands that change Nicks.cfg (bannick, unbannick, addnick, delnick) and show the
// loaded list (shownick, listnicks): what each does with its argument text.
#pragma once

namespace seatkeeper::console {

void BanNickRun(const char* argument);
void UnbanNickRun(const char* argument);
void AddNickRun(const char* argument);
void DeleteNickRun(const char* argument);
void ShowNickRun(const char* argument);
void ListNicksRun(const char* argument);

}  // namespace seatkeeper::console
