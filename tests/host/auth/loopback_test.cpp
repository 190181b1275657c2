// The loopback server with real sockets on 127.0.0.1 and a fake clock: what each kind of request
// gets back, that only a callback, the deadline or a cancel ends the wait, and that no other
// local client, idle, trickling or many, holds up the callback.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <future>
#include <stdexcept>
#include <vector>

#include "auth/loopback.h"

namespace {

using namespace quillet;
using namespace quillet::auth;
using namespace std::chrono_literals;

// Runs await_callback on a worker thread against a real listening socket and plays the browser,
// and other local programs, from the test thread. SignInWait opens the listener, sets a 300 s
// deadline on a fake clock and starts the wait; Client connects to its port, sends bytes and reads
// the page. Tests then look at two things: the page a client got, and whether the future holding
// the outcome is ready. Time stands still until a test advances the clock, so a test first waits
// until the server has registered its time limits with it.
const std::string kCode = std::string(QUILLET_APP_CODE_PREFIX) + std::string(43, 'C');

class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A server that never answers (or accepts) fails the test instead of hanging it.
    timeval tv{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes a connection to a listening port before the server accepts it, so true
    // does not mean that the server has taken it up yet.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  void send(const std::string& bytes) { (void)!::write(fd_, bytes.data(), bytes.size()); }
  // Ends the client's side alone: the server reads end of input, while its page can still come
  // back.
  void close_writing() { ::shutdown(fd_, SHUT_WR); }
  // Everything until the server closes.
  std::string reply() {
    std::string out;
    char buf[4096];
    // The loop below also ends on an error, including the 20 s receive timeout, and reply() then
    // returns what came before it.
    ssize_t n;
    while ((n = ::read(fd_, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
  // Whether anything (a page or the end) has arrived, without waiting for it.
  bool answered() {
    char c;
    // MSG_PEEK leaves the byte in place, so a later reply() still reads the whole page. 0 means
    // the server closed; -1 means that nothing has arrived or the connection failed.
    ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n >= 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// Shortens a reply to its status and page text, as in "404 Not Found | Not found.". The 9 skips
// "HTTP/1.1 ", and the 7 is the length of "<p>" and "</p>" together, which relies on the page
// ending with "</p>".
std::string status_and_page(const std::string& reply) {
  auto line_end = reply.find("\r\n");
  auto body = reply.find("<p>");
  if (line_end == std::string::npos || body == std::string::npos)
    return "(no page) " + reply.substr(0, 40);
  return reply.substr(9, line_end - 9) + " | " + reply.substr(body + 3, reply.size() - body - 7);
}

// One sign-in's wait on a fresh listener, on a worker thread; cancelled when it goes.
class SignInWait {
 public:
  SignInWait() {
    auto l = LoopbackListener::open();
    if (!l.ok()) throw std::runtime_error(l.error().text);
    listener_ = std::move(l.value());
    auto [sender, receiver] = make_cancel_signal();
    sender_.emplace(std::move(sender));
    receiver_.emplace(std::move(receiver));
    deadline_.emplace(clock_, clock_->mono_now() + 300s);
    // Started last, because the worker reads the listener, the receiver and the deadline through
    // this as soon as it runs.
    outcome_ = std::async(std::launch::async, [this] {
      return await_callback(*listener_, state_, SignInWatch{*receiver_, deadline_->wakeup()},
                            clock_);
    });
  }
  ~SignInWait() {
    // The worker uses the members, so it has to end before they are destroyed. The future is no
    // longer valid if the test already took the outcome with get(), and waiting on it then would
    // be undefined.
    sender_->fire();
    if (outcome_.valid()) outcome_.wait();
  }
  SignInWait(const SignInWait&) = delete;
  SignInWait& operator=(const SignInWait&) = delete;

 protected:
  // Needs a valid future, so it must not be called after outcome_.get().
  bool still_waiting() { return outcome_.wait_for(0s) == std::future_status::timeout; }
  std::uint16_t port() const { return listener_->port(); }
  std::string callback(const std::string& query) {
    return "GET /callback?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  }
  std::string good_callback() { return callback("state=" + state_ + "&app_code=" + kCode); }

  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  // Ends in 1 so that 43 times s, the wrong state in the cases below, has the right length and
  // differs in the last character alone.
  const std::string state_ = std::string(42, 's') + "1";
  std::unique_ptr<LoopbackListener> listener_;
  std::optional<CancelSender> sender_;
  std::optional<CancelReceiver> receiver_;
  std::optional<Alarm> deadline_;
  std::future<WaitOutcome> outcome_;
};

class LoopbackWait : public ::testing::Test, protected SignInWait {};

TEST_F(LoopbackWait, RequestsThatAreNotACallbackGetTheirPageAndChangeNothing) {
  struct Case {
    const char* name;
    std::string request;
    // Set for heads that have neither a blank line nor too many bytes. The server would otherwise
    // wait for more until a time limit, and the clock does not move in this test.
    bool close_writing;
    const char* answer;
  };
  // The oversized head needs no closing, since its 9000 bytes of padding pass the 8192 limit. The
  // hello is built with its length, 11, because a C string would stop at the first zero byte.
  const Case cases[] = {
      {"favicon", "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false,
       "404 Not Found | Not found."},
      {"post",
       "POST /callback?state=" + state_ + "&app_code=" + kCode +
           " HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
       false, "405 Method Not Allowed | Not allowed."},
      {"wrong state", callback("state=" + std::string(43, 's') + "&app_code=" + kCode), false,
       "400 Bad Request | This sign-in link is not valid."},
      {"no state", callback("app_code=" + kCode), false,
       "400 Bad Request | This sign-in link is not valid."},
      {"state twice", callback("state=" + state_ + "&state=" + state_ + "&app_code=" + kCode),
       false, "400 Bad Request | This sign-in link is not valid."},
      {"app code twice", callback("state=" + state_ + "&app_code=" + kCode + "&app_code=" + kCode),
       false, "400 Bad Request | This sign-in link is not valid."},
      {"error twice", callback("state=" + state_ + "&error=a&error=b"), false,
       "400 Bad Request | This sign-in link is not valid."},
      {"two spaces", "GET  /callback?state=" + state_ + " HTTP/1.1\r\n\r\n", false,
       "400 Bad Request | This sign-in link is not valid."},
      {"oversized head", "GET /callback?pad=" + std::string(9000, 'a'), false,
       "400 Bad Request | This sign-in link is not valid."},
      {"not UTF-8", "GET /callback?state=\xC3\x28 HTTP/1.1\r\n\r\n", false,
       "400 Bad Request | This sign-in link is not valid."},
      {"closed before the blank line", "GET /callback?state=" + state_ + " HTTP/1.1\r\n", true,
       "400 Bad Request | This sign-in link is not valid."},
      {"TLS hello", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), true,
       "400 Bad Request | This sign-in link is not valid."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(port());
    ASSERT_TRUE(client.connected());
    client.send(c.request);
    if (c.close_writing) client.close_writing();
    EXPECT_EQ(status_and_page(client.reply()), c.answer);
    EXPECT_TRUE(still_waiting());
  }

  Client good(port());
  good.send(callback("state=" + state_ + "&app_code=" + kCode));
  EXPECT_EQ(status_and_page(good.reply()), "200 OK | You can close this tab and return to Tavrin.");
  auto outcome = outcome_.get();
  ASSERT_TRUE(std::holds_alternative<CallbackResult>(outcome));
  EXPECT_EQ(std::get<CallbackResult>(outcome), CallbackResult::success(kCode));
}

TEST_F(LoopbackWait, ACallbackThatReportsAFailureEndsTheWait) {
  Client client(port());
  client.send(callback("state=" + state_ + "&error=access_denied"));
  EXPECT_EQ(status_and_page(client.reply()),
            "200 OK | Sign-in didn't finish. You can close this tab and return to Tavrin.");
  auto outcome = outcome_.get();
  ASSERT_TRUE(std::holds_alternative<CallbackResult>(outcome));
  EXPECT_EQ(std::get<CallbackResult>(outcome),
            CallbackResult::failed(CallbackFailure::AccessDenied));
}

TEST_F(LoopbackWait, ASilentConnectionGetsTheBadRequestPageAtItsFirstByteLimit) {
  Client silent(port());
  clock_->await_waiters(2);  // the sign-in deadline and this connection's limit
  clock_->advance(1999ms);
  EXPECT_FALSE(silent.answered());
  clock_->advance(1ms);
  EXPECT_EQ(status_and_page(silent.reply()), "400 Bad Request | This sign-in link is not valid.");
  EXPECT_TRUE(still_waiting());

  Client good(port());
  good.send(good_callback());
  ASSERT_EQ(status_and_page(good.reply()), "200 OK | You can close this tab and return to Tavrin.");
  EXPECT_TRUE(std::holds_alternative<CallbackResult>(outcome_.get()));
}

TEST_F(LoopbackWait, ATricklingConnectionIsCutAtItsConnectionLimit) {
  Client trickling(port());
  const std::string head = "GET /callback?state=" + state_;
  trickling.send(head.substr(0, 1));
  clock_->await_waiters(2);
  // Three steps of 1500 ms make 4500, and 499 and 1 more bring it to 5000 ms. No gap reaches the
  // 2000 ms first-byte limit, so the cut shows a limit counted from the start of the connection,
  // which further bytes do not extend.
  for (std::size_t i = 1; i <= 3; ++i) {
    clock_->advance(1500ms);
    trickling.send(head.substr(i, 1));
  }
  clock_->advance(499ms);
  EXPECT_FALSE(trickling.answered());
  clock_->advance(1ms);
  EXPECT_EQ(status_and_page(trickling.reply()),
            "400 Bad Request | This sign-in link is not valid.");
  EXPECT_TRUE(still_waiting());
}

// The clock stands still throughout: the callback is answered while every other connection is
// still within its limits.
TEST(LoopbackPeers, ACallbackIsServedWhateverElseIsConnected) {
  struct Case {
    const char* name;
    std::size_t idle;
    std::size_t trickling;
  };
  const Case cases[] = {
      {"twelve idle connections", 12, 0},
      {"twelve trickling connections", 0, 12},
      {"idle and trickling ones", 6, 6},
      {"more idle connections than are served at once", kMaxConnections + 4, 0},
  };
  // A fresh wait for each case, since one good callback ends it. Deriving gives run() access to
  // the protected members.
  struct Wait : SignInWait {
    void run(const Case& c) {
      std::vector<std::unique_ptr<Client>> others;
      for (std::size_t i = 0; i < c.idle + c.trickling; ++i) {
        others.push_back(std::make_unique<Client>(port()));
        ASSERT_TRUE(others.back()->connected());
        // Clients from index idle on send an unfinished request line. With six and six, clients 6
        // to 11 send 6 to 11 characters of the state and then stop.
        if (i >= c.idle) others.back()->send("GET /callback?state=" + state_.substr(0, i));
      }
      Client good(port());
      ASSERT_TRUE(good.connected());
      good.send(good_callback());
      ASSERT_EQ(status_and_page(good.reply()),
                "200 OK | You can close this tab and return to Tavrin.");
      auto outcome = outcome_.get();
      ASSERT_TRUE(std::holds_alternative<CallbackResult>(outcome));
      EXPECT_EQ(std::get<CallbackResult>(outcome), CallbackResult::success(kCode));
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Wait().run(c);
  }
}

TEST_F(LoopbackWait, TheDeadlineEndsTheWaitAlsoInTheMiddleOfAConnection) {
  clock_->await_waiters(1);
  clock_->advance(299s);
  // This connection's first-byte limit falls at 301 s, so the deadline at 300 s comes first.
  Client silent(port());
  clock_->await_waiters(2);
  clock_->advance(1s);  // within the connection's first-byte limit
  EXPECT_TRUE(std::holds_alternative<TimedOut>(outcome_.get()));
  EXPECT_EQ(silent.reply(), "");  // cut off without a page
}

TEST_F(LoopbackWait, ACancelEndsTheWaitAlsoInTheMiddleOfAConnection) {
  Client silent(port());
  clock_->await_waiters(2);
  sender_->fire();
  EXPECT_TRUE(std::holds_alternative<Cancelled>(outcome_.get()));
}

TEST(CancelSignal, DroppingTheSenderEndsTheWaitLikeFiringIt) {
  // The moved-from sender stays alive until the end of the test, so it is the end of the value
  // moved into the block that cancels.
  auto [sender, receiver] = make_cancel_signal();
  EXPECT_FALSE(receiver.cancelled());
  { CancelSender moved = std::move(sender); }
  EXPECT_TRUE(receiver.cancelled());
}

}  // namespace
