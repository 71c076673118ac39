# The JNI code of the Android build against a real JVM from the JDK: the host bridge and the
# host's native methods in a test binary that creates the VM itself (once per host: the desktop
# stand-in, one lacking a method and two natives, none, and the real AppActivity.java compiled
# against stubs of its Android and SDL classes), and the library loaded by a Java program the way
# SDL's activity loads it, SDL_main included.
# Included from tests/tests.cmake with VEL_JNI, which builds the targets these tests load.
include_guard(GLOBAL)
find_package(Java COMPONENTS Development REQUIRED)
if(NOT JAVA_JVM_LIBRARY)
  message(FATAL_ERROR "JNI tests: the JDK's libjvm was not found (install default-jdk-headless, "
                      "or configure with -DVEL_JNI=OFF)")
endif()

set(JNI_TEST_DIR ${CMAKE_SOURCE_DIR}/tests/jni)
set(JNI_CLASSES ${CMAKE_BINARY_DIR}/jni-classes)

# Compiles Java sources into one class folder; the stamp stands for the folder.
function(jni_test_classes name)
  set(stamp ${JNI_CLASSES}/${name}.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${JNI_CLASSES}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${JNI_CLASSES}/${name}
    COMMAND ${Java_JAVAC_EXECUTABLE} -Xlint:all -Werror -d ${JNI_CLASSES}/${name} ${ARGN}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${ARGN}
    COMMENT "Compiling the ${name} Java classes of the JNI tests")
  set_property(GLOBAL APPEND PROPERTY JNI_TEST_STAMPS ${stamp})
endfunction()

