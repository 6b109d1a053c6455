#pragma once
// The till's device id, made once and kept in device_identity.json.
#include <string>

#include "common/result.hpp"

namespace qpos::device {

Result<std::string> get_or_create_device_id();

}  // namespace qpos::device
