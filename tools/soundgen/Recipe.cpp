/*
 * Parses recipe text into a book of named sounds and renders them to float samples. parseRecipes
 * fills the book line by line, possibly over several sources, and checkRecipes then rejects empty
 * recipes, unknown strikes and cycles. Rendering mixes a recipe's layers into a buffer of their
 * own and calls itself for each strike of another recipe. Random values come from a generator
 * seeded by the recipe's name and a variant number, so equal calls give equal samples.
 * renderRecipe returns the plain sum, while renderEffect adds fades and sets the peak level.
 */
#include "Recipe.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "Dsp.h"
#include "Text.h"

namespace soundgen {

// The pointer refers into `recipes` and is lost when that vector grows, so keep it only once
// parsing is done.
const Recipe* RecipeBook::find(std::string_view name) const {
    for (const Recipe& r : recipes)
        if (r.name == name) return &r;
    return nullptr;
}

// Gathers the text of a recipe and of everything it strikes, depth first. If A strikes B and C,
// and B also strikes C, the result is A, B, C, each once. The `seen` set also ends a cycle, and
// unknown names add nothing.
std::string RecipeBook::textOf(std::string_view name) const {
    std::set<std::string> seen;
    std::string out;
    std::function<void(std::string_view)> add = [&](std::string_view n) {
        const Recipe* r = find(n);
        if (!r || !seen.insert(r->name).second) return;
        out += r->text;
        for (const Layer& l : r->layers)
            if (l.kind == Layer::Kind::strike) add(l.recipe);
    };
    add(name);
    return out;
}

namespace {

// Ties a key to the Layer member it sets, so parseLayer handles all numeric keys with one piece of
// code.
struct LayerKey {
    const char* name;
    double Layer::*field;
    double lo, hi;
};

// The numeric keys every layer line may carry, with their allowed ranges.
constexpr LayerKey kLayerKeys[] = {
    {"at", &Layer::at, 0, 30},
    {"amp", &Layer::amp, 0, 10},
    {"attack", &Layer::attack, 0, 5},
    {"decay", &Layer::decay, 0.001, 60},
    {"f", &Layer::f, 10, 20000},
    {"to", &Layer::to, 10, 20000},
    {"sweep", &Layer::sweep, 0.0005, 10},
    {"beat", &Layer::beat, 0, 50},
    {"lo", &Layer::lo, 10, 20000},
    {"hi", &Layer::hi, 10, 20000},
    {"span", &Layer::span, 0, 10},
    {"grain", &Layer::grain, 0.0005, 1},
    {"pitch", &Layer::pitch, 0.05, 20},
};

constexpr std::pair<const char*, Layer::Kind> kLayerKinds[] = {
    {"partial", Layer::Kind::partial}, {"tone", Layer::Kind::tone},
    {"noise", Layer::Kind::noise},     {"crackle", Layer::Kind::crackle},
    {"strike", Layer::Kind::strike},
};

// Every key is accepted on every kind of layer, and a repeated key overwrites the earlier value.
// On failure `why` holds the reason without its place, which the caller puts in front.
bool parseLayer(const std::vector<std::string_view>& w, Layer& layer, std::string& why) {
    bool known = false;
    for (auto [name, kind] : kLayerKinds)
        if (w[0] == name) layer.kind = kind, known = true;
    if (!known) return why = "unknown line '" + std::string(w[0]) + "'", false;
    for (size_t i = 1; i < w.size(); ++i) {
        std::string_view key, value;
        if (!text::option(w[i], key, value))
            return why = "expected key=value, found '" + std::string(w[i]) + "'", false;
        if (key == "recipe") {
            layer.recipe = value;
            continue;
        }
        if (key == "count") {
            if (!text::integer(value, layer.count) || layer.count < 1 || layer.count > 1000)
                return why = "count must be a whole number 1..1000", false;
            continue;
        }
        const LayerKey* k = nullptr;
        for (const LayerKey& c : kLayerKeys)
            if (key == c.name) k = &c;
        if (!k) return why = "unknown key '" + std::string(key) + "'", false;
        double v = 0;
        if (!text::number(value, v))
            return why = "'" + std::string(key) + "' needs a number, not '" + std::string(value) +
                         "'",
                   false;
        // Both bounds are allowed values. The lower ones also protect the rendering, which divides
        // by decay and sweep: decay=0 is refused because its minimum is 0.001.
        if (v < k->lo || v > k->hi)
            return why = "'" + std::string(key) + "' out of range " + std::to_string(k->lo) + ".." +
                         std::to_string(k->hi),
                   false;
        layer.*(k->field) = v;
    }
    if (layer.kind == Layer::Kind::strike && layer.recipe.empty())
        return why = "strike needs recipe=NAME", false;
    // Checked after the whole line is read, so lo and hi may come in either order, and a bound
    // left out takes part with its default.
    if ((layer.kind == Layer::Kind::noise || layer.kind == Layer::Kind::crackle) &&
        layer.lo >= layer.hi)
        return why = "noise band needs lo < hi", false;
    return true;
}

bool parseProperty(const std::vector<std::string_view>& w, Recipe& r, std::string& why) {
    if (w.size() != 2) return why = "'" + std::string(w[0]) + "' takes one value", false;
    const std::string key(w[0]);
    if (key == "rate" || key == "kbps") {
        int v = 0;
        if (!text::integer(w[1], v)) return why = key + " needs a whole number", false;
        if (key == "rate" && v != 8000 && v != 11025 && v != 12000 && v != 16000 && v != 22050 &&
            v != 24000 && v != 32000 && v != 44100 && v != 48000)
            return why = "rate must be an MP3 sample rate (e.g. 22050)", false;
        if (key == "kbps" && (v < 8 || v > 320)) return why = "kbps out of range 8..320", false;
        (key == "rate" ? r.rate : r.kbps) = v;
        return true;
    }
    double v = 0;
    if (!text::number(w[1], v)) return why = key + " needs a number", false;
    if (key == "length") {
        // The upper limit bounds the buffer: 30 s at 48000 Hz is 1,440,000 samples.
        if (v <= 0 || v > 30) return why = "length out of range (0, 30] s", false;
        r.length = v;
    } else if (key == "peak") {
        if (v > 0 || v < -40) return why = "peak is in dBFS, -40..0", false;
        r.peak = v;
    } else if (key == "fade_in" || key == "fade_out") {
        // Written in milliseconds but stored in seconds, so 15 becomes 0.015.
        if (v < 0 || v > 1000) return why = key + " is in milliseconds, 0..1000", false;
        (key == "fade_in" ? r.fadeIn : r.fadeOut) = v / 1000;
    } else {
        return why = "unknown line '" + key + "'", false;
    }
    return true;
}

}  // namespace

bool parseRecipes(std::string_view all, std::string_view source, RecipeBook& book,
                  std::string& error) {
    // The recipe that layer and property lines belong to; it is null until the first header line,
    // and such lines are an error before that.
    Recipe* current = nullptr;
    for (const text::SourceLine& line : text::lines(all)) {
        const auto w = text::words(line.text);
        std::string why;
        if (w[0] == "recipe" || w[0] == "effect") {
            // The name is the rest of the line: file names may hold blanks ("eat 2.mp3").
            const std::string_view name = text::rest(line.text, 1);
            if (name.empty() || (w[0] == "recipe" && w.size() != 2)) {
                error = text::where(source, line.number) + std::string(w[0]) + " takes one name";
                return false;
            }
            // The book carries over between calls, so a name must be unique across all sources,
            // and recipes and effects share one set of names.
            if (book.find(name)) {
                error = text::where(source, line.number) + "recipe '" + std::string(name) +
                        "' defined twice";
                return false;
            }
            if (w[0] == "effect" && !name.ends_with(".mp3")) {
                error = text::where(source, line.number) + "an effect names its .mp3 file";
                return false;
            }
            Recipe& r = book.recipes.emplace_back();
            r.name = name;
            r.effect = w[0] == "effect";
            r.source = text::where(source, line.number);
            // Drops the last two characters of the place prefix, because code that reports
            // `source` later adds its own ": ".
            r.source.resize(r.source.size() - 2);
            // Adding a recipe may move the vector's storage, so the pointer is taken anew right
            // after each insertion.
            current = &r;
        } else if (!current) {
            error = text::where(source, line.number) + "expected 'recipe NAME' or 'effect NAME'";
            return false;
        } else if (std::isalpha(static_cast<unsigned char>(w[0][0])) &&
                   (w[0] == "partial" || w[0] == "tone" || w[0] == "noise" || w[0] == "crackle" ||
                    w[0] == "strike")) {
            Layer layer;
            if (!parseLayer(w, layer, why)) {
                error = text::where(source, line.number) + why;
                return false;
            }
            current->layers.push_back(layer);
        } else if (!parseProperty(w, *current, why)) {
            error = text::where(source, line.number) + why;
            return false;
        }
        // The header line is included, so two recipes with the same layers but different names
        // still have different text.
        if (current) {
            current->text += line.text;  // the cache key of anything made from it
            current->text += '\n';
        }
    }
    return true;
}

bool checkRecipes(const RecipeBook& book, std::string& error) {
    for (const Recipe& r : book.recipes) {
        if (r.layers.empty())
            return error = r.source + ": recipe '" + r.name + "' has no layers", false;
        // Depth-first walk of the strikes: an unknown name or a cycle is an error.
        std::vector<std::string> path;
        std::function<bool(const Recipe&)> walk = [&](const Recipe& at) {
            if (std::find(path.begin(), path.end(), at.name) != path.end()) {
                error =
                    r.source + ": recipe '" + r.name + "' strikes itself (through " + at.name + ")";
                return false;
            }
            path.push_back(at.name);
            for (const Layer& l : at.layers) {
                if (l.kind != Layer::Kind::strike) continue;
                const Recipe* next = book.find(l.recipe);
                if (!next) {
                    error = at.source + ": strike of unknown recipe '" + l.recipe + "'";
                    return false;
                }
                if (!walk(*next)) return false;
            }
            path.pop_back();
            return true;
        };
        if (!walk(r)) return false;
    }
    return true;
}

namespace {

// Attack ramp (raised cosine over `attack`) times the 60-dB decay, at time t after the start.
double envelope(const Layer& l, double t) {
    if (t < 0) return 0;
    const double a = l.attack > 0 && t < l.attack ? 0.5 - 0.5 * std::cos(kPi * t / l.attack) : 1;
    // The decay clock stands at 0 until the attack is over. With attack 0.01 and decay 0.5, the
    // gain is 0.5 at 0.005 s, 1 at 0.01 s and 0.001 at 0.51 s.
    return a * decayAt(t - std::min(t, l.attack), l.decay);
}

// Length after which a layer is below -80 dB of its start.
double audibleFor(const Layer& l) {
    // The decay falls 60 dB in `decay` seconds, so 80 dB takes 80/60 of that: a decay of 0.6 s is
    // rendered for 0.8 s after the attack.
    return l.attack + l.decay * 80.0 / 60.0;
}

void addSine(std::vector<float>& out, const Layer& l, double hz, double amp, int rate) {
    if (hz >= 0.47 * rate) return;  // would fold back below the Nyquist frequency
    const size_t start = static_cast<size_t>(l.at * rate);
    // A layer that starts beyond the buffer gets an end below its start, so the loop does not run.
    const size_t end = std::min(out.size(), start + static_cast<size_t>(audibleFor(l) * rate));
    // Rotating phasor: one complex multiply per sample, renormalised now and then.
    const double w = 2 * kPi * hz / rate;
    const double cw = std::cos(w), sw = std::sin(w);
    // The output is the imaginary part, which starts at 0, so the wave begins without a jump.
    double re = 1, im = 0;
    for (size_t i = start; i < end; ++i) {
        const double t = static_cast<double>(i - start) / rate;
        out[i] += static_cast<float>(amp * envelope(l, t) * im);
        // Kept apart because the next line still needs the old re.
        const double r2 = re * cw - im * sw;
        im = re * sw + im * cw;
        re = r2;
        // Every 1024 samples the phasor is scaled back to length 1, before rounding errors can
        // build up into a change of level.
        if (((i - start) & 1023) == 1023) {
            const double m = std::sqrt(re * re + im * im);
            re /= m, im /= m;
        }
    }
}

void addTone(std::vector<float>& out, const Layer& l, double pitch, int rate) {
    const size_t start = static_cast<size_t>(l.at * rate);
    const size_t end = std::min(out.size(), start + static_cast<size_t>(audibleFor(l) * rate));
    // Without a target frequency both ends are equal and the tone stays steady. Pitch scales both
    // ends, so the glide keeps its interval.
    const double from = l.f * pitch, to = (l.to > 0 ? l.to : l.f) * pitch;
    double phase = 0;
    for (size_t i = start; i < end; ++i) {
        const double t = static_cast<double>(i - start) / rate;
        // Approaches `to` exponentially with time constant `sweep`: going from 800 to 200 Hz with
        // sweep 0.05, the tone is at about 421 Hz after 0.05 s.
        const double hz = to + (from - to) * std::exp(-t / l.sweep);
        // Above the limit the tone is muted but its phase runs on, so a falling sweep becomes
        // audible once it is low enough.
        if (hz < 0.47 * rate)
            out[i] += static_cast<float>(l.amp * envelope(l, t) * std::sin(phase));
        // Phase is summed up step by step because the frequency changes; computing it as frequency
        // times time would bend the pitch.
        phase += 2 * kPi * hz / rate;
        if (phase > 2 * kPi) phase -= 2 * kPi;
    }
}

void addNoise(std::vector<float>& out, const Layer& l, double pitch, int rate, Random& rnd) {
    const size_t start = static_cast<size_t>(l.at * rate);
    const size_t end = std::min(out.size(), start + static_cast<size_t>(audibleFor(l) * rate));
    // Two equal filters in series double the steepness at each edge of the band, and fresh ones
    // per call keep one layer's history out of the next.
    Biquad hp1 = Biquad::highpass(l.lo * pitch, rate), hp2 = Biquad::highpass(l.lo * pitch, rate);
    Biquad lp1 = Biquad::lowpass(l.hi * pitch, rate), lp2 = Biquad::lowpass(l.hi * pitch, rate);
    for (size_t i = start; i < end; ++i) {
        const double t = static_cast<double>(i - start) / rate;
        // One number is drawn per rendered sample, so a change in this layer's length also changes
        // the random layers that follow it in the recipe.
        const float x = static_cast<float>(rnd.uniform() * 2 - 1);
        const float band = lp2.step(lp1.step(hp2.step(hp1.step(x))));
        out[i] += static_cast<float>(l.amp * envelope(l, t) * band * 2.0);
    }
}

void addCrackle(std::vector<float>& out, const Layer& l, double pitch, int rate, Random& rnd) {
    // Each grain is a short noise layer with its own start, level, decay and band. The order of
    // the draws is part of the sound: swapping these statements changes every crackle.
    for (int g = 0; g < l.count; ++g) {
        Layer grain = l;
        grain.kind = Layer::Kind::noise;
        grain.at = l.at + rnd.uniform() * l.span;
        grain.amp = l.amp * rnd.between(0.35, 1.0);
        grain.attack = 0.0003;
        grain.decay = l.grain * rnd.between(0.6, 1.4);
        // Drawn evenly on a logarithmic scale, as pitch is heard: between 500 and 8000 Hz, half of
        // the centres lie below 2000.
        const double centre = std::exp(rnd.between(std::log(l.lo), std::log(l.hi)));
        grain.lo = std::max(20.0, centre / 1.8);
        // addNoise multiplies the band by pitch, so the limit is divided by it here and the scaled
        // edge stays within 0.45 of the sample rate.
        grain.hi = std::min(0.45 * rate / pitch, centre * 1.8);
        if (grain.lo < grain.hi) addNoise(out, grain, pitch, rate, rnd);
    }
}

// Adds one recipe to `out`, starting at `offset` seconds. The recipe's own length is not used, so
// a struck sound rings on until its layers fade or the outermost buffer ends.
void render(const RecipeBook& book, const Recipe& r, int rate, double pitch, uint64_t variant,
            double offset, double gain, std::vector<float>& out, int depth) {
    Random rnd(hash64(r.name) ^ (variant * 0x9e3779b97f4a7c15ull));
    // Layers collect here first so that `gain` applies once to the whole recipe, nested strikes
    // included: a strike at 0.5 inside one at 0.4 ends up at 0.2.
    std::vector<float> own(out.size(), 0.0f);
    for (const Layer& layer : r.layers) {
        Layer l = layer;
        // Works on a copy, as the book is const. Offsets add up through nested strikes: a layer at
        // 0.1 in a recipe struck at 0.2 starts at 0.3 s.
        l.at += offset;
        switch (l.kind) {
            case Layer::Kind::partial:
                addSine(own, l, l.f * pitch, l.amp, rate);
                // A second sine a few hertz higher makes the sum swell and fade `beat` times a
                // second; the distance is not scaled by pitch.
                if (l.beat > 0) addSine(own, l, l.f * pitch + l.beat, l.amp * 0.8, rate);
                break;
            case Layer::Kind::tone:
                addTone(own, l, pitch, rate);
                break;
            case Layer::Kind::noise:
                addNoise(own, l, pitch, rate, rnd);
                break;
            case Layer::Kind::crackle:
                addCrackle(own, l, pitch, rate, rnd);
                break;
            case Layer::Kind::strike:
                // Pitches multiply along the chain. The drawn variant, 1 to 7 above the current
                // one, makes repeated strikes of a recipe differ in their random layers, and the
                // depth test bounds the recursion.
                if (const Recipe* next = book.find(l.recipe); next && depth < 8)
                    render(book, *next, rate, pitch * l.pitch, variant + 1 + rnd.next() % 7, l.at,
                           l.amp, own, depth + 1);
                break;
        }
    }
    for (size_t i = 0; i < out.size(); ++i) out[i] += static_cast<float>(gain * own[i]);
}

}  // namespace

std::vector<float> renderRecipe(const RecipeBook& book, const Recipe& recipe, int rate,
                                double pitch, uint64_t variant) {
    // The outermost recipe's length alone fixes the buffer: 0.5 s at 22050 Hz is 11025 samples,
    // and whatever would ring longer is cut.
    std::vector<float> out(static_cast<size_t>(std::llround(recipe.length * rate)), 0.0f);
    render(book, recipe, rate, pitch, variant, 0, 1, out, 0);
    return out;
}

std::vector<float> renderEffect(const RecipeBook& book, const Recipe& recipe) {
    std::vector<float> out = renderRecipe(book, recipe, recipe.rate);
    // Fading comes before the peak is measured, so a loud sample that the fade lowers does not
    // hold down the final level.
    fadeEnds(out, recipe.rate, recipe.fadeIn, recipe.fadeOut);
    double peak = 0;
    for (float s : out) peak = std::max(peak, static_cast<double>(std::fabs(s)));
    // A silent result stays as it is, since there is no peak to divide by.
    if (peak > 0) {
        // For a target of -6 dBFS and a measured peak of 0.25, the gain is 0.501 / 0.25, about 2.
        const double g = fromDb(recipe.peak) / peak;
        for (float& s : out) s = static_cast<float>(s * g);
    }
    return out;
}

}  // namespace soundgen
