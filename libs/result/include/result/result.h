// Result<T, E>: a value or an error, in the shape of C++23 std::expected.
// Errors are values throughout the project; nothing here throws.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace result {

// Wraps an error in a type of its own, so that Result can tell an error from a value even when
// both have the same type.
template <class E>
class Unexpected {
 public:
  constexpr explicit Unexpected(E e) : error_(std::move(e)) {}
  constexpr E& error() & { return error_; }
  constexpr const E& error() const& { return error_; }
  constexpr E&& error() && { return std::move(error_); }

 private:
  E error_;
};

// The decayed type means the wrapper owns its error: an lvalue argument is copied, an rvalue is
// moved in, and no reference is kept.
template <class E>
constexpr Unexpected<std::decay_t<E>> unexpected(E&& e) {
  return Unexpected<std::decay_t<E>>(std::forward<E>(e));
}

namespace detail {
[[noreturn]] inline void bad_access(const char* what) {
  std::fprintf(stderr, "Result: %s\n", what);
  std::abort();
}
}  // namespace detail

// The class is nodiscard because a returned Result that is dropped would hide its error; the
// compiler warns about such a call.
template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // Implicit, so a function can simply return its value. Result itself is excluded so that this
  // template does not compete with the copy and move constructors, and std::in_place_t so that the
  // tagged constructor below is chosen.
  template <class U = T,
            std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                 !std::is_same_v<std::decay_t<U>, Result> &&
                                 !std::is_same_v<std::decay_t<U>, std::in_place_t>,
                             int> = 0>
  constexpr Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}

  template <class... Args>
  constexpr explicit Result(std::in_place_t, Args&&... args)
      : v_(std::in_place_index<0>, std::forward<Args>(args)...) {}

  // Accepts an error of another type G as long as E can be built from it, which lets an error
  // change type while it propagates.
  template <class G, std::enable_if_t<std::is_constructible_v<E, const G&>, int> = 0>
  constexpr Result(const Unexpected<G>& u) : v_(std::in_place_index<1>, u.error()) {}

  template <class G, std::enable_if_t<std::is_constructible_v<E, G&&>, int> = 0>
  constexpr Result(Unexpected<G>&& u) : v_(std::in_place_index<1>, std::move(u).error()) {}

  constexpr bool has_value() const noexcept { return v_.index() == 0; }
  constexpr explicit operator bool() const noexcept { return has_value(); }

  // The check comes before std::get, so a wrong access ends the process with a message instead of
  // throwing std::bad_variant_access.
  constexpr T& value() & {
    check_value();
    return std::get<0>(v_);
  }
  constexpr const T& value() const& {
    check_value();
    return std::get<0>(v_);
  }
  // Moves the value out but leaves the variant on its value side: has_value() stays true
  // afterwards, with a moved-from T inside.
  constexpr T&& value() && {
    check_value();
    return std::get<0>(std::move(v_));
  }
  constexpr T& operator*() & { return value(); }
  constexpr const T& operator*() const& { return value(); }
  constexpr T&& operator*() && { return std::move(*this).value(); }
  constexpr T* operator->() { return &value(); }
  constexpr const T* operator->() const { return &value(); }

  constexpr E& error() & {
    check_error();
    return std::get<1>(v_);
  }
  constexpr const E& error() const& {
    check_error();
    return std::get<1>(v_);
  }
  constexpr E&& error() && {
    check_error();
    return std::get<1>(std::move(v_));
  }

  template <class U>
  constexpr T value_or(U&& fallback) const& {
    // The fallback is an ordinary argument, so the caller evaluates it even when a value is
    // present.
    return has_value() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
  }
  template <class U>
  constexpr T value_or(U&& fallback) && {
    return has_value() ? std::get<0>(std::move(v_)) : static_cast<T>(std::forward<U>(fallback));
  }

  // Maps the error to another type, keeping a value as it is.
  template <class F>
  constexpr auto map_error(F&& f) && -> Result<T, std::invoke_result_t<F, E&&>> {
    // With a value present, f is never called; the value moves into a Result with the new error
    // type.
    if (has_value()) return std::get<0>(std::move(v_));
    return unexpected(std::forward<F>(f)(std::get<1>(std::move(v_))));
  }

  // Variants compare their index first, so a value never equals an error, even where T and E are
  // the same type and hold equal contents.
  friend constexpr bool operator==(const Result& a, const Result& b) { return a.v_ == b.v_; }

 private:
  constexpr void check_value() const {
    if (!has_value()) detail::bad_access("value() on an error");
  }
  constexpr void check_error() const {
    if (has_value()) detail::bad_access("error() on a value");
  }

  // Index 0 is the value and index 1 the error. Access goes by index because T and E may be the
  // same type, which makes access by type ill-formed.
  std::variant<T, E> v_;
};

