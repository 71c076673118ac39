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
    static native int runMain(int frames);  // SDL_main, as SDL's activity calls it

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
        return runMainWhileTheHostWrites();
    }

    // SDL_main on a Java thread of its own, as SDL's "SDLThread", running the game's frames
    // while this thread (the UI thread's part) writes keys through the bound native methods.
    private static String runMainWhileTheHostWrites() {
        final int[] status = {-2};
        Thread sdl = new Thread(() -> status[0] = runMain(3000), "SDLThread");
        sdl.start();
        int writes = 0;
        for (; sdl.isAlive(); ++writes) {
            AppActivity.hostWrites("scaleRate", 0.5f + (writes % 50) / 100.0f);
            AppActivity.hostWrites("viewScale", writes % 2 == 0);
        }
        if (writes == 0) return "SDL_main ended before the host wrote anything";
        AppActivity.hostWrites("scaleRate", 0.75f);
        AppActivity.hostWrites("AllowApplovin", true);
        try {
            sdl.join();
        } catch (InterruptedException e) {
            return "interrupted";
        }
        if (status[0] != 0) return "SDL_main returned " + status[0];
        if (!AppActivity.hostReads("AllowApplovin")) return "the host's last write reads false";
        System.out.println("LoadHook: " + writes + " host writes while SDL_main ran");
        return null;
    }
}
