/*
 * Converts date-time values to and from calendar parts and text. Encoding validates the parts and
 * yields a day number plus a fraction; decoding goes through SplitDateTime, which rounds to
 * milliseconds before separating anything. FormatDateTime hands the value to a DateTimeFormatter
 * that walks the pattern, while the TryStrTo functions run a TextScanner over the text and then
 * require that nothing is left. The Try functions write their result only on success, and the
 * throwing forms wrap them. The replaceable clock is shared state behind a mutex, and parsing
 * consults it for missing or short years.
 */
#include "DateTimeVrn.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string_view>

#include "VrnError.h"

namespace vrn {

namespace {

// Day 0 of TDateTime counted from 1970-01-01, the epoch of the civil-day arithmetic below.
constexpr std::int64_t kUnixEpochDay = 25569;
// Days from 0001-01-01 (exclusive of the day itself) to 1899-12-30: the smallest valid day number
// is 1 - kDaysToZero.
constexpr std::int64_t kDaysToZero = 693594;
// Beyond 9999-12-31; anything larger cannot be a date and would overflow the millisecond count.
constexpr double kMaxAbsDays = 3000000.0;

// Days since 1970-01-01 of a proleptic Gregorian date (eras of 400 years, March-based years so
// that the leap day falls at the end).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February belong to the previous March-based year. For 1970-01-01: y = 1969, era
    // = 4, yoe = 369, doy = 306, doe = 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2 ? 1 : 0;
    // Integer division truncates toward zero, so a negative year is shifted by 399 first to round
    // down to its era.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // With months numbered from March = 0, (153 * mp + 2) / 5 is the number of days before the
    // month: 0, 31, 61, 92 and so on. Adding -3 to the unsigned month wraps around and still
    // yields m - 3.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil: the same offset puts day 0 at the start of an era, then year,
// month and day are peeled off in turn.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days gathered within the era so that a plain division by 365 finds the
    // year: for doe = 135080, (135080 - 92 + 3 - 0) / 365 = 369.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp runs from 0 for March to 11 for February; 10 and 11 map to months 1 and 2, which is why
    // the next line adds a year for them.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

// The value split into a signed whole day and the milliseconds of the day. Rounding the whole
// magnitude first keeps 14:03:09 from turning into 14:03:08.999 and carries a rounded-up
// midnight into the next day.
struct DayAndMSec {
    // The sign lives only in day, so -1.25 becomes day -1 and msec 21600000 (06:00). When valid is
    // false both numbers stay 0.
    std::int64_t day = 0;
    int msec = 0;
    bool valid = false;
};

DayAndMSec SplitDateTime(TDateTime dt) {
    DayAndMSec r;
    // NaN, infinities and huge values must be stopped here, because llround has no defined result
    // for what does not fit its integer type.
    if (!std::isfinite(dt) || std::fabs(dt) > kMaxAbsDays) return r;
    const std::int64_t total = std::llround(std::fabs(dt) * MSecsPerDay);
    r.day = total / MSecsPerDay;
    if (dt < 0) r.day = -r.day;
    r.msec = static_cast<int>(total % MSecsPerDay);
    r.valid = true;
    return r;
}

// Function-local statics are built on first use, so the clock also works when called during the
// initialization of other static objects.
std::mutex& NowMutex() {
    static std::mutex m;
    return m;
}

// Access it only with NowMutex() held. An empty function means the machine's clock.
TNowProvider& NowProviderSlot() {
    static TNowProvider provider;
    return provider;
}

TDateTime MachineNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::tm lt{};
    localtime_r(&t, &lt);
    // The remainder is negative for instants before 1970; adding 1000 and reducing again keeps it
    // within 0..999.
    const int msec = static_cast<int>(((ms % 1000) + 1000) % 1000);
    // A leap second is shown as the last second of its minute.
    return EncodeDateTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min,
                          std::min(lt.tm_sec, 59), msec);
}

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool StartsWithNoCase(std::string_view text, std::size_t pos, std::string_view prefix) {
    // Testing pos first matters: the sizes are unsigned, so the subtraction would wrap around for
    // a position past the end.
    if (pos > text.size() || text.size() - pos < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (UpperAscii(text[pos + i]) != UpperAscii(prefix[i])) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Formatting

class DateTimeFormatter {
public:
    // Keeps a reference to the settings, which must outlive the formatter. A value that cannot be
    // decoded leaves the date parts at 0.
    DateTimeFormatter(TDateTime dt, const TFormatSettings& fs) : fs_(fs) {
        DecodeDateTime(dt, year_, month_, day_, hour_, min_, sec_, msec_);
        dayOfWeek_ = DayOfWeek(dt);
    }

    // A pattern may name another pattern of the settings (c, ddddd, t...), but only one level
    // deep, so a settings pattern that names itself cannot recurse forever.
    void Append(std::string_view f) {
        if (level_ >= 2) return;
        ++level_;
        // A nested pattern starts with clean state, so an hour written by the outer pattern cannot
        // turn the nested pattern's month into minutes.
        lastToken_ = ' ';
        use12Hour_ = false;
        std::size_t i = 0;
        while (i < f.size()) {
            const char starter = f[i++];
            char token = UpperAscii(starter);
            if (IsAsciiLetter(token)) {
                // An m whose previous letter token was an hour means minutes: "hh:mm" prints 14:03
                // as "14:03". The colon is no letter, so it leaves lastToken_ alone.
                if (token == 'M' && lastToken_ == 'H') token = 'N';
                lastToken_ = token;
            }
            // Consumes the rest of the run and returns its length. It compares with the character
            // as written, so "Mm" counts as two runs of one.
            auto runLength = [&] {
                int n = 1;
                while (i < f.size() && f[i] == starter) {
                    ++i;
                    ++n;
                }
                return n;
            };
            switch (token) {
            case 'Y':
                // One or two letters give two digits (2024 as "24"), three or more give four.
                if (runLength() <= 2) Number(year_ % 100, 2);
                else Number(year_, 4);
                break;
            case 'M': {
                const int n = runLength();
                // The run length doubles as the minimum width: March is "3" for m and "03" for mm.
                // Names are skipped for month 0, the result of an undecodable date.
                if (n <= 2) Number(month_, n);
                else if (month_ >= 1 && month_ <= 12)
                    out_ += n == 3 ? fs_.ShortMonthNames[month_ - 1] : fs_.LongMonthNames[month_ - 1];
                break;
            }
            case 'D': {
                const int n = runLength();
                if (n <= 2) Number(day_, n);
                else if (n == 3) DayName(fs_.ShortDayNames);
                else if (n == 4) DayName(fs_.LongDayNames);
                else if (n == 5) Append(fs_.ShortDateFormat);
                else Append(fs_.LongDateFormat);
                break;
            }
            case 'H': {
                const int n = std::min(runLength(), 2);
                // Must come after runLength() has moved i past this hour, since the search stops
                // at the next h. On the 12-hour clock 0 becomes 12 and 15 becomes 3.
                if (AmPmFollows(f, i)) use12Hour_ = true;
                int h = hour_;
                if (use12Hour_) {
                    if (h == 0) h = 12;
                    else if (h > 12) h -= 12;
                }
                Number(h, n);
                break;
            }
            case 'N':
                Number(min_, std::min(runLength(), 2));
                break;
            case 'S':
                Number(sec_, std::min(runLength(), 2));
                break;
            case 'Z':
                Number(msec_, std::min(runLength(), 3));
                break;
            case 'T':
                Append(runLength() == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat);
                break;
            case 'C':
                runLength();
                Append(fs_.ShortDateFormat);
                // At exactly midnight only the date is written.
                if (hour_ != 0 || min_ != 0 || sec_ != 0 || msec_ != 0) {
                    out_ += ' ';
                    Append(fs_.LongTimeFormat);
                }
                break;
            case 'A':
                AmPm(f, i);
                break;
            case '/':
                // A null separator means none, so nothing is written in its place.
                if (fs_.DateSeparator != '\0') out_ += fs_.DateSeparator;
                break;
            case ':':
                if (fs_.TimeSeparator != '\0') out_ += fs_.TimeSeparator;
                break;
            case '\'':
            case '"': {
                // Only the same quote character closes the text, so the other kind can appear
                // inside it. Without a closing quote, the rest of the pattern is copied.
                const std::size_t close = f.find(starter, i);
                const std::size_t end = close == std::string_view::npos ? f.size() : close;
                out_.append(f.substr(i, end - i));
                i = close == std::string_view::npos ? f.size() : close + 1;
                break;
            }
            default:
                out_ += starter;
                break;
            }
        }
        --level_;
    }

    std::string Take() { return std::move(out_); }

private:
    // Pads with zeros on the left but never cuts: 7 with three digits is "007", and 123 with one
    // digit stays "123".
    void Number(int value, int digits) {
        std::string s = std::to_string(value);
        if (static_cast<int>(s.size()) < digits) s.insert(0, digits - s.size(), '0');
        out_ += s;
    }

    void DayName(const std::array<std::string, 7>& names) {
        if (dayOfWeek_ >= 1 && dayOfWeek_ <= 7) out_ += names[dayOfWeek_ - 1];
    }

    // The hour is written on the 12-hour clock when an AM/PM marker comes later in the pattern,
    // before the next hour and outside quoted text.
    static bool AmPmFollows(std::string_view f, std::size_t from) {
        bool quoted = false;
        for (std::size_t p = from; p < f.size(); ++p) {
            const char c = f[p];
            if (c == '\'' || c == '"') {
                quoted = !quoted;
            } else if (c == 'h' || c == 'H') {
                return false;
            } else if ((c == 'a' || c == 'A') && !quoted) {
                return StartsWithNoCase(f, p, "am/pm") || StartsWithNoCase(f, p, "a/p") ||
                       StartsWithNoCase(f, p, "ampm");
            }
        }
        return false;
    }

    // `i` points just past the 'a' that started the token.
    void AmPm(std::string_view f, std::size_t& i) {
        const std::size_t p = i - 1;
        const bool pm = hour_ >= 12;
        // The longer "aaaa" has to be tested before "aaa", its own prefix. The marker branches set
        // use12Hour_, so an hour that follows the marker is on the 12-hour clock too; the day-name
        // branches leave it unchanged.
        if (StartsWithNoCase(f, p, "am/pm")) {
            // The marker keeps the case the pattern wrote it in.
            out_.append(f.substr(pm ? p + 3 : p, 2));
            i = p + 5;
            use12Hour_ = true;
        } else if (StartsWithNoCase(f, p, "a/p")) {
            out_.append(f.substr(pm ? p + 2 : p, 1));
            i = p + 3;
            use12Hour_ = true;
        } else if (StartsWithNoCase(f, p, "ampm")) {
            out_ += pm ? fs_.TimePMString : fs_.TimeAMString;
            i = p + 4;
            use12Hour_ = true;
        } else if (StartsWithNoCase(f, p, "aaaa")) {
            DayName(fs_.LongDayNames);
            i = p + 4;
        } else if (StartsWithNoCase(f, p, "aaa")) {
            DayName(fs_.ShortDayNames);
            i = p + 3;
        } else {
            // A lone a is ordinary text; i already points past it.
            out_ += f[p];
        }
    }

    const TFormatSettings& fs_;
    std::string out_;
    int year_ = 0, month_ = 0, day_ = 0, hour_ = 0, min_ = 0, sec_ = 0, msec_ = 0;
    int dayOfWeek_ = 0;
    // Nesting depth of Append: 1 for the caller's pattern, 2 for a settings pattern named in it.
    int level_ = 0;
    char lastToken_ = ' ';
    bool use12Hour_ = false;
};

// ---------------------------------------------------------------------------------------------
// Parsing

enum class DateOrder { MDY, DMY, YMD };

// The first date letter of the short date format decides the order of the parts.
DateOrder GetDateOrder(const std::string& format) {
    // Both e and y count as the year. Without any of these letters the order is month, day, year.
    for (const char c : format) {
        switch (UpperAscii(c)) {
        case 'E':
        case 'Y': return DateOrder::YMD;
        case 'M': return DateOrder::MDY;
        case 'D': return DateOrder::DMY;
        default: break;
        }
    }
    return DateOrder::MDY;
}

// A cursor over the text. Number, Char and Word skip leading blanks and then advance only on a
// match, so a failed attempt lets the caller try another token. Date and Time may stop midway on
// failure, and a retry needs a new scanner.
class TextScanner {
public:
    explicit TextScanner(const std::string& text) : s_(text) {}

    bool AtEnd() const { return pos_ >= s_.size(); }

    void Blanks() {
        while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    }

    // Up to four digits; a longer run stops there and fails on what follows.
    bool Number(int& value, int& length) {
        Blanks();
        std::size_t p = pos_;
        int n = 0;
        // The limit is on the value, which keeps n at 9999 at most and free of overflow; leading
        // zeros do not use it up. "20245" stops at 2024 and leaves the 5.
        while (p < s_.size() && s_[p] >= '0' && s_[p] <= '9' && n < 1000) {
            n = n * 10 + (s_[p] - '0');
            ++p;
        }
        if (p == pos_) return false;
        // The length includes leading zeros, which lets Date tell the short year "24" from the
        // year "0024".
        length = static_cast<int>(p - pos_);
        value = n;
        pos_ = p;
        return true;
    }

    bool Char(char c) {
        Blanks();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool Word(const std::string& word) {
        Blanks();
        // An empty word would match everywhere, so an empty AM or PM string in the settings must
        // count as no match.
        if (word.empty() || !StartsWithNoCase(s_, pos_, word)) return false;
        pos_ += word.size();
        return true;
    }

    // Needs at least two numbers with the date separator between them; the third is optional.
    // Ranges are left to TryEncodeDate at the end.
    bool Date(TDateTime& date, const TFormatSettings& fs) {
        const DateOrder order = GetDateOrder(fs.ShortDateFormat);
        int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
        if (!(Number(n1, l1) && Char(fs.DateSeparator) && Number(n2, l2))) return false;
        int year = 0, month = 0, day = 0;
        int currentYear = 0, unusedM = 0, unusedD = 0;
        DecodeDate(vrn::Now(), currentYear, unusedM, unusedD);
        if (Char(fs.DateSeparator)) {
            if (!Number(n3, l3)) return false;
            int yearLength = l3;
            switch (order) {
            case DateOrder::MDY: year = n3; month = n1; day = n2; break;
            case DateOrder::DMY: year = n3; month = n2; day = n1; break;
            case DateOrder::YMD: year = n1; month = n2; day = n3; yearLength = l1; break;
            }
            // With the current year 2025 and a window of 50, the base is 1975 and its century
            // 1900: 80 becomes 1980, while 24 becomes 1924, falls below the base and moves to
            // 2024. A window of 0 keeps the current century.
            if (yearLength <= 2) {
                const int centuryBase = currentYear - fs.TwoDigitYearCenturyWindow;
                year += centuryBase / 100 * 100;
                if (fs.TwoDigitYearCenturyWindow > 0 && year < centuryBase) year += 100;
            }
        } else {
            year = currentYear;
            // Without a year, only the day-first order reads the day first; the year-first order
            // reads month and day, like the month-first one.
            if (order == DateOrder::DMY) {
                day = n1;
                month = n2;
            } else {
                month = n1;
                day = n2;
            }
        }
        // One separator after a complete date is tolerated, as in "05/03/2024/". Trailing blanks
        // are consumed so that AtEnd holds.
        Char(fs.DateSeparator);
        Blanks();
        return TryEncodeDate(year, month, day, date);
    }

    // Only the hour is required: "14" is 14:00. The AM/PM marker is looked for in front first and
    // after the numbers only when none was found there.
    bool Time(TDateTime& time, const TFormatSettings& fs) {
        int baseHour = AmPmMarker(fs);
        if (baseHour >= 0) Blanks();
        int hour = 0, min = 0, sec = 0, msec = 0, unused = 0;
        if (!Number(hour, unused)) return false;
        if (Char(fs.TimeSeparator)) {
            if (!Number(min, unused)) return false;
            if (Char(fs.TimeSeparator)) {
                if (!Number(sec, unused)) return false;
                // The digits are a count of milliseconds, not a decimal fraction: with a point as
                // separator, "10:20:30.5" is 5 ms. A count above 999 is refused by TryEncodeTime.
                if (Char(fs.DecimalSeparator) && !Number(msec, unused)) return false;
            }
        }
        if (baseHour < 0) baseHour = AmPmMarker(fs);
        if (baseHour >= 0) {
            // With a marker the hour must be 1..12. Twelve counts as 0 before the base is added,
            // so 12 AM is 0, 12 PM is 12 and 3 PM is 15.
            if (hour == 0 || hour > 12) return false;
            if (hour == 12) hour = 0;
            hour += baseHour;
        }
        Blanks();
        return TryEncodeTime(hour, min, sec, msec, time);
    }

private:
    // 0 after an AM marker, 12 after a PM marker, -1 when there is none.
    int AmPmMarker(const TFormatSettings& fs) {
        // The settings' own markers are tried first; plain AM and PM are accepted whatever the
        // settings say.
        if (Word(fs.TimeAMString) || Word("AM")) return 0;
        if (Word(fs.TimePMString) || Word("PM")) return 12;
        return -1;
    }

    // A reference: the scanned string has to outlive the scanner.
    const std::string& s_;
    std::size_t pos_ = 0;
};

} // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInAMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInAMonth(year, month))
        return false;
    date = static_cast<TDateTime>(DaysFromCivil(year, static_cast<unsigned>(month),
                                                static_cast<unsigned>(day)) +
                                  kUnixEpochDay);
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) {
    if (hour < 0 || hour >= HoursPerDay || min < 0 || min >= MinsPerHour || sec < 0 ||
        sec >= SecsPerMin || msec < 0 || msec >= MSecsPerSec)
        return false;
    // The largest total is 86399999, which fits an int. 06:00 is 21600000 / 86400000 = 0.25.
    const int total = ((hour * MinsPerHour + min) * SecsPerMin + sec) * MSecsPerSec + msec;
    time = static_cast<TDateTime>(total) / MSecsPerDay;
    return true;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec,
                       TDateTime& value) {
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, min, sec, msec, time))
        return false;
    // Before day 0 the time is subtracted, because the fraction counts by magnitude: 1899-12-29
    // 06:00 is -1 - 0.25 = -1.25. Adding would give -0.75, which decodes as day 0 at 18:00.
    value = date >= 0 ? date + time : date - time;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime d = 0;
    if (!TryEncodeDate(year, month, day, d))
        throw EVrnError("Argumento no válido para codificar una fecha");
    return d;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime t = 0;
    if (!TryEncodeTime(hour, min, sec, msec, t))
        throw EVrnError("Argumento no válido para codificar una hora");
    return t;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
    TDateTime d = 0;
    if (!TryEncodeDateTime(year, month, day, hour, min, sec, msec, d))
        throw EVrnError("Argumento no válido para codificar una fecha y hora");
    return d;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
    const DayAndMSec s = SplitDateTime(dt);
    // Day 1 - kDaysToZero is 0001-01-01; anything earlier, or an invalid value, gives zeros
    // instead of an error.
    if (!s.valid || s.day + kDaysToZero <= 0) {
        year = month = day = 0;
        return;
    }
    CivilFromDays(s.day - kUnixEpochDay, year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
    const DayAndMSec s = SplitDateTime(dt);
    // Peels off the units from the smallest up: 50589000 ms leaves 0 ms, 9 s, 3 min and 14 h. An
    // invalid value decodes as midnight.
    int rest = s.msec;
    msec = rest % MSecsPerSec;
    rest /= MSecsPerSec;
    sec = rest % SecsPerMin;
    rest /= SecsPerMin;
    min = rest % MinsPerHour;
    hour = rest / MinsPerHour;
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec) {
    DecodeDate(dt, year, month, day);
    DecodeTime(dt, hour, min, sec, msec);
}

