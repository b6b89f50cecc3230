// Part of the PostgreSQL values module (values.h): dates, times, timestamps and intervals
// in the server's ISO output style.
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/postgres/values_parts.h"

namespace tavoln::db::pg_values {

namespace {

// Turns PostgreSQL's day and microsecond counts, which start at 2000-01-01, into text. A timestamp
// is split into a day and a time of day; the day is moved to the 1970 epoch, becomes a year, month
// and day, and each piece is appended to the caller's string. The era travels separately as a
// flag, because " BC" has to come after the time. Nothing is kept between calls.
constexpr std::int64_t kPgEpochDays = 10957;  // 2000-01-01 after 1970-01-01
constexpr std::int64_t kUsecPerDay = 86400000000LL;

// Year 0 is 1 BC and -1 is 2 BC, so the arithmetic crosses the era without a gap.
struct Civil {
  std::int64_t y;
  unsigned m, d;
};

// Proleptic Gregorian date of a day count since 1970-01-01, in 64-bit arithmetic.
Civil civil_from_days_wide(std::int64_t z) {
  // Counts from 0000-03-01, so a leap day ends its year and January and February belong to the
  // year before. For 2000-01-01, z becomes 10957 + 719468 = 730425: era 4, doe 146037, yoe 399,
  // doy 306, mp 10. That is January 1, and the year 1999 goes up by one.
  z += 719468;
  // Rounds down for negative counts too, which keeps doe within 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {y + (m <= 2), m, d};
}

// The same in 32-bit arithmetic (Neri and Schneider's Euclidean affine form), for the days
// of 27 million years around 1970: every date of a timestamp and almost every date.
constexpr std::int64_t kFastDaysFrom = -719468 - 146097LL * 82 + 1;
// Below this bound 4 * n + 3 fits 32 bits: its largest value is 4050797687.
constexpr std::int64_t kFastDaysTo = 1000000000;
Civil civil_from_days(std::int64_t z) {
  if (z < kFastDaysFrom || z >= kFastDaysTo) return civil_from_days_wide(z);
  constexpr std::uint32_t kShift = 82;  // 400-year cycles moved so the count is never negative
  const auto n = static_cast<std::uint32_t>(z + 719468 + 146097LL * kShift);
  const std::uint32_t n1 = 4 * n + 3;
  const std::uint32_t century = n1 / 146097;
  const std::uint32_t n2 = (n1 % 146097) | 3;
  // 2939745 is 2^32 / 1461 rounded up, so the high half is n2 / 1461 and the low half keeps the
  // remainder for the day of the year.
  const std::uint64_t p2 = std::uint64_t{2939745} * n2;
  const auto year_of_century = static_cast<std::uint32_t>(p2 >> 32);
  const auto day_of_year = static_cast<std::uint32_t>(p2) / 2939745 / 4;
  // The high 16 bits count months from 3 (March) to 14. Day 306 gives 853059: month 13, which is
  // January, and day 1.
  const std::uint32_t n3 = 2141 * day_of_year + 197913;
  const std::uint32_t month = n3 >> 16;
  const std::uint32_t day = (n3 & 0xFFFF) / 2141 + 1;
  const bool january_or_february = day_of_year >= 306;
  const std::int64_t year = std::int64_t{100} * century + year_of_century -
                            std::int64_t{400} * kShift + (january_or_february ? 1 : 0);
  return {year, january_or_february ? month - 12 : month, day};
}

}  // namespace

// Year 0 prints as 0001 and year -43 as 0044, both with bc set. Infinite dates are not recognised
// here; pg_decode_cell tests for them first.
void append_date(std::string& out, std::int64_t pg_days, bool& bc) {
  Civil c = civil_from_days(pg_days + kPgEpochDays);
  bc = c.y <= 0;
  std::int64_t year = bc ? 1 - c.y : c.y;
  if (year < 10000) {
    char b[10];
    put4(b, static_cast<unsigned>(year));
    b[4] = '-';
    put2(b + 5, c.m);
    b[7] = '-';
    put2(b + 8, c.d);
    out.append(b, 10);
    return;
  }
  append_padded(out, static_cast<std::uint64_t>(year), 4);
  char b[6] = {'-', 0, 0, '-', 0, 0};
  put2(b + 1, c.m);
  put2(b + 4, c.d);
  out.append(b, 6);
}

std::string date_text(std::int64_t pg_days, bool& bc) {
  std::string out;
  append_date(out, pg_days, bc);
  return out;
}

// Hours may pass 24, since intervals come through here; put2 can write only two digits, hence the
// branch.
void append_time(std::string& out, std::uint64_t us) {
  const std::uint64_t secs = us / 1000000, frac = us % 1000000;
  const std::uint64_t hours = secs / 3600;
  char b[16];
  if (hours < 100) {
    put2(b, static_cast<unsigned>(hours));
    out.append(b, 2);
  } else {
    append_padded(out, hours, 2);
  }
  b[0] = ':';
  put2(b + 1, static_cast<unsigned>((secs / 60) % 60));
  b[3] = ':';
  put2(b + 4, static_cast<unsigned>(secs % 60));
  std::size_t n = 6;
  // A nonzero fraction stops the trimming before the point: 250000 becomes .250000, then .25.
  if (frac) {
    b[6] = '.';
    put2(b + 7, static_cast<unsigned>(frac / 10000));
    put4(b + 9, static_cast<unsigned>(frac % 10000));
    n = 13;
    while (b[n - 1] == '0') --n;
  }
  out.append(b, n);
}

std::string time_of_day(std::uint64_t us) {
  std::string out;
  append_time(out, us);
  return out;
}

void append_timestamp(std::string& out, std::int64_t us, bool tz) {
  if (us == INT64_MAX) return void(out += "infinity");
  if (us == INT64_MIN) return void(out += "-infinity");
  std::int64_t day = us / kUsecPerDay;
  std::int64_t rem = us % kUsecPerDay;
  // Division truncates toward zero, so -1 would land on day 0; this makes it 1999-12-31
  // 23:59:59.999999.
  if (rem < 0) {
    rem += kUsecPerDay;
    --day;
  }
  bool bc = false;
  append_date(out, day, bc);
  out += ' ';
  append_time(out, static_cast<std::uint64_t>(rem));
  if (tz) out += "+00";
  if (bc) out += " BC";
}

std::string timestamp_text(std::int64_t us, bool tz) {
  std::string out;
  append_timestamp(out, us, tz);
  return out;
}

std::string interval_text(std::int64_t us, std::int32_t days, std::int32_t months) {
  std::vector<std::string> parts;
  if (months < -11 || months > 11) {
    // Quotient and remainder share the sign: -30 months give -2 years and -6 mons.
    std::int32_t y = months / 12;
    parts.push_back(fmt::format("{} {}", y, (y == 1 || y == -1) ? "year" : "years"));
  }
  if (std::int32_t m = months % 12; m != 0)
    parts.push_back(fmt::format("{} {}", m, (m == 1 || m == -1) ? "mon" : "mons"));
  if (days != 0)
    parts.push_back(fmt::format("{} {}", days, (days == 1 || days == -1) ? "day" : "days"));
  // A zero interval still needs a text, 00:00:00.
  if (us != 0 || parts.empty()) {
    // Negated as unsigned, because INT64_MIN has no positive int64 counterpart.
    std::uint64_t a = us < 0 ? 0 - static_cast<std::uint64_t>(us) : static_cast<std::uint64_t>(us);
    parts.push_back((us < 0 ? "-" : "") + time_of_day(a));
  }
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

std::string two(std::int64_t v) {
  std::string s;
  append_padded(s, static_cast<std::uint64_t>(v), 2);
  return s;
}

}  // namespace tavoln::db::pg_values
