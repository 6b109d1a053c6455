#pragma once
// Reading the SQL service's arguments: a statement's, and a batch's, which
// is read whole before any of it runs.
#include <cstddef>
#include <string>
#include <vector>

#include "bridge/call.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace qpos::services::sql {

// "execute" and "select": {db, query, values}.
struct StatementArgs {
  std::string db;
  std::string query;
  Json values;
};

Result<StatementArgs> statement_args(const bridge::Call& call);

// Batches at least this long give their memory back when done.
constexpr std::size_t kLargeBatch = 1000;

// A batch as it travels: each distinct SQL text once under "queries", each
// statement a pair [index into queries, values]. A catalogue refresh repeats
// one INSERT tens of thousands of times; sending its text once keeps the
// message a fraction of the size.
struct BatchStatement {
  std::size_t query;
  const Json* values;  // into the call's arguments
};

struct Batch {
  std::vector<std::string> queries;
  std::vector<BatchStatement> statements;
};

// Reads the whole batch before any of it runs; the statements point into
// `call`, which must outlive the batch.
Result<Batch> batch_arg(const bridge::Call& call);

}  // namespace qpos::services::sql