// Day 0 gives (0 + 6) % 7 = 6, hence 7, Saturday. The second remainder keeps negative days in
// range: day -7 is also 7.
int DayOfWeek(TDateTime dt) {
    const DayAndMSec s = SplitDateTime(dt);
    // 1899-12-30 was a Saturday.
    const std::int64_t fromSunday = ((s.day + 6) % 7 + 7) % 7;
    return static_cast<int>(fromSunday) + 1;
}

void SetNowProvider(TNowProvider provider) {
    std::lock_guard<std::mutex> lock(NowMutex());
    NowProviderSlot() = std::move(provider);
}

TDateTime Now() {
    // The provider is copied under the lock and called after releasing it, so it can take its time
    // or call SetNowProvider itself without a deadlock.
    TNowProvider provider;
    {
        std::lock_guard<std::mutex> lock(NowMutex());
        provider = NowProviderSlot();
    }
    return provider ? provider() : MachineNow();
}

TDateTime Date() {
    // Truncation toward zero is needed for negative values: -1.25 belongs to day -1, while
    // rounding down would give -2.
    return std::trunc(Now());
}

TDateTime Time() {
    // Rebuilt from its parts: subtracting the day would leave the rounding error of a large value.
    int h = 0, n = 0, s = 0, ms = 0;
    DecodeTime(Now(), h, n, s, ms);
    return EncodeTime(h, n, s, ms);
}

