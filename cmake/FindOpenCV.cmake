# Debian ships OpenCV as one package per module and, for these split packages, neither a
# pkg-config file that CMake can use nor a CMake package. Find the header folder and each
# requested module's library, and offer the imported targets OpenCV::<module>:
#
#   find_package(OpenCV REQUIRED COMPONENTS core imgproc)
#   target_link_libraries(t PRIVATE OpenCV::imgproc)   # brings OpenCV::core along
find_path(OpenCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
set(_opencv_modules ${OpenCV_FIND_COMPONENTS})
if(NOT _opencv_modules)
  set(_opencv_modules core)
endif()
# Every module but core is built on core.
if(NOT "core" IN_LIST _opencv_modules)
  list(PREPEND _opencv_modules core)
endif()
foreach(_module ${_opencv_modules})
  find_library(OpenCV_${_module}_LIBRARY opencv_${_module})
  if(OpenCV_${_module}_LIBRARY AND OpenCV_INCLUDE_DIR AND
     EXISTS ${OpenCV_INCLUDE_DIR}/opencv2/${_module}.hpp)
    set(OpenCV_${_module}_FOUND TRUE)
  else()
    set(OpenCV_${_module}_FOUND FALSE)
  endif()
endforeach()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(OpenCV REQUIRED_VARS OpenCV_INCLUDE_DIR HANDLE_COMPONENTS)
foreach(_module ${_opencv_modules})
  if(OpenCV_${_module}_FOUND AND NOT TARGET OpenCV::${_module})
    add_library(OpenCV::${_module} UNKNOWN IMPORTED)
    set_target_properties(OpenCV::${_module} PROPERTIES
      IMPORTED_LOCATION ${OpenCV_${_module}_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${OpenCV_INCLUDE_DIR})
    if(NOT _module STREQUAL "core")
      set_target_properties(OpenCV::${_module} PROPERTIES INTERFACE_LINK_LIBRARIES OpenCV::core)
    endif()
  endif()
endforeach()
unset(_module)
unset(_opencv_modules)
