# The host-side targets of the Android build, compiled here against the JDK's JNI headers:
# the JNI host bridge, the host's key-writing native methods and the Android-only engine layer
# (off the device, with its stand-ins), used by the tests in tests/jni and by the library
# `velmorati_android`. Included from platform/platform.cmake (with VEL_JNI), right after
# `velmorati_android` is created from the load hook and SDL_main; the NDK build uses
# platform/android/CMakeLists.txt instead.
include_guard(GLOBAL)

add_library(velmorati_jni_bridge STATIC
  ${CMAKE_SOURCE_DIR}/platform/android/JniHostBridge.cpp
  ${CMAKE_SOURCE_DIR}/platform/android/HostKeyNatives.cpp
  ${CMAKE_SOURCE_DIR}/engine/backends/android/AndroidSystem.cpp)
target_include_directories(velmorati_jni_bridge PUBLIC ${CMAKE_SOURCE_DIR}/platform/android)
target_include_directories(velmorati_jni_bridge SYSTEM PUBLIC ${JNI_INCLUDE_DIRS})
target_link_libraries(velmorati_jni_bridge PUBLIC game)

target_link_libraries(velmorati_android PRIVATE velmorati_jni_bridge)
