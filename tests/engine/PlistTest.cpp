// The property-list reader: a designer tool's export reads into typed values, and every document
// that breaks a safety rule (entities, internal DTD subsets, size, depth, element count,
// malformed dicts, bad numbers) is refused with a reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "EngineFixture.h"
#include "engine/Assets.h"
#include "engine/Log.h"
#include "engine/Plist.h"

namespace {
namespace fs = std::filesystem;
using eng::plist::Value;

// What a particle designer writes: tabs, the Apple DOCTYPE, <real> and <integer> mixed for
// numbers, an empty <integer>, the base64 picture broken over lines.
constexpr const char* kDesignerExport = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>absolutePosition</key>
	<false/>
	<key>angle</key>
	<real>90</real>
	<key>angleVariance</key>
	<real>12.5</real>
	<key>blendFuncDestination</key>
	<integer>1</integer>
	<key>blendFuncSource</key>
	<integer>770</integer>
	<key>configName</key>
	<string>flame &amp; smoke</string>
	<key>duration</key>
	<real>-1</real>
	<key>emitterType</key>
	<real>0.0</real>
	<key>finishParticleSize</key>
	<real>-1</real>
	<key>gravityy</key>
	<real>-1.5e2</real>
	<key>maxParticles</key>
	<integer>120</integer>
	<key>particleLifespan</key>
	<real>0.7</real>
	<key>rotationIsDir</key>
	<true/>
	<key>speed</key>
	<integer>85</integer>
	<key>tangentialAccelVariance</key>
	<integer></integer>
	<key>textureFileName</key>
	<string>fire.png</string>
	<key>textureImageData</key>
	<string>H4sIAAAAAAACA+sM8HPn5ZLiYmBg4PX0cAkC0kwgzMEGJIu28aoAKSFPF8eQijnJP84f
+CDP02giwcDgeYLz+8/V23iBsgyern4u65wSmgCqEjNOSwAAAA==</string>
	<key>yCoordFlipped</key>
	<integer>-1</integer>
</dict>
</plist>
)";

// Runs the sample export through the parser and reads it back through the typed lookups. Where a
// lookup takes a fallback, the test passes one that differs from the expected value, so a fallback
// can't pass for a value read from the file.
TEST(Plist, ReadsADesignerExportWithRealsAndIntegersMixed) {
    std::string why;
    std::optional<Value> root = eng::plist::parse(kDesignerExport, &why);
    ASSERT_TRUE(root) << why;
    // The root value of a plist need not be a dict, so the pointer is checked before the lookups
    // below go through it.
    const eng::plist::Dict* d = root->dict();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->size(), 18u);
    EXPECT_EQ(d->entries().front().key, "absolutePosition");  // file order is kept
    EXPECT_EQ(d->entries().back().key, "yCoordFlipped");

    // The type follows the tag, not the look of the number: 90 inside <real> stays a Real although
    // it is whole. number() then reads both kinds, so callers need not care which one the designer
    // tool wrote.
    EXPECT_EQ(d->find("maxParticles")->type(), Value::Type::Integer);
    EXPECT_EQ(d->find("angle")->type(), Value::Type::Real);
    EXPECT_EQ(d->number("maxParticles"), 120);
    EXPECT_EQ(d->number("speed"), 85);
    EXPECT_EQ(d->number("angleVariance"), 12.5);
    // The file holds -1.5e2, so this also covers exponent notation: -1.5 times 100 is -150.
    EXPECT_EQ(d->number("gravityy"), -150);
    EXPECT_EQ(d->number("finishParticleSize"), -1);
    EXPECT_EQ(d->number("yCoordFlipped"), -1);
    EXPECT_EQ(d->number("blendFuncSource"), 770);
    EXPECT_EQ(d->number("tangentialAccelVariance", 99), 0);  // empty <integer> reads 0
    EXPECT_EQ(d->number("absent", 7), 7);
    EXPECT_TRUE(d->boolean("rotationIsDir"));
    // The fallback is true, so getting false proves that <false/> was found and read.
    EXPECT_FALSE(d->boolean("absolutePosition", true));
    EXPECT_EQ(d->string("configName"), "flame & smoke");
    EXPECT_EQ(d->string("textureFileName"), "fire.png");
    // The key exists but holds a real. string() gives the fallback for a value of another type
    // instead of turning 90 into text.
    EXPECT_EQ(d->string("angle", "not a string"), "not a string");
    EXPECT_EQ(d->string("textureImageData").substr(0, 8), "H4sIAAAA");
    EXPECT_NE(d->string("textureImageData").find('\n'), std::string_view::npos);  // as written
}

