#pragma once
// An in-memory update service: answers each build, check and download from a script of results
// (the last one repeats), can hold a download until the test releases it, and records what it
// was asked to build and install.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "update/update_loop.h"

namespace fakes {

class FakeUpdateService final : public quillet::UpdateService {
 public:
  using CheckResult = quillet::Result<std::optional<quillet::UpdateRecord>, quillet::UpdateError>;
  using DownloadResult = quillet::Result<std::string, quillet::UpdateError>;

  quillet::Result<std::shared_ptr<quillet::Updater>, quillet::UpdateError> build(
      const quillet::UpdaterConfig& config) override;
  quillet::Result<void, quillet::UpdateError> install(const quillet::Json& settings,
                                                      const quillet::UpdateRecord& record,
                                                      std::string_view package) override;

  // Scripts, consumed one per call; an empty script answers "no update" / the bytes "package".
  std::deque<std::optional<quillet::UpdateError>> build_results;
  std::deque<CheckResult> check_results;
  std::deque<DownloadResult> download_results;
  std::optional<quillet::UpdateError> install_error;

  // While held, download_and_verify waits until release_download().
  void hold_download();
  void release_download();
  // Blocks until a download is waiting in hold.
  void await_download_started();

  struct Installed {
    quillet::Json settings;
    quillet::UpdateRecord record;
    std::string package;
  };
  std::vector<quillet::UpdaterConfig> builds() const;
  std::vector<Installed> installs() const;

 private:
  friend class FakeUpdater;
  CheckResult next_check();
  DownloadResult next_download();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool hold_ = false;
  bool download_waiting_ = false;
  std::vector<quillet::UpdaterConfig> builds_;
  std::vector<Installed> installs_;
};

quillet::UpdateRecord make_update_record(const std::string& version);

}  // namespace fakes
