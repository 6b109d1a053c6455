/*
 * Checks an update's bytes against a minisign signature and a public key, and hands back the
 * comment that was signed with them. Both the key and the signature arrive as Base64 of a small
 * text file, so each is decoded, cut into lines, and its binary line decoded again. Verification
 * then goes from format to key id to the signature over the data, and last to the signature over
 * the comment. The comment is answered only after both signatures match, and the caller can then
 * look in it for a version.
 */
#include "services/updater/minisign.hpp"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace qpos::services::updater {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Lines of a small text file, without their line ends; blank lines dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The lines are views into `text`, so the decoded file must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// `signature` must point to 64 readable bytes; the callers check the decoded sizes first. A key
// OpenSSL does not take counts as a failed verification.
bool ed25519_verify(const MinisignPublicKey& key, std::string_view message,
                    const std::uint8_t* signature) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // Ed25519 hashes the message itself, so no digest is named here and the whole message goes in
  // one call.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature, 64,
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_blake2b512(), nullptr) != 1) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Padding is counted but not decoded: "TWE=" has three letters, 18 bits, which give the two
  // bytes "Ma" and leave two bits over.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const auto value = alphabet.find(text[i]);
    if (value == std::string_view::npos) return std::nullopt;
    // Older bits run off the top of the 32-bit buffer, which does no harm: fewer than eight are
    // still waiting when the next six arrive.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  // Leftover bits must be zero, so each text has one decoding.
  if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // The id is stored with its lowest byte first and printed as one number, so the bytes 01 02 03
  // 04 05 06 07 08 give "0807060504030201".
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
    out.push_back(hex[*it >> 4]);
    out.push_back(hex[*it & 0xF]);
  }
  return out;
}

Result<MinisignPublicKey> parse_public_key(std::string_view pubkey_file_base64) {
  const auto file = base64_decode(pubkey_file_base64);
  if (!file) return fail("invalid update public key: not Base64");
  const auto lines = lines_of(*file);
  // Taking the last line lets a key without its comment line pass too. An empty file gives an
  // empty line, which the size check below refuses.
  std::string_view key_line = lines.empty() ? std::string_view() : lines.back();
  const auto raw = base64_decode(key_line);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key; the copies below rely on this size.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) {
    return fail("invalid update public key: not a minisign Ed25519 public key");
  }
  MinisignPublicKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

Result<std::string> verify_minisign(std::string_view data, std::string_view signature_file_base64,
                                    const MinisignPublicKey& key) {
  const auto file = base64_decode(signature_file_base64);
  if (!file) return fail("invalid update signature: not Base64");
  const auto lines = lines_of(*file);
  if (lines.size() != 4 || !lines[2].starts_with(kTrustedPrefix)) {
    return fail("invalid update signature: not a minisign signature file");
  }
  const auto signature = base64_decode(lines[1]);
  const auto global_signature = base64_decode(lines[3]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature. The fixed offsets below, and the
  // 64 bytes read by ed25519_verify, depend on both sizes.
  if (!signature || signature->size() != 74 || !global_signature ||
      global_signature->size() != 64) {
    return fail("invalid update signature: not a minisign signature file");
  }
  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") {
    return fail("invalid update signature: unknown signature algorithm");
  }
  std::array<std::uint8_t, 8> key_id{};
  std::copy(signature->begin() + 2, signature->begin() + 10, key_id.begin());
  // Compared before any signature, so that a package signed with a different key is reported as
  // such and not as damaged content.
  if (key_id != key.key_id) {
    return fail("the update was signed with another key (key id " + key_id_text(key_id) +
                ", expected " + key_id_text(key.key_id) + ")");
  }
  const auto* sig_bytes = reinterpret_cast<const std::uint8_t*>(signature->data() + 10);

  // Declared outside the branch because `message` becomes a view into it and is read after the
  // branch ends.
  std::optional<std::string> digest;
  std::string_view message = data;
  if (algorithm == "ED") {
    digest = blake2b512(data);
    if (!digest) return fail("could not compute the update's BLAKE2b-512 digest");
    message = *digest;
  }
  if (!ed25519_verify(key, message, sig_bytes)) {
    return fail("the update's signature does not match its content");
  }
  std::string trusted_comment(lines[2].substr(kTrustedPrefix.size()));
  // The signed text is the 64 signature bytes, without algorithm and key id, followed by the
  // comment without its prefix. This ties the comment to this one signature: a comment moved over
  // from another signature file fails here.
  const std::string global_message = signature->substr(10) + trusted_comment;
  if (!ed25519_verify(key, global_message,
                      reinterpret_cast<const std::uint8_t*>(global_signature->data()))) {
    return fail("the update's trusted comment does not match its signature");
  }
  return trusted_comment;
}

bool trusted_comment_names_version(std::string_view trusted_comment, std::string_view version) {
  const std::string wanted = "version:" + std::string(version);
  while (!trusted_comment.empty()) {
    const auto start = trusted_comment.find_first_not_of(" \t");
    if (start == std::string_view::npos) return false;
    trusted_comment.remove_prefix(start);
    const auto end = trusted_comment.find_first_of(" \t");
    // Whole words are compared, so "version:1.2.30" does not pass for version 1.2.3.
    if (trusted_comment.substr(0, end) == wanted) return true;
    if (end == std::string_view::npos) return false;
    trusted_comment.remove_prefix(end);
  }
  return false;
}

}  // namespace qpos::services::updater
