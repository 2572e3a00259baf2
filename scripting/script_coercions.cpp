/*
 * Registers with the shared coercion handler the conversions scripts rely on: texts, lists and
 * movies into tracks; texts into frames, text frames and chapters built from that payload; records
 * or missing values into annotations. Most converters wrap what they build in a scripting
 * reference from the matching class description. Only the annotation converter can refuse, by
 * answering nothing.
 */
#include "scripting/script_coercions.h"

#include "platform/basekit/scripting_coercion.h"
#include "scripting/model_annotation.h"
#include "scripting/model_frame.h"
#include "scripting/text_frame.h"
#include "scripting/track_scripting.h"

namespace MVPScriptCoercions {

void registerCoercions()
{
    // A function-local static runs its initializer once, even across threads, so calling
    // registerCoercions again registers nothing a second time.
    static const bool registered = [] {
        auto& handler = HXScriptCoercionHandler::sharedCoercionHandler();
        auto toTrack = [](const HXScriptValue& value) -> std::optional<HXScriptValue> {
            return HXScriptValue(MVPTrackScripting::madeTrack(value));
        };
        // One converter serves all three source kinds, and madeTrack receives the value as it
        // came.
        for (const char* kind : { "string", "list", "movie" })
            handler.registerCoercer(kind, "track", toTrack);
        handler.registerCoercer(
            "string", "frame", [](const HXScriptValue& value) -> std::optional<HXScriptValue> {
                return HXScriptValue(
                    MVPModelFrameScripting::reference(MVPModelFrame::frameWithPayload(value)));
            });
        handler.registerCoercer(
            "string", "textFrame", [](const HXScriptValue& value) -> std::optional<HXScriptValue> {
                std::shared_ptr<MVPModelFrame> frame = MVPTextFrame::textFrameWithPayload(value);
                return HXScriptValue(MVPTextFrameScripting::textFrameClassDescription().reference(frame));
            });
        handler.registerCoercer(
            "string", "chapter", [](const HXScriptValue& value) -> std::optional<HXScriptValue> {
                std::shared_ptr<MVPModelFrame> chapter = MVPModelChapter::chapterWithPayload(value);
                return HXScriptValue(MVPTextFrameScripting::chapterClassDescription().reference(chapter));
            });
        // An annotation from a record of its properties ({name, fullText}, or an annotationId), or from
        // nothing (the properties of a make follow).
        auto toAnnotation = [](const HXScriptValue& value) -> std::optional<HXScriptValue> {
            // A new annotation each time; any property the value does not give keeps what a fresh
            // MVPModelAnnotation has.
            auto a = std::make_shared<MVPModelAnnotation>();
            // Anything but a dictionary, a missing value among them, goes straight to the
            // annotation with no properties set.
            if (value.isPropertyList() && value.propertyList().isDictionary()) {
                const auto& record = value.propertyList();
                // A key that is present but not a text is ignored rather than refused.
                if (record["annotationId"].isString())
                    a->setAnnotationId(record["annotationId"].stringValue());
                if (record["name"].isString())
                    a->setName(record["name"].stringValue());
                // The text as a text (a number as its digits): a value that is none makes no annotation,
                // where it would make one without text, which removes the one of that name.
                if (record.contains("fullText")) {
                    auto text = HXScriptCoercionHandler::sharedCoercionHandler().coerce(
                        HXScriptValue(record["fullText"]), "string");
                    // The result must be a plain string property list: a failed coercion, or one
                    // that yields anything else, refuses the whole record.
                    if (!text || !text->isPropertyList() || !text->propertyList().isString())
                        return std::nullopt;
                    a->_annotationText = text->propertyList().stringValue();
                }
            }
            return HXScriptValue(MVPAnnotationScripting::classDescription().reference(a));
        };
        handler.registerCoercer("record", "annotation", toAnnotation);
        // Both kinds share one lambda and so one set of rules; a missing value never reaches the
        // record branch.
        handler.registerCoercer("missing", "annotation", toAnnotation);
        // The value only gives the static something to hold; the cast below keeps it from counting
        // as unused.
        return true;
    }();
    (void)registered;
}

} // namespace MVPScriptCoercions
