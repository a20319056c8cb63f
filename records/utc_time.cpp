/*
 * Converts between clock times, the journal's UTC text and the text people read, all by way of a
 * count of days or milliseconds since 1970. DaysFromCivil and CivilFromDays are inverses that need
 * no system calendar; Format builds the journal's text on the second, and ParseUtcTime uses both
 * to check a date and to apply its offset. ReadableTime parses first, then shifts by the local
 * offset and formats again.
 */
#include "records/utc_time.h"

#include "records/system_facts.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

namespace {

// Days since 1970-01-01 of a day of the proleptic Gregorian calendar, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so that a leap day falls at the end of its year and shifts no
    // later month. January and February belong to the year before: 1970-01-01 becomes year 1969,
    // day 306 from 1 March.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. The correction for negative years makes the division
    // round down, which keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01: for the latter, 4 * 146097 +
    // 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t *y, unsigned *m, unsigned *d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of doe before dividing by 365, so the last day of a leap year does
    // not spill into the next.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

std::string Format(int64_t ms) {
    const int64_t day_ms = 86400000;
    int64_t days = ms / day_ms, rest = ms % day_ms;
    // Division rounds toward zero, so a time before 1970 leaves a negative rest. For -1 ms the day
    // becomes -1 and the rest 86399999: 1969-12-31T23:59:59.999Z.
    if (rest < 0) {
        rest += day_ms;
        --days;
    }
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, &y, &m, &d);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ",
                  static_cast<long long>(y), m, d, static_cast<int>(rest / 3600000),
                  static_cast<int>(rest / 60000 % 60), static_cast<int>(rest / 1000 % 60),
                  static_cast<int>(rest % 1000));
    return text;
}

// Reads exactly `count` digits at `*at`.
bool Digits(const std::string &text, size_t *at, size_t count, int *value) {
    if (*at + count > text.size())
        return false;
    *value = 0;
    // The position moves only when all the digits are there; value may have changed even on
    // failure.
    for (size_t i = 0; i < count; ++i) {
        const char c = text[*at + i];
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        *value = *value * 10 + (c - '0');
    }
    *at += count;
    return true;
}

bool Take(const std::string &text, size_t *at, char c) {
    if (*at < text.size() && text[*at] == c) {
        ++*at;
        return true;
    }
    return false;
}

} // namespace

std::string UtcIso8601(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    return Format(duration_cast<milliseconds>(time.time_since_epoch()).count());
}

bool ParseUtcTime(const std::string &text, std::string *iso) {
    size_t at = 0;
    int y, mo, d, h = 0, mi = 0, s = 0, ms = 0, offset_min = 0;
    if (!Digits(text, &at, 4, &y) || !Take(text, &at, '-') || !Digits(text, &at, 2, &mo) ||
        !Take(text, &at, '-') || !Digits(text, &at, 2, &d))
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31)
        return false;
    int64_t check_y;
    unsigned check_m, check_d;
    CivilFromDays(DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)), &check_y,
                  &check_m, &check_d);
    // A day too many rolls into the next month: 2026-04-31 comes back as 1 May. With days up to 31
    // the month alone shows it.
    if (check_m != static_cast<unsigned>(mo)) // the 31st of a 30-day month, say
        return false;
    if (at < text.size()) {
        if (!(Take(text, &at, 'T') || Take(text, &at, 't') || Take(text, &at, ' ')) ||
            !Digits(text, &at, 2, &h) || !Take(text, &at, ':') || !Digits(text, &at, 2, &mi))
            return false;
        if (Take(text, &at, ':') && !Digits(text, &at, 2, &s))
            return false;
        if (Take(text, &at, '.') || Take(text, &at, ',')) {
            int scale = 100, digit, count = 0;
            // The first three digits weigh 100, 10 and 1, later ones 0: .5 is 500 ms and .1239 is
            // 123 ms, cut and not rounded.
            while (Digits(text, &at, 1, &digit)) {
                ms += digit * scale;
                scale /= 10;
                ++count;
            }
            if (count == 0)
                return false;
        }
        if (h > 23 || mi > 59 || s > 59)
            return false;
        // Z needs nothing more, as the offset is already 0; a time with no zone is read as UTC
        // too.
        if (Take(text, &at, 'Z') || Take(text, &at, 'z')) {
        } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            const int sign = text[at++] == '-' ? -1 : 1;
            int oh, om = 0;
            // The colon's result is dropped on purpose, so +08:00 and +0800 both pass; the minutes
            // are required.
            if (!Digits(text, &at, 2, &oh) || (Take(text, &at, ':'), !Digits(text, &at, 2, &om)) ||
                oh > 23 || om > 59)
                return false;
            offset_min = sign * (oh * 60 + om);
        }
    }
    if (at != text.size())
        return false;
    // The offset is how far the written time is ahead of UTC, so it is subtracted: 18:15:45+08:00
    // becomes 10:15:45Z.
    const int64_t local_ms =
        DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400000 +
        ((h * 60 + mi) * 60 + s) * 1000LL + ms;
    *iso = Format(local_ms - offset_min * 60000LL);
    return true;
}

std::string ReadableTime(const std::string &iso, bool local) {
    std::string utc;
    int y, mo, d, h, mi, s;
    if (!local || !ParseUtcTime(iso, &utc) ||
        std::sscanf(utc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6) {
        // The first 19 characters reach to the seconds, leaving out the fraction and the Z.
        std::string text = iso.substr(0, 19);
        if (text.size() > 10 && text[10] == 'T')
            text[10] = ' ';
        return text;
    }
    const int64_t seconds =
        DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
        (h * 60 + mi) * 60 + s;
    const int64_t offset = LocalOffsetSeconds(seconds);
    // Format is lent a shifted time here, so its Z would be untrue; the cut at 19 drops it.
    std::string text = Format((seconds + offset) * 1000).substr(0, 19);
    text[10] = ' ';
    // The sign is printed apart from the size: -12600 seconds gives 210 minutes, shown as -03:30.
    const int64_t minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[16];
    std::snprintf(zone, sizeof zone, " %c%02d:%02d", offset < 0 ? '-' : '+',
                  static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
    return text + zone;
}
