// The SQL service's commands as the page calls them: binding, rows,
// refusals, batches, connection texts and argument faults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "sql_test_support.hpp"

namespace qpos::testing {
namespace {

// Drives the SQL service through its command interface and checks answers, refusal texts and the
// order in which calls take effect. A test starts with the catalogue loaded in a fresh folder,
// then uses ok, select and execute for calls that must succeed and refusal for those that must
// fail; these wait for the reply. call_later leaves the reply in a future, so reads and writes can
// be in flight together. Where a lock or the file itself matters, open_direct adds a second
// connection to the same catalogue. Refusal texts are mostly compared whole, so a changed wording
// in the service fails here.
constexpr const char* kDb = "sqlite:catalog.db";

class sql_service : public SqlServiceTest {
 protected:
  // GoogleTest builds a new fixture object for every test, so folder, service and tables start
  // fresh; that is why tests can expect row ids from 1. A failing load is only recorded by ok, so
  // the test body still runs after it.
  void SetUp() override { load(); }
};

// One value goes into three columns to separate what the service binds from what SQLite's column
// affinity makes of it. The number 42 is bound as REAL: the plain column keeps 42.0, INTEGER turns
// it into 42, and TEXT stores "42.0". Booleans, objects and arrays are bound as their JSON text,
// which an INTEGER column keeps as text because it does not look like a number.
TEST_F(sql_service, BindsEachJsonKindAsTheStoredValueThePageExpects) {
  execute("CREATE TABLE bound (plain, whole INTEGER, words TEXT)");
  struct Case {
    const char* name;
    Json value;
    const char* plain_type;  // storage class in a column without affinity
    Json plain;              // what reads back from it
    Json whole;              // ... from an INTEGER column
    Json words;              // ... from a TEXT column
  };
  const std::vector<Case> cases = {
      {"null", nullptr, "null", nullptr, nullptr, nullptr},
      {"string", "true", "text", "true", "true", "true"},
      {"integer", 42, "real", 42.0, 42, "42.0"},
      {"float", 1.5, "real", 1.5, 1.5, "1.5"},
      {"boolean", true, "text", "true", "true", "true"},
      {"object", Json::parse(R"({"b":1,"a":[true,null]})"), "text", R"({"b":1,"a":[true,null]})",
       R"({"b":1,"a":[true,null]})", R"({"b":1,"a":[true,null]})"},
      {"array", Json::parse(R"([1,"x"])"), "text", R"([1,"x"])", R"([1,"x"])", R"([1,"x"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the table so that the select below finds just this case's row.
    execute("DELETE FROM bound");
    // Json::array spells out the value list, so a case that is itself an array, such as [1,"x"],
    // arrives as the single value of $1 and not as a list of two values.
    execute("INSERT INTO bound (plain, whole, words) VALUES ($1, $1, $1)", Json::array({c.value}));
    const Json rows = select("SELECT plain, typeof(plain) as type, whole, words FROM bound");
    ASSERT_EQ(rows.size(), 1u);
    // The storage class is checked by itself because Json compares 42 and 42.0 as equal; the value
    // check alone could not tell REAL from INTEGER.
    EXPECT_EQ(rows[0]["type"], c.plain_type);
    EXPECT_EQ(rows[0]["plain"], c.plain);
    EXPECT_EQ(rows[0]["whole"], c.whole);
    EXPECT_EQ(rows[0]["words"], c.words);
  }
}

// SQLite treats $2 as a name and numbers names by first appearance, so in the first query $2 has
// bind index 1. Binding the values by that index would give second = "a"; the service has to go by
// the digits in the name.
TEST_F(sql_service, PlaceholdersTakeTheValueOfTheirNumberWhateverTheirOrder) {
  EXPECT_EQ(select("SELECT $2 as second, $1 as first, $2 || $1 as both", {"a", "b"}),
            Json::parse(R"([{"second":"b","first":"a","both":"ba"}])"));
  // A whole number bound as REAL still serves as a LIMIT.
  EXPECT_EQ(
      select("SELECT n FROM (SELECT 1 as n UNION ALL SELECT 2 UNION ALL SELECT 3) LIMIT $1", {2})
          .size(),
      2u);
  // $3 is only the second placeholder SQLite sees and two values are given, so comparing counts
  // would find nothing amiss. The refusal depends on the number 3 being larger than the list.
  EXPECT_EQ(refusal("select", {{"db", kDb}, {"query", "SELECT $1, $3"}, {"values", {1, 2}}}),
            "no value for placeholder $3: 2 values given");
  EXPECT_EQ(refusal("select", {{"db", kDb}, {"query", "SELECT :name"}, {"values", {1}}}),
            "unsupported placeholder :name: use $1, $2, ...");
}

TEST_F(sql_service, RowsMapEachValueByItsStorageClassInColumnOrder) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; a detour through floating point
  // would return ...992.
  const Json rows = select(
      "SELECT 2 as z, 1.5 as real, 'text' as t, x'00ff10' as blob, NULL as absent, "
      "9007199254740993 as big");
  ASSERT_EQ(rows.size(), 1u);
  // Comparing the dumped text also fixes the key order, z before real, and the way numbers are
  // written, which comparing Json values would not.
  EXPECT_EQ(
      rows[0].dump(),
      R"({"z":2,"real":1.5,"t":"text","blob":[0,255,16],"absent":null,"big":9007199254740993})");
  EXPECT_TRUE(rows[0]["z"].is_number_integer());

  EXPECT_EQ(select("SELECT COUNT(*) as count FROM items"), Json::parse(R"([{"count":0}])"));
  // A query without rows answers an empty array, not null, so a caller can iterate over it without
  // a check.
  EXPECT_EQ(select("SELECT * FROM items"), Json::array());

  execute("INSERT INTO sync_meta (key, value) VALUES ('k', $1)", {"v"});
  EXPECT_EQ(select("SELECT * FROM sync_meta"), Json::parse(R"([{"key":"k","value":"v"}])"));
}

TEST_F(sql_service, ExecuteReportsChangedRowsAndTheLastRowId) {
  EXPECT_EQ(execute("INSERT INTO item_groups (name) VALUES ($1)", {"Bakery"}),
            Json::parse(R"({"rowsAffected":1,"lastInsertId":1})"));
  execute("INSERT INTO item_groups (name) VALUES ($1)", {"Dairy"});
  // SQLite counts the rows an UPDATE matches, whether or not their value changes, so both groups
  // count here and the WHERE that matches none gives 0.
  EXPECT_EQ(execute("UPDATE item_groups SET is_group = 1")["rowsAffected"], 2);
  EXPECT_EQ(execute("UPDATE item_groups SET is_group = 1 WHERE name = 'none'")["rowsAffected"], 0);
  // A statement that changes nothing does not repeat the previous count.
  EXPECT_EQ(execute("CREATE TABLE scratch (a)")["rowsAffected"], 0);
}

// The extended code holds the primary code in its low byte and the detail above it: 2067 is 8 *
// 256 + 19 and 1555 is 6 * 256 + 19, both constraint failures (19). So a UNIQUE column and a
// primary key can be told apart by code although their messages read alike.
TEST_F(sql_service, RefusedStatementsCarrySqlitesExtendedCodeAndMessage) {
  execute("CREATE TABLE tags (tag TEXT UNIQUE)");
  execute("INSERT INTO tags (tag) VALUES ($1)", {"a"});
  execute("INSERT INTO item_groups (name) VALUES ($1)", {"Bakery"});
  struct Case {
    const char* query;
    Json values;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"INSERT INTO tags (tag) VALUES ($1)",
       {"a"},
       "error returned from database: (code: 2067) UNIQUE constraint failed: tags.tag"},
      {"INSERT INTO item_groups (name) VALUES ($1)",
       {"Bakery"},
       "error returned from database: (code: 1555) UNIQUE constraint failed: item_groups.name"},
      {"INSERT INTO items (item_code, item_name) VALUES ($1, $2)",
       {"A", nullptr},
       "error returned from database: (code: 1299) NOT NULL constraint failed: items.item_name"},
      {"SELEC 1", Json::array(),
       "error returned from database: (code: 1) near \"SELEC\": syntax error"},
      {"SELECT * FROM nowhere", Json::array(),
       "error returned from database: (code: 1) no such table: nowhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(refusal("execute", {{"db", kDb}, {"query", c.query}, {"values", c.values}}), c.text);
  }
}

TEST_F(sql_service, ABatchCommitsAllOrNothing) {
  // A statement is a pair of an index into queries and its values, so one query text can serve
  // many rows: [1, ["Dairy"]] runs the INSERT with $1 = Dairy.
  const Json batch = Json::parse(R"json({
    "db": "sqlite:catalog.db",
    "queries": ["DELETE FROM item_groups", "INSERT INTO item_groups (name) VALUES ($1)"],
    "statements": [[0, []], [1, ["Bakery"]], [1, ["Dairy"]]]
  })json");
  // One entry a statement in each list (a DELETE leaves the last id as it was).
  const Json outcomes = ok("batch", batch);
  // The DELETE finds an empty table and counts 0. The two inserts then get row ids 1 and 2.
  EXPECT_EQ(outcomes["rowsAffected"], Json::parse("[0,1,1]"));
  ASSERT_EQ(outcomes["lastInsertId"].size(), 3u);
  EXPECT_EQ(outcomes["lastInsertId"][1], 1);
  EXPECT_EQ(outcomes["lastInsertId"][2], 2);

