// Shapefiles through GDAL/OGR: polygon features in file order with their
// attributes decoded to UTF-8, in longitude/latitude of the file's own
// geographic system (no datum conversion).
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <cpl_error.h>
#include <cpl_string.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "boundary.h"
#include "files.h"
#include "geo.h"
#include "platform/utf8.h"
#include "quarvo.h"

using namespace quarvo;

namespace {

void registerDrivers() {
  static std::once_flag once;
  std::call_once(once, [] { GDALAllRegister(); });
}

// GDAL's error stack is per thread; this keeps its messages off our callers'
// standard error without touching the process-wide handler, and keeps the
// first error message for the failure it leads to.
class GdalErrors {
 public:
  GdalErrors() { CPLPushErrorHandlerEx(keep, this); }
  ~GdalErrors() { CPLPopErrorHandler(); }
  GdalErrors(const GdalErrors&) = delete;
  GdalErrors& operator=(const GdalErrors&) = delete;

  bool any() const { return !first_.empty(); }
  // " (GDAL's message)" when there is one, for the end of a message of ours.
  std::string detail() const { return first_.empty() ? std::string() : "（" + first_ + "）"; }

 private:
  static void CPL_STDCALL keep(CPLErr level, CPLErrorNum, const char* message) {
    if (level < CE_Failure) return;
    auto* self = static_cast<GdalErrors*>(CPLGetErrorHandlerUserData());
    try {
      if (self && self->first_.empty()) self->first_ = message && *message ? message : "GDAL error";
    } catch (...) {
    }
  }
  std::string first_;
};

using nlohmann::json;

// A shapefile feature with its attributes as a JSON object text.
struct ShapeFeature {
  std::string properties;
  Geom geom;
};

bool existsWithExtension(const std::filesystem::path& shp, const char* lower, const char* upper) {
  std::error_code ec;
  auto p = shp;
  if (std::filesystem::exists(p.replace_extension(lower), ec)) return true;
  p = shp;
  return std::filesystem::exists(p.replace_extension(upper), ec);
}

// The part of the shapefile with this extension, in lower or upper case.
std::ifstream openPart(const std::filesystem::path& shp, const char* lower, const char* upper) {
  for (const char* ext : {lower, upper}) {
    auto p = shp;
    std::ifstream in(p.replace_extension(ext), std::ios::binary);
    if (in) return in;
  }
  return {};
}

std::ifstream openDbf(const std::filesystem::path& shp) { return openPart(shp, ".dbf", ".DBF"); }

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint32_t le32(const unsigned char* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

std::streamoff sizeOf(std::ifstream& in) {
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0);
  return size;
}

// GDAL reads a cut-off .shp or .dbf as far as it goes and a .dbf with fewer
// records than shapes without a word, handing over part of the file: the
// parts are measured against each other first, so the user learns what is
// wrong instead of getting some of the parcels.
void requireComplete(const std::filesystem::path& shp) {
  std::ifstream index = openPart(shp, ".shx", ".SHX");
  std::ifstream shapes(shp, std::ios::binary);
  if (!index.is_open() || !shapes.is_open()) return;  // GDAL says what is missing
  const std::streamoff shapeBytes = sizeOf(shapes);
  const std::streamoff indexBytes = sizeOf(index);
  unsigned char record[100];
  // The header gives the file's length in 16-bit words.
  if (!index.read(reinterpret_cast<char*>(record), 100) || indexBytes != std::streamoff{be32(record + 24)} * 2 ||
      (indexBytes - 100) % 8 != 0) {
    throw FileFailure("shapefile 的索引文件（.shx）不完整");
  }
  const auto shapeCount = static_cast<uint64_t>((indexBytes - 100) / 8);
  for (uint64_t i = 0; i < shapeCount && index.read(reinterpret_cast<char*>(record), 8); ++i) {
    // Offsets and lengths count 16-bit words; each shape has an 8-byte header.
    const uint64_t end = uint64_t{be32(record)} * 2 + 8 + uint64_t{be32(record + 4)} * 2;
    if (end > static_cast<uint64_t>(shapeBytes)) {
      throw FileFailure("shapefile 的图形文件（.shp）不完整：第 " + std::to_string(i + 1) + " 个图形（共 " +
                        std::to_string(shapeCount) + " 个）被截断");
    }
  }
  std::ifstream table = openDbf(shp);
  unsigned char header[32];
  if (!table.is_open() || !table.read(reinterpret_cast<char*>(header), sizeof header)) return;
  const uint64_t rows = le32(header + 4);
  const uint64_t headerBytes = le16(header + 8), rowBytes = le16(header + 10);
  const auto tableBytes = static_cast<uint64_t>(sizeOf(table));
  if (rowBytes > 0 && tableBytes < headerBytes + rows * rowBytes) {
    const uint64_t whole = tableBytes > headerBytes ? (tableBytes - headerBytes) / rowBytes : 0;
    throw FileFailure("shapefile 的属性表（.dbf）不完整：表头记有 " + std::to_string(rows) + " 条记录，文件中只有 " +
                      std::to_string(whole) + " 条完整的记录");
  }
  if (rows != shapeCount) {
    throw FileFailure("shapefile 的属性表（.dbf）有 " + std::to_string(rows) + " 条记录，与图形文件中的 " +
                      std::to_string(shapeCount) + " 个图形对不上");
  }
}

// The code page that byte 29 of a DBF header (its language driver id) names.
// 0 names none, and 0x57 ("ANSI") only the writer's system code page.
const char* codePageOfLanguageId(unsigned char id) {
  static const std::pair<unsigned char, const char*> pages[] = {
      {0x01, "CP437"},  {0x02, "CP850"},  {0x03, "CP1252"}, {0x13, "CP932"},  {0x4D, "CP936"},
      {0x4E, "CP949"},  {0x4F, "CP950"},  {0x58, "CP1252"}, {0x59, "CP1252"}, {0x64, "CP852"},
      {0x65, "CP866"},  {0x78, "CP950"},  {0x79, "CP949"},  {0x7A, "CP936"},  {0x7B, "CP932"},
      {0x7C, "CP874"},  {0xC8, "CP1250"}, {0xC9, "CP1251"}, {0xCA, "CP1254"}, {0xCB, "CP1253"},
      {0xCC, "CP1257"}};
  for (const auto& [lid, page] : pages)
    if (lid == id) return page;
  return nullptr;
}

// True when the field names and every text field of the DBF are strict UTF-8.
// A multi-byte character cut off by the field's width is not held against it.
bool dbfTextIsUtf8(const std::filesystem::path& shp) {
  std::ifstream in = openDbf(shp);
  unsigned char header[32];
  if (!in || !in.read(reinterpret_cast<char*>(header), sizeof header)) return true;
  const size_t headerLength = le16(header + 8), recordLength = le16(header + 10);
  struct Field {
    size_t offset, length;
  };
  std::vector<Field> texts;
  size_t offset = 1;  // the deletion flag
  unsigned char fd[32];
  for (size_t at = 32; at + 32 <= headerLength && in.read(reinterpret_cast<char*>(fd), 1) && fd[0] != 0x0D; at += 32) {
    if (!in.read(reinterpret_cast<char*>(fd) + 1, 31)) return true;
    const char* name = reinterpret_cast<const char*>(fd);
    if (!tenurist::platform::is_valid_utf8(std::string_view(name, strnlen(name, 11)))) return false;
    if (fd[11] == 'C') texts.push_back({offset, fd[16]});
    offset += fd[16];
  }
  if (texts.empty() || recordLength == 0) return true;
  in.seekg(static_cast<std::streamoff>(headerLength));
  std::string record(recordLength, '\0');
  while (in.read(record.data(), static_cast<std::streamsize>(recordLength))) {
    for (const auto& f : texts) {
      if (f.offset + f.length > recordLength) return true;
      std::string_view value(record.data() + f.offset, f.length);
      const size_t end = value.find_last_not_of(" \0");
      value = value.substr(0, end == std::string_view::npos ? 0 : end + 1);
      if (tenurist::platform::is_valid_utf8(value)) continue;
      if (value.size() < f.length) return false;
      // Filled to the width: allow an incomplete last character.
      size_t cut = value.size();
      while (cut > 0 && value.size() - cut < 3 && (static_cast<unsigned char>(value[cut - 1]) & 0xC0) == 0x80) --cut;
      if (cut == 0 || !tenurist::platform::is_valid_utf8(value.substr(0, cut - 1))) return false;
    }
  }
  return true;
}

// The attribute encoding as desktop GIS tools choose it: a language byte that
// names a code page, then a .cpg (which GDAL reads itself: ""), then UTF-8
// when every text is valid UTF-8, else GBK, as Chinese files are as a rule.
std::string attributeEncoding(const std::filesystem::path& shp) {
  std::ifstream in = openDbf(shp);
  unsigned char header[32] = {};
  if (in && in.read(reinterpret_cast<char*>(header), sizeof header))
    if (const char* page = codePageOfLanguageId(header[29])) return page;
  if (existsWithExtension(shp, ".cpg", ".CPG")) return {};
  return dbfTextIsUtf8(shp) ? "UTF-8" : "CP936";
}

json fieldValue(OGRFeatureH f, int i, OGRFieldType type) {
  if (!OGR_F_IsFieldSetAndNotNull(f, i)) return nullptr;
  switch (type) {
    case OFTInteger:
      return OGR_F_GetFieldAsInteger(f, i);
    case OFTInteger64:
      return static_cast<long long>(OGR_F_GetFieldAsInteger64(f, i));
    case OFTReal: {
      const double v = OGR_F_GetFieldAsDouble(f, i);
      return std::isfinite(v) ? json(v) : json(nullptr);
    }
    case OFTDate:
    case OFTDateTime: {
      int y, m, d, hh, mm, tz;
      float ss;
      if (!OGR_F_GetFieldAsDateTimeEx(f, i, &y, &m, &d, &hh, &mm, &ss, &tz)) return nullptr;
      char text[32];
      if (type == OFTDate)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
      else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, hh, mm, static_cast<int>(ss));
      return text;
    }
    default:
      return OGR_F_GetFieldAsString(f, i);
  }
}

