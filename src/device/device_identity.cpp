/*
 * Answers the device id from its file, or makes and stores one when no file is found. A file that
 * exists but cannot be read or parsed is an error and is never replaced, so damage does not
 * silently give the device a new identity.
 */
#include "device/device_identity.hpp"

#include <array>
#include <filesystem>
#include <system_error>

#include "common/fs.hpp"
#include "common/json_reader.hpp"
#include "common/uuid.hpp"
#include "platform/app_data.hpp"

namespace qpos::device {

namespace {

constexpr std::string_view kFileName = "device_identity.json";

constexpr std::array<json::Field, 1> kFields{{{"device_id", true}}};
constexpr json::Shape kShape{"struct DeviceIdentity", kFields};

// The stored id, unchanged: it is not checked for the UUID form.
Result<std::string> read_device_identity(std::string_view text) {
  json::Read<json::Value> document = json::parse(text);
  if (!document) return fail(json::located(document.error(), text));
  std::string device_id;
  const std::optional<json::Fault> fault =
      json::read_struct(*document, kShape, [&](std::size_t, const json::Value& value) {
        json::Read<std::string> read = json::read_string(value);
        if (!read) return std::optional<json::Fault>(std::move(read).error());
        device_id = std::move(read).value();
        return std::optional<json::Fault>();
      });
  if (fault) return fail(json::located(*fault, text));
  return device_id;
}

// The id is pasted in without escaping, which holds because it comes fresh from make_uuid_v4 and
// has only hex digits and hyphens.
std::string written_form(const std::string& device_id) {
  return R"({"device_id":")" + device_id + R"("})";
}

}  // namespace

Result<std::string> get_or_create_device_id() {
  Result<std::filesystem::path> path = platform::app_data_file(kFileName);
  if (!path) return path.error();

  // Any failure to read the metadata counts as an absent file.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(*path, ec);
  if (!ec && std::filesystem::exists(status)) {
    Result<std::string> text = read_text_file(*path);
    if (!text) return text.error();
    return read_device_identity(*text);
  }

  Result<std::string> device_id = make_uuid_v4();
  if (!device_id) return fail("unable to make a device id: " + device_id.error().text);
  // The new id is answered only once it is stored; otherwise the next call would make a different
  // one.
  if (auto written = write_file_atomically(*path, written_form(*device_id)); !written) {
    return written.error();
  }
  return device_id;
}

}  // namespace qpos::device
