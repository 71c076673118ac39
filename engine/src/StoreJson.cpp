#include "StoreJson.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "engine/KeyValueStore.h"

namespace eng::storejson {
namespace {

// The length of the UTF-8 sequence starting at s[i] (1 for ASCII), or 0 when it is not a
// well-formed one (overlong, a surrogate, beyond U+10FFFF or truncated).
size_t utf8Length(std::string_view s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra;
    unsigned min;
    unsigned code;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) {
        extra = 1, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, min = 0x10000, code = c & 0x07;
    } else {
        return 0;
    }
    if (s.size() - i <= extra) return 0;  // truncated sequence
    for (size_t k = 1; k <= extra; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        code = (code << 6) | (cc & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return extra + 1;
}

void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// One JSON text (RFC 8259, UTF-8) checked against the grammar without converting anything but
// the keys of the top-level object: each of its members comes out as its key, unescaped, and its
// value's text exactly as written, so that a value nobody sets is written back with the meaning
// and the digits it had (1E2, 123456789012345678901, 1e400). Containers nest at most
// KeyValueStore::kMaxNesting deep (the top one is 1), so that nothing recurses further.
class JsonReader {
  public:
    struct Member {
        std::string key;
        std::string_view value;
    };

    explicit JsonReader(std::string_view text) : text_(text) {}

    // Nothing when the text is one JSON object; else what is wrong with it.
    std::string readObject(std::vector<Member>& members) {
        members_ = &members;
        if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;  // a byte-order mark some editors write
        skipBlanks();
        const bool object = at('{');
        const bool ok = value(0);
        skipBlanks();
        if (tooDeep_) return "nested deeper than 100 levels";
        if (!ok || at_ != text_.size()) return "not valid JSON";
        if (!object) return "not a JSON object";
        return {};
    }

  private:
    // Any value at the read position, inside `depth` containers.
    bool value(int depth) {
        skipBlanks();
        if (at_ >= text_.size()) return false;
        switch (text_[at_]) {
            case '{':
                return container(depth + 1, '}');
            case '[':
                return container(depth + 1, ']');
            case '"':
                return string(nullptr);
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }

    // An object (`close` '}') or an array (']') at the read position, the `depth`-th one down.
    bool container(int depth, char close) {
        if (depth > KeyValueStore::kMaxNesting) {
            tooDeep_ = true;
            return false;
        }
        const bool top = depth == 1 && close == '}';
        ++at_;
        skipBlanks();
        if (at(close)) {
            ++at_;
            return true;
        }
        for (;;) {
            if (close == '}') {
                skipBlanks();
                std::string key;
                if (!at('"') || !string(top ? &key : nullptr)) return false;
                skipBlanks();
                if (!at(':')) return false;
                ++at_;
                skipBlanks();
                const size_t from = at_;
                if (!value(depth)) return false;
                if (top) members_->push_back({std::move(key), text_.substr(from, at_ - from)});
            } else if (!value(depth)) {
                return false;
            }
            skipBlanks();
            if (at(',')) {
                ++at_;
            } else if (at(close)) {
                ++at_;
                return true;
            } else {
                return false;
            }
        }
    }

    // A string at the read position; its characters, unescaped, go to `decoded` when given.
    bool string(std::string* decoded) {
        ++at_;
        while (at_ < text_.size()) {
            const unsigned char c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return false;
            if (c != '\\') {
                const size_t n = utf8Length(text_, at_);
                if (n == 0) return false;
                if (decoded) decoded->append(text_.substr(at_, n));
                at_ += n;
                continue;
            }
            if (++at_ >= text_.size()) return false;
            const char e = text_[at_++];
            char plain = 0;
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    plain = e;
                    break;
                case 'b':
                    plain = '\b';
                    break;
                case 'f':
                    plain = '\f';
                    break;
                case 'n':
                    plain = '\n';
                    break;
                case 'r':
                    plain = '\r';
                    break;
                case 't':
                    plain = '\t';
                    break;
                case 'u': {
                    unsigned code = 0;
                    if (!hex4(code) || (code >= 0xDC00 && code <= 0xDFFF)) return false;
                    if (code >= 0xD800 && code <= 0xDBFF) {  // a pair of surrogates
                        unsigned low = 0;
                        if (text_.substr(at_, 2) != "\\u") return false;
                        at_ += 2;
                        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    if (decoded) appendUtf8(*decoded, code);
                    continue;
                }
                default:
                    return false;
            }
            if (decoded) *decoded += plain;
        }
        return false;
    }

    bool hex4(unsigned& code) {
        if (text_.size() - at_ < 4) return false;
        auto [end, ec] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
        if (ec != std::errc() || end != text_.data() + at_ + 4) return false;
        at_ += 4;
        return true;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number() {
        auto digits = [&] {
            const size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            return at_ > from;
        };
        if (at('-')) ++at_;
        if (at('0'))
            ++at_;
        else if (!digits())
            return false;
        if (at('.') && (++at_, !digits())) return false;
        if (at('e') || at('E')) {
            ++at_;
            if (at('+') || at('-')) ++at_;
            if (!digits()) return false;
        }
        return true;
    }

    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    void skipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    bool at(char c) const { return at_ < text_.size() && text_[at_] == c; }

    std::string_view text_;
    size_t at_ = 0;
    bool tooDeep_ = false;
    std::vector<Member>* members_ = nullptr;  // the top-level object's members
};

}  // namespace

bool validUtf8(std::string_view s) {
    for (size_t i = 0, n = 0; i < s.size(); i += n)
        if ((n = utf8Length(s, i)) == 0) return false;
    return true;
}

// The double whose shortest text round-trips to `value` as a float, so that 0.85f is written
// as 0.85 rather than 0.8500000238418579.
double shortestDouble(float value) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text - 1, value);
    if (ec != std::errc()) return value;
    *end = '\0';
    double d = std::strtod(text, nullptr);
    return static_cast<float>(d) == value ? d : static_cast<double>(value);
}

// The float nearest to `d`, or nothing when `d` lies beyond float range. The shortest text of
// FLT_MAX ("3.4028235e+38") is slightly above FLT_MAX as a double, yet rounds to it.
std::optional<float> toFloat(double d) {
    constexpr double kMax = std::numeric_limits<float>::max();
    const double roundsToMax = kMax + std::ldexp(1.0, 103);  // half an ulp above FLT_MAX
    if (!std::isfinite(d) || std::fabs(d) >= roundsToMax) return std::nullopt;
    if (std::fabs(d) > kMax) return std::copysign(float(kMax), float(d));
    return static_cast<float>(d);
}

std::string readObject(std::string_view text, std::vector<Member>& members) {
    std::vector<JsonReader::Member> read;
    std::string problem = JsonReader(text).readObject(read);
    members.clear();
    members.reserve(read.size());
    for (JsonReader::Member& m : read) members.push_back({std::move(m.key), m.value});
    return problem;
}

// The double a JSON number's text stands for; nothing when it lies beyond double range. One too
// close to zero for a double reads as zero.
std::optional<double> jsonNumber(std::string_view text) {
    double d = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec == std::errc()) return d;
    if (ec != std::errc::result_out_of_range) return std::nullopt;
    // Beyond range one way or the other: the power of ten of the first digit that is not zero
    // tells which.
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    long long power = 0;  // 123 is 0.123e3: 3; 0.05 is 0.5e-1: -1
    bool nonZero = false;
    bool afterDot = false;
    size_t i = 0;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            afterDot = true;
            continue;
        }
        nonZero = nonZero || text[i] != '0';
        if (!afterDot && nonZero) ++power;
        if (afterDot && !nonZero) --power;
    }
    long long exponent = 0;
    if (i < text.size()) {
        std::string_view e = text.substr(i + 1);
        const bool down = e.starts_with('-');
        if (e.starts_with('-') || e.starts_with('+')) e.remove_prefix(1);
        for (char c : e) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
        if (down) exponent = -exponent;
    }
    if (power + exponent > 0) return std::nullopt;
    return negative ? -0.0 : 0.0;
}

