#pragma once

#include "store/draw_store.h"
#include "store/drawing_lock.h"
#include "store/token_store.h"

namespace zorlith {

// What one database holds for a service: the draws, the clients' tokens and the drawing lock.
// The service opens one and hands each part only the side it uses.
class ServiceStore : public DrawStore, public TokenStore, public DrawingLock {};

} // namespace zorlith
