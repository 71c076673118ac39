/*
 * Runs particle effects described by a property list. The list's text is parsed once and cached,
 * its numbers become a Config, and its picture comes from a named file or from base64 text inside
 * the list. The config must be read before the texture and the pool, which depend on its file name
 * and maxParticles. An update first emits and then steps the particles; the live ones are the
 * first count_ entries of the pool, and draw submits one quad for each. A missing or broken list
 * leaves the system empty and inactive, though init still returns true.
 */
#include "engine/ParticleSystem.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "ContextSlots.h"
#include "engine/Assets.h"
#include "engine/Image.h"
#include "engine/Log.h"
#include "engine/Plist.h"
#include "engine/Random.h"
#include "engine/Renderer.h"
#include "engine/Texture.h"
#include "engine/TextureCache.h"

namespace eng {
namespace {

// Compared with the raw text before blanks are removed, so line breaks and indentation count
// towards it.
constexpr size_t kMaxImageDataText = 2u << 20;  // base64 characters
constexpr size_t kMaxInflated = 4u << 20;       // bytes of the image file inside
constexpr int kMaxEmbeddedSide = 1024;
// Frame times arrive as floats; sums of them may miss an exact boundary by a few ulps.
constexpr double kTimeSlack = 1e-6;

float radians(float degrees) {
    return degrees * std::numbers::pi_v<float> / 180.0f;
}
float degrees(float radians) {
    return radians * 180.0f / std::numbers::pi_v<float>;
}
float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}
float r() {
    return random::minusOneToOne();
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Gives 0 to 63, or -1 for anything else. '=' also gives -1, so padding is accepted only at the
// end, where decodeBase64 strips it first.
int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard alphabet; padding optional; blanks already removed.
bool decodeBase64(std::string_view text, std::vector<unsigned char>& out, std::string& why) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    out.clear();
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        const int d = base64Digit(c);
        if (d < 0) {
            why = "textureImageData is not base64";
            return false;
        }
        // Old bits simply shift out of the top of the unsigned word; only the low `held` bits
        // still matter, and at most 12 are held at once.
        bits = (bits << 6) | uint32_t(d);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(uint8_t(bits >> held));
        }
    }
    // Two final digits leave 4 bits over and three leave 2, which are dropped. Five digits carry
    // 30 bits: three bytes come out and 6 bits remain, too few for a byte.
    if (held >= 6) {  // one lone digit cannot end a base64 text
        why = "textureImageData is truncated";
        return false;
    }
    return true;
}

bool isGzip(std::span<const unsigned char> b) {
    return b.size() >= 2 && b[0] == 0x1f && b[1] == 0x8b;
}

// Checks the two zlib header bytes: method 8 (deflate), a window of at most 32 KiB, and a 16-bit
// value divisible by 31. For example 78 9c reads as 30876, which is 31 * 996.
bool isZlib(std::span<const unsigned char> b) {
    return b.size() >= 2 && (b[0] & 0x0f) == 8 && (b[0] >> 4) <= 7 &&
           ((b[0] << 8) | b[1]) % 31 == 0;
}

// Inflates a gzip or zlib stream (told apart by its header), refusing output past kMaxInflated.
bool inflateAuto(std::span<const unsigned char> in, std::vector<unsigned char>& out,
                 std::string& why) {
    z_stream zs{};
    // 15 allows the largest window; adding 32 makes zlib detect a gzip or zlib header by itself.
    if (inflateInit2(&zs, 15 + 32) != Z_OK) {
        why = "cannot start inflating textureImageData";
        return false;
    }
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = uInt(in.size());
    out.clear();
    unsigned char chunk[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        zs.next_out = chunk;
        zs.avail_out = sizeof chunk;
        status = inflate(&zs, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        const size_t got = sizeof chunk - zs.avail_out;
        // Tested before the chunk is appended, so `out` never grows past the limit, however far a
        // small input would expand. This early return has to end the stream itself.
        if (out.size() + got > kMaxInflated) {
            inflateEnd(&zs);
            why = "textureImageData inflates past 4 MiB";
            return false;
        }
        out.insert(out.end(), chunk, chunk + got);
        if (status == Z_OK && got == 0 && zs.avail_in == 0) break;  // input ended early
    }
    inflateEnd(&zs);
    // Only Z_STREAM_END means the stream was complete and its checksum matched. Input that ends
    // early leaves the loop with another status and is refused here, even if some bytes came out.
    if (status != Z_STREAM_END) {
        why = "textureImageData does not inflate";
        return false;
    }
    return true;
}

bool isTiff(std::span<const unsigned char> b) {
    return b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                             (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42));
}

