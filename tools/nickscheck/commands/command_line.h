// nickscheck's command line: the commands (check, explain, diff, log, doctor), the options they
// share, and the older forms that still work (`nickscheck FILE`, `--explain NICK ADDR`, `--diff
// OLD NEW`). main hands it the process's arguments; the tests hand it theirs.
#pragma once

#include <iosfwd>

namespace seatkeeper::nickscheck {

// Parses the arguments (argv[0] is the program), runs the command they choose and answers the
// exit status. The report goes to out, messages about the run (a usage mistake, a file that
// cannot be read) to err; the help and the version go to out. terminal: whether out is a
// terminal that shows colour, for --color auto.
int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                   bool terminal);

}  // namespace seatkeeper::nickscheck
