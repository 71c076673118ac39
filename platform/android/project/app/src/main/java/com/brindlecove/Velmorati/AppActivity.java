// The host activity. SDL's activity does the rest: it loads the libraries listed below, makes the
// full-screen GL ES surface, passes touches, the back key and the lifecycle to the game and
// calls the game's SDL_main on its own thread.
//
// The game calls the four public static methods on that thread, from a touch handler or a timer:
// each only posts its work to the UI thread and returns. The host answers through the game's
// store, with the native methods at the bottom (bound by the game's library when it loads; safe
// on any thread while the game runs): the rewarded video's reward, the banner's room.
//
// The studio's ad SDK is wired in the marked methods; until it is, each logs what it would do.
package com.brindlecove.Velmorati;

import android.os.Handler;
import android.os.Looper;
import android.util.Log;
import org.libsdl.app.SDLActivity;

public class AppActivity extends SDLActivity {
    private static final String TAG = "AppActivity";
    private static final Handler ui = new Handler(Looper.getMainLooper());

    // The native libraries, in load order: the game's library comes last (SDL runs its SDL_main).
    @Override
    protected String[] getLibraries() {
        return new String[] {"SDL2", "SDL2_mixer", "velmorati"};
    }

    // --- Called by the game (its own thread; return at once) --------------------------------

    // The main menu and the level map were built: preload a full-screen ad.
    public static void cacheInterstitial() {
        ui.post(AppActivity::loadInterstitialAd);
    }

    // A level was chosen on the map: show the preloaded full-screen ad.
    public static void showInterstitial() {
        ui.post(AppActivity::showInterstitialAd);
    }

    // The child accepted the watch-a-video popup: show a rewarded video.
    public static void ApplovinInterstitial() {
        ui.post(AppActivity::showRewardedVideo);
    }

    // A more-apps button: open the page of the studio's other apps.
    public static void showMore() {
        ui.post(AppActivity::openMoreApps);
    }

    // --- The studio's ad SDK (UI thread) -----------------------------------------------------

    private static void loadInterstitialAd() {
        // Ad SDK: load an interstitial here.
        Log.d(TAG, "cacheInterstitial: no ad SDK wired in, nothing preloaded");
    }

    private static void showInterstitialAd() {
        // Ad SDK: show the loaded interstitial here (the game goes on regardless).
        Log.d(TAG, "showInterstitial: no ad SDK wired in, no ad shown");
    }

    private static void showRewardedVideo() {
        // Ad SDK: show a rewarded video here; call onRewardGranted() from its reward callback.
        Log.d(TAG, "ApplovinInterstitial: no ad SDK wired in, no video, no reward");
    }

    private static void openMoreApps() {
        // Open the studio's page of apps here (an Intent to the store's developer page).
        Log.d(TAG, "showMore: no page of apps wired in");
    }

    // --- The host's answers, written into the game's store -----------------------------------

    // The rewarded video's reward was granted: the level map unlocks its locked levels.
    static void onRewardGranted() {
        nativeSetBool("AllowApplovin", true);
    }

    // A banner was shown, moved or removed. The rate comes first: a frame that sees "viewScale"
    // true before any "scaleRate" was written would draw the scene at height 0.
    static void onBannerChanged(boolean shown, boolean atTop, float scaleRate) {
        nativeSetFloat("scaleRate", scaleRate);
        nativeSetBool("banner_pos_top", atTop);
        nativeSetBool("viewScale", shown);
    }

    // True while the game's leave-the-level popup is up: a rectangle ad may be shown over it.
    static boolean exitPopupShowing() {
        return nativeGetBool("rectads");
    }

    // Bound by libvelmorati.so when it loads; each write is in the game's store at once and written
    // to its file shortly after, off this thread.
    static native void nativeSetBool(String key, boolean value);
    static native void nativeSetFloat(String key, float value);
    static native boolean nativeGetBool(String key);
}
