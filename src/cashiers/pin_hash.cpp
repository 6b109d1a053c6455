/*
 * Turns PINs into Argon2id hash strings and checks PINs against such strings. Hashing draws a
 * random salt and writes the parameters, salt and hash into one text. Checking parses that text
 * into its parts, maps them to Argon2 inputs, recomputes the hash with the stored salt and costs,
 * and compares the results. Parsing judges only the general format; whether the algorithm, version
 * and parameters are usable is decided afterwards in verify_pin.
 */
#include "cashiers/pin_hash.hpp"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "common/base64.hpp"

namespace qpos::cashiers {

namespace {

// The first three values are repeated as literal text in the string hash_pin returns. Change both
// together: verify_pin recomputes with the costs named in the string, so a mismatch would make
// newly set PINs fail.
constexpr std::uint32_t kMemoryKib = 19456;
constexpr std::uint32_t kPasses = 2;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr std::size_t kMinHashBytes = 10;
constexpr std::size_t kMaxHashBytes = 64;
constexpr std::size_t kMaxNameLength = 32;

Error malformed(std::string_view why) { return fail("invalid PHC string: " + std::string(why)); }

bool is_name(std::string_view text) {
  return !text.empty() && text.size() <= kMaxNameLength &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
         });
}

bool is_param_value(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '+' || c == '.' || c == '-';
  });
}

bool is_decimal(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
// The result therefore has at least one element, which lets parse_phc_string read segments[0]
// unchecked.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<std::uint32_t> read_u32(std::string_view text) {
  if (!is_decimal(text)) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone do not ensure a fit: 4294967296 is one past the 32-bit range, so from_chars
  // reports an error and no value is returned.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Splits each pair at its first '='. A second '=' lands in the value, where is_param_value refuses
// it, and a trailing comma leaves an empty pair that fails for having no '='.
Result<void> read_params(std::string_view segment, PhcString& phc) {
  for (const std::string_view pair : split(segment, ',')) {
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return malformed("parameter without a value");
    const std::string_view name = pair.substr(0, equals);
    const std::string_view value = pair.substr(equals + 1);
    if (!is_name(name)) return malformed("parameter name is not valid");
    if (!is_param_value(value)) return malformed("parameter value is not valid");
    const bool repeated = std::any_of(phc.params.begin(), phc.params.end(),
                                      [&](const auto& param) { return param.first == name; });
    if (repeated) return malformed("parameter " + std::string(name) + " given twice");
    phc.params.emplace_back(name, value);
  }
  return {};
}

std::optional<argon2_type> argon2_variant(std::string_view algorithm) {
  if (algorithm == "argon2id") return Argon2_id;
  if (algorithm == "argon2i") return Argon2_i;
  if (algorithm == "argon2d") return Argon2_d;
  return std::nullopt;
}

// A string without a version segment is treated like version 19. The comparison is on text, so
// "019" is not recognised.
std::optional<std::uint32_t> argon2_version(const std::optional<std::string>& version) {
  if (!version || *version == "19") return ARGON2_VERSION_13;
  if (*version == "16") return ARGON2_VERSION_10;
  return std::nullopt;
}

struct Argon2Costs {
  std::uint32_t memory_kib = 0;
  std::uint32_t passes = 0;
  std::uint32_t lanes = 0;
};

// m, t and p, each once; any other parameter (a key id, associated data)
// asks for inputs this store never has.
std::optional<Argon2Costs> argon2_costs(const PhcString& phc) {
  std::optional<std::uint32_t> memory, passes, lanes;
  for (const auto& [name, value] : phc.params) {
    std::optional<std::uint32_t>* slot = name == "m"   ? &memory
                                         : name == "t" ? &passes
                                         : name == "p" ? &lanes
                                                       : nullptr;
    // An unknown name makes the whole set unusable instead of being skipped, since a hash computed
    // without that input could not be relied on to match.
    if (slot == nullptr) return std::nullopt;
    *slot = read_u32(value);
    if (!*slot) return std::nullopt;
  }
  if (!memory || !passes || !lanes) return std::nullopt;
  return Argon2Costs{*memory, *passes, *lanes};
}

}  // namespace

