// A host activity that lacks "showMore" (an older host, or one built without the other-apps
// page): the other three methods count their calls. Of the library's native methods it declares
// one as the library has it, one with the wrong type (double for float) and lacks the third.
package com.brindlecove.Velmorati;

public final class AppActivity {
    private static int cacheInterstitialCalls;
    private static int showInterstitialCalls;
    private static int applovinInterstitialCalls;

    public static synchronized void cacheInterstitial() { cacheInterstitialCalls++; }
    public static synchronized void showInterstitial() { showInterstitialCalls++; }
    public static synchronized void ApplovinInterstitial() { applovinInterstitialCalls++; }

    static native void nativeSetBool(String key, boolean value);
    static native void nativeSetFloat(String key, double value);

    // Calls counted so far for one method; -1 for a name this class does not have.
    public static synchronized int calls(String method) {
        switch (method) {
            case "cacheInterstitial": return cacheInterstitialCalls;
            case "showInterstitial": return showInterstitialCalls;
            case "ApplovinInterstitial": return applovinInterstitialCalls;
            default: return -1;
        }
    }
}
