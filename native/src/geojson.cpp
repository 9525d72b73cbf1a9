// GeoJSON text read in one pass straight into GEOS geometries, and GEOS
// geometries written back as GeoJSON text. Members that are only passed on
// (properties, id) are checked and kept as text; nothing builds a tree of the
// caller's JSON, and nesting is bounded, so no input can exhaust the stack.
#include <charconv>
#include <cmath>

#include "boundary.h"
#include "geo.h"
#include "platform/utf8.h"

namespace quarvo {
namespace {

// Nesting allowed in members that are passed on or skipped (properties, id,
// bbox, foreign members). Real attributes are flat; deeper input is refused.
constexpr int kMaxValueDepth = 128;
// Arrays of GeoJSON objects around the top, and GeometryCollections inside
// each other.
constexpr int kMaxListNesting = 4;
// The outermost collection is read at nesting 0 and its members at 1, so eight collections may sit
// inside each other and the ninth is refused.
constexpr int kMaxCollectionNesting = 8;

// The order matters: `hasCoordinates` and `isGeometry` test ranges of it. None stays before Point,
// and the types with coordinates stay together before GeometryCollection.
enum class Type { None, Point, MultiPoint, LineString, MultiLineString, Polygon, MultiPolygon, GeometryCollection,
                  Feature, FeatureCollection };

// The match is exact, case included: "point" is refused.
Type typeNamed(std::string_view s) {
  static const std::pair<std::string_view, Type> names[] = {
      {"Point", Type::Point},
      {"MultiPoint", Type::MultiPoint},
      {"LineString", Type::LineString},
      {"MultiLineString", Type::MultiLineString},
      {"Polygon", Type::Polygon},
      {"MultiPolygon", Type::MultiPolygon},
      {"GeometryCollection", Type::GeometryCollection},
      {"Feature", Type::Feature},
      {"FeatureCollection", Type::FeatureCollection}};
  for (const auto& [name, type] : names)
    if (s == name) return type;
  throw InvalidInput("unknown GeoJSON type");
}

bool hasCoordinates(Type t) { return t >= Type::Point && t <= Type::MultiPolygon; }
bool isGeometry(Type t) { return t >= Type::Point && t <= Type::GeometryCollection; }

// The texts passed here are short reasons; `readFeatures` puts its user message in front of them.
[[noreturn]] void fail(const char* what) { throw InvalidInput(what); }

// A piece of the input text, borrowed and not copied, so it is valid only while that text lives.
struct Span {
  const char* begin = nullptr;
  const char* end = nullptr;
  bool absent() const { return begin == nullptr; }
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes one to four bytes by the size of the code point. U+4E2D takes the three-byte branch and
// becomes E4 B8 AD. Surrogates do not get here, since `escape` joins or refuses them.
void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Strict JSON (RFC 8259) lexing over a text: strings must be valid UTF-8 with
// paired surrogate escapes, numbers follow the JSON grammar.
class Cursor {
 public:
  // Keeps pointers into the text, which must outlive the cursor.
  explicit Cursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  void ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool atEnd() const { return p_ == end_; }
  // Answers '\0' at the end, which starts no JSON value, so a cut-off text fails in whichever
  // reader looks next.
  char peek() const { return p_ < end_ ? *p_ : '\0'; }
  bool take(char c) {
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!take(c)) fail("JSON syntax");
  }

  // A string's value; decoded into a scratch buffer only when it holds escapes.
  std::string_view string() {
    // The view returned points into the input or into `scratch_`, which the next string with
    // escapes overwrites. Copy it before reading on if it is still needed.
    expect('"');
    const char* start = p_;
    bool escaped = false;
    for (;;) {
      if (p_ >= end_) fail("unterminated string");
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c == '\\') {
        escaped = true;
        // This first pass only checks. Stepping over the whole escape also keeps an escaped quote
        // from ending the string.
        escape(nullptr);
      } else if (c < 0x20) {
        fail("control character in string");
      } else if (c < 0x80) {
        ++p_;
      } else {
        utf8Sequence();
      }
    }
    // `stop` is the closing quote, and the cursor moves past it.
    const char* stop = p_++;
    if (!escaped) return {start, static_cast<size_t>(stop - start)};
    scratch_.clear();
    const char* resume = p_;
    // The second pass goes over the same, now checked characters to decode them, then the cursor
    // returns to the place after the closing quote.
    for (p_ = start; p_ < stop;) {
      if (*p_ == '\\') {
        escape(&scratch_);
      } else {
        scratch_ += *p_++;
      }
    }
    p_ = resume;
    return scratch_;
  }