using SrsPtr = std::unique_ptr<void, void (*)(OGRSpatialReferenceH)>;

// Reads every polygonal feature of the first layer. An empty path, a file GDAL
// cannot open, a layer without a usable coordinate system or one that is not
// polygonal is refused.
std::vector<ShapeFeature> readShapefile(const Geos& geos, std::string_view pathText, int epsg) {
  requireShapefileSet(pathText);
  registerDrivers();
  GdalErrors errors;
  const std::string path(pathText);
  const std::filesystem::path shp(path);
  requireComplete(shp);

  // The encoding is an open option of this dataset, not a process-wide setting.
  CPLStringList options;
  if (const std::string encoding = attributeEncoding(shp); !encoding.empty())
    options.AddString(("ENCODING=" + encoding).c_str());
  const char* drivers[] = {"ESRI Shapefile", nullptr};
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, options.List(), nullptr);
  if (!ds) throw FileFailure("无法作为 shapefile 打开" + errors.detail());
  std::unique_ptr<void, void (*)(GDALDatasetH)> dsOwner(ds, [](GDALDatasetH h) { GDALClose(h); });
  OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
  if (!layer) throw InvalidInput("shapefile 中没有图层");
  const auto layerType = wkbFlatten(OGR_L_GetGeomType(layer));
  if (layerType != wkbPolygon && layerType != wkbMultiPolygon && layerType != wkbUnknown)
    throw InvalidInput("shapefile 中的图形不是多边形");

  SrsPtr source(nullptr, OSRDestroySpatialReference);
  if (OGRSpatialReferenceH s = OGR_L_GetSpatialRef(layer)) {
    source.reset(OSRClone(s));
  } else {
    source.reset(OSRNewSpatialReference(nullptr));
    if (OSRImportFromEPSG(source.get(), epsg) != OGRERR_NONE) {
      throw InvalidInput("文件没有 .prj，而坐标系代码 EPSG:" + std::to_string(epsg) + " 无法识别");
    }
  }
  SrsPtr target(nullptr, OSRDestroySpatialReference);
  std::unique_ptr<void, void (*)(OGRCoordinateTransformationH)> transform(nullptr, OCTDestroyCoordinateTransformation);
  if (OSRIsProjected(source.get())) {
    // Same datum, geographic: Gauss-Kruger CGCS2000 becomes CGCS2000 lon/lat.
    target.reset(OSRCloneGeogCS(source.get()));
    if (!target) throw InvalidInput("shapefile 的投影坐标系没有对应的经纬度坐标系");
    OSRSetAxisMappingStrategy(source.get(), OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(target.get(), OAMS_TRADITIONAL_GIS_ORDER);
    transform.reset(OCTNewCoordinateTransformation(source.get(), target.get()));
    if (!transform) throw InvalidInput("无法把 shapefile 的投影坐标换算为经纬度" + errors.detail());
  } else if (!OSRIsGeographic(source.get())) {
    throw InvalidInput("shapefile 的坐标系既不是经纬度坐标系也不是投影坐标系");
  }

  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
  const int fieldCount = OGR_FD_GetFieldCount(defn);
  std::vector<std::pair<std::string, OGRFieldType>> fields;
  for (int i = 0; i < fieldCount; ++i) {
    OGRFieldDefnH fd = OGR_FD_GetFieldDefn(defn, i);
    fields.emplace_back(OGR_Fld_GetNameRef(fd), OGR_Fld_GetType(fd));
  }

  GEOSWKBReader* wkbReader = GEOSWKBReader_create_r(geos.handle());
  std::unique_ptr<GEOSWKBReader, std::function<void(GEOSWKBReader*)>> readerOwner(
      wkbReader, [&](GEOSWKBReader* r) { GEOSWKBReader_destroy_r(geos.handle(), r); });
  std::vector<ShapeFeature> out;
  OGR_L_ResetReading(layer);
  while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
    std::unique_ptr<void, void (*)(OGRFeatureH)> fOwner(f, OGR_F_Destroy);
    OGRGeometryH g = OGR_F_GetGeometryRef(f);
    if (!g) continue;
    const auto t = wkbFlatten(OGR_G_GetGeometryType(g));
    if (t != wkbPolygon && t != wkbMultiPolygon) continue;
    OGR_G_FlattenTo2D(g);
    if (transform && OGR_G_Transform(g, transform.get()) != OGRERR_NONE) {
      throw InvalidInput("无法把 shapefile 的投影坐标换算为经纬度" + errors.detail());
    }
    // Projected coordinates read under an assumed geographic system (a file
    // without .prj) would reach the map as outlines far off the globe.
    OGREnvelope box;
    OGR_G_GetEnvelope(g, &box);
    if (!(box.MinX >= -180.0 && box.MaxX <= 180.0 && box.MinY >= -90.0 && box.MaxY <= 90.0))
      throw InvalidInput("shapefile 的坐标不是经纬度：没有 .prj 文件的 shapefile 须用经纬度坐标");
    std::vector<unsigned char> wkb(OGR_G_WkbSize(g));
    if (OGR_G_ExportToWkb(g, wkbNDR, wkb.data()) != OGRERR_NONE) continue;
    ShapeFeature sf;
    sf.geom = geos.own(GEOSWKBReader_read_r(geos.handle(), wkbReader, wkb.data(), wkb.size()));
    json properties = json::object();
    for (int i = 0; i < fieldCount; ++i) properties[fields[i].first] = fieldValue(f, i, fields[i].second);
    sf.properties = properties.dump(-1, ' ', false, json::error_handler_t::replace);
    out.push_back(std::move(sf));
  }
  if (errors.any()) throw FileFailure("shapefile 无法完整读取" + errors.detail());
  return out;
}

