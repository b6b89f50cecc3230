// TAVOLN_TRY and TAVOLN_CHECK: the first failing step's error comes back unchanged and the
// steps after it do not run; values reach an enclosing expected of another value type.
#include "platform/try.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavoln::platform {
namespace {

using Text = std::expected<std::string, std::string>;
using Done = std::expected<void, std::string>;

// A step that records that it ran and fails when its name is `failing`.
struct Steps {
  std::string failing;
  std::vector<std::string> ran;

  Text text(const std::string& name) {
    ran.push_back(name);
    if (name == failing) return std::unexpected("falhou: " + name);
    return name;
  }
  Done done(const std::string& name) {
    ran.push_back(name);
    if (name == failing) return std::unexpected("falhou: " + name);
    return {};
  }
  std::expected<std::unique_ptr<int>, std::string> owned(const std::string& name) {
    ran.push_back(name);
    if (name == failing) return std::unexpected("falhou: " + name);
    return std::make_unique<int>(static_cast<int>(name.size()));
  }
};

// Every form in one function returning another value type than its steps.
std::expected<std::size_t, std::string> run_all(Steps& s) {
  TAVOLN_TRY(const auto a, s.text("a"));
  // clang-format off
  TAVOLN_TRY(auto b, s.text("bb")); TAVOLN_TRY(auto c, s.text("ccc"));  // two uses on one line
  // clang-format on
  TAVOLN_CHECK(s.done("check"));
  TAVOLN_CHECK(s.text("ignored"));
  TAVOLN_TRY(auto p, s.owned("dddd"));
  b.clear();
  TAVOLN_TRY(b, s.text("again"));  // into an existing variable
  if (s.failing == "never") TAVOLN_CHECK(s.done("never"));
  else s.ran.push_back("else");  // the macro leaves no dangling if behind
  const auto in_lambda = [&]() -> std::expected<std::size_t, std::string> {
    TAVOLN_TRY(auto e, s.text("lambda"));
    TAVOLN_CHECK(s.done("lambda check"));
    return e.size();
  };
  TAVOLN_TRY(const auto l, in_lambda());
  return a.size() + b.size() + c.size() + static_cast<std::size_t>(*p) + l;
}

TEST(TryMacros, FirstFailureIsReturnedAndStopsTheRest) {
  const std::vector<std::string> all = {"a",    "bb",    "ccc",  "check",  "ignored",
                                        "dddd", "again", "else", "lambda", "lambda check"};
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == "else") continue;  // not a step that can fail
    SCOPED_TRACE(all[i]);
    Steps s{all[i], {}};
    const auto r = run_all(s);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "falhou: " + all[i]);
    EXPECT_EQ(s.ran, std::vector<std::string>(all.begin(), all.begin() + i + 1));
  }
}

TEST(TryMacros, AllStepsPassingGiveTheValues) {
  Steps s{"none", {}};
  const auto r = run_all(s);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 1u + 5u + 3u + 4u + 6u);
  EXPECT_EQ(s.ran, (std::vector<std::string>{"a", "bb", "ccc", "check", "ignored", "dddd", "again",
                                             "else", "lambda", "lambda check"}));
}

}  // namespace
}  // namespace tavoln::platform
