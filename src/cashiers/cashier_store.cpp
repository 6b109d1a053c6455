#include "cashiers/cashier_store.hpp"

namespace qpos::cashiers {

namespace {
Error not_built(const char* what) { return fail(std::string(what) + " is not built yet"); }
}  // namespace

json::Read<CashierRosterEntry> read_roster_entry(const json::Value&) {
  return json::Fault{"cashier roster entries are not read yet", std::nullopt};
}
Result<void> set_cashier_pin(const NewCashierPin&) { return not_built("set_cashier_pin"); }
Result<bool> verify_cashier_pin(const std::string&, const std::string&) {
  return not_built("verify_cashier_pin");
}
Result<Json> list_local_cashiers() { return not_built("list_local_cashiers"); }
Result<void> sync_cashier_roster(const std::vector<CashierRosterEntry>&) {
  return not_built("sync_cashier_roster");
}

}  // namespace qpos::cashiers
