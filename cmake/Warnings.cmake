# Warnings every project target opts into with veltrana_warnings(<target>): each compiler's own
# spelling, and only for C++ sources (a target's resource script goes to the resource compiler).
function(veltrana_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:/W4 /permissive->)
  else()
    target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wpedantic>)
  endif()
endfunction()
