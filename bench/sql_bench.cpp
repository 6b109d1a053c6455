// One SQL statement through the page's path (router, SQL service, its worker
// thread, the reply) against the same statement on the SQLite C API.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/router.hpp"
#include "app/services.hpp"
#include "harness.hpp"
#include "test_support.hpp"

namespace {

using qpos::Json;
using qpos::Result;

// Codes run from ITEM-0 to ITEM-19999. The timed look-ups take a counter modulo this number, so
// 20003 becomes ITEM-3 and the row is there.
constexpr int kCatalogueItems = 20000;
constexpr const char* kDb = "sqlite:catalog.db";
constexpr const char* kInsert =
    "INSERT INTO items (item_code, item_name, item_group, stock_uom, price) "
    "VALUES ($1, $2, $3, $4, $5)";
constexpr const char* kSelect = "SELECT * FROM items WHERE item_code = $1";

// sqlite3_close_v2 tolerates statements that are still open and frees the connection once the last
// of them is finalized.
struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// The page's call: one command through the router, waiting for its reply.
Result<Json> call(const qpos::app::Router& router, std::string_view command, const Json& args) {
  // The promise lives in this frame and the callback holds a reference to it, so get() must block
  // until the reply has arrived. The callback may run on another thread, but just once: a second
  // set_value would throw.
  std::promise<Result<Json>> answered;
  auto reply = answered.get_future();
  router.call(command, args, qpos::bridge::Caller{},
              [&answered](Result<Json> result) { answered.set_value(std::move(result)); });
  return reply.get();
}

// A connection of our own, set up as the service sets up each of its own.
Database open_direct(const std::filesystem::path& path) {
  // Without SQLITE_OPEN_CREATE a missing file is an error, so the service has to have made the
  // database first. A failed open can still leave a handle to be closed, which is why it gets its
  // owner before anything is checked; the exec then fails on such a handle and nullptr is
  // returned.
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  Database database(db);
  if (sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 5000;", nullptr, nullptr,
                   nullptr) != SQLITE_OK) {
    return nullptr;
  }
  return database;
}

Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  return Statement(statement);
}

