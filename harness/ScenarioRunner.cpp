/*
 * Plays a text scenario, one instruction per line, against a game without a renderer. Control
 * passes from readScenario, which loads the file, to parseLines, which splits and validates the
 * lines, and then to Runner, which starts a GameDriver and executes them in order up to the first
 * that fails. Validation also marks the words that stand for sprites, and execution relies on
 * those marks and on the word counts checked there, so lines must pass through validate before
 * Runner gets them. Status 0 means passed, 1 a failed line, and 2 a scenario that could not be
 * read or parsed or a dump that could not be written.
 */
#include "ScenarioRunner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "GameDriver.h"
#include "GameGlobals.h"
#include "HostBridge.h"
#include "engine/Director.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"

namespace {

// One word of a line: plain, or written in double quotes (a picture name with blanks).
struct Word {
    // Holds the word without its quotes, and for a selector without the #K suffix, which moves to
    // `index`.
    std::string text;
    bool quoted = false;
    // Set by markSelector during validation, and read by execute to tell a sprite from a pair of
    // coordinates.
    bool selector = false;  // stands for a sprite (its picture name, and `index`)
    int index = 1;          // "Picture.png"#K
};

// A parsed line has at least one word, because parseLines skips blank lines and comments. `number`
// still counts those, so that messages match what an editor shows.
struct Line {
    int number = 0;
    std::vector<Word> words;
    std::string rest;  // the text of `expect log`, kept whole
};

// Thrown by the parsing helpers when a word has the wrong form. Both parseLines and Runner::run
// turn it into a report and status 2, whereas Failure carries its own status.
struct ParseError {
    std::string what;
};

// The carriage return counts as blank, so a file with CRLF line ends splits into the same words as
// one with LF.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The text with what a terminal would act on written out instead: control characters, bytes
// that are not UTF-8 and the C1 controls as \xHH. A scenario's words reach messages unchanged.
std::string printable(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
        const unsigned char c = byte(0);
        // The lead byte gives the length of the sequence. Bytes 0x80 to 0xC1 and 0xF5 upwards
        // cannot start one, so they get 0 and are written as hex.
        const size_t n = c < 0x80                ? 1
                         : c >= 0xC2 && c < 0xE0 ? 2
                         : c >= 0xE0 && c < 0xF0 ? 3
                         : c >= 0xF0 && c < 0xF5 ? 4
                                                 : 0;
        // The length is compared with what is left before any following byte is read, so a
        // sequence cut off at the end of the text does not index past it.
        bool ok = n > 0 && i + n <= text.size() && c >= 0x20 && c != 0x7F;
        for (size_t k = 1; ok && k < n; ++k) ok = (byte(k) & 0xC0) == 0x80;
        // The C1 controls are encoded as C2 80 to C2 9F. For C2 9B the test fails, C2 is written
        // as \xc2, and 9B, which cannot lead a sequence, follows as \x9b. C2 A0 is the first pair
        // that is kept.
        if (ok && c == 0xC2) ok = byte(1) >= 0xA0;  // U+0080..U+009F
        if (ok) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", unsigned(c));
            out += hex;
            // Moves on by one byte, not by n, so that a bad lead byte does not swallow a readable
            // character after it.
            ++i;
        }
    }
    return out;
}

// One line of a report about a scenario: "FILE:LINE: what", safe to show on a terminal.
void report(std::ostream& err, std::string_view file, int line, std::string_view what) {
    err << printable(file) << ":" << line << ": " << printable(what) << "\n";
}

// The digits of "#K" at text[at..end): K, counted from 1.
int spriteIndex(const std::string& text, size_t at, size_t end) {
    if (end == at) throw ParseError{"expected a number after '#'"};
    int index = 0;
    // from_chars reports overflow instead of wrapping, so #99999999999 ends in the range error
    // below, and #0 is turned down after it.
    auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + end, index);
    if (ec != std::errc() || ptr != text.data() + end)
        throw ParseError{"sprite index out of range"};
    if (index < 1) throw ParseError{"sprite index counts from 1"};
    return index;
}