// The embedded picture's pixels from its compact base64 text (no blanks), or nullopt with why.
std::optional<DecodedImage> decodeEmbeddedText(const std::string& compact, std::string& why) {
    std::vector<unsigned char> packed, image;
    if (!decodeBase64(compact, packed, why)) return std::nullopt;
    if (isPng(packed)) {
        image = std::move(packed);  // stored without compression
    } else if (isGzip(packed) || isZlib(packed)) {
        if (!inflateAuto(packed, image, why)) return std::nullopt;
    } else {
        why = "textureImageData is neither gzip nor zlib";
        return std::nullopt;
    }
    // A TIFF would fail the PNG test below as well; testing for it first only gives a more exact
    // reason.
    if (isTiff(image)) {
        why = "textureImageData holds a TIFF; only PNG is supported";
        return std::nullopt;
    }
    if (!isPng(image)) {
        why = "textureImageData holds no PNG";
        return std::nullopt;
    }
    return decodePng(image, kMaxEmbeddedSide, why);
}

// The embedded picture, decoded once per text and kept by the picture cache (which counts it,
// and releases it with the last particle system showing it), so that twenty flames from one
// file decode it once. Once on the GPU its CPU copy goes: it is decoded from the text again when
// asked for.
Texture* decodeEmbedded(std::string_view text, const std::string& name, std::string& why) {
    if (text.size() > kMaxImageDataText) {
        why = "textureImageData larger than 2 MiB";
        return nullptr;
    }
    // Shared, because the texture's source function below needs the text after this call has
    // returned.
    auto compact = std::make_shared<std::string>();
    compact->reserve(text.size());
    for (char c : text)
        if (!isBlank(c)) *compact += c;
    TextureCache& cache = TextureCache::get();
    // The key is the text without blanks, so the same picture wrapped differently in two files is
    // still found.
    if (Texture* known = cache.findMade(*compact)) return known;
    std::optional<DecodedImage> decoded = decodeEmbeddedText(*compact, why);
    if (!decoded) return nullptr;
    auto texture = std::make_unique<Texture>(name, decoded->width, decoded->height,
                                             std::move(decoded->pixels));
    // The function holds its own share of the text, so the pixels can be rebuilt without the
    // particle file. If decoding fails it returns no pixels, and the reason is discarded.
    texture->setSource([compact]() -> std::vector<uint8_t> {
        std::string ignored;
        std::optional<DecodedImage> again = decodeEmbeddedText(*compact, ignored);
        return again ? std::move(again->pixels) : std::vector<uint8_t>{};
    });
    return cache.addMade(*compact, std::move(texture));
}

// Parsed particle files, keyed by their text, so that twenty flames from one file parse it once
// (and a file written anew under the same name is parsed anew). Kept for the process, within a
// bound: an art pack has a few particle files, but a stream of different texts (a fuzzer, files
// rewritten again and again) must not grow it without end, so past the bound it starts afresh.
struct ParsedFiles {
    static constexpr size_t kMaxFiles = 32;
    static constexpr size_t kMaxTextBytes = 8u << 20;
    std::unordered_map<std::string, std::shared_ptr<const plist::Value>> byText;
    size_t textBytes = 0;
    // Counts attempts, including failed ones. A text found in the cache does not add to it.
    size_t parses = 0;
};
ParsedFiles& parsedFiles() {
    return detail::part<ParsedFiles>(detail::Slot::ParticleFiles);
}

// The file's property list, or null (missing or broken: reported through the asset layer).
std::shared_ptr<const plist::Value> definitionOf(std::string_view plistFile) {
    std::optional<std::vector<unsigned char>> bytes =
        assets::readFile(plistFile, plist::kMaxFileBytes);
    if (!bytes) return nullptr;
    // The cache is keyed by content, so the file is read on each call and only the parsing is
    // saved.
    std::string text(bytes->begin(), bytes->end());
    ParsedFiles& files = parsedFiles();
    if (auto it = files.byText.find(text); it != files.byText.end()) return it->second;
    ++files.parses;
    std::string why;
    std::optional<plist::Value> root = plist::parse(text, &why);
    if (!root) {
        assets::reportBroken(plistFile, why);
        return nullptr;
    }
    auto parsed = std::make_shared<const plist::Value>(std::move(*root));
    // Emptying the map does not invalidate a tree in use, since callers of definitionOf hold their
    // own shared_ptr to it.
    if (files.byText.size() >= ParsedFiles::kMaxFiles ||
        files.textBytes + text.size() > ParsedFiles::kMaxTextBytes) {
        files.byText.clear();
        files.textBytes = 0;
    }
    // Must come before the text is moved into the map, after which its size can no longer be
    // relied on.
    files.textBytes += text.size();
    files.byText.emplace(std::move(text), parsed);
    return parsed;
}

