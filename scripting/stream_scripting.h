#pragma once
// MVPStreamScripting: an elementary stream of a streaming track as the scripting object "stream" — what
// it carries (kind, codec, format, stated data rate) and the packets lost over the last second. A track's
// list of streams is made anew when a script asks for it; each stream names itself by position under its
// track ("streams").
#include "platform/basekit/scripting_command.h"

#include <memory>

class MVStream;
class MVTrack;

struct MVPModelStream {
    std::weak_ptr<MVTrack> _parent; // the streaming track that carries it
    std::shared_ptr<MVStream> _stream;
    int64_t _index = 1; // counted from 1, as the track lists them
};

namespace MVPStreamScripting {

const HXScriptClass<MVPModelStream>& classDescription();
// The streams of `track` (none for a track that does not stream).
HXScriptValue::List streamsOf(const std::shared_ptr<MVTrack>& track);

} // namespace MVPStreamScripting
