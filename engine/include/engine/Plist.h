// A careful reader of XML property lists (the format particle designers and texture packers
// export). It never fetches a DTD, refuses entity declarations and internal DTD subsets, and caps
// the file size, nesting depth, element count and the memory the XML tree may take, so that an
// artist's file is read as data and nothing more.
//
//     std::string why;
//     auto root = eng::plist::parse(text, &why);          // nullopt + reason when invalid
//     if (const eng::plist::Dict* d = root ? root->dict() : nullptr) rate = d->number("speed", 0);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace eng::plist {

inline constexpr size_t kMaxFileBytes = 4u << 20;
inline constexpr int kMaxDepth = 16;  // the top-level value is at depth 1
inline constexpr size_t kMaxElements = 100000;
// The XML tree of one parse (the text's copy and every node, blank text between tags included);
// a document that needs more is refused as it outgrows it.
inline constexpr size_t kMaxParseBytes = 14u << 20;

class Value;
struct Entry;
using Array = std::vector<Value>;

// Base64 text of a <data> element, kept as written.
struct Data {
    std::string base64;
    bool operator==(const Data&) const = default;
};

// Text of a <date> element (ISO 8601), kept as written.
struct Date {
    std::string text;
    bool operator==(const Date&) const = default;
};

// Keys in file order; keys are unique (the reader refuses duplicates).
class Dict {
  public:
    const std::vector<Entry>& entries() const { return entries_; }
    size_t size() const;
    bool empty() const;
    const Value* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // <real>, <integer> or <true/>/<false/> as a double; `fallback` when absent or not a number.
    double number(std::string_view key, double fallback = 0) const;
    // <string> text; `fallback` when absent or not a string.
    std::string_view string(std::string_view key, std::string_view fallback = {}) const;
    // <true/>/<false/>, or a number (non-zero is true); `fallback` otherwise.
    bool boolean(std::string_view key, bool fallback = false) const;
    const Dict* dict(std::string_view key) const;
    const Array* array(std::string_view key) const;
    // False (and nothing added) when the key is already there.
    bool insert(std::string key, Value value);

  private:
    std::vector<Entry> entries_;
};

class Value {
  public:
    enum class Type { String, Real, Integer, Bool, Data, Date, Array, Dict };
    using Storage = std::variant<std::string, double, int64_t, bool, plist::Data, plist::Date,
                                 plist::Array, plist::Dict>;

    Value() = default;  // an empty string
    Value(Storage storage);

    Type type() const { return Type(storage_.index()); }
    const Storage& storage() const { return storage_; }

    bool isNumber() const { return type() == Type::Real || type() == Type::Integer; }
    // <real> or <integer> as a double.
    std::optional<double> number() const;
    const std::string* string() const { return std::get_if<std::string>(&storage_); }
    const bool* boolean() const { return std::get_if<bool>(&storage_); }
    const int64_t* integer() const { return std::get_if<int64_t>(&storage_); }
    const double* real() const { return std::get_if<double>(&storage_); }
    const plist::Data* data() const { return std::get_if<plist::Data>(&storage_); }
    const plist::Date* date() const { return std::get_if<plist::Date>(&storage_); }
    const plist::Array* array() const { return std::get_if<plist::Array>(&storage_); }
    const plist::Dict* dict() const { return std::get_if<plist::Dict>(&storage_); }

  private:
    Storage storage_;
};

struct Entry {
    std::string key;
    Value value;
};

// Defined once Entry is complete: building the variant needs Dict's destructor, and clang wants
// the vector's element type whole by then.
inline Value::Value(Storage storage) : storage_(std::move(storage)) {}

// Parses a whole document. On failure returns nullopt and, when `why` is given, the reason.
std::optional<Value> parse(std::string_view text, std::string* why = nullptr);

// Reads `assetName` through the asset layer and parses it; a broken file is reported there.
std::optional<Value> load(std::string_view assetName);

}  // namespace eng::plist