Result<PhcString> parse_phc_string(std::string_view text) {
  if (!text.starts_with('$')) return malformed("does not start with \"$\"");
  const std::vector<std::string_view> segments = split(text.substr(1), '$');
  PhcString phc;
  if (!is_name(segments[0])) return malformed("algorithm name is not valid");
  phc.algorithm = segments[0];

  // Walks the optional segments in their fixed order, moving on only when one is consumed. In
  // "$argon2id$m=8,t=1,p=1$..." the second segment does not start with "v=", so it is left for the
  // parameter step and version stays unset.
  std::size_t next = 1;
  if (next < segments.size() && segments[next].starts_with("v=")) {
    const std::string_view version = segments[next].substr(2);
    if (!is_decimal(version)) return malformed("version is not a decimal number");
    phc.version = std::string(version);
    ++next;
  }
  // An '=' tells parameters from a salt, because unpadded Base64 never contains that character.
  if (next < segments.size() && segments[next].find('=') != std::string_view::npos) {
    if (auto params = read_params(segments[next], phc); !params) return params.error();
    ++next;
  }
  if (next < segments.size()) {
    phc.salt = base64_decode(segments[next], Padding::without);
    if (!phc.salt || phc.salt->empty()) return malformed("salt is not valid Base64");
    ++next;
  }
  if (next < segments.size()) {
    phc.hash = base64_decode(segments[next], Padding::without);
    if (!phc.hash) return malformed("hash is not valid Base64");
    if (phc.hash->size() < kMinHashBytes) return malformed("hash is shorter than 10 bytes");
    if (phc.hash->size() > kMaxHashBytes) return malformed("hash is longer than 64 bytes");
    ++next;
  }
  // Anything left over is refused, so extra text after the hash cannot pass unnoticed.
  if (next < segments.size()) return malformed("unexpected segment after the hash");
  return phc;
}

Result<std::string> hash_pin(std::string_view pin) {
  std::array<std::uint8_t, kSaltBytes> salt{};
  // RAND_bytes returns 1 only on success; going on after a failure would hash with the all-zero
  // salt set above.
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    return fail("unable to hash the PIN: the system's secure random source failed");
  }
  std::array<std::uint8_t, kHashBytes> hash{};
  const int status = argon2id_hash_raw(kPasses, kMemoryKib, kLanes, pin.data(), pin.size(),
                                       salt.data(), salt.size(), hash.data(), hash.size());
  if (status != ARGON2_OK) {
    return fail(std::string("unable to hash the PIN: ") + argon2_error_message(status));
  }
  return "$argon2id$v=19$m=19456,t=2,p=1$" + base64_encode(salt, Padding::without) + "$" +
         base64_encode(hash, Padding::without);
}

Result<bool> verify_pin(std::string_view pin, std::string_view stored) {
  Result<PhcString> parsed = parse_phc_string(stored);
  if (!parsed) return parsed.error();
  const PhcString& phc = *parsed;

  const std::optional<argon2_type> variant = argon2_variant(phc.algorithm);
  const std::optional<std::uint32_t> version = argon2_version(phc.version);
  const std::optional<Argon2Costs> costs = argon2_costs(phc);
  if (!variant || !version || !costs || !phc.salt || !phc.hash) return false;

  // The output length is taken from the stored hash because Argon2 mixes the requested length into
  // its result; asking for 32 bytes and cutting them to 16 would not equal a 16-byte hash.
  std::vector<std::uint8_t> computed(phc.hash->size());
  const int status = argon2_hash(costs->passes, costs->memory_kib, costs->lanes, pin.data(),
                                 pin.size(), phc.salt->data(), phc.salt->size(), computed.data(),
                                 computed.size(), nullptr, 0, *variant, *version);
  // Costs that parse as numbers can still be refused by the library, such as zero passes; that
  // counts as a mismatch.
  if (status != ARGON2_OK) return false;
  // CRYPTO_memcmp takes the same time wherever the first difference lies, unlike an ordinary
  // comparison that may stop early. Both buffers have the same length because computed was sized
  // from the stored hash.
  return CRYPTO_memcmp(computed.data(), phc.hash->data(), computed.size()) == 0;
}

}  // namespace qpos::cashiers
