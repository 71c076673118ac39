# The platforms on top of the game and its harness: the desktop binary `velmorati` and the
# Android build's library. The harness (headless driver, scenario runner, monkey) comes first,
# since every platform's tests use it.
include(${CMAKE_SOURCE_DIR}/harness/harness.cmake)

# With the SDL backend the binary opens a window; without it (-DVEL_DESKTOP=OFF) it runs headless
# only and says so when asked for a window.
if(VEL_DESKTOP)
  set(VEL_WINDOW_SOURCES ${CMAKE_SOURCE_DIR}/platform/desktop/DesktopWindow.cpp
      ${CMAKE_SOURCE_DIR}/platform/desktop/DesktopHost.cpp)
else()
  set(VEL_WINDOW_SOURCES ${CMAKE_SOURCE_DIR}/platform/desktop/DesktopNoWindow.cpp)
endif()
add_executable(velmorati ${CMAKE_SOURCE_DIR}/platform/desktop/main.cpp ${VEL_WINDOW_SOURCES})
target_link_libraries(velmorati PRIVATE velmorati_driver)
if(VEL_DESKTOP)
  target_link_libraries(velmorati PRIVATE eng_sdl)
endif()
if(TARGET artpack)
  add_dependencies(velmorati artpack)
endif()

# The Android build's library (load hook and SDL_main entry), compiled here against the JDK's JNI
# headers with the headless backend standing in for SDL's.
if(VEL_JNI)
  find_package(JNI REQUIRED)
  add_library(velmorati_android SHARED ${CMAKE_SOURCE_DIR}/platform/android/main.cpp
              ${CMAKE_SOURCE_DIR}/engine/backends/android/AndroidMain.cpp)
  target_include_directories(velmorati_android SYSTEM PRIVATE ${JNI_INCLUDE_DIRS})
  target_link_libraries(velmorati_android PRIVATE game)
  set_target_properties(velmorati_android PROPERTIES POSITION_INDEPENDENT_CODE ON)
  include(${CMAKE_SOURCE_DIR}/platform/android/android.cmake)
endif()