// Covers the value kinds the designer export lacks (array, data, date, nested dict) and the
// spellings that are easy to break: a leading plus, a self-closed string, CDATA and outer spaces.
TEST(Plist, ReadsEveryValueKindNestedInArraysAndDicts) {
    const char* text = R"(<plist version="1.0"><dict>
        <key>list</key><array><integer>-3</integer><real>+2.5</real><true/><string/></array>
        <key>inner</key><dict><key>k</key><string><![CDATA[<raw>]]></string></dict>
        <key>blob</key><data>AAEC
            Aw==</data>
        <key>when</key><date>2024-05-01T10:00:00Z</date>
        <key>spaces</key><string>  two  </string>
    </dict></plist>)";
    std::string why;
    std::optional<Value> root = eng::plist::parse(text, &why);
    ASSERT_TRUE(root) << why;
    const eng::plist::Dict& d = *root->dict();
    const eng::plist::Array* list = d.array("list");
    ASSERT_NE(list, nullptr);
    // The size is asserted before indexing, since the lines below reach as far as element 3.
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ(*(*list)[0].integer(), -3);
    // 2.5 is exact in binary, so plain equality is enough here.
    EXPECT_EQ(*(*list)[1].real(), 2.5);
    EXPECT_EQ(*(*list)[2].boolean(), true);
    // A self-closed <string/> is an empty string and still takes its place in the array, which is
    // why the count above is 4.
    EXPECT_EQ(*(*list)[3].string(), "");
    ASSERT_NE(d.dict("inner"), nullptr);
    // The angle brackets inside CDATA are text; read as markup, <raw> would be an element inside a
    // string, which the parser refuses.
    EXPECT_EQ(d.dict("inner")->string("k"), "<raw>");
    ASSERT_NE(d.find("blob")->data(), nullptr);
    // The data stays as base64 text and is not decoded. The check covers the first four
    // characters, which come before the line break in the source.
    EXPECT_EQ(d.find("blob")->data()->base64.substr(0, 4), "AAEC");
    EXPECT_EQ(d.find("when")->date()->text, "2024-05-01T10:00:00Z");
    // Spaces at both ends belong to the string; trimming them would change the value.
    EXPECT_EQ(d.string("spaces"), "  two  ");
}

// The depth a value reaches is one more than the argument, because the innermost <true/> is a
// level too, while <plist> itself is not counted. So nested(15) reaches 16, the deepest allowed.
std::string nested(int depth) {  // `depth` arrays, the innermost holding one <true/>
    std::string s = "<plist>";
    for (int i = 0; i < depth; ++i) s += "<array>";
    s += "<true/>";
    for (int i = 0; i < depth; ++i) s += "</array>";
    return s + "</plist>";
}

// Unlike the depth, the element count does include <plist>. The loop starts at 2 for the two
// wrapping elements: a total of 5 writes three <true/>. The total must be at least 2.
std::string manyElements(size_t total) {  // <plist>, <array> and total - 2 <true/>
    std::string s = "<plist><array>";
    for (size_t i = 2; i < total; ++i) s += "<true/>";
    return s + "</array></plist>";
}

