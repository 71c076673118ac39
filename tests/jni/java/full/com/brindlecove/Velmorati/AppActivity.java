// A stand-in for the host activity: the four static methods the game calls, each counting its
// calls, a getter for the counts, one method that throws (the host failing inside a call), and
// the library's native methods declared as the real host declares them.
package com.brindlecove.Velmorati;

public final class AppActivity {
    private static int cacheInterstitialCalls;
    private static int showInterstitialCalls;
    private static int applovinInterstitialCalls;
    private static int showMoreCalls;

    public static synchronized void cacheInterstitial() { cacheInterstitialCalls++; }
    public static synchronized void showInterstitial() { showInterstitialCalls++; }
    public static synchronized void ApplovinInterstitial() { applovinInterstitialCalls++; }
    public static synchronized void showMore() { showMoreCalls++; }

    public static void fail() { throw new IllegalStateException("the host failed"); }

    static native void nativeSetBool(String key, boolean value);
    static native void nativeSetFloat(String key, float value);
    static native boolean nativeGetBool(String key);

    // The writes and the read as the host makes them, for test code outside this package.
    public static void hostWrites(String key, boolean value) { nativeSetBool(key, value); }
    public static void hostWrites(String key, float value) { nativeSetFloat(key, value); }
    public static boolean hostReads(String key) { return nativeGetBool(key); }

    // Calls counted so far for one method; -1 for a name this class does not have.
    public static synchronized int calls(String method) {
        switch (method) {
            case "cacheInterstitial": return cacheInterstitialCalls;
            case "showInterstitial": return showInterstitialCalls;
            case "ApplovinInterstitial": return applovinInterstitialCalls;
            case "showMore": return showMoreCalls;
            default: return -1;
        }
    }
}
