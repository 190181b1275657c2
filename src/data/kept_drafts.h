#pragma once
// What the user has typed and the page has not stored yet, kept by the host so that it outlives
// the page: the main window sends its unstored drafts as they change ("keep_drafts"); a page that
// loads again (its web process ended) asks for them back ("recover_drafts"). At exit the host
// writes what it holds to the user's recovery file, outside the database, so that the next start
// offers it back; where even that file cannot be written, a desktop notification names what was
// lost before the process ends.
//
// The recovery file: "<data folder>/recovery/drafts-<user id>.json", the folder 0700 and the file
// 0600, written whole and atomically: {"version":1,"drafts":[<draft>, ...]}, where a draft is
// {"key": text, "subject": text, "content": object} as the page sent it. The page owns the meaning
// of key and content; the host checks only their shape and size.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>

#include "shell/app.h"
#include "util/json.h"
#include "util/result.h"

namespace quillet {

inline constexpr std::size_t kMaxKeptDrafts = 64;
inline constexpr std::size_t kMaxDraftKeyBytes = 200;
inline constexpr std::size_t kMaxDraftSubjectBytes = 400;
// The whole set as JSON text; the page cuts every field to its limit long before this.
inline constexpr std::size_t kMaxKeptDraftBytes = 4 * 1024 * 1024;

struct KeptDrafts {
  std::mutex mutex;
  // Whose drafts `drafts` holds; empty before the page has sent any.
  std::string user_id;
  Json drafts = Json::array();
};

// Checks a draft set as the page sends it; fails naming the first fault.
Status check_draft_set(const Json& drafts);

// The recovery file of `user_id` in `folder` (the application-data folder).
std::filesystem::path recovery_file(const std::filesystem::path& folder,
                                    const std::string& user_id);

// Command bodies. keep_drafts replaces what the host holds with `drafts` for the signed-in user;
// refused ("not_signed_in", "invalid_drafts: ...") without changing anything. recover_drafts
// answers the signed-in user's drafts: those held in memory for that user (a page that loaded
// again), else those of the user's recovery file (none when it is missing or unreadable).
// Thread: event loop.
Status keep_drafts(shell::App& app, const Json& drafts);
Result<Json> recover_drafts(shell::App& app);

// At exit: writes the held drafts to their user's recovery file, or removes that file when the
// page has stored everything. When the file cannot be written, raises a desktop notification
// naming each draft's subject. Thread: event loop, on the Exit run event.
void save_kept_drafts_at_exit(shell::App& app);

}  // namespace quillet
