# cmake -DIN=<source> -DOUT=<copy> -P CopyWithLine.cmake: writes OUT as IN
# with a #line directive before it, so that the compiler names IN in what it
# says while it looks for a quoted include beside OUT. OUT is left as it is
# where it already holds that (nothing is rebuilt for nothing).
file(READ "${IN}" text)
set(copy "#line 1 \"${IN}\"\n${text}")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL copy)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${copy}")
