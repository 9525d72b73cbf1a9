// Why the calling thread's last call failed, as the boundary recorded it.
#include "boundary.h"
#include "quarvo.h"

extern "C" const char* last_error(int32_t* pnCode) {
  const quarvo::LastError& last = quarvo::lastError();
  if (pnCode) *pnCode = last.code;
  return last.message.c_str();
}
