// The catalogue database's migrations: exact texts, first load, later loads
// and the refusals of a database whose history does not match.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "services/sql/migrator.hpp"
#include "sql_test_support.hpp"

namespace qpos::testing {
namespace {

using services::sql::catalog_migrations;
using services::sql::make_sql_service;
using services::sql::Migration;

// Two lower-case digits for each byte, so the 48 bytes of a SHA-384 digest become 96 characters,
// the form used in kExpected.
std::string hex(const unsigned char* bytes, std::size_t size) {
  std::string text;
  // Two digits and the closing zero that snprintf writes.
  char pair[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

// What one migration must look like: its SQL text is pinned by its length in bytes and by its
// digest in hex.
struct Expected {
  std::int64_t version;
  const char* description;
  std::size_t bytes;
  const char* sha384;
};

// Kept in version order, as the tests pair entry i with migration i and with row i of the history
// table. Databases store these digests and refuse to load when a text differs, so a schema change
// belongs in a new entry at the end, not in an edit of an old one.
const Expected kExpected[] = {
    {1, "create catalog tables", 1085,
     "04cbc2e5a24628fdad53d035de3874f4958c417189498481fbd6762357b3276aeb6af3fbecb85a23d09fc1ed6ffc6"
     "479"},
    {2, "add item image_thumbnail column", 50,
     "2b7c6dbff7a1591b32cf64bb23980eb6adf670db362d5eb1d6d725dcf62906b3331b121a435b49d019d93f324d29d"
     "df1"},
    {3, "add item stock_qty column", 63,
     "c5d687ed4dd616a1a310ee29480f5050dc1bc3a720a2816112c0802f55b83e7a961da74415634a5bbe6487a67d965"
     "253"},
    {4, "add item max_discount column", 66,
     "f8a93d90ff40337c8bc60ef233748aec1a22887bbad108bde34b610528fdc1e9586734e0c761b87a1929db4e8bc8d"
     "027"},
    {5, "create sales queue table", 553,
     "2bef14a457ae7ed0b9a7cf3676c42865b918ad199a2d0b2dd68bff55b274df7b391e4ae86c1e0296e02b82fd3539a"
     "a2b"},
    {6, "add item is_stock_item column", 70,
     "d5976bdc40b91620301b2dc6fb1277e548bdb13884d497ed28d63377d34748d8fbbb6056fefab4cdbdeb6b7483365"
     "4f2"},
    {7, "add immutable receipt snapshot to sales", 51,
     "83ff7442f54fdc953e72a5ee7617cbbc58ca1c10f30a02c15ca5fe27b7134b1297307ba3889724840136f438e2250"
     "93a"},
    {8, "create device_actions log table", 489,
     "4d1c156ee83dc211e3c2741eab819cafd29900feea3ae65768d8ea4e871f7b41ee78a2b04d36a06060848fc91b16d"
     "ba8"},
    {9, "create held_sales table", 277,
     "84323b16e2cec91e736b11f61bab0d1d79f68ae42113d7ad573b3084d3fd2b6a52d2b11a31e565c5b8d5fa889ee1b"
     "5cf"},
    {10, "add item allow_fraction column", 71,
     "69e7849a25636f480d435ae0b1a8d4bc4be466164a59c365c1c23a5180c92b5aaac69037c1b06b7bee4dbf584beaf"
     "ac9"},
    {11, "create local_shifts table, link sales to it", 999,
     "e1c8907b57353e7659aa9c5dba6c288010d4b14d82ee98bf201cd01959cd7cb52e8bf5cf444e65e159036d788786b"
     "453"},
    {12, "create local_expenses table", 698,
     "206e07ecce87a23747a9c4baa69d799a4956706739a48031bef361676d7a6fb38e2dc90744d099cb58bf8d26b7566"
     "57a"},
    {13, "rename local_expenses.expense_account to category", 69,
     "41ba09cf923f4a46f2a89ac5c996934eadc4d956f319328041054b62c5e5e7b1395121977db4a2c7b2d96147ba541"
     "c1c"},
    {14, "index item codes and barcodes ignoring case, items by name", 290,
     "c783e5a77ea3b9a8646d8119e75acf0755878ebda3756794f49ec146460452938a79ad704d693ca128c81fad2e596"
     "c4e"},
};

TEST(sql_migrations, TextsMatchTheirRecordedSizesAndDigests) {
  const auto migrations = catalog_migrations();
  // Stops the test on a mismatch, since the loop uses one index for both lists and could run past
  // the end of kExpected.
  ASSERT_EQ(migrations.size(), std::size(kExpected));
  for (std::size_t i = 0; i < migrations.size(); ++i) {
    const auto& migration = migrations[i];
    const auto& expected = kExpected[i];
    SCOPED_TRACE(expected.version);
    EXPECT_EQ(migration.version, expected.version);
    EXPECT_EQ(migration.description, expected.description);
    // The length is checked besides the digest because it says more on failure: one added line
    // feed shows as a difference of 1, while the digest just looks different.
    EXPECT_EQ(migration.sql.size(), expected.bytes);
    const auto digest = services::sql::sha384(migration.sql);
    EXPECT_EQ(hex(digest.data(), digest.size()), expected.sha384);
  }
}

// Adds schema readers and a way to prepare an older database. The readers go through select, so a
// test calls them after a successful load; make_older_database goes through a direct connection
// and needs no load.
class sql_catalog_database : public SqlServiceTest {
 protected:
  std::vector<std::string> columns(const std::string& table) {
    std::vector<std::string> names;
    // The table name is pasted into the query, so pass only plain names. Columns come in table
    // order, which lets callers check the last one or one at a given place.
    for (const auto& row : select("SELECT name FROM pragma_table_info('" + table + "')")) {
      names.push_back(row["name"]);
    }
    return names;
  }
  std::set<std::string> schema_names(const std::string& type) {
    std::set<std::string> names;
    // Names that begin with sqlite_ are left out because SQLite makes those itself, such as the
    // automatic indexes behind primary keys.
    for (const auto& row : select("SELECT name FROM sqlite_master WHERE type = $1 AND name NOT "
                                  "LIKE 'sqlite_%'",
                                  {type})) {
      names.insert(row["name"]);
    }
    return names;
  }
  std::vector<std::int64_t> recorded_versions() {
    std::vector<std::int64_t> versions;
    for (const auto& row : select("SELECT version FROM _schema_migrations ORDER BY version")) {
      versions.push_back(row["version"]);
    }
    return versions;
  }
  // A database that records the first `count` migrations, as an older build left it.
  void make_older_database(std::size_t count) {
    auto db = open_direct();
    auto list = catalog_migrations();
    // Keeps versions 1 to count. A count above the list's length would add empty migrations
    // instead of cutting any off.
    list.resize(count);
    auto applied = services::sql::apply_migrations(db.get(), list);
    // In a helper, a failed ASSERT returns only from the helper; the test that called it goes on,
    // already marked as failed.
    ASSERT_TRUE(applied.ok()) << applied.error().text;
  }
};

TEST_F(sql_catalog_database, FirstLoadCreatesTheFileInWalModeWithTheWholeSchema) {
  EXPECT_EQ(load(), "sqlite:catalog.db");
  EXPECT_TRUE(std::filesystem::exists(app_data.app_dir() / "catalog.db"));
  EXPECT_EQ(select("PRAGMA journal_mode"), Json::parse(R"([{"journal_mode":"wal"}])"));
  // SQLite keeps this setting for each connection and not in the file, so it has to be read over
  // the connection that serves the queries.
  EXPECT_EQ(select("PRAGMA foreign_keys"), Json::parse(R"([{"foreign_keys":1}])"));

  EXPECT_EQ(schema_names("table"),
            (std::set<std::string>{"items", "item_barcodes", "item_groups", "sync_meta", "sales",
                                   "device_actions", "held_sales", "local_shifts", "local_expenses",
                                   "_schema_migrations"}));
  EXPECT_EQ(schema_names("index"),
            (std::set<std::string>{"idx_item_barcodes_item_code", "idx_sales_status",
                                   "idx_device_actions_status", "idx_local_shifts_opened_at",
                                   "idx_local_expenses_shift", "idx_items_item_code_nocase",
                                   "idx_item_barcodes_barcode_nocase", "idx_items_item_name"}));
  // The order tells the history: the last five columns were added one at a time by versions 2, 3,
  // 4, 6 and 10, so they follow the columns of version 1.
  EXPECT_EQ(columns("items"), (std::vector<std::string>{
                                  "item_code", "item_name", "item_group", "stock_uom", "image",
                                  "has_variants", "variant_of", "price", "image_thumbnail",
                                  "stock_qty", "max_discount", "is_stock_item", "allow_fraction"}));
  EXPECT_EQ(columns("sales").back(), "local_shift_id");
  // Version 13 renames the column where it stands, so it is still the fifth, at index 4.
  EXPECT_EQ(columns("local_expenses").at(4), "category");
  EXPECT_EQ(columns("_schema_migrations"),
            (std::vector<std::string>{"version", "description", "installed_on", "success",
                                      "checksum", "execution_time"}));

  // The time of installation differs from run to run, so only its storage type is read. The
  // execution time is likewise only checked for not being negative.
  const Json rows = select(
      "SELECT version, description, success, checksum, execution_time, typeof(installed_on) as "
      "installed FROM _schema_migrations ORDER BY version");
  ASSERT_EQ(rows.size(), std::size(kExpected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Json& row = rows[i];
    SCOPED_TRACE(kExpected[i].version);
    EXPECT_EQ(row["version"], kExpected[i].version);
    EXPECT_EQ(row["description"], kExpected[i].description);
    EXPECT_EQ(row["success"], 1);
    EXPECT_EQ(row["installed"], "text");
    EXPECT_GE(row["execution_time"].get<std::int64_t>(), 0);
    // The stored checksum is the digest of the migration's text, so it must equal the same
    // kExpected value that the text itself was checked against.
    std::vector<unsigned char> checksum = row["checksum"];
    EXPECT_EQ(hex(checksum.data(), checksum.size()), kExpected[i].sha384);
  }
}

// The till's code look-up and search, as the page sends them.
constexpr const char* kItemColumns =
    "item_code, item_name, item_group, stock_uom, price, image_thumbnail, stock_qty, "
    "max_discount, is_stock_item, allow_fraction, (SELECT barcode FROM item_barcodes WHERE "
    "item_barcodes.item_code = items.item_code ORDER BY barcode LIMIT 1) as barcode";
// The barcode in kItemColumns comes from a subselect, so an item with several barcodes still gives
// one row, with the first barcode in sort order, and an item without any gives null. COLLATE
// NOCASE in the condition must match the collation of the index, or SQLite cannot use the index
// for the look-up.
const std::string kByCode = std::string("SELECT ") + kItemColumns +
                            " FROM items WHERE item_code = $1 COLLATE NOCASE LIMIT 1";
// Starts from the barcode table and returns the barcode that matched, which need not be the one
// kByCode would show for the same item.
constexpr const char* kByBarcode =
    "SELECT items.item_code, items.item_name, items.item_group, items.stock_uom, items.price, "
    "items.image_thumbnail, items.stock_qty, items.max_discount, items.is_stock_item, "
    "items.allow_fraction, item_barcodes.barcode as barcode FROM item_barcodes JOIN items ON "
    "items.item_code = item_barcodes.item_code WHERE item_barcodes.barcode = $1 COLLATE NOCASE "
    "LIMIT 1";
// The pattern starts with a wildcard, so no index can lead straight to the hits. An index on the
// name still helps by giving the rows already sorted. LIKE ignores the case of ASCII letters by
// default.
const std::string kSearch = std::string("SELECT ") + kItemColumns +
                            " FROM items WHERE (item_name LIKE $1 OR item_code LIKE $1) ORDER "
                            "BY item_name LIMIT $2";

TEST_F(sql_catalog_database, CodeLookUpsAndTheSearchUseIndexesAndStillIgnoreCase) {
  load();
  for (int i = 0; i < 200; ++i) {
    const std::string number = std::to_string(1000 + i);
    // Names run against the codes: Sku-1000 is Name 199 and Sku-1199 is Name 0. Rows returned in
    // insertion order would therefore not pass for rows sorted by name.
    execute("INSERT INTO items (item_code, item_name) VALUES ($1, $2)",
            {"Sku-" + number, "Name " + std::to_string(199 - i)});
    execute("INSERT INTO item_barcodes (barcode, item_code) VALUES ($1, $2)",
            {"Ab" + number, "Sku-" + number});
  }
  // Joins the detail texts of all plan steps into one string, so a check can look for an index
  // name without knowing which step uses it.
  const auto plan = [&](const std::string& query, Json values) {
    std::string steps;
    for (const Json& row : select("EXPLAIN QUERY PLAN " + query, std::move(values))) {
      steps += row["detail"].get<std::string>() + "; ";
    }
    return steps;
  };
  EXPECT_NE(plan(kByCode, Json::array({"sku-1050"})).find("USING INDEX idx_items_item_code_nocase"),
            std::string::npos)
      << plan(kByCode, Json::array({"sku-1050"}));
  EXPECT_NE(plan(kByBarcode, Json::array({"ab1050"}))
                .find("USING INDEX idx_item_barcodes_barcode_nocase"),
            std::string::npos)
      << plan(kByBarcode, Json::array({"ab1050"}));
  // Walks names in order and stops at the limit: no sort of every hit.
  const std::string search_plan = plan(kSearch, {"%name 1%", 60});
  EXPECT_NE(search_plan.find("SCAN items USING INDEX idx_items_item_name"), std::string::npos)
      << search_plan;

  struct Case {
    const char* query;
    // kByBarcode is a plain char pointer, so for its cases this reference binds to a temporary
    // string. The string lives as long as the cases array because the struct is an aggregate
    // initialised with braces; giving Case a constructor would end that.
    const std::string& sql;
    Json found;  // item_code, or null
  };
  // Only letter case is forgiven. The trailing space in "Sku-1050 " makes it a different code, and
  // ab105 is merely the start of several barcodes, so both find nothing.
  const Case cases[] = {
      {"SKU-1050", kByCode, "Sku-1050"},  {"sku-1050", kByCode, "Sku-1050"},
      {"Sku-1050 ", kByCode, nullptr},    {"aB1050", kByBarcode, "Sku-1050"},
      {"AB1199", kByBarcode, "Sku-1199"}, {"ab105", kByBarcode, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const Json rows = select(c.sql, Json::array({c.query}));
    if (c.found.is_null()) {
      EXPECT_TRUE(rows.empty()) << rows.dump();
    } else {
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0]["item_code"], c.found);
    }
  }
  // The search's hits by name, in order, whatever case was typed.
  const Json hits = select(kSearch, {"%NAME 1%", 3});
  // Of the 200 names, 111 contain "Name 1": 1, 10 to 19 and 100 to 199. The limit cuts them to
  // three, and text order puts Name 10 and Name 100 straight after Name 1.
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0]["item_name"], "Name 1");
  EXPECT_EQ(hits[1]["item_name"], "Name 10");
  EXPECT_EQ(hits[2]["item_name"], "Name 100");
  // Matches by code and not by name: Sku-1100 to Sku-1109 are ten items.
  EXPECT_EQ(select(kSearch, {"%sku-110%", 60}).size(), 10u);
}

TEST_F(sql_catalog_database, LaterLoadsInTheSameProcessDoNotMigrateAgain) {
  load();
  // Forget version 13: a migrating load would now try to rename a column
  // that no longer exists.
  auto db = open_direct();
  // Removes only the record; the column keeps its new name.
  run_direct(db.get(), "DELETE FROM _schema_migrations WHERE version = 13");

  EXPECT_EQ(load(), "sqlite:catalog.db");
  // Still one short of 14, so the second load did not apply version 13 again.
  EXPECT_EQ(recorded_versions().size(), 13u);

  // A new process does migrate, and reports the failing statement.
  auto next_process = make_sql_service("sqlite:catalog.db", catalog_migrations());
  // The new service object has not loaded anything yet, so it compares the history with its list,
  // finds 13 missing and runs the rename against a column now called category.
  EXPECT_EQ(refusal("load", {{"db", "sqlite:catalog.db"}}, &next_process),
            "while executing migration 13: no such column: \"expense_account\"");
}

TEST_F(sql_catalog_database, ADatabaseHoldingAllMigrationsGetsNothingApplied) {
  make_older_database(14);
  auto db = open_direct();
  // The 7 is a marker: a migration recorded again would bring its own measured time, so finding 7
  // as the single distinct value afterwards means the rows were left alone.
  run_direct(db.get(), "UPDATE _schema_migrations SET execution_time = 7");
  load();
  EXPECT_EQ(select("SELECT DISTINCT execution_time FROM _schema_migrations"),
            Json::parse(R"([{"execution_time":7}])"));
}

TEST_F(sql_catalog_database, AnOlderDatabaseGainsOnlyTheMissingVersions) {
  make_older_database(10);
  {
    auto db = open_direct();
    // Marks the ten old rows, so they can be told from the four that the load adds.
    run_direct(db.get(), "UPDATE _schema_migrations SET execution_time = 7");
  }
  load();
  EXPECT_EQ(recorded_versions(),
            (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  EXPECT_EQ(select("SELECT COUNT(*) as count FROM _schema_migrations WHERE execution_time = 7"),
            Json::parse(R"([{"count":10}])"));
  // These two columns show that versions 11 and 13 really ran and were not just recorded.
  EXPECT_EQ(columns("sales").back(), "local_shift_id");
  EXPECT_EQ(columns("local_expenses").at(4), "category");
}

TEST_F(sql_catalog_database, AMigrationChangedInOneByteRefusesExistingDatabasesOnly) {
  make_older_database(14);
  auto changed = catalog_migrations();
  // Index 1 holds version 2. The extra line feed means nothing to SQL, but it changes the digest,
  // and the digest is what gets compared with the stored checksum.
  changed[1].sql += "\n";  // a line feed after version 2
  auto service_with_change = make_sql_service("sqlite:catalog.db", changed);
  EXPECT_EQ(refusal("load", {{"db", "sqlite:catalog.db"}}, &service_with_change),
            "migration 2 was previously applied but has been modified");

  // The same database name now leads to a fresh data directory. With no stored checksum to
  // disagree with, the changed text is simply applied.
  ScopedAppData fresh;
  auto on_fresh_database = make_sql_service("sqlite:catalog.db", changed);
  ok("load", {{"db", "sqlite:catalog.db"}}, &on_fresh_database);
}

TEST_F(sql_catalog_database, AVersionFromANewerBuildIsMissing) {
  make_older_database(14);
  auto db = open_direct();
  // Stands for a database last used by a build with one more migration. This list ends at 14 and
  // cannot tell what 15 did to the schema, so the load has to refuse.
  run_direct(db.get(),
             "INSERT INTO _schema_migrations (version, description, success, checksum, "
             "execution_time) VALUES (15, 'newer', TRUE, x'00', 1)");
  EXPECT_EQ(refusal("load", {{"db", "sqlite:catalog.db"}}),
            "migration 15 was previously applied but is missing in the resolved migrations");
}

TEST_F(sql_catalog_database, APartlyAppliedMigrationStopsTheLoadBeforeAnythingRuns) {
  make_older_database(3);
  auto db = open_direct();
  // Version 2 now counts as unfinished, while versions 4 to 14 are still waiting to be applied.
  run_direct(db.get(), "UPDATE _schema_migrations SET success = FALSE WHERE version = 2");
  const std::string text = refusal("load", {{"db", "sqlite:catalog.db"}});
  EXPECT_EQ(text,
            "migration 2 is partially applied; fix it and remove its row from the "
            "`_schema_migrations` table");
  Json tables = Json::array();
  // Asks over the direct connection, because the refused load left the service without a usable
  // database. The sales table comes with version 5, so its absence shows that the waiting
  // migrations were not run past the bad row.
  ASSERT_TRUE(services::sql::run_sql(db.get(),
                                     "SELECT name FROM sqlite_master WHERE name = 'sales'",
                                     Json::array(), &tables)
                  .ok());
  EXPECT_TRUE(tables.empty());
}

TEST_F(sql_catalog_database, AFailingMigrationLeavesNoTraceAndKeepsEarlierOnes) {
  auto list = catalog_migrations();
  // The first statement succeeds and the second fails on the same name, so the table extra
  // disappears only if the whole migration is undone together.
  list.push_back(Migration{15, "broken", "CREATE TABLE extra (a); CREATE TABLE extra (b);"});
  auto service_with_broken = make_sql_service("sqlite:catalog.db", list);
  EXPECT_EQ(refusal("load", {{"db", "sqlite:catalog.db"}}, &service_with_broken),
            "while executing migration 15: table extra already exists");
  // The failed load leaves the connection unusable until a load succeeds.
  EXPECT_EQ(
      refusal("select", {{"db", "sqlite:catalog.db"}, {"query", "SELECT 1"}}, &service_with_broken),
      "database sqlite:catalog.db is not loaded");

  load();  // this service's list stops at 14
  // Versions 1 to 14 are recorded and 15 is not. A leftover row for 15 would have made the load
  // above fail, as that version is missing from this service's list.
  EXPECT_EQ(recorded_versions().size(), 14u);
  EXPECT_TRUE(schema_names("table").count("local_expenses"));
  EXPECT_FALSE(schema_names("table").count("extra"));
}

}  // namespace
}  // namespace qpos::testing
