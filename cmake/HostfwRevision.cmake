# cmake -DSOURCE_DIR=... -DOUTPUT=... -P HostfwRevision.cmake: writes the commit the tree is
# built from (git describe: the short hash, "-dirty" with uncommitted changes; no tag names,
# the version says that) as HOSTFW_REVISION, empty outside a git checkout. Run at every
# build; the file changes only when the commit does, so only version.cpp is rebuilt then.
set(revision "")
find_package(Git QUIET)
if(GIT_FOUND)
  # Only the tree's own checkout: a tarball unpacked inside another repository is not it.
  # --no-optional-locks: the build must not take the index lock from a git command at work.
  execute_process(COMMAND ${GIT_EXECUTABLE} --no-optional-locks -C ${SOURCE_DIR}
      rev-parse --show-toplevel
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result ERROR_QUIET)
  if(result EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
  endif()
  if(result EQUAL 0 AND top STREQUAL source)
    execute_process(COMMAND ${GIT_EXECUTABLE} --no-optional-locks -C ${SOURCE_DIR} describe
        --always --dirty --abbrev=10 --match=NO-TAGS-WANTED
      OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE result ERROR_QUIET)
    if(NOT result EQUAL 0)
      set(revision "")
    endif()
  endif()
endif()
file(WRITE ${OUTPUT}.new "#define HOSTFW_REVISION \"${revision}\"\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