// Accepts both kinds of slash: "art\fx/fire.png" gives "fire.png". A path that ends in a slash
// gives an empty name.
std::string_view baseName(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The floor test refuses fractions: 770.5 would otherwise be cut to 770 by the cast in readConfig.
bool isBlendFactor(double v) {
    return v == 0 || v == 1 || (v >= 768 && v <= 776 && v == std::floor(v));
}

}  // namespace

ParticleSystem* ParticleSystem::create(std::string_view plistFile) {
    return makeAutoreleased<ParticleSystem>(plistFile);
}

size_t ParticleSystem::filesParsed() {
    return parsedFiles().parses;
}

ParticleSystem::ParticleSystem() = default;
ParticleSystem::~ParticleSystem() = default;

bool ParticleSystem::init(std::string_view plistFile) {
    // A missing or broken file is reported once through the asset layer.
    const std::shared_ptr<const plist::Value> root = definitionOf(plistFile);
    if (!root) return true;  // stays the empty, inactive system
    const plist::Dict* dict = root->dict();
    if (!dict) {
        assets::reportBroken(plistFile, "top-level value is not a dict");
        return true;
    }
    return initWithDictionary(*dict, plistFile);
}

bool ParticleSystem::initWithDictionary(const plist::Dict& dict, std::string_view name) {
    readConfig(dict);
    loadTexture(dict, name);
    // The pool gets its full size here; emitting and removing particles only move count_, so
    // update allocates no particles.
    particles_.assign(size_t(config_.maxParticles), Particle{});
    count_ = 0;
    loaded_ = true;
    active_ = true;
    elapsed_ = 0;
    emitCounter_ = 0;
    return true;
}

void ParticleSystem::readConfig(const plist::Dict& d) {
    const auto f = [&](std::string_view key) {
        // Parsed numbers are finite; a double past float's range must not become infinite.
        constexpr double kFloatMax = 3.4e38;
        return float(std::clamp(d.number(key, 0), -kFloatMax, kFloatMax));
    };
    const auto color = [&](const char* prefix) {
        const std::string p(prefix);
        return Color4F{clamp01(f(p + "Red")), clamp01(f(p + "Green")), clamp01(f(p + "Blue")),
                       clamp01(f(p + "Alpha"))};
    };
    Config& c = config_;
    c = Config{};
    // A missing or negative count becomes 1, so the pool is never empty and the emission rate
    // below is never zero.
    c.maxParticles = int(std::clamp(d.number("maxParticles", 0), 1.0, double(kMaxParticlesCap)));
    c.duration = f("duration");
    // Only an exact 1 selects the radius mode; other values and a missing key mean gravity.
    c.mode = d.number("emitterType", 0) == 1 ? EmitterMode::Radius : EmitterMode::Gravity;
    c.angle = f("angle");
    c.angleVariance = f("angleVariance");
    c.lifespan = std::max(kMinLifespan, f("particleLifespan"));
    c.lifespanVariance = f("particleLifespanVariance");
    c.sourcePosition = {f("sourcePositionx"), f("sourcePositiony")};
    c.sourcePositionVariance = {f("sourcePositionVariancex"), f("sourcePositionVariancey")};
    c.startSize = f("startParticleSize");
    c.startSizeVariance = f("startParticleSizeVariance");
    c.finishSize = f("finishParticleSize");
    c.finishSizeVariance = f("finishParticleSizeVariance");
    c.rotationStart = f("rotationStart");
    c.rotationStartVariance = f("rotationStartVariance");
    c.rotationEnd = f("rotationEnd");
    c.rotationEndVariance = f("rotationEndVariance");
    c.startColor = color("startColor");
    c.startColorVariance = color("startColorVariance");
    c.finishColor = color("finishColor");
    c.finishColorVariance = color("finishColorVariance");
    const double src = d.number("blendFuncSource", blend::kSrcAlpha);
    const double dst = d.number("blendFuncDestination", blend::kOneMinusSrcAlpha);
    c.blend = {isBlendFactor(src) ? uint32_t(src) : blend::kSrcAlpha,
               isBlendFactor(dst) ? uint32_t(dst) : blend::kOneMinusSrcAlpha};
    c.gravity = {f("gravityx"), f("gravityy")};
    c.speed = f("speed");
    c.speedVariance = f("speedVariance");
    c.radialAcceleration = f("radialAcceleration");
    c.radialAccelVariance = f("radialAccelVariance");
    c.tangentialAcceleration = f("tangentialAcceleration");
    c.tangentialAccelVariance = f("tangentialAccelVariance");
    c.rotationIsDir = d.boolean("rotationIsDir", false);
    c.maxRadius = f("maxRadius");
    c.maxRadiusVariance = f("maxRadiusVariance");
    c.minRadius = f("minRadius");
    c.minRadiusVariance = f("minRadiusVariance");
    c.rotatePerSecond = f("rotatePerSecond");
    c.rotatePerSecondVariance = f("rotatePerSecondVariance");
    // Reduced to exactly -1 or 1, which is why draw may compare it with ==.
    c.yCoordFlipped = f("yCoordFlipped") == -1 ? -1.0f : 1.0f;
    // Folders in the stored path are dropped, so the picture is looked up by its bare name.
    c.textureFileName = std::string(baseName(d.string("textureFileName")));
    // Particles per second, chosen so that a steady stream about fills the pool: 100 particles
    // living 2 seconds give 50 a second.
    emissionRate_ = float(c.maxParticles) / c.lifespan;
}

