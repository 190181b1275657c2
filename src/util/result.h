#pragma once
// One result type for failures that outside input can cause. Exceptions do not cross module
// boundaries; a failure travels as an Error whose text is exactly what a command answers.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillet {

// The text a command answers on failure: an error code ("busy", "not_signed_in") or a message.
struct Error {
  std::string text;
  friend bool operator==(const Error&, const Error&) = default;
};

template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> fail(E&& e) {
  return {std::forward<E>(e)};
}
inline Unexpected<Error> fail_text(std::string text) {
  return {Error{std::move(text)}};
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
