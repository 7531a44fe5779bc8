# Runs the table generator into SCRATCH_DIR and fails unless it writes at
# least one file and every file it writes equals the committed one below
# SOURCE_ROOT. Run as: cmake -DGENERATOR=... -DSOURCE_ROOT=... -DSCRATCH_DIR=... -P this file
file(REMOVE_RECURSE ${SCRATCH_DIR})
execute_process(COMMAND ${GENERATOR} ${SCRATCH_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed: ${status}")
endif()
file(GLOB_RECURSE written RELATIVE ${SCRATCH_DIR} ${SCRATCH_DIR}/*)
if(NOT written)
  message(FATAL_ERROR "${GENERATOR} wrote no file")
endif()
foreach(path IN LISTS written)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SCRATCH_DIR}/${path} ${SOURCE_ROOT}/${path}
    RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${path} differs from what the generator writes; "
      "run it with the repository root (see the file's first lines) and commit the result")
  endif()
  message(STATUS "${path} matches the generator's output")
endforeach()
file(REMOVE_RECURSE ${SCRATCH_DIR})
