#include "auth/mod.h"

namespace quillet {

// Accounts are not connected in this build yet: the commands answer an error naming themselves
// and the state stays signed out.
void init_auth(shell::App& app) { app.state().emplace<AuthHandle>(); }

Status auth_sign_in(shell::App&) { return fail_text("auth_sign_in is not available in this build"); }
Status auth_sign_out(shell::App&) { return fail_text("auth_sign_out is not available in this build"); }
Json auth_status(shell::App&) {
  return Json{{"state", "signed_out"}, {"user", nullptr}, {"error", nullptr}};
}
Status auth_cancel_sign_in(shell::App&) {
  return fail_text("auth_cancel_sign_in is not available in this build");
}

}  // namespace quillet