// `text` as a JSON string: quotes, backslashes and control characters escaped, the rest as it is.
void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char code[8];
                    std::snprintf(code, sizeof code, "\\u%04x", unsigned(c));
                    out += code;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// A value as read from a file (valid JSON), its strings, numbers and literals exactly as written,
// laid out as flush lays out the file: each element of a non-empty array or object on a line of
// its own, indented two spaces a level below `level`.
void appendLaidOut(std::string& out, std::string_view json, int level) {
    auto newLine = [&] {
        out += '\n';
        out.append(size_t(2 * level), ' ');
    };
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        switch (c) {
            case ' ':
            case '\t':
            case '\n':
            case '\r':
                break;
            case '"': {
                size_t end = i + 1;
                while (json[end] != '"') end += json[end] == '\\' ? 2 : 1;
                out.append(json.substr(i, end + 1 - i));
                i = end;
                break;
            }
            case '[':
            case '{': {
                out += c;
                const size_t next = json.find_first_not_of(" \t\n\r", i + 1);
                if (json[next] == ']' || json[next] == '}') {
                    out += json[next];
                    i = next;
                } else {
                    ++level;
                    newLine();
                }
                break;
            }
            case ']':
            case '}':
                --level;
                newLine();
                out += c;
                break;
            case ',':
                out += ',';
                newLine();
                break;
            case ':':
                out += ": ";
                break;
            default:
                out += c;
        }
    }
}

}  // namespace eng::storejson
