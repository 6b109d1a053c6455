#pragma once
// Verification of minisign signatures (Ed25519), the form update packages
// are signed in.
//
// Public key: the Base64 of a two-line minisign public-key file (an
// untrusted comment, then the Base64 of "Ed" + 8-byte key id + 32-byte
// Ed25519 key). Signature: the Base64 of a whole .minisig file (untrusted
// comment; Base64 of algorithm + key id + 64-byte signature; "trusted
// comment: ..."; Base64 of the global signature over signature + trusted
// comment). Algorithm "Ed" signs the raw bytes, "ED" their BLAKE2b-512.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qpos::services::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Standard alphabet with "=" padding; white space and any other character
// are refused.
std::optional<std::string> base64_decode(std::string_view text);

// The key id as minisign prints it (16 upper-case hex digits).
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

Result<MinisignPublicKey> parse_public_key(std::string_view pubkey_file_base64);

// Succeeds only when `signature_file_base64` is a valid signature of `data`
// by `key`, trusted comment included; answers that trusted comment (the text
// after "trusted comment: "), which the signer vouches for as for the data.
Result<std::string> verify_minisign(std::string_view data, std::string_view signature_file_base64,
                                    const MinisignPublicKey& key);

// True when the trusted comment holds the word "version:{version}" (words
// are separated by blanks or tabs, as minisign writes its own).
bool trusted_comment_names_version(std::string_view trusted_comment, std::string_view version);

}  // namespace qpos::services::updater
