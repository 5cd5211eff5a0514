#include "guide/xmltv_date.h"

namespace {

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// A whole field read as a decimal number with an optional sign, as the guide writers'
// integer readers accept it.
std::optional<qint64> readField(std::string_view field)
{
    size_t i = 0;
    bool negative = false;
    if (!field.empty() && (field[0] == '+' || field[0] == '-')) {
        negative = field[0] == '-';
        i = 1;
    }
    if (i == field.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < field.size(); ++i) {
        const char c = field[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int offsetDigits(char a, char b)
{
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return 0;
    return (a - '0') * 10 + (b - '0');
}

} // namespace

namespace XmltvDate {

qint64 daysFromCivil(qint64 year, int month, qint64 day)
{
    // Counted in eras of 400 years from 1 March 0000, so that the leap day ends a year.
    year -= month <= 2 ? 1 : 0;
    const qint64 era = floorDiv(year, 400);
    const qint64 yearOfEra = year - era * 400;
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

std::optional<qint64> parse(std::string_view text)
{
    std::optional<qint64> year, month, day, hour, minute, second;
    // The usual form is fourteen digits, read here at once; signed fields take the long way.
    // Twelve digits that no digit follows are the form without seconds.
    unsigned digits[14];
    size_t count = 0;
    while (count < 14 && count < text.size() && unsigned(text[count]) - unsigned('0') <= 9) {
        digits[count] = unsigned(text[count]) - unsigned('0');
        ++count;
    }
    const bool withoutSeconds = count == 12;
    if (withoutSeconds) {
        digits[12] = digits[13] = 0;
    } else if (text.size() < 14) {
        return std::nullopt;
    }
    const size_t fieldsEnd = withoutSeconds ? 12 : 14;
    if (count == 14 || withoutSeconds) {
        year = qint64(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3]);
        month = qint64(digits[4] * 10 + digits[5]);
        day = qint64(digits[6] * 10 + digits[7]);
        hour = qint64(digits[8] * 10 + digits[9]);
        minute = qint64(digits[10] * 10 + digits[11]);
        second = qint64(digits[12] * 10 + digits[13]);
    } else {
        year = readField(text.substr(0, 4));
        month = readField(text.substr(4, 2));
        day = readField(text.substr(6, 2));
        hour = readField(text.substr(8, 2));
        minute = readField(text.substr(10, 2));
        second = readField(text.substr(12, 2));
        if (!year || !month || !day || !hour || !minute || !second)
            return std::nullopt;
    }
    // Months beyond 1..12 move the year first; days, hours, minutes and seconds then simply
    // add up, which is how the calendar carries them over.
    const qint64 monthIndex = *month - 1;
    const qint64 carriedYear = *year + floorDiv(monthIndex, 12);
    const int carriedMonth = int(monthIndex - floorDiv(monthIndex, 12) * 12) + 1;
    const qint64 days = daysFromCivil(carriedYear, carriedMonth, 1) + (*day - 1);
    qint64 seconds = ((days * 24 + *hour) * 60 + *minute) * 60 + *second;

    std::string_view rest = text.substr(fieldsEnd);
    while (!rest.empty() && isSpace(rest.front()))
        rest.remove_prefix(1);
    while (!rest.empty() && isSpace(rest.back()))
        rest.remove_suffix(1);
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        const int sign = rest.front() == '+' ? 1 : -1;
        char digits[4];
        int count = 0;
        for (size_t i = 1; i < rest.size() && count < 4; ++i) {
            if (rest[i] != ':')
                digits[count++] = rest[i];
        }
        if (count == 4) {
            const int hours = offsetDigits(digits[0], digits[1]);
            const int minutes = offsetDigits(digits[2], digits[3]);
            seconds -= qint64(sign) * (hours * 60 + minutes) * 60;
        }
    }
    return seconds * 1000;
}

} // namespace XmltvDate