// A variant cannot hold void, so success is stored as the absence of an error.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  // Default construction means success, which is what "return {};" produces.
  constexpr Result() = default;
  template <class G, std::enable_if_t<std::is_constructible_v<E, const G&>, int> = 0>
  constexpr Result(const Unexpected<G>& u) : error_(u.error()) {}
  template <class G, std::enable_if_t<std::is_constructible_v<E, G&&>, int> = 0>
  constexpr Result(Unexpected<G>&& u) : error_(std::move(u).error()) {}

  constexpr bool has_value() const noexcept { return !error_.has_value(); }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  constexpr void value() const {
    if (!has_value()) detail::bad_access("value() on an error");
  }

  constexpr E& error() & {
    check_error();
    return *error_;
  }
  constexpr const E& error() const& {
    check_error();
    return *error_;
  }
  constexpr E&& error() && {
    check_error();
    return std::move(*error_);
  }

  template <class F>
  constexpr auto map_error(F&& f) && -> Result<void, std::invoke_result_t<F, E&&>> {
    if (has_value()) return {};
    return unexpected(std::forward<F>(f)(std::move(*error_)));
  }

  friend constexpr bool operator==(const Result& a, const Result& b) { return a.error_ == b.error_; }

 private:
  constexpr void check_error() const {
    if (has_value()) detail::bad_access("error() on a value");
  }

  std::optional<E> error_;
};

}  // namespace result

// Propagates the error of an expression returning a Result; the error converts to
// the enclosing function's error type.
//   RESULT_TRY(auto key, derive_key(...));
//   RESULT_TRY_VOID(store.put(...));
#define RESULT_CONCAT_INNER(a, b) a##b
// The extra level lets __LINE__ expand to its number before ## joins the tokens.
#define RESULT_CONCAT(a, b) RESULT_CONCAT_INNER(a, b)
// Evaluates expr once into tmp. It is not wrapped in a block because decl must stay visible to the
// statements that follow, so it cannot serve as the body of an unbraced if. The plain return also
// rules it out inside a coroutine.
#define RESULT_TRY_IMPL(tmp, decl, expr)                                \
  auto tmp = (expr);                                                    \
  if (!tmp.has_value()) return ::result::unexpected(std::move(tmp).error()); \
  decl = std::move(tmp).value()
// The line number keeps the temporaries of several uses in one scope apart; two uses on the same
// line would clash.
#define RESULT_TRY(decl, expr) RESULT_TRY_IMPL(RESULT_CONCAT(result_try_, __LINE__), decl, expr)
// Discards the value, so it needs no declaration. The loop makes it one statement and gives the
// temporary its own scope, hence the fixed name.
#define RESULT_TRY_VOID(expr)                                                          \
  do {                                                                                 \
    auto result_try_void_ = (expr);                                                    \
    if (!result_try_void_.has_value())                                                 \
      return ::result::unexpected(std::move(result_try_void_).error());                \
  } while (false)
