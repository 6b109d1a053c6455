// The catalogue refresh's baseline: the rows of one bootstrap answer written
// with the SQLite C API in one transaction, the same statements the page's
// refresh sends (clear the three tables, insert groups, items, barcodes, the
// eight sync_meta keys), on a catalog.db made by the till itself.
//
// usage: qpos_catalog_insert BOOTSTRAP.json CATALOG.db RUNS
// Prints one line of JSON: {"ms": [each run's milliseconds], "items": N,
// "barcodes": N}. Reading and parsing the JSON file is not timed.
//
// usage: qpos_catalog_insert --fetch URL AUTHORIZATION CATALOG.db RUNS
// The whole refresh the simplest fast way in one process: POST to the
// bootstrap URL with libcurl, parse the answer, write its "message" in one
// transaction as above. Prints {"ms": [...], "fetch": [...], "parse": [...],
// "insert": [...], "bytes": N}, every step timed.
//
// usage: qpos_catalog_insert --watch CATALOG.db
// Reads the catalogue's item count, barcode count and catalog_version in one
// read transaction, over and over, until SIGTERM; then prints each distinct
// state seen and how often, one JSON line: a refresh that is atomic shows
// only whole catalogues.
//
// usage: qpos_catalog_insert --state CATALOG.db
// Prints that state once.
#include <curl/curl.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace {

using qpos::Json;

// sqlite3_close_v2 puts off the real close until the last statement is finalized, so a Statement
// that outlives its Database does no harm.
struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// std::exit runs no destructors of local objects. A transaction open at that moment is never
// committed, so SQLite discards it and the catalogue stays as it was.
[[noreturn]] void die(const std::string& text) {
  std::cerr << "qpos_catalog_insert: " << text << "\n";
  std::exit(1);
}

void exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // The message is copied first, because sqlite3_free releases the buffer that error points to.
    const std::string text = error ? error : "unknown error";
    sqlite3_free(error);
    die(std::string(sql) + ": " + text);
  }
}

// Compiles a single statement that refresh() and prepare_state() then run many times. The -1 means
// the text is read up to its terminating zero.
Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    die(std::string(sql) + ": " + sqlite3_errmsg(db));
  }
  return Statement(statement);
}

// Binds a JSON value as the page's SQL service would: text, integer, real or NULL.
void bind(sqlite3_stmt* statement, int index, const Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the statement does not depend on how
    // long the Json value lives.
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  } else if (value.is_number_integer() || value.is_boolean()) {
    // Booleans are stored as 1 and 0. Integers must be tested before is_number(), which is true
    // for them as well: 12 is bound as an integer, 12.5 as a real.
    sqlite3_bind_int64(statement, index, value.get<long long>());
  } else if (value.is_number()) {
    sqlite3_bind_double(statement, index, value.get<double>());
  } else {
    // Arrays and objects end here too, along with null; refresh() therefore turns structured
    // values into text before it binds them.
    sqlite3_bind_null(statement, index);
  }
}

// Executes a prepared statement once with the values in placeholder order, which SQLite counts
// from 1. It suits only statements that return no rows, as any result other than SQLITE_DONE, a
// broken constraint for example, ends the program.
void run(sqlite3* db, sqlite3_stmt* statement, std::initializer_list<Json> values) {
  int index = 1;
  for (const Json& value : values) bind(statement, index++, value);
  if (sqlite3_step(statement) != SQLITE_DONE) die(sqlite3_errmsg(db));
  // A statement must be reset before it can be bound again. Reset keeps the old bindings, so they
  // are cleared separately and no value leaks into the next row.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
}

// A missing key gives null, which bind() writes as NULL. A record that is not an object has no
// keys to find, so nested calls also end in null rather than an error.
Json field(const Json& record, const char* name) {
  const auto found = record.find(name);
  return found == record.end() ? Json() : *found;
}

