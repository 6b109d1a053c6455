/*
 * Reads and replaces files through POSIX calls and turns their failures into text built from
 * errno. A replacement goes into a temporary in the target's folder, which is locked, written,
 * flushed, closed and then renamed over the target, in that order. The clean-up of stale
 * temporaries is the counterpart: it tries to take the same advisory lock, so a file still being
 * written is recognised by the lock its writer holds.
 */
#include "common/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

namespace qpos {

std::string os_error_text(int errno_value) {
  return std::string(std::strerror(errno_value)) + " (os error " + std::to_string(errno_value) +
         ")";
}

std::string os_error_text(const std::error_code& ec) {
  // Only these two categories carry errno values; the number of another category would be misread
  // by strerror.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return os_error_text(ec.value());
  }
  return ec.message();
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    // The high bits of the lead byte give the sequence length. A continuation byte in lead
    // position (0x80 to 0xBF), or anything from 0xF8 up, matches no case and is refused.
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past the Unicode range. The bytes C0 80, for
    // example, decode to 0 with a length of 2, and 0 is below 0x80.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return fail(os_error_text(err));
    }
    if (got == 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (!is_valid_utf8(out)) return fail("stream did not contain valid UTF-8");
  return out;
}

namespace {

// A write may accept only part of the bytes, so the written prefix is dropped and the loop goes on
// with the rest.
Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

bool older_than(const struct stat& info, std::chrono::seconds grace) {
  timespec now{};
  // Without a clock the file counts as young, so nothing is removed.
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  return now.tv_sec - info.st_mtim.tv_sec >= grace.count();
}

// Removes `name` from the folder when no live writer holds it locked and it
// is still the file that was checked.
bool remove_if_abandoned(int folder, const char* name, std::chrono::seconds grace) {
  struct stat before {};
  if (::fstatat(folder, name, &before, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(before.st_mode) || !older_than(before, grace)) return false;
  // The name may have changed hands since the check above: O_NOFOLLOW refuses a link, and
  // O_NONBLOCK keeps the open from hanging on a FIFO.
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened {};
  // The lock fails at once if a writer holds it. Device and inode are compared because the name
  // could by now lead to a different file than the one whose age was checked.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
      opened.st_dev == before.st_dev && opened.st_ino == before.st_ino) {
    removed = ::unlinkat(folder, name, 0) == 0;
  }
  ::close(fd);
  return removed;
}

}  // namespace

void lock_temporary(int fd) {
  // Only a cleaner that found the file older than its grace could hold it
  // already; the write then goes on unprotected rather than waiting.
  ::flock(fd, LOCK_EX | LOCK_NB);
}

// Works from the outside in: ".a.json.123.tmp" loses its dot and suffix, and the last dot of
// "a.json.123" then splits off "123". A dot at position 0 would mean an empty file name and is
// refused.
bool is_atomic_write_temporary(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.starts_with('.') || !name.ends_with(kSuffix)) return false;
  name.remove_prefix(1);
  name.remove_suffix(kSuffix.size());
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view number = name.substr(dot + 1);
  // The random number is an unsigned 32-bit value in decimal.
  return !number.empty() && number.size() <= 10 &&
         std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> remove_stale_temporaries(
    const std::filesystem::path& folder, const std::function<bool(std::string_view)>& is_ours,
    std::chrono::seconds grace) {
  std::vector<std::string> removed;
  struct CloseFolder {
    void operator()(DIR* listing) const { ::closedir(listing); }
  };
  const std::unique_ptr<DIR, CloseFolder> listing(::opendir(folder.c_str()));
  if (!listing) return removed;
  // This descriptor belongs to the listing and is closed with it, so it must not be closed
  // separately.
  const int fd = ::dirfd(listing.get());
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    // Some file systems report no type; remove_if_abandoned then settles it with its own stat.
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (!is_ours(name)) continue;
    if (remove_if_abandoned(fd, entry->d_name, grace)) removed.emplace_back(name);
  }
  return removed;
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::random_device random;
  // The temporary shares the target's folder because rename cannot cross file systems.
  const auto temp = path.parent_path() /
                    ("." + path.filename().string() + "." + std::to_string(random()) + ".tmp");
  // O_EXCL makes a name collision an error instead of overwriting another writer's temporary. The
  // mode stays with the file through the rename, so the replaced file ends up accessible to its
  // owner alone.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  lock_temporary(fd);
  auto written = write_all(fd, bytes);
  // The flush has to come before the rename, or a crash could leave the new name pointing at
  // content that never reached the disk.
  if (written && ::fsync(fd) != 0) written = fail(os_error_text(errno));
  // The close runs even after a failed write, but its error is reported only if there was none
  // before it.
  if (::close(fd) != 0 && written) written = fail(os_error_text(errno));
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = fail(os_error_text(errno));
  if (!written) ::unlink(temp.c_str());
  return written;
}

}  // namespace qpos
