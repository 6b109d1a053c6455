// One PIN check against the Argon2id hash it is built on.
#include <argon2.h>

#include <array>
#include <cstdint>
#include <string>

#include "cashiers/cashier_store.hpp"
#include "harness.hpp"
#include "test_support.hpp"

namespace {

// 19456 KiB is 19 * 1024, so 19 MiB. The ratio measured below is meaningful as long as these costs
// equal the ones the stored PIN was hashed with; the note at the end spells them out again and has
// to change with them.
constexpr std::uint32_t kPasses = 2;
constexpr std::uint32_t kMemoryKiB = 19456;
constexpr std::uint32_t kLanes = 1;

QPOS_BENCHMARK("pin", (qpos::bench::Settings{2, 21, {}}), [](qpos::bench::Group& group) {
  const qpos::testing::ScopedAppData app;
  const std::string pin = "4826";
  auto set = qpos::cashiers::set_cashier_pin(
      {"CASH-0001", "Bench Cashier", "Sales User", "Cashier", "Main Outlet", pin});
  if (!set) {
    group.failed(set.error().text);
    return;
  }
  // A fixed salt will do: the hash is not compared with anything, it is computed for its cost
  // alone.
  const std::array<std::uint8_t, 16> salt{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::array<std::uint8_t, 32> hash{};
  group.baseline("argon2id_hash_raw", [&] {
    const int rc = argon2id_hash_raw(kPasses, kMemoryKiB, kLanes, pin.data(), pin.size(),
                                     salt.data(), salt.size(), hash.data(), hash.size());
    qpos::bench::keep(rc);
    qpos::bench::keep(hash);
  });
  bool all_verified = true;
  group.against("verify_cashier_pin", "argon2id_hash_raw", [&] {
    auto verified = qpos::cashiers::verify_cashier_pin("CASH-0001", pin);
    // The check is called before this &&, so a failed run does not stop later runs from doing the
    // timed work. Testing verified before *verified keeps an error from being read as a value.
    all_verified = all_verified && verified && *verified;
  });
  if (!all_verified) group.failed("verify_cashier_pin did not verify the PIN it stored");
  group.goal("verify_cashier_pin", 1.1,
             "Both medians are one Argon2id pass of 19 MiB on a loaded machine; the store "
             "read and PHC parsing add microseconds, so a miss is the spread of the hash itself "
             "(see q1..q3)");
  group.note(
      "Argon2id m=19456 KiB, t=2, p=1, 32-byte hash. verify_cashier_pin also reads and "
      "parses cashier_auth.json (one record) and the PHC string.");
});

}  // namespace