void bind_text(sqlite3_stmt* statement, int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. Callers pass temporaries such as
  // "Bench item " + code, which are gone before the statement is stepped.
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Binds an item's values as the service binds them (texts, the price as REAL)
// and runs the insert.
bool insert_item(sqlite3_stmt* insert, const std::string& code, double price) {
  // A statement that has been stepped may refuse new bindings until it is reset; on a fresh one
  // this does nothing.
  sqlite3_reset(insert);
  bind_text(insert, 1, code);
  bind_text(insert, 2, "Bench item " + code);
  bind_text(insert, 3, "Dairy");
  bind_text(insert, 4, "Nos");
  sqlite3_bind_double(insert, 5, price);
  return sqlite3_step(insert) == SQLITE_DONE;
}

bool fill_catalogue(sqlite3* db) {
  Statement insert = prepare(db, kInsert);
  // One transaction around the whole fill means one commit instead of 20000. On an early false it
  // stays open, and closing the connection rolls it back.
  if (!insert || sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  for (int i = 0; i < kCatalogueItems; ++i) {
    if (!insert_item(insert.get(), "ITEM-" + std::to_string(i), i * 0.25)) return false;
  }
  return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Steps through the row reading every column by its storage class, as the
// service does when it maps a row.
std::size_t read_row(sqlite3_stmt* select) {
  // The total serves to show that a row came back: 0 means none did. ITEM-7 gives 6 + 17 + 5 + 3
  // bytes of text and 1 for its nonzero price of 1.75, so at least 32.
  std::size_t bytes = 0;
  while (sqlite3_step(select) == SQLITE_ROW) {
    for (int column = 0; column < sqlite3_column_count(select); ++column) {
      switch (sqlite3_column_type(select, column)) {
        case SQLITE_INTEGER:
          bytes += static_cast<std::size_t>(sqlite3_column_int64(select, column) != 0);
          break;
        case SQLITE_FLOAT:
          bytes += static_cast<std::size_t>(sqlite3_column_double(select, column) != 0);
          break;
        case SQLITE_NULL:
          break;
        default:
          bytes += std::string(reinterpret_cast<const char*>(sqlite3_column_text(select, column)),
                               static_cast<std::size_t>(sqlite3_column_bytes(select, column)))
                       .size();
      }
    }
  }
  return bytes;
}

QPOS_BENCHMARK("sql", qpos::bench::Settings{}, [](qpos::bench::Group& group) {
  // Declared first and so destroyed last, after the router and the direct connection that use
  // files in its folder.
  const qpos::testing::ScopedAppData app;
  const qpos::app::AppContext context = qpos::app::build_app_context({}, "0.1.18");
  const qpos::platform::Host windowless;
  const qpos::app::Router router(context, qpos::app::make_services(context, windowless, {}));

  auto loaded = call(router, "plugin:sql|load", {{"db", kDb}});
  if (!loaded) return group.failed("load: " + loaded.error().text);
  Database db = open_direct(app.app_dir() / "catalog.db");
  if (!db || !fill_catalogue(db.get())) {
    return group.failed(std::string("direct connection: ") + sqlite3_errmsg(db.get()));
  }

  Statement insert = prepare(db.get(), kInsert);
  Statement select = prepare(db.get(), kSelect);
  // One counter serves both kinds of insert and the timed look-ups, so no code is inserted twice,
  // however often the harness runs a body.
  int next = 0;
  bool all_ran = true;

  const auto direct_insert = [&] {
    // The insert stands to the left of &&, so it still runs after an earlier failure and the timed
    // work stays the same.
    all_ran = insert_item(insert.get(), "DIRECT-" + std::to_string(next++), 1.5) && all_ran;
  };
  const auto routed_insert = [&] {
    const std::string code = "ROUTED-" + std::to_string(next++);
    auto done = call(router, "plugin:sql|execute",
                     {{"db", kDb},
                      {"query", kInsert},
                      {"values", {code, "Bench item " + code, "Dairy", "Nos", 1.5}}});
    all_ran = done && all_ran;
  };

  group.baseline("execute: INSERT, C API", direct_insert);
  group.against("execute: INSERT, router", "execute: INSERT, C API", routed_insert);

  // The same again without the commit's wait for the disk, so that what is
  // left is the cost of the call itself. Each connection sets its own.
  auto unsynced =
      call(router, "plugin:sql|execute",
           {{"db", kDb}, {"query", "PRAGMA synchronous = OFF"}, {"values", Json::array()}});
  // Nothing switches syncing back on, so the selects and refresh rounds further down run after
  // this change too.
  if (!unsynced ||
      sqlite3_exec(db.get(), "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return group.failed("PRAGMA synchronous = OFF was refused");
  }
  group.baseline("execute: INSERT, no sync, C API", direct_insert);
  group.against("execute: INSERT, no sync, router", "execute: INSERT, no sync, C API",
                routed_insert);

  group.baseline("select: by primary key, C API", [&] {
    sqlite3_reset(select.get());
    bind_text(select.get(), 1, "ITEM-" + std::to_string(next++ % kCatalogueItems));
    const std::size_t read = read_row(select.get());
    all_ran = read > 0 && all_ran;
  });
  group.against("select: by primary key, C API, prepared each run", "select: by primary key, C API",
                [&] {
                  // Compiling the SQL anew inside the timed body, against the baseline's reused
                  // statement, shows what preparing costs.
                  Statement fresh = prepare(db.get(), kSelect);
                  bind_text(fresh.get(), 1, "ITEM-" + std::to_string(next++ % kCatalogueItems));
                  all_ran = read_row(fresh.get()) > 0 && all_ran;
                });
  group.against("select: by primary key, router", "select: by primary key, C API", [&] {
    auto rows = call(router, "plugin:sql|select",
                     {{"db", kDb},
                      {"query", kSelect},
                      {"values", {"ITEM-" + std::to_string(next++ % kCatalogueItems)}}});
    all_ran = rows && rows->size() == 1 && all_ran;
  });

  // A look-up sent while a catalogue refresh's batch runs: the page's scan
  // during a refresh. Timed by hand, as the harness times whole bodies.
  constexpr int kRefreshRows = 50000;
  // An odd count, so the sorted index 11 / 2 = 5 is the true median, with five values on either
  // side.
  constexpr int kRounds = 11;
  Json statements = Json::array();
  // The first 20000 codes exist already and are replaced; the other 30000 are new in the first
  // round and replaced from the second on.
  for (int i = 0; i < kRefreshRows; ++i) {
    const std::string code = "ITEM-" + std::to_string(i);
    statements.push_back(Json::array({0, {code, "Refreshed " + code, "Dairy", "Nos", 2.5}}));
  }
  const Json refresh = {
      {"db", kDb},
      {"queries", Json::array({"INSERT OR REPLACE INTO items (item_code, item_name, item_group, "
                               "stock_uom, price) VALUES ($1, $2, $3, $4, $5)"})},
      {"statements", statements}};
  std::vector<double> during_ms;
  std::vector<double> batch_ms;
  int answered_first = 0;
  for (int round = 0; round < kRounds; ++round) {
    // The callback refers to this round's promise, so the round must not end before
    // batch_end.get() has returned. That wait also keeps one round's batch out of the next.
    std::promise<std::chrono::steady_clock::time_point> batch_done;
    auto batch_end = batch_done.get_future();
    const auto sent = std::chrono::steady_clock::now();
    router.call("plugin:sql|batch", refresh, qpos::bridge::Caller{}, [&batch_done](Result<Json>) {
      batch_done.set_value(std::chrono::steady_clock::now());
    });
    const auto asked = std::chrono::steady_clock::now();
    auto rows =
        call(router, "plugin:sql|select",
             {{"db", kDb}, {"query", kSelect}, {"values", {"ITEM-" + std::to_string(round)}}});
    const auto looked_up = std::chrono::steady_clock::now();
    const auto ended = batch_end.get();
    all_ran = rows && rows->size() == 1 && all_ran;
    // Both times come from steady_clock, so they compare even when taken on different threads.
    if (looked_up < ended) ++answered_first;
    // The look-up is timed from asked, after router.call has returned from sending the batch; the
    // batch is timed from sent, before that call.
    during_ms.push_back(std::chrono::duration<double, std::milli>(looked_up - asked).count());
    batch_ms.push_back(std::chrono::duration<double, std::milli>(ended - sent).count());
  }
  std::sort(during_ms.begin(), during_ms.end());
  std::sort(batch_ms.begin(), batch_ms.end());
  char line[256];
  std::snprintf(
      line, sizeof line,
      "A look-up by primary key sent right after a %d-row refresh batch, from its sending to "
      "its answer: median %.2f ms, longest %.2f ms; the batch itself: median %.0f ms. The "
      "look-up answered before the batch ended in %d of %d rounds.",
      kRefreshRows, during_ms[kRounds / 2], during_ms.back(), batch_ms[kRounds / 2], answered_first,
      kRounds);
  group.note(line);

  if (!all_ran) group.failed("a statement failed during the measurement");
  group.note("catalog.db with its migrations in a temporary XDG_CONFIG_HOME, " +
             std::to_string(kCatalogueItems) +
             " items. Router: qpos::app::Router over make_services, the call waits for the "
             "reply from the connection's worker thread. C API: a connection of its own on the "
             "same file, the statement prepared once, then reset, bind and step each run.");
  group.note(
      "Each INSERT is its own transaction (WAL, synchronous as SQLite's default), so "
      "the first two execute figures include the commit's write to disk; the \"no sync\" "
      "pair runs after PRAGMA synchronous = OFF on both connections, leaving the cost of "
      "the call itself.");
});

}  // namespace
