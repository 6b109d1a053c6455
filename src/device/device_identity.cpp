#include "device/device_identity.hpp"

namespace qpos::device {

Result<std::string> get_or_create_device_id() { return fail("get_or_create_device_id is not built yet"); }

}  // namespace qpos::device
