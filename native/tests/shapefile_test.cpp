/*
 * Writes shapefiles with GDAL's C API into temporary folders, runs the library's read, clip, join
 * and merge calls on them, and checks the GeoJSON text that comes back. Most tests describe a file
 * as a ShapeSpec, hand it to writeShapefile and parse the result through readShp. Refusals are
 * checked on the raw return value, an empty string, and in some tests on lastError straight
 * afterwards. The test for incomplete files first proves that an undamaged file reads, then
 * damages a fresh copy for each case. The last test compares GDAL's list of PROJ search paths
 * before and after a folder is added.
 */
#include <gtest/gtest.h>

#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>

#include "quarvo.h"
#include "support.h"

using namespace quarvo_test;
namespace fs = std::filesystem;

namespace {

// One feature to write. Rows are brace-initialised by position, so the member order matters:
// {"林地一号", 12.5, 2030, 12, 31, ...} means area 12.5 and the date 2030-12-31. A point layer takes
// only ring[0].
struct Row {
  std::string name;  // UTF-8, written in the file's encoding
  double area;
  int year, month, day;
  std::vector<std::pair<double, double>> ring;  // closed, in the file's coordinates
};

// Describes one file for writeShapefile. The tests fill it by position, so a new member belongs at
// the end, with a default. languageByte has an effect only when keepCpg is false; left out, it is
// 0.
struct ShapeSpec {
  OGRwkbGeometryType type = wkbPolygon;
  int epsg = 0;        // 0: no .prj
  const char* encoding = "UTF-8";
  bool keepCpg = true;
  std::vector<Row> rows;
  unsigned char languageByte = 0;  // DBF byte 29, written when the .cpg is removed
};

// Five points, counter-clockwise from the lower left corner, with the first one repeated to close
// the ring. square(117.0, 30.0, 0.001) runs to 117.001 east and 30.001 north. The unit is that of
// the file, degrees or metres.
std::vector<std::pair<double, double>> square(double x0, double y0, double d) {
  return {{x0, y0}, {x0 + d, y0}, {x0 + d, y0 + d}, {x0, y0 + d}, {x0, y0}};
}

// Creates the layer, its three fields and one feature per row, then adjusts the side files. It
// returns void because the ASSERT macros need that. A failed ASSERT leaves only this function, so
// the calling test carries on.
void writeShapefile(const fs::path& path, const ShapeSpec& spec) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
  ASSERT_NE(driver, nullptr);
  GDALDatasetH ds = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_NE(ds, nullptr);
  OGRSpatialReferenceH srs = nullptr;
  // With a null reference system GDAL writes no .prj, which is how the tests get a file whose
  // system has to be assumed.
  if (spec.epsg) {
    srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, spec.epsg);
  }
  // options holds a pointer into this string, so it has to stay alive until the layer is created.
  const std::string enc = std::string("ENCODING=") + spec.encoding;
  const char* options[] = {enc.c_str(), nullptr};
  OGRLayerH layer = GDALDatasetCreateLayer(ds, path.stem().c_str(), srs, spec.type, const_cast<char**>(options));
  ASSERT_NE(layer, nullptr);
  // The order in which the fields are created gives them the indexes 0, 1 and 2 that the setters
  // below use. The tests look the values up by these names.
  OGRFieldDefnH name = OGR_Fld_Create("名称", OFTString);
  OGR_Fld_SetWidth(name, 50);
  OGR_L_CreateField(layer, name, TRUE);
  // The layer keeps its own copy of the definition, so this one can be freed right after
  // OGR_L_CreateField.
  OGR_Fld_Destroy(name);
  OGRFieldDefnH areaField = OGR_Fld_Create("MJ", OFTReal);
  OGR_L_CreateField(layer, areaField, TRUE);
  OGR_Fld_Destroy(areaField);
  OGRFieldDefnH date = OGR_Fld_Create("ZZSJ", OFTDate);
  OGR_L_CreateField(layer, date, TRUE);
  OGR_Fld_Destroy(date);
  for (const auto& row : spec.rows) {
    OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    OGR_F_SetFieldString(f, 0, row.name.c_str());
    OGR_F_SetFieldDouble(f, 1, row.area);
    OGR_F_SetFieldDateTime(f, 2, row.year, row.month, row.day, 0, 0, 0, 0);
    OGRGeometryH g;
    // wkbFlatten drops the Z flag, so a point layer with heights would take this branch too.
    if (wkbFlatten(spec.type) == wkbPoint) {
      g = OGR_G_CreateGeometry(spec.type);
      OGR_G_AddPoint(g, row.ring[0].first, row.ring[0].second, 5.0);
    } else {
      g = OGR_G_CreateGeometry(spec.type);
      OGRGeometryH r = OGR_G_CreateGeometry(wkbLinearRing);
      // Each vertex gets a height. A plain polygon layer has it removed on the next line, while a
      // wkbPolygon25D layer keeps it, so the test of three-dimensional input has real Z values to
      // drop.
      for (auto [x, y] : row.ring) OGR_G_AddPoint(r, x, y, 12.5);
      if (spec.type == wkbPolygon) OGR_G_FlattenTo2D(r);
      // The "Directly" calls hand over ownership: the ring goes to the polygon and the polygon to
      // the feature. Destroying the feature frees all three, and freeing g or r as well would be a
      // double free.
      OGR_G_AddGeometryDirectly(g, r);
    }
    OGR_F_SetGeometryDirectly(f, g);
    ASSERT_EQ(OGR_L_CreateFeature(layer, f), OGRERR_NONE);
    OGR_F_Destroy(f);
  }
  // Closing flushes the files to disk. The .cpg and .dbf may be changed only after this, or GDAL
  // could still write over the changes.
  GDALClose(ds);
  if (srs) OSRDestroySpatialReference(srs);
  if (!spec.keepCpg) {
    fs::path cpg = path;
    fs::remove(cpg.replace_extension(".cpg"));
    // Set the DBF language byte as the tool that wrote the file would.
    fs::path dbf = path;
    // Opening for both input and output keeps the existing contents, where output alone would
    // empty the table. replace_extension changes the path object itself, hence the separate copies
    // cpg and dbf.
    std::fstream f(dbf.replace_extension(".dbf"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(29);
    f.put(static_cast<char>(spec.languageByte));
  }
}

// epsg is the system to assume when there is no .prj. A refused file gives an empty string, which
// parse turns into a null json, so the is_object() checks in the tests catch it before any
// indexing.
json readShp(const fs::path& path, int epsg = 4236) { return parse(read_shp(path.c_str(), epsg)); }

// Two parcels of 0.001 degree with a gap between them: the first spans 117.0 to 117.001 east, the
// second 117.002 to 117.003. The overlay test relies on the gap to touch the first without the
// second.
const std::vector<Row> kRows = {
    {"林地一号", 12.5, 2030, 12, 31, square(117.0, 30.0, 0.001)},
    {"东至山脊", 3.25, 2041, 1, 2, square(117.002, 30.0, 0.001)},
};

TEST(ReadShp, DecodesGbkAttributesWithAndWithoutCpg) {
  TempDir dir;
  for (bool keepCpg : {true, false}) {
    const fs::path path = dir.path / (keepCpg ? "with_cpg.shp" : "without_cpg.shp");
    // languageByte is left at 0, so in the round without a .cpg nothing in the file names its
    // encoding and the reader has to work it out from the text.
    writeShapefile(path, {wkbPolygon, 0, "CP936", keepCpg, kRows});
    if (!keepCpg) {
      ASSERT_FALSE(fs::exists(fs::path(path).replace_extension(".cpg")));
    }
    const json result = readShp(path);
    ASSERT_TRUE(result.is_object()) << keepCpg;
    ASSERT_EQ(result["features"].size(), 2u);
    EXPECT_EQ(result["features"][0]["properties"]["名称"], "林地一号") << keepCpg;
    EXPECT_EQ(result["features"][1]["properties"]["名称"], "东至山脊") << keepCpg;
    EXPECT_EQ(result["features"][0]["properties"]["ZZSJ"], "2030-12-31");
    EXPECT_DOUBLE_EQ(result["features"][1]["properties"]["MJ"].get<double>(), 3.25);
    // Compared exactly: coordinates that are already geographic must pass through unchanged,
    // longitude first, with the ring still starting at its first vertex.
    EXPECT_EQ(result["features"][0]["geometry"]["coordinates"][0][0], json({117.0, 30.0}));
  }
}

// Files without .cpg as other tools leave them: the language byte says "ANSI"
// (0x57, the writer's system code page) or nothing, or names GBK (0x4D).
TEST(ReadShp, ChoosesTheAttributeEncodingAsDesktopGisDoes) {
  struct Case {
    const char* name;
    const char* written;
    unsigned char languageByte;
  } cases[] = {{"GBK, ANSI byte", "CP936", 0x57},
               {"UTF-8, no byte", "UTF-8", 0},
               {"UTF-8, ANSI byte", "UTF-8", 0x57},
               {"GBK, GBK byte", "CP936", 0x4D}};
  TempDir dir;
  for (const auto& c : cases) {
    // The loop variable is a reference, so its distance from the start of the array is the case
    // index, giving f0.shp to f3.shp. With a copy the subtraction would be meaningless.
    const fs::path path = dir.path / (std::string("f") + std::to_string(&c - cases) + ".shp");
    const std::vector<Row> rows = {{"林权证", 1, 2024, 1, 2, square(117.0, 30.0, 0.001)},
                                   {"林地一号", 2, 2024, 1, 2, square(117.002, 30.0, 0.001)}};
    // The .prj is written here, so only the encoding is in question. Passing false for keepCpg is
    // what makes writeShapefile store the language byte.
    writeShapefile(path, {wkbPolygon, 4490, c.written, false, rows, c.languageByte});
    const json result = readShp(path);
    ASSERT_TRUE(result.is_object()) << c.name;
    EXPECT_EQ(result["features"][0]["properties"]["名称"], "林权证") << c.name;
    EXPECT_EQ(result["features"][1]["properties"]["名称"], "林地一号") << c.name;
  }
}

// A 0.01-degree square at 117.3E 30.2N in EPSG:4527, CGCS2000 3-degree
// Gauss-Kruger zone 39 (central meridian 117E).
std::vector<std::pair<double, double>> gaussKrugerSquare() {
  OGRSpatialReferenceH gk = OSRNewSpatialReference(nullptr), geo = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(gk, 4527);
  OSRImportFromEPSG(geo, 4490);
  // EPSG defines 4490 latitude first and 4527 northing first. The traditional order makes both
  // take x before y, as square and the shapefile do; without it the values would be swapped.
  OSRSetAxisMappingStrategy(gk, OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(geo, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH ct = OCTNewCoordinateTransformation(geo, gk);
  std::vector<std::pair<double, double>> ring;
  for (auto [x, y] : square(117.3, 30.2, 0.01)) {
    double px = x, py = y;
    // A vertex that fails to transform is left out, so a caller can detect trouble by checking for
    // five points.
    if (OCTTransform(ct, 1, &px, &py, nullptr)) ring.emplace_back(px, py);
  }
  OCTDestroyCoordinateTransformation(ct);
  OSRDestroySpatialReference(gk);
  OSRDestroySpatialReference(geo);
  return ring;
}

// Looks at the first vertex of the first feature's outer ring. The tolerance of 1e-8 degree is
// about a millimetre on the ground, room for rounding on the way through the projection and back.
void expectFirstPosition(const json& result, double lon, double lat) {
  ASSERT_TRUE(result.is_object());
  const auto& first = result["features"][0]["geometry"]["coordinates"][0][0];
  EXPECT_NEAR(first[0].get<double>(), lon, 1e-8);
  EXPECT_NEAR(first[1].get<double>(), lat, 1e-8);
}

TEST(ReadShp, GaussKrugerCgcs2000BecomesCgcs2000LongitudeLatitude) {
  const auto ring = gaussKrugerSquare();
  ASSERT_EQ(ring.size(), 5u);
  // The false easting is 39,500,000 m. At 30.2N, 0.3 degrees east of the central meridian is about
  // 28.9 km, so the first easting is near 39,528,900.
  ASSERT_GT(ring[0].first, 39e6) << "zone number in the false easting";
  TempDir dir;
  const fs::path path = dir.path / "gk.shp";
  writeShapefile(path, {wkbPolygon, 4527, "UTF-8", true, {{"x", 1, 2024, 1, 1, ring}}});
  // readShp passes 4236 here, but the .prj names 4527 and has to win over the assumed system.
  expectFirstPosition(readShp(path), 117.3, 30.2);
}

TEST(ReadShp, AssumedSystemOfAFileWithoutPrj) {
  TempDir dir;
  const fs::path path = dir.path / "gk_noprj.shp";
  writeShapefile(path, {wkbPolygon, 0, "UTF-8", true, {{"x", 1, 2024, 1, 1, gaussKrugerSquare()}}});
  // The same coordinates as in the test above, but now the system comes from the argument alone.
  expectFirstPosition(readShp(path, 4527), 117.3, 30.2);
  // Read as longitude/latitude these are metres far outside the globe: that
  // is refused rather than handed to the map as an outline.
  EXPECT_STREQ(read_shp(path.c_str(), 4236), "");
  EXPECT_STREQ(read_shp(path.c_str(), 4490), "");
}

TEST(ReadShp, PolygonZComesBackTwoDimensional) {
  TempDir dir;
  const fs::path path = dir.path / "z.shp";
  writeShapefile(path, {wkbPolygon25D, 4490, "UTF-8", true, kRows});
  const json result = readShp(path);
  ASSERT_TRUE(result.is_object());
  // A position with a height would have three numbers, so a size of 2 proves that the 12.5 from
  // writeShapefile is gone.
  for (const auto& f : result["features"])
    for (const auto& pos : f["geometry"]["coordinates"][0]) EXPECT_EQ(pos.size(), 2u);
}

TEST(ReadShp, RefusesWhatItCannotRead) {
  TempDir dir;
  const fs::path points = dir.path / "points.shp";
  writeShapefile(points, {wkbPoint, 4490, "UTF-8", true, kRows});
  const fs::path noPrj = dir.path / "noprj.shp";
  writeShapefile(noPrj, {wkbPolygon, 0, "UTF-8", true, kRows});
  const fs::path junk = dir.path / "junk.shp";
  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // anything reads it.
  std::ofstream(junk) << "not a shapefile";
  struct Case {
    const char* name;
    fs::path path;
    int epsg;
  } cases[] = {{"point layer", points, 4236},
               {"missing file", dir.path / "missing.shp", 4236},
               {"not a shapefile", junk, 4236},
               {"unknown EPSG without .prj", noPrj, 999999},
               {"empty path", fs::path(), 4236}};
  // A refusal is an empty string and not a null pointer, which EXPECT_STREQ would tell apart.
  for (const auto& c : cases) EXPECT_STREQ(read_shp(c.path.c_str(), c.epsg), "") << c.name;
  // Without a .prj the assumed geographic system keeps the coordinates.
  const json assumed = readShp(noPrj, 4236);
  ASSERT_TRUE(assumed.is_object());
  EXPECT_EQ(assumed["features"][0]["geometry"]["coordinates"][0][0], json({117.0, 30.0}));
}

// GDAL reads a cut-off file as far as it goes; the user learns what is wrong
// instead of getting some of the parcels.
TEST(ReadShp, SaysWhatIsWrongWithAnIncompleteFile) {
  TempDir dir;
  const std::vector<Row> three = {kRows[0], kRows[1], {"西至沟", 1, 2030, 1, 1, square(117.004, 30.0, 0.001)}};
  const fs::path whole = dir.path / "whole.shp";
  writeShapefile(whole, {wkbPolygon, 4490, "UTF-8", true, three});
  const fs::path two = dir.path / "two.shp";
  writeShapefile(two, {wkbPolygon, 4490, "UTF-8", true, kRows});
  // Shows that the undamaged file reads in full, so a refusal below can only come from the damage
  // done to its copy.
  ASSERT_EQ(readShp(whole)["features"].size(), 3u);

  const auto cut = [](const fs::path& file, uintmax_t bytes) { fs::resize_file(file, fs::file_size(file) - bytes); };
  struct Case {
    const char* name;
    std::function<void(const fs::path& shp)> spoil;
    std::string message;
  };
  // Takes the path by value because replace_extension changes it in place; the caller's path stays
  // as it was.
  const auto part = [](fs::path shp, const char* ext) { return shp.replace_extension(ext); };
  // The sizes are chosen by record length. A five-point polygon takes 136 bytes in the .shp (8 of
  // header, 128 of content), so cutting 40 damages only the third shape, while cutting 150 removes
  // it and 14 bytes of the second. A .dbf row is longer than the 50 bytes of its name field, so
  // cutting 30 spoils just the last one. An .shx entry is 8 bytes, so the index loses one entry.
  const Case cases[] = {
      {"the last shape cut off", [&](const fs::path& shp) { cut(shp, 40); },
       "shapefile 的图形文件（.shp）不完整：第 3 个图形（共 3 个）被截断"},
      {"two shapes cut off", [&](const fs::path& shp) { cut(shp, 150); },
       "shapefile 的图形文件（.shp）不完整：第 2 个图形（共 3 个）被截断"},
      {"the attribute table cut off", [&](const fs::path& shp) { cut(part(shp, ".dbf"), 30); },
       "shapefile 的属性表（.dbf）不完整：表头记有 3 条记录，文件中只有 2 条完整的记录"},
      {"fewer rows than shapes", [&](const fs::path& shp) { fs::copy_file(part(two, ".dbf"), part(shp, ".dbf"), fs::copy_options::overwrite_existing); },
       "shapefile 的属性表（.dbf）有 2 条记录，与图形文件中的 3 个图形对不上"},
      {"the index cut off", [&](const fs::path& shp) { cut(part(shp, ".shx"), 8); },
       "shapefile 的索引文件（.shx）不完整"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new name per case keeps the damage of one from reaching the next.
    const fs::path shp = dir.path / ("spoiled" + std::to_string(n++) + ".shp");
    for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"}) {
      if (fs::exists(part(whole, ext))) fs::copy_file(part(whole, ext), part(shp, ext));
    }
    // Has to follow the copying: the cuts need files to shorten, and the case with fewer rows
    // replaces the .dbf just copied with one of two rows.
    c.spoil(shp);
    EXPECT_STREQ(read_shp(shp.c_str(), 4236), "") << c.name;
    EXPECT_EQ(lastError(), std::make_pair(int32_t{QUARVO_FILE_FAILED}, c.message)) << c.name;
  }
}

// Only the files GDAL opens for a shapefile must be regular files; other
// entries that share its name are not read.
TEST(ReadShp, EntriesBesideItThatItDoesNotReadDoNotMatter) {
  TempDir dir;
  const fs::path shp = dir.path / "parcels.shp";
  writeShapefile(shp, {wkbPolygon, 4490, "UTF-8", true, kRows});
  // Both directories share the file's name, one of them only if case is ignored, but have
  // extensions that a shapefile does not use.
  fs::create_directory(dir.path / "parcels.backup");
  fs::create_directory(dir.path / "Parcels.old");
  EXPECT_EQ(readShp(shp)["features"].size(), 2u) << lastError().second;

  const fs::path other = dir.path / "other.shp";
  writeShapefile(other, {wkbPolygon, 4490, "UTF-8", true, kRows});
  fs::remove(dir.path / "other.prj");
  // A directory now stands where the .prj would be, under an upper-case extension. The read must
  // be refused and not carry on as if the file had no .prj.
  fs::create_directory(dir.path / "other.PRJ");
  EXPECT_STREQ(read_shp(other.c_str(), 4236), "");
  EXPECT_EQ(lastError().first, QUARVO_FILE_FAILED);
  // rfind with position 0 finds the text only at the very start, so this tests a prefix and leaves
  // the rest of the message open.
  EXPECT_EQ(lastError().second.rfind("shapefile 的组成文件不是普通文件：", 0), 0u) << lastError().second;
}

TEST(ReadShp, ReadsAChineseFileName) {
  TempDir dir;
  const fs::path path = dir.path / "林权地块.shp";
  writeShapefile(path, {wkbPolygon, 4490, "UTF-8", true, kRows});
  const json result = readShp(path);
  ASSERT_TRUE(result.is_object());
  EXPECT_EQ(result["features"].size(), 2u);
}

TEST(ShapefileOverlays, ClipJoinAndMerge) {
  TempDir dir;
  const fs::path a = dir.path / "a.shp";
  const fs::path b = dir.path / "b.shp";
  writeShapefile(a, {wkbPolygon, 4490, "UTF-8", true, kRows});
  // This parcel lies 0.01 degree north of the first one in a, so nothing overlaps when the files
  // are merged.
  writeShapefile(b, {wkbPolygon, 4490, "UTF-8", true, {{"乙", 1, 2024, 5, 6, square(117.0, 30.01, 0.001)}}});
  // Covers the left half of the first parcel only.
  const std::string clipper = rect(116.9, 29.9, 117.0005, 30.1).dump();

  const json clipped = parse(clip_shp(a.c_str(), clipper.c_str(), false));
  ASSERT_TRUE(clipped.is_object());
  ASSERT_EQ(clipped["features"].size(), 1u);
  // Half the width times the full height, in square degrees: 0.0005 * 0.001 = 5e-7. The second
  // parcel starts at 117.002, outside the clipper, which is why just one feature is left.
  EXPECT_NEAR(area(clipped["features"][0]["geometry"]), 0.0005 * 0.001, 1e-12);
  EXPECT_EQ(clipped["features"][0]["properties"]["名称"], "林地一号");

  const std::string existing = collection({feature(rect(116.9, 29.9, 117.0005, 30.1), {{"id", "old"}})}).dump();
  const json joined = parse(join_polygon(a.c_str(), "", existing.c_str(), false));
  ASSERT_TRUE(joined.is_object());
  // The existing feature comes first, then the two from the file. The existing one covers the left
  // half of the first parcel, so features[1] keeps only the right half, again 5e-7 square degrees.
  ASSERT_EQ(joined["features"].size(), 3u);
  EXPECT_EQ(joined["features"][0]["properties"]["id"], "old");
  EXPECT_NEAR(area(joined["features"][1]["geometry"]), 0.0005 * 0.001, 1e-12) << "cut clear of the existing parcel";

  const json merged = parse(merge_shp_file(a.c_str(), b.c_str(), "", false, false));
  ASSERT_TRUE(merged.is_object());
  ASSERT_EQ(merged["features"].size(), 3u);
  // The features of the first file come before those of the second, so index 2 is the single
  // parcel of b.
  EXPECT_EQ(merged["features"][2]["properties"]["名称"], "乙");
  // One missing input fails the whole merge; the features of the other file are not returned
  // alone.
  EXPECT_STREQ(merge_shp_file(a.c_str(), (dir.path / "none.shp").c_str(), "", false, false), "");
}

}  // namespace

namespace {

// Copies the list into strings and frees GDAL's own with CSLDestroy, so a snapshot stays valid
// when the paths change later. A null list gives an empty vector.
std::vector<std::string> gdalProjSearchPaths() {
  std::vector<std::string> out;
  char** paths = OSRGetPROJSearchPaths();
  for (char** p = paths; p && *p; ++p) out.emplace_back(*p);
  CSLDestroy(paths);
  return out;
}

TEST(AddProjSearchPath, ComesFirstOnceAndKeepsTheDefaultDatabase) {
  TempDir dir;
  const fs::path extra = dir.path / "proj";
  fs::create_directory(extra);
  // Has to be taken before the first add, since its last entry stands for PROJ's own folder in the
  // order check below.
  const auto before = gdalProjSearchPaths();
  add_proj_search_path(extra.c_str());
  const auto once = gdalProjSearchPaths();
  add_proj_search_path(extra.c_str());
  const auto paths = gdalProjSearchPaths();
  EXPECT_EQ(once, paths) << "adding again changes nothing";
  EXPECT_EQ(std::count(paths.begin(), paths.end(), extra.string()), 1);
  // Added folders come before PROJ's own, which stay at the end of the list.
  const auto at = std::find(paths.begin(), paths.end(), extra.string());
  ASSERT_NE(at, paths.end());
  // back() on an empty vector is undefined, so this has to stop the test before the next line.
  ASSERT_FALSE(before.empty());
  EXPECT_LT(at, std::find(paths.begin(), paths.end(), before.back()));
  // The folder holds no database: coordinate systems still resolve from the
  // default one, for shapefiles and for the metric operations.
  const fs::path path = dir.path / "gk.shp";
  writeShapefile(path, {wkbPolygon, 4527, "UTF-8", true, {{"x", 1, 2024, 1, 1, gaussKrugerSquare()}}});
  expectFirstPosition(readShp(path), 117.3, 30.2);
  const json point = {{"type", "Point"}, {"coordinates", {117.0, 30.0}}};
  EXPECT_FALSE(parse(buffer_round(point.dump().c_str(), 10, 4)).is_null());
}

}  // namespace
