/*
 * Turns a vault's records into one sealed file and back. Writing goes from records to JSON text,
 * through AES-256-GCM, then to disk; reading walks the same steps in reverse. Both directions must
 * cut the file at the same offsets and feed the magic as additional authenticated data, or the tag
 * check fails. Errors come back as values, including JSON exceptions, which are caught here.
 */
#include "services/vault/vault_file.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>

#include "common/base64.hpp"
#include "common/fs.hpp"
#include "common/json.hpp"

namespace qpos::services::vault {

namespace {

constexpr std::string_view kMagic = "QPVAULT1";
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext new_cipher_context() { return {EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free}; }

// One message serves both a failed decryption and malformed content, because a GCM tag mismatch
// cannot tell a wrong key from changed bytes.
Error unreadable(const std::filesystem::path& path) {
  return fail("unable to open the vault " + path.string() +
              ": wrong password, or the vault file is damaged");
}

Result<Bytes> read_binary_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  Bytes bytes;
  std::array<std::uint8_t, 65536> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // A signal can interrupt the read before any data arrives; that is no error, so the read is
    // repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Kept before close, which may overwrite errno.
      const int error = errno;
      ::close(fd);
      return fail(os_error_text(error));
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
  }
  ::close(fd);
  return bytes;
}

Result<std::string> plaintext_of(const VaultContent& content) {
  Json clients = Json::object();
  for (const auto& [client, records] : content.clients) {
    Json store = Json::object();
    for (const auto& [key, value] : records) store[key] = base64_encode(value, Padding::with);
    clients[client] = std::move(store);
  }
  // dump throws on text that is not valid UTF-8. The values are Base64 by now, so only a client
  // name or a key can cause it.
  try {
    return Json{{"clients", std::move(clients)}}.dump();
  } catch (const nlohmann::json::exception& error) {
    return fail(std::string("unable to save the vault: ") + error.what());
  }
}

// A missing "clients" member or a value that is not a string throws inside and ends as nullopt,
// like text that does not parse. One bad record refuses the whole vault, so a partial content is
// never returned.
std::optional<VaultContent> content_of(std::string_view plaintext) {
  try {
    const Json document = Json::parse(plaintext);
    const Json& clients = document.at("clients");
    if (!clients.is_object()) return std::nullopt;
    VaultContent content;
    for (const auto& [client, records] : clients.items()) {
      if (!records.is_object()) return std::nullopt;
      // Creates the client even when it has no records, so an empty client survives a save and a
      // reload.
      RecordStore& store = content.clients[client];
      for (const auto& [key, value] : records.items()) {
        std::optional<Bytes> bytes = base64_decode(value.get<std::string>(), Padding::with);
        if (!bytes) return std::nullopt;
        store[key] = std::move(*bytes);
      }
    }
    return content;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> decrypt(std::span<const std::uint8_t> file, const VaultKey& key) {
  // The smallest file is 8 + 12 + 16 = 36 bytes, with an empty ciphertext. This check keeps the
  // slices below in range. In a 100-byte file the nonce is bytes 8 to 19, the ciphertext bytes 20
  // to 83 and the tag bytes 84 to 99.
  if (file.size() < kMagic.size() + kNonceBytes + kTagBytes) return std::nullopt;
  if (!std::equal(kMagic.begin(), kMagic.end(), file.begin())) return std::nullopt;
  const auto nonce = file.subspan(kMagic.size(), kNonceBytes);
  const auto sealed = file.subspan(kMagic.size() + kNonceBytes);
  const auto ciphertext = sealed.first(sealed.size() - kTagBytes);
  std::array<std::uint8_t, kTagBytes> tag{};
  std::copy(sealed.end() - kTagBytes, sealed.end(), tag.begin());

  CipherContext context = new_cipher_context();
  std::string plaintext(ciphertext.size(), '\0');
  int length = 0;
  int tail = 0;
  // The order matters: key and nonce, then the magic (a null output marks it as authenticated data
  // only), then the ciphertext, then the expected tag. The final call compares the tag, so the
  // plaintext must not be used before it has returned 1.
  const bool opened =
      context &&
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) ==
          1 &&
      EVP_DecryptUpdate(context.get(), nullptr, &length,
                        reinterpret_cast<const unsigned char*>(kMagic.data()),
                        static_cast<int>(kMagic.size())) == 1 &&
      EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plaintext.data()), &length,
                        ciphertext.data(), static_cast<int>(ciphertext.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(context.get(),
                          reinterpret_cast<unsigned char*>(plaintext.data()) + length, &tail) == 1;
  if (!opened) return std::nullopt;
  plaintext.resize(static_cast<std::size_t>(length) + static_cast<std::size_t>(tail));
  return plaintext;
}

Result<Bytes> encrypt(std::string_view plaintext, const VaultKey& key) {
  Bytes file(kMagic.begin(), kMagic.end());
  std::array<std::uint8_t, kNonceBytes> nonce{};
  // GCM loses its protection when a nonce repeats under the same key, so without random bytes the
  // save fails instead of going on.
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) {
    return fail("unable to save the vault: the system's secure random source failed");
  }
  file.insert(file.end(), nonce.begin(), nonce.end());
  const std::size_t start = file.size();
  // GCM ciphertext is as long as its plaintext. For 50 bytes of text, start is 20, the file grows
  // to 86 bytes and the tag begins at 70.
  file.resize(start + plaintext.size() + kTagBytes);

  CipherContext context = new_cipher_context();
  int length = 0;
  int tail = 0;
  // Mirrors decrypt: the magic goes in before the text. The tag exists only after the final call,
  // so it is fetched last and lands right behind the ciphertext.
  const bool sealed =
      context &&
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) ==
          1 &&
      EVP_EncryptUpdate(context.get(), nullptr, &length,
                        reinterpret_cast<const unsigned char*>(kMagic.data()),
                        static_cast<int>(kMagic.size())) == 1 &&
      EVP_EncryptUpdate(context.get(), file.data() + start, &length,
                        reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) == 1 &&
      EVP_EncryptFinal_ex(context.get(), file.data() + start + length, &tail) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                          file.data() + start + length + tail) == 1;
  if (!sealed) return fail("unable to save the vault: encryption failed");
  return file;
}

}  // namespace

Result<VaultContent> read_vault_file(const std::filesystem::path& path, const VaultKey& key) {
  std::error_code ec;
  // A missing file gives false without setting ec, so a vault never saved is told apart from a
  // path that cannot be examined.
  const bool present = std::filesystem::exists(path, ec);
  if (ec) return fail(os_error_text(ec));
  if (!present) return VaultContent{};
  Result<Bytes> file = read_binary_file(path);
  if (!file) return file.error();
  const std::optional<std::string> plaintext = decrypt(*file, key);
  if (!plaintext) return unreadable(path);
  std::optional<VaultContent> content = content_of(*plaintext);
  if (!content) return unreadable(path);
  return std::move(*content);
}

Result<void> write_vault_file(const std::filesystem::path& path, const VaultKey& key,
                              const VaultContent& content) {
  // Serialising and encrypting finish in memory before the disk is touched, so a failure in either
  // leaves the existing vault file as it was.
  Result<std::string> plaintext = plaintext_of(content);
  if (!plaintext) return plaintext.error();
  Result<Bytes> file = encrypt(*plaintext, key);
  if (!file) return file.error();
  // The vault lives in the application-data folder, which may not exist yet
  // on a till that has never saved anything.
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(os_error_text(ec));
  return write_file_atomically(
      path, std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

}  // namespace qpos::services::vault