  // Null values bind nothing, as an absent list does for execute.
  const Json failing = Json::parse(R"json({
    "db": "sqlite:catalog.db",
    "queries": ["INSERT INTO item_groups (name) VALUES ($1)", "DELETE FROM item_groups"],
    "statements": [[1, null], [0, ["Fruit"]], [0, ["Fruit"]]]
  })json");
  // The batch deletes both groups and inserts Fruit before the second Fruit hits the primary key.
  // Rolling back must undo the finished steps as well, so the select below finds Bakery and Dairy
  // again and no Fruit.
  EXPECT_EQ(
      refusal("batch", failing),
      "error returned from database: (code: 1555) UNIQUE constraint failed: item_groups.name");
  EXPECT_EQ(select("SELECT name FROM item_groups ORDER BY name"),
            Json::parse(R"([{"name":"Bakery"},{"name":"Dairy"}])"));
  // The connection is back in auto-commit: a plain statement sticks.
  execute("INSERT INTO item_groups (name) VALUES ($1)", {"Fruit"});
  EXPECT_EQ(select("SELECT COUNT(*) as count FROM item_groups")[0]["count"], 3);

  EXPECT_EQ(
      ok("batch", Json::parse(R"({"db": "sqlite:catalog.db", "queries": [], "statements": []})")),
      Json::parse(R"({"rowsAffected":[],"lastInsertId":[]})"));
}

