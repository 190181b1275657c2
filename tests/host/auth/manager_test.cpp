// The authentication state machine against the development account service (a real TLS
// service on 127.0.0.1), a fake credential store, a fake clock and the development browser.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <thread>

#include "auth/manager.h"
#include "support/dev_services.h"
#include "support/fake_browser_opener.h"
#include "support/fake_credential_store.h"
#include "support/thread_runtime.h"
#include "util/encoding.h"

namespace {

using namespace quillet;
using namespace quillet::auth;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Kind = platform::CredentialError::Kind;

// Drives AuthManager through sign-in, start-up, refresh and sign-out, and checks the states it
// announces, what the credential store holds and which requests reached the service. A test
// arranges trouble in the service, the store, the browser or the HTTP client, starts a step on the
// manager and compares the text of StateLog. Where timing matters, it first waits until a task
// sleeps on the fake clock or the service holds its request, and then advances the clock or
// releases the answer. One service process serves the whole suite, so its state is reset before
// each test.
const std::string kInstallationId = "0d6c4a4e-8b7e-4f55-a5b1-1f0c2f3e4d5a";
const std::string kUserId = "3f2b8c1e-5d4a-4e8b-9c7d-1a2b3c4d5e6f";

// Writes states as one line for comparison, such as "signing_in,auth_error(timeout)"; the error
// code stands in brackets when there is one.
std::string names(const std::vector<AuthState>& states) {
  std::string out;
  for (const auto& s : states) {
    if (!out.empty()) out += ",";
    out += auth_status_name(s.status);
    if (s.error) out += "(" + *s.error + ")";
  }
  return out;
}

// Every announced state, in order; tests wait on it instead of sleeping.
class StateLog {
 public:
  // Runs on whichever thread the manager announces from, so the list is changed under the lock and
  // waiting tests are woken.
  void push(const AuthState& s) {
    std::lock_guard lock(mutex_);
    states_.push_back(s);
    cv_.notify_all();
  }
  std::vector<AuthState> all() const {
    std::lock_guard lock(mutex_);
    return states_;
  }
  std::string text() const { return names(all()); }
  // Waits until a state with `status` has been announced at or after position `from`.
  bool wait_for(AuthStatus status, std::size_t from = 0) {
    // from skips older entries with the same status. After signed_out,signing_in a test waits for
    // signed_out from position 2, because position 0 would match at once. The 30 s are real time
    // and bound a failing test; they have nothing to do with the fake clock.
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 30s, [&] {
      for (std::size_t i = from; i < states_.size(); ++i) {
        if (states_[i].status == status) return true;
      }
      return false;
    });
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return states_.size();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    states_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<AuthState> states_;
};

// Polls an outside process (the development service) until `done`; never longer than 30 s.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    // A real sleep, because the service runs in another process and does not follow the fake
    // clock.
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// True for ECONNREFUSED alone, which is what a port without a listener answers; other failures
// count as not refused. On an open port the probe makes a real connection, which the server sees
// as a client that sends nothing.
bool port_refuses(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // errno is read before close(), which may overwrite it.
  bool refused =
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
  ::close(fd);
  return refused;
}

// Reads the port out of the percent-encoded redirect_uri. stoi stops at the first character that
// is no digit, so "49152%2Fcallback" gives 49152. Returns 0 when the marker is missing.
std::uint16_t loopback_port_of(const std::string& start_url) {
  const std::string marker = "redirect_uri=http%3A%2F%2F127.0.0.1%3A";
  auto at = start_url.find(marker);
  if (at == std::string::npos) return 0;
  return static_cast<std::uint16_t>(std::stoi(start_url.substr(at + marker.size())));
}

// The real client, except for the requests `refuse` answers an error for (as a computer whose
// clock is far off sees the service: its certificate refused for its dates).
class InterceptingHttp final : public HttpClient {
 public:
  using Refuse = std::function<std::optional<HttpError>(const HttpRequest&)>;
  // Holds a pointer to the test's function, not a copy, so a case can change the refusal after the
  // manager has been built. The function must outlive this client.
  InterceptingHttp(std::shared_ptr<HttpClient> inner, const Refuse* refuse)
      : inner_(std::move(inner)), refuse_(refuse) {}
  Result<HttpResponse, HttpError> send(const HttpRequest& request) override {
    // An empty function lets requests through, and so does a nullopt answer for a single request.
    if (*refuse_) {
      if (auto error = (*refuse_)(request)) return fail(*error);
    }
    return inner_->send(request);
  }

