/*
 * Reads XML property lists into trees of Value and looks values up by key and type. parse runs its
 * checks from cheap to costly: text size and entity declarations first, then pugixml under a
 * memory budget, then the document's outer shape, size and nesting, and last Reader, which builds
 * the tree by recursion. A failure at any step gives no value and one reason, never a partial
 * tree. load does the same for a named asset and reports the failure to the asset layer. The Dict
 * getters return a fallback or null for a missing key or a wrong type.
 */
#include "engine/Plist.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <pugixml.hpp>

#include "engine/Assets.h"

namespace eng::plist {

// --- Dict and Value ----------------------------------------------------------------------------

size_t Dict::size() const {
    return entries_.size();
}
bool Dict::empty() const {
    return entries_.empty();
}

// Scans the entries in insertion order. The result points into entries_, so use it before the next
// insert.
const Value* Dict::find(std::string_view key) const {
    for (const Entry& e : entries_)
        if (e.key == key) return &e.value;
    return nullptr;
}

// A boolean reads as 1 or 0. A string is not converted, so "5" in a <string> gives the fallback.
double Dict::number(std::string_view key, double fallback) const {
    const Value* v = find(key);
    if (!v) return fallback;
    if (std::optional<double> n = v->number()) return *n;
    if (const bool* b = v->boolean()) return *b ? 1.0 : 0.0;
    return fallback;
}

// The view points into this Dict's own string, or at the caller's fallback, and must not outlive
// it.
std::string_view Dict::string(std::string_view key, std::string_view fallback) const {
    const Value* v = find(key);
    const std::string* s = v ? v->string() : nullptr;
    return s ? std::string_view(*s) : fallback;
}

// The counterpart of number: any number other than 0 reads as true.
bool Dict::boolean(std::string_view key, bool fallback) const {
    const Value* v = find(key);
    if (!v) return fallback;
    if (const bool* b = v->boolean()) return *b;
    if (std::optional<double> n = v->number()) return *n != 0;
    return fallback;
}

const Dict* Dict::dict(std::string_view key) const {
    const Value* v = find(key);
    return v ? v->dict() : nullptr;
}

const Array* Dict::array(std::string_view key) const {
    const Value* v = find(key);
    return v ? v->array() : nullptr;
}

// The first value for a key stays and a second is refused. Both arguments are taken by value, so
// whatever the caller moved in is gone even when this returns false.
bool Dict::insert(std::string key, Value value) {
    if (contains(key)) return false;
    entries_.push_back({std::move(key), std::move(value)});
    return true;
}

// Integers beyond 2^53 may be rounded by the conversion: 9007199254740993 comes out as
// 9007199254740992.
std::optional<double> Value::number() const {
    if (const double* r = real()) return *r;
    if (const int64_t* i = integer()) return double(*i);
    return std::nullopt;
}

// --- Reading -----------------------------------------------------------------------------------

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool isBlankText(std::string_view s) {
    return trim(s).empty();
}

// Exporters write "+3" now and then; from_chars only takes a leading minus.
std::string_view dropPlus(std::string_view s) {
    // The plus stays in front of another sign, so "+-3" and "++3" are still refused by from_chars.
    if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
    return s;
}

std::optional<double> parseReal(std::string_view text) {
    const std::string_view s = dropPlus(trim(text));
    if (s.empty()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text must be used up, so "1.5px" fails. The finite test is needed because
    // from_chars accepts "inf" and "nan".
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int64_t> parseInteger(std::string_view text) {
    const std::string_view s = dropPlus(trim(text));
    if (s.empty()) return 0;  // <integer></integer> reads 0
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Decimal digits only: "0x10" stops at the x and fails, as does a number that does not fit 64
    // bits.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Builds Values from XML nodes, with value calling dict and array and these calling value again
// for their children. text_ is one scratch buffer for all leaves, so it has to be used or copied
// before the next leafText call. The string behind why_ must outlive the reader.
class Reader {
  public:
    explicit Reader(std::string& why) : why_(why) {}

    std::optional<Value> value(const pugi::xml_node& node, int depth) {
        // The top value has depth 1 and each container passes depth + 1, so this line also bounds
        // the recursion.
        if (depth > kMaxDepth) return fail("nested deeper than 16 levels");
        const std::string_view name = node.name();
        if (name == "dict") return dict(node, depth);
        if (name == "array") return array(node, depth);
        if (name == "true" || name == "false") {
            if (!leafText(node)) return std::nullopt;
            if (!isBlankText(text_)) return fail("<" + std::string(name) + "/> holds text");
            return Value(Value::Storage(name == "true"));
        }
        if (name == "string") {
            if (!leafText(node)) return std::nullopt;
            // Kept as written, surrounding blanks included, while numbers and dates are trimmed.
            return Value(Value::Storage(text_));
        }
        if (name == "real") {
            if (!leafText(node)) return std::nullopt;
            std::optional<double> r = parseReal(text_);
            if (!r) return fail("bad <real> \"" + clip(text_) + "\"");
            return Value(Value::Storage(*r));
        }
        if (name == "integer") {
            if (!leafText(node)) return std::nullopt;
            std::optional<int64_t> i = parseInteger(text_);
            if (!i) return fail("bad <integer> \"" + clip(text_) + "\"");
            return Value(Value::Storage(*i));
        }
        if (name == "data") {
            if (!leafText(node)) return std::nullopt;
            // Stays base64 text; decoding it is left to whoever uses the value.
            return Value(Value::Storage(Data{text_}));
        }
        if (name == "date") {
            if (!leafText(node)) return std::nullopt;
            return Value(Value::Storage(Date{std::string(trim(text_))}));
        }
        return fail("unknown element <" + clip(name) + ">");
    }

    // Returns nullopt so that callers can write "return fail(...)" whatever optional they return.
    // The first reason is kept, which is the one closest to the fault.
    std::nullopt_t fail(std::string why) {
        if (why_.empty()) why_ = std::move(why);
        return std::nullopt;
    }

  private:
    // Keeps a huge bad text from ending up whole in the message.
    static std::string clip(std::string_view s) {
        return std::string(s.substr(0, 40)) + (s.size() > 40 ? "..." : "");
    }

    // Collects the character data of a leaf element into text_; elements inside are refused.
    bool leafText(const pugi::xml_node& node) {
        // The text may come in several pieces, for example around a CDATA section, and they are
        // joined: "ab" followed by a CDATA "cd" reads "abcd".
        text_.clear();
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            const pugi::xml_node_type t = child.type();
            if (t == pugi::node_pcdata || t == pugi::node_cdata)
                text_ += child.value();
            else if (t == pugi::node_element) {
                fail("<" + std::string(node.name()) + "> holds an element");
                return false;
            }
        }
        return true;
    }

    std::optional<Value> dict(const pugi::xml_node& node, int depth) {
        Dict d;
        // Set between a <key> and its value, which is how the loop tells a missing value from a
        // missing key.
        std::optional<std::string> key;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
                if (!isBlankText(child.value())) return fail("text between the keys of a <dict>");
                continue;
            }
            if (child.type() != pugi::node_element) continue;
            if (std::string_view(child.name()) == "key") {
                if (key) return fail("key \"" + clip(*key) + "\" has no value");
                if (!leafText(child)) return std::nullopt;
                key = text_;
                continue;
            }
            if (!key) return fail("a value in a <dict> without a key");
            std::optional<Value> v = value(child, depth + 1);
            if (!v) return std::nullopt;
            // Checked before insert, because insert takes the key by move and the message still
            // needs it.
            if (d.contains(*key)) return fail("duplicate key \"" + clip(*key) + "\"");
            d.insert(std::move(*key), std::move(*v));
            // A moved-from optional still counts as set, so without this the next <key> would be
            // refused.
            key.reset();
        }
        if (key) return fail("key \"" + clip(*key) + "\" has no value");
        return Value(Value::Storage(std::move(d)));
    }

    std::optional<Value> array(const pugi::xml_node& node, int depth) {
        Array a;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
                if (!isBlankText(child.value()))
                    return fail("text between the items of an <array>");
                continue;
            }
            if (child.type() != pugi::node_element) continue;
            std::optional<Value> v = value(child, depth + 1);
            if (!v) return std::nullopt;
            a.push_back(std::move(*v));
        }
        return Value(Value::Storage(std::move(a)));
    }

    std::string& why_;
    std::string text_;
};