Geom optionalUnion(const Geos& geos, std::string_view text) {
  if (text.empty()) return nullptr;
  return geos.polygonalUnion(geos.readFeatures(text));
}

// Polygonal geometry of a shapefile feature ready for overlays: invalid ones
// are repaired when asked to, otherwise left out (null).
Geom usable(const Geos& geos, const GEOSGeometry* g, bool fixInvalid) {
  if (GEOSisValid_r(geos.handle(), g) != 1 && !fixInvalid) return nullptr;
  Geom p = geos.polygonal(g);
  return geos.isEmpty(p.get()) ? nullptr : std::move(p);
}

Geom clipTo(const Geos& geos, Geom g, const GEOSGeometry* clipper) {
  if (!g || !clipper) return g;
  if (GEOSIntersects_r(geos.handle(), g.get(), clipper) != 1) return nullptr;
  Geom cut = geos.polygonal(geos.own(GEOSIntersection_r(geos.handle(), g.get(), clipper)).get());
  return geos.isEmpty(cut.get()) ? nullptr : std::move(cut);
}

void addFeature(const Geos& geos, FeatureCollectionWriter& out, std::string_view props, const GEOSGeometry* g, bool split) {
  if (!split) {
    out.add(props, g);
    return;
  }
  for (const auto& part : geos.partsLargestFirst(g)) out.add(props, part.get());
}

