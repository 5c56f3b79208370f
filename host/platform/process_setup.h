// What fxhost sets up first in every process: stop requests (Ctrl-C,
// SIGTERM, a closed terminal or console window) call `onStop`; a write to a
// closed pipe fails instead of ending the process; standard input and output
// carry bytes unchanged (Windows would otherwise translate line ends in a PNG
// written to standard output); crashes end the process without a dialog.
#pragma once

#include <string>
#include <vector>

namespace fxhost {

void setUpProcess(void (*onStop)());
// Calls the stop handler as a stop request from outside would (a child whose
// supervisor asked it to stop through their shared block).
void raiseStop();
// The command line as UTF-8, whatever the system's code page (Windows reads
// the wide command line).
std::vector<std::string> commandLineArguments(int argc, char** argv);
// The id of this process (it names temporary files) and whether another
// process of that id still runs.
long currentProcessId();
bool processRunning(long id);

}  // namespace fxhost
