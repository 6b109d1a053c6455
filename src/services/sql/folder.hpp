#pragma once
// The page's databases stay in the application-data folder: a connection
// names a plain file there, and the file it opens must still lie there when
// it is opened, whatever links were planted meanwhile.
#include <filesystem>
#include <string>

#include "common/result.hpp"
#include "services/sql/database.hpp"

namespace qpos::services::sql {

// "sqlite:NAME" -> NAME, which must name a file directly inside the
// application-data folder: the page may not open files anywhere else.
Result<std::string> database_file_name(const std::string& connection);

// Opens `path` (the folder joined with `file_name`), which must still lie in
// the folder.
Result<Database> open_in_folder(const std::filesystem::path& path, const std::string& file_name);

}  // namespace qpos::services::sql