constexpr int kDefaultAssumedEpsg = 4236;

}  // namespace

// Polygon features of the shapefile in file order with their attributes; nEpsg
// is the coordinate system assumed when the file has no .prj. Coordinates that
// do not come out as longitude/latitude (a projected file without .prj read
// under a geographic code) answer "".
extern "C" const char* read_shp(const char* szFilePath, int32_t nEpsg) {
  return guardText([&] {
    Geos geos;
    FeatureCollectionWriter out(geos);
    for (const auto& f : readShapefile(geos, arg(szFilePath), nEpsg)) out.add(f.properties, f.geom.get());
    return out.finish();
  });
}

// The shapefile's features cut to the clip polygon, with their attributes;
// features outside it are left out, invalid ones repaired only with bFixInvalid.
extern "C" const char* clip_shp(const char* szShpFile, const char* szClipPolygon, bool bFixInvalid) {
  return guardText([&] {
    Geos geos;
    Geom clipper = optionalUnion(geos, arg(szClipPolygon));
    if (!clipper || geos.isEmpty(clipper.get())) return std::string();
    FeatureCollectionWriter out(geos);
    for (const auto& f : readShapefile(geos, arg(szShpFile), kDefaultAssumedEpsg)) {
      Geom g = clipTo(geos, usable(geos, f.geom.get(), bFixInvalid), clipper.get());
      if (g) addFeature(geos, out, f.properties, g.get(), false);
    }
    return out.finish();
  });
}

