// The tray: reading TrayState, the menu for each state, the store and its gate, the clicks.

#include <gtest/gtest.h>

#include "app/links.h"
#include "app/shared_state.h"
#include "companion/window_control.h"
#include "desktop/tray.h"
#include "support/fake_app.h"
#include "update/update_loop.h"

namespace {

using fakes::FakeApp;
using quillet::Json;
using quillet::TraySession;
using quillet::TrayState;

// Parses the text and hands the decoder both the value and the list of repeated keys. The strict
// parser has to succeed even for a repeated key, since the refusal expected for that case comes
// from decode_tray_state. EXPECT_TRUE doesn't stop the helper before value() is read, so each text
// passed in must be valid JSON.
quillet::Result<TrayState> decode(const char* text) {
  auto parsed = quillet::parse_json_strict(text);
  EXPECT_TRUE(parsed.ok());
  return quillet::decode_tray_state(parsed.value().value, parsed.value().duplicate_keys);
}

// Two forms decode to the same struct: an object, with keys in any order and unknown keys ignored,
// and an array read by position as session, hasMission, reflectionDue, missionTitle, snoozed,
// clickThrough. Only the first two are required.
TEST(TrayStateDecoding, AcceptedForms) {
  struct Case {
    const char* json;
    // Members left out of a row's braces keep their defaults, so comparing whole structs also
    // proves that absent fields stay unset and that a null title equals no title.
    TrayState expected;
  };
  const Case cases[] = {
      {R"({"session":"none","hasMission":false})", {}},
      {R"({"hasMission":true,"session":"running","other":1})", {TraySession::Running, true}},
      {R"({"session":"away","hasMission":true,"reflectionDue":true,"missionTitle":"Write","snoozed":true,"clickThrough":true})",
       {TraySession::Away, true, true, "Write", true, true}},
      {R"({"session":"break","hasMission":false,"missionTitle":null})", {TraySession::Break}},
      {R"(["distracted",true])", {TraySession::Distracted, true}},
      {R"(["paused",true,false,"T"])", {TraySession::Paused, true, false, "T"}},
      {R"(["none",false,true,null,true,true])",
       {TraySession::None, false, true, std::nullopt, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto s = decode(c.json);
    ASSERT_TRUE(s.ok()) << s.error().text;
    EXPECT_EQ(s.value(), c.expected);
  }
}

// Variant names are case-sensitive ("None" is refused), and null is accepted for missionTitle but
// not for a flag such as snoozed. Arrays must hold two to six elements.
TEST(TrayStateDecoding, RefusedForms) {
  struct Case {
    const char* json;
    // Matched as a substring, so the wording around it may change without breaking the row.
    const char* error_part;
  };
  const Case cases[] = {
      {R"({"hasMission":true})", "missing field `session`"},
      {R"({"session":"none"})", "missing field `hasMission`"},
      {R"({"session":"focusing","hasMission":true})",
       "expected one of none, running, paused, distracted, break, away"},
      {R"({"session":"None","hasMission":true})", "unknown variant"},
      {R"({"session":1,"hasMission":true})", "session: expected a string"},
      {R"({"session":"none","hasMission":"yes"})", "hasMission: expected a boolean"},
      {R"({"session":"none","hasMission":true,"missionTitle":5})", "missionTitle"},
      {R"({"session":"none","hasMission":true,"snoozed":null})", "snoozed"},
      {R"({"session":"none","session":"running","hasMission":true})", "duplicate field `session`"},
      {R"(["none"])", "at least 2"},
      {R"(["none",true,false,null,false,false,false])", "at most 6"},
      {R"("none")", "expected a TrayState"},
      {R"(null)", "expected a TrayState"},
      {R"(7)", "expected a TrayState"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto s = decode(c.json);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().text.find(c.error_part), std::string::npos) << s.error().text;
  }
}

// The title is trimmed first, then measured. Up to 40 characters stay whole; a longer title keeps
// its first 39 and gains an ellipsis, so 41 become 40. Spaces left at the cut are dropped too:
// with 35 c's, 4 spaces and 10 d's, the first 39 characters end in the 4 spaces, and the label is
// the 35 c's plus the ellipsis.
TEST(MissionLabel, TrimsAndShortensByCharacters) {
  std::string forty(40, 'a');
  std::string forty_one(41, 'b');
  struct Case {
    std::string title;
    std::string label;
  };
  const Case cases[] = {
      {"  Write the report \n", "Mission: Write the report"},
      {forty, "Mission: " + forty},
      {forty_one, "Mission: " + std::string(39, 'b') + "\u2026"},
      {"   ", "Mission: "},
      {std::string(35, 'c') + "    " + std::string(10, 'd'),
       "Mission: " + std::string(35, 'c') + "\u2026"},
      // 41 two-byte characters: counted as characters, cut on a character boundary.
      {[] {
         // This makes 82 bytes. A cut after 39 bytes would split the twentieth character, which is
         // what this row guards against.
         std::string s;
         for (int i = 0; i < 41; ++i) s += "\u00e9";
         return s;
       }(),
       [] {
         std::string s = "Mission: ";
         for (int i = 0; i < 39; ++i) s += "\u00e9";
         return s + "\u2026";
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(quillet::mission_label(c.title), c.label);
  }
}

class TrayTest : public testing::Test {
 protected:
  // The order matters: the shared state is registered before the subsystems and the tray that work
  // with it, and the fake tray is fetched only once create_tray has succeeded. A failed ASSERT
  // here makes gtest skip the test body.
  void SetUp() override {
    auto shared = quillet::register_shared_state(app.state());
    update = shared.update;
    store = shared.tray;
    gate = shared.gate;
    zuki = shared.zuki;
    // The tray's items reach the companion, the updater and quitting as start-up connects them.
    quillet::connect_subsystems(app, std::make_shared<quillet::UserDataOwner>());
    ASSERT_TRUE(quillet::create_tray(app).ok());
    tray = app.fake_tray();
  }
  // set_gate returns true only when the value changes, so a test can call this just once while the
  // gate stays open. It isn't given the app, hence the separate refresh_tray to redraw the menu.
  void open_gate() {
    ASSERT_TRUE(store->set_gate(gate->open, true));
    quillet::refresh_tray(app);
  }
  FakeApp app;
  std::shared_ptr<quillet::UpdateState> update;
  std::shared_ptr<quillet::TrayStore> store;
  std::shared_ptr<quillet::TrayGate> gate;
  std::shared_ptr<quillet::ZukiWindowState> zuki;
  std::shared_ptr<fakes::FakeTray> tray;
};

TEST_F(TrayTest, MenuForEachSessionWhileTheGateIsOpen) {
  open_gate();
  // Each line reads id, colon, label, with ">" marking the snooze submenu and "-" the separator.
  // Snooze ids contain a colon themselves: "snooze:15m" is the id and "15 minutes" the label.
  const std::vector<std::string> tail = {
      ">Snooze Zuki",      ">snooze:15m:15 minutes",
      ">snooze:1h:1 hour", ">snooze:tomorrow:Until tomorrow morning",
      "zuki:Show Zuki",    "-",
      "quit:Quit TAVRIN"};
  struct Case {
    TrayState state;
    std::vector<std::string> items;  // between "show" and the snooze submenu
    std::string tooltip;
  };
  // All rows run on one tray, so each state must differ from the one before it or the menu would
  // not be rebuilt. The mission line needs a title; hasMission alone only brings "Start focus",
  // and only while no session is on.
  const Case cases[] = {
      {{TraySession::None}, {}, "TAVRIN"},
      {{TraySession::None, true}, {"start:Start focus"}, "TAVRIN"},
      {{TraySession::None, false, true}, {"reflect:Wrap up today\u2026"}, "TAVRIN"},
      {{TraySession::None, true, true, "Plan"},
       {"mission:Mission: Plan (disabled)", "start:Start focus", "reflect:Wrap up today\u2026"},
       "TAVRIN"},
      {{TraySession::Running, true},
       {"pause:Pause focus", "distracted:I got distracted"},
       "TAVRIN \u2014 focusing"},
      {{TraySession::Paused, true}, {"resume:Resume focus"}, "TAVRIN \u2014 paused"},
      {{TraySession::Distracted, true},
       {"resume:Back to focus", "break:Take a break"},
       "TAVRIN \u2014 ready when you are"},
      {{TraySession::Break, true}, {"resume:End break"}, "TAVRIN \u2014 on a break"},
      {{TraySession::Away, true}, {"review:Review time away\u2026"}, "TAVRIN \u2014 welcome back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(quillet::tray_session_name(c.state.session)));
    quillet::update_tray(app, c.state);
    std::vector<std::string> expected = {"show:Show TAVRIN"};
    expected.insert(expected.end(), c.items.begin(), c.items.end());
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(tray->lines(), expected);
    EXPECT_EQ(tray->tooltip, c.tooltip);
  }
}

TEST_F(TrayTest, SnoozeClickThroughAndCompanionItems) {
  open_gate();
  // Set directly, without a redraw, so it has to come before update_tray builds the menu that is
  // checked.
  zuki->visible = true;
  quillet::update_tray(app, {TraySession::None, false, false, std::nullopt, true, true});
  EXPECT_EQ(tray->lines(), (std::vector<std::string>{"show:Show TAVRIN", "wake:Wake Zuki",
                                                     "clickthrough-off:Turn off click-through",
                                                     "zuki:Hide Zuki", "-", "quit:Quit TAVRIN"}));
}

// The gate starts closed, so this test never calls open_gate. A state arriving then is dropped,
// not kept for later: the store still holds the default and its applied mark stays off.
TEST_F(TrayTest, ClosedGateShowsTheShortMenuAndIgnoresStates) {
  quillet::update_tray(app, {TraySession::Running, true});
  EXPECT_FALSE(store->applied());
  EXPECT_EQ(store->state(), TrayState{});
  EXPECT_EQ(tray->lines(), (std::vector<std::string>{"show:Show TAVRIN", "-", "quit:Quit TAVRIN"}));
  EXPECT_EQ(tray->tooltip, "TAVRIN");
}

TEST_F(TrayTest, SameStateRebuildsOnceButTheFirstAfterTheGateAlwaysRebuilds) {
  open_gate();
  // Taken after open_gate so that its own refresh isn't counted.
  int before = tray->menu_sets;
  quillet::update_tray(app, TrayState{});  // equal to the default, still the first: rebuilt
  EXPECT_EQ(tray->menu_sets, before + 1);
  quillet::update_tray(app, TrayState{});
  EXPECT_EQ(tray->menu_sets, before + 1);
  quillet::update_tray(app, {TraySession::Running, true});
  quillet::update_tray(app, {TraySession::Running, true});
  EXPECT_EQ(tray->menu_sets, before + 2);
}

TEST_F(TrayTest, GateChangeResetsTheStateAndTheAppliedMark) {
  open_gate();
  quillet::update_tray(app, {TraySession::Running, true});
  // current_session holds either a session or NothingApplied, which keeps "no session" apart from
  // "nothing reported yet".
  EXPECT_EQ(std::get<TraySession>(store->current_session()), TraySession::Running);
  EXPECT_FALSE(store->set_gate(gate->open, true)) << "no change, no reset";
  EXPECT_TRUE(store->applied());
  EXPECT_TRUE(store->set_gate(gate->open, false));
  EXPECT_TRUE(std::holds_alternative<quillet::NothingApplied>(store->current_session()));
  EXPECT_EQ(store->state(), TrayState{});
}

// No state is applied here, yet "pause" and "resume" are sent: a click is judged by its id and the
// open gate, not by the session. Ids are case-sensitive, and "mission" is a label that sends
// nothing.
TEST_F(TrayTest, MenuClicksWhileOpen) {
  open_gate();
  struct Case {
    const char* id;
    const char* payload;  // companion://command to main, or "" for none
  };
  const Case cases[] = {
      {"start", R"({"type":"start"})"},
      {"pause", R"({"type":"pause"})"},
      {"resume", R"({"type":"resume"})"},
      {"break", R"({"type":"break"})"},
      {"distracted", R"({"type":"distracted"})"},
      {"reflect", R"({"type":"reflect"})"},
      {"wake", R"({"type":"wake"})"},
      {"clickthrough-off", R"({"type":"clickThroughOff"})"},
      {"snooze:15m", R"({"type":"snooze","option":"15m"})"},
      {"snooze:tomorrow", R"({"type":"snooze","option":"tomorrow"})"},
      {"mission", ""},
      {"Start", ""},
      {"unknown", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Drops the events of earlier rows, so the size check below counts this click alone.
    app.clear_emitted();
    tray->click(c.id);
    auto sent = app.emitted("companion://command");
    if (*c.payload) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].target, "main");
      // Compared as text, so key order counts: "type" must come before "option".
      EXPECT_EQ(sent[0].payload.dump(), c.payload);
    } else {
      EXPECT_TRUE(sent.empty());
    }
  }
  EXPECT_EQ(app.exit_calls(), 0);
}

// The label names what the next click will do, so it turns to "Hide Zuki" once the window is
// visible. The test never refreshes the tray itself; the click has to do it.
TEST_F(TrayTest, CompanionItemTogglesVisibilityAndRenamesItself) {
  open_gate();
  tray->click("zuki");
  EXPECT_TRUE(zuki->visible);
  EXPECT_EQ(app.emitted("zuki://visibility").back().payload, Json(true));
  EXPECT_NE(std::find(tray->lines().begin(), tray->lines().end(), "zuki:Hide Zuki"),
            tray->lines().end());
  tray->click("zuki");
  EXPECT_FALSE(zuki->visible);
}

TEST_F(TrayTest, ClosedGateActsOnlyOnShowAndQuit) {
  // The short menu doesn't offer these ids, but the handler must refuse them on its own as well.
  for (const char* id : {"start", "zuki", "snooze:1h", "restart-update", "review"}) {
    tray->click(id);
  }
  EXPECT_TRUE(app.emitted().empty());
  EXPECT_FALSE(zuki->visible);
  tray->click("show");
  EXPECT_EQ(app.fake_window("main")->ops,
            (std::vector<std::string>{"unminimize", "show", "focus"}));
  tray->click("quit");
  EXPECT_EQ(app.emitted("app://quit-requested").size(), 1u);
  // Quitting first emits a request and exits later, after a wait on the fake clock. The clock may
  // be advanced only once that wait has begun, or the step could pass unnoticed and the exit never
  // come.
  app.fake.clock->await_waiters(1);
  app.fake.clock->advance(std::chrono::seconds(2));
  app.await_exit_calls(1);
}

// Each of the first four events misses one condition: the button, the release, the single click,
// or being a click at all.
TEST_F(TrayTest, OnlyALeftReleaseOnTheIconShowsTheMainWindow) {
  using E = shell::TrayIconEvent;
  tray->icon({E::Kind::Click, E::Button::Right, E::ButtonState::Up});
  tray->icon({E::Kind::Click, E::Button::Left, E::ButtonState::Down});
  tray->icon({E::Kind::DoubleClick, E::Button::Left, E::ButtonState::Up});
  tray->icon({E::Kind::Enter});
  EXPECT_TRUE(app.fake_window("main")->ops.empty());
  tray->icon({E::Kind::Click, E::Button::Left, E::ButtonState::Up});
  EXPECT_EQ(app.fake_window("main")->ops.size(), 3u);
}

TEST_F(TrayTest, UpdateItemFollowsStatusGateAndAppliedSession) {
  // The lock covers only the write and is released on return, before refresh_tray runs.
  auto set_ready = [&](bool ready) {
    std::lock_guard lock(update->mutex);
    update->status.kind =
        ready ? quillet::UpdateStatus::Kind::Ready : quillet::UpdateStatus::Kind::Idle;
  };
  struct Case {
    bool ready;
    bool gate_open;
    std::optional<TraySession> applied;  // none: nothing applied since the gate changed
    const char* item;                    // "" for no item
  };
  // The item is enabled only when a state of None has been applied. With nothing applied a session
  // might be running, so the item stays disabled, as it does for Running and Away.
  const Case cases[] = {
      {false, true, TraySession::None, ""},
      {true, false, std::nullopt, ""},
      {true, true, std::nullopt, "restart-update:Update ready after your session (disabled)"},
      {true, true, TraySession::None, "restart-update:Restart to update"},
      {true, true, TraySession::Running,
       "restart-update:Update ready after your session (disabled)"},
      {true, true, TraySession::Away, "restart-update:Update ready after your session (disabled)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ready << c.gate_open << c.item);
    // Closing the gate first clears the state left by the previous row. The result is ignored
    // because the gate is already closed in the first row.
    store->set_gate(gate->open, false);
    set_ready(c.ready);
    if (c.gate_open) store->set_gate(gate->open, true);
    if (c.applied) quillet::update_tray(app, {*c.applied, true});
    // Needed for rows that apply no state, since changing the status or the gate doesn't redraw
    // the menu here.
    quillet::refresh_tray(app);
    auto lines = tray->lines();
    auto it = std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("restart-update", 0) == 0; });
    if (*c.item) {
      ASSERT_NE(it, lines.end());
      EXPECT_EQ(*it, c.item);
      EXPECT_EQ(*(it + 1), "-") << "the update item sits right before the separator";
    } else {
      EXPECT_EQ(it, lines.end());
    }
  }
}

}  // namespace