  // Checks a number against the JSON grammar and returns its value; values
  // beyond the range of a double are refused.
  double number() {
    const char* start = p_;
    take('-');
    // Nothing may follow a leading zero but a fraction or exponent. For "012" the number ends
    // after the 0, and the caller fails on the "1", where it wants a comma or a closing bracket.
    if (take('0')) {
    } else if (digit()) {
      while (digit()) {
      }
    } else {
      fail("number");
    }
    if (take('.')) {
      if (!digit()) fail("number");
      while (digit()) {
      }
    }
    if (take('e') || take('E')) {
      // Takes at most one sign.
      if (!take('+')) take('-');
      if (!digit()) fail("number");
      while (digit()) {
      }
    }
    double v = 0;
    const auto [ptr, ec] = std::from_chars(start, p_, v);
    // 1e999 fits the grammar, but `from_chars` reports it as out of range.
    if (ec != std::errc() || ptr != p_) fail("number out of range");
    return v;
  }

  // Any JSON value, checked but not kept; containers nest at most
  // kMaxValueDepth deep, walked without recursion.
  Span skip() {
    ws();
    Span span{p_, nullptr};
    // Holds the opening bracket of each container not yet closed, in place of a call stack. For
    // {"a":[1,2]} it grows to '{' and '[' while 1 and 2 are read; then ']' takes the depth back to
    // 1 and '}' to 0, which ends the span.
    char open[kMaxValueDepth];
    int depth = 0;
    for (;;) {
      // One value, or the opening of a container.
      bool closed = true;
      switch (peek()) {
        case '{':
        case '[': {
          if (depth == kMaxValueDepth) fail("JSON nested too deeply");
          const char kind = *p_++;
          open[depth++] = kind;
          ws();
          // An empty container is a finished value at once, so it goes on to the code that looks
          // for what follows a value.
          if (take(kind == '{' ? '}' : ']')) {
            --depth;
          } else {
            // The key and colon are consumed here, so the outer loop starts at a value in objects
            // and arrays alike.
            if (kind == '{') key();
            closed = false;
          }
          break;
        }
        case '"':
          string();
          break;
        case 't':
          literal("true");
          break;
        case 'f':
          literal("false");
          break;
        case 'n':
          literal("null");
          break;
        default:
          number();
      }
      if (!closed) {
        ws();
        continue;
      }
      // After a value: the next element, or the end of containers.
      for (;;) {
        if (depth == 0) {
          span.end = p_;
          return span;
        }
        ws();
        const char kind = open[depth - 1];
        // After a comma the outer loop must find a value. In [1,] it meets ']' instead, which
        // `number` refuses.
        if (take(',')) {
          ws();
          if (kind == '{') key();
          ws();
          break;
        }
        // The closing bracket must match the innermost open one, so [1} fails here. The closed
        // container is then itself a finished value, and the loop looks at what follows it.
        expect(kind == '{' ? '}' : ']');
        --depth;
      }
    }
  }

  // Elements of an array, each read by `each` (which starts at the element).
  template <class Fn>
  void elements(Fn&& each) {
    // `each` must consume exactly one element. After a trailing comma it is called at the ']', so
    // it has to refuse that character itself, as the readers below do.
    expect('[');
    ws();
    if (take(']')) return;
    for (;;) {
      ws();
      each();
      ws();
      if (take(']')) return;
      expect(',');
    }
  }

