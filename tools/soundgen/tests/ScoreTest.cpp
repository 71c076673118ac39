// The score reader: what a good score turns into, and the message a damaged one gets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Recipe.h"
#include "Render.h"
#include "Score.h"

namespace {

using soundgen::Unit;

// A small, correct score; the damaged cases below each change one line of it.
const std::string kGood = R"(title   Good
file    good.mp3
sa      D4
scale   S R G P D
tempo   60
taal    keherwa 8
length  20
tail    4
voice   lead  gm=flute
voice   tabla drums
voice   bells hits X=temple-bell
pattern theka dha ge na ti na ke dhi na
section A
  lead:  S RG ~P - | .D S' - ,
  tabla: *theka
  bells: X . . .
section B ramp=66
  lead:  G - - - R - S -
form A B
)";

// Changes the first place where `from` stands. If it is nowhere, the failure is recorded and kGood
// comes back unchanged, so a case cannot silently test nothing.
std::string replaced(const std::string& from, const std::string& to) {
    std::string s = kGood;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

TEST(ScoreReader, ReadsMatrasIntoUnitsAndRepeatsShortLines) {
    std::string error;
    auto s = soundgen::parseScore(kGood, "good.score", error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->sa, 62);
    EXPECT_EQ(s->file, "good.mp3");
    ASSERT_EQ(s->sections.size(), 2u);
    const auto& a = s->sections[0];
    // Eight words make eight matras: RG shares one, and the bar sign | takes no time.
    EXPECT_EQ(a.matras, 8);
    const auto& lead = a.lines[0].second;
    // S | R G (half a matra each) | ~P | - | .D | S' | - | ,
    ASSERT_EQ(lead.size(), 9u);
    EXPECT_EQ(lead[0].pitch, 0);
    EXPECT_DOUBLE_EQ(lead[1].start, 1.0);
    EXPECT_DOUBLE_EQ(lead[1].length, 0.5);
    EXPECT_EQ(lead[1].pitch, 2);
    EXPECT_DOUBLE_EQ(lead[2].start, 1.5);
    EXPECT_EQ(lead[2].pitch, 4);
    EXPECT_TRUE(lead[3].glide);
    EXPECT_EQ(lead[3].pitch, 7);
    EXPECT_EQ(lead[4].type, Unit::Type::hold);
    // Pitches count from the voice's Sa and go below zero: Dha is 9, an octave down makes it -3.
    EXPECT_EQ(lead[5].pitch, 9 - 12);  // .D: Dha of the lower octave
    EXPECT_EQ(lead[6].pitch, 12);      // S': Sa of the upper octave
    // A comma is silence, while '-' above lets the sounding note go on.
    EXPECT_EQ(lead[8].type, Unit::Type::rest);
    // The 4-matra bell line repeats to fill the 8-matra section; the pattern is expanded.
    const auto& bells = a.lines[2].second;
    ASSERT_EQ(bells.size(), 8u);
    EXPECT_EQ(bells[4].type, Unit::Type::strike);
    EXPECT_DOUBLE_EQ(bells[4].start, 4.0);
    const auto& tabla = a.lines[1].second;
    ASSERT_EQ(tabla.size(), 8u);
    EXPECT_EQ(tabla[0].keys.size(), 2u);  // dha: both heads
    // Each entry is a section's index, then its own tempo and ramp; zeros mean that this playing
    // sets neither. B's ramp=66 belongs to the section, so it does not show here.
    EXPECT_EQ(s->form, (std::vector<soundgen::Score::Play>{{0, 0, 0}, {1, 0, 0}}));
}

TEST(ScoreReader, TimelineFollowsTempoRampsAndFitsTheLength) {
    std::string error;
    auto s = soundgen::parseScore(kGood, "good.score", error);
    ASSERT_TRUE(s) << error;
    // A stretch of 1 keeps the tempo as written.
    const soundgen::Timeline plain(*s, 1.0);
    EXPECT_DOUBLE_EQ(plain.seconds(8), 8.0);  // 8 matras at 60
    // Section B ramps from 60 to 66: 8 * 60 / 6 * ln(66 / 60) seconds.
    EXPECT_NEAR(plain.totalSeconds(), 8.0 + 80.0 * std::log(1.1), 1e-9);
    // The form lasts 8 + 7.625 = 15.625 s, but 20 s less the 4 s tail leaves 16 s for it. That is
    // about 2.4 % slower, within the 5 % allowed.
    double stretch = 0;
    ASSERT_TRUE(soundgen::fitTempo(*s, stretch, error)) << error;
    EXPECT_NEAR(soundgen::Timeline(*s, stretch).totalSeconds(), s->length - s->tail, 1e-9);
    // A length the form cannot reach within 5 % of its tempo is refused, with the tempo to use.
    auto far = soundgen::parseScore(replaced("length  20", "length  40"), "far.score", error);
    // The reader accepts this length; only fitTempo compares it with the form. 36 s are now to be
    // filled by 15.625 s of music, and 60 * 15.625 / 36 gives the 26 in the message.
    ASSERT_TRUE(far) << error;
    EXPECT_FALSE(soundgen::fitTempo(*far, stretch, error));
    EXPECT_NE(error.find("set the tempo to about 26"), std::string::npos) << error;
}

TEST(ScoreReader, AFormEntryCanSetItsOwnTempoAndALineCanCopyAnother) {
    std::string error;
    // @30 sets the tempo this playing starts at, >90 the tempo it ramps to, and *2 plays the
    // section twice.
    auto s = soundgen::parseScore(replaced("form A B", "form A@30 A>90 B*2"), "good.score", error);
    ASSERT_TRUE(s) << error;
    const soundgen::Timeline tl(*s, 1.0);
    // 8 matras at 30 a minute take 2 s each.
    EXPECT_DOUBLE_EQ(tl.seconds(8), 16.0);  // the first A at 30
    // The second A ramps from 30 (where the first ended) to 90; B, which sets no tempo of its
    // own, goes on from 90 and ramps to 66; played again, it stays at 66.
    EXPECT_NEAR(tl.seconds(16) - tl.seconds(8), 8 * 60 / 60.0 * std::log(3.0), 1e-9);
    // The tempo changes evenly per matra, so the time is the sum of 60 / tempo over 8 matras,
    // which gives the logarithm. Slowing down makes both the divisor (-24) and the logarithm
    // negative, so the result is positive, about 6.2 s. The decimal points matter: 66 / 90 in
    // integers would be 0.
    EXPECT_NEAR(tl.seconds(24) - tl.seconds(16), 8 * 60 / (66.0 - 90) * std::log(66 / 90.0), 1e-9);
    // From 66 to 66 the ramp formula would divide by zero; this is the plain time at a steady
    // tempo, about 7.27 s.
    EXPECT_NEAR(tl.totalSeconds() - tl.seconds(24), 8 * 60 / 66.0, 1e-9);

    std::string text = replaced("voice   tabla drums",
                                "voice   organ gm=reed-organ velocity=60\nvoice   tabla drums");
    // Put after the lead line it copies. insert throws if the tabla line is not found, so the test
    // cannot go on without the copy.
    text.insert(text.find("  tabla: *theka"), "  organ: @lead\n");
    auto copied = soundgen::parseScore(text, "copy.score", error);
    ASSERT_TRUE(copied) << error;
    const auto& lines = copied->sections[0].lines;
    ASSERT_EQ(lines.size(), 4u);
    ASSERT_EQ(lines[1].first, "organ");
    const std::vector<Unit>& lead = lines[0].second;
    const std::vector<Unit>& organ = lines[1].second;
    // ASSERT, because the loop indexes both lines by the lead's size.
    ASSERT_EQ(organ.size(), lead.size());
    for (size_t i = 0; i < lead.size(); ++i) {
        EXPECT_EQ(organ[i].type, lead[i].type);
        EXPECT_EQ(organ[i].pitch, lead[i].pitch);
        EXPECT_EQ(organ[i].start, lead[i].start);
    }
    // The lead names no velocity and so plays at 80; a plain copy of its units would bring that 80
    // along.
    EXPECT_EQ(organ[0].velocity, 60);  // the copy plays at its own voice's velocity
}

TEST(ScoreReader, RejectsADamagedScoreWithItsLineAndReason) {
    struct Case {
        const char* what;
        // A std::string, since replaced() returns a temporary that a pointer would outlive.
        std::string score;
        const char* message;
    };
    const Case cases[] = {
        {"a note outside the raga", replaced("S RG ~P -", "S RM ~P -"),
         "bad.score:14: 'RM': tivra Ma (M) is not in the scale S R G P D"},
        {"a sign that is no swara", replaced("S RG ~P -", "S RX ~P -"),
         "bad.score:14: 'RX': unknown sign 'X'"},
        {"a glide mark with no note", replaced("S RG ~P -", "S RG ~ -"),
         "bad.score:14: '~': '.' and '~' go before a swara"},
        {"a section that is not whole cycles",
         replaced("  lead:  G - - - R - S -", "  lead:  G - - - R - S"),
         "bad.score:17: section 'B' lasts 7 matras: not whole cycles of keherwa (8)"},
        {"a line that does not divide its section", replaced("bells: X . . .", "bells: X . ."),
         "bad.score:13: section 'A': the bells line has 3 matras, which does not divide"},
        {"a voice that is not defined", replaced("  tabla: *theka", "  dholak: *theka"),
         "bad.score:15: unknown voice 'dholak'"},
        {"a pattern that is not defined", replaced("  tabla: *theka", "  tabla: *kaharva"),
         "bad.score:15: unknown pattern 'kaharva'"},
        {"an unknown drum stroke", replaced("dha ge na ti", "dha gu na ti"),
         "bad.score:15: unknown bol 'gu'"},
        {"a letter the hits voice does not have", replaced("bells: X . . .", "bells: Y . . ."),
         "bad.score:16: voice 'bells' has no letter 'Y'"},
        {"a form naming a missing section", replaced("form A B", "form A C"),
         "bad.score:19: form names section 'C', which is not defined"},
        {"a tempo that is no number", replaced("tempo   60", "tempo   sixty"),
         "bad.score:5: tempo takes one number"},
        {"an unknown instrument", replaced("gm=flute", "gm=bansuri"),
         "bad.score:9: unknown General MIDI program 'bansuri'"},
        {"a voice line outside any section", replaced("form A B", "form A B\n  lead: S"),
         "bad.score:20: a voice line belongs under a 'section' line"},
        {"no length", replaced("length  20\n", ""), "the score gives its length in seconds"},
        {"a header given twice", replaced("tail    4", "tempo   70"),
         "bad.score:8: tempo given twice"},
    };
    for (const Case& c : cases) {
        std::string error;
        // EXPECT lets the remaining cases run after one fails; `what` tells which it was.
        EXPECT_FALSE(soundgen::parseScore(c.score, "bad.score", error)) << c.what;
        // Looks for a part of the error, so a case may leave out the position, as the missing
        // length does, or the end of a long message.
        EXPECT_NE(error.find(c.message), std::string::npos)
            << c.what << "\n  expected: " << c.message << "\n  got:      " << error;
    }
}

TEST(RecipeReader, RejectsADamagedRecipeWithItsLineAndReason) {
    struct Case {
        const char* what;
        // Plain literals here, so a pointer is enough.
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"an unknown key", "effect a.mp3\n  tone f=440 decy=1\n", "x.recipe:2: unknown key 'decy'"},
        {"a bad number", "effect a.mp3\n  tone f=4x0\n",
         "x.recipe:2: 'f' needs a number, not '4x0'"},
        {"a number out of range", "effect a.mp3\n  length 90\n", "x.recipe:2: length out of range"},
        {"a noise band upside down", "effect a.mp3\n  noise lo=5000 hi=100\n",
         "x.recipe:2: noise band needs lo < hi"},
        {"a layer before any recipe", "  tone f=440\n", "x.recipe:1: expected 'recipe NAME'"},
        {"an effect that is no .mp3", "effect a.wav\n  tone f=440\n",
         "x.recipe:1: an effect names its .mp3 file"},
        {"a strike of an unknown recipe", "effect a.mp3\n  strike recipe=gong\n",
         "x.recipe:1: strike of unknown recipe 'gong'"},
        {"recipes striking each other",
         "recipe a\n  strike recipe=b\nrecipe b\n  strike recipe=a\n", "strikes itself"},
    };
    for (const Case& c : cases) {
        // A new book for each case, so that no recipe of an earlier one can answer a strike.
        soundgen::RecipeBook book;
        std::string error;
        // Either step may refuse the text. The second runs only if the first succeeds, so a
        // reading error keeps its message, and strikes are followed only through a book that was
        // read to its end.
        const bool ok = soundgen::parseRecipes(c.text, "x.recipe", book, error) &&
                        soundgen::checkRecipes(book, error);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos)
            << c.what << "\n  expected: " << c.message << "\n  got:      " << error;
    }
}

}  // namespace
