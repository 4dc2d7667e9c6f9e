# SPDX-License-Identifier: MIT
# Run by cpack after the packages are built (CPACK_POST_BUILD_SCRIPTS).
# The library packages install into the multiarch library directory, and
# every file they hold outside it (header, manual pages, documentation) is
# the same bytes on every architecture, so copies for several architectures
# may be installed side by side: they are "Multi-Arch: same". CPack of
# Debian's CMake writes no Multi-Arch field; this adds it to the control file
# of each package named in CPACK_CAMELLIA_MULTI_ARCH_SAME, and fails if one of
# them was not built or already has the field.
find_program(DPKG_DEB dpkg-deb REQUIRED)
set(marked "")
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${DPKG_DEB} -f ${deb} Package
    OUTPUT_VARIABLE package OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT package IN_LIST CPACK_CAMELLIA_MULTI_ARCH_SAME)
    continue()
  endif()
  get_filename_component(dir ${deb} DIRECTORY)
  set(tree ${dir}/unpacked-${package})
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${DPKG_DEB} -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${tree}/DEBIAN/control control)
  # The field goes after Architecture, which may be the first line.
  string(PREPEND control "\n")
  if(control MATCHES "\nMulti-Arch:" OR NOT control MATCHES "\nArchitecture: [^\n]*\n")
    message(FATAL_ERROR "${deb}: a Multi-Arch field already, or no Architecture field:\n${control}")
  endif()
  string(REGEX REPLACE "(\nArchitecture: [^\n]*\n)" "\\1Multi-Arch: same\n" control "${control}")
  string(SUBSTRING "${control}" 1 -1 control)
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group -b ${tree} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
  list(APPEND marked ${package})
endforeach()
foreach(package IN LISTS CPACK_CAMELLIA_MULTI_ARCH_SAME)
  if(NOT package IN_LIST marked)
    message(FATAL_ERROR "no package ${package} was built to mark Multi-Arch: same")
  endif()
endforeach()