 private:
  std::shared_ptr<HttpClient> inner_;
  const Refuse* refuse_;
};

// Refuses requests to `path` as curl does when the certificate is outside its dates.
InterceptingHttp::Refuse certificate_dates_refused(std::string path) {
  // path is captured by value, since the function returned outlives this call.
  return [path](const HttpRequest& request) -> std::optional<HttpError> {
    // Compares the end of the URL, so the origin and port do not matter. The length check comes
    // first because the subtraction after it would wrap around for a shorter URL.
    if (request.url.size() < path.size() ||
        request.url.compare(request.url.size() - path.size(), path.size(), path) != 0)
      return std::nullopt;
    return HttpError{HttpError::Kind::Tls, "SSL peer certificate or SSH remote key was not OK",
                     true};
  };
}

std::string iso_utc(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
  return buf;
}

// Owns what a manager needs and has to outlast the manager's tasks. Fields that worker threads
// reach through this, such as log_, refuse_ and disk_full_, are declared after runtime_ and would
// be destroyed before it, so TearDown ends the runtime itself.
class AuthFlow : public ::testing::Test {
 protected:
  // Starts one service for the whole suite. If a tool is missing, nothing is started, service_
  // stays null and dir_ stays empty; SetUp then skips each test, and both tear-down methods have
  // to cope with that.
  static void SetUpTestSuite() {
    missing_ = fakes::missing_dev_tools();
    if (!missing_.empty()) return;
    dir_ = fs::temp_directory_path() / ("quillet-auth-" + uuid_v4());
    fs::create_directories(dir_);
    service_ = new fakes::DevAccountService(dir_.string());
  }
  static void TearDownTestSuite() {
    // The service goes first, as it was given the directory that is removed next. Deleting a null
    // pointer after a skipped suite does nothing.
    delete service_;
    service_ = nullptr;
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void SetUp() override {
    // gtest still runs TearDown after a skip in SetUp, which is why TearDown checks service_ for
    // null.
    if (!missing_.empty()) GTEST_SKIP() << "the development account service needs " << missing_;
    ASSERT_TRUE(service_->ok()) << "the development account service did not start";
    service_->reset();
    key_.emplace(platform::CredentialStore::make_key("app.tavrinapp.desktop/" + service_->origin,
                                                     "tavrin", "refresh-session")
                     .value());
    // The hook may run on a worker thread, hence the lock. The browser takes the value of steps_
    // at the moment it is opened, so a test sets steps_ before it begins a sign-in. A uuid in the
    // log name keeps several browsers of one test apart.
    browser_->on_open([this](const std::string& url) {
      std::lock_guard lock(browsers_mutex_);
      auto log = (dir_ / ("browser-" + uuid_v4() + ".log")).string();
      browsers_.push_back(std::make_unique<fakes::DevBrowser>(url, steps_, log, service_->ca_file));
    });
  }

  // The order matters: managers are told to stop, then requests the service still holds are let go
  // so that threads waiting for them can return, and then the runtime ends while the fields its
  // tasks use still exist.
  void TearDown() override {
    for (auto& m : managers_) m->shutdown();
    if (service_) service_->control("POST", "/release");
    runtime_.reset();
  }

  // Wires a real AuthManager to the real HTTP client and to fakes for the store, the browser, the
  // clock and the runtime. The callbacks capture this, so the manager's tasks must not run past
  // TearDown. The pointer kept in managers_ lets TearDown shut down managers that a test left
  // running.
  std::shared_ptr<AuthManager> make_manager() {
    AuthManagerConfig config;
    config.api_origin = service_->origin;
    HttpSettings http;
    http.extra_ca_file = service_->ca_file;
    config.agent =
        AccountAgent{std::make_shared<InterceptingHttp>(make_curl_http_client(http), &refuse_),
                     "Tavrin-desktop/0.1.1"};
    config.device = DeviceInfo{"test-host", "Debian GNU/Linux 12 (bookworm)", "0.1.1"};
    config.installation_id = kInstallationId;
    config.disk_full = [this] { return disk_full_.load(); };
    config.credentials = store_;
    config.browser = browser_;
    config.clock = clock_;
    config.spawn = [this](std::function<void()> t) { runtime_->spawn(std::move(t)); };
    config.spawn_blocking = [this](std::function<void()> t) {
      runtime_->spawn_blocking(std::move(t));
    };
    config.listener = [this](const AuthState& s) { log_.push(s); };
    auto m = std::make_shared<AuthManager>(std::move(config), *key_);
    managers_.push_back(m);
    return m;
  }

  // A manager that found no stored session, as the keeper leaves it.
  std::shared_ptr<AuthManager> signed_out_manager() {
    auto m = make_manager();
    m->set_auth_state(AuthState{AuthStatus::SignedOut, std::nullopt, std::nullopt});
    return m;
  }

  // Starts the keeper loop and waits until its start-up is over and it sleeps.
  void start_keeper(const std::shared_ptr<AuthManager>& m) {
    runtime_->spawn([m] { m->session_keeper_loop(); });
    // Counts the keeper's sleep as the one waiter. This works when nothing else waits on the
    // clock, so an earlier keeper must have ended before a new one is started.
    clock_->await_waiters(1);
  }

  // Runs a browser sign-in to its end and answers the final state.
  AuthState sign_in(const std::shared_ptr<AuthManager>& m, const std::string& steps = "follow") {
    steps_ = steps;
    std::size_t from = log_.size();
    EXPECT_TRUE(m->begin_sign_in().ok());
    // Two new entries are needed, signing_in and the end. With one state logged before, from is 1
    // and the wait ends at size 3 or more, once the last state is no longer signing_in. Looking at
    // the last state alone could match the one from before the sign-in.
    EXPECT_TRUE(eventually([&] {
      auto s = log_.all();
      return s.size() > from + 1 && s.back().status != AuthStatus::SigningIn;
    })) << log_.text();
    return m->current_auth_state();
  }

  std::shared_ptr<AuthManager> signed_in_manager() {
    auto m = signed_out_manager();
    EXPECT_EQ(sign_in(m).status, AuthStatus::SignedIn) << log_.text();
    return m;
  }

  // The lock covers the lookup and not the wait, so that a browser opened meanwhile is not held
  // up. An index without a browser gives an empty log.
  std::vector<Json> browser_log(std::size_t index = 0) {
    std::unique_ptr<fakes::DevBrowser>* b = nullptr;
    {
      std::lock_guard lock(browsers_mutex_);
      if (index >= browsers_.size()) return {};
      b = &browsers_[index];
    }
    return (*b)->wait();
  }

  // Gives nullopt both when there is no entry and when the entry does not decode, so tests that
  // must tell these apart use peek().
  std::optional<StoredSession> stored() const {
    auto text = store_->peek(*key_);
    return text ? decode_stored_session(*text) : std::nullopt;
  }

  std::size_t requests_to(const std::string& path) { return service_->requests(path).size(); }
  // A count of 1 tells a test that the service has received a request and is holding back the
  // answer, a fixed point at which to place a cancel or a sign-out.
  std::size_t held() { return service_->control("GET", "/held").value("held", 0); }

  static inline std::string missing_;
  static inline fs::path dir_;
  static inline fakes::DevAccountService* service_ = nullptr;

  // Starts at the real time, because the service runs by the real clock and its Date and expiry
  // times are compared with this one.
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(std::chrono::system_clock::now());
  std::shared_ptr<fakes::FakeCredentialStore> store_ =
      std::make_shared<fakes::FakeCredentialStore>();
  std::shared_ptr<fakes::FakeBrowserOpener> browser_ = std::make_shared<fakes::FakeBrowserOpener>();
  std::unique_ptr<fakes::ThreadRuntime> runtime_ = std::make_unique<fakes::ThreadRuntime>();
  std::optional<platform::CredentialKey> key_;
  std::vector<std::shared_ptr<AuthManager>> managers_;
  StateLog log_;
  std::string steps_ = "follow";
  InterceptingHttp::Refuse refuse_;
  std::atomic<bool> disk_full_{false};  // the disk of the user's files, as the manager asks
  std::mutex browsers_mutex_;
  std::vector<std::unique_ptr<fakes::DevBrowser>> browsers_;
};

// ---- browser sign-in ------------------------------------------------------------------------

TEST_F(AuthFlow, SignInThroughTheBrowserStoresTheSessionAndSignsIn) {
  auto m = make_manager();
  start_keeper(m);
  EXPECT_EQ(log_.text(), "signed_out");

  AuthState final_state = sign_in(m, "follow,replay");
  EXPECT_EQ(log_.text(), "signed_out,signing_in,signed_in");
  EXPECT_EQ(auth_state_json(final_state).dump(),
            R"({"state":"signed_in","user":{"id":")" + kUserId +
                R"(","email":"dev.user@example.com","displayName":"Dev User"},"error":null})");
  EXPECT_TRUE(m->valid_access_token());

  auto session = stored();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->user_id, kUserId);
  EXPECT_EQ(session->refresh_token.substr(0, 4), QUILLET_REFRESH_TOKEN_PREFIX);
  // The service's sessions last 30 days; asking for a day less leaves room for the time the
  // sign-in itself takes.
  EXPECT_GT(session->refresh_expires_at, unix_seconds(clock_->wall_now()) + 29 * 86400);

  // The service checked the request byte for byte; here only what it cannot see on its own.
  auto exchange = service_->requests("/v1/auth/token");
  ASSERT_EQ(exchange.size(), 1u);
  EXPECT_EQ(exchange[0]["headers"].value("user-agent", ""), "Tavrin-desktop/0.1.1");
  EXPECT_FALSE(exchange[0]["headers"].contains("authorization"));
  auto body = Json::parse(exchange[0]["body"].get<std::string>());
  EXPECT_EQ(body["installation_id"], kInstallationId);
  EXPECT_EQ(body["device_name"], "test-host");
  EXPECT_EQ(body["code_verifier"].get<std::string>().size(), 43u);

  auto log = browser_log();
  // Two entries come from follow, the service's redirect and the loopback page, and the third
  // comes from replay.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["status"], 302);
  EXPECT_EQ(log[1]["status"], 200);
  EXPECT_EQ(log[1]["body"],
            "<!doctype html><meta charset=utf-8><title>Tavrin</title><p>You can close this tab and "
            "return to Tavrin.</p>");
  // A second callback finds the port closed (or closing under it) and changes nothing.
  EXPECT_FALSE(log[2].contains("status"));
  EXPECT_TRUE(log[2].value("error", "") == "ECONNREFUSED" ||
              log[2].value("error", "") == "ECONNRESET")
      << log[2];
  EXPECT_EQ(log_.text(), "signed_out,signing_in,signed_in");
}

