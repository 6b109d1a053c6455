/*
 * Keeps cashier records with their PIN hashes in one JSON file and offers setting, checking,
 * listing and roster syncing on top of it. No records are held in memory between calls: each
 * operation loads the whole file, and those that change something write the whole list back.
 * Loading goes from text to JSON value to records, and parse or shape errors are reported with
 * their place in the text. Hashing and PIN comparison are left to the pin_hash functions.
 */
#include "cashiers/cashier_store.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "cashiers/pin_hash.hpp"
#include "common/fs.hpp"
#include "platform/app_data.hpp"

namespace qpos::cashiers {

namespace {

constexpr std::string_view kFileName = "cashier_auth.json";
constexpr std::string_view kDefaultPosRole = "Cashier";

struct CashierAuthRecord {
  std::string cashier_record_name;
  std::string display_name;
  std::string role;
  std::string pos_role{kDefaultPosRole};
  std::string pos_profile;
  std::string pin_hash;
};

using Records = std::vector<CashierAuthRecord>;

// A name's position here is the index that picks its target in read_record's slots, so the two
// lists must stay in the same order. pos_role, the one entry marked false, is also the one member
// with a preset value, "Cashier", which stays when nothing is read into its slot.
constexpr std::array<json::Field, 6> kRecordFields{{
    {"cashier_record_name", true},
    {"display_name", true},
    {"role", true},
    {"pos_role", false},
    {"pos_profile", true},
    {"pin_hash", true},
}};
constexpr json::Shape kRecordShape{"struct CashierAuthRecord", kRecordFields};

constexpr std::array<json::Field, 1> kFileFields{{{"cashiers", true}}};
constexpr json::Shape kFileShape{"struct CashierAuthFile", kFileFields};

constexpr std::array<json::Field, 3> kRosterFields{{
    {"cashierRecordName", true},
    {"displayName", true},
    {"posRole", true},
}};
constexpr json::Shape kRosterShape{"struct CashierRosterEntry", kRosterFields};

// Reads a struct whose fields are all texts, each into its slot.
std::optional<json::Fault> read_text_fields(const json::Value& value, const json::Shape& shape,
                                            std::span<std::string* const> slots) {
  // The callback's return value steers the read: a fault reports a field that is not text, an
  // empty optional reports success. Slots are indexed by field number, so the span needs an entry
  // for each field of the shape.
  return json::read_struct(value, shape, [&](std::size_t field, const json::Value& field_value) {
    json::Read<std::string> text = json::read_string(field_value);
    if (!text) return std::optional<json::Fault>(std::move(text).error());
    *slots[field] = std::move(text).value();
    return std::optional<json::Fault>();
  });
}

json::Read<CashierAuthRecord> read_record(const json::Value& value) {
  CashierAuthRecord record;
  const std::array<std::string*, 6> slots{
      &record.cashier_record_name, &record.display_name, &record.role, &record.pos_role,
      &record.pos_profile,         &record.pin_hash};
  if (auto fault = read_text_fields(value, kRecordShape, slots)) return *std::move(fault);
  return record;
}

// The callback ignores the field index because kFileShape has a single field, so the value it
// receives can only be the "cashiers" list.
json::Read<Records> read_auth_file(const json::Value& value) {
  Records records;
  const std::optional<json::Fault> fault =
      json::read_struct(value, kFileShape, [&](std::size_t, const json::Value& list) {
        json::Read<Records> read = json::read_array<CashierAuthRecord>(list, read_record);
        if (!read) return std::optional<json::Fault>(std::move(read).error());
        records = std::move(read).value();
        return std::optional<json::Fault>();
      });
  if (fault) return *fault;
  return records;
}

Result<std::filesystem::path> cashier_auth_path() { return platform::app_data_file(kFileName); }

Result<Records> load_cashier_auth() {
  Result<std::filesystem::path> path = cashier_auth_path();
  if (!path) return path.error();
  // Any failure to read the metadata counts as an absent file.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(*path, ec);
  // A missing file is an empty store, not an error, so the first PIN can be set before any file
  // exists.
  if (ec || !std::filesystem::exists(status)) return Records{};
  Result<std::string> text = read_text_file(*path);
  if (!text) return text.error();
  json::Read<json::Value> document = json::parse(*text);
  // The fault is combined with the file's text to describe where it lies, so the text has to
  // outlive both parsing and record reading.
  if (!document) return fail(json::located(document.error(), *text));
  json::Read<Records> records = read_auth_file(*document);
  if (!records) return fail(json::located(records.error(), *text));
  return std::move(records).value();
}

// Pretty form: two-space indent, ": " after keys, UTF-8 kept as is, no
// newline after the closing brace.
Result<std::string> pretty_auth_file(const Records& records) {
  Json list = Json::array();
  for (const CashierAuthRecord& record : records) {
    list.push_back(Json{{"cashier_record_name", record.cashier_record_name},
                        {"display_name", record.display_name},
                        {"role", record.role},
                        {"pos_role", record.pos_role},
                        {"pos_profile", record.pos_profile},
                        {"pin_hash", record.pin_hash}});
  }
  // dump throws when a string is not valid UTF-8; catching it here turns that into an ordinary
  // error for the caller.
  try {
    return Json{{"cashiers", std::move(list)}}.dump(2);
  } catch (const nlohmann::json::exception& error) {
    return fail(error.what());
  }
}

Result<void> save_cashier_auth(const Records& records) {
  Result<std::filesystem::path> path = cashier_auth_path();
  if (!path) return path.error();
  // The text is complete before the file is touched, so a record that cannot be serialised leaves
  // the stored file as it was.
  Result<std::string> text = pretty_auth_file(records);
  if (!text) return text.error();
  return write_file_atomically(*path, *text);
}

void remove_cashier_records(Records& records, const std::string& name) {
  std::erase_if(records, [&](const CashierAuthRecord& r) { return r.cashier_record_name == name; });
}

// Matches by record name only. With records A, B and C and a roster of A and C, B is dropped; an
// empty roster drops every record.
void keep_rostered_cashiers(Records& records, const std::vector<CashierRosterEntry>& roster) {
  std::erase_if(records, [&](const CashierAuthRecord& record) {
    return std::none_of(roster.begin(), roster.end(), [&](const CashierRosterEntry& entry) {
      return entry.cashier_record_name == record.cashier_record_name;
    });
  });
}

// Sign-in takes 4 to 6 digits; anything else could never be entered there.
bool is_pin_form(std::string_view pin) {
  return pin.size() >= 4 && pin.size() <= 6 &&
         std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Leaves out pin_hash and pos_profile, so the hashes do not travel with the list handed to
// callers.
Json to_local_cashiers(const Records& records) {
  Json list = Json::array();
  for (const CashierAuthRecord& record : records) {
    list.push_back(Json{{"cashier_record_name", record.cashier_record_name},
                        {"display_name", record.display_name},
                        {"role", record.role},
                        {"pos_role", record.pos_role}});
  }
  return list;
}

}  // namespace

// The slots follow the order of kRosterFields, just as read_record follows kRecordFields;
// reordering one without the other would put texts into the wrong members.
json::Read<CashierRosterEntry> read_roster_entry(const json::Value& value) {
  CashierRosterEntry entry;
  const std::array<std::string*, 3> slots{&entry.cashier_record_name, &entry.display_name,
                                          &entry.pos_role};
  if (auto fault = read_text_fields(value, kRosterShape, slots)) return *std::move(fault);
  return entry;
}

// The PIN is checked and hashed before the file is read, so a bad PIN or a failed hash changes
// nothing on disk.
Result<void> set_cashier_pin(const NewCashierPin& request) {
  if (!is_pin_form(request.pin)) return fail("A PIN has 4 to 6 digits.");
  Result<std::string> pin_hash = hash_pin(request.pin);
  if (!pin_hash) return pin_hash.error();
  Result<Records> records = load_cashier_auth();
  if (!records) return records.error();
  // Removing before appending keeps one record per name when a PIN is set again. The replaced
  // cashier moves to the end of the stored order, which is also the order list_local_cashiers
  // returns.
  remove_cashier_records(*records, request.cashier_record_name);
  records->push_back(CashierAuthRecord{request.cashier_record_name, request.display_name,
                                       request.role, request.pos_role, request.pos_profile,
                                       std::move(pin_hash).value()});
  return save_cashier_auth(*records);
}

Result<bool> verify_cashier_pin(const std::string& cashier_record_name, const std::string& pin) {
  Result<Records> records = load_cashier_auth();
  if (!records) return records.error();
  const auto record = std::find_if(records->begin(), records->end(), [&](const auto& r) {
    return r.cashier_record_name == cashier_record_name;
  });
  // An unknown cashier gives false, the same answer as a wrong PIN; errors are kept for an
  // unreadable store or a stored hash that does not parse.
  if (record == records->end()) return false;
  return verify_pin(pin, record->pin_hash);
}

Result<Json> list_local_cashiers() {
  Result<Records> records = load_cashier_auth();
  if (!records) return records.error();
  return to_local_cashiers(*records);
}

// Only narrows and refreshes the store: a roster entry without a stored record is not added, since
// it brings no PIN to hash. Kept records take display name and pos_role from the roster and retain
// their role, pos_profile and pin_hash.
Result<void> sync_cashier_roster(const std::vector<CashierRosterEntry>& roster) {
  Result<Records> records = load_cashier_auth();
  if (!records) return records.error();
  keep_rostered_cashiers(*records, roster);
  for (CashierAuthRecord& record : *records) {
    // The search cannot come back empty, because keep_rostered_cashiers has just removed each
    // record without a roster entry; the dereferences below depend on that call coming first. If
    // the roster repeats a name, its first entry wins.
    const auto entry = std::find_if(roster.begin(), roster.end(), [&](const auto& e) {
      return e.cashier_record_name == record.cashier_record_name;
    });
    record.display_name = entry->display_name;
    record.pos_role = entry->pos_role;
  }
  return save_cashier_auth(*records);
}

}  // namespace qpos::cashiers
