/*
 * Carries a command's one answer to its sink, and packs what a Builder holds into the BuildSpec a
 * backend builds from. The first resolve or reject takes the sink; later ones do nothing.
 */
#include "shell/app.h"

namespace shell {

struct Responder::Shared {
  std::mutex mutex;
  Sink sink;
  bool answered = false;
};

Responder::Responder(Sink sink) : shared_(std::make_shared<Shared>()) {
  shared_->sink = std::move(sink);
}

Responder::Responder(Responder&& other) noexcept : shared_(std::move(other.shared_)) {}

// Rejects an unanswered command so that its sink still hears an end. A moved-from Responder has no
// shared_ and stays silent.
Responder::~Responder() {
  if (shared_ && !answered()) reject("the command ended without an answer");
}

void Responder::resolve(Json value) {
  if (!shared_) return;  // moved away: the new holder answers
  Sink sink;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->answered) return;
    shared_->answered = true;
    // Taken under the lock but called after it is released, so the sink may call answered()
    // without deadlocking on this mutex.
    sink = std::move(shared_->sink);
  }
  // The error code merely fills the argument here; true marks success.
  if (sink) sink(true, std::move(value), quillet::ErrorCode::Failed);
}

void Responder::reject(std::string error_text, quillet::ErrorCode code) {
  if (!shared_) return;
  Sink sink;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->answered) return;
    shared_->answered = true;
    sink = std::move(shared_->sink);
  }
  if (sink) sink(false, Json(std::move(error_text)), code);
}

bool Responder::answered() const {
  // A moved-from Responder counts as answered, as it can no longer answer.
  if (!shared_) return true;
  std::lock_guard lock(shared_->mutex);
  return shared_->answered;
}

quillet::Result<std::shared_ptr<App>> Builder::build(Backend& backend, AppConfig config,
                                                     std::shared_ptr<platform::Services> platform,
                                                     std::vector<std::string> args) {
  BuildSpec spec;
  spec.config = std::move(config);
  spec.platform = std::move(platform);
  // Captures the Builder by pointer, so it must still exist whenever prepare runs.
  spec.prepare = [this](App& a) {
    for (auto& [type, svc] : services_) register_service(a, type, svc);
    for (auto& reg : state_) reg(a.state_);
  };
  spec.command_handler = handler_;
  spec.setup = setup_;
  spec.after_first_paint = after_first_paint_;
  spec.window_event = window_event_;
  spec.args = std::move(args);
  return backend.build(std::move(spec));
}

void Builder::register_service(App& app, std::type_index type, std::shared_ptr<void> svc) {
  app.services_.emplace(type, std::move(svc));
  app.service_order_.push_back(type);
}

}  // namespace shell
