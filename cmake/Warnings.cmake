# Warnings every project target opts into with veltrana_warnings(<target>).
function(veltrana_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wpedantic)
endfunction()
