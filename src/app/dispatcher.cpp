#include "app/dispatcher.hpp"

namespace qpos::app {

std::optional<Result<Json>> invoke_handler(std::string_view, const Json&) { return std::nullopt; }

}  // namespace qpos::app
