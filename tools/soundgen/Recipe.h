// Synthesis recipes: sounds made from a few layers (decaying partials, pitched tones, filtered
// noise, crackles, strikes of other recipes), written as text. A recipe headed `effect NAME.mp3`
// is also a file of the pack; one headed `recipe NAME` is only an instrument that scores and
// other recipes strike (the temple bell, the manjira).
//
//   effect tap.mp3
//     length 0.2
//     peak -6
//     tone f=1320 amp=0.7 decay=0.12
//     noise lo=3000 hi=8000 amp=0.2 decay=0.006
//
//   soundgen::RecipeBook book;
//   std::string error;
//   if (!soundgen::parseRecipes(text, "effects.recipe", book, error)) report(error);
//   std::vector<float> tap = soundgen::renderEffect(book, *book.find("tap.mp3"));
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace soundgen {

struct Layer {
    enum class Kind { partial, tone, noise, crackle, strike };
    Kind kind = Kind::partial;
    double at = 0;   // start, seconds from the recipe's start
    double amp = 1;  // linear amplitude
    double attack = 0.001;
    double decay = 1;            // seconds to fall by 60 dB
    double f = 440;              // partial / tone: frequency (Hz)
    double to = 0;               // tone: frequency it glides to (0: no glide)
    double sweep = 0.05;         // tone: glide time constant (s)
    double beat = 0;             // partial: a twin partial this many Hz higher (the bell's warble)
    double lo = 20, hi = 10000;  // noise / crackle band (Hz)
    int count = 10;              // crackle: grains
    double span = 0.1;           // crackle: seconds over which the grains fall
    double grain = 0.005;        // crackle: decay of each grain (s)
    std::string recipe;          // strike: the recipe struck
    double pitch = 1;            // strike: frequency factor
};

struct Recipe {
    std::string name;     // "temple-bell", or the file name of an effect ("tap.mp3")
    bool effect = false;  // written to the pack
    double length = 1;    // seconds
    double peak = -6;     // effects: dBFS the loudest sample is brought to
    double fadeIn = 0.002, fadeOut = 0.010;  // seconds
    int rate = 22050;                        // effects: samples per second of the file
    int kbps = 64;                           // effects: MP3 bit rate
    std::vector<Layer> layers;
    std::string text;    // the recipe's own lines, for cache keys
    std::string source;  // "file:line" of its header
};

struct RecipeBook {
    std::vector<Recipe> recipes;
    const Recipe* find(std::string_view name) const;
    // The source text of `name` and of every recipe it strikes, for cache keys.
    std::string textOf(std::string_view name) const;
};

// Adds the recipes of one file to `book`. Returns false with "file:line: message" on error
// (unknown keys, bad numbers, a strike of an unknown recipe or a cycle of strikes).
bool parseRecipes(std::string_view text, std::string_view source, RecipeBook& book,
                  std::string& error);
// Checks strikes across every file once all are read.
bool checkRecipes(const RecipeBook& book, std::string& error);

// The raw sound of a recipe at `rate`, its frequencies times `pitch`; `variant` changes the
// noise (so repeated strikes are not identical). Peak not normalised, no fades.
std::vector<float> renderRecipe(const RecipeBook& book, const Recipe& recipe, int rate,
                                double pitch = 1, uint64_t variant = 0);
// An effect as written to the pack: rendered at its rate, peak-normalised, faded at both ends.
std::vector<float> renderEffect(const RecipeBook& book, const Recipe& recipe);

}  // namespace soundgen
