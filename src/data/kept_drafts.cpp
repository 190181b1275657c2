/*
 * Moves a user's unstored drafts between the page, the shared KeptDrafts state and a per-user
 * recovery file. A set from the page is checked and then replaces the one in memory; if that one
 * was non-empty and belonged to another account, it is first written to that account's file.
 * Recovery answers from memory when the signed-in user owns what is held, and otherwise from the
 * file. The exit step writes memory back to disk and falls back to a notification. The mutex in
 * KeptDrafts covers each access to its fields.
 */
#include "data/kept_drafts.h"

#include <cstdio>

#include "data/user_database.h"
#include "platform/app_data.h"
#include "util/atomic_file.h"
#include "util/encoding.h"

namespace quillet {

namespace fs = std::filesystem;

namespace {

Unexpected<Error> invalid(const std::string& why) {
  return fail_text("invalid_drafts: " + why);
}

// The limit counts bytes, not characters: a subject of 150 three-byte characters is 450 bytes and
// fails the limit of 400.
Status check_text(const Json& draft, const char* key, std::size_t limit, std::size_t index) {
  auto it = draft.find(key);
  std::string where = "draft " + std::to_string(index) + " " + key;
  if (it == draft.end() || !it->is_string()) return invalid(where + " must be a text");
  const auto& text = it->get_ref<const std::string&>();
  if (text.empty() || text.size() > limit) return invalid(where + " is empty or too long");
  if (!is_valid_utf8(text)) return invalid(where + " is not UTF-8");
  return {};
}

Result<fs::path> data_folder(shell::App& app) {
  auto active = app.state_of<ActiveDatabase>();
  if (active->data_dir) return active->data_dir(app);
  return platform::app_data_dir(app.platform(), app.config().identifier);
}

// The id becomes part of a file name, so one that is not a lower-case hyphenated UUID counts as
// nobody signed in.
std::optional<std::string> signed_in(shell::App& app) {
  auto active = app.state_of<ActiveDatabase>();
  if (!active->current_user) return std::nullopt;
  auto user = active->current_user(app);
  if (!user || !is_lower_hyphenated_uuid(user->id)) return std::nullopt;
  return user->id;
}

// Writes `drafts` to the user's recovery file, or removes the file when there are none.
Status write_recovery(shell::App& app, const std::string& user_id, const Json& drafts) {
  auto folder = data_folder(app);
  if (!folder.ok()) return fail(folder.error());
  fs::path path = recovery_file(folder.value(), user_id);
  if (drafts.empty()) return files::file_system().remove(path);
  // Only the user reaches the folder (0700), and the file is made 0600 like every file written.
  if (Status st = files::make_private_dirs(path.parent_path()); !st.ok()) return st;
  // The wrapper adds 23 bytes to the list, within the 64 that read_recovery allows above
  // kMaxKeptDraftBytes, so a set at the limit can still be read back.
  Json doc = {{"version", 1}, {"drafts", drafts}};
  return files::write_atomically(path, doc.dump());
}

Json read_recovery(shell::App& app, const std::string& user_id) {
  auto folder = data_folder(app);
  if (!folder.ok()) return Json::array();
  fs::path path = recovery_file(folder.value(), user_id);
  // A planted link, FIFO or endless file at the name is refused unread.
  auto file = files::read_private_file(path, kMaxKeptDraftBytes + 64);
  if (!file.ok() || file.value().kind != files::PrivateFile::Kind::Read) {
    if (file.ok() && file.value().kind == files::PrivateFile::Kind::Refused) {
      std::fprintf(stderr, "[drafts] %s is refused: %s\n", path.c_str(), file.value().why.c_str());
    }
    return Json::array();
  }
  auto doc = parse_json_no_duplicates(file.value().bytes);
  // value() throws on anything but an object, so is_object() must come first. A missing version
  // reads as 0 and is refused.
  if (!doc.ok() || !doc.value().is_object() || doc.value().value("version", 0) != 1) {
    std::fprintf(stderr, "[drafts] %s is not a recovery file; left as it is\n", path.c_str());
    return Json::array();
  }
  // A missing "drafts" becomes null, which check_draft_set refuses as not a list.
  Json drafts = doc.value().value("drafts", Json());
  if (!check_draft_set(drafts).ok()) {
    std::fprintf(stderr, "[drafts] %s holds drafts of another shape; left as it is\n",
                 path.c_str());
    return Json::array();
  }
  return drafts;
}

// Relies on check_draft_set having passed: every draft must already have a text subject.
std::string subjects_of(const Json& drafts) {
  std::string body;
  for (const auto& d : drafts) {
    if (!body.empty()) body += "\n";
    body += d["subject"].get<std::string>();
  }
  return body;
}

}  // namespace

Status check_draft_set(const Json& drafts) {
  if (!drafts.is_array()) return invalid("drafts must be a list");
  if (drafts.size() > kMaxKeptDrafts) return invalid("too many drafts");
  // This is the only bound on content. Keys and subjects take at most 64 * (200 + 400) = 38,400
  // bytes of raw text, so nearly all of the 4 MiB is left for it.
  if (drafts.dump().size() > kMaxKeptDraftBytes) return invalid("the drafts are too large");
  std::size_t index = 0;
  for (const auto& d : drafts) {
    // Three members plus the three lookups below mean exactly these names: a fourth member fails
    // here, a misnamed one at its lookup.
    if (!d.is_object() || d.size() != 3) {
      return invalid("draft " + std::to_string(index) + " must be {key, subject, content}");
    }
    if (Status st = check_text(d, "key", kMaxDraftKeyBytes, index); !st.ok()) return st;
    if (Status st = check_text(d, "subject", kMaxDraftSubjectBytes, index); !st.ok()) return st;
    auto content = d.find("content");
    if (content == d.end() || !content->is_object()) {
      return invalid("draft " + std::to_string(index) + " content must be an object");
    }
    ++index;
  }
  return {};
}

fs::path recovery_file(const fs::path& folder, const std::string& user_id) {
  return folder / "recovery" / ("drafts-" + user_id + ".json");
}

Status keep_drafts(shell::App& app, const Json& drafts) {
  auto kept = app.state_of<KeptDrafts>();
  auto user = signed_in(app);
  if (!user) return fail_text("not_signed_in");
  if (Status st = check_draft_set(drafts); !st.ok()) return st;
  std::lock_guard lock(kept->mutex);
  if (!kept->user_id.empty() && kept->user_id != *user && !kept->drafts.empty()) {
    // Another account's page held these: they go to that account's file, not away.
    if (Status st = write_recovery(app, kept->user_id, kept->drafts); !st.ok()) {
      std::fprintf(stderr, "[drafts] keeping the last account's drafts failed: %s\n",
                   st.error().text.c_str());
    }
  }
  // Set even for an empty list: from then on recover_drafts answers from memory, and the exit
  // removes the file instead of leaving it.
  kept->user_id = *user;
  kept->drafts = drafts;
  return {};
}

Result<Json> recover_drafts(shell::App& app) {
  auto kept = app.state_of<KeptDrafts>();
  auto user = signed_in(app);
  if (!user) return fail_text("not_signed_in");
  {
    std::lock_guard lock(kept->mutex);
    if (kept->user_id == *user) return kept->drafts;
  }
  // The result is not put into KeptDrafts, so the file stays as it is until this user's page calls
  // keep_drafts.
  return read_recovery(app, *user);
}

void save_kept_drafts_at_exit(shell::App& app) {
  auto kept = app.state_of<KeptDrafts>();
  std::lock_guard lock(kept->mutex);
  // Before the page has spoken, the file (if any) still holds what nobody has seen yet.
  if (kept->user_id.empty()) return;
  // Uses the id stored with the drafts, not the current sign-in, so they reach their owner's file
  // even after a sign-out.
  Status st = write_recovery(app, kept->user_id, kept->drafts);
  if (st.ok()) return;
  std::fprintf(stderr, "[drafts] the recovery file could not be written: %s\n",
               st.error().text.c_str());
  // With an empty set only the removal of the file failed, so there is no subject to name.
  if (kept->drafts.empty()) return;
  auto notifier = app.platform().notifier;
  if (!notifier) return;
  Status shown =
      notifier->show("Tavrin couldn't keep what you typed",
                     "There was no room to save it before closing:\n" + subjects_of(kept->drafts));
  if (!shown.ok()) {
    std::fprintf(stderr, "[drafts] the notification failed too: %s\n", shown.error().text.c_str());
  }
}

}  // namespace quillet
