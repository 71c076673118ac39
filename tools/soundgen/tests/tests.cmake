# soundgen's own tests (the readers, rendering, the cache) and the checks of the built pack.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
set(SOUNDGEN_TMP ${CMAKE_BINARY_DIR}/test-tmp/soundgen)
set(SOUNDGEN_TEST_DEFS SOUNDGEN_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/testdata"
    SOUNDGEN_TMP="${SOUNDGEN_TMP}" SOUNDGEN_SOUNDFONT="${VEL_SOUNDFONT}"
    SOUNDGEN_LAME="${VEL_LAME}")

add_executable(soundgen_tests tests/ScoreTest.cpp tests/RenderTest.cpp tests/PackTest.cpp)
target_link_libraries(soundgen_tests PRIVATE soundgen_core GTest::gtest_main)
target_compile_definitions(soundgen_tests PRIVATE ${SOUNDGEN_TEST_DEFS})
gtest_discover_tests(soundgen_tests TEST_PREFIX soundgen. DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 120)

add_executable(soundpack_tests tests/SoundPackTest.cpp)
target_link_libraries(soundpack_tests PRIVATE soundgen_core nlohmann_json::nlohmann_json
                      GTest::gtest_main)
target_compile_definitions(soundpack_tests PRIVATE ${SOUNDGEN_TEST_DEFS}
    SOUNDPACK_DIR="${VEL_SOUND_DIR}" SOUNDPACK_MANIFEST="${CMAKE_SOURCE_DIR}/assets/manifest"
    SOUNDPACK_SONG_TABLE="${CMAKE_SOURCE_DIR}/Classes/BhajanView.h")
add_dependencies(soundpack_tests soundpack)
gtest_discover_tests(soundpack_tests TEST_PREFIX soundpack. DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 180)
