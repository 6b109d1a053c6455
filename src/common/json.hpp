#pragma once
// The one JSON type of the shell: keeps object keys in insertion order, so
// replies and stored files come out in the order the code builds them.
#include <nlohmann/json.hpp>

namespace qpos {
using Json = nlohmann::ordered_json;
}
