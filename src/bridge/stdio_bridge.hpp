#pragma once
// The windowless transport for tests and benchmarks: one JSON request a line
// on standard input ({"id", "cmd", "args"}), one reply a line on standard
// output ({"id", "ok"} or {"id", "error"}).
#include <iosfwd>

#include "app/router.hpp"

namespace qpos::bridge {

// Serves requests until `in` ends and every service call has answered.
// Answers own commands in arrival order; service replies come when done.
void serve_stdio(const app::Router& router, std::istream& in, std::ostream& out);

}  // namespace qpos::bridge
