// The stb single-file libraries do not build cleanly under our warnings. Wrap their inclusion:
//
//     #include "StbWarnings.h"
//     VEL_STB_BEGIN
//     #include <stb/stb_image.h>
//     VEL_STB_END
#pragma once

#define VEL_STB_BEGIN                                                                      \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wunused-function\"") \
        _Pragma("GCC diagnostic ignored \"-Wunused-parameter\"")                           \
            _Pragma("GCC diagnostic ignored \"-Wsign-compare\"")                           \
                _Pragma("GCC diagnostic ignored \"-Wmissing-field-initializers\"")         \
                    _Pragma("GCC diagnostic ignored \"-Wimplicit-fallthrough\"")           \
                        _Pragma("GCC diagnostic ignored \"-Wdouble-promotion\"")           \
                            _Pragma("GCC diagnostic ignored \"-Wshadow=local\"")
#define VEL_STB_END _Pragma("GCC diagnostic pop")
