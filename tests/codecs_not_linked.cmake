# Fails when the program names any OpenCV library, libheif, libjxl, LibRaw or any Qt
# library as a needed library, or ICU: the dynamic loader would then map them, and their
# dependencies (LAPACK with OpenCV's core, Qt Network with Qt Qml, ICU with Qt Core), at
# every start. They belong in the codec module, the picture modules, the script module
# and the window module, which must be beside the program (MODULE: their file names,
# separated by commas).
find_program(READELF readelf REQUIRED)
execute_process(COMMAND ${READELF} -d "${EXECUTABLE}" OUTPUT_VARIABLE dynamic
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${EXECUTABLE}")
endif()
string(REGEX MATCHALL "\\[(libopencv_|libheif|libjxl|libraw|libQt6|libicu)[^]]*\\]" needed
       "${dynamic}")
if(needed)
  message(FATAL_ERROR "${EXECUTABLE} links a library its modules hold: ${needed}")
endif()
get_filename_component(folder "${EXECUTABLE}" DIRECTORY)
string(REPLACE "," ";" modules "${MODULE}")
foreach(module ${modules})
  if(NOT EXISTS "${folder}/${module}")
    message(FATAL_ERROR "${module} is not beside ${EXECUTABLE}")
  endif()
endforeach()
