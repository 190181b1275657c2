/*
 * Takes one JSON message from a page through to its answer. handle guards against running out of
 * memory, route checks size, syntax and outer form, and dispatch checks the grant, then the
 * arguments, before offering the command to the shell's own operations and finally to the
 * application's handler. The responder travels along: it moves from route into the Invocation, and
 * for SQL on into the service, so a rejection must go through whichever object holds it at that
 * point.
 */
#include "shell/router.h"

#include <new>

#include "shell/args.h"
#include "shell/sql_service.h"
#include "shell/window_operations.h"
#include "util/encoding.h"

namespace shell {

using quillet::ErrorCode;
using quillet::Json;
using quillet::shorten_for_message;

namespace {

// A ready literal, so no text has to be put together when memory has already run out.
constexpr const char* kOutOfMemory = "invalid message: not enough memory to handle it";

}  // namespace

Router::Router(App& app, CommandHandler handler) : app_(app), handler_(std::move(handler)) {}

// The command is the page's own text and may be nearly as long as the message limit, so it is
// shortened before being quoted back.
std::string Router::unknown_command_text(std::string_view command) {
  return "unknown command `" + shorten_for_message(command) + "`";
}

std::string Router::not_allowed_text(std::string_view command, std::string_view label) {
  return "command `" + shorten_for_message(command) + "` is not allowed in window `" +
         std::string(label) + "`";
}

std::string Router::host_event_text(std::string_view event) {
  return "event `" + shorten_for_message(event) + "` is sent only by the host";
}

std::string Router::too_large_text(std::size_t bytes) {
  return "invalid message: " + std::to_string(bytes) + " bytes, more than the limit of " +
         std::to_string(kMaxMessageBytes);
}

void Router::handle(const std::string& label, std::string_view message, Responder responder) {
  // The page is not trusted: whatever it sends, running short of memory answers this one message
  // and the process goes on.
  try {
    // route takes the responder by reference, so if memory runs out before it is moved, it is
    // still here to answer.
    route(label, message, responder);
  } catch (const std::bad_alloc&) {
    // The responder may have moved on into the invocation; then that answers when it goes away.
    responder.reject(kOutOfMemory);
  }
}

void Router::route(const std::string& label, std::string_view message, Responder& responder) {
  // Checked before parsing, so an oversized message costs no parse; exactly kMaxMessageBytes still
  // passes.
  if (message.size() > kMaxMessageBytes) {
    responder.reject(too_large_text(message.size()), ErrorCode::InvalidArguments);
    return;
  }
  auto parsed = quillet::parse_json_strict(message);
  if (!parsed.ok()) {
    responder.reject("invalid message: " + parsed.error().text, ErrorCode::InvalidArguments);
    return;
  }
  const Json& msg = parsed.value().value;
  // The order matters: `contains` must succeed before the const operator[] may be used, since that
  // must not be given a missing key.
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    responder.reject("invalid message: expected {\"cmd\": text, \"args\": object}",
                     ErrorCode::InvalidArguments);
    return;
  }
  // A repeated cmd or args would leave open which one counts, so either is refused: "/cmd" is
  // reported as "cmd given twice". Repeats inside args are left to dispatch.
  for (const auto& dup : parsed.value().duplicate_keys) {
    if (dup == "/cmd" || dup == "/args") {
      responder.reject("invalid message: " + dup.substr(1) + " given twice",
                       ErrorCode::InvalidArguments);
      return;
    }
  }

  // The responder now belongs to `inv`, so every later rejection uses inv.responder, including the
  // one in the catch below.
  Invocation inv{msg["cmd"].get<std::string>(), Json::object(), {}, label, std::move(responder)};
  try {
    dispatch(inv, msg, parsed.value().duplicate_keys);
  } catch (const std::bad_alloc&) {
    inv.responder.reject(kOutOfMemory);
  }
}