// Picks the picture in this order: the named file if it exists, then the embedded one, then none.
// A named file that does not exist is still loaded when nothing is embedded, so that the failure
// gets logged.
void ParticleSystem::loadTexture(const plist::Dict& dict, std::string_view name) {
    texture_ = shown_ = nullptr;
    const std::string& file = config_.textureFileName;
    // The embedded picture may be a <string> (what the tools write) or a <data>.
    std::string_view data = dict.string("textureImageData");
    if (const plist::Value* v = dict.find("textureImageData"); v && v->data())
        data = v->data()->base64;
    const bool hasData = data.find_first_not_of(" \t\r\n") != std::string_view::npos;

    if (!file.empty() && (!hasData || assets::exists(file))) {
        texture_ = shown_ =
            TextureCache::get().load(file);  // missing or broken: empty, logged once
        return;
    }
    if (!hasData) return;  // plain coloured squares
    std::string why;
    if (Texture* embedded = decodeEmbedded(data, file.empty() ? std::string(name) : file, why)) {
        texture_ = shown_ = embedded;
    } else {
        assets::reportBroken(name, why);
        // A null texture_ would make draw show plain squares, so failure is marked by an empty
        // texture, one object shared by all systems. shown_ stays null in this case.
        static Texture kEmpty;
        texture_ = &kEmpty;  // named a picture that cannot be shown: draw nothing
    }
}

void ParticleSystem::onEnter() {
    Node::onEnter();
    scheduleUpdate();
}

// Ends emission only: update goes on stepping the live particles until they die. Emission time
// saved up so far is dropped.
void ParticleSystem::stopSystem() {
    active_ = false;
    emitCounter_ = 0;
}

void ParticleSystem::resetSystem() {
    count_ = 0;
    elapsed_ = 0;
    emitCounter_ = 0;
    // A system whose file could not be used was never loaded, so a reset does not activate it.
    active_ = loaded_;
}

// A lifespan of 1 with a variance of 0.5 gives 0.5 to 1.5 seconds; a variance larger than the
// lifespan is caught by the lower bound.
float ParticleSystem::drawLife() const {
    return std::max(kMinLifespan, config_.lifespan + config_.lifespanVariance * r());
}

