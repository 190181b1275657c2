#pragma once
// One gate in front of every command: a page message is parsed, checked against the grant table
// for the window that sent it, and only then decoded and handed to the shell's own operations
// (events, SQL, the window operations' table of shell/window_operations) or to the host's command
// handler. A message is bounded before it is parsed: its size here, its nesting by the strict
// JSON parser.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"

namespace shell {

// A page message larger than this is refused unread.
inline constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;

class Router {
 public:
  Router(App& app, CommandHandler handler);

  // Thread: event loop. `label` comes from the web view the message arrived on.
  void handle(const std::string& label, std::string_view message, Responder responder);

  static std::string unknown_command_text(std::string_view command);
  static std::string not_allowed_text(std::string_view command, std::string_view label);
  static std::string host_event_text(std::string_view event);
  static std::string too_large_text(std::size_t bytes);

 private:
  void route(const std::string& label, std::string_view message, Responder& responder);
  void dispatch(Invocation& inv, const quillet::Json& msg,
                const std::vector<std::string>& duplicate_keys);
  bool handle_shell_operation(Invocation& inv);

  App& app_;
  CommandHandler handler_;
};

}  // namespace shell