void Router::dispatch(Invocation& inv, const Json& msg,
                      const std::vector<std::string>& duplicate_keys) {
  const std::string& label = inv.caller_label;

  // The grant check comes before anything of the arguments is looked at.
  if (!app_.config().has_grant_entry(inv.command)) {
    inv.responder.reject(unknown_command_text(inv.command), ErrorCode::UnknownCommand);
    return;
  }
  if (!app_.config().is_granted(inv.command, label)) {
    inv.responder.reject(not_allowed_text(inv.command, label), ErrorCode::NotAllowed);
    return;
  }

  // Missing or null args keep the empty object that route put in.
  if (auto it = msg.find("args"); it != msg.end() && !it->is_null()) {
    if (!it->is_object()) {
      inv.responder.reject("invalid message: args must be an object", ErrorCode::InvalidArguments);
      return;
    }
    inv.args = *it;
  }
  for (const auto& dup : duplicate_keys) {
    // Paths are made relative to args: "/args/values/a" becomes "/values/a". The slash ending the
    // prefix keeps out a key such as "/argsx".
    if (dup.rfind("/args/", 0) == 0) inv.duplicate_keys.push_back(dup.substr(5));
  }

  // The shell comes first, so the handler never sees a command the shell has claimed. Either one
  // returning true means the command has been dealt with and nothing more may be answered here.
  if (handle_shell_operation(inv)) return;
  if (handler_ && handler_(app_, inv)) return;
  inv.responder.reject(unknown_command_text(inv.command), ErrorCode::UnknownCommand);
}

// Returns true once the command is recognised, whether it was resolved or rejected; the responder
// may have been moved away by then. False leaves `inv` for the application's handler.
bool Router::handle_shell_operation(Invocation& inv) {
  const std::string& cmd = inv.command;
  Args args(inv);
  if (cmd == "event:emit" || cmd == "event:emit_to") {
    std::optional<std::string> target;
    if (cmd == "event:emit_to") {
      auto t = args.text("target");
      if (!t.ok()) {
        inv.responder.reject(t.error());
        return true;
      }
      target = t.value();
    }
    auto event = args.text("event");
    if (!event.ok()) {
      inv.responder.reject(event.error());
      return true;
    }
    auto payload = args.optional_value("payload", false);
    if (!payload.ok()) {
      inv.responder.reject(payload.error());
      return true;
    }
    // Applies to both forms of emit, before anything is sent: naming a target does not get a page
    // around it.
    if (!app_.config().page_may_emit(event.value())) {
      inv.responder.reject(host_event_text(event.value()), ErrorCode::Refused);
      return true;
    }
    // A missing payload is sent as JSON null.
    Json body = payload.value().value_or(Json());
    Status st =
        target ? app_.emit_to(*target, event.value(), body) : app_.emit(event.value(), body);
    if (st.ok()) {
      inv.responder.resolve(Json());
    } else {
      inv.responder.reject(st.error());
    }
    return true;
  }
  if (cmd == "sql:select" || cmd == "sql:execute") {
    auto sql = app_.service<SqlService>();
    auto db = args.text("db");
    auto query = args.text("query");
    auto values = args.optional_value("values");
    // All three are read first, and the first failure in the order db, query, values is the one
    // reported.
    if (!db.ok() || !query.ok() || !values.ok()) {
      inv.responder.reject(!db.ok() ? db.error() : !query.ok() ? query.error() : values.error());
      return true;
    }
    // Leaving out `values` means no parameters; anything given that is not an array is refused.
    Json vals = values.value().value_or(Json::array());
    if (!vals.is_array()) {
      inv.responder.reject(
          args.error("values", "expected an array, got " + quillet::describe_json(vals)),
          ErrorCode::InvalidArguments);
      return true;
    }
    // Tested only after the arguments, so a malformed call gets its argument error even without
    // the service.
    if (!sql) {
      inv.responder.reject("the SQL service is not available");
      return true;
    }
    if (cmd == "sql:select") {
      // The service takes over the responder and with it the duty to answer; inv.responder must
      // not be used after this.
      sql->select(app_, db.value(), std::move(query.value()), std::move(vals),
                  std::move(inv.responder));
    } else {
      sql->execute(app_, db.value(), std::move(query.value()), std::move(vals),
                   std::move(inv.responder));
    }
    return true;
  }
  if (cmd.rfind("window:", 0) == 0) {
    if (run_window_operation(app_, inv)) return true;
    // The whole "window:" prefix is reserved: an operation nobody knows is rejected here and not
    // passed on to the handler.
    inv.responder.reject(unknown_command_text(cmd), ErrorCode::UnknownCommand);
    return true;
  }
  return false;
}

}  // namespace shell
