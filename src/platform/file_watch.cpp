#include "platform/file_watch.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <utility>

namespace qpos::platform {

namespace {

// File systems whose every change goes through this machine's kernel, and so
// past the watch. Network file systems (changed by other machines) and FUSE
// ones (changed by whatever serves them) are left out, as is anything not
// named here.
constexpr std::array<long, 8> kLocalFileSystems = {
    0xEF53,      // ext2, ext3, ext4
    0x01021994,  // tmpfs
    0x9123683E,  // btrfs
    0x58465342,  // xfs
    0x794C7630,  // overlayfs
    0xF2F52010,  // f2fs
    0x2FC12FC1,  // zfs
    0x858458F6,  // ramfs
};

bool on_local_file_system(const std::string& folder) {
  struct statfs info {};
  if (::statfs(folder.c_str(), &info) != 0) return false;
  return std::find(kLocalFileSystems.begin(), kLocalFileSystems.end(),
                   static_cast<long>(info.f_type)) != kLocalFileSystems.end();
}

bool is_real_folder(const std::string& folder) {
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Names coming or going in the folder, and the folder's own fate.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                        IN_DONT_FOLLOW;
// The file's content and attributes, whatever name it is reached by.
constexpr std::uint32_t kFileEvents =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW;

}  // namespace

FileWatch::FileWatch(FileDescriptor queue, int folder_watch, std::string file_name)
    : queue_(std::move(queue)), folder_watch_(folder_watch), file_name_(std::move(file_name)) {}

std::optional<FileWatch> FileWatch::start(const std::string& folder, const std::string& file_name) {
  if (!is_real_folder(folder) || !on_local_file_system(folder)) return std::nullopt;
  FileDescriptor queue(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!queue.valid()) return std::nullopt;
  const int folder_watch = ::inotify_add_watch(queue.get(), folder.c_str(), kFolderEvents);
  if (folder_watch < 0) return std::nullopt;
  // The folder is watched first: a file that appears from here on is seen
  // there, whether or not the file's own watch below finds it.
  const std::string path = folder + '/' + file_name;
  if (::inotify_add_watch(queue.get(), path.c_str(), kFileEvents) < 0 && errno != ENOENT) {
    return std::nullopt;
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return std::nullopt;
  return FileWatch(std::move(queue), folder_watch, file_name);
}

bool FileWatch::changed() {
  alignas(inotify_event) char buffer[4096];
  while (!changed_) {
    const ssize_t got = ::read(queue_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return false;
    if (got <= 0) {
      changed_ = true;  // a queue that cannot be read tells nothing: assume the worst
      break;
    }
    for (ssize_t at = 0; at < got && !changed_;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // Another name in the folder is another file; everything else (the
      // file's watch, the folder itself, a lost watch, an overflowing
      // queue) is about this file.
      const bool other_file = event->wd == folder_watch_ && event->len > 0 &&
                              std::string_view(event->name) != file_name_;
      if (!other_file) changed_ = true;
    }
  }
  return true;
}

}  // namespace qpos::platform
