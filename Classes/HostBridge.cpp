/*
 * Sends the host functions through one replaceable bridge pointer, which starts at a silent object
 * and is never null, so callers need no check.
 */
#include "HostBridge.h"

#include <algorithm>

namespace {
NoHost noHost;
HostBridge* current = &noHost;

void callHost(HostCall call) {
    current->callStaticVoid(kHostClass, methodName(call), kHostSignature);
}
}  // namespace

// Calls for another class or signature are dropped, but the method name is not checked against
// kHostMethods.
void RecordingHost::callStaticVoid(std::string_view classPath, std::string_view method,
                                   std::string_view signature) {
    if (classPath == kHostClass && signature == kHostSignature) calls_.emplace_back(method);
}

int RecordingHost::count(std::string_view method) const {
    return int(std::count(calls_.begin(), calls_.end(), method));
}

std::optional<HostCall> hostCallNamed(std::string_view method) {
    // The table index is the enum value, so both must keep the same order: "showMore" at index 3
    // gives HostCall::showMore.
    for (size_t i = 0; i < kHostMethods.size(); ++i)
        if (kHostMethods[i] == method) return HostCall(i);
    return std::nullopt;
}

// The bridge must outlive its use here; pass null before destroying it.
void setHostBridge(HostBridge* bridge) {
    current = bridge ? bridge : &noHost;
}
HostBridge& hostBridge() {
    return *current;
}

namespace host {
void cacheInterstitial() {
    callHost(HostCall::cacheInterstitial);
}
void showInterstitial() {
    callHost(HostCall::showInterstitial);
}
void ApplovinInterstitial() {
    callHost(HostCall::ApplovinInterstitial);
}
void showMore() {
    callHost(HostCall::showMore);
}
}  // namespace host
