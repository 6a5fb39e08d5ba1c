// nickscheck: shows Nicks.cfg as the Seatkeeper plug-in reads it, names every line the plug-in
// ignores or changes without a word, explains what the plug-in would do with a join, and reads
// the server's daily logs and folder. The commands are in commands/; the exit statuses in
// output/exit_status.cpp.
#include <cstdlib>
#include <cstring>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "tools/nickscheck/commands/command_line.h"

namespace {

bool StdoutIsTerminal() {
#ifdef _WIN32
    return false;  // the Windows console shows colour codes only when asked to; keep it plain
#else
    const char* term = std::getenv("TERM");
    return isatty(fileno(stdout)) != 0 && std::getenv("NO_COLOR") == nullptr &&
           (term == nullptr || std::strcmp(term, "dumb") != 0);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    return seatkeeper::nickscheck::RunCommandLine(argc, argv, std::cout, std::cerr,
                                                  StdoutIsTerminal());
}