// Needs a free slot (count_ below the pool's size) and a life above zero, because the changes per
// second are divided by it. The loop in update ensures both.
void ParticleSystem::emitOne(float life) {
    const Config& c = config_;
    Particle& p = particles_[count_++];
    p = Particle{};
    p.life = life;
    // Relative to the emitter's origin, so update can take the length of pos as the distance from
    // the centre.
    p.pos = {c.sourcePositionVariance.x * r(), c.sourcePositionVariance.y * r()};

    const auto channel = [](float base, float var) { return clamp01(base + var * r()); };
    const Color4F start{channel(c.startColor.r, c.startColorVariance.r),
                        channel(c.startColor.g, c.startColorVariance.g),
                        channel(c.startColor.b, c.startColorVariance.b),
                        channel(c.startColor.a, c.startColorVariance.a)};
    const Color4F end{channel(c.finishColor.r, c.finishColorVariance.r),
                      channel(c.finishColor.g, c.finishColorVariance.g),
                      channel(c.finishColor.b, c.finishColorVariance.b),
                      channel(c.finishColor.a, c.finishColorVariance.a)};
    p.color = start;
    // Change per second, so that the end colour is reached just as the life runs out: red going
    // from 0.2 to 1.0 over 2 seconds gains 0.4 a second.
    p.deltaColor = {(end.r - start.r) / p.life, (end.g - start.g) / p.life,
                    (end.b - start.b) / p.life, (end.a - start.a) / p.life};

    p.size = std::max(0.0f, c.startSize + c.startSizeVariance * r());
    const float endSize = std::max(0.0f, c.finishSize + c.finishSizeVariance * r());
    // A configured finish size of exactly -1 means that the particle keeps its start size.
    p.deltaSize = c.finishSize == -1 ? 0.0f : (endSize - p.size) / p.life;

    p.rotation = c.rotationStart + c.rotationStartVariance * r();
    const float endRotation = c.rotationEnd + c.rotationEndVariance * r();
    p.deltaRotation = (endRotation - p.rotation) / p.life;

    const float a = radians(c.angle + c.angleVariance * r());
    if (c.mode == EmitterMode::Gravity) {
        const float speed = c.speed + c.speedVariance * r();
        p.velocity = Vec2{std::cos(a), std::sin(a)} * speed;
        p.radialAccel = c.radialAcceleration + c.radialAccelVariance * r();
        p.tangentialAccel = c.tangentialAcceleration + c.tangentialAccelVariance * r();
        // Negated because atan2 measures counterclockwise while draw turns clockwise. A particle
        // flying straight up has 90 degrees, gets -90, and its right side then points up.
        if (c.rotationIsDir) p.rotation = -degrees(std::atan2(p.velocity.y, p.velocity.x));
    } else {
        p.radius = c.maxRadius + c.maxRadiusVariance * r();
        const float endRadius = c.minRadius + c.minRadiusVariance * r();
        // As with the finish size, a configured minimum radius of exactly -1 means no change, here
        // of the radius.
        p.deltaRadius = c.minRadius == -1 ? 0.0f : (endRadius - p.radius) / p.life;
        p.angle = a;
        // Holds radians per second in spite of its name, since update adds it to `angle`, which is
        // in radians.
        p.degreesPerSecond = radians(c.rotatePerSecond + c.rotatePerSecondVariance * r());
    }
}

