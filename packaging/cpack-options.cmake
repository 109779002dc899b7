# Read by cpack for each generator it runs (CPACK_PROJECT_CONFIG_FILE).
# The .deb installs under /usr; other archives, the source one included, keep their own layout.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
endif()
