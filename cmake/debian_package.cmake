# cpack -G DEB, before the package is made from the staged files: Debian
# keeps the licence as the copyright file (made from LICENSE at configure
# time) and wants the changelog beside it; the staged LICENSE would be a
# second copy of it.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
file(GLOB_RECURSE staged_licences "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/LICENSE")
foreach(licence IN LISTS staged_licences)
  get_filename_component(docdir ${licence} DIRECTORY)
  file(REMOVE ${licence})
  file(COPY "${CPACK_DUNAR_DEBIAN_DIR}/copyright" "${CPACK_DUNAR_DEBIAN_DIR}/changelog.gz" DESTINATION ${docdir}
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
if(NOT staged_licences)
  message(FATAL_ERROR "no staged doc/dunar/LICENSE under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
