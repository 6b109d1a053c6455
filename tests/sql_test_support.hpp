#pragma once
// Drives the SQL service the way the bridge does: one call, one reply, here
// awaited through a future.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "services/sql/database.hpp"
#include "services/sql/sql_service.hpp"
#include "test_support.hpp"

namespace qpos::testing {

inline Result<Json> call_service(const services::Service& service, const std::string& command,
                                 Json args) {
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto answer = promise->get_future();
  service.handle(services::Call{command, std::move(args), {}},
                 [promise](Result<Json> result) { promise->set_value(std::move(result)); });
  return answer.get();
}

// A fresh application-data folder and the service as start-up registers it.
class SqlServiceTest : public ::testing::Test {
 protected:
  Result<Json> call(const std::string& command, Json args,
                    const services::Service* with = nullptr) {
    return call_service(with ? *with : service, command, std::move(args));
  }

  // The answer of a call that must succeed.
  Json ok(const std::string& command, Json args, const services::Service* with = nullptr) {
    auto result = call(command, std::move(args), with);
    EXPECT_TRUE(result.ok()) << command << ": " << result.error().text;
    return result.ok() ? *result : Json();
  }

  // The refusal text of a call that must fail.
  std::string refusal(const std::string& command, Json args,
                      const services::Service* with = nullptr) {
    auto result = call(command, std::move(args), with);
    EXPECT_FALSE(result.ok()) << command << " answered " << (result.ok() ? result->dump() : "");
    return result.ok() ? std::string() : result.error().text;
  }

  Json load(const services::Service* with = nullptr) {
    return ok("load", {{"db", "sqlite:catalog.db"}}, with);
  }
  Json select(const std::string& query, Json values = Json::array()) {
    return ok("select", {{"db", "sqlite:catalog.db"}, {"query", query}, {"values", values}});
  }
  Json execute(const std::string& query, Json values = Json::array()) {
    return ok("execute", {{"db", "sqlite:catalog.db"}, {"query", query}, {"values", values}});
  }

  // A connection of the test's own to the catalogue file, beside the service.
  services::sql::Database open_direct() {
    std::filesystem::create_directories(app_data.app_dir());
    auto db = services::sql::open_database(app_data.app_dir() / "catalog.db");
    EXPECT_TRUE(db.ok());
    return db.ok() ? std::move(db).value() : services::sql::Database();
  }
  static void run_direct(sqlite3* db, const std::string& sql) {
    auto done = services::sql::run_sql(db, sql);
    ASSERT_TRUE(done.ok()) << services::sql::refusal_text(done.error());
  }

  ScopedAppData app_data;
  services::Service service = services::sql::make_sql_service(services::sql::kCatalogConnection,
                                                              services::sql::catalog_migrations());
};

}  // namespace qpos::testing
