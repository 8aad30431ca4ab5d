# What programs of the build read at run time (test documents, the sample library, fuzz
# seeds) is copied into the build folder: they may run as a user who cannot read the
# checkout (PostgreSQL refuses root, so as root they run as an unprivileged user).
#
# vkcms_copy_inputs(<source folder> <destination folder>) copies every file below the
# source folder but code (*.cpp, *.h) and CMakeLists.txt to the same relative path below
# the destination. A file added later is found by the next build (the glob is checked on
# every build), a changed one is copied again (each copy is a configure dependency).
function(vkcms_copy_inputs source destination)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS RELATIVE ${source} ${source}/*)
  foreach(input IN LISTS inputs)
    if(NOT input MATCHES "(\\.cpp|\\.h|CMakeLists\\.txt)$")
      configure_file(${source}/${input} ${destination}/${input} COPYONLY)
    endif()
  endforeach()
endfunction()