TEST_F(sql_service, CallsAreQueuedWithoutWaitingAndRunInOrder) {
  std::vector<std::future<Result<Json>>> answers;
  for (int i = 0; i < 200; ++i) {
    // A promise cannot be copied, but a shared pointer to it can, which keeps the callback
    // copyable. The callback's share also keeps the promise alive after this loop pass has ended.
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    answers.push_back(promise->get_future());
    service.handle(services::Call{"execute",
                                  {{"db", kDb},
                                   {"query", "INSERT INTO sync_meta (key, value) VALUES ($1, $2)"},
                                   {"values", {std::to_string(i), i}}},
                                  {}},
                   [promise](Result<Json> result) { promise->set_value(std::move(result)); });
  }
  // Answers are read in the order the calls were sent. The table starts empty, so call i must have
  // received row id i + 1; two calls that swapped places would show up as two wrong ids.
  for (std::size_t i = 0; i < answers.size(); ++i) {
    auto result = answers[i].get();
    ASSERT_TRUE(result.ok()) << result.error().text;
    EXPECT_EQ((*result)["lastInsertId"], static_cast<std::int64_t>(i + 1));
  }
  EXPECT_EQ(select("SELECT COUNT(*) as count FROM sync_meta")[0]["count"], 200);
}

// Sends one call and returns its future at once, where call_service waits for the answer. After
// the return only the callback holds the promise, so if the service dropped the callback
// unanswered, get() would throw a broken-promise error and not hang. Arguments are moved in; the
// service is only borrowed.
std::future<Result<Json>> call_later(const services::Service& service, const std::string& command,
                                     Json args) {
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto answer = promise->get_future();
  service.handle(services::Call{command, std::move(args), {}},
                 [promise](Result<Json> result) { promise->set_value(std::move(result)); });
  return answer;
}

// A read can be answered while a write is still waiting, as
// AQueryDoesNotWaitForAWriteThatIsStillRunning shows, so seeing finished writes does not follow
// from a shared queue. Insert, update, batch and CREATE TABLE are each awaited and then read back
// at once.
TEST_F(sql_service, AQuerySeesEveryWriteAnsweredBeforeIt) {
  for (int i = 1; i <= 100; ++i) {
    execute("INSERT INTO sync_meta (key, value) VALUES ($1, $2)", {std::to_string(i), i});
    // ASSERT ends the test at the first stale read; later rounds would only repeat the failure.
    ASSERT_EQ(select("SELECT COUNT(*) as count FROM sync_meta")[0]["count"], i);
    execute("UPDATE sync_meta SET value = 'seen' WHERE key = $1", Json::array({std::to_string(i)}));
    ASSERT_EQ(select("SELECT value FROM sync_meta WHERE key = $1",
                     Json::array({std::to_string(i)}))[0]["value"],
              "seen");
  }
  ok("batch", Json::parse(R"json({"db": "sqlite:catalog.db",
      "queries": ["DELETE FROM sync_meta", "INSERT INTO sync_meta (key) VALUES ($1)"],
      "statements": [[0, null], [1, ["after"]]]})json"));
  EXPECT_EQ(select("SELECT key FROM sync_meta"), Json::parse(R"([{"key":"after"}])"));
  // A table made by a write is there for the next query.
  execute("CREATE TABLE fresh (a)");
  EXPECT_EQ(select("SELECT COUNT(*) as count FROM fresh"), Json::parse(R"([{"count":0}])"));
}

