#include "skeleton/numbertext.h"

#include <QString>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

std::string FixedText(double value, int decimals)
{
    // to_chars never looks at the locale and rounds exactly as glibc's printf does.
    char buffer[400];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc())
        return std::string();
    return std::string(buffer, r.ptr);
}

std::string GeneralText(double value)
{
    // Qt's non-localised placeholders always format in the C locale.
    return QString::fromLatin1("%1").arg(value, 0, 'g', -1, QLatin1Char(' ')).toStdString();
}

namespace
{
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}
} // namespace

double ParseNumberC(const char* text)
{
    return strtod_l(text, nullptr, CLocale());
}