// pugixml takes its memory through these. While a document is parsed, what it takes (its copy
// of the text and every node) is counted against a budget, so that a file of a million empty
// elements fails as soon as it outgrows the budget instead of after building all of them.
// Freed blocks are not credited back: a parse hardly frees anything.
thread_local size_t tBudgetLeft = SIZE_MAX;  // SIZE_MAX: not parsing, no limit

void* budgetedAllocate(size_t size) {
    if (tBudgetLeft != SIZE_MAX) {
        // pugixml takes null as out of memory and stops, and parse then reports too many nodes.
        if (size > tBudgetLeft) return nullptr;
        tBudgetLeft -= size;
    }
    return std::malloc(size);
}

void budgetedDeallocate(void* block) {
    std::free(block);
}

// Limits pugixml's memory on this thread for as long as the object lives. The functions are
// installed once for the whole process and remain, since blocks taken here are freed after the
// scope has ended. Scopes must not be nested: the destructor lifts the limit instead of restoring
// an earlier one.
struct BudgetScope {
    BudgetScope() {
        static const bool installed = [] {
            pugi::set_memory_management_functions(&budgetedAllocate, &budgetedDeallocate);
            return true;
        }();
        (void)installed;
        tBudgetLeft = kMaxParseBytes;
    }
    ~BudgetScope() { tBudgetLeft = SIZE_MAX; }
};

