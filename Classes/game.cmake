# The game: every screen, panel and activity, the shared globals and the host calls. It sees only
# the engine's public headers; the platforms (desktop binary, Android load hook) sit on top.
file(GLOB GAME_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Classes/*.cpp)
add_library(game STATIC ${GAME_SOURCES})
target_include_directories(game PUBLIC ${CMAKE_SOURCE_DIR}/Classes)
target_link_libraries(game PUBLIC eng vel_warnings)

include(${CMAKE_SOURCE_DIR}/platform/platform.cmake)
