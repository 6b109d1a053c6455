/*
 * Turns a call's JSON arguments into typed values, answering the first one that does not fit as an
 * error. A batch's entries are checked against its own list of query texts, so the code that runs
 * it can use each index as it stands. The values stay in the call's JSON and are pointed at, not
 * copied.
 */
#include "services/sql/sql_args.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

#include "bridge/args.hpp"

namespace qpos::services::sql {

namespace {

json::Read<BatchStatement> read_statement(const Json& entry, std::size_t query_count) {
  constexpr std::string_view kPair = "a pair of a query index and values";
  if (!entry.is_array() || entry.size() != 2) {
    return json::invalid_type(json::from_json(entry), kPair);
  }
  // Three queries allow the indexes 0 to 2; with no queries the range is 0 to -1, which holds no
  // index.
  const bridge::IntegerRange index_range{0, static_cast<std::int64_t>(query_count) - 1,
                                         "an index into queries"};
  json::Read<std::int64_t> index = read_integer(json::from_json(entry[0]), index_range);
  if (!index) return std::move(index).error();
  const Json& values = entry[1];
  // Null is accepted beside an array and passed on as null, so the code that runs the statement
  // meets both.
  if (!values.is_null() && !values.is_array()) {
    return json::invalid_type(json::from_json(values), "a sequence");
  }
  return BatchStatement{static_cast<std::size_t>(*index), &values};
}

}  // namespace

Result<StatementArgs> statement_args(const bridge::Call& call) {
  auto db = string_arg(call, "db");
  if (!db) return db.error();
  auto query = string_arg(call, "query");
  if (!query) return query.error();
  auto values = sequence_arg(call, "values");
  if (!values) return values.error();
  return StatementArgs{std::move(*db), std::move(*query), std::move(*values)};
}

Result<Batch> batch_arg(const bridge::Call& call) {
  auto queries = string_array_arg(call, "queries");
  if (!queries) return queries.error();
  if (!call.args.contains("statements")) return missing_arg(call, "statements");
  const Json& list = call.args["statements"];
  if (!list.is_array()) {
    return invalid_arg(call, "statements",
                       json::invalid_type(json::from_json(list), "a sequence").description);
  }
  // The queries move in first, because each statement's index is checked against their count.
  Batch batch{std::move(*queries), {}};
  batch.statements.reserve(list.size());
  for (const Json& entry : list) {
    auto statement = read_statement(entry, batch.queries.size());
    if (!statement) return invalid_arg(call, "statements", statement.error().description);
    batch.statements.push_back(*statement);
  }
  return batch;
}

}  // namespace qpos::services::sql
