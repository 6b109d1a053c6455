#pragma once
// Tells whether one file in a folder may have changed, without looking at
// the file: the kernel queues word of every change to the file, to its name
// in the folder and to the folder itself as the change is made. A command
// that reads a small file on every call keeps what it read until the watch
// says otherwise.
#include <optional>
#include <string>

#include "common/file_descriptor.hpp"

namespace qpos::platform {

class FileWatch {
 public:
  // Watches `file_name` in `folder`, an existing folder; the file need not
  // exist. None wherever a change could pass unseen: the folder or the file
  // is a symbolic link (its target can change elsewhere), the folder is on
  // a file system that other machines or programs can change behind the
  // kernel's back (network and user-space ones), or the system has no
  // watch to spare.
  static std::optional<FileWatch> start(const std::string& folder, const std::string& file_name);

  // False while nothing has touched the file, its name in the folder or the
  // folder since the watch started; once true it stays true. Changes to
  // other files in the folder do not count.
  bool changed();

 private:
  FileWatch(FileDescriptor queue, int folder_watch, std::string file_name);

  FileDescriptor queue_;
  int folder_watch_ = -1;
  std::string file_name_;
  bool changed_ = false;
};

}  // namespace qpos::platform
