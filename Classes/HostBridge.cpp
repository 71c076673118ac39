/*
 * Passes the named host functions through callHost() to whichever bridge is installed, always with
 * the host class and a signature of no arguments and no result.
 */
#include "HostBridge.h"

#include <algorithm>

namespace {
NoHost noHost;
// Never null, because setHostBridge() replaces null with noHost; callers therefore dereference it
// unchecked.
HostBridge* current = &noHost;

void callHost(std::string_view method) {
    current->callStaticVoid(kHostClass, method, "()V");
}
}  // namespace

void RecordingHost::callStaticVoid(std::string_view classPath, std::string_view method,
                                   std::string_view signature) {
    // Calls to another class or with another signature are dropped, so count() does not see them.
    if (classPath == kHostClass && signature == "()V") calls_.emplace_back(method);
}

int RecordingHost::count(std::string_view method) const {
    return int(std::count(calls_.begin(), calls_.end(), method));
}

// Only the pointer is kept, so a bridge must outlive its use or be replaced before it is
// destroyed.
void setHostBridge(HostBridge* bridge) {
    current = bridge ? bridge : &noHost;
}
HostBridge& hostBridge() {
    return *current;
}

namespace host {
void cacheInterstitial() {
    callHost("cacheInterstitial");
}
void showInterstitial() {
    callHost("showInterstitial");
}
void ApplovinInterstitial() {
    callHost("ApplovinInterstitial");
}
void showMore() {
    callHost("showMore");
}
}  // namespace host
