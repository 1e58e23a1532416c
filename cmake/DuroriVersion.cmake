# The version rule of everything we ship, written once.
#
# The programs call themselves by the project's version (1.084: the window's
# title and About box, durori-cli --version); what we ship carries a build
# revision N beside it, so that every build is newer than the one before:
#
#   DURORI_REVISION          N: `git rev-list --count HEAD` of the source
#                            tree; the environment variable DURORI_REVISION
#                            (or -DDURORI_REVISION=N) overrides it; 0 with a
#                            warning when there is no git history
#   DURORI_PACKAGE_VERSION   1.084-N (Debian packages, file names: durori-1.084-N-...)
#   DURORI_WINDOWS_VERSION   1,84,N,0 (a Windows version resource's FILEVERSION)
#   DURORI_COMMIT            the commit built (full hash; empty without git)
#   DURORI_COMMIT_DATE       its committer date, YYYY-MM-DD (AppStream release)
#   DURORI_COMMIT_DATE_RFC2822  the same as a Debian changelog wants it
#   DURORI_COMMIT_EPOCH      the same in seconds (SOURCE_DATE_EPOCH)
# Without git history the dates are those of SOURCE_DATE_EPOCH when it is
# set, else the program's own date, so a build stays reproducible.
#
# Included by the top CMakeLists.txt after project(); the values are normal
# variables worked out at configure time (scripts/package.sh configures
# every time; a build folder configures again when HEAD moves).
#
# Shell scripts ask the same rule in script mode (scripts/version.sh wraps it):
#   cmake -DQUERY=revision -P cmake/DuroriVersion.cmake
# QUERY is one of revision, version, package, windows, commit, date, rfc2822,
# epoch; it prints that value alone.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.21)
endif()
set(_durori_source ${CMAKE_CURRENT_LIST_DIR}/..)
get_filename_component(_durori_source ${_durori_source} ABSOLUTE)

# The project's own version: project() in a build, the top CMakeLists.txt's
# project() line in script mode.
if(DEFINED PROJECT_VERSION AND PROJECT_VERSION)
  set(DURORI_VERSION ${PROJECT_VERSION})
else()
  file(STRINGS ${_durori_source}/CMakeLists.txt _durori_project REGEX "^project\\(durori VERSION [0-9.]+")
  string(REGEX MATCH "VERSION ([0-9.]+)" _ "${_durori_project}")
  set(DURORI_VERSION ${CMAKE_MATCH_1})