TEST_F(AuthFlow, StrayRequestsOnTheLoopbackPortGetTheirPagesAndTheSignInGoesOn) {
  auto m = signed_out_manager();
  EXPECT_EQ(sign_in(m, "favicon,post,wrong-state,duplicate-state,oversize,follow").status,
            AuthStatus::SignedIn);
  std::vector<int> statuses;
  for (const auto& entry : browser_log()) statuses.push_back(entry.value("status", 0));
  // The first 302 is the service's redirect; the rest are the loopback answers in the order of the
  // steps, with 200 for follow.
  EXPECT_EQ(statuses, (std::vector<int>{302, 404, 405, 400, 400, 400, 200}));
  EXPECT_EQ(requests_to("/v1/auth/token"), 1u);
}

TEST_F(AuthFlow, CancelWhileTheBrowserIsOpenSignsOutWithoutAnErrorAndClosesThePort) {
  auto m = signed_out_manager();
  // The browser opens and does nothing, so the sign-in stays waiting for its callback.
  steps_ = "none";
  ASSERT_TRUE(m->begin_sign_in().ok());
  clock_->await_waiters(1);  // the sign-in's deadline: the task is waiting for the browser
  std::uint16_t port = loopback_port_of(browser_->opened().at(0));
  ASSERT_NE(port, 0);
  EXPECT_FALSE(port_refuses(port));

  m->cancel_sign_in();
  ASSERT_TRUE(log_.wait_for(AuthStatus::SignedOut, 2));
  EXPECT_EQ(log_.text(), "signed_out,signing_in,signed_out");
  EXPECT_TRUE(port_refuses(port));
  EXPECT_FALSE(stored());
}

TEST_F(AuthFlow, ACancelAfterTheCallbackArrivedDoesNotStopTheSignIn) {
  auto m = signed_out_manager();
  service_->fail("token", "hold");
  steps_ = "follow";
  ASSERT_TRUE(m->begin_sign_in().ok());
  // A held token request proves that the callback has been taken and the wait for the browser is
  // over, so the cancel below comes too late to stop anything.
  ASSERT_TRUE(eventually([&] { return held() == 1; }));
  m->cancel_sign_in();
  service_->control("POST", "/release");
  ASSERT_TRUE(log_.wait_for(AuthStatus::SignedIn));
  EXPECT_EQ(log_.text(), "signed_out,signing_in,signed_in");
}

TEST_F(AuthFlow, WithoutACallbackTheSignInTimesOutAtTheDeadline) {
  auto m = signed_out_manager();
  steps_ = "none";
  ASSERT_TRUE(m->begin_sign_in().ok());
  clock_->await_waiters(1);
  std::uint16_t port = loopback_port_of(browser_->opened().at(0));
  clock_->advance(299s);
  EXPECT_EQ(m->current_auth_state().status, AuthStatus::SigningIn);
  clock_->advance(1s);
  ASSERT_TRUE(log_.wait_for(AuthStatus::AuthError));
  EXPECT_EQ(log_.text(), "signed_out,signing_in,auth_error(timeout)");
  EXPECT_TRUE(port_refuses(port));
}

