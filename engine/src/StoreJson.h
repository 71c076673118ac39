// The store file's JSON: a strict reader that keeps each top-level member's value exactly as
// written (so a value nobody sets is written back with its meaning and digits), and the writer's
// pieces: strings escaped, kept values laid out as the file lays them out, floats at their
// shortest. Private to the store.
//
//     std::vector<storejson::Member> members;
//     if (std::string problem = storejson::readObject(text, members); !problem.empty()) ...
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace eng::storejson {

struct Member {
    std::string key;         // unescaped
    std::string_view value;  // the value's text as written, inside the text that was read
};

// Nothing when `text` is one JSON object (RFC 8259, UTF-8, nested at most
// KeyValueStore::kMaxNesting deep); else what is wrong with it. Fills `members` in file order.
std::string readObject(std::string_view text, std::vector<Member>& members);

bool validUtf8(std::string_view s);
// The double whose shortest text round-trips to `value` as a float (0.85f is written 0.85).
double shortestDouble(float value);
// The float nearest to `d`, or nothing when `d` lies beyond float range.
std::optional<float> toFloat(double d);
// The double a JSON number's text stands for; nothing when it lies beyond double range.
std::optional<double> jsonNumber(std::string_view text);
// `text` as a JSON string: quotes, backslashes and control characters escaped.
void appendJsonString(std::string& out, std::string_view text);
// A kept value laid out as flush lays out the file, indented two spaces a level below `level`.
void appendLaidOut(std::string& out, std::string_view json, int level);

}  // namespace eng::storejson
