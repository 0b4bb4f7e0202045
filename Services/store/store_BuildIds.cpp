/*
 * Exposes the two ids set at compile time as functions, with 0 for any left undefined.
 */
#include "Services/store/store_Client.h"

#ifndef TARNIS_STORE_APP_ID
#define TARNIS_STORE_APP_ID 0
#endif
#ifndef TARNIS_STORE_BUILD_ID
#define TARNIS_STORE_BUILD_ID 0
#endif

namespace store {

uint32_t build_app_id() { return uint32_t(TARNIS_STORE_APP_ID); }
int32_t build_build_id() { return int32_t(TARNIS_STORE_BUILD_ID); }

} // namespace store
