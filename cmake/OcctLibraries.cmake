# qvo_occt_libraries_usable(<out> <library>...)
# TRUE when every library is a target of OpenCASCADE's package and every
# file those targets hand to the link is there. Debian's OpenCASCADE
# development packages name TBB's libtbb.so in their link interface without
# depending on libtbb-dev, so a machine may have them and still fail to link.
function(qvo_occt_libraries_usable out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(library IN LISTS ARGN)
    if(NOT TARGET ${library})
      return()
    endif()
    get_target_property(links ${library} INTERFACE_LINK_LIBRARIES)
    foreach(file IN LISTS links)
      if(IS_ABSOLUTE "${file}" AND NOT EXISTS "${file}")
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()