TEST_F(sql_service, CallsSentBackToBackTakeEffectInTheOrderSent) {
  // An INTEGER PRIMARY KEY column is SQLite's row id itself, so the id from RETURNING can be
  // compared directly with lastInsertId.
  execute("CREATE TABLE marks (id INTEGER PRIMARY KEY, n)");
  // A select whose statement writes, then a write, sent at once: the select
  // writes first.
  constexpr int kPairs = 200;
  std::vector<std::pair<std::future<Result<Json>>, std::future<Result<Json>>>> pairs;
  for (int i = 0; i < kPairs; ++i) {
    auto returning = call_later(service, "select",
                                {{"db", kDb},
                                 {"query", "INSERT INTO marks (n) VALUES ($1) RETURNING id"},
                                 {"values", Json::array({i})}});
    auto plain = call_later(service, "execute",
                            {{"db", kDb},
                             {"query", "INSERT INTO marks (n) VALUES ($1)"},
                             {"values", Json::array({i})}});
    pairs.emplace_back(std::move(returning), std::move(plain));
  }
  int reversed = 0;
  for (auto& [returning, plain] : pairs) {
    auto first = returning.get();
    auto second = plain.get();
    ASSERT_TRUE(first.ok()) << first.error().text;
    ASSERT_TRUE(second.ok()) << second.error().text;
    // Ids grow in the order the inserts ran. Sent as select then execute, the first pair should
    // get 1 and 2; 2 and 1 would mean the plain write overtook the select. Reversals are counted,
    // not asserted one by one, so the message shows how often it happened.
    if ((*first)[0]["id"].get<std::int64_t>() > (*second)["lastInsertId"].get<std::int64_t>()) {
      ++reversed;
    }
  }
  EXPECT_EQ(reversed, 0) << "of " << kPairs << " pairs";

  // A read, then a write sent at once: the read never sees the later write.
  constexpr int kReads = 500;
  std::vector<std::future<Result<Json>>> counts;
  std::vector<std::future<Result<Json>>> writes;
  for (int i = 0; i < kReads; ++i) {
    counts.push_back(call_later(service, "select",
                                {{"db", kDb},
                                 {"query", "SELECT COUNT(*) AS n FROM sync_meta"},
                                 {"values", Json::array()}}));
    writes.push_back(call_later(service, "execute",
                                {{"db", kDb},
                                 {"query", "INSERT INTO sync_meta (key) VALUES ($1)"},
                                 {"values", Json::array({std::to_string(i)})}}));
  }
  int saw_later_write = 0;
  for (int i = 0; i < kReads; ++i) {
    auto counted = counts[i].get();
    ASSERT_TRUE(counted.ok()) << counted.error().text;
    // The writes must have succeeded for the count to mean something: with failing inserts each
    // read would see too few rows and the check below would pass for the wrong reason.
    ASSERT_TRUE(writes[i].get().ok());
    // For i = 3 the writes 0, 1 and 2 were sent first, so a count from 0 to 3 is right and 4 means
    // the read saw a write sent after it.
    const auto seen = (*counted)[0]["n"].get<int>();
    // At most the writes sent before it; the ones answered before it was
    // sent at the least (none here: nothing was awaited).
    if (seen > i) ++saw_later_write;
  }
  EXPECT_EQ(saw_later_write, 0) << "of " << kReads << " reads";
}

TEST_F(sql_service, AQueryDoesNotWaitForAWriteThatIsStillRunning) {
  execute("INSERT INTO sync_meta (key, value) VALUES ('before', 1)");
  auto other = open_direct();
  run_direct(other.get(), "BEGIN IMMEDIATE");  // holds the write lock: the write below waits for it
  auto write = call_later(service, "execute",
                          {{"db", kDb},
                           {"query", "INSERT INTO sync_meta (key, value) VALUES ('during', 2)"},
                           {"values", Json::array()}});
  auto read = call_later(service, "select",
                         {{"db", kDb},
                          {"query", "SELECT key FROM sync_meta ORDER BY key"},
                          {"values", Json::array()}});
  // The read answers while the write still waits, from the last commit.
  auto rows = read.get();
  ASSERT_TRUE(rows.ok()) << rows.error().text;
  EXPECT_EQ(*rows, Json::parse(R"([{"key":"before"}])"));
  // The lock is released only after the read has been collected. With COMMIT placed earlier, a
  // read that had to wait behind the write would pass unnoticed.
  run_direct(other.get(), "COMMIT");
  auto written = write.get();
  ASSERT_TRUE(written.ok()) << written.error().text;
  EXPECT_EQ(select("SELECT key FROM sync_meta ORDER BY key"),
            Json::parse(R"([{"key":"before"},{"key":"during"}])"));
}

