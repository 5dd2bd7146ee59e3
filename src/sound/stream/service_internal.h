// Glue between the parts of the stream service; not for use outside it.
//
// Threads: CurrentNotifyQueue runs on the engine's thread (midiStreamOpen);
// DeliverBufferDone is the call a stream posts, so it runs on the engine's
// thread too.
#pragma once

#include <memory>

#include "sound/stream/midi_stream.h"
#include "sound/stream/notify_queue.h"

namespace midi {

// The queue a stream opened now hands its notifications to: the one set by
// SetNotifyQueue (borrowed), else a queued call to the UseQtEventLoop context
// or, failing that, to the Qt application object. Empty when there is none.
std::shared_ptr<NotifyQueue> CurrentNotifyQueue();

// Marks header done and calls the stream's callback with MOM_DONE, unless the
// stream has been closed since the notification was posted.
// taken: handed back before its events have all played.
void DeliverBufferDone(HMIDISTRM handle, MIDIHDR* header, bool taken);

// Calls the device-lost handler, unless the stream has been closed since.
void DeliverDeviceLost(HMIDISTRM handle);

}  // namespace midi