// Folds only the ASCII letters A to Z, so the result does not depend on the locale.
bool containsNoCase(std::string_view text, std::string_view needle) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

// Element count and nesting of the whole tree, walked without recursion so that a deep
// document cannot exhaust the stack before it is refused.
bool withinLimits(const pugi::xml_document& doc, std::string& why) {
    const pugi::xml_node top = doc;
    size_t elements = 0;
    int depth = 1;  // of `node`: <plist> is 1, its value 2, ...
    pugi::xml_node node = doc.first_child();
    while (node) {
        // Text nodes are not counted here; the memory budget has already limited them.
        if (node.type() == pugi::node_element) {
            if (++elements > kMaxElements) {
                why = "more than 100000 elements";
                return false;
            }
            // Values may reach depth kMaxDepth + 1 here, the keys of the deepest dict one more;
            // the reader then checks the values themselves.
            if (depth > kMaxDepth + 2) {
                why = "nested deeper than 16 levels";
                return false;
            }
        }
        if (pugi::xml_node first = node.first_child()) {
            node = first;
            ++depth;
            continue;
        }
        // With no children left to enter, climbs until a node has a next sibling. Coming back to
        // the document node means that the whole tree has been visited.
        while (!node.next_sibling()) {
            node = node.parent();
            --depth;
            if (!node || node == top) return true;
        }
        node = node.next_sibling();
    }
    return true;
}

}  // namespace

// why may be null and is written only on failure.
std::optional<Value> parse(std::string_view text, std::string* why) {
    std::string reason;
    const auto failed = [&](std::string r) -> std::optional<Value> {
        if (why) *why = std::move(r);
        return std::nullopt;
    };
    if (text.size() > kMaxFileBytes) return failed("file larger than 4 MiB");
    // Entity declarations only belong in a DTD; refuse them wherever they appear.
    if (containsNoCase(text, "<!ENTITY")) return failed("entity declaration");

    // Keeping blank-only text lets <string> </string> read as one blank. In return the blanks
    // between tags become nodes too, and the loops over children have to skip them.
    pugi::xml_document doc;
    // Predefined and numeric character references are expanded; no DTD is ever loaded.
    const unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                             pugi::parse_ws_pcdata | pugi::parse_doctype;
    pugi::xml_parse_result result;
    {
        // Covers only load_buffer, so the budget is lifted again before the tree is walked.
        BudgetScope budget;
        result = doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    }
    // Tested first, because !result is true for this status as well.
    if (result.status == pugi::status_out_of_memory)
        return failed("too many nodes (more than 14 MiB to hold)");
    if (!result)
        return failed(std::string("not well-formed XML: ") + result.description() + " at byte " +
                      std::to_string(result.offset));

    pugi::xml_node top;
    for (pugi::xml_node child = doc.first_child(); child; child = child.next_sibling()) {
        switch (child.type()) {
            case pugi::node_doctype:
                // The bracket opens declarations inside the document itself; a plain DOCTYPE line
                // passes.
                if (std::string_view(child.value()).find('[') != std::string_view::npos)
                    return failed("internal DTD subset");
                break;
            case pugi::node_element:
                if (top) return failed("more than one top-level element");
                top = child;
                break;
            case pugi::node_pcdata:
            case pugi::node_cdata:
                if (!isBlankText(child.value())) return failed("text outside <plist>");
                break;
            default:
                break;
        }
    }
    if (!top || std::string_view(top.name()) != "plist") return failed("no <plist> element");
    // Has to run before Reader, so that an oversized tree is refused before any Value is built.
    if (!withinLimits(doc, reason)) return failed(reason);

    pugi::xml_node valueNode;
    for (pugi::xml_node child = top.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            if (!isBlankText(child.value())) return failed("text inside <plist>");
            continue;
        }
        if (child.type() != pugi::node_element) continue;
        // A <plist> wraps exactly one value, usually a dict, though any kind is accepted here.
        if (valueNode) return failed("<plist> holds more than one value");
        valueNode = child;
    }
    if (!valueNode) return failed("<plist> holds no value");

    Reader reader(reason);
    std::optional<Value> value = reader.value(valueNode, 1);
    if (!value) return failed(reason.empty() ? "invalid" : reason);
    return value;
}

// The Value holds its own copies of the text, so the file's bytes may go when this returns.
std::optional<Value> load(std::string_view assetName) {
    // readFile reports a missing, unsafe or oversized file itself.
    std::optional<std::vector<unsigned char>> bytes = assets::readFile(assetName, kMaxFileBytes);
    if (!bytes) return std::nullopt;
    std::string why;
    std::optional<Value> value =
        parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &why);
    if (!value) assets::reportBroken(assetName, why);
    return value;
}

}  // namespace eng::plist
