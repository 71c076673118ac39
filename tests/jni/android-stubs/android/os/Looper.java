// Host stub (see ../../README.md): only what AppActivity uses.
package android.os;

public final class Looper {
    private static final Looper main = new Looper();

    public static Looper getMainLooper() { return main; }
}
