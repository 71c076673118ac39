/*
 * Turns a folder of SVG templates and JSON index files into one finished SVG document per manifest
 * picture. loadSources gathers the entries of all index files, then takes them key by key: it
 * checks the fields, finds the pictures the key stands for, expands the template with each
 * picture's variables and, where needed, wraps the result in a document of the picture's size. One
 * Files cache serves both the checks and the expansion. Errors of an entry collect in Errors and
 * reach the report only at the final flush, so a run goes on past a bad entry and shows the
 * others' errors too.
 */
#include "sources.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>

namespace artgen {

namespace {

using Vars = std::map<std::string, std::string>;

// The entry's own template is depth 0, so eight nested includes pass and a ninth fails. This limit
// is also what stops a file that includes itself.
constexpr int kMaxIncludeDepth = 8;

// Works on the path text alone, without touching the disk: "art/a/../b.svg" under "art" becomes
// "b.svg". When no relative form exists, the path is returned as given.
std::string relativeName(const fs::path& path, const fs::path& root) {
    const fs::path rel = path.lexically_normal().lexically_relative(root.lexically_normal());
    return rel.empty() ? path.string() : rel.generic_string();
}

// The source files, each read and placed once in a run (the shared pieces are included by
// hundreds of pictures).
class Files {
  public:
    explicit Files(const fs::path& root) : root_(root) {
        std::error_code ec;
        // If the root cannot be resolved, base_ stays empty and inside() answers false for every
        // path.
        base_ = fs::weakly_canonical(root, ec);
    }

    const fs::path& root() const { return root_; }

    // Whether the file stays inside the sources folder (symbolic links resolved).
    bool inside(const fs::path& path) {
        auto [it, fresh] = inside_.emplace(path.lexically_normal(), false);
        // The entry goes in as false and is worked out on first sight only; later calls return the
        // stored answer.
        if (fresh) {
            std::error_code ec;
            // The test is on path components, not on a string prefix: with the base /art, the file
            // /art2/x.svg becomes "../art2/x.svg" and is refused, though its text starts with
            // "/art". A missing file can still be judged, since weakly_canonical accepts a tail
            // that does not exist.
            const fs::path rel = fs::weakly_canonical(path, ec).lexically_relative(base_);
            it->second = !ec && !base_.empty() && !rel.empty() && *rel.begin() != "..";
        }
        return it->second;
    }

    // The file's text, or null when it is not a file that can be read.
    const std::string* text(const fs::path& path) {
        // A failed read is remembered too, as nullopt, so a missing file is looked for once
        // however many pictures name it.
        auto [it, fresh] = texts_.emplace(path.lexically_normal(), std::nullopt);
        if (fresh) {
            std::error_code ec;
            std::string text;
            if (fs::is_regular_file(path, ec) && readText(path, text)) it->second = std::move(text);
        }
        // The pointer stays good while this object lives, because std::map does not move its
        // elements on insertion. Expander depends on that: it walks one text while nested includes
        // add others.
        return it->second ? &*it->second : nullptr;
    }

