#pragma once
// Shared test fixtures: a temporary folder removed at the end of the test,
// and an XDG_CONFIG_HOME pointed at one so stores land in a fresh
// application-data folder.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qpos::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qpos-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Points the application-data folder at a fresh temporary folder for the
// lifetime of the object. `app_dir()` is where the stores will be.
class ScopedAppData {
 public:
  ScopedAppData() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old;
    ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  }
  ~ScopedAppData() {
    if (saved_.empty()) {
      ::unsetenv("XDG_CONFIG_HOME");
    } else {
      ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    }
  }
  const std::filesystem::path& config_home() const { return dir_.path(); }
  std::filesystem::path app_dir() const { return dir_.path() / "com.quorvanta.pos"; }

 private:
  TempDir dir_;
  std::string saved_;
};

}  // namespace qpos::testing
