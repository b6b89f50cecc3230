// Reading "enums.json": the project's JSON tree, value texts as the grid compares them.
#include "store/enum_labels.h"

#include <cmath>

#include <fmt/format.h>

#include "db/base/messages.h"
#include "db/base/parse_int.h"
#include "platform/private_files.h"
#include "platform/try.h"
#include "store/json.h"

namespace tavoln {

namespace {

// Turns a JSON document of enum definitions into a lookup from enum name and value text to label.
// read_enum_labels_file loads the text and words the errors, and parse_enum_labels walks the tree
// and passes over what does not fit. Ids become map keys through id_text, while labels that are
// not strings are rendered by compact.
constexpr std::size_t kMaxFileBytes = 16u << 20;

// The shortest decimal text of `d` with its exponent written out ("1e+20" → "100000000000000000000").
std::string plain_decimal(double d) {
  std::string s = fmt::format("{}", d);
  const std::size_t e = s.find_first_of("eE");
  if (e == std::string::npos) return s;
  // The exponent comes with its sign, as in "+20", hence the accepted plus.
  const int exp =
      db::parse_int<int>(std::string_view(s).substr(e + 1), db::PlusSign::Accepted).value_or(0);
  std::string mantissa = s.substr(0, e);
  const bool negative = !mantissa.empty() && mantissa[0] == '-';
  // Without the sign, the string's length and the position of the point count digits alone; the
  // sign returns at the end.
  if (negative) mantissa.erase(0, 1);
  const std::size_t dot = mantissa.find('.');
  std::string digits = mantissa;
  int int_len = static_cast<int>(mantissa.size());
  if (dot != std::string::npos) {
    digits.erase(dot, 1);
    int_len = static_cast<int>(dot);
  }
  // `int_len` is now the number of digits before the decimal point. For "1.5e-07" it is 1 - 7 =
  // -6, so six zeros go between "0." and "15", giving "0.00000015".
  int_len += exp;
  std::string out;
  if (int_len <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-int_len), '0') + digits;
  } else if (int_len >= static_cast<int>(digits.size())) {
    out = digits + std::string(static_cast<std::size_t>(int_len) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(int_len)) + "." +
          digits.substr(static_cast<std::size_t>(int_len));
  }
  return negative ? "-" + out : out;
}

// Gives numbers one spelling, so the ids 3 and 3.0 both become "3". Null, arrays and objects have
// no text and yield none, which drops the variant.
std::optional<std::string> id_text(const JsonValue& v) {
  switch (v.kind) {
    case JsonValue::Kind::String: return v.text;
    case JsonValue::Kind::Bool: return v.boolean ? "true" : "false";
    case JsonValue::Kind::Int: return std::to_string(v.int_value);
    case JsonValue::Kind::UInt: return std::to_string(v.uint_value);
    case JsonValue::Kind::Float: {
      const double d = v.float_value;
      // The bound keeps the value well inside the range of int64_t, so the cast is exact; larger
      // whole numbers go through plain_decimal.
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
        return std::to_string(static_cast<std::int64_t>(d));
      return plain_decimal(d);
    }
    default: return std::nullopt;
  }
}

// Borrows the writer for its quoting and escaping; if the writer fails, the result is empty,
// without quotes.
std::string json_quoted(std::string_view text) {
  JsonWriter w(JsonWriter::Style::Compact);
  w.string(text);
  auto out = std::move(w).finish();
  return out ? *out : std::string();
}

// Renders a value recursively without spaces, members in their stored order: { "a": [1, 2.50] }
// becomes {"a":[1,2.50]}.
std::string compact(const JsonValue& v) {
  switch (v.kind) {
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Bool: return v.boolean ? "true" : "false";
    case JsonValue::Kind::String: return json_quoted(v.text);
    case JsonValue::Kind::Array: {
      std::string out = "[";
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ',';
        out += compact(v.items[i]);
      }
      return out + "]";
    }
    case JsonValue::Kind::Object: {
      std::string out = "{";
      for (std::size_t i = 0; i < v.members.size(); ++i) {
        if (i) out += ',';
        out += json_quoted(v.members[i].key) + ":" + compact(v.members[i].value);
      }
      return out + "}";
    }
    default: return v.text;  // numbers keep their literal text
  }
}

// The result points into `object` and is nullptr when the key is absent. A member whose value is
// null is still found.
const JsonValue* member(const JsonValue& object, std::string_view key) {
  const JsonValue* found = nullptr;
  for (const JsonMember& m : object.members)
    if (m.key == key) found = &m.value;  // the last one, as a map would keep it
  return found;
}

}  // namespace

std::expected<EnumLabels, std::string> parse_enum_labels(std::string_view text) {
  TAVOLN_TRY(auto doc, parse_json(strip_byte_order_marks(text)));
  EnumLabels out;
  // Valid JSON of another shape counts as having no labels, not as an error.
  if (!doc.is_array()) return out;
  for (const JsonValue& e : doc.items) {
    if (!e.is_object()) continue;
    const JsonValue* name = member(e, "name");
    if (!name || name->kind != JsonValue::Kind::String) continue;
    std::map<std::string, std::string> labels;
    if (const JsonValue* variants = member(e, "variants"); variants && variants->is_array()) {
      for (const JsonValue& v : variants->items) {
        if (!v.is_object()) continue;
        const JsonValue* id = member(v, "id");
        const JsonValue* value = member(v, "value");
        if (!id || !value) continue;
        auto key = id_text(*id);
        if (!key) continue;
        // The key is text, so the ids 1 and "1" share one label and the later wins. A null value
        // is labelled "null".
        labels[*key] = value->kind == JsonValue::Kind::String ? value->text : compact(*value);
      }
    }
    // Also reached without usable variants: the enum is then listed with no labels, replacing an
    // earlier one of the same name.
    out[name->text] = std::move(labels);
  }
  return out;
}

std::expected<EnumLabels, std::string> read_enum_labels_file(const std::filesystem::path& path) {
  // Two layers: the outer one fails when reading fails, the inner one is empty when there is no
  // file. The outer must be tested first.
  auto text = platform::read_whole_file(path, kMaxFileBytes);
  if (!text)
    return std::unexpected(
        db::with_cause(fmt::format("Não foi possível ler {}", path.string()), text.error()));
  if (!*text) return EnumLabels{};
  auto labels = parse_enum_labels(**text);
  if (!labels)
    return std::unexpected(db::with_cause(fmt::format("{} não é um JSON válido", path.string()),
                                          reader_error_text(labels.error())));
  return labels;
}

}  // namespace tavoln
