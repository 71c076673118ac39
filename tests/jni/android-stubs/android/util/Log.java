// Host stub (see ../../README.md): keeps the last line written, "D/tag: message".
package android.util;

public final class Log {
    public static volatile String last = null;

    public static int d(String tag, String msg) {
        last = "D/" + tag + ": " + msg;
        return 0;
    }
}