TEST_F(AuthFlow, FailuresEndTheSignInWithTheirCodesAndInstallNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* code;
  };
  const std::string user = R"("user":{"id":")" + kUserId + R"("})";
  // A complete token answer but for the user object, so the case that sends it fails on the
  // missing user and nothing else.
  const std::string tokens =
      R"("token_type":"Bearer","access_token":"a","expires_in":60,"refresh_token":")" +
      std::string(QUILLET_REFRESH_TOKEN_PREFIX) +
      R"(x","refresh_expires_at":"2030-01-01T00:00:00Z")";
  // An answer that arrives but cannot be used gives server_error, while an oversized or dropped
  // one gives network. A 401 gives verification_failed, and a certificate refused on its dates
  // gives clock, since the computer's time is then the likely cause.
  const Case cases[] = {
      {"callback access_denied",
       [] {
         service_->control("POST", "/sign-in-error", {{"error", "access_denied"}});
       },
       "access_denied"},
      {"callback verification_failed",
       [] {
         service_->control("POST", "/sign-in-error", {{"error", "verification_failed"}});
       },
       "verification_failed"},
      {"callback ACCESS_DENIED",
       [] {
         // Error names are compared with their case, so this one is unknown and falls to
         // server_error.
         service_->control("POST", "/sign-in-error", {{"error", "ACCESS_DENIED"}});
       },
       "server_error"},
      {"exchange 401",
       [] {
         service_->fail("token", "status", {{"status", 401}});
       },
       "verification_failed"},
      {"exchange 500",
       [] {
         service_->fail("token", "status", {{"status", 500}});
       },
       "server_error"},
      {"exchange redirect",
       [] {
         service_->fail("token", "status", {{"status", 302}, {"headers", {{"Location", "/x"}}}});
       },
       "server_error"},
      {"exchange malformed", [] { service_->fail("token", "malformed"); }, "server_error"},
      {"exchange without user",
       [&] {
         service_->fail("token", "status", {{"status", 200}, {"body", "{" + tokens + "}"}});
       },
       "server_error"},
      {"exchange oversized", [] { service_->fail("token", "oversize"); }, "network"},
      {"exchange connection dropped", [] { service_->fail("token", "drop"); }, "network"},
      {"exchange refused on the certificate's dates",
       [this] { refuse_ = certificate_dates_refused("/v1/auth/token"); }, "clock"},
      {"account id not a UUID",
       [] {
         service_->control("POST", "/user", {{"id", "user-17"}});
       },
       "server_error"},
      {"account id in upper case",
       [] {
         // The same id as kUserId in upper case: a valid UUID in another spelling is refused too.
         service_->control("POST", "/user", {{"id", "3F2B8C1E-5D4A-4E8B-9C7D-1A2B3C4D5E6F"}});
       },
       "server_error"},
      {"store refuses the write", [this] { store_->fail_writes(Kind::Failed, 1); }, "storage"},
      {"store unavailable", [this] { store_->fail_writes(Kind::Unavailable, 1); }, "storage"},
      {"store refuses the write on a full disk",
       [this] {
         // The same failed write as in the storage case above; the disk_full answer alone changes
         // the code.
         store_->fail_writes(Kind::Failed, 1);
         disk_full_ = true;
       },
       "disk_full"},
      {"browser cannot start", [this] { browser_->fail_with("no browser"); }, "browser"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_->reset();
    store_->clear_failures();
    browser_->fail_with(std::nullopt);
    refuse_ = nullptr;
    disk_full_ = false;
    // A marker that is no valid session. Finding it unchanged afterwards shows that a failed
    // sign-in neither overwrote nor deleted the entry.
    store_->put(*key_, "whatever was there before");
    c.arrange();
    auto m = signed_out_manager();
    // Taken after signed_out has been announced, so the slice below holds the sign-in's own
    // states.
    std::size_t from = log_.size();
    AuthState final_state = sign_in(m);
    EXPECT_EQ(names({final_state}), std::string("auth_error(") + c.code + ")");
    auto after = log_.all();
    EXPECT_EQ(names(std::vector<AuthState>(after.begin() + static_cast<long>(from), after.end())),
              std::string("signing_in,auth_error(") + c.code + ")");
    EXPECT_FALSE(m->valid_access_token());
    EXPECT_EQ(store_->peek(*key_), "whatever was there before");
    m->shutdown();
  }
}

TEST_F(AuthFlow, ASessionTheStoreCannotHoldFailsAsStorageInsteadOfBeingCut) {
  // The stored text of a session whose refresh token has `n` bytes.
  auto stored_size = [](std::size_t n) {
    // 1893456000 is 2030-01-01T00:00:00Z, the expiry sent below. The two optional fields are empty
    // here and missing from the answer, so this text has the same length as the one the manager
    // will store.
    StoredSession s{1, std::string(n, 't'), 1893456000, kUserId, std::nullopt, std::nullopt};
    return encode_stored_session(s).value().size();
  };
  // A t takes one byte in the stored text, so the room left for the token is the limit less the
  // size with an empty token.
  const std::size_t fits = platform::CredentialStore::kMaxSecretBytes - stored_size(0);
  for (std::size_t extra : {0, 1}) {
    SCOPED_TRACE(extra);
    // The 4 is the length of the prefix, so the token has fits bytes in the first round and fits +
    // 1 in the second.
    std::string token =
        std::string(QUILLET_REFRESH_TOKEN_PREFIX) + std::string(fits + extra - 4, 'x');
    service_->reset();
    service_->fail(
        "token", "status",
        {{"status", 200},
         {"body", R"({"token_type":"Bearer","access_token":"a","expires_in":60,"refresh_token":")" +
                      token + R"(","refresh_expires_at":"2030-01-01T00:00:00Z","user":{"id":")" +
                      kUserId + R"("}})"}});
    auto m = signed_out_manager();
    AuthState final_state = sign_in(m);
    if (extra == 0) {
      EXPECT_EQ(final_state.status, AuthStatus::SignedIn);
      EXPECT_EQ(store_->peek(*key_)->size(), platform::CredentialStore::kMaxSecretBytes);
      EXPECT_EQ(stored()->refresh_token, token);
    } else {
      EXPECT_EQ(names({final_state}), "auth_error(storage)");
      // The second round finds the session of the first, whose token was one byte shorter. The
      // store is left alone between the rounds for this, so their order matters.
      EXPECT_EQ(stored()->refresh_token.size(), token.size() - 1);  // the earlier session, whole
    }
    m->shutdown();
  }
}