  // Members of an object: `each(key)` reads the value that follows.
  template <class Fn>
  void members(Fn&& each) {
    expect('{');
    ws();
    if (take('}')) return;
    for (;;) {
      ws();
      // Copied because `string` may return a view of `scratch_`, which reading the value can
      // overwrite.
      const std::string key(string());
      ws();
      expect(':');
      ws();
      each(std::string_view(key));
      ws();
      if (take('}')) return;
      expect(',');
    }
  }

  // Runs `fn` over an earlier checked span of this text.
  template <class Fn>
  void over(Span span, Fn&& fn) {
    // Narrowing `end_` as well keeps `fn` from reading beyond the span. The old place is restored
    // only on a normal return; a throw from `fn` gives up the whole read.
    const char* p = p_;
    const char* end = end_;
    p_ = span.begin;
    end_ = span.end;
    fn();
    p_ = p;
    end_ = end;
  }

 private:
  bool digit() {
    if (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
      ++p_;
      return true;
    }
    return false;
  }

  // Checks a key and its colon without keeping the name, so repeated names inside skipped objects
  // go unnoticed.
  void key() {
    string();
    ws();
    expect(':');
    ws();
  }

  void literal(std::string_view word) {
    // The length is compared first so that the view does not reach past the end of the text.
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) fail("JSON literal");
    p_ += word.size();
  }

  unsigned hex4() {
    if (end_ - p_ < 4) fail("escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hexValue(*p_++);
      if (d < 0) fail("escape");
      v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
  }

  // One escape at p_ (a backslash); appends its character when `out` is given.
  void escape(std::string* out) {
    ++p_;
    if (p_ >= end_) fail("escape");
    const char c = *p_++;
    // The two tables run in parallel: 'n' is at index 5 of `simple`, and index 5 of `meaning` is
    // the line feed.
    static const std::string_view simple = "\"\\/bfnrt";
    static const char meaning[] = "\"\\/\b\f\n\r\t";
    if (const auto at = simple.find(c); at != std::string_view::npos) {
      if (out) *out += meaning[at];
      return;
    }
    if (c != 'u') fail("escape");
    unsigned cp = hex4();
    // A low half is valid only after a high one, where it is read below, so one met here stands
    // alone.
    if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone surrogate");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') fail("lone surrogate");
      p_ += 2;
      const unsigned low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) fail("lone surrogate");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (out) appendUtf8(*out, cp);
  }

  void utf8Sequence() {
    const size_t n = tenurist::platform::utf8_sequence_length(std::string_view(p_, static_cast<size_t>(end_ - p_)), 0);
    if (n == 0) fail("invalid UTF-8");
    p_ += n;
  }

  const char* p_;
  const char* end_;
  std::string scratch_;
};

