# The game under Emscripten, two programs from the same libraries:
#   velmorati      the headless game binary for Node (scenario files, --headless), reading the
#                  real file system (NODERAWFS), so that tests/scenarios run exactly as natively;
#   velmorati_web  the page: the SDL backend on WebGL, the art pack packed for the browser's
#                  virtual file system, the host stand-ins in JavaScript (site/ folder).
include_guard(GLOBAL)
if(NOT EMSCRIPTEN)
  return()
endif()

set(VEL_NODE_LINK -sNODERAWFS=1 -sENVIRONMENT=node -sEXIT_RUNTIME=1)
target_link_options(velmorati PRIVATE ${VEL_NODE_LINK})
if(TARGET velmorati_monkey)
  target_link_options(velmorati_monkey PRIVATE ${VEL_NODE_LINK})
endif()