// The existing parcels unchanged, followed by the shapefile's parcels cut to
// szClipper (when given) and with the existing parcels cut out of them, so the
// joined set has no overlaps.
extern "C" const char* join_polygon(const char* szFilePath, const char* szClipper, const char* szExistsPolygon,
                                    bool bFixInvalid) {
  return guardText([&] {
    Geos geos;
    Geom clipper = optionalUnion(geos, arg(szClipper));
    if (clipper && geos.isEmpty(clipper.get())) return std::string();
    std::vector<Feature> existing;
    if (!arg(szExistsPolygon).empty()) existing = geos.readFeatures(arg(szExistsPolygon));
    Geom taken = geos.polygonalUnion(existing);
    FeatureCollectionWriter out(geos);
    for (const auto& e : existing)
      if (e.geom) out.add(e.properties, e.id, e.geom.get());
    for (const auto& f : readShapefile(geos, arg(szFilePath), kDefaultAssumedEpsg)) {
      Geom g = clipTo(geos, usable(geos, f.geom.get(), bFixInvalid), clipper.get());
      if (!g) continue;
      if (!geos.isEmpty(taken.get())) g = geos.polygonal(geos.own(GEOSDifference_r(geos.handle(), g.get(), taken.get())).get());
      if (!geos.isEmpty(g.get())) addFeature(geos, out, f.properties, geos.orderedPolygonal(g.get()).get(), false);
    }
    return out.finish();
  });
}

// The features of both shapefiles, the source file's first, each cut to
// szClipper when one is given; bSplitMultiPolygon turns every MultiPolygon
// into one feature per part.
extern "C" const char* merge_shp_file(const char* szSrcFile, const char* szMergeFile, const char* szClipper,
                                      bool bFixInvalid, bool bSplitMultiPolygon) {
  return guardText([&] {
    Geos geos;
    Geom clipper = optionalUnion(geos, arg(szClipper));
    if (clipper && geos.isEmpty(clipper.get())) return std::string();
    FeatureCollectionWriter out(geos);
    for (auto path : {arg(szSrcFile), arg(szMergeFile)}) {
      for (const auto& f : readShapefile(geos, path, kDefaultAssumedEpsg)) {
        Geom g = clipTo(geos, usable(geos, f.geom.get(), bFixInvalid), clipper.get());
        if (g) addFeature(geos, out, f.properties, g.get(), bSplitMultiPolygon);
      }
    }
    return out.finish();
  });
}