// The text of a checked span without the blanks between tokens.
std::string compact(Span span) {
  // Relies on the span having passed `skip`: in a checked string a backslash has a character after
  // it, so the extra step below stays inside the span. { "a" : "x y" } becomes {"a":"x y"}, with
  // the blank inside the string kept.
  std::string out;
  out.reserve(static_cast<size_t>(span.end - span.begin));
  bool inString = false;
  for (const char* q = span.begin; q < span.end; ++q) {
    const char c = *q;
    if (inString) {
      out += c;
      // Copies the escaped character along with its backslash, so that \" is not taken for the end
      // of the string.
      if (c == '\\') {
        out += *++q;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      out += c;
      inString = c == '"';
    }
  }
  return out;
}

// What one GeoJSON object holds. A member whose meaning depends on the type
// is read at once when "type" came before it (the usual order) and kept as a
// span to read at the end otherwise.
struct Object {
  Type type = Type::None;
  Span coordinates, geometries, geometry, features, properties, id;
  Geom geom;
  // A separate flag, because a null `geom` can be the answer already read: a Feature whose
  // geometry member is null.
  bool geomRead = false;
  bool featuresRead = false;
};

// Walks the document once and gathers its features in reading order. `node` handles arrays and
// top-level objects; `object` reads the members of one object, and `feature` or `geometry` then
// turns what it holds into a result, going back to a kept span where the type came too late.
// `document` moves the features out, so a reader serves one text.
class GeoJsonReader {
 public:
  GeoJsonReader(const Geos& geos, std::string_view text) : geos_(geos), h_(geos.handle()), in_(text) {}

  std::vector<Feature> document() {
    in_.ws();
    node(0);
    in_.ws();
    // Refuses two objects written one after the other, for instance.
    if (!in_.atEnd()) fail("text after the GeoJSON");
    return std::move(features_);
  }

 private:
  // Which types an object may have where it stands. Checked as soon as its "type" is read.
  enum class Place { Top, FeatureOnly, GeometryOnly };

  void node(int nesting) {
    if (in_.peek() == '[') {
      // The outermost array has nesting 0, so four may enclose an object and a fifth is refused.
      // Their contents end up in one flat list; an empty array adds no feature.
      if (nesting >= kMaxListNesting) fail("nesting");
      in_.elements([&] { node(nesting + 1); });
      return;
    }
    Object o = object(Place::Top, 0);
    if (o.type == Type::FeatureCollection) {
      if (!o.featuresRead) {
        if (o.features.absent()) fail("features");
        in_.over(o.features, [&] { featureList(); });
      }
    } else if (o.type == Type::Feature) {
      features_.push_back(feature(o));
    } else {
      // A bare geometry becomes a feature with empty properties and id.
      Feature f;
      f.geom = geometry(o, 0);
      features_.push_back(std::move(f));
    }
  }

  void featureList() {
    in_.elements([&] {
      // Inside "features" an array is not accepted, unlike around the top.
      if (in_.peek() != '{') fail("feature");
      Object o = object(Place::FeatureOnly, 0);
      features_.push_back(feature(o));
    });
  }

  Feature feature(Object& o) {
    Feature f;
    // A member given as null is kept as the text "null", unlike a missing one, which stays "".
    // FeatureCollectionWriter writes {} for such properties and leaves such an id out.
    if (!o.properties.absent()) f.properties = compact(o.properties);
    if (!o.id.absent()) f.id = compact(o.id);
    if (o.geomRead) {
      f.geom = std::move(o.geom);
    } else if (!o.geometry.absent()) {
      in_.over(o.geometry, [&] { f.geom = geometryMember(); });
    }
    return f;
  }

  // A Feature's geometry member: null, or a geometry object.
  Geom geometryMember() {
    // No other JSON value starts with 'n'; `skip` checks that the whole word is there.
    if (in_.peek() == 'n') {
      in_.skip();
      return nullptr;
    }
    return geometryObject(0);
  }

  Geom geometryObject(int nesting) {
    if (in_.peek() != '{') fail("geometry");
    Object o = object(Place::GeometryOnly, nesting);
    return geometry(o, nesting);
  }

  Geom geometry(Object& o, int nesting) {
    if (!isGeometry(o.type)) fail("geometry type");
    if (o.geomRead) return std::move(o.geom);
    Geom g;
    if (o.type == Type::GeometryCollection) {
      if (o.geometries.absent()) fail("geometries");
      in_.over(o.geometries, [&] { g = collectionMembers(nesting); });
    } else {
      if (o.coordinates.absent()) fail("coordinates");
      in_.over(o.coordinates, [&] { g = coordinates(o.type); });
    }
    return g;
  }

  // Reads the members of the object at the cursor.
  Object object(Place place, int nesting) {
    Object o;
    // One bit for each member that is read or kept. A second one of the same name is refused, as
    // it would replace what the first one gave.
    unsigned seen = 0;
    const auto once = [&](unsigned bit) {
      if (seen & bit) fail("repeated member");
      seen |= bit;
    };
    in_.members([&](std::string_view key) {
      if (key == "type") {
        once(1);
        if (in_.peek() != '"') fail("type");
        o.type = typeNamed(in_.string());
        if ((place == Place::FeatureOnly && o.type != Type::Feature) ||
            (place == Place::GeometryOnly && !isGeometry(o.type)))
          fail("type out of place");
      } else if (key == "coordinates") {
        once(2);
        // For {"coordinates":[1,2],"type":"Point"} the type is still None here, so [1,2] is
        // checked as JSON and kept as a span; `geometry` reads it once the type is known. With
        // "type" first the point is built right here. On a Feature the member is skipped and has
        // no effect.
        if (hasCoordinates(o.type)) {
          o.geom = coordinates(o.type);
          o.geomRead = true;
        } else {
          o.coordinates = in_.skip();
        }
      } else if (key == "geometries") {
        once(4);
        if (o.type == Type::GeometryCollection) {
          o.geom = collectionMembers(nesting);
          o.geomRead = true;
        } else {
          o.geometries = in_.skip();
        }
      } else if (key == "geometry") {
        once(8);
        if (o.type == Type::Feature) {
          o.geom = geometryMember();
          o.geomRead = true;
        } else {
          o.geometry = in_.skip();
        }
      } else if (key == "features") {
        once(16);
        if (o.type == Type::FeatureCollection && place == Place::Top) {
          featureList();
          o.featuresRead = true;
        } else {
          o.features = in_.skip();
        }
      } else if (key == "properties") {
        once(32);
        o.properties = in_.skip();
      } else if (key == "id") {
        once(64);
        o.id = in_.skip();
      } else {
        // Members with other names must still be valid JSON, but are dropped and may repeat.
        in_.skip();
      }
    });
    // Checked after the last member, since "type" may come anywhere in the object.
    if (o.type == Type::None) fail("no type");
    return o;
  }

  Geom collectionMembers(int nesting) {
    if (nesting >= kMaxCollectionNesting) fail("nesting");
    std::vector<Geom> parts;
    in_.elements([&] { parts.push_back(geometryObject(nesting + 1)); });
    return collection(GEOS_GEOMETRYCOLLECTION, parts);
  }

  Geom collection(int type, std::vector<Geom>& parts) {
    // An empty list is valid and gives an empty geometry of the asked type.
    if (parts.empty()) return geos_.own(GEOSGeom_createEmptyCollection_r(h_, type));
    std::vector<GEOSGeometry*> raw;
    // Reserved before the first release, so that no `push_back` can throw while a released part
    // has no owner. The new collection then owns the parts.
    raw.reserve(parts.size());
    for (auto& p : parts) raw.push_back(p.release());
    return geos_.own(GEOSGeom_createCollection_r(h_, type, raw.data(), static_cast<unsigned>(raw.size())));
  }

  // Range and finiteness are checked here rather than left to GEOS: non-finite
  // or absurd coordinates make overlay code loop or assert.
  void position(double& x, double& y) {
    // [120.5,30.2,15] gives x 120.5 and y 30.2, and the 15 is skipped. Fewer than two numbers
    // fail, so a Point with [] as coordinates is refused.
    in_.expect('[');
    in_.ws();
    x = in_.number();
    in_.ws();
    in_.expect(',');
    in_.ws();
    y = in_.number();
    in_.ws();
    while (in_.take(',')) in_.skip(), in_.ws();
    in_.expect(']');
    // The limits themselves are allowed. A pair in latitude/longitude order is caught only when
    // its second number exceeds 90, as in [30.2,120.5].
    if (!std::isfinite(x) || !std::isfinite(y) || x < -180.0 || x > 180.0 || y < -90.0 || y > 90.0)
      fail("coordinate out of range");
  }

  GEOSCoordSequence* sequence() {
    // The buffer holds x and y in turn, so eight numbers make four positions. GEOS copies them,
    // which lets the next sequence reuse the buffer. The caller must hand the returned sequence to
    // GEOS, as nothing here frees it.
    xy_.clear();
    in_.elements([&] {
      double x, y;
      position(x, y);
      xy_.push_back(x);
      xy_.push_back(y);
    });
    GEOSCoordSequence* seq =
        GEOSCoordSeq_copyFromBuffer_r(h_, xy_.data(), static_cast<unsigned>(xy_.size() / 2), 0, 0);
    if (!seq) throw std::runtime_error("coordinate sequence");
    return seq;
  }

  // GEOS takes the sequence, also when it refuses it (an open or too short ring).
  Geom lineString() { return geos_.own(GEOSGeom_createLineString_r(h_, sequence())); }

  Geom polygon() {
    // The first ring is the shell and the others are holes. They stay in smart pointers while
    // later rings are read, so a bad ring frees the earlier ones.
    std::vector<Geom> rings;
    in_.elements([&] { rings.push_back(geos_.own(GEOSGeom_createLinearRing_r(h_, sequence()))); });
    // Must come before the reserve below, where a size of 0 minus 1 would wrap to a huge number.
    if (rings.empty()) return geos_.emptyPolygon();
    std::vector<GEOSGeometry*> holes;
    holes.reserve(rings.size() - 1);
    for (size_t i = 1; i < rings.size(); ++i) holes.push_back(rings[i].release());
    return geos_.own(GEOSGeom_createPolygon_r(h_, rings[0].release(), holes.data(), static_cast<unsigned>(holes.size())));
  }

  Geom coordinates(Type type) {
    std::vector<Geom> parts;
    switch (type) {
      case Type::Point: {
        double x, y;
        position(x, y);
        return geos_.own(GEOSGeom_createPointFromXY_r(h_, x, y));
      }
      case Type::LineString:
        return lineString();
      case Type::Polygon:
        return polygon();
      case Type::MultiPoint:
        in_.elements([&] {
          double x, y;
          position(x, y);
          parts.push_back(geos_.own(GEOSGeom_createPointFromXY_r(h_, x, y)));
        });
        return collection(GEOS_MULTIPOINT, parts);
      case Type::MultiLineString:
        in_.elements([&] { parts.push_back(lineString()); });
        return collection(GEOS_MULTILINESTRING, parts);
      case Type::MultiPolygon:
        in_.elements([&] { parts.push_back(polygon()); });
        return collection(GEOS_MULTIPOLYGON, parts);
      default:
        // Reached only for a type without coordinates, which the callers rule out. `fail` does not
        // return, so the function needs no value here.
        fail("coordinates");
    }
  }

  const Geos& geos_;
  GEOSContextHandle_t h_;
  Cursor in_;
  std::vector<Feature> features_;
  std::vector<double> xy_;
};

// Appends the GeoJSON of a geometry to a text owned by the caller, keeping what is already in it.
// `geometry` writes the object and recurses for collections; `coordinates` writes the nested
// arrays, recursing for the multi types.
class GeoJsonWriter {
 public:
  GeoJsonWriter(GEOSContextHandle_t h, std::string& out) : h_(h), out_(out) {}

  void geometry(const GEOSGeometry* g) {
    const int type = GEOSGeomTypeId_r(h_, g);
    // Indexed by the GEOS type number, so the order is fixed. A linear ring, number 2, is written
    // as a LineString because GeoJSON has no type for rings.
    static const char* const names[] = {"Point",      "LineString",      "LineString",   "Polygon",
                                        "MultiPoint", "MultiLineString", "MultiPolygon", "GeometryCollection"};
    // Guards the table lookup: GEOS answers -1 on an error, and numbers above the collection have
    // no name here.
    if (type < 0 || type > GEOS_GEOMETRYCOLLECTION) throw std::runtime_error("geometry type");
    out_ += "{\"type\":\"";
    out_ += names[type];
    out_ += type == GEOS_GEOMETRYCOLLECTION ? "\",\"geometries\":[" : "\",\"coordinates\":";
    if (type == GEOS_GEOMETRYCOLLECTION) {
      const int n = GEOSGetNumGeometries_r(h_, g);
      for (int i = 0; i < n; ++i) {
        if (i) out_ += ',';
        geometry(GEOSGetGeometryN_r(h_, g, i));
      }
      out_ += ']';
    } else {
      coordinates(g, type);
    }
    out_ += '}';
  }

 private:
  void coordinates(const GEOSGeometry* g, int type) {
    switch (type) {
      case GEOS_POINT:
        // An empty point has no position to write, and without the brackets the member would have
        // no value at all.
        if (GEOSisEmpty_r(h_, g)) {
          out_ += "[]";
        } else {
          positions(GEOSGeom_getCoordSeq_r(h_, g), false);
        }
        return;
      case GEOS_LINESTRING:
      case GEOS_LINEARRING:
        positions(GEOSGeom_getCoordSeq_r(h_, g), true);
        return;
      case GEOS_POLYGON: {
        out_ += '[';
        // An empty polygon becomes [], with no shell inside, which `polygon` reads back as an
        // empty polygon.
        if (!GEOSisEmpty_r(h_, g)) {
          positions(GEOSGeom_getCoordSeq_r(h_, GEOSGetExteriorRing_r(h_, g)), true);
          const int holes = GEOSGetNumInteriorRings_r(h_, g);
          for (int i = 0; i < holes; ++i) {
            out_ += ',';
            positions(GEOSGeom_getCoordSeq_r(h_, GEOSGetInteriorRingN_r(h_, g, i)), true);
          }
        }
        out_ += ']';
        return;
      }
      default: {
        // The multi types: each part writes its own array, so a MultiPolygon gets one level more
        // than a Polygon.
        out_ += '[';
        const int n = GEOSGetNumGeometries_r(h_, g);
        for (int i = 0; i < n; ++i) {
          if (i) out_ += ',';
          const GEOSGeometry* part = GEOSGetGeometryN_r(h_, g, i);
          coordinates(part, GEOSGeomTypeId_r(h_, part));
        }
        out_ += ']';
      }
    }
  }

  // The positions of a sequence, as a list or (for a point) a single one.
  void positions(const GEOSCoordSequence* seq, bool list) {
    unsigned n = 0;
    if (!seq || !GEOSCoordSeq_getSize_r(h_, seq, &n)) throw std::runtime_error("coordinate sequence");
    xy_.resize(2 * static_cast<size_t>(n));
    // The two zeros ask for no Z and no M, so GEOS fills exactly two numbers per position,
    // matching the size set above.
    if (n && !GEOSCoordSeq_copyToBuffer_r(h_, seq, xy_.data(), 0, 0)) throw std::runtime_error("coordinate sequence");
    if (list) out_ += '[';
    for (unsigned i = 0; i < n; ++i) {
      if (i) out_ += ',';
      out_ += '[';
      appendNumber(out_, xy_[2 * i]);
      out_ += ',';
      appendNumber(out_, xy_[2 * i + 1]);
      out_ += ']';
    }
    if (list) out_ += ']';
  }

  GEOSContextHandle_t h_;
  std::string& out_;
  std::vector<double> xy_;
};

}  // namespace