std::vector<Word> splitWords(const std::string& text) {
    std::vector<Word> words;
    size_t i = 0;
    while (i < text.size()) {
        if (isBlank(text[i])) {
            ++i;
            continue;
        }
        Word w;
        // A quote opens a name only at the start of a word, so a"b stays one plain word. There is
        // no escape character: the next quote closes the name.
        if (text[i] == '"') {
            size_t close = text.find('"', i + 1);
            if (close == std::string::npos) throw ParseError{"unterminated quoted name"};
            w.text = text.substr(i + 1, close - i - 1);
            w.quoted = true;
            i = close + 1;
            // An index must touch the closing quote. "A.png"#2 gives the text A.png and index 2,
            // while "A.png"# fails in spriteIndex because no digits follow.
            if (i < text.size() && text[i] == '#') {
                size_t end = i + 1;
                while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                    ++end;
                w.index = spriteIndex(text, i + 1, end);
                i = end;
            }
            // Without this check, "A.png"#2x would fall apart into a name and a stray word x, and
            // the error would be about the word count instead.
            if (i < text.size() && !isBlank(text[i]))
                throw ParseError{"unexpected text after a quoted name"};
        } else {
            size_t end = i;
            while (end < text.size() && !isBlank(text[end])) ++end;
            w.text = text.substr(i, end - i);
            i = end;
        }
        words.push_back(std::move(w));
    }
    return words;
}

// A number as written in a line: decimal, optionally signed, finite.
bool parseNumber(const Word& w, double& v) {
    // Quotes force a name: "5" is a picture called 5, not the number. isNumber depends on this to
    // tell selectors from coordinates.
    if (w.quoted) return false;
    const char* b = w.text.data();
    const char* e = b + w.text.size();
    // from_chars does not accept a leading plus, so one is skipped here. For +-5 it is left in
    // place, and the conversion then fails instead of reading -5.
    if (b != e && *b == '+' && e - b > 1 && b[1] != '-') ++b;
    auto [ptr, ec] = std::from_chars(b, e, v);
    // The whole word has to be used up, so 12px is no number. from_chars also accepts inf and nan,
    // which isfinite turns away.
    return b != e && ec == std::errc() && ptr == e && std::isfinite(v);
}

double number(const Word& w, const char* what) {
    double v = 0;
    if (!parseNumber(w, v))
        throw ParseError{std::string("expected ") + what + ", got '" + w.text + "'"};
    return v;
}

bool isNumber(const Word& w) {
    double v = 0;
    return parseNumber(w, v);
}

int integer(const Word& w, const char* what) {
    double v = number(w, what);
    // The word is read as a double first, so 3.0 and 1e3 count as whole numbers while 2.5 does
    // not.
    if (v != std::floor(v))
        throw ParseError{std::string("expected ") + what + " as a whole number, got '" + w.text +
                         "'"};
    // This must come before the cast, because converting a double outside the range of int is
    // undefined behaviour.
    if (v < double(INT_MIN) || v > double(INT_MAX))
        throw ParseError{std::string("expected ") + what + " within the range of an int, got '" +
                         w.text + "'"};
    return int(v);
}

// Makes a word stand for a sprite. A plain word may carry the index as well: MS_Play.png#2.
void markSelector(Word& w) {
    // Quoted words already got their index in splitWords, so only plain words are searched for a
    // suffix here. MS_Play.png#2 becomes the text MS_Play.png with index 2. A name such as A#b.png
    // is left whole, since what follows the last '#' is not all digits.
    if (w.selector) return;
    w.selector = true;
    if (w.quoted) return;
    size_t hash = w.text.rfind('#');
    if (hash == std::string::npos || hash == 0) return;
    bool digits = hash + 1 < w.text.size();
    for (size_t i = hash + 1; i < w.text.size(); ++i)
        digits = digits && std::isdigit(static_cast<unsigned char>(w.text[i]));
    if (!digits) return;
    // The index is read before the name is cut, since the digits go with the cut.
    w.index = spriteIndex(w.text, hash + 1, w.text.size());
    w.text.resize(hash);
}

