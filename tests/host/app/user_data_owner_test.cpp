// The owner of "the user's data is open": which reports run the steps (the companion's flag and
// visibility, "zuki://domain", the tray gate with the restart request, the tray's rebuild), in
// which order, and that an account state with the database close it starts runs them once. Also
// the account's state listener as start-up connects it.

#include <gtest/gtest.h>

#include <thread>

#include "app/links.h"
#include "app/shared_state.h"
#include "app/user_data_owner.h"
#include "auth/mod.h"
#include "companion/window_control.h"
#include "data/user_database.h"
#include "desktop/tray.h"
#include "support/fake_app.h"
#include "update/update_loop.h"

namespace {

using namespace quillet;
using fakes::FakeApp;

const AuthUser kUser{"3f2b8c1e-5d4a-4e8b-9c7d-1a2b3c4d5e6f", "a@example.com", std::nullopt};

// An application with every piece of shared state the owner touches, connected as start-up
// connects it, with probes that write down each step as it happens and what had happened by then.
struct OwnerEnv {
  OwnerEnv() {
    auto shared = register_shared_state(app.state());
    update = shared.update;
    store = shared.tray;
    gate = shared.gate;
    active = shared.database;
    zuki = shared.zuki;
    connect_subsystems(app, owner);
    EXPECT_TRUE(create_tray(app).ok());
    zuki->visible = true;  // the user's choice: the companion shows while data is open

    app.on_emit = [this](const fakes::Emitted& e) {
      if (e.event != "zuki://domain") return;
      bool shown = app.fake_window("zuki")->visible;
      steps.push_back("zuki://domain " + e.payload.dump() + " (flag=" + yes(zuki->domain_open) +
                      " window=" + (shown ? "shown" : "hidden") + " gate=" + yes(gate->open) + ")");
    };
    // The update item is asked for on every rebuild of the tray's menu.
    store->links.update_item = [this](shell::App&) -> std::optional<TrayUpdateItem> {
      std::lock_guard lock(update->mutex);
      steps.push_back("tray rebuilt (gate=" + yes(gate->open) +
                      " restart=" + yes(update->restart_requested) + ")");
      return std::nullopt;
    };
  }

  static std::string yes(bool b) { return b ? "1" : "0"; }
  void request_restart() {
    std::lock_guard lock(update->mutex);
    update->restart_requested = true;
  }
  // An entry whose going shows that a database close ran (a close takes it; a null pool is
  // skipped).
  void give_entry() { active->entry = ActiveDatabaseEntry{kUser.id, "", nullptr}; }
  void opened() { owner->data_opened(app); }
  void closed() { owner->data_closed(app); }
  void account(AuthStatus status) {
    bool user = is_authenticated(status);
    owner->auth_changed(app, AuthState{status, user ? std::optional(kUser) : std::nullopt, {}});
  }