// A refusal has to come with the right reason: a document turned down for some other cause fails
// the test too.
TEST(Plist, RefusesUnsafeOrMalformedDocumentsWithAReason) {
    struct Case {
        const char* what;
        std::string text;
        const char* reason;  // part of the reason given
    };
    // The text alone fills the whole byte limit, so the 32 bytes of tags around it push the
    // document over.
    const std::string hugeString =
        "<plist><string>" + std::string(eng::plist::kMaxFileBytes, 'x') + "</string></plist>";
    // Each entry is meant to break one rule, with the rest of the document kept plain so that the
    // reason is clear. The integer case has 20 digits, while a signed 64-bit value ends near
    // 9.2e18, which has 19.
    const Case cases[] = {
        {"entity in an internal subset",
         R"(<!DOCTYPE plist [<!ENTITY boom "aaaa">]><plist><string>&boom;</string></plist>)",
         "entity"},
        {"entity declaration in lower case", "<!doctype plist [<!entity x 'y'>]><plist/>",
         "entity"},
        {"internal subset without entities",
         "<!DOCTYPE plist [<!ELEMENT plist ANY>]><plist><true/></plist>", "internal DTD subset"},
        {"larger than 4 MiB", hugeString, "4 MiB"},
        {"nested 17 deep", nested(16), "nested deeper"},  // 16 arrays + <true/> = depth 17
        {"100001 elements", manyElements(eng::plist::kMaxElements + 1), "100000 elements"},
        {"duplicate key", "<plist><dict><key>a</key><true/><key>a</key><false/></dict></plist>",
         "duplicate key"},
        {"key without value at the end", "<plist><dict><key>a</key></dict></plist>",
         "has no value"},
        {"key followed by a key", "<plist><dict><key>a</key><key>b</key><true/></dict></plist>",
         "has no value"},
        {"value without key", "<plist><dict><true/></dict></plist>", "without a key"},
        {"NaN", "<plist><real>nan</real></plist>", "bad <real>"},
        {"infinity", "<plist><real>-inf</real></plist>", "bad <real>"},
        {"real overflowing a double", "<plist><real>1e999</real></plist>", "bad <real>"},
        {"trailing junk in a real", "<plist><real>1.5px</real></plist>", "bad <real>"},
        {"decimal comma", "<plist><real>1,5</real></plist>", "bad <real>"},
        {"empty real", "<plist><real></real></plist>", "bad <real>"},
        {"fraction in an integer", "<plist><integer>1.5</integer></plist>", "bad <integer>"},
        {"integer past 64 bits", "<plist><integer>99999999999999999999</integer></plist>",
         "bad <integer>"},
        {"unknown element", "<plist><float>1</float></plist>", "unknown element"},
        {"element inside a string", "<plist><string>a<b/></string></plist>", "holds an element"},
        {"text between keys", "<plist><dict>oops<key>a</key><true/></dict></plist>",
         "text between"},
        {"two values in plist", "<plist><true/><false/></plist>", "more than one value"},
        {"no value in plist", "<plist> </plist>", "holds no value"},
        {"not a plist", "<dict><key>a</key><true/></dict>", "no <plist>"},
        {"not well-formed", "<plist><dict></plist>", "not well-formed"},
        {"empty text", "", "not well-formed"},
    };
    // The reason string is new for each case, so text left by an earlier refusal can't satisfy a
    // later one. The checks are EXPECT, so one failing case does not hide the others.
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(eng::plist::parse(c.text, &why)) << c.what;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    }
}