endif()
if(NOT DURORI_VERSION MATCHES "^([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "DuroriVersion: the project's version '${DURORI_VERSION}' is not MAJOR.MINOR")
endif()
set(_durori_major ${CMAKE_MATCH_1})
string(REGEX REPLACE "^0+([0-9])" "\\1" _durori_minor "${CMAKE_MATCH_2}")

function(_durori_git out)
  execute_process(COMMAND git -C ${_durori_source} ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(result EQUAL 0)
    set(${out} "${output}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

set(_durori_git_log "")
find_program(DURORI_GIT_EXECUTABLE git)
mark_as_advanced(DURORI_GIT_EXECUTABLE)
if(DURORI_GIT_EXECUTABLE AND EXISTS ${_durori_source}/.git)
  _durori_git(_durori_git_log log -1 --format=%H%n%cs%n%cD%n%ct HEAD)
endif()

# The revision.
set(_durori_revision_from "")
if(DEFINED ENV{DURORI_REVISION} AND NOT "$ENV{DURORI_REVISION}" STREQUAL "")
  set(DURORI_REVISION "$ENV{DURORI_REVISION}")
  set(_durori_revision_from "the environment variable DURORI_REVISION")
elseif(DEFINED CACHE{DURORI_REVISION} AND NOT "$CACHE{DURORI_REVISION}" STREQUAL "")
  set(DURORI_REVISION "$CACHE{DURORI_REVISION}")
  set(_durori_revision_from "-DDURORI_REVISION")
elseif(_durori_git_log)
  _durori_git(DURORI_REVISION rev-list --count HEAD)
  _durori_git(_durori_shallow rev-parse --is-shallow-repository)
  if(_durori_shallow STREQUAL "true")
    message(WARNING "DuroriVersion: ${_durori_source} is a shallow clone; its ${DURORI_REVISION} commits are "
      "not the revision of the full history. Clone it whole, or set DURORI_REVISION.")
  endif()
else()
  set(DURORI_REVISION 0)
  if(EXISTS ${_durori_source}/.git)
    string(CONCAT _durori_why "git cannot read the history of ${_durori_source} (is git installed? a checkout "
      "owned by another user needs `git config --global --add safe.directory ${_durori_source}`)")
  else()
    set(_durori_why "no git history in ${_durori_source}")
  endif()
  message(WARNING "DuroriVersion: ${_durori_why}: the build revision is 0 "
    "(version ${DURORI_VERSION}-0, which no package upgrade takes as newer than ${DURORI_VERSION}). "
    "Set DURORI_REVISION to the revision of the sources.")
endif()
if(NOT DURORI_REVISION MATCHES "^(0|[1-9][0-9]*)$" OR DURORI_REVISION GREATER 65535)
  message(FATAL_ERROR "DuroriVersion: the revision '${DURORI_REVISION}' (${_durori_revision_from}) "
    "is not a whole number from 0 to 65535 (a Windows version field)")
endif()

set(DURORI_PACKAGE_VERSION ${DURORI_VERSION}-${DURORI_REVISION})
set(DURORI_WINDOWS_VERSION ${_durori_major},${_durori_minor},${DURORI_REVISION},0)

# The commit and its date.
if(_durori_git_log)
  string(REPLACE "\n" ";" _durori_git_log "${_durori_git_log}")
  list(GET _durori_git_log 0 DURORI_COMMIT)
  list(GET _durori_git_log 1 DURORI_COMMIT_DATE)
  list(GET _durori_git_log 2 DURORI_COMMIT_DATE_RFC2822)
  list(GET _durori_git_log 3 DURORI_COMMIT_EPOCH)
else()
  set(DURORI_COMMIT "")
  if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    # string(TIMESTAMP) reads SOURCE_DATE_EPOCH by itself.
    string(TIMESTAMP DURORI_COMMIT_DATE "%Y-%m-%d" UTC)
    string(TIMESTAMP DURORI_COMMIT_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
    set(DURORI_COMMIT_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  else()
    set(DURORI_COMMIT_DATE 2020-10-26)
    set(DURORI_COMMIT_DATE_RFC2822 "Mon, 26 Oct 2020 13:28:05 +0000")
    set(DURORI_COMMIT_EPOCH 1603718885)
  endif()
endif()

if(CMAKE_SCRIPT_MODE_FILE)
  set(_durori_answers
    revision ${DURORI_REVISION} version ${DURORI_VERSION} package ${DURORI_PACKAGE_VERSION}
    windows ${DURORI_WINDOWS_VERSION} commit "${DURORI_COMMIT}" date ${DURORI_COMMIT_DATE}
    rfc2822 "${DURORI_COMMIT_DATE_RFC2822}" epoch ${DURORI_COMMIT_EPOCH})
  list(FIND _durori_answers "${QUERY}" _i)
  if(NOT QUERY OR _i EQUAL -1 OR _i GREATER 14)
    message(FATAL_ERROR "DuroriVersion: -DQUERY= one of revision, version, package, windows, commit, date, rfc2822, epoch")
  endif()
  math(EXPR _i "${_i} + 1")
  list(GET _durori_answers ${_i} _answer)
  # message() writes to stderr; the answer goes to stdout.
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${_answer}")
  return()
endif()

# A build folder works the revision out again when HEAD moves (a commit, a
# checkout): git's HEAD and the branch it names are configure inputs.
if(_durori_git_log)
  _durori_git(_durori_watch rev-parse --path-format=absolute --git-path HEAD)
  _durori_git(_durori_branch symbolic-ref -q HEAD)
  if(_durori_branch)
    _durori_git(_durori_branch_file rev-parse --path-format=absolute --git-path ${_durori_branch})
    _durori_git(_durori_packed rev-parse --path-format=absolute --git-path packed-refs)
    list(APPEND _durori_watch ${_durori_branch_file} ${_durori_packed})
  endif()
  foreach(_file IN LISTS _durori_watch)
    if(EXISTS ${_file})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_file})
    endif()
  endforeach()
endif()
message(STATUS "Durori ${DURORI_VERSION}, build revision ${DURORI_REVISION}: packages ${DURORI_PACKAGE_VERSION}, "
  "Windows version ${DURORI_WINDOWS_VERSION}")
