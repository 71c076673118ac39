// Loads the game's native library the way the host activity does and checks what the load hook
// left behind: the application object, the JNI host bridge installed, and host calls reaching
// the host class, from the Java thread and from a native thread.
//
// The host class and the class that loads the library live in a folder seen only by a class
// loader of their own (args[0]), as an app's classes are on a device: FindClass from a native
// thread then searches the system class loader and cannot see the host class, so the calls
// from a native thread only arrive through the class reference the load hook cached.
//
//     java -Djava.library.path=<build dir> -cp <this class> LoadHook <app classes>
import java.io.File;
import java.net.URL;
import java.net.URLClassLoader;

public final class LoadHook {
    public static void main(String[] args) throws Exception {
        try {
            Class.forName("com.brindlecove.Velmorati.AppActivity");
            fail("the host class is on the system class path: the class cache would go untested");
        } catch (ClassNotFoundException expected) {
            // as on a device
        }
        URL appClasses = new File(args[0]).toURI().toURL();
        try (URLClassLoader loader = new URLClassLoader(new URL[] {appClasses},
                                                        LoadHook.class.getClassLoader())) {
            Class<?> app = Class.forName("LoadHookApp", true, loader);
            String failure = (String) app.getMethod("run").invoke(null);
            if (failure != null) fail(failure);
        }
        System.out.println("LoadHook: ok");
    }

    private static void fail(String why) {
        System.out.println("LoadHook: FAILED: " + why);
        System.exit(1);
    }
}