// %g keeps six significant digits, so a message can show a rounded value: 123456.7 prints as
// 123457.
std::string fmt(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string quoted(const Word& w) {
    std::string s = "\"" + w.text + "\"";
    // Index 1 is the default and is left out, so the message shows the selector in a form that a
    // scenario accepts.
    if (w.index != 1) s += "#" + std::to_string(w.index);
    return s;
}

// The value of a store line: true, false or a number.
std::variant<bool, double> storeValue(const Word& w) {
    // The spelling picks the type: true is a bool and 1 is a number. This decides which hostWrites
    // call or store getter is used later. flagValue differs, as it takes 1 for true.
    if (w.text == "true") return true;
    if (w.text == "false") return false;
    return number(w, "true, false or a number");
}

// The process-wide variables a scenario may read, and what their values look like.
enum class GlobalKind { Level, Flag, Position };
struct Global {
    GlobalKind kind;
    int adSeen = -1;  // isAdSeen[I]: I, else -1
};

Global globalNamed(const std::string& name) {
    if (name == "whichLevel") return {GlobalKind::Level};
    if (name == "isExitShow" || name == "isFromMainScreen") return {GlobalKind::Flag};
    if (name == "lvlPosX") return {GlobalKind::Position};
    constexpr std::string_view kAdSeen = "isAdSeen[";
    constexpr int kAdSeenSize = int(std::size(isAdSeen));
    // At least one character must stand between the brackets, so isAdSeen[] drops through to the
    // unknown global error. For isAdSeen[2] the pointers below enclose just the 2.
    if (name.rfind(kAdSeen, 0) == 0 && name.size() > kAdSeen.size() + 1 && name.back() == ']') {
        int i = -1;
        const char* b = name.data() + kAdSeen.size();
        const char* e = name.data() + name.size() - 1;
        auto [p, ec] = std::from_chars(b, e, i);
        // The range check is what lets expect index isAdSeen without testing again. The digits
        // must reach right up to the closing bracket, so [1x] is refused too.
        if (ec != std::errc() || p != e || i < 0 || i >= kAdSeenSize)
            throw ParseError{"isAdSeen is indexed 0.." + std::to_string(kAdSeenSize - 1)};
        return {GlobalKind::Flag, i};
    }
    throw ParseError{"unknown global '" + name + "'"};
}

// A flag global's value: true or false (1 or 0 read the same).
bool flagValue(const Word& w) {
    if (w.text == "true" || w.text == "1") return true;
    if (w.text == "false" || w.text == "0") return false;
    throw ParseError{"expected true or false, got '" + w.text + "'"};
}

bool isHostMethod(const std::string& name) {
    return hostCallNamed(name).has_value();
}

// Thrown when a line is well formed but the game does not bear it out. The status becomes the
// result of the run: 1 by default, 2 for a dump file that could not be written.
struct Failure {
    std::string message;  // "expected ..., got ..."
    int status = 1;
};

// Owns the parsed lines and the game of one scenario. The game exists only once run has created
// it, so execute, expect and select must not be called before then. The output stream is held by
// reference and has to outlive the runner.
class Runner {
  public:
    Runner(std::string file, std::vector<Line> lines, const ScenarioOptions& options,
           std::ostream& out)
        : file_(std::move(file)), lines_(std::move(lines)), options_(options), out_(out) {}

    int run(std::ostream& err);

  private:
    void execute(const Line& line);
    void expect(const Line& line);
    eng::Sprite* select(const Word& w, bool forInput) const;

    std::string file_;
    std::vector<Line> lines_;
    ScenarioOptions options_;
    std::ostream& out_;
    std::unique_ptr<GameDriver> game_;
};

// Throws instead of returning null, so callers use the result directly. As a consequence, `expect
// notshown` and `expect hidden` also fail when no sprite has the picture: they check a sprite that
// exists. `forInput` changes only the wording of the message.
eng::Sprite* Runner::select(const Word& w, bool forInput) const {
    eng::Sprite* sprite = game_->sprite(w.text, w.index);
    if (!sprite) {
        if (forInput) throw Failure{"no sprite shows " + quoted(w)};
        throw Failure{"expected a sprite showing " + quoted(w) + ", got none"};
    }
    return sprite;
}

// Checks a line's shape without running it, so that a bad line fails before the game starts.
// Marks the words that stand for sprites.
void validate(Line& line, bool first) {
    auto& w = line.words;
    const std::string verb = w[0].text;
    // The bounds are inclusive and count the verb itself, so `tap X Y` is three words. Calling it
    // first also makes it valid to read w[i] in the lines after it.
    auto count = [&](size_t lo, size_t hi) {
        if (w.size() < lo || w.size() > hi)
            throw ParseError{"wrong number of words for '" + verb + "'"};
    };
    // A picture name where a sprite is meant: quoted, or any plain word that is not a number.
    auto isSel = [&](size_t i) { return w.size() > i && (w[i].quoted || !isNumber(w[i])); };
    // The move count is optional: when the word is absent nothing is checked, and execute uses 10.
    auto moves = [&](size_t i) {
        if (w.size() > i && integer(w[i], "a move count") < 1)
            throw ParseError{"a drag needs at least one move"};
    };
    if (verb == "seed") {
        count(2, 2);
        // First means the first line that is neither blank nor a comment. The seed is needed to
        // build the game, so it cannot change once other lines have run.
        if (!first) throw ParseError{"'seed' may only be the first line"};
        if (integer(w[1], "a seed") < 0) throw ParseError{"a seed cannot be negative"};
    } else if (verb == "wait") {
        count(2, 2);
        double seconds = number(w[1], "seconds");
        if (seconds < 0) throw ParseError{"seconds cannot be negative"};
        // The limit applies to frames at 60 per second, not to seconds. 35791394 s is 2147483640
        // frames and passes, while 35791395 s is 2147483700 and is refused.
        if (std::round(seconds * 60.0) > double(INT_MAX))
            throw ParseError{"expected seconds within the range of an int of frames, got '" +
                             w[1].text + "'"};
    } else if (verb == "frames") {
        count(2, 2);
        if (integer(w[1], "a frame count") < 0) throw ParseError{"frames cannot be negative"};
    } else if (verb == "down" || verb == "move" || verb == "up" || verb == "cancel") {
        count(3, 3);
        number(w[1], "X"), number(w[2], "Y");
    } else if (verb == "tap") {
        // A single number, as in `tap 5`, is not a selector and so ends in the word count error
        // below.
        if (w.size() == 2 && isSel(1)) {
            markSelector(w[1]);
        } else {
            count(3, 3);
            number(w[1], "X"), number(w[2], "Y");
        }
    } else if (verb == "drag") {
        // The first word decides between the two forms, because five words fit both: `drag A.png
        // 100 200 5` has a move count, and `drag 10 20 100 200` has none.
        if (isSel(1)) {
            count(4, 5);
            markSelector(w[1]);
            number(w[2], "X2"), number(w[3], "Y2");
            moves(4);
        } else {
            count(5, 6);
            for (size_t i = 1; i <= 4; ++i) number(w[i], "a coordinate");
            moves(5);
        }
    } else if (verb == "back" || verb == "background" || verb == "foreground") {
        count(1, 1);
    } else if (verb == "store") {
        count(3, 3);
        (void)storeValue(w[2]);
    } else if (verb == "host") {
        count(2, 2);
        if (w[1].text != "reward") throw ParseError{"unknown host line '" + w[1].text + "'"};
    } else if (verb == "dump") {
        count(1, 2);
    } else if (verb == "screenshot") {
        count(2, 2);
    } else if (verb == "expect") {
        if (w.size() < 2) throw ParseError{"'expect' needs a check"};
        const std::string check = w[1].text;
        // Must follow a count check, since the error message reads w[i]. Marking the word here is
        // also what separates a #K suffix from a plain name before select looks it up.
        auto selector = [&](size_t i) {
            if (!isSel(i)) throw ParseError{"expected a picture name, got '" + w[i].text + "'"};
            markSelector(w[i]);
        };
        if (check == "scene") {
            // Scene names are not checked against a list, so a misspelled one shows up only when
            // the line runs, as a failed check with status 1.
            count(3, 3);
        } else if (check == "shown" || check == "notshown" || check == "visible" ||
                   check == "hidden") {
            count(3, 3);
            selector(2);
        } else if (check == "opacity") {
            count(4, 4);
            selector(2);
            integer(w[3], "an opacity");
        } else if (check == "actions") {
            count(4, 4);
            selector(2);
            integer(w[3], "an action count");
        } else if (check == "rotation") {
            count(4, 4);
            selector(2);
            number(w[3], "an angle");
        } else if (check == "scale") {
            count(4, 5);
            selector(2);
            number(w[3], "a scale");
            if (w.size() == 5) number(w[4], "a scale");
        } else if (check == "position" || check == "center") {
            count(5, 5);
            selector(2);
            number(w[3], "X"), number(w[4], "Y");
        } else if (check == "count") {
            count(4, 4);
            // The picture name is not marked as a selector, so a plain A.png#2 is counted under
            // that whole text.
            integer(w[3], "a count");
        } else if (check == "store") {
            count(4, 4);
            (void)storeValue(w[3]);
        } else if (check == "host") {
            count(4, 4);
            if (!isHostMethod(w[2].text))
                throw ParseError{"unknown host method '" + w[2].text + "'"};
            integer(w[3], "a call count");
        } else if (check == "music") {
            count(3, 3);
        } else if (check == "effect") {
            count(4, 4);
            integer(w[3], "a start count");
        } else if (check == "global") {
            count(4, 4);
            // The kind of the global decides how the value must look. An unknown name throws from
            // globalNamed, so it is caught before the game starts.
            switch (globalNamed(w[2].text).kind) {
                case GlobalKind::Level:
                    integer(w[3], "a level");
                    break;
                case GlobalKind::Flag:
                    flagValue(w[3]);
                    break;
                case GlobalKind::Position:
                    number(w[3], "a number");
                    break;
            }
        } else if (check == "input") {
            count(3, 3);
            if (w[2].text != "on" && w[2].text != "off") throw ParseError{"expected on or off"};
        } else if (check == "log") {
            // An empty pair of quotes is refused as well, because splitLine has already stripped
            // them.
            if (line.rest.empty()) throw ParseError{"'expect log' needs a text"};
        } else if (check == "ended") {
            count(2, 2);
        } else {
            throw ParseError{"unknown check '" + check + "'"};
        }
    } else {
        throw ParseError{"unknown line '" + verb + "'"};
    }
}

// Indexes words without testing the size, which validate has settled. Numbers are converted from
// the text again rather than stored, so both passes must go through the same helpers.
void Runner::execute(const Line& line) {
    const auto& w = line.words;
    const std::string& verb = w[0].text;
    auto pt = [&](size_t i) {
        return eng::Vec2{float(number(w[i], "X")), float(number(w[i + 1], "Y"))};
    };
    if (verb == "seed") {
        // Applied before the start-up.
    } else if (verb == "wait") {
        game_->wait(number(w[1], "seconds"));
    } else if (verb == "frames") {
        game_->frames(integer(w[1], "frames"));
    } else if (verb == "down") {
        game_->down(pt(1));
    } else if (verb == "move") {
        game_->move(pt(1));
    } else if (verb == "up") {
        game_->up(pt(1));
    } else if (verb == "cancel") {
        game_->cancel(pt(1));
    } else if (verb == "tap") {
        // A sprite is looked up when the line runs, so the tap lands on its centre at that moment,
        // wherever earlier lines have moved it.
        game_->tap(w[1].selector ? GameDriver::center(select(w[1], true)) : pt(1));
    } else if (verb == "drag") {
        if (w[1].selector) {
            // With a selector the fifth word is the move count. In the coordinate form below it is
            // Y2, and the count is the sixth.
            int moves = w.size() == 5 ? integer(w[4], "moves") : 10;
            game_->drag(GameDriver::center(select(w[1], true)), pt(2), moves);
        } else {
            int moves = w.size() == 6 ? integer(w[5], "moves") : 10;
            game_->drag(pt(1), pt(3), moves);
        }
    } else if (verb == "back") {
        game_->back();
    } else if (verb == "background") {
        // The app's own hook is the event; then one frame passes, as after every input line
        // (while the app is away the frame loop stands still, so this one does nothing).
        game_->background();
        game_->frames(1);
    } else if (verb == "foreground") {
        game_->foreground();
        game_->frames(1);
    } else if (verb == "store") {
        auto v = storeValue(w[2]);
        if (auto* b = std::get_if<bool>(&v))
            game_->hostWrites(w[1].text, *b);
        else
            game_->hostWrites(w[1].text, float(std::get<double>(v)));
    } else if (verb == "host") {
        game_->hostGrantsReward();
    } else if (verb == "dump") {
        if (w.size() == 2) {
            // A relative name is placed under the scenario folder when one is set. An absolute
            // name is used as written.
            const std::filesystem::path named = w[1].text;
            std::ofstream f(
                named.is_relative() && !options_.folder.empty() ? options_.folder / named : named);
            f << game_->dump();
            // A file that could not be opened leaves the stream in a failed state, so this one
            // test covers it. Status 2 keeps it apart from a check that did not hold.
            if (!f) throw Failure{"could not write " + w[1].text, 2};
        } else {
            out_ << game_->dump();
        }
    } else if (verb == "screenshot") {
        // Only a notice is written, so the line counts as passed and the same scenario can run
        // without a renderer.
        report(out_, file_, line.number,
               "screenshot " + w[1].text + " skipped (no renderer headless)");
    } else if (verb == "expect") {
        expect(line);
    }
}

void Runner::expect(const Line& line) {
    const auto& w = line.words;
    const std::string& check = w[1].text;
    auto fail = [](std::string expected, std::string got) {
        throw Failure{"expected " + std::move(expected) + ", got " + std::move(got)};
    };
    // The tolerance is inclusive. A NaN from the game compares false and so fails the check.
    auto near = [](double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; };
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };

    if (check == "scene") {
        std::string got = game_->sceneName();
        // The right name is not enough: during a transition the check fails, so a scenario has to
        // wait for the fade to end before it expects a scene.
        bool fading = eng::Director::get().isInTransition();
        if (got != w[2].text || fading)
            fail("scene " + w[2].text, (got.empty() ? "no scene" : "scene " + got) +
                                           (fading ? " (in a transition)" : ""));
    } else if (check == "shown" || check == "notshown") {
        bool shown = GameDriver::shown(select(w[2], false));
        bool want = check == "shown";
        if (shown != want)
            fail(quoted(w[2]) + (want ? " shown" : " not shown"), shown ? "shown" : "not shown");
    } else if (check == "visible" || check == "hidden") {
        bool visible = select(w[2], false)->isVisible();
        bool want = check == "visible";
        if (visible != want)
            fail(quoted(w[2]) + (want ? " visible" : " hidden"), visible ? "visible" : "hidden");
    } else if (check == "opacity") {
        int got = select(w[2], false)->getOpacity();
        if (got != integer(w[3], "opacity"))
            fail(quoted(w[2]) + " opacity " + w[3].text, std::to_string(got));
    } else if (check == "scale") {
        auto* s = select(w[2], false);
        // One number stands for both axes, so `scale 0.5` also requires a vertical scale of 0.5.
        double x = number(w[3], "scale"), y = w.size() == 5 ? number(w[4], "scale") : x;
        if (!near(s->getScaleX(), x, 0.01) || !near(s->getScaleY(), y, 0.01))
            fail(quoted(w[2]) + " scale " + fmt(x) + " " + fmt(y),
                 fmt(s->getScaleX()) + " " + fmt(s->getScaleY()));
    } else if (check == "position" || check == "center") {
        auto* s = select(w[2], false);
        eng::Vec2 got = check == "position" ? s->getPosition() : GameDriver::center(s);
        // At that size neighbouring floats are 1024 apart: 12345679000 is stored as 12345678848,
        // which is 152 off and far outside the tolerance of 1 unless both sides are rounded alike.
        double x = number(w[3], "X"), y = number(w[4], "Y");
        // Positions are floats: compare with the float nearest to the number written, so that a
        // far-off parking place (1.2345679e10) matches although a float cannot hold it exactly.
        if (!near(got.x, double(float(x)), 1) || !near(got.y, double(float(y)), 1))
            fail(quoted(w[2]) + " " + check + " " + fmt(x) + " " + fmt(y),
                 fmt(got.x) + " " + fmt(got.y));
    } else if (check == "rotation") {
        // Angles are compared as they stand, with no wrapping, so 360 does not match 0.
        double got = select(w[2], false)->getRotation();
        if (!near(got, number(w[3], "rotation"), 0.5))
            fail(quoted(w[2]) + " rotation " + w[3].text, fmt(got));
    } else if (check == "count") {
        int got = game_->count(w[2].text);
        if (got != integer(w[3], "count"))
            fail("count of \"" + w[2].text + "\" " + w[3].text, std::to_string(got));
    } else if (check == "actions") {
        int got = select(w[2], false)->getNumberOfRunningActions();
        if (got != integer(w[3], "actions"))
            fail(quoted(w[2]) + " actions " + w[3].text, std::to_string(got));
    } else if (check == "store") {
        const auto& store = eng::KeyValueStore::get();
        auto want = storeValue(w[3]);
        // The value is read back with the getter that matches its spelling in the line. Numbers
        // get a small tolerance because the store returns a float, and 0.7 as a float is not the
        // double 0.7.
        if (auto* b = std::get_if<bool>(&want)) {
            bool got = store.getBoolForKey(w[2].text);
            if (got != *b) fail("store " + w[2].text + " " + w[3].text, flag(got));
        } else {
            double got = store.getFloatForKey(w[2].text);
            if (!near(got, std::get<double>(want), 0.001))
                fail("store " + w[2].text + " " + w[3].text, fmt(got));
        }
    } else if (check == "host") {
        int got = game_->host().count(w[2].text);
        if (got != integer(w[3], "calls"))
            fail(w[2].text + " called " + w[3].text + " times", std::to_string(got));
    } else if (check == "music") {
        const auto& music = game_->audio().music();
        // A paused track counts as no music: `expect music none` passes and `any` fails while it
        // is paused. Those two words are reserved, so a track with such a name could not be
        // checked.
        bool playing = !music.name.empty() && !music.paused;
        std::string got = playing ? music.name : "none";
        bool ok = w[2].text == "any" ? playing : w[2].text == "none" ? !playing : got == w[2].text;
        if (!ok) fail("music " + w[2].text, got);
    } else if (check == "effect") {
        int got = game_->audio().effectStarts(w[2].text);
        if (got != integer(w[3], "starts"))
            fail("\"" + w[2].text + "\" started " + w[3].text + " times", std::to_string(got));
    } else if (check == "global") {
        const std::string& name = w[2].text;
        const Global global = globalNamed(name);
        bool ok = false;
        std::string got;
        switch (global.kind) {
            case GlobalKind::Level:
                got = std::to_string(whichLevel);
                ok = whichLevel == integer(w[3], "a level");
                break;
            case GlobalKind::Flag: {
                // An index of 0 or more selects an isAdSeen entry. Otherwise globalNamed has let
                // only two flag names through, so the last branch can only be isFromMainScreen.
                bool value = global.adSeen >= 0     ? isAdSeen[global.adSeen]
                             : name == "isExitShow" ? isExitShow
                                                    : isFromMainScreen;
                got = flag(value);
                ok = value == flagValue(w[3]);
                break;
            }
            case GlobalKind::Position:
                got = fmt(lvlPosX);
                ok = near(lvlPosX, number(w[3], "a number"), 0.001);
                break;
        }
        if (!ok) fail(name + " " + w[3].text, got);
    } else if (check == "input") {
        bool on = game_->inputOn();
        if (on != (w[2].text == "on")) fail("input " + w[2].text, on ? "on" : "off");
    } else if (check == "log") {
        if (!eng::log::historyContains(line.rest))
            fail("a log line containing \"" + line.rest + "\"", "none");
    } else if (check == "ended") {
        if (!game_->ended()) fail("the game to have ended", "a game still running");
    }
}

