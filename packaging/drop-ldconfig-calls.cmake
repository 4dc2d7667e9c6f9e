# SPDX-License-Identifier: MIT
# Run by cpack after the packages are built (CPACK_POST_BUILD_SCRIPTS).
# CPack adds postinst and postrm scripts that call ldconfig to every package
# with a library under /usr/lib; Debian runs ldconfig through the package's
# trigger instead, and calling it from maintainer scripts is a fault there.
# This removes exactly those two generated scripts and fails on any other
# content, so that a script with real work is never dropped.
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(dir ${deb} DIRECTORY)
  set(tree ${dir}/unpacked)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${DPKG_DEB} -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  set(changed OFF)
  foreach(script_action postinst:configure postrm:remove)
    string(REPLACE ":" ";" script_action ${script_action})
    list(GET script_action 0 script)
    list(GET script_action 1 action)
    set(file ${tree}/DEBIAN/${script})
    if(EXISTS ${file})
      file(READ ${file} content)
      if(NOT content STREQUAL "#!/bin/sh\n\nset -e\n\nif [ \"$1\" = \"${action}\" ]; then\n\tldconfig\nfi\n")
        message(FATAL_ERROR "${deb}: ${script} does more than call ldconfig:\n${content}")
      endif()
      file(REMOVE ${file})
      set(changed ON)
    endif()
  endforeach()
  if(changed)
    execute_process(COMMAND ${DPKG_DEB} --root-owner-group -b ${tree} ${deb}
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
