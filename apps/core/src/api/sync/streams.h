// The tasks of the three event streams. Each owns one receiver and the sink, never the
// session, so an open stream never holds a session up; each ends when its channel closes
// (the session ended) or when the client stops listening, and its sink then posts the
// end-of-stream frame.
#pragma once

#include <asio/awaitable.hpp>

#include <optional>

#include "api/stream_sink.h"
#include "foundation/crdt/document_handle.h"
#include "foundation/sync/beacon.h"
#include "foundation/sync/engine/handle.h"
#include "runtime/watch.h"

namespace core_api::streams {

// The status now, then one item per change seen.
asio::awaitable<void> sync_status(runtime::watch::Receiver<foundation::sync::SyncStatus> receiver, Sink sink);
// The beacon now (or none), then one item per change (a beacon sent again unchanged is none).
asio::awaitable<void> sync_beacon(runtime::watch::Receiver<std::optional<foundation::sync::Beacon>> receiver,
                                  Sink sink);
// The name of each document a peer changed; "*" once for each time the receiver fell behind.
asio::awaitable<void> remote_changes(foundation::crdt::ChangeReceiver receiver, Sink sink);

}  // namespace core_api::streams