  private:
    fs::path root_, base_;
    std::map<fs::path, bool> inside_;
    std::map<fs::path, std::optional<std::string>> texts_;
};

bool identStart(char c) {
    // The cast matters where char is signed: bytes of 0x80 and up would be negative, which isalpha
    // does not allow.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool identChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && space(s[a])) ++a;
    while (b > a && space(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// Expands a template in one pass from left to right. An included file sees the same variables as
// the file that includes it. On failure `why` is set and `out` may already hold part of the text,
// so the caller must drop it.
class Expander {
  public:
    Expander(Files& files, const Vars& vars) : files_(files), vars_(vars) {}

    // Appends the expanded text of `file` to `out`.
    bool expand(const fs::path& file, int depth, std::string& out, std::string& why) {
        const std::string name = relativeName(file, files_.root());
        if (depth > kMaxIncludeDepth)
            return why = "includes nest deeper than " + std::to_string(kMaxIncludeDepth) + " at " +
                         name,
                   false;
        const std::string* read = files_.text(file);
        if (!read) return why = "cannot read " + name, false;
        const std::string& text = *read;
        for (size_t at = 0; at < text.size();) {
            const size_t open = text.find("{{", at);
            if (open == std::string::npos) {
                out.append(text, at, std::string::npos);
                break;
            }
            out.append(text, at, open - at);
            size_t end = 0;
            if (text.compare(open, 3, "{{>") == 0 && includeAt(text, open, end)) {
                // The 5 takes off "{{>" and "}}": for "{{> a.svg}}" the end is 11, so 6 characters
                // from position 3 are " a.svg", trimmed to "a.svg".
                const std::string target = trim(text.substr(open + 3, end - open - 5));
                // Includes are relative to the file that holds them, not to the root. An absolute
                // target replaces the folder altogether, and ".." can climb out of it, hence the
                // inside() check before anything is read.
                const fs::path path = file.parent_path() / target;
                if (target.empty()) return why = name + " has an include with no file", false;
                if (!files_.inside(path))
                    return why =
                               name + " includes " + target + ", outside " + files_.root().string(),
                           false;
                // Tested here although expand() would fail as well, because only this message can
                // name the file that holds the include.
                if (!files_.text(path))
                    return why = name + " includes " + target + ", which does not exist", false;
                if (!expand(path, depth + 1, out, why)) return false;
                at = end;
            } else if (std::string var; variableAt(text, open, var, end)) {
                auto it = vars_.find(var);
                if (it == vars_.end())
                    return why = "unknown variable {{" + var + "}} in " + name, false;
                // The value is appended as it is and not scanned again, so braces inside a value
                // are not expanded.
                out += it->second;
                at = end;
            } else {  // not a template: the braces are the document's own
                // Moving on by a single brace lets a variable start at the next one: with x = 7,
                // "{{{x}}}" becomes "{7}".
                out += text[open];
                at = open + 1;
            }
        }
        return true;
    }

  private:
    // "{{> path}}": the path holds no '}'. Sets `end` past the closing braces.
    static bool includeAt(const std::string& text, size_t open, size_t& end) {
        const size_t close = text.find('}', open + 3);
        // "{{>}}" is refused here and stays in the text as it is, whereas "{{> }}" passes and is
        // reported by expand() as an include with no file.
        if (close == std::string::npos || close == open + 3 || close + 1 >= text.size() ||
            text[close + 1] != '}')
            return false;
        end = close + 2;
        return true;
    }

    // "{{ name }}" with a name of letters, digits and '_' (not starting with a digit).
    static bool variableAt(const std::string& text, size_t open, std::string& var, size_t& end) {
        size_t i = open + 2;
        while (i < text.size() && space(text[i])) ++i;
        if (i >= text.size() || !identStart(text[i])) return false;
        const size_t start = i;
        while (i < text.size() && identChar(text[i])) ++i;
        var = text.substr(start, i - start);
        while (i < text.size() && space(text[i])) ++i;
        if (text.compare(i, 2, "}}") != 0) return false;
        end = i + 2;
        return true;
    }

    Files& files_;
    const Vars& vars_;
};

// The root <svg ...> start tag: [begin, end) of its text, skipping the XML declaration,
// comments, processing instructions and a DOCTYPE before it.
bool findRootTag(const std::string& text, size_t& begin, size_t& end) {
    size_t at = 0;
    while ((at = text.find('<', at)) != std::string::npos) {
        // Comments are skipped whole, up to "-->", so that an "<svg" or a '>' inside one is not
        // taken for markup.
        if (text.compare(at, 4, "<!--") == 0) {
            at = text.find("-->", at + 4);
            if (at == std::string::npos) return false;
            continue;
        }
        if (text.compare(at, 2, "<?") == 0 || text.compare(at, 2, "<!") == 0) {
            at = text.find('>', at);
            if (at == std::string::npos) return false;
            continue;
        }
        // The character after "<svg" must end the name, so "<svgx" or a prefixed "<svg:svg" is not
        // accepted as the root.
        if (text.compare(at, 4, "<svg") != 0 || (at + 4 < text.size() && !space(text[at + 4]) &&
                                                 text[at + 4] != '>' && text[at + 4] != '/'))
            return false;  // the first element is not <svg>
        char quote = 0;
        for (size_t i = at + 4; i < text.size(); ++i) {
            // A '>' inside a quoted value is legal XML and must not end the tag; a quote of the
            // other kind inside the value is passed over as well.
            if (quote) {
                if (text[i] == quote) quote = 0;
            } else if (text[i] == '"' || text[i] == '\'') {
                quote = text[i];
            } else if (text[i] == '>') {
                begin = at, end = i + 1;
                return true;
            }
        }
        return false;
    }
    return false;
}

struct Attribute {
    std::string name, value;
    // Offsets into the tag that was parsed, with `end` one past the last character; they hold only
    // until the text before them changes.
    size_t begin = 0, end = 0;  // the attribute's text in the tag, with its leading blank
};

std::vector<Attribute> attributesOf(const std::string& tag) {
    std::vector<Attribute> out;
    // The caller has to pass a tag that starts with "<svg", as findRootTag delivers it.
    size_t i = 4;  // after "<svg"
    while (i < tag.size()) {
        const size_t lead = i;
        while (i < tag.size() && space(tag[i])) ++i;
        const size_t nameStart = i;
        while (i < tag.size() && !space(tag[i]) && tag[i] != '=' && tag[i] != '>' && tag[i] != '/')
            ++i;
        // No name at this point means the closing '>' or '/' or a stray '=', and reading stops
        // with the attributes found so far.
        if (i == nameStart) break;
        Attribute a;
        a.name = tag.substr(nameStart, i - nameStart);
        while (i < tag.size() && space(tag[i])) ++i;
        if (i < tag.size() && tag[i] == '=') {
            ++i;
            while (i < tag.size() && space(tag[i])) ++i;
            if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
                const char q = tag[i];
                const size_t close = tag.find(q, i + 1);
                if (close == std::string::npos) break;
                a.value = tag.substr(i + 1, close - i - 1);
                i = close + 1;
            }
        }
        // Taking the leading blank along lets nestedRoot cut an attribute without leaving a gap:
        // in `<svg x="1">` the span is 4 to 10.
        a.begin = lead, a.end = i;
        out.push_back(std::move(a));
    }
    return out;
}

// The document's own aspect (viewBox, else width/height in user units), or 0 when it has none.
double aspectOf(const std::string& svg) {
    size_t begin = 0, end = 0;
    if (!findRootTag(svg, begin, end)) return 0;
    double w = 0, h = 0, vw = 0, vh = 0;
    for (const auto& a : attributesOf(svg.substr(begin, end - begin))) {
        if (a.name == "viewBox") {
            std::string v = a.value;
            // A viewBox may separate its numbers with commas or blanks; "0,0,200,100" then reads
            // as four numbers and gives the aspect 2. With fewer than four it is dropped and width
            // and height decide.
            std::replace(v.begin(), v.end(), ',', ' ');
            double x = 0, y = 0;
            if (std::sscanf(v.c_str(), "%lf %lf %lf %lf", &x, &y, &vw, &vh) != 4) vw = vh = 0;
        } else if (a.name == "width") {
            // atof reads the leading number and ignores what follows, so "64px" counts as 64, and
            // text without a number gives 0, which means no aspect.
            w = std::atof(a.value.c_str());
        } else if (a.name == "height") {
            h = std::atof(a.value.c_str());
        }
    }
    if (vw > 0 && vh > 0) return vw / vh;
    if (w > 0 && h > 0) return w / h;
    return 0;
}

// The document as an element of another: XML declarations gone, the root's x, y, width, height
// and preserveAspectRatio replaced by `attrs`.
std::string nestedRoot(std::string svg, const std::string& attrs) {
    // XML allows this declaration only at the very start of a document, so one left inside a
    // nested element would make the whole unparsable. The loop takes out repeats as well, such as
    // those brought in by included files.
    for (size_t at; (at = svg.find("<?xml")) != std::string::npos;) {
        const size_t end = svg.find("?>", at);
        svg.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
    }
    size_t begin = 0, end = 0;
    if (!findRootTag(svg, begin, end)) return svg;  // librsvg reports what is wrong
    std::string tag = svg.substr(begin, end - begin);
    auto attributes = attributesOf(tag);
    // Erasing from the last attribute to the first keeps the offsets of those still to be handled
    // valid.
    for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
        static const std::set<std::string> placed = {"x", "y", "width", "height",
                                                     "preserveAspectRatio"};
        if (placed.count(it->name)) tag.erase(it->begin, it->end - it->begin);
    }
    // The new attributes go right after "<svg". The old ones had to go first, since a repeated
    // attribute is not well-formed XML; the viewBox stays and maps the drawing onto its new box.
    tag.insert(4, " " + attrs);
    return svg.substr(0, begin) + tag + svg.substr(end);
}

std::string formatG(double v) {  // as printf's %g
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string hashOf(const std::string& text) {
    // GLib returns a newly allocated hex string that the caller owns, so it is copied and then
    // freed.
    gchar* sum = g_compute_checksum_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size());
    std::string out = sum;
    g_free(sum);
    return out;
}

// Index files, each read once; errors that several members of one entry share are printed
// once with the list of those members.
struct IndexEntry {
    std::string key;
    std::string index;  // relative name of the index file
    // The "svg" and "under" paths of the entry are relative to this folder, so an index can sit
    // next to its drawings.
    fs::path folder;
    json def;
};

// Groups errors by entry and wording, so that one cause shared by many members gives one line,
// such as "gem (ui.json), members 1, 3: unknown variable {{tint}} in gem.svg". The map prints them
// sorted, not in the order found.
class Errors {
  public:
    void add(const IndexEntry& e, const std::string& member, const std::string& text) {
        // The lookup creates the group even when no member is given; without that, flush would
        // have nothing to print for an error of the entry as a whole.
        auto& members = byEntry_[{e.key + " (" + e.index + ")", text}];
        if (!member.empty()) members.push_back(member);
    }
    void flush(Report& report) {
        for (const auto& [where, members] : byEntry_) {
            std::string who = where.first;
            if (!members.empty()) {
                who += members.size() == 1 ? ", member " : ", members ";
                for (size_t i = 0; i < members.size(); ++i) who += (i ? ", " : "") + members[i];
            }
            report.error(who + ": " + where.second);
        }
    }

  private:
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> byEntry_;
};

// Reads one index file; the keys of every object are checked for repeats (JSON parsers keep
// one of them silently).
bool readIndex(const fs::path& file, const fs::path& root, std::vector<IndexEntry>& out,
               Report& report) {
    const std::string name = relativeName(file, root);
    std::string text;
    if (!readText(file, text)) {
        report.error("cannot read " + name);
        return false;
    }
    // One set of keys for each object now open, innermost last. The same key in a nested or
    // neighbouring object is therefore not a repeat.
    std::vector<std::set<std::string>> open;
    json::parser_callback_t seen = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) open.emplace_back();
        if (event == json::parse_event_t::object_end && !open.empty()) open.pop_back();
        if (event == json::parse_event_t::key && !open.empty() &&
            !open.back().insert(parsed.get<std::string>()).second) {
            // Depth 1 is the outermost object, whose keys are the entries themselves.
            if (depth == 1)
                report.error(parsed.get<std::string>() + ": defined twice in " + name);
            else
                report.error(name + ": key \"" + parsed.get<std::string>() +
                             "\" appears twice in one object");
        }
        // Returning false would drop the value from the result; the callback is here only to
        // watch.
        return true;
    };
    // With exceptions off, a syntax error comes back as a discarded value, which the next test
    // catches.
    json doc = json::parse(text, seen, false);
    if (doc.is_discarded() || !doc.is_object()) {
        report.error(name + ": not a JSON object");
        return false;
    }
    for (auto& [key, def] : doc.items()) out.push_back({key, name, file.parent_path(), def});
    return true;
}

bool varText(const json& v, std::string& out) {
    if (v.is_string()) return out = v.get<std::string>(), true;
    // Numbers and booleans take their JSON spelling, so 3 becomes "3" and true becomes "true";
    // null, arrays and objects are refused.
    if (v.is_number() || v.is_boolean()) return out = v.dump(), true;
    return false;
}

bool addVars(const json& obj, Vars& vars, std::string& why) {
    if (!obj.is_object()) return why = "variables must be an object", false;
    for (auto& [k, v] : obj.items()) {
        std::string text;
        if (!varText(v, text))
            return why = "variable \"" + k + "\" must be a string, number or boolean", false;
        // Assignment overwrites, so loadSources can lay a member's variables over those of its
        // entry. When a later value is refused, the earlier ones have already been stored.
        vars[k] = text;
    }
    return true;
}

bool expandTemplate(Files& files, const fs::path& file, const Vars& vars, std::string& out,
                    std::string& why) {
    Expander expander(files, vars);
    // Expander only appends, so text left from an earlier call has to go first.
    out.clear();
    return expander.expand(file, 0, out, why);
}

// An entry's fields, checked.
struct Fields {
    fs::path svg, under;  // `under` empty when there is none
    std::string fit = "fill";
    // A share of the picture's width and height, taken off on each side.
    double pad = 0;
    Vars vars;
};

bool readFields(const IndexEntry& e, Files& files, Fields& f, Errors& errors) {
    const json& def = e.def;
    if (!def.is_object()) {
        errors.add(e, "", "an entry must be an object with \"svg\"");
        return false;
    }
    bool ok = true;
    // Each problem is noted and the checks go on, so one run lists all that is wrong with an
    // entry; `f` is fit for use only when the result is true.
    auto fail = [&](const std::string& why) { errors.add(e, "", why), ok = false; };
    for (auto& [field, value] : def.items()) {
        static const std::set<std::string> known = {"svg", "vars",  "members", "fit",
                                                    "pad", "under", "note"};
        // Refusing unknown names catches a misspelt field, which would otherwise be ignored
        // without a word. "note" is accepted but not read.
        if (!known.count(field))
            fail("unknown field \"" + field + "\" (svg, vars, members, fit, pad, under are known)");
    }
    if (def.contains("svg") && def["svg"].is_string())
        f.svg = e.folder / def["svg"].get<std::string>();
    else
        fail("needs \"svg\": the source file");
    // A value that is not a string becomes empty, so the next test rejects it with the same
    // message.
    if (def.contains("fit")) f.fit = def["fit"].is_string() ? def["fit"].get<std::string>() : "";
    if (f.fit != "fill" && f.fit != "contain") fail("\"fit\" must be \"fill\" or \"contain\"");
    if (def.contains("pad")) {
        if (def["pad"].is_number()) f.pad = def["pad"].get<double>();
        // At 0.5 the two sides would meet and leave a box of no width or height.
        if (!def["pad"].is_number() || !(f.pad >= 0 && f.pad < 0.5))
            fail("\"pad\" must be a number from 0 up to 0.5");
    }
    if (def.contains("under")) {
        if (def["under"].is_string() && !def["under"].get<std::string>().empty())
            f.under = e.folder / def["under"].get<std::string>();
        else
            fail("\"under\" must be a file name");
    }
    std::string why;
    if (def.contains("vars") && !addVars(def["vars"], f.vars, why)) fail(why);
    for (const fs::path& path : {f.svg, f.under}) {
        if (path.empty()) continue;
        if (!files.inside(path))
            fail(path.filename().string() + " is outside " + files.root().string());
        else if (!files.text(path))
            fail(relativeName(path, files.root()) + " does not exist");
    }
    return ok;
}

// The manifest pictures a key stands for: a family's members, or one picture (which may be a
// member of a family).
std::vector<const Entry*> picturesOf(const std::string& key, const Manifest& manifest) {
    // An empty result means that the manifest knows the key neither as a family nor as a picture.
    // The pointers lead into the manifest, which must outlive them.
    std::vector<const Entry*> pictures;
    if (auto family = manifest.families.find(key); family != manifest.families.end()) {
        for (const auto& name : family->second.names)
            if (const Entry* p = manifest.find(name)) pictures.push_back(p);
    } else if (const Entry* p = manifest.find(key); p && p->kind == Kind::picture) {
        pictures.push_back(p);
    }
    return pictures;
}

// A family entry's members: its own, or those of the entry its "members" names (followed on
// while that one names another).
bool membersOf(const IndexEntry& e, const std::map<std::string, const IndexEntry*>& byKey,
               json& members, Errors& errors) {
    // `from` walks along the references while `e` stays the entry that gets the blame in messages.
    const IndexEntry* from = &e;
    std::set<std::string> chain = {e.key};
    while (from->def.is_object() && from->def.contains("members") &&
           from->def["members"].is_string()) {
        const std::string next = from->def["members"].get<std::string>();
        auto it = byKey.find(next);
        if (it == byKey.end()) {
            errors.add(e, "", "\"members\" names " + next + ", which no index defines");
            return false;
        }
        // The chain starts with the entry's own key, so "a" naming "b" and "b" naming "a" ends at
        // the second step instead of running forever.
        if (!chain.insert(next).second) {
            errors.add(e, "", "\"members\" names " + next + " again: a loop");
            return false;
        }
        from = it->second;
    }
    // An entry without "members" passes with an empty object; each of its pictures is then
    // reported as not listed.
    members = from->def.is_object() && from->def.contains("members") ? from->def["members"]
                                                                     : json::object();
    if (members.is_object()) return true;
    errors.add(e, "", "\"members\" must be an object or another entry's key");
    return false;
}

// For contain, or with a layer under it: a document of the picture's size holding the layer
// (stretched over the whole picture) and the drawing fitted into the padded box, each a nested
// <svg>, which clips to its box.
std::string placedDocument(const std::string& drawing, const std::string* under, int w, int h,
                           const Fields& f) {
    // With a pad of 0.1, a 200x100 picture has margins of 20 and 10, which leaves a box of 160x80
    // for the drawing.
    const double px = f.pad * w, py = f.pad * h;
    const std::string W = std::to_string(w), H = std::to_string(h);
    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
        W + "\" height=\"" + H + "\" viewBox=\"0 0 " + W + " " + H + "\">";
    // SVG paints in document order, so the layer must be written before the drawing to lie beneath
    // it.
    if (under)
        svg += nestedRoot(*under, "x=\"0\" y=\"0\" width=\"" + W + "\" height=\"" + H +
                                      "\" preserveAspectRatio=\"none\"");
    svg += nestedRoot(drawing, "x=\"" + formatG(px) + "\" y=\"" + formatG(py) + "\" width=\"" +
                                   formatG(w - 2 * px) + "\" height=\"" + formatG(h - 2 * py) +
                                   "\" preserveAspectRatio=\"" +
                                   (f.fit == "contain" ? "xMidYMid meet" : "none") + "\"");
    return svg + "</svg>";
}

// A fill stretches the document over the picture: a viewBox of another shape distorts it.
// Returns whether it warned.
bool warnOfAspect(const IndexEntry& e, const std::string& svg, const std::string& file, int w,
                  int h, Report& report) {
    const double aspect = aspectOf(svg), want = double(w) / h;
    // An unknown aspect (0) gives no warning, and up to 1% is let through: a square viewBox for
    // 200x100 gives |1 / 2 - 1| = 0.5 and warns, while 1.99 against 2 gives 0.005 and does not.
    if (!(aspect > 0 && std::abs(aspect / want - 1) > 0.01)) return false;
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%.3f, the picture's %dx%d %.3f", aspect, w, h, want);
    report.warn(e.key + " (" + e.index + "): " + file + " has the aspect " + numbers +
                ": fill stretches it (give the viewBox the picture's aspect, or use \"fit\": "
                "\"contain\")");
    return true;
}

}  // namespace

