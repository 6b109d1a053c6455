#include "services/sql/folder.hpp"

#include <string_view>
#include <system_error>

#include "common/fs.hpp"

namespace qpos::services::sql {

namespace {

constexpr std::string_view kScheme = "sqlite:";
constexpr std::string_view kPlainNameRule =
    "database name must be a plain file name in the application folder: ";

// A plain name may still lead elsewhere through a symbolic link planted in
// the folder: follow the links of the file itself (also dangling ones, which
// opening would create at their target) and require that the file they end
// at is in the folder.
Result<void> stays_in_folder(const std::filesystem::path& path, const std::string& name) {
  namespace fs = std::filesystem;
  constexpr int kMostLinks = 40;
  const auto outside = [&] {
    return fail(std::string(kPlainNameRule) + name + " leads outside it");
  };
  std::error_code ec;
  const fs::path folder = fs::canonical(path.parent_path(), ec);
  if (ec) return fail("the application folder cannot be read: " + os_error_text(ec));
  fs::path file = path;
  for (int links = 0; fs::is_symlink(fs::symlink_status(file, ec)); ++links) {
    if (links == kMostLinks) return outside();
    const fs::path target = fs::read_symlink(file, ec);
    if (ec) return outside();
    file = target.is_absolute() ? target : file.parent_path() / target;
  }
  const fs::path resolved = fs::weakly_canonical(file, ec);
  if (ec || resolved.parent_path() != folder) return outside();
  return {};
}

}  // namespace

Result<std::string> database_file_name(const std::string& connection) {
  if (!connection.starts_with(kScheme)) {
    return fail("unsupported database connection text: " + connection);
  }
  std::string name = connection.substr(kScheme.size());
  const bool plain = !name.empty() && name.find('/') == std::string::npos &&
                     name.find('\\') == std::string::npos && name.find("..") == std::string::npos &&
                     name.find('\0') == std::string::npos && name != ".";
  if (!plain) {
    return fail(std::string(kPlainNameRule) + name);
  }
  return name;
}

Result<Database> open_in_folder(const std::filesystem::path& path, const std::string& file_name) {
  if (auto inside = stays_in_folder(path, file_name); !inside) return inside.error();
  auto db = open_database(path);
  if (!db) return fail(refusal_text(db.error()));
  return std::move(db).value();
}

}  // namespace qpos::services::sql