TEST_F(AuthFlow, SignInIsRefusedOutsideSignedOutAndAuthError) {
  struct Case {
    AuthStatus status;
    const char* refusal;  // nullptr: accepted
  };
  const Case cases[] = {
      {AuthStatus::Checking, "busy"},
      {AuthStatus::SigningOut, "busy"},
      {AuthStatus::SigningIn, "sign_in_in_progress"},
      {AuthStatus::SignedIn, "already_signed_in"},
      {AuthStatus::OfflineAuthenticated, "already_signed_in"},
      {AuthStatus::AuthError, nullptr},
  };
  steps_ = "none";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(auth_status_name(c.status)));
    auto m = make_manager();
    AuthState before{
        c.status, std::nullopt,
        c.status == AuthStatus::AuthError ? std::optional<std::string>("timeout") : std::nullopt};
    // The state is forced, because the check in begin_sign_in is the subject and not the way
    // there. from is taken after it, so an announcement of this state does not count.
    m->set_auth_state(before);
    std::size_t from = log_.size();
    Status st = m->begin_sign_in();
    if (c.refusal) {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().text, c.refusal);
      EXPECT_EQ(m->current_auth_state(), before);
      EXPECT_EQ(log_.size(), from);
    } else {
      ASSERT_TRUE(st.ok());
      EXPECT_EQ(auth_state_json(log_.all().at(from)).dump(),
                R"({"state":"signing_in","user":null,"error":null})");
    }
    m->shutdown();
  }
}

// ---- stored session, keeper and refresh --------------------------------------------------------

TEST_F(AuthFlow, ARestartWithAStoredSessionRefreshesItAndSignsIn) {
  auto first = signed_in_manager();
  std::string first_token = stored()->refresh_token;
  first->shutdown();

  log_.clear();
  auto restarted = make_manager();
  start_keeper(restarted);
  EXPECT_EQ(log_.text(), "signed_in");  // checking equals the initial state and is not announced
  EXPECT_EQ(restarted->current_auth_state().user->id, kUserId);
  EXPECT_TRUE(restarted->valid_access_token());
  EXPECT_NE(stored()->refresh_token, first_token);  // rotated by the refresh and saved
  auto refresh = service_->requests("/v1/auth/refresh");
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0]["body"], R"({"installation_id":")" + kInstallationId +
                                    R"(","refresh_token":")" + first_token + R"("})");
}

TEST_F(AuthFlow, StartUpReadsTheStoreAndDecidesWithoutTheServiceWhenItCan) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* states;
    bool entry_kept;
  };
  // Returns the step instead of doing it, since the store is emptied before arrange runs. text is
  // copied into the step, as the argument is gone by then.
  auto put = [this](const std::string& text) { return [this, text] { store_->put(*key_, text); }; };
  const std::int64_t now = unix_seconds(clock_->wall_now());
  // A well-formed entry with a token the service does not know. What a case changes in it is then
  // the reason for the result.
  auto session = [&](std::int64_t expires, const std::string& extra = "") {
    return R"({"version":1,"refresh_token":"trt_unknown","refresh_expires_at":)" +
           std::to_string(expires) + R"(,"user_id":")" + kUserId + "\"" + extra + "}";
  };
  // An entry that cannot be used is removed and the user is signed out, but a store that could not
  // be read gives an error and keeps its entry, which may still be good.
  const Case cases[] = {
      {"nothing stored", [] {}, "signed_out", false},
      {"version 2",
       put(R"({"version":2,"refresh_token":"t","refresh_expires_at":99999999999,"user_id":"u"})"),
       "signed_out", false},
      {"trailing characters", put(session(now + 3600) + "x"), "signed_out", false},
      {"a key twice",
       put(R"({"version":1,"version":1,"refresh_token":"t","refresh_expires_at":1,"user_id":"u"})"),
       "signed_out", false},
      // The sign-in refuses such ids; a stored one is refused the same way, not signed in.
      {"an account id in upper case",
       put(R"({"version":1,"refresh_token":"trt_unknown","refresh_expires_at":)" +
           std::to_string(now + 3600) + R"(,"user_id":"3F2B8C1E-5D4A-4E8B-9C7D-1A2B3C4D5E6F"})"),
       "signed_out", false},
      {"an account id that is no UUID",
       put(R"({"version":1,"refresh_token":"trt_unknown","refresh_expires_at":)" +
           std::to_string(now + 3600) + R"(,"user_id":"../../u"})"),
       "signed_out", false},
      {"store unreadable",
       [this] {
         store_->fail_reads(Kind::Failed, 1);
         store_->put(*key_, "kept");
       },
       "auth_error(storage)", true},
      {"no keyring",
       [this] {
         store_->fail_reads(Kind::Unavailable, 1);
         store_->put(*key_, "kept");
       },
       "auth_error(storage)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_->reset();
    store_->clear_failures();
    (void)store_->remove(*key_);
    c.arrange();
    log_.clear();
    auto m = make_manager();
    start_keeper(m);
    EXPECT_EQ(log_.text(), c.states);
    EXPECT_EQ(store_->peek(*key_).has_value(), c.entry_kept);
    EXPECT_EQ(requests_to("/v1/auth/refresh"), 0u);
    m->shutdown();
    // The old keeper has to be gone, or its sleep could satisfy await_waiters(1) for the next case
    // before that start-up is over.
    runtime_->wait_until_running_at_most(0);
  }
}

