# Read by cpack as it runs. The package's file times come from
# SOURCE_DATE_EPOCH: the one given to cpack, or else the one the build was
# configured with (see CMakeLists.txt), never the clock.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_RANGESTATS_SOURCE_DATE_EPOCH}")
endif()