// Another connection cannot see uncommitted rows, so finding 'pending' shows that selects run on
// the connection that holds the transaction for as long as it is open.
TEST_F(sql_service, QueriesInsideAnOpenTransactionSeeItsWrites) {
  execute("BEGIN");
  execute("INSERT INTO sync_meta (key, value) VALUES ('pending', 1)");
  EXPECT_EQ(select("SELECT key FROM sync_meta"), Json::parse(R"([{"key":"pending"}])"));
  execute("ROLLBACK");
  EXPECT_EQ(select("SELECT key FROM sync_meta"), Json::array());
}

TEST_F(sql_service, ASelectThatWritesStillWrites) {
  struct Case {
    const char* query;
    Json rows;
  };
  // The cases build on one another and must keep their order. The first adds a, the second adds b
  // through a WITH that does not begin with INSERT, and the third returns the rows of its first
  // statement yet still runs the DELETE. The last, with leading blanks and lower case, therefore
  // finds only b.
  const Case cases[] = {
      {"INSERT INTO sync_meta (key, value) VALUES ('a', 1) RETURNING key",
       Json::parse(R"([{"key":"a"}])")},
      {"WITH k(v) AS (VALUES ('b')) INSERT INTO sync_meta (key) SELECT v FROM k", Json::array()},
      {"SELECT 1 as one; DELETE FROM sync_meta WHERE key = 'a'", Json::parse(R"([{"one":1}])")},
      {"  select key from sync_meta", Json::parse(R"([{"key":"b"}])")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(select(c.query), c.rows);
  }
  EXPECT_EQ(select("SELECT key FROM sync_meta"), Json::parse(R"([{"key":"b"}])"));
  // A transaction begun through a query is the connection's own.
  EXPECT_EQ(select("SELECT 1 as one; BEGIN"), Json::parse(R"([{"one":1}])"));
  // This insert has to join the transaction that the query opened. The count is then 2 (b and c),
  // and ROLLBACK takes c away again; had BEGIN landed on another connection, c would have been
  // stored at once.
  execute("INSERT INTO sync_meta (key) VALUES ('c')");
  EXPECT_EQ(select("SELECT COUNT(*) as count FROM sync_meta")[0]["count"], 2);
  execute("ROLLBACK");
  EXPECT_EQ(select("SELECT COUNT(*) as count FROM sync_meta")[0]["count"], 1);
}

TEST_F(sql_service, ConnectionTextsStayInsideTheApplicationFolder) {
  for (const char* text : {"sqlite:../x.db", "sqlite:/tmp/x.db", "sqlite:sub/x.db", "sqlite:..",
                           "sqlite:a\\b.db", "sqlite:"}) {
    SCOPED_TRACE(text);
    // rfind with position 0 can match only at the start of the text, so a result of 0 means the
    // refusal begins with this phrase; whatever follows it is left open.
    EXPECT_EQ(refusal("load", {{"db", text}}).rfind("database name must be a plain file name", 0),
              0u);
  }
  // The application folder lies directly inside config_home, so this is where "../x.db" would have
  // ended up.
  EXPECT_FALSE(std::filesystem::exists(app_data.config_home() / "x.db"));
  EXPECT_EQ(refusal("load", {{"db", "postgres:x"}}),
            "unsupported database connection text: postgres:x");

  // Another plain name is its own file, without the catalogue's migrations.
  EXPECT_EQ(ok("load", {{"db", "sqlite:other.db"}}), "sqlite:other.db");
  EXPECT_TRUE(std::filesystem::exists(app_data.app_dir() / "other.db"));
  EXPECT_EQ(ok("select", {{"db", "sqlite:other.db"},
                          {"query",
                           "SELECT COUNT(*) as n FROM "
                           "sqlite_master"}}),
            Json::parse(R"([{"n":0}])"));
}

TEST_F(sql_service, CloseEndsAConnectionUntilItIsLoadedAgain) {
  execute("INSERT INTO sync_meta (key, value) VALUES ('kept', 'yes')");
  EXPECT_EQ(ok("close", {{"db", kDb}}), true);
  EXPECT_EQ(refusal("select", {{"db", kDb}, {"query", "SELECT 1"}}),
            "database sqlite:catalog.db is not loaded");
  // Closing a named database that is not loaded is refused, while closing without a name succeeds
  // even when nothing is open, as the end of this test checks.
  EXPECT_EQ(refusal("close", {{"db", kDb}}), "database sqlite:catalog.db is not loaded");

  load();
  ok("load", {{"db", "sqlite:other.db"}});
  EXPECT_EQ(select("SELECT value FROM sync_meta WHERE key = 'kept'"),
            Json::parse(R"([{"value":"yes"}])"));
  EXPECT_EQ(ok("close", Json::object()), true);  // all of them
  EXPECT_EQ(refusal("select", {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}}),
            "database sqlite:other.db is not loaded");
  EXPECT_EQ(ok("close", Json::object()), true);  // nothing left to close
}

