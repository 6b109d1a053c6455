#pragma once
// Forward-only schema migrations and the catalogue database's list of them.
#include <cstdint>
#include <string>
#include <vector>

namespace qpos::services::sql {

struct Migration {
  std::int64_t version = 0;
  std::string description;
  std::string sql;  // exact text; its SHA-384 is recorded when applied
};

// Versions 1 to 14 of "sqlite:catalog.db", in order.
std::vector<Migration> catalog_migrations();

}  // namespace qpos::services::sql