int Runner::run(std::ostream& err) {
    DriverOptions driver;
    driver.seed = options_.seed;
    driver.assets = options_.assets;
    driver.store = options_.store;
    // A seed line in the scenario overrides the seed from the options. Validation has already
    // refused negative values, so the cast keeps the number unchanged.
    if (!lines_.empty() && lines_.front().words[0].text == "seed")
        driver.seed = uint64_t(integer(lines_.front().words[1], "a seed"));
    game_ = std::make_unique<GameDriver>(driver);

    for (const Line& line : lines_) {
        // Once the game has ended, `expect ended` is the only line still accepted. Any other fails
        // before it touches the game.
        bool isEndedCheck = line.words[0].text == "expect" && line.words.size() == 2 &&
                            line.words[1].text == "ended";
        try {
            if (game_->ended() && !isEndedCheck) throw Failure{"the game has ended"};
            execute(line);
        } catch (const Failure& f) {
            report(err, file_, line.number, f.message);
            return f.status;
        } catch (const ParseError& p) {
            report(err, file_, line.number, p.what);
            return 2;
        }
    }
    // A closing line, so that a run that passed says so (on stderr: stdout may carry a dump).
    const auto checks = std::count_if(lines_.begin(), lines_.end(),
                                      [](const Line& l) { return l.words[0].text == "expect"; });
    // The line count covers parsed lines, including a seed line, but not blanks or comments. A
    // scenario with no lines still starts the game and passes with zero checks.
    err << file_ << ": passed (" << lines_.size() << " lines, " << checks << " checks)\n";
    return 0;
}

