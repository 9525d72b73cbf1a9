// Files named by the caller. A path may name a FIFO (opening it blocks), a
// device (/dev/zero never ends) or a GDAL virtual file ("/vsicurl/..." reaches
// the network), so the library reads only regular local files and writes only
// over a regular file.
#pragma once

#include <string>
#include <string_view>

namespace quarvo {

// Throws unless the path names a regular local file (links are followed).
void requireRegularFile(std::string_view path);
// A shapefile and every file beside it sharing its name (.dbf, .shx, .prj,
// .cpg, ...), all of which GDAL may open: each must be a regular file.
void requireShapefileSet(std::string_view shp);
// Throws unless the path names a local folder.
void requireFolder(std::string_view path);
// The whole of a regular file of at most maxBytes.
std::string readSmallFile(std::string_view path, size_t maxBytes);
// True when nothing or a regular file is at the path itself (a link, a device,
// a FIFO or a folder there is not a file to replace).
bool replaceableFile(std::string_view path);

}  // namespace quarvo