std::map<std::string, Drawing> loadSources(const fs::path& root, const Manifest& manifest,
                                           Report& report) {
    std::map<std::string, Drawing> drawings;
    std::error_code ec;
    // A missing folder is not an error: the result is simply empty.
    if (root.empty() || !fs::is_directory(root, ec)) return drawings;

    std::vector<fs::path> indexFiles;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".json")
            indexFiles.push_back(it->path());
    if (ec) report.error("cannot read " + root.string() + ": " + ec.message());
    // Directory order is not specified; sorting makes the messages, and which of two definitions
    // counts as the first, the same on each run.
    std::sort(indexFiles.begin(), indexFiles.end());
    std::vector<IndexEntry> all;
    for (const auto& file : indexFiles) readIndex(file, root, all, report);

    // Each key once over all index files.
    std::map<std::string, const IndexEntry*> byKey;
    // byKey points into `all`, so nothing may be added to that vector from here on.
    for (const auto& e : all) {
        auto [it, fresh] = byKey.emplace(e.key, &e);
        if (!fresh)
            report.error(e.key + ": defined twice, in " + it->second->index + " and " + e.index);
    }

    Files files(root);
    Errors errors;
    std::map<std::string, const IndexEntry*> drawnBy;  // picture -> the entry that draws it
    for (const auto& [key, entry] : byKey) {
        const IndexEntry& e = *entry;
        Fields f;
        // The result is kept rather than acted on at once, so that a faulty entry still takes part
        // in the checks for unknown keys and for pictures drawn twice.
        const bool fieldsOk = readFields(e, files, f, errors);
        const std::vector<const Entry*> pictures = picturesOf(key, manifest);
        if (pictures.empty()) {
            errors.add(e, "", "not a picture or family of the manifest");
            continue;
        }
        for (const Entry* p : pictures) {
            // Catches what byKey cannot: a picture drawn through its family's key and also through
            // its own.
            auto [it, fresh] = drawnBy.emplace(p->name, &e);
            if (!fresh)
                report.error(p->name + ": drawn by both " + it->second->key + " (" +
                             it->second->index + ") and " + key + " (" + e.index + ")");
        }
        const bool family = manifest.families.count(key) > 0;
        json members = json::object();
        if (!fieldsOk || (family && !membersOf(e, byKey, members, errors))) continue;
        if (!family && e.def.contains("members"))
            report.warn(key + " (" + e.index +
                        "): \"members\" is read only for a family; this picture has none");

        bool warned = false;
        for (const Entry* p : pictures) {
            const std::string member = family ? std::to_string(p->member) : "";
            // A fresh copy for each picture keeps one member's variables from reaching the next.
            Vars vars = f.vars;
            std::string why;
            if (family) {
                if (!members.contains(member)) {
                    const Family& range = manifest.families.at(key);
                    errors.add(e, member,
                               "not in \"members\" (the manifest's family counts " +
                                   std::to_string(range.first) + ".." + std::to_string(range.last) +
                                   ")");
                    continue;
                }
                if (!addVars(members[member], vars, why)) {
                    errors.add(e, member, why);
                    continue;
                }
            }
            // Set last, so the picture's number wins over an "i" defined in the index.
            vars["i"] = std::to_string(p->member);

            const int w = p->picture.w, h = p->picture.h;
            std::string text, under;
            if (!expandTemplate(files, f.svg, vars, text, why) ||
                (!f.under.empty() && !expandTemplate(files, f.under, vars, under, why))) {
                errors.add(e, member, why);
                continue;
            }
            Drawing d;
            d.picture = p->name;
            d.entry = key;
            d.index = e.index;
            d.w = w, d.h = h;
            d.file = relativeName(f.svg, root);
            // Tested on the expanded text, because variables may fill in the viewBox, and before
            // wrapping, because the wrapper has the picture's own size. One warning per entry is
            // enough, as its pictures share the template.
            if (f.fit == "fill" && !warned) warned = warnOfAspect(e, text, d.file, w, h, report);
            if (f.fit == "contain" || !f.under.empty())
                d.svg = placedDocument(text, f.under.empty() ? nullptr : &under, w, h, f);
            else
                d.svg = std::move(text);
            // The hash covers the finished document, so a change in an included piece, a variable
            // or the layer shows up in it; d.svg must be set before this.
            d.made = {
                {"svg", d.file},  {"hash", hashOf(d.svg)},
                {"size", {w, h}}, {"fit", f.fit},
                {"pad", f.pad},   {"under", f.under.empty() ? "" : relativeName(f.under, root)}};
            // emplace keeps the first drawing of a picture that two entries claim; the clash was
            // reported above.
            drawings.emplace(p->name, std::move(d));
        }
    }
    errors.flush(report);
    return drawings;
}

}  // namespace artgen