// This computer's clock alone loses no session: a stored session past its lifetime by the clock
// is asked of the service at start, and only the service's refusal deletes it. Its lifetime is
// judged by the service's time where an answer told it, and a clock that looks wrong is said.
TEST_F(AuthFlow, AClockPastTheSessionsLifetimeLeavesTheDecisionToTheService) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* states;
    const char* entry;  // "rotated", "kept" or "deleted"
  };
  // With the service out of reach nothing contradicts the clock, so the user is signed out, but
  // the entry stays. A 500 answer still carries a Date, which is enough to see that the session is
  // alive.
  const Case cases[] = {
      {"the service answers; its Date shows the clock wrong", [] {}, "signed_in(clock)", "rotated"},
      {"the service fails; its Date shows the session alive",
       [] {
         service_->fail("refresh", "status", {{"status", 500}});
       },
       "offline_authenticated(clock)", "kept"},
      {"the certificate is refused on its dates: the clock cannot judge",
       [this] { refuse_ = certificate_dates_refused("/v1/auth/refresh"); },
       "offline_authenticated(clock)", "kept"},
      {"the service is out of reach: signed out by the clock, the session kept",
       [] { service_->control("POST", "/unreachable"); }, "signed_out", "kept"},
      {"the service refuses the session", [] { service_->control("POST", "/revoke-all"); },
       "signed_out", "deleted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_->reset();
    refuse_ = nullptr;
    // The case before left the wall clock 31 days ahead; the new sign-in has to happen at the
    // right time.
    clock_->set_wall(std::chrono::system_clock::now());
    auto first = signed_in_manager();  // a session of 30 days
    first->shutdown();
    runtime_->wait_until_running_at_most(0);
    const std::string token = stored()->refresh_token;
    // One day past the 30 of the session, so by this clock alone it has run out.
    clock_->set_wall(std::chrono::system_clock::now() + 31 * 24h);
    c.arrange();
    log_.clear();
    auto m = make_manager();
    start_keeper(m);
    EXPECT_EQ(log_.text(), c.states);
    // A changed token means that the refresh worked, because the service hands out a new one with
    // it.
    const std::string entry = !stored()                          ? "deleted"
                              : stored()->refresh_token == token ? "kept"
                                                                 : "rotated";
    EXPECT_EQ(entry, c.entry);
    m->shutdown();
    runtime_->wait_until_running_at_most(0);
  }
}

// A stored session that has run out by this computer's clock is still asked of the service.
TEST_F(AuthFlow, ASessionThatRanOutByTheClockIsAskedOfTheServiceAtStart) {
  const std::int64_t now = unix_seconds(clock_->wall_now());
  store_->put(*key_, R"({"version":1,"refresh_token":"trt_unknown","refresh_expires_at":)" +
                         std::to_string(now) + R"(,"user_id":")" + kUserId + R"("})");
  auto m = make_manager();
  start_keeper(m);
  EXPECT_EQ(log_.text(), "signed_out");
  EXPECT_EQ(requests_to("/v1/auth/refresh"), 1u);
  EXPECT_FALSE(store_->peek(*key_)) << "the service refused it";
}

// The keeper says so when the clock is set right, or wrong, between refreshes.
TEST_F(AuthFlow, TheClockNoticeFollowsTheClockBetweenRefreshes) {
  auto m = signed_in_manager();
  log_.clear();
  clock_->set_wall(clock_->wall_now() + 2h);
  // Announces signed_in(clock). The cycle a minute later finds the same state and announces
  // nothing, so three cycles give two entries.
  m->keeper_cycle();
  clock_->advance(60s);
  m->keeper_cycle();
  // Two hours back and four minutes on leave an offset of 4 min, which is small enough to clear
  // the notice.
  clock_->set_wall(clock_->wall_now() - 2h + 4min);  // within the tolerance
  m->keeper_cycle();
  EXPECT_EQ(log_.text(), "signed_in(clock),signed_in");
  EXPECT_EQ(requests_to("/v1/auth/refresh"), 0u);
}

TEST_F(AuthFlow, NetworkDownAtStartUpKeepsTheStoredUserOffline) {
  // email missing and display_name null load as absent.
  store_->put(*key_, R"({"version":1,"refresh_token":"trt_x","refresh_expires_at":)" +
                         std::to_string(unix_seconds(clock_->wall_now()) + 3600) +
                         R"(,"user_id":")" + kUserId +
                         R"(","display_name":null,"future_key":[1]})");
  service_->control("POST", "/unreachable");
  auto m = make_manager();
  start_keeper(m);
  EXPECT_EQ(auth_state_json(m->current_auth_state()).dump(),
            R"({"state":"offline_authenticated","user":{"id":")" + kUserId +
                R"(","email":null,"displayName":null},"error":null})");
  EXPECT_FALSE(m->valid_access_token());
  EXPECT_TRUE(stored());
}

TEST_F(AuthFlow, TheKeeperRefreshesOnlyWhenTheTokenIsAboutToRunOut) {
  service_->control("POST", "/tokens", {{"accessTtl", 181}});
  auto m = signed_in_manager();
  m->keeper_cycle();  // 181 s left: more than 120
  EXPECT_EQ(requests_to("/v1/auth/refresh"), 0u);
  clock_->advance(61s);  // 120 s left: no longer strictly more
  m->keeper_cycle();
  EXPECT_EQ(requests_to("/v1/auth/refresh"), 1u);
  EXPECT_EQ(log_.text(),
            "signed_out,signing_in,signed_in");  // the same state is not announced again
}

TEST_F(AuthFlow, ARefusedRefreshSignsOutAndForgetsTheSession) {
  // 60 s is below the 120 s at which the keeper refreshes, so the next cycle refreshes at once.
  // Other tests use the same value for this.
  service_->control("POST", "/tokens", {{"accessTtl", 60}});
  auto m = signed_in_manager();
  service_->control("POST", "/revoke-all");
  m->keeper_cycle();
  EXPECT_EQ(log_.text(), "signed_out,signing_in,signed_in,signed_out");
  EXPECT_FALSE(stored());
  EXPECT_FALSE(m->valid_access_token());
  m->keeper_cycle();  // nothing left to refresh
  EXPECT_EQ(requests_to("/v1/auth/refresh"), 1u);
}

