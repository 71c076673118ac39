# The engine layer: knows nothing of the game. One static library with the headless backend
# built in; the SDL2 backend (engine/backends/sdl) and the GL renderer it draws with
# (engine/backends/gl) are libraries of their own.
file(GLOB ENG_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/engine/src/*.cpp
  ${CMAKE_SOURCE_DIR}/engine/backends/headless/*.cpp)
# Labels' fonts are read by FreeType (Debian's libfreetype-dev).
find_package(Freetype REQUIRED)
add_library(eng STATIC ${ENG_SOURCES})
target_include_directories(eng PUBLIC engine/include engine/backends)
target_include_directories(eng SYSTEM PRIVATE ${STB_INCLUDE_DIR})
target_link_libraries(eng PUBLIC vel_warnings PRIVATE ZLIB::ZLIB pugixml::pugixml
                      nlohmann_json::nlohmann_json Freetype::Freetype)
if(VEL_DESKTOP)
  include(${CMAKE_SOURCE_DIR}/engine/backends/sdl/sdl.cmake)
endif()
