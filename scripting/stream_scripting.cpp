/*
 * Defines the "stream" scripting class over MVPModelStream and builds a track's stream list,
 * numbering streams from 1 in the order the movie returns them. Each key reads the held MVStream
 * directly. The specifier climbs through the weak parent to its track's specifier.
 */
#include "scripting/stream_scripting.h"

#include "platform/mvkit/movie.h"
#include "platform/mvkit/stream.h"
#include "platform/mvkit/track.h"
#include "scripting/script_values.h"
#include "scripting/track_scripting.h"

namespace MVPStreamScripting {

using V = HXScriptValue;
using Specifier = HXScriptObjectSpecifier;

const HXScriptClass<MVPModelStream>& classDescription()
{
    static const HXScriptClass<MVPModelStream> cls = [] {
        HXScriptClass<MVPModelStream> c("stream");
        c.get("name", [](MVPModelStream& s) { return V(s._stream->name()); });
        // This is the position from 1 that streamsOf assigned.
        c.get("index", [](MVPModelStream& s) { return V(s._index); });
        c.get("type", [](MVPModelStream& s) { return MVPScriptValues::codeValue(s._stream->mediaType()); });
        c.get("format", [](MVPModelStream& s) {
            return V(s._stream->isVideo() ? s._stream->videoFormatString() : s._stream->audioFormatString());
        });
        // As the stream states it, in bits a second (0 when it states none).
        c.get("dataRate", [](MVPModelStream& s) { return V(s._stream->description().bitRate); });
        // Percent lost over the last second; -1 before anything arrived.
        c.get("packetsLost", [](MVPModelStream& s) {
            int32_t fixed = s._stream->packetsLostPercent();
            // The value is 16.16 fixed point, so 65536 reads as 1.0 and 98304 as 1.5; any negative
            // value reads as -1.
            return V(fixed < 0 ? -1.0 : double(fixed) / 65536.0);
        });
        c.specifier([](MVPModelStream& s) -> std::optional<Specifier> {
            auto track = s._parent.lock();
            auto container = track ? MVPTrackScripting::specifier(*track) : std::nullopt;
            if (!container)
                return std::nullopt;
            // Indexes are stored from 1 but specifiers count from 0, hence the minus one. A track
            // that has gone away or has no specifier gives none.
            return Specifier::index("streams", s._index - 1, std::make_shared<Specifier>(*container));
        });
        return c;
    }();
    return cls;
}

HXScriptValue::List streamsOf(const std::shared_ptr<MVTrack>& track)
{
    HXScriptValue::List list;
    // A null track, or one with no movie, gives an empty list.
    auto movie = track ? track->movie() : nullptr;
    if (!movie)
        return list;
    int64_t index = 1;
    for (const auto& stream : movie->streamsOfTrack(*track))
        list.emplace_back(classDescription().reference(
            std::make_shared<MVPModelStream>(MVPModelStream { track, stream, index++ })));
    return list;
}

} // namespace MVPStreamScripting