std::string FormatDateTime(const std::string& format, TDateTime dt, const TFormatSettings& fs) {
    DateTimeFormatter formatter(dt, fs);
    formatter.Append(format.empty() ? std::string_view("c") : std::string_view(format));
    return formatter.Take();
}

std::string DateToStr(TDateTime dt, const TFormatSettings& fs) {
    // Five d's name the settings' ShortDateFormat.
    return FormatDateTime("ddddd", dt, fs);
}

std::string TimeToStr(TDateTime dt, const TFormatSettings& fs) {
    // Two t's name LongTimeFormat, not the short one.
    return FormatDateTime("tt", dt, fs);
}

std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs) {
    return FormatDateTime("c", dt, fs);
}

bool TryStrToDate(const std::string& text, TDateTime& value, const TFormatSettings& fs) {
    TextScanner scan(text);
    TDateTime d = 0;
    // The end check rejects trailing text, so "05/03/2024 10:00" is not a date here.
    if (!scan.Date(d, fs) || !scan.AtEnd()) return false;
    value = d;
    return true;
}

bool TryStrToTime(const std::string& text, TDateTime& value, const TFormatSettings& fs) {
    TextScanner scan(text);
    TDateTime t = 0;
    if (!scan.Time(t, fs) || !scan.AtEnd()) return false;
    value = t;
    return true;
}

