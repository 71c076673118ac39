// The app side of LoadHook: loads the game's library from its own class loader (so that the load
// hook runs with that loader in reach) and the test probe, then checks the load hook's work.
// Returns null on success, else what went wrong.
import com.brindlecove.Velmorati.AppActivity;

public final class LoadHookApp {
    static native boolean applicationExists();
    static native boolean jniBridgeInstalled();
    static native boolean nativeThreadFindsHostClass();  // FindClass on a fresh native thread
    static native void callHost(String method);          // the game's host call, on this thread
    static native void callHostFromNativeThread(String method);
    static native boolean loadHookAgainChangesNothing();

    public static String run() {
        System.loadLibrary("velmorati_android");
        System.loadLibrary("velmorati_probe");
        if (!applicationExists()) return "no application object after the library was loaded";
        if (!jniBridgeInstalled()) return "the JNI host bridge is not installed";
        if (nativeThreadFindsHostClass())
            return "a native thread finds the host class by itself: the class cache goes untested";
        String[] methods = {"cacheInterstitial", "showInterstitial", "ApplovinInterstitial",
                            "showMore"};
        for (String method : methods) {
            callHostFromNativeThread(method);
            if (AppActivity.calls(method) != 1)
                return method + " from a native thread: " + AppActivity.calls(method) + " calls";
            callHost(method);
            if (AppActivity.calls(method) != 2)
                return method + " from the Java thread: " + AppActivity.calls(method) + " calls";
        }
        if (!loadHookAgainChangesNothing()) return "a second JNI_OnLoad replaced the application";
        return null;
    }
}
