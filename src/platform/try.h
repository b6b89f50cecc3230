// The error-propagation macros every layer uses inside functions (and lambdas) that return
// std::expected<_, std::string>: TAVOLN_TRY keeps the value, TAVOLN_CHECK only the failure.
// Plain statements, no state; usable on any thread.
#pragma once

#include <expected>
#include <utility>

#define TAVOLN_CAT2(a, b) a##b
#define TAVOLN_CAT(a, b) TAVOLN_CAT2(a, b)

// TAVOLN_TRY(lhs, expr): evaluates `expr` (a std::expected); on failure returns its error
// from the enclosing function, else moves its value into `lhs` (`auto rows`, `const auto x`,
// or an existing variable). The enclosing expected may hold another value type.
#define TAVOLN_TRY(lhs, ...) TAVOLN_TRY_IMPL(TAVOLN_CAT(tavoln_try_, __COUNTER__), lhs, __VA_ARGS__)
#define TAVOLN_TRY_IMPL(tmp, lhs, ...)                      \
  auto tmp = (__VA_ARGS__);                                 \
  if (!tmp) return std::unexpected(std::move(tmp).error()); \
  lhs = std::move(*tmp)

// TAVOLN_CHECK(expr): evaluates `expr` (a std::expected, often of void); on failure returns
// its error from the enclosing function; the value, if any, is dropped.
#define TAVOLN_CHECK(...) TAVOLN_CHECK_IMPL(TAVOLN_CAT(tavoln_check_, __COUNTER__), __VA_ARGS__)
#define TAVOLN_CHECK_IMPL(tmp, ...)                                                     \
  do {                                                                                  \
    if (auto tmp = (__VA_ARGS__); !tmp) return std::unexpected(std::move(tmp).error()); \
  } while (false)
