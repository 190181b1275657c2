#pragma once
// The signed-in user's database: choosing the file by owner, opening it as a restricted
// connection pool, claiming it, backing it up and closing it.

#include <mutex>
#include <optional>
#include <string>

#include "shell/app.h"

namespace quillet {

struct ActiveDatabaseEntry {
  std::string user_id;
  std::string backup_prefix;
};

// One holder at a time; taken before the SQL service's connection registry where both are held.
struct ActiveDatabase {
  std::mutex mutex;
  std::optional<ActiveDatabaseEntry> entry;
};

Status open_user_database(shell::App& app);
Status claim_user_database(shell::App& app);
Status backup_active_database(shell::App& app, const std::string& label);
// Closes and unregisters the signed-in user's database and withdraws the companion's domain flag
// and the tray gate. Never fails; closing with nothing open does every step and finds nothing.
// Thread: a runtime task.
void close_active_database(shell::App& app);

}  // namespace quillet