// Each loaded database keeps its threads until it is closed: a page that
// loads name after name is refused past the bound, and the threads stay few.
TEST_F(sql_service, AtMostABoundedNumberOfDatabasesAreLoadedAtOnce) {
  using services::sql::kMostDatabases;
  // Linux lists one entry per thread of the process in this folder, so the distance is the current
  // thread count.
  const auto threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator{});
  };
  const auto name = [](std::size_t i) { return "sqlite:extra" + std::to_string(i) + ".db"; };
  const auto before = threads();
  // The catalogue loaded in SetUp takes one of the 16 places, so this loop fills the other 15 and
  // the next name is one too many.
  for (std::size_t i = 1; i < kMostDatabases; ++i) ok("load", {{"db", name(i)}});
  EXPECT_EQ(refusal("load", {{"db", name(kMostDatabases)}}),
            "database " + name(kMostDatabases) +
                " cannot be loaded: 16 databases are open, the "
                "most the till keeps at once; close one first");
  // The catalogue's threads are already part of before, so the allowance is three threads for each
  // of the 15 added databases, 45 in all.
  EXPECT_LE(threads(), before + static_cast<long>(3 * (kMostDatabases - 1)));
  ok("load", {{"db", name(1)}});  // loading an open one again is no new one
  ok("close", {{"db", name(1)}});
  ok("load", {{"db", name(kMostDatabases)}});
  EXPECT_EQ(select("SELECT 1 AS one"), Json::parse(R"([{"one":1}])"));
}

