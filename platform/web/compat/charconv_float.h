// Floating-point std::from_chars and std::to_chars for Emscripten 3.1.6, whose libc++ (14) has
// only the integer ones (it declares the others deleted). The browser build includes this file
// before every C++ source (platform/web/emscripten.cmake), so that the engine's parsers and the
// store read and write numbers as the native build does.
//
// from_chars takes what the standard's `general` format takes: an optional minus, decimal
// digits with an optional point and exponent, or inf / infinity / nan; no plus, no spaces, no
// hex. to_chars writes the shortest text that reads back as the same value.
#pragma once

#ifdef __cplusplus
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace std {
namespace vel_web_charconv {

// The length of the number text at the start of [first, last), 0 when there is none.
inline size_t numberLength(const char* first, const char* last) {
    const char* p = first;
    if (p != last && *p == '-') ++p;
    auto word = [&](const char* w) {
        const size_t n = std::strlen(w);
        if (size_t(last - p) < n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(p[i])) != w[i]) return false;
        p += n;
        return true;
    };
    if (word("infinity") || word("inf")) return size_t(p - first);
    if (word("nan")) {
        // nan(chars) with letters, digits and underscores only
        const char* q = p;
        if (q != last && *q == '(') {
            ++q;
            while (q != last && (std::isalnum(static_cast<unsigned char>(*q)) || *q == '_')) ++q;
            if (q != last && *q == ')') p = q + 1;
        }
        return size_t(p - first);
    }
    const char* digits = p;
    while (p != last && std::isdigit(static_cast<unsigned char>(*p))) ++p;
    bool any = p != digits;
    if (p != last && *p == '.') {
        const char* frac = ++p;
        while (p != last && std::isdigit(static_cast<unsigned char>(*p))) ++p;
        any = any || p != frac;
    }
    if (!any) return 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q != last && (*q == '+' || *q == '-')) ++q;
        const char* exp = q;
        while (q != last && std::isdigit(static_cast<unsigned char>(*q))) ++q;
        if (q != exp) p = q;
    }
    return size_t(p - first);
}

template <typename T>
from_chars_result parse(const char* first, const char* last, T& value) {
    const size_t n = numberLength(first, last);
    if (n == 0) return {first, errc::invalid_argument};
    const std::string text(first, n);
    errno = 0;
    const T v = sizeof(T) == sizeof(float) ? T(std::strtof(text.c_str(), nullptr))
                                           : T(std::strtod(text.c_str(), nullptr));
    if (errno == ERANGE) return {first + n, errc::result_out_of_range};
    value = v;
    return {first + n, errc{}};
}

template <typename T>
to_chars_result shortest(char* first, char* last, T value) {
    char text[64];
    int len = 0;
    for (int digits = 1; digits <= 17; ++digits) {
        len = std::snprintf(text, sizeof text, "%.*g", digits, double(value));
        const T back = sizeof(T) == sizeof(float) ? T(std::strtof(text, nullptr))
                                                  : T(std::strtod(text, nullptr));
        if (back == value || value != value) break;
    }
    if (len < 0 || len > last - first) return {last, errc::value_too_large};
    std::memcpy(first, text, size_t(len));
    return {first + len, errc{}};
}

}  // namespace vel_web_charconv

inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
    return vel_web_charconv::parse(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value,
                                    chars_format = chars_format::general) {
    return vel_web_charconv::parse(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, double value) {
    return vel_web_charconv::shortest(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, float value) {
    return vel_web_charconv::shortest(first, last, value);
}

}  // namespace std
#endif
