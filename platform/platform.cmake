# The platforms on top of the game: the driver shared by the game binary and the tests (headless
# boot, input in design coordinates, looking at the running scene), the scenario runner, the
# desktop binary `velmorati` and the Android load hook.
set(VEL_DEFAULT_ASSETS "${VEL_ASSET_DIR}")
if(NOT VEL_DEFAULT_ASSETS)
  set(VEL_DEFAULT_ASSETS "${CMAKE_BINARY_DIR}/assets")
endif()

add_library(velmorati_driver STATIC
  ${CMAKE_SOURCE_DIR}/platform/desktop/GameDriver.cpp
  ${CMAKE_SOURCE_DIR}/platform/desktop/ScenarioRunner.cpp)
target_include_directories(velmorati_driver PUBLIC ${CMAKE_SOURCE_DIR}/platform/desktop)
target_link_libraries(velmorati_driver PUBLIC game)
target_compile_definitions(velmorati_driver PUBLIC VEL_DEFAULT_ASSETS="${VEL_DEFAULT_ASSETS}")

if(TARGET eng_sdl)
  file(GLOB VEL_WINDOW_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/desktop/DesktopWindow*.cpp
       ${CMAKE_SOURCE_DIR}/platform/desktop/DesktopHost*.cpp)
  if(NOT VEL_WINDOW_SOURCES)
    set(VEL_WINDOW_SOURCES ${CMAKE_SOURCE_DIR}/platform/desktop/DesktopNoWindow.cpp)
  endif()
else()
  set(VEL_WINDOW_SOURCES ${CMAKE_SOURCE_DIR}/platform/desktop/DesktopNoWindow.cpp)
endif()
add_executable(velmorati ${CMAKE_SOURCE_DIR}/platform/desktop/main.cpp ${VEL_WINDOW_SOURCES})
target_link_libraries(velmorati PRIVATE velmorati_driver)
if(TARGET eng_sdl)
  target_link_libraries(velmorati PRIVATE eng_sdl)
endif()
if(TARGET artpack)
  add_dependencies(velmorati artpack)
endif()

# The Android build's library (load hook and SDL_main entry), compiled here against the JDK's JNI
# headers with the headless backend standing in for SDL's.
find_package(JNI QUIET)
if(JNI_FOUND)
  add_library(velmorati_android SHARED ${CMAKE_SOURCE_DIR}/platform/android/main.cpp
              ${CMAKE_SOURCE_DIR}/engine/backends/android/AndroidMain.cpp)
  target_include_directories(velmorati_android SYSTEM PRIVATE ${JNI_INCLUDE_DIRS})
  target_link_libraries(velmorati_android PRIVATE game)
  set_target_properties(velmorati_android PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()
include(${CMAKE_SOURCE_DIR}/platform/android/android.cmake OPTIONAL)
include(${CMAKE_SOURCE_DIR}/platform/desktop/monkey.cmake OPTIONAL)
