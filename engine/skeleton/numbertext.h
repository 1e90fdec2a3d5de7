// Number text of the skeleton files, the same whatever locale the user runs in: fixed decimals as
// the C library's "%.Nf" prints them in the C locale, Qt's 'g' form of QString::arg, and strtod in
// the C locale. Pure functions, any thread.
#pragma once

#include <string>

// "%.<decimals>f" in the C locale; a NaN is "nan" or "-nan", as the C library here spells it.
std::string FixedText(double value, int decimals);

// QString::arg(value, 0, 'g', -1, ' '): six significant digits, trailing zeros dropped, plain or
// exponent notation, a point as decimal separator; a NaN is "nan".
std::string GeneralText(double value);

// strtod in the C locale: leading white space skipped, the longest number at the start taken,
// 0 when there is none.
double ParseNumberC(const char* text);