set(JNI_HOST_FULL ${JNI_TEST_DIR}/java/full/com/brindlecove/Velmorati/AppActivity.java)
jni_test_classes(full ${JNI_HOST_FULL})
jni_test_classes(partial ${JNI_TEST_DIR}/java/partial/com/brindlecove/Velmorati/AppActivity.java)
jni_test_classes(loadhook ${JNI_TEST_DIR}/LoadHook.java)
jni_test_classes(loadhook-app ${JNI_TEST_DIR}/java/app/LoadHookApp.java ${JNI_HOST_FULL})
# The real host activity: javac checks it against the stubs (tests/jni/android-stubs).
file(GLOB_RECURSE JNI_ANDROID_STUBS CONFIGURE_DEPENDS ${JNI_TEST_DIR}/android-stubs/*.java)
jni_test_classes(app
  ${CMAKE_SOURCE_DIR}/platform/android/project/app/src/main/java/com/brindlecove/Velmorati/AppActivity.java
  ${JNI_TEST_DIR}/java/writer/com/brindlecove/Velmorati/HostWriter.java ${JNI_ANDROID_STUBS})
file(MAKE_DIRECTORY ${JNI_CLASSES}/none)  # no host class at all
get_property(JNI_TEST_STAMPS GLOBAL PROPERTY JNI_TEST_STAMPS)
add_custom_target(jni_test_classes ALL DEPENDS ${JNI_TEST_STAMPS})

# Under AddressSanitizer the VM needs its own SIGSEGV handler, and LeakSanitizer would report the
# VM's own allocations: these settings are for these tests only. The test binary keeps leak
# checking for our code (only libjvm.so is suppressed); in the java launcher LeakSanitizer's
# tracer itself crashes, so the load hook test runs without it.
set(JNI_ASAN "ASAN_OPTIONS=handle_segv=0;LSAN_OPTIONS=suppressions=${JNI_TEST_DIR}/lsan.supp:print_suppressions=0")
set(JNI_ASAN_JAVA "ASAN_OPTIONS=handle_segv=0:detect_leaks=0")

add_executable(jni_tests ${JNI_TEST_DIR}/JniTestVm.cpp ${JNI_TEST_DIR}/JniHostBridgeTest.cpp
               ${JNI_TEST_DIR}/HostKeyNativesTest.cpp)
target_link_libraries(jni_tests PRIVATE velmorati_jni_bridge velmorati_driver ${JAVA_JVM_LIBRARY}
                      vel_warnings GTest::gtest)
target_include_directories(jni_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(jni_tests PRIVATE VEL_JNI_CLASSES="${JNI_CLASSES}")
add_dependencies(jni_tests jni_test_classes)
if(TARGET artpack)
  add_dependencies(jni_tests artpack)
endif()
foreach(host full partial none app)
  add_test(NAME jni.bridge.${host} COMMAND jni_tests --host=${host})
  set_tests_properties(jni.bridge.${host} PROPERTIES TIMEOUT ${VEL_T120} ENVIRONMENT
                       "${JNI_ASAN};VEL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
endforeach()

# The load hook through System.loadLibrary, with a probe library that shares the game's copy
# of the application and the bridge.
add_library(velmorati_probe SHARED ${JNI_TEST_DIR}/LoadHookProbe.cpp)
target_include_directories(velmorati_probe PRIVATE ${CMAKE_SOURCE_DIR}/Classes
                           ${CMAKE_SOURCE_DIR}/engine/include ${CMAKE_SOURCE_DIR}/platform/android)
target_include_directories(velmorati_probe SYSTEM PRIVATE ${JNI_INCLUDE_DIRS})
target_link_libraries(velmorati_probe PRIVATE velmorati_android vel_warnings)
add_dependencies(velmorati_probe jni_test_classes)

set(JNI_LOADHOOK_PRELOAD "")
if(VEL_SANITIZE)
  # The java launcher is not instrumented: the ASan runtime must come first.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE JNI_LIBASAN OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(JNI_LOADHOOK_PRELOAD ${JNI_LIBASAN})
endif()
add_test(NAME jni.load_hook
         COMMAND ${CMAKE_COMMAND} -DJAVA=${Java_JAVA_EXECUTABLE}
                 -DLIBRARY_DIR=$<TARGET_FILE_DIR:velmorati_android>
                 -DCLASSES=${JNI_CLASSES} -DPRELOAD=${JNI_LOADHOOK_PRELOAD}
                 -DFILES=${CMAKE_BINARY_DIR}/test-tmp/android-files
                 -P ${JNI_TEST_DIR}/run-load-hook.cmake)
set_tests_properties(jni.load_hook PROPERTIES TIMEOUT ${VEL_T120} ENVIRONMENT "${JNI_ASAN_JAVA}")

# The NDK build's entry (platform/android/CMakeLists.txt) configured and built on this machine,
# with the headless backend standing in for the missing Android one: keeps its source lists and
# dependencies compiling. Incremental after the first run.
add_test(NAME jni.ndk_entry_builds_on_host
         COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/platform/android
                 -DBINARY=${CMAKE_BINARY_DIR}/android-ndk-host -DGENERATOR=${CMAKE_GENERATOR}
                 -DCXX=${CMAKE_CXX_COMPILER} -DC=${CMAKE_C_COMPILER}
                 -P ${JNI_TEST_DIR}/build-ndk-entry.cmake)
set_tests_properties(jni.ndk_entry_builds_on_host PROPERTIES TIMEOUT ${VEL_T600})

# The device side of the engine's Android layer (the __ANDROID__ branches: SDL's Android calls,
# the NDK's log, SDL_main on eng::sdl::run), compiled, not linked, against Debian's SDL2 headers
# and the stub of <android/log.h>: catches a misspelt SDL call or a wrong type before a device
# build does.
if(VEL_DESKTOP)
  set(JNI_DEVICE_FLAGS -std=c++20 -fsyntax-only -Wall -Wextra -Werror -D__ANDROID__
      -I${JNI_TEST_DIR}/android-stubs/ndk -I${CMAKE_SOURCE_DIR}/engine/include
      -I${CMAKE_SOURCE_DIR}/engine/backends -I${CMAKE_SOURCE_DIR}/Classes
      -I${CMAKE_SOURCE_DIR}/platform/android)
  foreach(dir ${VEL_SDL_INCLUDE_DIRS} ${JNI_INCLUDE_DIRS})
    list(APPEND JNI_DEVICE_FLAGS -isystem ${dir})
  endforeach()
  file(GLOB JNI_DEVICE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/backends/android/*.cpp)
  add_test(NAME jni.android_device_code_compiles
           COMMAND ${CMAKE_CXX_COMPILER} ${JNI_DEVICE_FLAGS} ${JNI_DEVICE_SOURCES}
                   ${CMAKE_SOURCE_DIR}/platform/android/main.cpp
                   ${CMAKE_SOURCE_DIR}/platform/android/HostKeyNatives.cpp)
endif()
