# Fails when an engine type carries what belongs to the GL renderer: a GL name or version field
# on a public engine header (or any GL type there), or a const_cast in the renderer (which once
# wrote its handles into the pictures it was given as const).
#   cmake -DSOURCE=<repo> -P gl-names-check.cmake
file(GLOB headers ${SOURCE}/engine/include/engine/*.h)
set(found "")
foreach(header IN LISTS headers)
  file(STRINGS ${header} lines REGEX "gpuHandle|gpuVersion|gpuFailed|GLuint|GLenum|GLint|glName|<GLES2|<epoxy|<GL/")
  foreach(line IN LISTS lines)
    string(APPEND found "\n  ${header}: ${line}")
  endforeach()
endforeach()
file(GLOB renderer ${SOURCE}/engine/backends/gl/*.cpp ${SOURCE}/engine/backends/gl/*.h)
foreach(source IN LISTS renderer)
  file(STRINGS ${source} lines REGEX "const_cast")
  foreach(line IN LISTS lines)
    string(APPEND found "\n  ${source}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "GL state outside the renderer:${found}")
endif()
