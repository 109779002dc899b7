# msi.cmake: makes Hop Swap's Windows installer (an MSI) with wixl from the files the zip holds.
#
#   cmake -DBUILD=build-windows -DOUT=x.msi -P packaging/windows/msi.cmake
#       installs the Windows build as the zip gets it (`cmake --install --strip`: the same
#       install rules, the same strip) and makes the MSI of those files
#   cmake -DFILES=folder -DVERSION=1.0.0 -DOUT=x.msi -P packaging/windows/msi.cmake
#       makes the MSI of every file in a folder (hopswap.exe among them), as version VERSION
#
# Needs wixl (package wixl) and, to write the package's identity, python3 with libmsi's
# bindings (gir1.2-libmsi-1.0): msisummary.py. With SOURCE_DATE_EPOCH set, the MSI holds no
# time of the build: two builds of the same files give the same bytes.
cmake_minimum_required(VERSION 3.25)

# The upgrade code: the same for every version of Hop Swap, forever. Installing a version
# removes any other installed version with this code.
set(MSI_UPGRADE_CODE "06CA04DD-58AF-4F03-B321-CA09CA1A342D")

if(NOT OUT)
  message(FATAL_ERROR "msi.cmake: give -DOUT=the MSI to write")
endif()
cmake_path(ABSOLUTE_PATH OUT NORMALIZE)
set(work "${OUT}.work")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

if(BUILD)
  # The version the build was configured with.
  file(STRINGS "${BUILD}/CMakeCache.txt" v REGEX "^CMAKE_PROJECT_VERSION:")
  string(REGEX REPLACE "^[^=]*=" "" VERSION "${v}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${work}/files" --strip
    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "msi.cmake: cmake --install ${BUILD} failed:\n${log}")
  endif()
elseif(FILES)
  file(COPY "${FILES}/" DESTINATION "${work}/files")
else()
  message(FATAL_ERROR "msi.cmake: give -DBUILD=a Windows build tree or -DFILES=a folder of files")
endif()
if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "msi.cmake: version '${VERSION}' is not MAJOR.MINOR.PATCH")
endif()
set(MSI_VERSION "${VERSION}")
file(COPY "${CMAKE_CURRENT_LIST_DIR}/hopswap.ico" DESTINATION "${work}")

# One component per file, its file the key path, in folders as the files are; the
# program's carries the Start menu shortcut, whose working folder is the install
# folder, where the pictures are.
if(NOT EXISTS "${work}/files/hopswap.exe")
  message(FATAL_ERROR "msi.cmake: no hopswap.exe among the files")
endif()
set(MSI_COMPONENTS "")
set(MSI_REFS "")
set(hashes "")
# The components of the folder rel (relative to the files, "" for their top),
# each at the indent given, its subfolders as Directory elements around theirs.
function(components rel indent)
  file(GLOB names RELATIVE "${work}/files/${rel}" "${work}/files/${rel}*")
  list(SORT names)
  foreach(n IN LISTS names)
    set(path "${rel}${n}")
    string(REGEX REPLACE "[^A-Za-z0-9_.]" "_" id "${path}")
    if(IS_DIRECTORY "${work}/files/${path}")
      string(APPEND MSI_COMPONENTS "${indent}<Directory Id=\"d_${id}\" Name=\"${n}\">\n")
      components("${path}/" "${indent}  ")
      string(APPEND MSI_COMPONENTS "${indent}</Directory>\n")
      continue()
    endif()
    string(APPEND MSI_COMPONENTS
      "${indent}<Component Id=\"${id}\" Guid=\"*\" Win64=\"yes\">\n"
      "${indent}  <File Id=\"${id}\" Source=\"files/${path}\" KeyPath=\"yes\"/>\n")
    if(path STREQUAL "hopswap.exe")
      string(APPEND MSI_COMPONENTS
        "${indent}  <Shortcut Id=\"startmenu\" Directory=\"ProgramMenuFolder\" Name=\"Hop Swap\"\n"
        "${indent}            Description=\"Swap the green and the red pieces\"\n"
        "${indent}            Target=\"[#hopswap.exe]\" WorkingDirectory=\"INSTALLDIR\"/>\n")
    endif()
    string(APPEND MSI_COMPONENTS "${indent}</Component>\n")
    string(APPEND MSI_REFS "      <ComponentRef Id=\"${id}\"/>\n")
    file(SHA256 "${work}/files/${path}" h)
    string(APPEND hashes "${path}=${h};")
  endforeach()
  set(MSI_COMPONENTS "${MSI_COMPONENTS}" PARENT_SCOPE)
  set(MSI_REFS "${MSI_REFS}" PARENT_SCOPE)
  set(hashes "${hashes}" PARENT_SCOPE)
endfunction()
components("" "          ")

# Each version its own product code; each distinct MSI its own package code, the same for
# the same files (rather than wixl's random one, so that the MSI is reproducible).
string(UUID MSI_PRODUCT_CODE NAMESPACE "${MSI_UPGRADE_CODE}" NAME "product ${VERSION}"
  TYPE SHA1 UPPER)
configure_file("${CMAKE_CURRENT_LIST_DIR}/hopswap.wxs.in" "${work}/hopswap.wxs" @ONLY)
file(SHA256 "${work}/hopswap.wxs" h)
string(UUID package_code NAMESPACE "${MSI_UPGRADE_CODE}" NAME "package ${h};${hashes}"
  TYPE SHA1 UPPER)

# The cabinet inside keeps each file's time: the release's, when it has one.
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT epoch STREQUAL "")
  file(GLOB_RECURSE all "${work}/files/*")
  execute_process(COMMAND touch -h -d "@${epoch}" ${all} "${work}/hopswap.ico" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "msi.cmake: cannot set the files' times to SOURCE_DATE_EPOCH ${epoch}")
  endif()
endif()

execute_process(COMMAND wixl -a x64 -o hopswap.msi hopswap.wxs WORKING_DIRECTORY "${work}"
  OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS "${work}/hopswap.msi")
  message(FATAL_ERROR "msi.cmake: wixl failed (is the wixl package installed?):\n${log}")
endif()
execute_process(COMMAND /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/msisummary.py"
    "${work}/hopswap.msi" "{${package_code}}" ${epoch}
  OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "msi.cmake: msisummary.py failed:\n${log}")
endif()
file(RENAME "${work}/hopswap.msi" "${OUT}")
file(REMOVE_RECURSE "${work}")
message(STATUS "Hop Swap ${VERSION} installer: ${OUT}")
