// SQL formatter: one walk over the non-whitespace tokens with a stack of paren frames.
#include "db/sql/formatter.h"

#include <array>
#include <vector>

namespace tavoln::db {

namespace {

// Entries are upper case with single blanks, the form match_clause_keyword builds before
// comparing. None has more than three words, which is why format_sql starts its search at three.
constexpr std::array<std::string_view, 31> kClauseKeywords = {"SELECT",     "FROM",
                                                              "WHERE",      "GROUP BY",
                                                              "HAVING",     "ORDER BY",
                                                              "LIMIT",      "OFFSET",
                                                              "UNION ALL",  "UNION",
                                                              "EXCEPT",     "INTERSECT",
                                                              "VALUES",     "SET",
                                                              "RETURNING",  "INSERT INTO",
                                                              "UPDATE",     "DELETE FROM",
                                                              "WITH",       "WINDOW",
                                                              "JOIN",       "INNER JOIN",
                                                              "LEFT JOIN",  "LEFT OUTER JOIN",
                                                              "RIGHT JOIN", "RIGHT OUTER JOIN",
                                                              "FULL JOIN",  "FULL OUTER JOIN",
                                                              "CROSS JOIN", "NATURAL JOIN",
                                                              "ON CONFLICT"};

// A true answer puts a line break after the clause keyword and after each comma directly in that
// clause.
bool is_list_clause(std::string_view c) {
  return c == "SET" || c == "SELECT" || c == "GROUP BY" || c == "ORDER BY" || c == "RETURNING";
}

// One frame for the whole text and one for each open parenthesis. The clause is the last clause
// keyword matched at that level, empty before the first. Only query frames add indentation and
// have their clause keywords recognised.
struct Frame {
  std::string_view clause;
  bool is_query = false;
};

// Collects the output; its helpers decide on spacing by looking at the last character written, so
// calls can overlap without doubling blanks or line feeds.
class Writer {
 public:
  std::string out;