// Splits one line into words. The text of `expect log TEXT` is kept whole (any characters,
// quotes included); written in double quotes, the quotes are not part of it.
Line splitLine(const std::string& text, int number) {
    Line line;
    line.number = number;
    size_t at = 0;
    std::vector<std::string> lead;
    // Reads the first two words without regard to quotes, since a log text with a single quote in
    // it would make splitWords throw. A missing word comes out as an empty string.
    for (int k = 0; k < 2; ++k) {
        while (at < text.size() && isBlank(text[at])) ++at;
        size_t end = at;
        while (end < text.size() && !isBlank(text[end])) ++end;
        lead.push_back(text.substr(at, end - at));
        at = end;
    }
    if (lead[0] == "expect" && lead[1] == "log") {
        line.words = {Word{.text = "expect"}, Word{.text = "log"}};
        size_t b = text.find_first_not_of(" \t\r", at);
        size_t e = text.find_last_not_of(" \t\r");
        line.rest = b == std::string::npos ? "" : text.substr(b, e - b + 1);
        // Removes one outer pair only, so "a "b" c" becomes a "b" c. The size test keeps a lone
        // quote, which is both first and last, from being stripped.
        if (line.rest.size() >= 2 && line.rest.front() == '"' && line.rest.back() == '"')
            line.rest = line.rest.substr(1, line.rest.size() - 2);
        return line;
    }
    line.words = splitWords(text);
    return line;
}

