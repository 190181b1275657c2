/*
 * Plays an update server and installer from scripted results. build() hands out an updater that
 * only forwards to the service, so checks and downloads from every updater draw on the same
 * scripts. Each script drops its front entry per call until one is left, which then repeats. One
 * mutex and condition variable also let a test park a download midway.
 */
#include "support/fake_update_service.h"

namespace fakes {

using quillet::UpdateError;
using quillet::UpdateRecord;

// Keeps a plain reference, so the service must outlive each updater it built. It has to stay
// directly in this namespace, since the service's friend declaration names it there to open
// next_check() and next_download().
class FakeUpdater final : public quillet::Updater {
 public:
  explicit FakeUpdater(FakeUpdateService& service) : service_(service) {}
  quillet::Result<std::optional<UpdateRecord>, UpdateError> check() override {
    return service_.next_check();
  }
  quillet::Result<std::string, UpdateError> download_and_verify(const UpdateRecord&) override {
    return service_.next_download();
  }

 private:
  FakeUpdateService& service_;
};

quillet::Result<std::shared_ptr<quillet::Updater>, UpdateError> FakeUpdateService::build(
    const quillet::UpdaterConfig& config) {
  std::lock_guard lock(mutex_);
  builds_.push_back(config);
  if (!build_results.empty()) {
    // An empty entry means the build succeeds. With the script {error, nullopt} the first build
    // fails, and the second and later ones work.
    auto r = build_results.front();
    if (build_results.size() > 1) build_results.pop_front();
    if (r) return quillet::fail(*r);
  }
  return std::shared_ptr<quillet::Updater>(std::make_shared<FakeUpdater>(*this));
}

FakeUpdateService::CheckResult FakeUpdateService::next_check() {
  std::lock_guard lock(mutex_);
  if (check_results.empty()) return std::optional<UpdateRecord>{};
  auto r = check_results.front();
  if (check_results.size() > 1) check_results.pop_front();
  return r;
}

FakeUpdateService::DownloadResult FakeUpdateService::next_download() {
  std::unique_lock lock(mutex_);
  // Set even when nothing is held, but then the wait returns without giving up the mutex and the
  // flag is cleared again, so await_download_started() sees it only during a real hold.
  download_waiting_ = true;
  cv_.notify_all();
  cv_.wait(lock, [&] { return !hold_; });
  download_waiting_ = false;
  // The result is picked after the hold ends, not when the download begins.
  if (download_results.empty()) return std::string("package");
  auto r = download_results.front();
  if (download_results.size() > 1) download_results.pop_front();
  return r;
}

quillet::Result<void, UpdateError> FakeUpdateService::install(const quillet::Json& settings,
                                                              const UpdateRecord& record,
                                                              std::string_view package) {
  std::lock_guard lock(mutex_);
  // Recorded before the error check, so failed installs appear in installs() too. The package is
  // copied because the view does not own its bytes.
  installs_.push_back({settings, record, std::string(package)});
  if (install_error) return quillet::fail(*install_error);
  return {};
}

void FakeUpdateService::hold_download() {
  std::lock_guard lock(mutex_);
  hold_ = true;
}

void FakeUpdateService::release_download() {
  {
    std::lock_guard lock(mutex_);
    hold_ = false;
  }
  // Wakes all, since downloads and await_download_started() share this condition variable.
  cv_.notify_all();
}

void FakeUpdateService::await_download_started() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return download_waiting_; });
}

std::vector<quillet::UpdaterConfig> FakeUpdateService::builds() const {
  std::lock_guard lock(mutex_);
  return builds_;
}

std::vector<FakeUpdateService::Installed> FakeUpdateService::installs() const {
  std::lock_guard lock(mutex_);
  return installs_;
}

UpdateRecord make_update_record(const std::string& version) {
  UpdateRecord r;
  r.version = version;
  r.notes = "notes";
  r.date = "2026-05-01T12:00:00Z";
  r.url = "https://updates.example/p.run";
  r.signature = "c2ln";
  return r;
}

}  // namespace fakes
