# What the library builds on, shared by the main build and the clang fuzz build.
find_package(GEOS 3.10 CONFIG REQUIRED)
find_package(PROJ CONFIG REQUIRED)
find_package(GDAL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(Threads REQUIRED)

set(QUARVO_SOURCE_FILES crypto.cpp files.cpp geo.cpp geojson.cpp geometry_exports.cpp last_error.cpp metric.cpp overlap.cpp
    settings.cpp shapefile.cpp storage.cpp)
list(TRANSFORM QUARVO_SOURCE_FILES PREPEND ${CMAKE_CURRENT_LIST_DIR}/src/ OUTPUT_VARIABLE QUARVO_SOURCES)
# The library checks UTF-8 with the program's one strict check.
get_filename_component(QUARVO_SHARED_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/../lib ABSOLUTE)
list(APPEND QUARVO_SOURCES ${QUARVO_SHARED_INCLUDE}/platform/utf8.cpp)
set(QUARVO_DEPS GEOS::geos_c PROJ::proj GDAL::GDAL OpenSSL::Crypto CURL::libcurl nlohmann_json::nlohmann_json
    Threads::Threads ${CMAKE_DL_LIBS})
