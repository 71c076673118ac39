// Host stub (see ../../README.md): posting runs the task at once, on the calling thread.
package android.os;

public class Handler {
    public Handler(Looper looper) {}

    public final boolean post(Runnable task) {
        task.run();
        return true;
    }
}
