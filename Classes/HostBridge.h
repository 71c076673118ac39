// The game's only way to the Android host activity: four static void methods of the host class,
// called on the main thread. The host answers only by writing keys into the store. Each platform
// installs its bridge (JNI on a device, a desktop stand-in, a recorder in tests); without one,
// every call is a silent no-op, as on a desktop without the host class.
//
//     host::showMore();                       // the host opens its page of other apps
//     RecordingHost rec; setHostBridge(&rec); ...; rec.count("showMore");
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kHostClass = "com/brindlecove/Velmorati/AppActivity";

// The host's four methods, each a static void method of kHostClass taking nothing ("()V"). The
// one table of their names: the game's calls, the desktop and web stand-ins, the scenario files.
enum class HostCall { cacheInterstitial, showInterstitial, ApplovinInterstitial, showMore };
inline constexpr std::array<std::string_view, 4> kHostMethods = {
    "cacheInterstitial",     // preload a full-screen ad
    "showInterstitial",      // show the preloaded full-screen ad
    "ApplovinInterstitial",  // rewarded video; the host writes true under "AllowApplovin"
    "showMore",              // the host's page of other apps
};
inline constexpr std::string_view kHostSignature = "()V";
constexpr std::string_view methodName(HostCall call) {
    return kHostMethods[size_t(call)];
}
// The call a method name stands for; nothing for a name that is not one of the four.
std::optional<HostCall> hostCallNamed(std::string_view method);

class HostBridge {
  public:
    virtual ~HostBridge() = default;
    // Looks up the static method by class path, name and signature and calls it; a method that
    // cannot be found is skipped and nothing is reported.
    virtual void callStaticVoid(std::string_view classPath, std::string_view method,
                                std::string_view signature) = 0;
};

// Every call does nothing.
class NoHost : public HostBridge {
  public:
    void callStaticVoid(std::string_view, std::string_view, std::string_view) override {}
};

// Remembers every call, for tests and scenario runs.
class RecordingHost : public HostBridge {
  public:
    void callStaticVoid(std::string_view classPath, std::string_view method,
                        std::string_view signature) override;
    int count(std::string_view method) const;
    const std::vector<std::string>& calls() const { return calls_; }
    void clear() { calls_.clear(); }

  private:
    std::vector<std::string> calls_;  // method names in call order
};

// The bridge in use (not owned); null restores the silent one.
void setHostBridge(HostBridge* bridge);
HostBridge& hostBridge();

namespace host {
void cacheInterstitial();     // preload a full-screen ad
void showInterstitial();      // show the preloaded full-screen ad
void ApplovinInterstitial();  // rewarded video; the host writes true under "AllowApplovin"
void showMore();              // the host's page of other apps
}  // namespace host
