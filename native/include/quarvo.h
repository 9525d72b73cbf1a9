/* Our native geometry, shapefile, object-storage and encryption library.
 *
 * Every function takes NUL-terminated UTF-8 strings (a null pointer counts as
 * ""), never throws, and may be called from several threads at once. A string
 * result is never null; it lives in a buffer owned by the calling thread and
 * stays valid until that thread's next call into this library, so callers copy
 * it and never free it. Geometry results are GeoJSON FeatureCollection texts in
 * longitude/latitude; "" means an invalid shape or an empty result.
 *
 * A call that fails answers "", false or nothing, and keeps why for
 * last_error(), per thread: its code below and a message for the user. Every
 * function but last_error() first clears it, so after a call answered "" or
 * false, QUARVO_OK means that was the answer, not a failure. */
#ifndef QUARVO_H
#define QUARVO_H

#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
#define QUARVO_API __declspec(dllexport)
#else
#define QUARVO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
  QUARVO_OK = 0,
  QUARVO_INVALID_INPUT = 1,    /* an argument the function cannot take */
  QUARVO_GEOMETRY_FAILED = 2,  /* the geometry engine could not compute the result */
  QUARVO_FILE_FAILED = 3,      /* a file could not be read or written */
  QUARVO_STORAGE_FAILED = 4,   /* object storage was not reached or refused the request */
  QUARVO_NOT_CONFIGURED = 5,   /* a setting the function needs is missing */
  QUARVO_INTERNAL = 6          /* anything else */
};

QUARVO_API const char* read_shp(const char* szFilePath, int32_t nEpsg);
QUARVO_API const char* line_split_polygon(const char* szSplitLine, const char* szMultiPolygon);
QUARVO_API const char* line_split_polygon_with_attributes(const char* szSplitLine, const char* szMultiPolygon);
QUARVO_API const char* merge_polygon(const char* szPolygon1, const char* szPolygon2, double dTolerance);
QUARVO_API const char* merge_multi_polygon(const char* szPolygon1, double dTolerance);
QUARVO_API const char* clip_shp(const char* szShpFile, const char* szClipPolygon, bool bFixInvalid);
QUARVO_API const char* buffer_square(const char* szGeometry, double dDistance);
QUARVO_API const char* buffer_round(const char* szGeometry, double dDistance, int32_t nQuadSegs);
QUARVO_API const char* polygon_hole(const char* szPolygon1, const char* szPolygon2);
QUARVO_API const char* polygon_hole_line_square(const char* szPolygon, const char* szLine, int32_t width);
QUARVO_API const char* polygon_hole_line_round(const char* szPolygon, const char* szLine, int32_t width,
                                               int32_t nQuadSegs);
QUARVO_API const char* polygon_hole_with_attributes(const char* szBeHoled, const char* szHoler);
QUARVO_API const char* join_polygon(const char* szFilePath, const char* szClipper, const char* szExistsPolygon,
                                    bool bFixInvalid);
QUARVO_API const char* merge_shp_file(const char* szSrcFile, const char* szMergeFile, const char* szClipper,
                                      bool bFixInvalid, bool bSplitMultiPolygon);
QUARVO_API const char* intersection(const char* szGeometry1, const char* szGeometry2);
QUARVO_API const char* fill_hold_around(const char* szGeometry, double dTolerance);
QUARVO_API const char* check_and_fix_overlapped(const char* szGeometries, bool bFix, double dFixAreaThreshold);
QUARVO_API const char* check_and_fix_blank(const char* szGeometries, bool bFix, double dFixAreaThreshold,
                                           double dTolerance);
QUARVO_API const char* pub_encrypt(const char* szData, const char* szPubkeyFile);
QUARVO_API void add_proj_search_path(const char* szPath);
QUARVO_API bool upload_file(const char* szObjectName, const char* szFileContent);
QUARVO_API bool download_file(const char* szObjectName, const char* szFilePath);
QUARVO_API bool delete_file(const char* szObjectName);
QUARVO_API const char* difference(const char* szGeometry1, const char* szGeometry2);
QUARVO_API bool is_valid(const char* szGeometry);

/* The message of the calling thread's last failure, "" after a success, with
 * its code in *pnCode when pnCode is not null. The text lives in a buffer of
 * its own, valid until the thread's next call into this library. */
QUARVO_API const char* last_error(int32_t* pnCode);

#ifdef __cplusplus
}
#endif

#endif
