# Fails unless the file LIST exists and names nothing (placeholders.txt of a fully drawn pack).
#   cmake -DLIST=<file> -P expect-empty.cmake
if(NOT EXISTS "${LIST}")
  message(FATAL_ERROR "${LIST} is missing")
endif()
file(STRINGS "${LIST}" names)
list(LENGTH names count)
if(count GREATER 0)
  list(JOIN names ", " shown)
  message(FATAL_ERROR "${count} pictures are still placeholders: ${shown}")
endif()
message("every picture is drawn")
