// The host's side of the JNI tests' race: a Java thread that changes the banner again and again
// through the real AppActivity (its native key writes), then settles on a top banner at 0.8 and
// grants the reward, while the game's frames run on another thread.
package com.brindlecove.Velmorati;

public final class HostWriter {
    public static Thread start(final int changes) {
        Thread thread = new Thread(new Runnable() {
            @Override
            public void run() {
                for (int i = 1; i <= changes; ++i)
                    AppActivity.onBannerChanged(i % 2 == 0, i % 3 == 0, 0.5f + (i % 50) / 100.0f);
                AppActivity.onBannerChanged(true, true, 0.8f);
                AppActivity.onRewardGranted();
            }
        }, "host-writer");
        thread.start();
        return thread;
    }

    // The library's answer for "rectads", read as the host reads it.
    public static boolean exitPopupShowing() { return AppActivity.exitPopupShowing(); }
}