void ParticleSystem::update(float dt) {
    lastEmitted_ = 0;
    if (!loaded_ || dt <= 0) return;
    if (active_) {
        const double interval = 1.0 / double(emissionRate_);
        // Time is not saved up while the pool is full, or a burst would follow once slots became
        // free.
        if (count_ < particles_.size()) emitCounter_ += dt;
        int births = 0;
        // At 50 particles a second the interval is 0.02; a frame of 0.05 gives two births and
        // carries 0.01 over to the next frame.
        while (count_ < particles_.size() && emitCounter_ + kTimeSlack >= interval) {
            // Past the update's bounds the rest is dropped. (What is due while the pool is full
            // waits, as designers' tools do: a dying particle is replaced at once.)
            if (births == kMaxBirthsPerUpdate || lastEmitted_ == kMaxEmittedPerUpdate) {
                // Keeps only the fraction of an interval, so the backlog does not return in the
                // next update.
                emitCounter_ = std::fmod(emitCounter_, interval);
                break;
            }
            emitCounter_ -= interval;
            ++births;
            // The loop below takes dt off every life, the newborns' included.
            const float life = drawLife();
            // Such a particle would be removed by the loop below before it was ever drawn. It uses
            // up its share of emission time and of the birth limit, but no slot.
            if (life <= dt) continue;
            emitOne(life);
            ++lastEmitted_;
        }
        elapsed_ += dt;
        // Checked after emitting, so a duration of 0 still gets one update of births. A negative
        // duration never ends by itself.
        if (config_.duration >= 0 && elapsed_ > double(config_.duration) + kTimeSlack) stopSystem();
    }

    const bool gravityMode = config_.mode == EmitterMode::Gravity;
    size_t i = 0;
    while (i < count_) {
        Particle& p = particles_[i];
        p.life -= dt;
        if (p.life <= 0) {
            // Removal costs the same wherever the particle sits, but the pool does not stay in
            // order of birth, and draw follows the pool's order.
            p = particles_[--count_];  // swap-remove; the moved one is stepped next
            continue;
        }
        if (gravityMode) {
            const float len = p.pos.length();
            // At the very centre there is no direction, so u is zero and only gravity acts;
            // dividing by the length would give NaN there.
            const Vec2 u = len > 0 ? p.pos * (1.0f / len) : Vec2{};
            // u turned a quarter counterclockwise: (1, 0) becomes (0, 1), so positive tangential
            // acceleration pushes counterclockwise.
            const Vec2 t{-u.y, u.x};
            const Vec2 accel = config_.gravity + u * p.radialAccel + t * p.tangentialAccel;
            p.velocity = p.velocity + accel * dt;
            // Uses the velocity just updated. From rest, an acceleration of -100 over 0.1 seconds
            // gives a velocity of -10 and a move of -1.
            p.pos = p.pos + p.velocity * dt;
        } else {
            p.angle += p.degreesPerSecond * dt;
            p.radius += p.deltaRadius * dt;
            // Computed afresh from angle and radius, replacing the position set by emitOne. Angle
            // 0 lies to the left of the centre, at (-radius, 0).
            p.pos = Vec2{-std::cos(p.angle), -std::sin(p.angle)} * p.radius;
        }
        // Not clamped here, so rounding may carry a channel slightly outside 0 to 1; draw clamps
        // it before use.
        p.color.r += p.deltaColor.r * dt;
        p.color.g += p.deltaColor.g * dt;
        p.color.b += p.deltaColor.b * dt;
        p.color.a += p.deltaColor.a * dt;
        p.size = std::max(0.0f, p.size + p.deltaSize * dt);
        p.rotation += p.deltaRotation * dt;
        ++i;
    }
}

void ParticleSystem::draw(Renderer& renderer, const Affine& toWorld, uint8_t displayedOpacity) {
    if (count_ == 0 || displayedOpacity == 0) return;
    // A null texture is different: it draws plain coloured squares.
    if (texture_ && texture_->empty()) return;  // a picture that could not be loaded

    Quad q;
    q.texture = texture_;
    q.blend = config_.blend;
    // Multiplying by source alpha again would darken the edges: at alpha 0.5 the colour would
    // count for only 0.25.
    if (q.blend.src == blend::kSrcAlpha) q.blend.src = blend::kOne;  // tint is premultiplied
    float v0 = 1, v1 = 0;                                            // v0 at the bottom edge
    if (config_.yCoordFlipped == -1) std::swap(v0, v1);

    const Color3B tint = getColor();
    const float opacity = float(displayedOpacity) / 255.0f;
    const auto byte = [](float v) { return uint8_t(std::lround(clamp01(v) * 255.0f)); };
    for (size_t i = 0; i < count_; ++i) {
        const Particle& p = particles_[i];
        // This alpha is also multiplied into the colour channels below: full red under a white
        // tint at alpha 0.5 becomes 128, with alpha 128.
        const float a = clamp01(p.color.a) * opacity;
        const Color4B color{byte(clamp01(p.color.r) * float(tint.r) / 255.0f * a),
                            byte(clamp01(p.color.g) * float(tint.g) / 255.0f * a),
                            byte(clamp01(p.color.b) * float(tint.b) / 255.0f * a), byte(a)};
        const float h = p.size / 2;
        // Clockwise by `rotation` in a y-up space.
        const float rad = radians(p.rotation);
        const float cs = std::cos(rad), sn = std::sin(rad);
        const auto corner = [&](float x, float y) {
            // Rotates about the particle's centre, then moves to its position, then applies the
            // node's transform. At 90 degrees the offset (1, 0) becomes (0, -1), a clockwise turn.
            return toWorld.apply({p.pos.x + x * cs + y * sn, p.pos.y - x * sn + y * cs});
        };
        // Corner order is bottom left, bottom right, top left, top right; the texture coordinates
        // must follow the same order.
        q.v[0] = {corner(-h, -h), {0, v0}, color};
        q.v[1] = {corner(h, -h), {1, v0}, color};
        q.v[2] = {corner(-h, h), {0, v1}, color};
        q.v[3] = {corner(h, h), {1, v1}, color};
        renderer.submit(q);
    }
}

}  // namespace eng
