// Line and word helpers shared by the score and recipe readers: '#' at the start of a line or
// after a blank starts a comment, words are separated by blanks, options are written key=value.
#pragma once

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace soundgen::text {

struct SourceLine {
    int number = 0;         // 1-based
    std::string_view text;  // without its comment and surrounding blanks
    bool indented = false;  // began with a blank
};

inline std::vector<SourceLine> lines(std::string_view all) {
    std::vector<SourceLine> out;
    int number = 0;
    while (!all.empty() || number == 0) {
        const size_t end = all.find('\n');
        std::string_view line = all.substr(0, end);
        all = end == std::string_view::npos ? std::string_view{} : all.substr(end + 1);
        ++number;
        const bool indented = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        // A comment starts at a '#' that begins the line or follows a blank ("C#4" is a note).
        for (size_t i = 0; i < line.size(); ++i)
            if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
                line = line.substr(0, i);
                break;
            }
        while (!line.empty() &&
               std::string_view(" \t\r").find(line.back()) != std::string_view::npos)
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (!line.empty()) out.push_back({number, line, indented});
        if (all.empty()) break;
    }
    return out;
}

inline std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

inline bool number(std::string_view s, double& out) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && end == s.data() + s.size() && std::isfinite(out);
}

inline bool integer(std::string_view s, int& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && end == s.data() + s.size();
}

// The line after its first `skip` words.
inline std::string_view rest(std::string_view line, size_t skip) {
    size_t i = 0;
    for (size_t w = 0; w < skip; ++w) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return line.substr(i);
}

// Splits "key=value"; false when there is no '='.
inline bool option(std::string_view word, std::string_view& key, std::string_view& value) {
    const size_t eq = word.find('=');
    if (eq == std::string_view::npos || eq == 0) return false;
    key = word.substr(0, eq);
    value = word.substr(eq + 1);
    return true;
}

inline std::string where(std::string_view source, int line) {
    return std::string(source) + ":" + std::to_string(line) + ": ";
}

}  // namespace soundgen::text