// Splits and checks every line of a scenario; returns 0, or 2 after writing
// "NAME:LINE: what" to `err` for the first line that cannot be parsed.
int parseLines(std::string_view text, const std::string& name, std::vector<Line>& lines,
               std::ostream& err) {
    int number = 0;
    while (!text.empty()) {
        // find returns npos for a last line without a newline, and the minimum turns that into the
        // rest of the text. The same clamp below keeps the removal within bounds.
        const size_t end = std::min(text.find('\n'), text.size());
        std::string line(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        ++number;
        if (line.size() > kMaxScenarioLineBytes) {
            report(err, name, number, "a line longer than 4096 bytes");
            return 2;
        }
        // A byte-order mark some editors put at the start of a file.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') continue;
        try {
            Line parsed = splitLine(line, number);
            // `lines` is still empty after leading comments and blanks, which is why a seed line
            // may follow them.
            validate(parsed, lines.empty());
            lines.push_back(std::move(parsed));
        } catch (const ParseError& p) {
            report(err, name, number, p.what);
            return 2;
        }
    }
    return 0;
}

// The whole of a scenario file; else nothing, with why in `why`. Only a regular file of at most
// kMaxScenarioBytes is read (a FIFO is not waited on, a device not read from).
std::optional<std::string> readScenario(const std::filesystem::path& file, std::string& why) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st;
    std::string text;
    // Examines the open descriptor rather than the path, so the type and size belong to the very
    // file that is read below.
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode)    ? "a folder"
              : S_ISFIFO(st.st_mode) ? "a FIFO, not a regular file"
                                     : "not a regular file";
    } else if (uint64_t(st.st_size) > kMaxScenarioBytes) {
        why = "larger than 16 MiB";
    } else {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why = std::strerror(errno);
                break;
            }
            if (n == 0) break;
            text.append(buffer, size_t(n));
            // The size is tested again while reading, because the file may grow after fstat. The
            // text exceeds the limit by at most one buffer before the loop stops.
            if (text.size() > kMaxScenarioBytes) {
                why = "larger than 16 MiB";
                break;
            }
        }
    }
    ::close(fd);
    // `why` doubles as the failure flag, so the caller must pass it in empty. An empty file is no
    // failure and gives an empty string.
    if (!why.empty()) return std::nullopt;
    return text;
}

}  // namespace

int runScenario(const std::filesystem::path& file, const ScenarioOptions& options,
                std::ostream& out, std::ostream& err) {
    const std::string name = file.string();
    std::string why;
    const std::optional<std::string> text = readScenario(file, why);
    if (!text) {
        report(err, name, 0, "cannot read the file (" + why + ")");
        return 2;
    }
    std::vector<Line> lines;
    if (int status = parseLines(*text, name, lines, err)) return status;
    Runner runner(name, std::move(lines), options, out);
    return runner.run(err);
}

// Does the parsing and validation of a run without starting a game, and drops the lines. It
// returns 0 or 2, and messages name the text "scenario" as there is no file.
int checkScenarioText(std::string_view text, std::ostream& err) {
    std::vector<Line> lines;
    return parseLines(text, "scenario", lines, err);
}