  FakeApp app;
  std::shared_ptr<UserDataOwner> owner = std::make_shared<UserDataOwner>();
  std::shared_ptr<UpdateState> update;
  std::shared_ptr<TrayStore> store;
  std::shared_ptr<TrayGate> gate;
  std::shared_ptr<ActiveDatabase> active;
  std::shared_ptr<ZukiWindowState> zuki;
  std::vector<std::string> steps;
};

const std::vector<std::string> kOpenSteps = {
    "zuki://domain true (flag=1 window=shown gate=0)",
    "tray rebuilt (gate=1 restart=0)",
};
const std::vector<std::string> kCloseSteps = {
    "zuki://domain false (flag=0 window=hidden gate=1)",
    "tray rebuilt (gate=0 restart=0)",
};
// Closing with the gate already closed: the companion hears it, the tray has nothing to change.
const std::vector<std::string> kCloseWithGateClosed = {
    "zuki://domain false (flag=0 window=hidden gate=0)",
};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The table proves the order (the companion first, then the gate, whose change withdraws the
// restart request before the tray is rebuilt) and the count: each report runs the steps once,
// whether the account or the data store made it, and a state outside the authenticated ones is
// one report together with the database close it starts. The companion hears every report; the
// tray changes once.
TEST(UserDataOwner, EachReportRunsTheStepsOnceInOneOrder) {
  struct Case {
    const char* name;
    std::function<void(OwnerEnv&)> before;
    std::function<void(OwnerEnv&)> report;
    std::vector<std::string> steps;
    bool db_closed;  // the report closed the database
  };
  auto signed_in_and_open = [](OwnerEnv& t) {
    t.account(AuthStatus::SignedIn);
    t.opened();
  };
  auto sign_out = [](OwnerEnv& t) {
    t.account(AuthStatus::SigningOut);
    t.account(AuthStatus::SignedOut);
  };
  const auto twice_closed = concat(kCloseWithGateClosed, kCloseWithGateClosed);
  const Case cases[] = {
      {"a claim opens the data", [](OwnerEnv& t) { t.account(AuthStatus::SignedIn); },
       [](OwnerEnv& t) { t.opened(); }, kOpenSteps, false},
      {"a page that loads again claims again",
       signed_in_and_open,
       [](OwnerEnv& t) { t.opened(); },
       {"zuki://domain true (flag=1 window=shown gate=1)"},
       false},
      {"a failed claim's close", signed_in_and_open, [](OwnerEnv& t) { t.closed(); }, kCloseSteps,
       false},
      {"a close after a close", [](OwnerEnv& t) { t.closed(); }, [](OwnerEnv& t) { t.closed(); },
       kCloseWithGateClosed, false},
      {"an account error and the close it starts", signed_in_and_open,
       [](OwnerEnv& t) { t.account(AuthStatus::AuthError); }, kCloseSteps, true},
      {"a sign-out: signing_out, then signed_out", signed_in_and_open, sign_out,
       concat(kCloseSteps, kCloseWithGateClosed), true},
      {"a sign-out after a failed claim has closed",
       [](OwnerEnv& t) {
         t.account(AuthStatus::SignedIn);
         t.closed();
       },
       sign_out, twice_closed, true},
      {"start-up without a stored session", [](OwnerEnv&) {},
       [](OwnerEnv& t) {
         t.account(AuthStatus::Checking);
         t.account(AuthStatus::SignedOut);
       },
       twice_closed, true},
      {"a second sign-in and sign-out",
       [&](OwnerEnv& t) {
         signed_in_and_open(t);
         sign_out(t);
       },
       [&](OwnerEnv& t) {
         signed_in_and_open(t);
         sign_out(t);
       },
       concat(concat(kOpenSteps, kCloseSteps), kCloseWithGateClosed), true},
      {"authenticated states change nothing",
       signed_in_and_open,
       [](OwnerEnv& t) {
         t.account(AuthStatus::OfflineAuthenticated);
         t.account(AuthStatus::SignedIn);
       },
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OwnerEnv t;
    c.before(t);
    t.steps.clear();
    t.request_restart();
    t.give_entry();
    c.report(t);
    EXPECT_EQ(t.steps, c.steps);
    EXPECT_EQ(!t.active->entry.has_value(), c.db_closed);
  }
}

// Two reports at once from two threads never leave the tray and the companion disagreeing: one
// report's steps end before the other's begin.
TEST(UserDataOwner, ReportsFromTwoThreadsDoNotInterleave) {
  OwnerEnv t;
  t.app.on_emit = nullptr;
  t.store->links.update_item = nullptr;
  for (int round = 0; round < 200; ++round) {
    std::thread opener([&] { t.opened(); });
    std::thread closer([&] { t.closed(); });
    opener.join();
    closer.join();
    ASSERT_EQ(t.gate->open.load(), t.zuki->domain_open.load()) << "round " << round;
  }
}

// ---- the account's state listener, connected to the owner -------------------------------------

struct ListenerEnv : OwnerEnv {
  ListenerEnv() {
    app.on_emit = nullptr;
    store->links.update_item = nullptr;
  }
  // Everything a signed-in user has: an open gate, the domain flag, a shown companion and a
  // restart-to-update request.
  void give_user_state() {
    opened();
    request_restart();
    ASSERT_TRUE(app.fake_window("zuki")->show().ok());
    app.clear_emitted();
  }
  void announce(const AuthState& state) {
    on_auth_state_change(app, state, auth_observer(app, owner));
  }
};

TEST(AuthListener, WithdrawsTheUsersStateOnEveryStateThatIsNotAuthenticated) {
  const AuthUser user{"3f2b8c1e-5d4a-4e8b-9c7d-1a2b3c4d5e6f", "a@example.com", std::nullopt};
  struct Case {
    AuthState state;
    bool withdraws;
    const char* payload;
  };
  const Case cases[] = {
      {{AuthStatus::SignedIn, user, std::nullopt},
       false,
       R"({"state":"signed_in","user":{"id":"3f2b8c1e-5d4a-4e8b-9c7d-1a2b3c4d5e6f","email":"a@example.com","displayName":null},"error":null})"},
      {{AuthStatus::OfflineAuthenticated, user, std::nullopt},
       false,
       R"({"state":"offline_authenticated","user":{"id":"3f2b8c1e-5d4a-4e8b-9c7d-1a2b3c4d5e6f","email":"a@example.com","displayName":null},"error":null})"},
      {{AuthStatus::Checking, std::nullopt, std::nullopt},
       true,
       R"({"state":"checking","user":null,"error":null})"},
      {{AuthStatus::SignedOut, std::nullopt, std::nullopt},
       true,
       R"({"state":"signed_out","user":null,"error":null})"},
      {{AuthStatus::SigningIn, std::nullopt, std::nullopt},
       true,
       R"({"state":"signing_in","user":null,"error":null})"},
      {{AuthStatus::SigningOut, std::nullopt, std::nullopt},
       true,
       R"({"state":"signing_out","user":null,"error":null})"},
      {{AuthStatus::AuthError, std::nullopt, "timeout"},
       true,
       R"({"state":"auth_error","user":null,"error":"timeout"})"},
  };
  ListenerEnv t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    t.give_user_state();
    t.announce(c.state);
    EXPECT_EQ(t.app.emitted_text("auth://state"),
              (std::vector<std::string>{std::string("main ") + c.payload}));
    EXPECT_EQ(t.gate->open.load(), !c.withdraws);
    EXPECT_EQ(t.zuki->domain_open.load(), !c.withdraws);
    EXPECT_EQ(t.update->restart_requested, !c.withdraws);
    // The companion is told once: the database close that the listener starts finds it told.
    auto domain = t.app.emitted_text("zuki://domain");
    EXPECT_EQ(domain.empty(), !c.withdraws);
    EXPECT_EQ(domain.size(), c.withdraws ? 1u : 0u);
    for (const auto& d : domain) EXPECT_EQ(d, "zuki false");
  }
}

TEST(AuthListener, ToleratesAMissingCompanionWindowAndFailingEmits) {
  FakeApp app({}, {"main"});
  register_shared_state(app.state()).gate->open = true;
  app.failing_emit_targets = {"main"};
  auto owner = std::make_shared<UserDataOwner>();
  connect_subsystems(app, owner);
  on_auth_state_change(app, AuthState{AuthStatus::SignedOut, std::nullopt, std::nullopt},
                       auth_observer(app, owner));
  EXPECT_FALSE(app.state_of<TrayGate>()->open);
}

// The observer hears the state before the main window does.
TEST(AuthListener, TellsTheObserverBeforeTheMainWindow) {
  FakeApp app;
  std::vector<std::string> order;
  app.on_emit = [&](const fakes::Emitted& e) { order.push_back(e.event); };
  on_auth_state_change(app, AuthState{AuthStatus::SignedOut, std::nullopt, std::nullopt},
                       [&](const AuthState& s) {
                         order.push_back("observer " + std::string(auth_status_name(s.status)));
                       });
  EXPECT_EQ(order, (std::vector<std::string>{"observer signed_out", "auth://state"}));
}

}  // namespace
