/*
 * Loads a property list with pugixml, checks its whole structure recursively, and only then
 * flattens the top-level dict to strings. The check comes first because the flattening relies on
 * each key having a value after it. The first failure stops the walk, and its reason travels up
 * through `why`.
 */
#include "plist.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <pugixml.hpp>
#include <set>

namespace artgen {

namespace {

bool validPlistValue(const pugi::xml_node& node, int depth, std::string& why);

// Walks the children as key and value pairs, skipping nodes that are not elements. An empty dict
// passes.
bool validPlistDict(const pugi::xml_node& dict, int depth, std::string& why) {
    std::set<std::string> keys;
    for (auto child = dict.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        if (std::strcmp(child.name(), "key") != 0)
            return why = "dict holds <" + std::string(child.name()) + "> where a <key> belongs",
                   false;
        const std::string key = child.text().get();
        if (!keys.insert(key).second) return why = "duplicate key \"" + key + "\"", false;
        auto value = child.next_sibling();
        while (value && value.type() != pugi::node_element) value = value.next_sibling();
        // A <key> straight after a <key> means the first has no value.
        if (!value || std::strcmp(value.name(), "key") == 0)
            return why = "key \"" + key + "\" has no value", false;
        if (!validPlistValue(value, depth + 1, why)) return false;
        // Moves onto the value, so the loop's own step lands on the next key.
        child = value;
    }
    return true;
}

bool validPlistValue(const pugi::xml_node& node, int depth, std::string& why) {
    // The top dict is depth 1 and each nesting adds one, which bounds the recursion.
    if (depth > 16) return why = "nested too deep", false;
    const std::string kind = node.name();
    const std::string text = node.text().get();
    if (kind == "dict") return validPlistDict(node, depth, why);
    if (kind == "array") {
        for (auto child : node.children())
            if (child.type() == pugi::node_element && !validPlistValue(child, depth + 1, why))
                return false;
        return true;
    }
    if (kind == "integer" || kind == "real") {
        // An empty <integer> passes; an empty <real> goes on and fails as a bad number.
        if (text.empty() && kind == "integer") return true;
        double v = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        // The whole text must be a number: "12px" stops at 'p' and is refused. "inf" parses, so it
        // needs the isfinite test.
        if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v))
            return why = "bad number \"" + text + "\"", false;
        return true;
    }
    if (kind == "string" || kind == "true" || kind == "false" || kind == "data" || kind == "date")
        return true;
    return why = "unknown plist element <" + kind + ">", false;
}

}  // namespace

std::optional<std::map<std::string, std::string>> parsePlist(const fs::path& path,
                                                             std::string& why) {
    pugi::xml_document doc;
    auto result = doc.load_file(path.c_str(), pugi::parse_default);
    if (!result) return why = result.description(), std::nullopt;
    auto plist = doc.child("plist");
    if (!plist) return why = "no <plist>", std::nullopt;
    auto dict = plist.first_element_by_path("dict");
    if (!dict || plist.find_child([](pugi::xml_node n) {
            return n.type() == pugi::node_element && std::strcmp(n.name(), "dict") != 0;
        }))
        return why = "<plist> must hold one <dict>", std::nullopt;
    if (!validPlistValue(dict, 1, why)) return std::nullopt;
    std::map<std::string, std::string> top;
    // The default parse mode drops comments and whitespace-only text, so a key's next sibling is
    // its value. Values without text of their own, such as <true/>, become empty strings.
    for (auto key = dict.child("key"); key; key = key.next_sibling("key"))
        top[key.text().get()] = key.next_sibling().text().get();
    return top;
}

}  // namespace artgen
