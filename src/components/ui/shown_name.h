// How a name from a database or the stores is drawn as a label (sidebar rows, tab titles,
// connection rows): bidirectional controls shown as visible text, so "users\u202etxt.exe"
// cannot pass for "usersexe.txt". Only the label changes; the name used in SQL and storage
// stays as it is. Pure function, any thread.
#pragma once

#include <string>
#include <string_view>

namespace tavoln::ui {

// `name` with each bidirectional control (U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069) written as "<U+XXXX>"; everything else, invalid bytes too, as it is.
std::string shown_name(std::string_view name);

}  // namespace tavoln::ui