  void trim_blanks() {
    while (!out.empty() && out.back() == ' ') out.pop_back();
  }
  // Does nothing but trim when a line has just begun, so indentation written for a line that stays
  // empty disappears and the output never opens with a blank line.
  void newline() {
    trim_blanks();
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
  }
  void indent(std::size_t k) { out.append(4 * k, ' '); }
  bool ends_with_any(std::string_view chars) const {
    return !out.empty() && chars.find(out.back()) != std::string_view::npos;
  }
  // On empty output this does add a blank, so a caller that wants no leading blank has to test for
  // that first.
  void blank_unless(std::string_view chars) {
    if (!ends_with_any(chars)) out.push_back(' ');
  }
};

}  // namespace

// The returned view points into the constant table, not into the text or the local string, so a
// frame can keep it.
std::optional<std::string_view> match_clause_keyword(std::string_view text,
                                                     std::span<const SqlToken> tokens,
                                                     std::size_t pos, std::size_t n) {
  if (n == 0 || pos + n > tokens.size()) return std::nullopt;
  std::string joined;
  for (std::size_t k = 0; k < n; ++k) {
    if (k) joined.push_back(' ');
    std::string_view t = tokens[pos + k].text(text);
    if (t.size() > 8) return std::nullopt;
    joined += ascii_upper(t);
  }
  for (std::string_view c : kClauseKeywords)
    if (c == joined) return c;
  return std::nullopt;
}

std::string format_sql(std::string_view text) {
  // toks and spaced run in parallel: spaced[i] tells whether white space stood before toks[i] in
  // the source, which is all that is kept of it.
  std::vector<SqlToken> toks;
  std::vector<bool> spaced;
  {
    bool ws = false;
    SqlLexer lexer(text, DbKind::Sqlite);
    SqlToken t;
    while (lexer.next(t)) {
      if (t.kind == TokenKind::Whitespace) {
        ws = true;
        continue;
      }
      toks.push_back(t);
      spaced.push_back(ws);
      ws = false;
    }
  }
  Writer w;
  // The bottom frame is a query and is never popped, so query_depth() is at least 1 and the "- 1"
  // in the indents cannot wrap around.
  std::vector<Frame> frames{{"", true}};
  auto query_depth = [&] {
    std::size_t d = 0;
    for (const Frame& f : frames) d += f.is_query ? 1 : 0;
    return d;
  };
  auto upper_at = [&](std::size_t i) { return ascii_upper(toks[i].text(text)); };

  for (std::size_t i = 0; i < toks.size();) {
    const SqlToken& t = toks[i];
    std::string_view s = t.text(text);
    // This reference ends with any push or pop on frames, so the parenthesis branches must not use
    // it after changing the stack.
    Frame& top = frames.back();
    const std::size_t qd = query_depth();

    // Inside a plain parenthesis clause words are ordinary: the FROM in "EXTRACT(YEAR FROM d)"
    // starts no new line.
    if (t.kind == TokenKind::Keyword && top.is_query) {
      std::optional<std::string_view> m;
      std::size_t n = 3;
      // Tries the longest spelling first, or "UNION ALL" would be taken as "UNION" and its second
      // word left over.
      for (; n >= 1 && !m; --n) m = match_clause_keyword(text, toks, i, n);
      if (m) {
        ++n;  // the loop stepped one past the matched length
        w.newline();
        // Keywords stand one level left of their contents: at the outermost query, SELECT at
        // column 0 and its items at four blanks.
        w.indent(qd - 1);
        w.out += *m;
        top.clause = *m;
        i += n;
        if (is_list_clause(*m)) {
          w.newline();
          w.indent(qd);
        } else {
          w.out.push_back(' ');
        }
        continue;
      }
      std::string key = ascii_upper(s);
      if (key == "AND" || key == "OR") {
        // The AND of a BETWEEN must stay on its line. Looking back four tokens leaves room for a
        // qualified lower bound: in "x BETWEEN t.a AND 9" the BETWEEN is exactly four back.
        bool between = false;
        for (std::size_t k = 1; k <= 4 && k <= i; ++k)
          if (ascii_iequals(toks[i - k].text(text), "BETWEEN")) between = true;
        std::string_view c = top.clause;
        bool where = c == "WHERE" || c == "HAVING";
        // ON alone is no clause keyword, so a join's condition still belongs to the JOIN clause,
        // and its AND and OR break lines as in WHERE.
        bool join = c.size() >= 4 && c.substr(c.size() - 4) == "JOIN";
        if ((where || join) && !between) {
          w.newline();
          w.indent(qd);
        } else if (where) {
          w.blank_unless(" ");
        } else {
          w.blank_unless("\n ");
        }
        w.out += key;
        w.out.push_back(' ');
        ++i;
        continue;
      }
    }

    if (t.kind == TokenKind::Comment) {
      if (!w.out.empty()) w.blank_unless("\n (");
      std::string_view c = s;
      while (!c.empty() &&
             (c.back() == ' ' || c.back() == '\t' || c.back() == '\n' || c.back() == '\r'))
        c.remove_suffix(1);
      w.out += c;
      // A line comment must be followed by a line break, or the next token would become part of
      // it.
      if (c.starts_with("--")) {
        w.newline();
        w.indent(top.clause.empty() ? qd - 1 : qd);
      }
      ++i;
      continue;
    }

    if (t.kind == TokenKind::Punctuation) {
      const char p = s[0];
      if (p == '(') {
        // The blank before "(" is kept only if the source had one, so "f(x)" and "t (x)" each stay
        // as they are. After a keyword there is always a blank, written with the keyword.
        if (spaced[i]) {
          if (w.out.empty()) w.out.push_back(' ');
          else w.blank_unless("\n (");
        }
        w.out.push_back('(');
        bool q = false;
        // Only the next token tells whether the parenthesis opens a subquery, and so whether it
        // gets its own indentation.
        if (i + 1 < toks.size()) {
          std::string next = upper_at(i + 1);
          q = next == "WITH" || next == "SELECT" || next == "VALUES";
        }
        frames.push_back({"", q});
        ++i;
        continue;
      }
      if (p == ')') {
        // An unmatched ")" is written but pops nothing, which keeps the bottom frame in place.
        if (frames.size() > 1) {
          Frame popped = frames.back();
          frames.pop_back();
          if (popped.is_query) {
            // A subquery's ")" gets its own line, indented like the clause keywords of the query
            // around it; the depth is taken again because the pop has changed it.
            w.newline();
            w.indent(query_depth() - 1);
          } else {
            w.trim_blanks();
          }
        } else {
          w.trim_blanks();
        }
        w.out.push_back(')');
        ++i;
        continue;
      }
      if (p == ',') {
        w.trim_blanks();
        w.out.push_back(',');
        // In "SELECT f(a, b), c" the first comma belongs to the plain frame of f and stays on the
        // line; the second is in the SELECT list and breaks it.
        if (top.is_query && is_list_clause(top.clause)) {
          w.newline();
          w.indent(qd);
        } else {
          w.out.push_back(' ');
        }
        ++i;
        continue;
      }
      if (p == '.') {
        // "1 .5" must not become the one number "1.5".
        if (spaced[i] && i > 0 && toks[i - 1].kind == TokenKind::Number) w.blank_unless(" \n");
        else w.trim_blanks();
        w.out.push_back('.');
        ++i;
        continue;
      }
      // Only a top-level ";" ends a statement. It clears the clause, so the next statement starts
      // afresh after a blank line.
      if (p == ';' && frames.size() == 1) {
        while (!w.out.empty() && (w.out.back() == ' ' || w.out.back() == '\n')) w.out.pop_back();
        // A line comment needs its line feed, or the ";" would become part of it.
        if (i > 0 && toks[i - 1].kind == TokenKind::Comment &&
            toks[i - 1].text(text).starts_with("--"))
          w.out.push_back('\n');
        w.out += ";\n\n";
        frames.front().clause = "";
        ++i;
        continue;
      }
    }

    // Any other token.
    if (!w.out.empty() && !w.ends_with_any("(.") && spaced[i]) w.blank_unless("\n ");
    if (t.kind == TokenKind::Keyword) {
      w.out += ascii_upper(s);
      w.out.push_back(' ');
    } else {
      w.out += s;
      // Before punctuation no blank is written here, because each punctuation branch settles its
      // own spacing.
      if (i + 1 < toks.size() && spaced[i + 1] && toks[i + 1].kind != TokenKind::Punctuation)
        w.out.push_back(' ');
    }
    ++i;
  }
  // Whatever the last token left behind is cut, then one line feed is added; empty input therefore
  // gives a single line feed.
  while (!w.out.empty() && (w.out.back() == ' ' || w.out.back() == '\n' || w.out.back() == '\t' ||
                            w.out.back() == '\r'))
    w.out.pop_back();
  w.out.push_back('\n');
  // A member of a local is not moved implicitly on return, so without std::move the text would be
  // copied.
  return std::move(w.out);
}

}  // namespace tavoln::db