TEST_F(AuthFlow, LosingTheServiceGoesOfflineAndTheNextGoodRefreshComesBack) {
  struct Case {
    const char* name;
    std::function<void()> fail;
  };
  const Case cases[] = {
      {"unreachable", [] { service_->control("POST", "/unreachable"); }},
      {"500",
       [] {
         // times 1 spends the failure on the first refresh, so the second can succeed; the
         // unreachable case is ended by /reachable instead.
         service_->fail("refresh", "status", {{"status", 500}, {"times", 1}});
       }},
      {"malformed",
       [] {
         service_->fail("refresh", "malformed", {{"times", 1}});
       }},
      {"dropped",
       [] {
         service_->fail("refresh", "drop", {{"times", 1}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_->reset();
    service_->control("POST", "/tokens", {{"accessTtl", 60}});
    log_.clear();
    auto m = signed_in_manager();
    c.fail();
    m->keeper_cycle();
    EXPECT_EQ(m->current_auth_state().status, AuthStatus::OfflineAuthenticated);
    EXPECT_EQ(m->current_auth_state().user->id, kUserId);
    EXPECT_FALSE(m->valid_access_token());
    EXPECT_TRUE(stored());
    service_->control("POST", "/reachable");
    m->keeper_cycle();
    EXPECT_EQ(log_.text(), "signed_out,signing_in,signed_in,offline_authenticated,signed_in");
    m->shutdown();
  }
}

TEST_F(AuthFlow, TheKeeperLoopTriesAgainEverySixtySeconds) {
  service_->control("POST", "/tokens", {{"accessTtl", 60}});
  auto first = signed_in_manager();
  first->shutdown();
  runtime_->wait_until_running_at_most(0);
  log_.clear();

  service_->control("POST", "/unreachable");
  auto m = make_manager();
  // Returns when the keeper has begun its sleep, so the 60 s advanced below are counted from
  // there.
  start_keeper(m);
  EXPECT_EQ(log_.text(), "offline_authenticated");
  service_->control("POST", "/reachable");
  clock_->advance(59s);
  clock_->advance(1s);
  ASSERT_TRUE(log_.wait_for(AuthStatus::SignedIn));
  EXPECT_EQ(log_.text(), "offline_authenticated,signed_in");
}

TEST_F(AuthFlow, AFailedRefreshAfterTheSessionExpiredSignsOut) {
  auto m = signed_out_manager();
  service_->control(
      "POST", "/tokens",
      {{"accessTtl", 60}, {"refreshExpiresAt", iso_utc(unix_seconds(clock_->wall_now()) + 90)}});
  ASSERT_EQ(sign_in(m).status, AuthStatus::SignedIn);
  service_->control("POST", "/unreachable");
  m->keeper_cycle();
  EXPECT_EQ(m->current_auth_state().status, AuthStatus::OfflineAuthenticated);
  // Brings the clock to the session's expiry. A failed refresh before it meant offline; the same
  // failure after it means signed out.
  clock_->advance(90s);
  m->keeper_cycle();
  EXPECT_EQ(log_.text(), "signed_out,signing_in,signed_in,offline_authenticated,signed_out");
  EXPECT_FALSE(m->valid_access_token());
  // Kept for the service to refuse: only its answer loses a session.
  EXPECT_TRUE(stored());
}

TEST_F(AuthFlow, AnUnreadableRefreshExpiryCountsAsSixtyDays) {
  service_->control("POST", "/tokens", {{"refreshExpiresAt", "next spring"}});
  auto m = signed_out_manager();
  ASSERT_EQ(sign_in(m).status, AuthStatus::SignedIn);
  // 5'184'000 s is 60 days of 86400 s. The fake clock has not moved since the sign-in, so the
  // comparison can be exact.
  EXPECT_EQ(stored()->refresh_expires_at, unix_seconds(clock_->wall_now()) + 5'184'000);
}

// The service replaces the refresh token on every refresh; a new one that could not be saved
// must reach the store later, or the next start would present a token the service refused.
TEST_F(AuthFlow, ASessionThatCouldNotBeSavedAfterARefreshIsSavedOnTheNextCycle) {
  service_->control("POST", "/tokens", {{"accessTtl", 60}});
  auto m = signed_in_manager();
  std::string old_token = stored()->refresh_token;
  // The refreshed access token lasts an hour, so the second cycle has no reason to refresh, and a
  // changed store entry must come from the retried save.
  service_->control("POST", "/tokens", {{"accessTtl", 3600}});
  store_->fail_writes(Kind::Failed, 1);
  m->keeper_cycle();
  EXPECT_EQ(m->current_auth_state().status, AuthStatus::SignedIn);
  EXPECT_EQ(stored()->refresh_token, old_token);

  m->keeper_cycle();  // the token is good for an hour: no refresh, only the save
  EXPECT_EQ(requests_to("/v1/auth/refresh"), 1u);
  // The service's own list tells which token is good now; that one, and not the replaced one, has
  // to be in the store.
  auto live = service_->control("GET", "/sessions")["live"];
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(stored()->refresh_token, live[0]["refreshToken"]);
}

// ---- sign-out -------------------------------------------------------------------------------

TEST_F(AuthFlow, SignOutFromEachStateEndsSignedOutWithNothingKept) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<AuthManager>()> arrange;
    std::size_t logout_requests;
  };
  // The service is told of a sign-out where the manager holds a valid access token, which is the
  // signed_in case. In the others the sign-out ends without a request.
  const Case cases[] = {
      {"checking", [this] { return make_manager(); }, 0},
      {"signed_out", [this] { return signed_out_manager(); }, 0},
      {"auth_error",
       [this] {
         store_->fail_reads(Kind::Failed, 1);
         auto m = make_manager();
         m->restore_session_at_start();
         return m;
       },
       0},
      {"signed_in", [this] { return signed_in_manager(); }, 1},
      {"offline_authenticated",
       [this] {
         service_->control("POST", "/tokens", {{"accessTtl", 60}});
         auto m = signed_in_manager();
         service_->control("POST", "/unreachable");
         m->keeper_cycle();
         // Reachable again, so the zero logout requests do not come from a dead service.
         service_->control("POST", "/reachable");
         return m;
       },
       0},
      {"signing_in",
       [this] {
         auto m = signed_out_manager();
         steps_ = "none";
         EXPECT_TRUE(m->begin_sign_in().ok());
         clock_->await_waiters(1);
         return m;
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_->reset();
    store_->clear_failures();
    steps_ = "follow";
    auto m = c.arrange();
    // The log runs on across the cases, so the check starts where this case's arrangement ended.
    std::size_t from = log_.size();
    m->sign_out();
    runtime_->wait_until_running_at_most(0);  // a cancelled sign-in has ended too
    auto after = log_.all();
    EXPECT_EQ(names(std::vector<AuthState>(after.begin() + static_cast<long>(from), after.end())),
              "signing_out,signed_out");
    EXPECT_EQ(m->current_auth_state(),
              (AuthState{AuthStatus::SignedOut, std::nullopt, std::nullopt}));
    EXPECT_FALSE(store_->peek(*key_));
    EXPECT_FALSE(m->valid_access_token());
    EXPECT_EQ(requests_to("/v1/auth/logout"), c.logout_requests);
    if (c.logout_requests) {
      auto logout = service_->requests("/v1/auth/logout")[0];
      EXPECT_EQ(logout["body"], "{}");
      EXPECT_EQ(service_->control("GET", "/sessions")["live"].size(), 0u);  // the service ended it
    }
    m->shutdown();
  }
}

TEST_F(AuthFlow, ASecondSignOutAnnouncesAgainAndSucceeds) {
  auto m = signed_in_manager();
  m->sign_out();
  m->sign_out();
  EXPECT_EQ(log_.text(),
            "signed_out,signing_in,signed_in,signing_out,signed_out,signing_out,signed_out");
  EXPECT_EQ(requests_to("/v1/auth/logout"), 1u);
}

// A sign-out that answered must leave the user signed out, even when a sign-in was exchanging its
// code at that moment: its tokens are dropped instead of installed after the sign-out.
TEST_F(AuthFlow, ASignInThatFinishesAfterASignOutInstallsNothing) {
  auto m = signed_out_manager();
  service_->fail("token", "hold");
  ASSERT_TRUE(m->begin_sign_in().ok());
  ASSERT_TRUE(eventually([&] { return held() == 1; }));
  // Returns while the exchange is still held: the sign-out does not wait for a sign-in to finish.
  m->sign_out();
  service_->control("POST", "/release");
  ASSERT_TRUE(runtime_->wait_until_running_at_most(0));
  EXPECT_EQ(log_.text(), "signed_out,signing_in,signing_out,signed_out");
  EXPECT_FALSE(store_->peek(*key_));
  EXPECT_FALSE(m->valid_access_token());
  // The one call is the sign-out's own remove; a write would mean that the late tokens got as far
  // as the store.
  EXPECT_EQ(store_->calls(), (std::vector<std::string>{"remove"}));
}

// An older sign-in that ends while a newer one waits for its browser must not take the newer
// one's cancel signal with it, nor announce its own end over the newer one's state.
TEST_F(AuthFlow, AFinishingSignInLeavesANewerSignInAlone) {
  auto m = signed_out_manager();
  // Held once, so the older exchange waits and the newer one goes through.
  service_->fail("token", "hold", {{"times", 1}});
  ASSERT_TRUE(m->begin_sign_in().ok());
  ASSERT_TRUE(eventually([&] { return held() == 1; }));
  m->sign_out();

  steps_ = "none";
  ASSERT_TRUE(m->begin_sign_in().ok());
  clock_->await_waiters(1);
  service_->control("POST", "/release");
  ASSERT_TRUE(
      runtime_->wait_until_running_at_most(1));  // the older task and its request have ended

  // The newer sign-in still waits for its browser, and its browser can still finish it.
  fakes::DevBrowser late(browser_->opened().back(), "follow",
                         (dir_ / ("late-" + uuid_v4() + ".log")).string(), service_->ca_file);
  late.wait();
  ASSERT_TRUE(log_.wait_for(AuthStatus::SignedIn));
  EXPECT_EQ(log_.text(), "signed_out,signing_in,signing_out,signed_out,signing_in,signed_in");
}

TEST_F(AuthFlow, ASessionReadAtStartUpBeforeASignOutIsNotRestoredAfterIt) {
  auto first = signed_in_manager();
  first->shutdown();
  log_.clear();

  auto m = make_manager();
  // Puts a sign-out between the keeper's read of the entry and its use, a moment at which the old
  // session could otherwise come back.
  store_->after_next_read([&] { m->sign_out(); });
  start_keeper(m);
  EXPECT_EQ(log_.text(), "signing_out,signed_out");
  EXPECT_FALSE(store_->peek(*key_));
  EXPECT_EQ(requests_to("/v1/auth/refresh"), 0u);
  EXPECT_FALSE(m->valid_access_token());
}

TEST_F(AuthFlow, ASignOutWaitsForARefreshInFlightAndAQueuedRefreshStandsDown) {
  service_->control("POST", "/tokens", {{"accessTtl", 60}});
  auto m = signed_in_manager();

  service_->fail("refresh", "hold", {{"times", 1}});
  std::thread refresh([&] { m->keeper_cycle(); });
  // The refresh is now under way, so the sign-out started next has to meet it.
  ASSERT_TRUE(eventually([&] { return held() == 1; }));
  std::thread sign_out([&] { m->sign_out(); });
  // May reach the service before or after the sign-out begins to wait; the log expected is the
  // same in both cases.
  service_->control("POST", "/release");
  refresh.join();
  sign_out.join();
  EXPECT_EQ(log_.text(), "signed_out,signing_in,signed_in,signing_out,signed_out");
  EXPECT_FALSE(store_->peek(*key_));

  // A refresh decided before a sign-out and run after it does nothing.
  auto m2 = signed_in_manager();
  // Stands for the moment at which a refresh was decided. The sign-out makes this number out of
  // date, so refresh_session returns SignedOut for it without a request.
  std::uint64_t seen = m2->generation();
  m2->sign_out();
  std::size_t refreshes = requests_to("/v1/auth/refresh");
  EXPECT_EQ(m2->refresh_session(seen), RefreshOutcome::SignedOut);
  EXPECT_EQ(requests_to("/v1/auth/refresh"), refreshes);
  EXPECT_EQ(m2->current_auth_state().status, AuthStatus::SignedOut);
}

}  // namespace
