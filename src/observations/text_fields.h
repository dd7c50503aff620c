// Field parsing shared by the readers: fixed columns, whole numbers of a
// fixed width, decimal numbers with their count of decimals, and UTC
// calendar epochs.  Each returns false with the reason in `why`; the reader
// adds the file and the line.  Columns are 1-based and inclusive, as the
// format tables give them.
#pragma once

#include <string>
#include <string_view>

#include "observations/utc_epoch.h"

namespace apophis::obs {

// Columns first..last of a line that is long enough.
std::string_view columns(std::string_view line, int first, int last);
std::string_view trim(std::string_view s);
bool is_blank(std::string_view s);

// Exactly `s.size()` digits (no sign, no blank) -> value.
bool parse_digits(std::string_view s, int& value);

// A decimal number: optional sign, digits, optional point and digits (at
// least one digit overall; "98086754." is accepted).  No blanks inside, no
// exponent, finite.  `decimals` is the count of digits after the point.
bool parse_decimal(std::string_view s, double& value, int& decimals);

// A general floating-point number (from_chars grammar, leading '+' allowed,
// exponents allowed), finite, the whole text.
bool parse_float(std::string_view s, double& value);

// Calendar date to the epoch's day; false for a month outside 1-12 or a day
// outside the month (the reason in `why`).
bool epoch_day(int year, int month, int day, UtcEpoch& epoch, std::string& why);

// Sets the day fraction from a clock time; seconds may reach 60.x only on a
// day that ends in a leap second.
bool set_clock_time(int hour, int minute, double second, UtcEpoch& epoch, std::string& why);

// "YYYY-MM-DDThh:mm:ss[.s...]" with 'T' or a blank, an optional trailing
// 'Z'.  `second_decimals` is the count of decimals of the seconds.
bool parse_iso_epoch(std::string_view s, UtcEpoch& epoch, int& second_decimals, std::string& why);

std::string quoted(std::string_view s);  // 'text' for messages

// Empty when every character of the line is printable ASCII (and a tab
// where `tabs` allows it); otherwise the reason, naming the first other
// character and its column (a CR as a DOS line end).
std::string unprintable(std::string_view line, bool tabs = false);

// 10^k, exact for 0 <= k <= 22 (a table, not pow: the same bits everywhere).
// Divide by it for 10^-k, which gives the correctly rounded quotient.
double power_of_ten(int k);

}  // namespace apophis::obs

namespace apophis::obs {

// The epoch as "YYYY-MM-DDThh:mm:ss.sss" with `decimals` (0-9) of seconds,
// rounded, carries done (into the next day too); 23:59:60.x on a day that
// ends in a leap second.
std::string format_iso_epoch(const UtcEpoch& epoch, int decimals);

}  // namespace apophis::obs
