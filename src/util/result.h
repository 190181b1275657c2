#pragma once
// One result type for failures that outside input can cause. Exceptions do not cross module
// boundaries; a failure travels as an Error whose text is exactly what a command answers, with a
// closed code beside it that tells the page what kind of failure it was.

#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillet {

// What kind of failure an Error is. The page chooses its words by this code alone, so that no
// SQLite message or host text has to be matched there. A failure that none of the others
// describes is Failed. The data store's own codes keep the names its commands answer as text.
enum class ErrorCode : std::uint8_t {
  Failed,
  InvalidArguments,  // a message or argument the command cannot take
  UnknownCommand,
  NotAllowed,  // the command is not granted to the calling window
  NotFound,    // the named database or window does not exist
  Refused,     // the host's rules refuse it (the statement guard, a host-only event)
  Busy,        // the file stayed locked by another writer, or no connection was free
  DiskFull,
  ReadOnly,    // the file, its folder or the mount cannot be written
  Corrupt,     // the file is damaged or not a database
  Io,          // the file could not be opened, read or written for another reason
  Constraint,  // a CHECK or NOT NULL constraint
  Unique,      // a unique index or primary key
  ForeignKey,  // a reference, checked per statement or by a batch's deferred check
  Trigger,     // a trigger's RAISE
  Stale,       // a batch statement changed another number of rows than it expected
  Closed,      // the database was closed while the statement waited or ran
  NotSignedIn,
  InvalidUserId,
  DatabaseOwnerMismatch,
  DatabaseClaimFailed,
  DatabaseBackupFailed,
  DatabaseOpenFailed,
};

// The code's name as commands answer it: snake_case ("disk_full", "database_open_failed").
constexpr std::string_view error_code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::Failed: return "failed";
    case ErrorCode::InvalidArguments: return "invalid_arguments";
    case ErrorCode::UnknownCommand: return "unknown_command";
    case ErrorCode::NotAllowed: return "not_allowed";
    case ErrorCode::NotFound: return "not_found";
    case ErrorCode::Refused: return "refused";
    case ErrorCode::Busy: return "busy";
    case ErrorCode::DiskFull: return "disk_full";
    case ErrorCode::ReadOnly: return "read_only";
    case ErrorCode::Corrupt: return "corrupt";
    case ErrorCode::Io: return "io";
    case ErrorCode::Constraint: return "constraint";
    case ErrorCode::Unique: return "unique";
    case ErrorCode::ForeignKey: return "foreign_key";
    case ErrorCode::Trigger: return "trigger";
    case ErrorCode::Stale: return "stale";
    case ErrorCode::Closed: return "closed";
    case ErrorCode::NotSignedIn: return "not_signed_in";
    case ErrorCode::InvalidUserId: return "invalid_user_id";
    case ErrorCode::DatabaseOwnerMismatch: return "database_owner_mismatch";
    case ErrorCode::DatabaseClaimFailed: return "database_claim_failed";
    case ErrorCode::DatabaseBackupFailed: return "database_backup_failed";
    case ErrorCode::DatabaseOpenFailed: return "database_open_failed";
  }
  return "failed";
}

// The text a command answers on failure: an error code ("busy", "not_signed_in") or a message,
// and the kind of failure beside it.
struct Error {
  std::string text;
  ErrorCode code = ErrorCode::Failed;
  friend bool operator==(const Error&, const Error&) = default;
};

// `error` with `prefix` before its text ("statement 2: "), its code kept.
inline Error prefixed(std::string_view prefix, Error error) {
  error.text.insert(0, prefix);
  return error;
}

template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> fail(E&& e) {
  return {std::forward<E>(e)};
}
inline Unexpected<Error> fail_text(std::string text, ErrorCode code = ErrorCode::Failed) {
  return {Error{std::move(text), code}};
}

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  template <class U>
  requires std::is_convertible_v<U, E> Result(Unexpected<U> e)
      : v_(std::in_place_index<1>, E(std::move(e.error))) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  bool has_error() const { return v_.index() == 1; }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  const E& error() const {
    assert(has_error());
    return std::get<1>(v_);
  }
  E& error() {
    assert(has_error());
    return std::get<1>(v_);
  }
  T value_or(T fallback) const& { return ok() ? std::get<0>(v_) : std::move(fallback); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using error_type = E;

  Result() = default;
  template <class U>
  requires std::is_convertible_v<U, E> Result(Unexpected<U> e)
      : error_(E(std::move(e.error))), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  bool has_error() const { return failed_; }
  const E& error() const {
    assert(failed_);
    return error_;
  }

 private:
  E error_{};
  bool failed_ = false;
};

using Status = Result<void>;
inline Status ok_status() {
  return {};
}

}  // namespace quillet
