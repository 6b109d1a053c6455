#pragma once
// Cashier PIN store (cashier_auth.json) and the four commands on it.
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"

namespace qpos::cashiers {

struct CashierRosterEntry {
  std::string cashier_record_name;
  std::string display_name;
  std::string pos_role;
};

struct NewCashierPin {
  std::string cashier_record_name;
  std::string display_name;
  std::string role;
  std::string pos_role;
  std::string pos_profile;
  std::string pin;
};

// Reader of one roster entry as the bridge receives it (camelCase keys).
json::Read<CashierRosterEntry> read_roster_entry(const json::Value& value);

Result<void> set_cashier_pin(const NewCashierPin& request);
Result<bool> verify_cashier_pin(const std::string& cashier_record_name, const std::string& pin);
// The list of LocalCashier objects (snake_case keys, stored order).
Result<Json> list_local_cashiers();
Result<void> sync_cashier_roster(const std::vector<CashierRosterEntry>& roster);

}  // namespace qpos::cashiers
