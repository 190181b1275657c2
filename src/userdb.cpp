/*
 * Every function here ignores its arguments and answers an error carrying its own name, so a
 * caller must handle failure each time.
 */
#include "userdb.h"

namespace quillet {

Status open_user_database(shell::App&) {
  return fail_text("open_user_database is not available in this build");
}
Status claim_user_database(shell::App&) {
  return fail_text("claim_user_database is not available in this build");
}
Status backup_active_database(shell::App&, const std::string&) {
  return fail_text("backup_active_database is not available in this build");
}

}  // namespace quillet