std::vector<Feature> Geos::readFeatures(std::string_view text) const {
  // Counted before parsing, so a text that is refused counts too. `giveBackMemory` adds the
  // result's size at the end of the call: inputs of 1.5 MiB twice and a result of 1 MiB reach its
  // 4 MiB limit.
  callVolume() += text.size();
  try {
    return GeoJsonReader(*this, text).document();
  } catch (const InvalidInput& e) {
    // Only InvalidInput gets the prefix; a GeometryFailure, from a ring GEOS refuses for instance,
    // passes through as it is.
    throw InvalidInput(std::string("GeoJSON 无效：") + e.what());
  }
}

void Geos::writeGeometry(const GEOSGeometry* g, std::string& out) const { GeoJsonWriter(handle_, out).geometry(g); }

std::string Geos::writeGeometry(const GEOSGeometry* g) const {
  std::string out;
  writeGeometry(g, out);
  return out;
}

void appendNumber(std::string& out, double v) {
  // JSON has no text for infinity or NaN.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // The longest shortest-form double, such as -1.7976931348623157e+308, has 24 characters, so the
  // buffer suffices and the error code needs no check.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Looks only at the members of the outer object. Keys are compared after decoding their escapes,
// while the value is returned raw, a string with its quotes. When a key repeats, the last value is
// returned. A text that is not an object gives "", and a malformed object throws InvalidInput.
std::string memberText(std::string_view objectText, std::string_view key) {
  Cursor in(objectText);
  in.ws();
  if (in.peek() != '{') return {};
  std::string found;
  in.members([&](std::string_view k) {
    const Span value = in.skip();
    if (k == key) found.assign(value.begin, value.end);
  });
  return found;
}

}  // namespace quarvo
