#pragma once
// Applies forward-only migrations and keeps their bookkeeping table.
#include <sqlite3.h>

#include <array>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "services/sql/migrations.hpp"

namespace qpos::services::sql {

// The bookkeeping table. Databases on tills carry this name and layout, so
// neither may change once released, or their migrations would run again.
inline constexpr std::string_view kMigrationsTable = "_schema_migrations";

using Sha384 = std::array<unsigned char, 48>;
Sha384 sha384(std::string_view bytes);

// Brings the database up to the last migration of `migrations`: checks what
// is recorded (dirty, missing, modified), then applies each unrecorded one in
// list order, each in a transaction of its own with its bookkeeping row.
Result<void> apply_migrations(sqlite3* db, const std::vector<Migration>& migrations);

}  // namespace qpos::services::sql
