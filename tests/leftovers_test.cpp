#include "app/leftovers.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cashiers/cashier_store.hpp"
#include "common/fs.hpp"
#include "printer/printer.hpp"
#include "services/updater/updater_service.hpp"
#include "services/vault/vault_file.hpp"
#include "services/vault/vault_key.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using qpos::testing::ScopedAppData;
using qpos::testing::TempDir;

// Bigger than any file a writer below may grow in its child process, so each
// one is caught with its temporary half-written.
constexpr rlim_t kFileSizeLimit = 512;
const std::string kLong(4096, 'x');

int stopped_signal_pipe = -1;

// Tells the parent that the write went past the size limit, then waits in
// the middle of the write, temporary open and locked, until it is killed.
void hold_mid_write(int) {
  [[maybe_unused]] const ssize_t told = ::write(stopped_signal_pipe, "x", 1);
  for (;;) ::pause();
}

// A child process that runs `write` and is caught in the middle of it.
class WriterCaughtMidWrite {
 public:
  explicit WriterCaughtMidWrite(const std::function<void()>& write) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      stopped_signal_pipe = fds[1];
      struct sigaction action {};
      action.sa_handler = hold_mid_write;
      ::sigaction(SIGXFSZ, &action, nullptr);
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      const rlimit small{kFileSizeLimit, kFileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &small);
      write();
      ::_exit(3);  // the write finished: it was never caught
    }
    ::close(fds[1]);
    pollfd told{fds[0], POLLIN, 0};
    char byte = 0;
    caught_ = ::poll(&told, 1, 30000) == 1 && ::read(fds[0], &byte, 1) == 1;
    ::close(fds[0]);
  }
  ~WriterCaughtMidWrite() { kill(); }

  bool caught() const { return pid_ > 0 && caught_; }

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool caught_ = false;
};

// Files of the folder that `is_temporary` accepts, each made an hour old so
// that only a writer's lock can keep it.
std::vector<fs::path> aged_temporaries(const fs::path& folder,
                                       const std::function<bool(std::string_view)>& is_temporary) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!is_temporary(entry.path().filename().string())) continue;
    const timespec old{::time(nullptr) - 3600, 0};
    const timespec times[2] = {old, old};
    ::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
    found.push_back(entry.path());
  }
  return found;
}

struct KilledWriter {
  const char* name;
  std::function<void(const fs::path& executable)> write;
  bool beside_executable;  // else in the application-data folder
};

class Leftovers : public ::testing::Test {
 protected:
  Leftovers() { fs::create_directories(app_.app_dir()); }

  fs::path executable() const { return program_folder_.path() / "quorvanta-pos"; }

  ScopedAppData app_;
  TempDir program_folder_;
};

TEST_F(Leftovers, ATemporaryIsKeptWhileItsWriterLivesAndRemovedOnceItIsKilled) {
  const KilledWriter writers[] = {
      {"vault",
       [this](const fs::path&) {
         qpos::services::vault::VaultContent content;
         content.clients["device-credentials"]["apiKey"].assign(kLong.begin(), kLong.end());
         (void)qpos::services::vault::write_vault_file(
             app_.app_dir() / "device-vault.vault",
             qpos::services::vault::hash_vault_password("device-1"), content);
       },
       false},
      {"printer settings",
       [](const fs::path&) {
         (void)qpos::printer::save_printer_settings({qpos::printer::DeviceConnection{kLong}});
       },
       false},
      {"PIN store",
       [](const fs::path&) {
         (void)qpos::cashiers::set_cashier_pin(
             {"CASHIER-1", kLong, "Cashier", "Cashier", "", "1234"});
       },
       false},
      {"update",
       [](const fs::path& executable) {
         (void)qpos::services::updater::replace_executable(executable, kLong);
       },
       true},
  };
  std::ofstream(executable()) << "the installed program";
  for (const auto& writer : writers) {
    SCOPED_TRACE(writer.name);
    const fs::path folder = writer.beside_executable ? program_folder_.path() : app_.app_dir();
    const auto is_temporary = [&](std::string_view name) {
      return writer.beside_executable
                 ? qpos::services::updater::is_update_temporary(executable(), name)
                 : qpos::is_atomic_write_temporary(name);
    };
    WriterCaughtMidWrite child([&] { writer.write(executable()); });
    ASSERT_TRUE(child.caught());
    const auto temporaries = aged_temporaries(folder, is_temporary);
    ASSERT_EQ(temporaries.size(), 1u);

    // Another process starting now must not take it from under its writer.
    EXPECT_TRUE(qpos::app::remove_leftover_temporaries(executable()).empty());
    EXPECT_TRUE(fs::exists(temporaries.front()));

    child.kill();
    EXPECT_EQ(qpos::app::remove_leftover_temporaries(executable()), temporaries);
    EXPECT_FALSE(fs::exists(temporaries.front()));
  }
  std::ifstream installed(executable());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(installed), {}), "the installed program");
}

TEST_F(Leftovers, OnlyOurNamingInItsOwnFolderIsTouched) {
  // Each of these is an hour old and unlocked, yet none is ours to remove.
  const std::vector<fs::path> kept = {
      app_.app_dir() / ".quorvanta-pos.update-a1B2c3",  // an update's, but not beside the program
      app_.app_dir() / "catalog.db-journal",
      app_.app_dir() / ".cashier_auth.json.tmp",
      program_folder_.path() /
          ".printer_settings.json.123.tmp",  // a store's, not beside the stores
      program_folder_.path() / ".other-program.update-a1B2c3",
      program_folder_.path() / ".quorvanta-pos.update-a1B2c",
      program_folder_.path() / ".quorvanta-pos.update-a1B2c3.bak",
  };
  const std::vector<fs::path> removed = {
      app_.app_dir() / ".cashier_auth.json.88.tmp",
      program_folder_.path() / ".quorvanta-pos.update-a1B2c3",
  };
  for (const auto& path : kept) std::ofstream(path) << "x";
  for (const auto& path : removed) std::ofstream(path) << "x";
  aged_temporaries(app_.app_dir(), [](std::string_view) { return true; });
  aged_temporaries(program_folder_.path(), [](std::string_view) { return true; });

  EXPECT_EQ(qpos::app::remove_leftover_temporaries(executable()), removed);
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;

  // Without a known program path only the application-data folder is cleaned.
  std::ofstream(removed.back()) << "x";
  aged_temporaries(program_folder_.path(), [](std::string_view) { return true; });
  EXPECT_TRUE(qpos::app::remove_leftover_temporaries({}).empty());
  EXPECT_TRUE(fs::exists(removed.back()));
}

}  // namespace
