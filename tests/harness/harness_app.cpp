/*
 * Builds a windowless application object around the host's real command table, SQL service and
 * shared state, and records what the host emits instead of showing it. make_app parses the
 * configuration, registers the state and lets Backend construct the HarnessApp, then connects the
 * subsystems. After that, handle passes page messages to the command handler, while open_file
 * swaps the active database directly. One mutex guards the user and the event list, since commands
 * may run on pool threads.
 */
#include "harness_app.h"

#include <fstream>
#include <future>
#include <sstream>

#include "app/commands.h"
#include "app/links.h"
#include "app/shared_state.h"
#include "companion/window_control.h"
#include "data/batches.h"
#include "desktop/tray.h"
#include "platform/services.h"
#include "update/update_loop.h"

namespace harness {

using quillet::Json;

namespace {

class Backend final : public shell::Backend {
 public:
  explicit Backend(const Options& options) : options_(options) {}
  quillet::Result<std::shared_ptr<shell::App>> build(shell::BuildSpec spec) override {
    // Taken out before the spec is moved into the constructor, because the hook needs the finished
    // app as its argument.
    auto prepare = std::move(spec.prepare);
    auto app = std::make_shared<HarnessApp>(std::move(spec), options_);
    if (prepare) prepare(*app);
    return std::shared_ptr<shell::App>(std::move(app));
  }
  int run(shell::App&, const shell::RunEventHook&) override { return 0; }

 private:
  // A reference is enough: the Backend lives only inside make_app, whose own options outlive it,
  // and HarnessApp keeps a copy.
  const Options& options_;
};

std::string read_config() {
  std::ifstream in(QUILLET_SOURCE_DIR "/config/tavrin.conf.json");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

HarnessApp::HarnessApp(shell::BuildSpec spec, const Options& options)
    : handler(spec.command_handler), options_(options), user_(options.user) {
  config_ = std::move(spec.config);
  services_ = std::make_shared<platform::Services>();
  services_->clock = std::make_shared<quillet::SystemClock>();
  runtime_ =
      options.inline_runtime ? shell::make_inline_runtime() : shell::make_thread_pool_runtime(4, 2);
}

std::shared_ptr<HarnessApp> make_app(Options options) {
  auto config = shell::parse_app_config(read_config());
  if (!config.ok()) {
    std::fprintf(stderr, "harness: the configuration does not parse: %s\n",
                 config.error().text.c_str());
    std::abort();
  }
  auto active = std::make_shared<quillet::ActiveDatabase>();
  // Made absolute first, since a bare "focus.db" has an empty parent path; started in /tmp/x it
  // gives /tmp/x.
  auto folder = std::filesystem::absolute(options.db_file).parent_path();
  active->data_dir = [folder](shell::App&) -> quillet::Result<std::filesystem::path> {
    return folder;
  };
  // Asks the app on every call, so a later set_user takes effect without a rebuild. The cast holds
  // because Backend builds nothing but a HarnessApp.
  active->current_user = [](shell::App& app) -> std::optional<quillet::SignedInUser> {
    auto user = static_cast<HarnessApp&>(app).user();
    if (!user) return std::nullopt;
    return quillet::SignedInUser{*user};
  };

  shell::Builder builder;
  builder.service(quillet::make_sql_service());
  quillet::SharedState shared;
  shared.database = active;
  builder.register_state(
      [shared](shell::StateRegistry& r) { quillet::register_shared_state(r, shared); });
  builder.invoke_handler(quillet::dispatch_command);
  Backend backend(options);
  auto built = builder.build(backend, std::move(config.value()), nullptr, {});
  if (!built.ok()) {
    std::fprintf(stderr, "harness: %s\n", built.error().text.c_str());
    std::abort();
  }
  // The owner of the user's data hears the claim and the close, as in the application.
  quillet::connect_subsystems(*built.value(), std::make_shared<quillet::UserDataOwner>());
  return std::static_pointer_cast<HarnessApp>(built.value());
}

quillet::Status HarnessApp::emit(std::string_view event, const Json& payload) {
  std::lock_guard lock(mutex_);
  // "*" stands where emit_to records a window label, so a broadcast reads ["*", event, payload].
  events_.push_back(Json::array({"*", event, payload}));
  return {};
}

quillet::Status HarnessApp::emit_to(std::string_view label, std::string_view event,
                                    const Json& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back(Json::array({label, event, payload}));
  return {};
}

void HarnessApp::handle(std::string_view message, shell::Responder responder) {
  shell::Router router(*this, handler);
  router.handle("main", message, std::move(responder));
}

void HarnessApp::set_user(std::optional<std::string> user) {
  std::lock_guard lock(mutex_);
  user_ = std::move(user);
}

std::optional<std::string> HarnessApp::user() {
  std::lock_guard lock(mutex_);
  return user_;
}

quillet::Status HarnessApp::open_file() {
  quillet::sql::PoolOptions o;
  o.connect.path = options_.db_file.string();
  o.connect.create = true;
  o.connect.restrict_attach = true;
  o.clock = services_->clock;
  // Created before the lock is taken: if this fails, the active database stays as it was.
  auto pool = quillet::sql::Pool::create(std::move(o));
  if (!pool.ok()) return quillet::fail(pool.error());
  auto active = state_of<quillet::ActiveDatabase>();
  std::string owner = user().value_or("");
  // The reading thread is no runtime worker: it may wait for its turn at the lock.
  std::promise<void> published;
  // The callback captures locals by reference, so this function must not return before it has run;
  // the wait below ensures that.
  active->lock.lock(runtime(), [&](quillet::AsyncLock::Held) {
    quillet::sql_registry(*this)->publish(quillet::kActiveDbAlias, pool.value());
    auto old = std::exchange(active->entry, quillet::ActiveDatabaseEntry{owner, "", pool.value()});
    // Closed last, once both the registry and the entry already point at the new pool.
    if (old && old->pool != pool.value()) old->pool->close();
    published.set_value();
  });
  published.get_future().wait();
  return {};
}

Json HarnessApp::state_json() {
  Json out = Json::object();
  out["gateOpen"] = state_of<quillet::TrayGate>()->open.load();
  out["domainOpen"] = state_of<quillet::ZukiWindowState>()->domain_open.load();
  // Taken only for the events, so the flags above may be slightly older than the list. The list is
  // copied, not drained: each call returns everything since the start.
  std::lock_guard lock(mutex_);
  out["events"] = events_;
  return out;
}

}  // namespace harness