// Replaces the whole catalogue in one transaction, so another connection sees either the old rows
// or the new ones. Barcodes are deleted before items and items before groups, and the inserts run
// in the opposite order, so a row never refers to a parent that is already gone or not yet
// written.
void refresh(sqlite3* db, const Json& bootstrap) {
  // IMMEDIATE takes the write lock at once. A wait for another writer happens here, before any row
  // is touched, and not halfway through.
  exec(db, "BEGIN IMMEDIATE");
  exec(db, "DELETE FROM item_barcodes");
  exec(db, "DELETE FROM items");
  exec(db, "DELETE FROM item_groups");
  Statement group = prepare(db,
                            "INSERT INTO item_groups (name, item_group_name, parent_item_group, "
                            "is_group) VALUES (?, ?, ?, ?)");
  for (const Json& g : bootstrap["item_groups"]) {
    run(db, group.get(),
        {field(g, "name"), field(g, "item_group_name"), field(g, "parent_item_group"),
         field(g, "is_group")});
  }
  // Thirteen columns, thirteen placeholders: the values given to run() below must keep exactly
  // this order, as nothing but their position ties them to a column.
  Statement item = prepare(
      db,
      "INSERT INTO items (item_code, item_name, item_group, stock_uom, image, image_thumbnail, "
      "has_variants, variant_of, price, stock_qty, max_discount, is_stock_item, allow_fraction) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // OR REPLACE lets a later barcode row take the place of one it collides with on a unique key.
  // Items use a plain INSERT, so a collision there ends the program.
  Statement barcode = prepare(db,
                              "INSERT OR REPLACE INTO item_barcodes (barcode, item_code, "
                              "barcode_type, uom) VALUES (?, ?, ?, ?)");
  for (const Json& i : bootstrap["items"]) {
    run(db, item.get(),
        {field(i, "item_code"), field(i, "item_name"), field(i, "item_group"),
         field(i, "stock_uom"), field(i, "image"), field(i, "image_thumbnail"),
         field(i, "has_variants"), field(i, "variant_of"), field(i, "price"), field(i, "stock_qty"),
         field(i, "max_discount"), field(i, "is_stock_item"), field(i, "allow_fraction")});
    for (const Json& b : i["barcodes"]) {
      // The item code comes from the enclosing item, not from the barcode's own record.
      run(db, barcode.get(),
          {field(b, "barcode"), field(i, "item_code"), field(b, "barcode_type"), field(b, "uom")});
    }
  }
  Statement meta = prepare(db, "INSERT OR REPLACE INTO sync_meta (key, value) VALUES (?, ?)");
  // Stores a value as its JSON text, so an object {"a":1} becomes that very string. The
  // catalog_version skips this step: dumped, v1 would gain a pair of quotes.
  const auto text_of = [](const Json& value) { return Json(value.dump()); };
  // The sync_meta table is not cleared above; each of these keys overwrites its own row and other
  // keys stay.
  run(db, meta.get(), {"catalog_version", field(bootstrap, "catalog_version")});
  // A constant time, so repeated runs on the same answer write identical rows.
  run(db, meta.get(), {"synced_at", "2026-01-01T00:00:00.000Z"});
  run(db, meta.get(), {"outlet", text_of(field(bootstrap, "outlet"))});
  run(db, meta.get(), {"payment_methods", text_of(field(bootstrap, "payment_methods"))});
  run(db, meta.get(), {"expense_categories", text_of(field(bootstrap, "expense_categories"))});
  run(db, meta.get(), {"tax_template", text_of(field(bootstrap, "tax_template"))});
  run(db, meta.get(), {"receipt", text_of(field(bootstrap, "receipt"))});
  // The inner field() gives null when stock_settings is absent, and the stored text is then
  // "null"; otherwise it is for example "true" or "false".
  run(db, meta.get(),
      {"allow_negative_stock",
       Json(field(field(bootstrap, "stock_settings"), "allow_negative_stock").dump())});
  // Every statement was reset by run(), so none is still active when the transaction ends.
  exec(db, "COMMIT");
}

// Set by the SIGTERM handler and polled by watch(). This is the type a signal handler may write
// to, and volatile makes the loop read it afresh each time.
volatile sig_atomic_t stop_watching = 0;

// Opens an existing catalogue without creating one: a missing file ends the program. The timeout
// lets a read wait up to five seconds for a lock instead of failing at once.
Database open_read_only(const char* path) {
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(path, &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    die(std::string("cannot open ") + path);
  }
  Database db(raw);
  sqlite3_busy_timeout(db.get(), 5000);
  return db;
}

// read_state() relies on this column order: items, barcodes, version. Without a catalog_version
// row the third column is NULL and the other two still arrive.
Statement prepare_state(sqlite3* db) {
  return prepare(db,
                 "SELECT (SELECT COUNT(*) FROM items), (SELECT COUNT(*) FROM item_barcodes), "
                 "(SELECT value FROM sync_meta WHERE key = 'catalog_version')");
}

// "20000 items, 30000 barcodes, version v1", read in one statement (one read
// transaction); empty when the read failed.
std::string read_state(sqlite3_stmt* state) {
  std::string text;
  if (sqlite3_step(state) == SQLITE_ROW) {
    const auto* version = sqlite3_column_text(state, 2);
    // The version is copied into the text here because SQLite's pointer to it is no longer valid
    // after the reset below.
    text = std::to_string(sqlite3_column_int64(state, 0)) + " items, " +
           std::to_string(sqlite3_column_int64(state, 1)) + " barcodes, version " +
           (version ? reinterpret_cast<const char*>(version) : "none");
  }
  // Ends the read transaction, so the next call sees newer commits. Without it that call would
  // step past the single row and return nothing.
  sqlite3_reset(state);
  return text;
}

// Samples the catalogue as fast as it can be read while another process refreshes it. Catching
// SIGTERM instead of dying from it is what lets the results be printed after the loop.
int watch(const char* path) {
  ::signal(SIGTERM, [](int) { stop_watching = 1; });
  Database db = open_read_only(path);
  Statement state = prepare_state(db.get());
  std::vector<std::pair<std::string, long long>> seen;  // in the order first seen
  while (!stop_watching) {
    const std::string key = read_state(state.get());
    // A failed read is not counted as a state; the loop just tries again.
    if (key.empty()) continue;
    // Only the last entry is compared, so a state that comes back gets an entry of its own: reads
    // A, A, B, A give A 2, B 1, A 1.
    if (seen.empty() || seen.back().first != key) seen.emplace_back(key, 0);
    ++seen.back().second;
  }
  Json states = Json::array();
  for (const auto& [key, count] : seen) states.push_back(Json{{"state", key}, {"reads", count}});
  std::cout << states.dump() << "\n";
  return 0;
}

struct CleanupCurl {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct FreeHeaders {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl hands over the body in pieces of size * count bytes without a terminating zero.
// Returning any other number would make it abort the transfer.
size_t append_body(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The answer's body to an empty JSON POST, or death on any failure.
std::string post(const std::string& url, const std::string& authorization) {
  std::unique_ptr<CURL, CleanupCurl> curl(curl_easy_init());
  if (!curl) die("curl_easy_init failed");
  const std::string header = "Authorization: " + authorization;
  curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
  list = curl_slist_append(list, header.c_str());
  // libcurl keeps the pointer to the header list rather than a copy, so the list has to live until
  // the transfer is over.
  std::unique_ptr<curl_slist, FreeHeaders> headers(list);
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  // Setting a body is also what makes the request a POST. The text is not copied, which a string
  // literal allows.
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, "{}");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(curl.get());
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // An HTTP error such as 401 still gives CURLE_OK, so the status is checked on its own. Redirects
  // are not followed and count as failures too.
  if (code != CURLE_OK || status != 200) {
    die("POST " + url + " failed: " + curl_easy_strerror(code) + ", status " +
        std::to_string(status));
  }
  return body;
}

Database open_read_write(const char* path) {
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(path, &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    die(std::string("cannot open ") + path);
  }
  Database db(raw);
  sqlite3_busy_timeout(db.get(), 5000);
  // SQLite keeps this setting per connection and ignores a change inside a transaction, so it is
  // made here, before refresh() begins one.
  exec(db.get(), "PRAGMA foreign_keys = ON");
  return db;
}

// The steady clock does not jump when the system time is set. The fraction is kept: 1,500,000 ns
// gives 1.5.
double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Each run fetches, parses and writes anew over one database connection, and adds one entry to
// each of the four arrays, so equal positions belong to the same run.
int fetch_and_insert(const std::string& url, const std::string& authorization, const char* path,
                     int runs) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  Database db = open_read_write(path);
  Json total = Json::array();
  Json fetched = Json::array();
  Json parsed = Json::array();
  Json inserted = Json::array();
  std::size_t bytes = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::string body = post(url, authorization);
    fetched.push_back(ms_since(start));
    const auto parse_start = std::chrono::steady_clock::now();
    // With exceptions turned off, bad JSON gives a discarded value, which the next line turns into
    // an error message.
    const Json answer = Json::parse(body, nullptr, false);
    if (answer.is_discarded() || !answer.contains("message")) die("the answer is not a bootstrap");
    parsed.push_back(ms_since(parse_start));
    const auto insert_start = std::chrono::steady_clock::now();
    refresh(db.get(), answer["message"]);
    inserted.push_back(ms_since(insert_start));
    // Measured from the start of the fetch, so it covers the three steps and the little work
    // between them.
    total.push_back(ms_since(start));
    // Overwritten each time: the output gives the size of the last answer.
    bytes = body.size();
  }
  std::cout << Json{{"ms", total},
                    {"fetch", fetched},
                    {"parse", parsed},
                    {"insert", inserted},
                    {"bytes", bytes}}
                   .dump()
            << "\n";
  curl_global_cleanup();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string_view(argv[1]) == "--fetch") {
    // atoi gives 0 for text that is not a number, so max() makes sure of at least one run.
    return fetch_and_insert(argv[2], argv[3], argv[4], std::max(1, std::atoi(argv[5])));
  }
  if (argc == 3 && std::string_view(argv[1]) == "--watch") return watch(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "--state") {
    Database db = open_read_only(argv[2]);
    Statement state = prepare_state(db.get());
    std::cout << read_state(state.get()) << "\n";
    return 0;
  }
  if (argc != 4) die("usage: qpos_catalog_insert BOOTSTRAP.json CATALOG.db RUNS");
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  // A file that cannot be opened leaves the text empty. That does not parse, so it is reported
  // below as not being a JSON object.
  text << in.rdbuf();
  const Json bootstrap = Json::parse(text.str(), nullptr, false);
  if (bootstrap.is_discarded() || !bootstrap.is_object())
    die("not a JSON object: " + std::string(argv[1]));

  Database db = open_read_write(argv[2]);

  Json times = Json::array();
  const int runs = std::max(1, std::atoi(argv[3]));
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    // From the second run on, the rows deleted are those the run before it wrote.
    refresh(db.get(), bootstrap);
    times.push_back(ms_since(start));
  }
  // Counts the barcodes in the input; the table can hold fewer where OR REPLACE merged some.
  std::size_t barcodes = 0;
  for (const Json& i : bootstrap["items"]) barcodes += i["barcodes"].size();
  std::cout
      << Json{{"ms", times}, {"items", bootstrap["items"].size()}, {"barcodes", barcodes}}.dump()
      << "\n";
  return 0;
}
