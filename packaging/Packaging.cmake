# Packaging: the Debian packages that CPack makes from the install rules
# (cpack -G DEB in the build folder). The package norvela holds the programs,
# their data, desktop files and manuals; norvela-postgresql holds the
# PostgreSQL driver module, so that an SQLite-only install never pulls in
# libpq; norvela-carddav holds the contacts command's CardDAV module, so
# that an install without CardDAV sync never pulls in libcurl and libxml2.
# Dependencies come from the shared libraries the files link.
set(NORVELA_MAINTAINER "Norvela developers <norvela@example.org>")
# The release date as a Debian changelog writes it.
execute_process(
  COMMAND date -u -R -d "${NORVELA_RELEASE_DATE} 12:00:00 UTC"
  OUTPUT_VARIABLE NORVELA_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)

# Each package's copyright and compressed changelog, where Debian looks.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9 -n -c -f ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog)
add_custom_target(norvela-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
foreach(pkg norvela norvela-postgresql norvela-carddav)
  string(REGEX REPLACE "^norvela-" "" component ${pkg})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${pkg} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvela)
set(CPACK_PACKAGE_VENDOR "the Norvela developers")
set(CPACK_PACKAGE_CONTACT "${NORVELA_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL norvela postgresql carddav)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NORVELA_MAINTAINER}")

# Each package's description: its first line is the summary; CPack indents
# the rest and marks the empty line between paragraphs.
set(CPACK_DEBIAN_NORVELA_PACKAGE_NAME norvela)
# The window needs Qt's X11 and Wayland platform plugins, which it loads at
# run time and so no shared-library check finds.
set(CPACK_DEBIAN_NORVELA_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_NORVELA_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_NORVELA_PACKAGE_SUGGESTS "norvela-postgresql, norvela-carddav")
set(CPACK_COMPONENT_NORVELA_DESCRIPTION
"desktop address book
Norvela shows one contact at a time in six labelled boxes (first name,
surname, e-mail, telephone, mobile telephone and fax) with a navigator bar
that moves through the contacts and inserts, deletes, edits and saves them.
Every saved change goes straight to the database: an embedded SQLite file,
or a shared PostgreSQL server with the package norvela-postgresql.

The package holds the address book, the engine's admin tool norvela-engine,
the contacts command norvela-contacts (vCard and CSV in and out), the SQL
scripts of the contact table and an order-entry demo database.")

set(CPACK_DEBIAN_POSTGRESQL_PACKAGE_NAME norvela-postgresql)
set(CPACK_DEBIAN_POSTGRESQL_PACKAGE_DEPENDS "norvela (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_POSTGRESQL_DESCRIPTION
"PostgreSQL driver for the Norvela address book
The module through which Norvela's database engine reaches a PostgreSQL
server, for an office that shares one address book. Norvela loads it when
it first opens a PostgreSQL alias.")

set(CPACK_DEBIAN_CARDDAV_PACKAGE_NAME norvela-carddav)
set(CPACK_DEBIAN_CARDDAV_PACKAGE_DEPENDS "norvela (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_CARDDAV_DESCRIPTION
"CardDAV sync for the Norvela address book
The module through which the contacts command norvela-contacts syncs the
address book with a CardDAV server (the one a phone, a mail program or a
desktop already uses), over HTTPS with the server's certificate checked.
norvela-contacts loads it for a sync with a carddav: target only; a sync
with a folder of cards works without it.")

include(CPack)