bool TryStrToDateTime(const std::string& text, TDateTime& value, const TFormatSettings& fs) {
    TextScanner scan(text);
    TDateTime d = 0, t = 0;
    // The time is optional after the date and is combined with the same sign rule as in
    // TryEncodeDateTime.
    if (scan.Date(d, fs) && (scan.AtEnd() || (scan.Time(t, fs) && scan.AtEnd()))) {
        value = d >= 0 ? d + t : d - t;
        return true;
    }
    // Text that does not read as a date is tried again from its start as a time alone, so "10:30"
    // gives 10:30 on day 0.
    return TryStrToTime(text, value, fs);
}

TDateTime StrToDate(const std::string& text, const TFormatSettings& fs) {
    TDateTime v = 0;
    if (!TryStrToDate(text, v, fs)) throw EVrnError("'" + text + "' no es una fecha válida");
    return v;
}

TDateTime StrToTime(const std::string& text, const TFormatSettings& fs) {
    TDateTime v = 0;
    if (!TryStrToTime(text, v, fs)) throw EVrnError("'" + text + "' no es una hora válida");
    return v;
}

TDateTime StrToDateTime(const std::string& text, const TFormatSettings& fs) {
    TDateTime v = 0;
    if (!TryStrToDateTime(text, v, fs))
        throw EVrnError("'" + text + "' no es una fecha y hora válida");
    return v;
}

} // namespace vrn
