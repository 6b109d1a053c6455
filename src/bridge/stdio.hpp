#pragma once
// The windowless transport for tests and benchmarks: one JSON request a line
// on standard input ({"id", "cmd", "args"}), one reply a line on standard
// output ({"id", "ok"} or {"id", "error"}).
#include <iosfwd>

#include "bridge/call.hpp"

namespace qpos::bridge {

// Serves requests until `in` ends and every call has answered. Calls count
// as coming from the application's own page. Calls answered before
// `on_call` returns are answered in arrival order; others when done.
void serve_stdio(const CallHandler& on_call, std::istream& in, std::ostream& out);

}  // namespace qpos::bridge