// The counterpart of the refusals above: the same limits met exactly must pass, which catches a
// comparison that is off by one.
TEST(Plist, AcceptsDocumentsRightAtTheLimits) {
    struct Case {
        const char* what;
        std::string text;
    };
    // Offset 15 is just past <plist><string> (7 + 8 characters), so the filler lands inside the
    // string. The empty document is 32 bytes, and adding the limit minus 32 gives exactly the
    // limit.
    const std::string exactlyMax = [] {
        std::string s = "<plist><string></string></plist>";
        s.insert(15, eng::plist::kMaxFileBytes - s.size(), 'x');
        return s;
    }();
    // In the dict case, 14 arrays put the dict at depth 15 and its value at 16. The position is
    // looked up in a second, identical nested(14) string, and 7 is the length of <true/>.
    const Case cases[] = {
        {"nested 16 deep", nested(15)},
        {"a dict at depth 15 holding a value at depth 16",
         nested(14).replace(nested(14).find("<true/>"), 7, "<dict><key>k</key><true/></dict>")},
        {"100000 elements", manyElements(eng::plist::kMaxElements)},
        {"exactly 4 MiB", exactlyMax},
        {"an external DTD named, never fetched",
         R"(<!DOCTYPE plist SYSTEM "http://127.0.0.1:1/none.dtd"><plist><true/></plist>)"},
        {"a byte-order mark", "\xEF\xBB\xBF<plist><true/></plist>"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_TRUE(eng::plist::parse(c.text, &why)) << c.what << ": " << why;
    }
    // One level more and the dict's value sits at depth 17: refused.
    std::string why;
    // With 15 arrays the dict itself is at depth 16, still allowed, so it is the value inside it
    // that crosses the limit.
    EXPECT_FALSE(eng::plist::parse(
        nested(15).replace(nested(15).find("<true/>"), 7, "<dict><key>k</key><true/></dict>"),
        &why));
    EXPECT_NE(why.find("nested deeper"), std::string::npos) << why;
}

// The dict holds one boolean, one real, one integer and one string, and each is asked for as
// another type to show which conversions happen and which give the fallback.
TEST(Plist, DictAccessorsConvertBetweenNumbersAndBooleansOnly) {
    std::optional<Value> root = eng::plist::parse(
        "<plist><dict><key>t</key><true/><key>n</key><real>0.0</real><key>i</key>"
        "<integer>2</integer><key>s</key><string>5</string></dict></plist>");
    ASSERT_TRUE(root);
    const eng::plist::Dict& d = *root->dict();
    EXPECT_EQ(d.number("t"), 1);
    EXPECT_EQ(d.number("s", -1), -1);  // a string is not a number
    // Zero converts to false and the 2 below to true; the fallback of true here shows that the
    // value was really converted.
    EXPECT_FALSE(d.boolean("n", true));
    EXPECT_TRUE(d.boolean("i"));
    EXPECT_TRUE(d.boolean("s", true));
    EXPECT_EQ(d.dict("t"), nullptr);
    EXPECT_EQ(d.array("t"), nullptr);
    // The inserts go into a copy, so the parsed dict stays as it was.
    eng::plist::Dict copy = d;
    // Inserting a key already present is refused and adds nothing, so the four entries grow to
    // five through the new key u alone.
    EXPECT_FALSE(copy.insert("t", Value()));
    EXPECT_TRUE(copy.insert("u", Value()));
    EXPECT_EQ(copy.size(), 5u);
}

// load() differs from parse() in that it finds the file by asset name and reports failures to the
// log, so this test looks at log lines instead of a reason string.
TEST(Plist, LoadReportsMissingAndBrokenFilesOnceThroughTheAssetLayer) {
    const fs::path dir = enginetest::freshTempDir();
    // The asset root is shared state, and the names loaded below are resolved against it, so it
    // has to be set first.
    eng::assets::setRoot(dir);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything loads it.
    std::ofstream(dir / "good.plist") << kDesignerExport;
    std::ofstream(dir / "dup (1).plist")
        << "<plist><dict><key>a</key><true/><key>a</key><true/></dict></plist>";
    {
        // A named stream lives until its block ends; the braces close it so that the full
        // oversized file is on disk before the load.
        std::ofstream big(dir / "big.plist");
        big << "<plist><string>" << std::string(eng::plist::kMaxFileBytes, 'x')
            << "</string></plist>";
    }

    // Set up ahead of the first load so that the reports of all the loads below can be counted.
    eng::log::Capture capture;
    std::optional<Value> good = eng::plist::load("good.plist");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->dict()->number("maxParticles"), 120);

    // The second round fails just like the first but must add no log line, which is why the counts
    // below are 1 and not 2.
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_FALSE(eng::plist::load("dup (1).plist"));
        EXPECT_FALSE(eng::plist::load("nowhere.plist"));
        EXPECT_FALSE(eng::plist::load("big.plist"));
        // A name that climbs out of the asset root is refused as broken, not reported as missing.
        EXPECT_FALSE(eng::plist::load("../good.plist"));
    }
    // Counts the lines containing the text anywhere, so whatever the log puts before or after the
    // message does not matter.
    const auto count = [&](std::string_view text) {
        return std::count_if(capture.lines().begin(), capture.lines().end(),
                             [&](const std::string& l) { return l.find(text) != l.npos; });
    };
    // The parser's reason, with the offending key, is carried into the log line.
    EXPECT_EQ(count("broken asset: dup (1).plist (duplicate key \"a\")"), 1);
    EXPECT_EQ(count("missing asset: nowhere.plist"), 1);
    EXPECT_EQ(count("broken asset: big.plist"), 1);
    EXPECT_EQ(count("broken asset: ../good.plist"), 1);
    fs::remove_all(dir);
}

}  // namespace