TEST_F(sql_service, ArgumentFaultsAreNamed) {
  struct Case {
    const char* command;
    Json args;
    const char* text;
  };
  // In a braced Json, a list whose elements are all pairs starting with a string becomes an
  // object, so {{"db", 5}} is an object while {{0, "x"}} stays a list of lists. The case with
  // index 1 has a single query, so only index 0 would be valid.
  const std::vector<Case> cases = {
      {"load", Json::object(),
       "invalid args `db` for command `load`: command load missing required key db"},
      {"load",
       {{"db", 5}},
       "invalid args `db` for command `load`: invalid type: integer `5`, expected a string"},
      {"execute",
       {{"db", kDb}},
       "invalid args `query` for command `execute`: command execute missing required key query"},
      {"select",
       {{"db", kDb}, {"query", "SELECT 1"}, {"values", "x"}},
       "invalid args `values` for command `select`: invalid type: string \"x\", expected a "
       "sequence"},
      {"batch",
       {{"db", kDb}, {"statements", Json::array()}},
       "invalid args `queries` for command `batch`: command batch missing required key "
       "queries"},
      {"batch",
       {{"db", kDb}, {"queries", {"SELECT 1"}}},
       "invalid args `statements` for command `batch`: command batch missing required key "
       "statements"},
      {"batch",
       {{"db", kDb}, {"queries", {"SELECT 1"}}, {"statements", {{0, "x"}}}},
       "invalid args `statements` for command `batch`: invalid type: string \"x\", expected a "
       "sequence"},
      {"batch",
       {{"db", kDb}, {"queries", {"SELECT 1"}}, {"statements", {{1, Json::array()}}}},
       "invalid args `statements` for command `batch`: invalid value: integer `1`, expected an "
       "index into queries"},
      {"batch",
       {{"db", kDb}, {"queries", {"SELECT 1"}}, {"statements", {"SELECT 1"}}},
       "invalid args `statements` for command `batch`: invalid type: string \"SELECT 1\", "
       "expected a pair of a query index and values"},
      {"batch",
       {{"db", kDb}, {"queries", {"SELECT 1"}}, {"statements", 3}},
       "invalid args `statements` for command `batch`: invalid type: integer `3`, expected a "
       "sequence"},
      {"close",
       {{"db", true}},
       "invalid args `db` for command `close`: invalid type: boolean `true`, expected a string"},
      {"select",
       {{"db", "sqlite:never.db"}, {"query", "SELECT 1"}},
       "database sqlite:never.db is not loaded"},
      {"drop", {{"db", kDb}}, "Command plugin:sql|drop not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(refusal(c.command, c.args), c.text);
  }
  // Values may be left out when a statement has no placeholder.
  EXPECT_EQ(ok("select", {{"db", kDb}, {"query", "SELECT 1 as one"}}),
            Json::parse(R"([{"one":1}])"));
}

TEST_F(sql_service, ANulCharacterInTheSqlTextIsRefusedAndTheConnectionGoesOn) {
  execute("CREATE TABLE marks (n)");
  using namespace std::string_literals;
  // The s suffix keeps the length of the literal; a plain character pointer would end at the first
  // NUL and hide the rest. The NUL stands after a finished statement, at the very start, before
  // trailing blanks and inside a quoted string.
  const std::string texts[] = {"SELECT 1;\0"s, "\0SELECT 1"s, "INSERT INTO marks VALUES (1);\0 "s,
                               "SELECT '\0'"s};
  for (const std::string& text : texts) {
    SCOPED_TRACE(Json(text).dump());
    for (const char* command : {"execute", "select"}) {
      EXPECT_EQ(refusal(command, {{"db", kDb}, {"query", text}}),
                "SQL text must not contain a NUL character");
    }
    // The valid INSERT comes first, so a text refused only when its turn comes must still undo
    // that row; the count of 0 after the loop proves it.
    Json batch = {{"db", kDb},
                  {"queries", Json::array({"INSERT INTO marks VALUES (2)", text})},
                  {"statements", Json::parse("[[0, []], [1, []]]")}};
    EXPECT_EQ(refusal("batch", batch), "SQL text must not contain a NUL character");
  }
  // Nothing of a refused text ran, the batch was rolled back, and the
  // connection answers the next call.
  EXPECT_EQ(select("SELECT COUNT(*) as n FROM marks"), Json::parse(R"([{"n":0}])"));
  // The refused batch let go of the write lock: another connection writes at once.
  auto other = open_direct();
  // With no busy timeout, a lock still held would fail the insert at once and not be waited out.
  sqlite3_busy_timeout(other.get(), 0);
  run_direct(other.get(), "INSERT INTO marks VALUES (3)");
  EXPECT_EQ(select("SELECT n FROM marks"), Json::parse(R"([{"n":3}])"));
}

TEST_F(sql_service, NoFormOfAttachOpensAnotherDatabaseFile) {
  const auto elsewhere = app_data.config_home() / "elsewhere.db";
  const std::string path = elsewhere.string();
  std::string char_codes;
  // Spells the path as character codes for SQL's char(), so "/t" becomes 47,116. The unsigned type
  // keeps bytes above 127 from turning negative.
  for (const unsigned char c : path) {
    char_codes += (char_codes.empty() ? "" : ",") + std::to_string(c);
  }
  const std::string half = path.substr(0, path.size() / 2);
  const std::string rest = path.substr(path.size() / 2);
  struct Form {
    std::string query;
    Json values;
  };
  // The target is given as a literal, a bound value, a joined string, a subquery, char() and a
  // URI, so a check on the SQL text for a path would not catch them all. One form hides the ATTACH
  // behind a harmless first statement, and the empty and :memory: names are refused although they
  // name no file in another folder.
  const Form forms[] = {
      {"ATTACH DATABASE '" + path + "' AS other", Json::array()},
      {"ATTACH '" + (app_data.app_dir() / "neighbour.db").string() + "' AS other", Json::array()},
      {"ATTACH $1 AS other", Json::array({path})},
      {"ATTACH '" + half + "' || '" + rest + "' AS other", Json::array()},
      {"ATTACH (SELECT '" + path + "') AS other", Json::array()},
      {"ATTACH char(" + char_codes + ") AS other", Json::array()},
      {"ATTACH 'file:" + path + "?mode=rwc' AS other", Json::array()},
      {"ATTACH '' AS other", Json::array()},
      {"ATTACH ':memory:' AS other", Json::array()},
      {"SELECT 1; ATTACH $1 AS other", Json::array({path})},
      {"VACUUM INTO '" + path + "'", Json::array()},
      {"VACUUM INTO $1", Json::array({path})},
      {"VACUUM", Json::array()},
  };
  const std::string refused =
      "error returned from database: (code: 23) ATTACH and VACUUM are refused: the till's "
      "databases stay in its application folder";
  for (const Form& form : forms) {
    for (const char* command : {"execute", "select"}) {
      SCOPED_TRACE(std::string(command) + " " + form.query);
      EXPECT_EQ(refusal(command, {{"db", kDb}, {"query", form.query}, {"values", form.values}}),
                refused);
      // Nothing was attached for a later statement to write into.
      EXPECT_EQ(refusal("execute", {{"db", kDb}, {"query", "CREATE TABLE other.t (x)"}}),
                "error returned from database: (code: 1) unknown database other");
    }
    // The second statement writes into the attached name, so if the first one went through, the
    // batch would succeed and refusal would return an empty text.
    Json batch = {{"db", kDb},
                  {"queries", Json::array({form.query, "CREATE TABLE other.t (x)"})},
                  {"statements",
                   Json::array({Json::array({0, form.values}), Json::array({1, Json::array()})})}};
    // Refused too (a VACUUM also because it cannot run inside the batch's transaction).
    EXPECT_NE(refusal("batch", batch), "") << form.query;
  }
  EXPECT_FALSE(std::filesystem::exists(elsewhere));
  EXPECT_FALSE(std::filesystem::exists(app_data.app_dir() / "neighbour.db"));
  // The till's own database still answers.
  EXPECT_EQ(select("SELECT COUNT(*) AS n FROM items"), Json::parse(R"([{"n":0}])"));
}

TEST_F(sql_service, EveryConnectionTheServiceOpensAllowsNoAttachedDatabase) {
  auto db = open_direct();
  // Passing -1 only reads the limit and leaves it unchanged.
  EXPECT_EQ(sqlite3_limit(db.get(), SQLITE_LIMIT_ATTACHED, -1), 0);
}

TEST_F(sql_service, ABlobBeyondWhatAValueMayHandBackIsRefused) {
  constexpr int kLargest = 1024 * 1024;
  // 1024 * 1024 bytes is exactly the 1048576 named in the refusal below, so the limit itself is
  // still allowed.
  const Json largest = select("SELECT zeroblob($1) AS b", {kLargest});
  ASSERT_EQ(largest.size(), 1u);
  ASSERT_EQ(largest[0]["b"].size(), static_cast<std::size_t>(kLargest));
  EXPECT_EQ(largest[0]["b"][0], 0);
  EXPECT_EQ(select("SELECT x'00ff10' AS b"), Json::parse(R"([{"b":[0,255,16]}])"));
  EXPECT_EQ(
      refusal("select", {{"db", kDb}, {"query", "SELECT 1 AS a, zeroblob(20000000) AS picture"}}),
      "column picture holds 20000000 bytes of binary data, more than the 1048576 a value "
      "may hand back");
}

TEST_F(sql_service, ADatabaseNameThatLeadsOutsideTheFolderThroughALinkIsRefused) {
  namespace fs = std::filesystem;
  const fs::path outside = app_data.config_home() / "outside";
  fs::create_directories(outside);
  const fs::path existing = outside / "existing.db";
  { std::ofstream(existing) << ""; }
  const fs::path folder = app_data.app_dir();
  fs::create_symlink(existing, folder / "link.db");
  // Opening a link whose target is missing could create that file outside the folder, so the link
  // must be refused although nothing is there yet.
  fs::create_symlink(outside / "missing.db", folder / "dangling.db");
  fs::create_symlink("../outside/existing.db", folder / "relative.db");
  // The first hop, to link.db, stays in the folder and only the second leaves it, so the whole
  // chain has to be followed.
  fs::create_symlink("link.db", folder / "chain.db");
  for (const char* name : {"link.db", "dangling.db", "relative.db", "chain.db"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(refusal("load", {{"db", std::string("sqlite:") + name}}),
              std::string("database name must be a plain file name in the application folder: ") +
                  name + " leads outside it");
  }
  EXPECT_FALSE(fs::exists(outside / "missing.db"));
  // The file was created empty; a size above 0 would mean a database had been written through one
  // of the links.
  EXPECT_EQ(fs::file_size(existing), 0u);

  // A link that stays in the folder is the file it names.
  fs::create_symlink("catalog.db", folder / "alias.db");
  // Finding the items table proves the alias opened the catalogue's file; a separate new database
  // would have no tables, as sqlite:other.db shows.
  EXPECT_EQ(ok("load", {{"db", "sqlite:alias.db"}}), "sqlite:alias.db");
  EXPECT_EQ(
      ok("select", {{"db", "sqlite:alias.db"},
                    {"query", "SELECT COUNT(*) AS n FROM sqlite_master WHERE name = 'items'"}}),
      Json::parse(R"([{"n":1}])"));
}

}  // namespace
}  // namespace qpos::testing
