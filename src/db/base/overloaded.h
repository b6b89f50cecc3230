// Overloaded{f, g, ...}: one callable of several lambdas, for std::visit. Visiting a variant
// with one lambda per alternative (each taking that alternative's type) makes a missing or a
// new alternative a compile error instead of a silent fall into another branch.
#pragma once

namespace tavoln::db {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace tavoln::db
