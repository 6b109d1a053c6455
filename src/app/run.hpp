#pragma once
// Start-up: builds the application context, registers the services, then
// shows the window (or, with --stdio-bridge, serves the same commands over
// standard input and output for tests).

#include <string_view>

namespace qpos::app {

// Runs the till as `version` and answers the process's exit code. Fatal start-up
// failures end the process with code 101 after saying why on stderr.
int run(int argc, char** argv, std::string_view version);

}  // namespace qpos::app
