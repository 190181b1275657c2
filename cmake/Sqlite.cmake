# SQLite is compiled from the amalgamation that better-sqlite3@12.11.1 ships (3.53.2): Debian 12's
# 3.40.1 has the WAL-reset race that can corrupt a database written by several pooled connections.
# scripts/setup fetches it into deps/sqlite3; the hashes below pin exactly that release.
set(QUILLET_SQLITE_DIR "${CMAKE_SOURCE_DIR}/deps/sqlite3" CACHE PATH "SQLite amalgamation folder")
set(QUILLET_SQLITE_C_SHA256 60d2f39a3726cd6b9021da6f4e868608d66fbb6528a9f513dc8ffcc640493422)
set(QUILLET_SQLITE_H_SHA256 9e69a1353a4288450b0d5239ede11fc7f1f4c8e5eb07491fc8317eacb5b7de7e)

foreach(part IN ITEMS c h)
  set(file "${QUILLET_SQLITE_DIR}/sqlite3.${part}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "SQLite amalgamation missing: ${file}\nRun scripts/setup to fetch it.")
  endif()
  file(SHA256 "${file}" actual)
  string(TOUPPER "${part}" PART)
  if(NOT actual STREQUAL QUILLET_SQLITE_${PART}_SHA256)
    message(FATAL_ERROR "SQLite amalgamation ${file} has SHA-256 ${actual}, "
      "expected ${QUILLET_SQLITE_${PART}_SHA256}. Delete deps/sqlite3 and run scripts/setup again.")
  endif()
endforeach()

add_library(quillet_sqlite STATIC "${QUILLET_SQLITE_DIR}/sqlite3.c")
target_include_directories(quillet_sqlite SYSTEM PUBLIC "${QUILLET_SQLITE_DIR}")
# What the data store uses and no more: JSON functions and VACUUM INTO are built in; foreign keys
# and triggers are on by default in the library and enforced per connection by the opening code.
# Serialized threading so that a pooled connection is safe whichever worker holds it. The
# database files, their journals and the backup copies are made readable by the user alone.
target_compile_definitions(quillet_sqlite PRIVATE
  SQLITE_THREADSAFE=1
  SQLITE_DQS=0
  SQLITE_DEFAULT_FILE_PERMISSIONS=0600
  SQLITE_DEFAULT_MEMSTATUS=0
  SQLITE_OMIT_DEPRECATED
  SQLITE_OMIT_SHARED_CACHE
  SQLITE_OMIT_LOAD_EXTENSION
  SQLITE_USE_URI=0
  SQLITE_LIKE_DOESNT_MATCH_BLOBS
  HAVE_USLEEP=1)
target_link_libraries(quillet_sqlite PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
# WebKitGTK and libsoup bring the system libsqlite3 into the process for their own storage. Hidden
# symbols keep the two apart: our code binds to this copy at link time, and the executable does
# not export it, so WebKit never runs on a mix of both libraries.
set_target_properties(quillet_sqlite PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  C_VISIBILITY_PRESET hidden)
