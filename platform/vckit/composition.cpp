#include "platform/vckit/composition.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Wraps a phrase into a sentence: "has no valid size" becomes "The composition has no valid size."
HXError readError(const std::string& text)
{
    return HXError::withDescription(
        VCCompositionErrorDomain, VCCompositionReadError, "The composition " + text + ".");
}

// Rejects NaN and infinities as well as non-numbers, so later arithmetic and cairo calls only ever
// see finite values.
bool finiteNumber(const HXPropertyList& v)
{
    return v.isNumber() && std::isfinite(v.realValue());
}

// [a, b, ...] of `count` finite numbers.
std::optional<std::vector<double>> numbers(const HXPropertyList& v, size_t minCount, size_t maxCount)
{
    // The count must lie between minCount and maxCount inclusive, and a single non-finite item
    // rejects the whole array.
    if (!v.isArray() || v.count() < minCount || v.count() > maxCount)
        return std::nullopt;
    std::vector<double> out;
    for (const auto& item : v.arrayValue()) {
        if (!finiteNumber(item))
            return std::nullopt;
        out.push_back(item.realValue());
    }
    return out;
}

std::optional<HXColor> colorFrom(const HXPropertyList& v)
{
    // Takes three or four components, each in 0...1, with alpha defaulting to 1: [1, 0, 0] gives
    // opaque red, while [1, 0, 0, 2] is rejected outright rather than clamped.
    auto c = numbers(v, 3, 4);
    if (!c)
        return std::nullopt;
    for (double x : *c)
        if (x < 0 || x > 1)
            return std::nullopt;
    return HXColor::colorWithCalibratedRed((*c)[0], (*c)[1], (*c)[2], c->size() == 4 ? (*c)[3] : 1);
}

// On failure sets `problem` for the caller's error message and returns nothing.
std::optional<VCAnimation> animationFrom(const HXPropertyList& v, std::string& problem)
{
    static const std::pair<const char*, VCAnimation::Property> properties[]
        = { { "opacity", VCAnimation::Property::Opacity }, { "x", VCAnimation::Property::X },
              { "y", VCAnimation::Property::Y }, { "rotation", VCAnimation::Property::Rotation },
              { "scale", VCAnimation::Property::Scale } };
    if (!v.isDictionary()) {
        problem = "has an animation that is not a dictionary";
        return std::nullopt;
    }
    VCAnimation a;
    // The property name must match one of the five entries exactly; a missing or non-string
    // "property" also matches none.
    auto it = std::find_if(std::begin(properties), std::end(properties),
        [&](const auto& p) { return v["property"].isString() && v["property"].stringValue() == p.first; });
    if (it == std::end(properties)) {
        problem = "animates an unknown property";
        return std::nullopt;
    }
    a.property = it->second;
    // A positive duration is required because valueAtTime divides by it; "begin" may be absent
    // (then 0) but not malformed.
    if (!finiteNumber(v["from"]) || !finiteNumber(v["to"]) || !finiteNumber(v["duration"])
        || v["duration"].realValue() <= 0 || (v.contains("begin") && !finiteNumber(v["begin"]))) {
        problem = "has an animation without a valid range or duration";
        return std::nullopt;
    }
    a.from = v["from"].realValue();
    a.to = v["to"].realValue();
    a.duration = v["duration"].realValue();
    a.begin = v.contains("begin") ? v["begin"].realValue() : 0;
    // The two flags are true only when present as a boolean true; any other value silently means
    // false.
    a.repeats = v["repeats"].isBoolean() && v["repeats"].boolValue();
    a.autoreverses = v["autoreverses"].isBoolean() && v["autoreverses"].boolValue();
    return a;
}

// Builds one layer, or sets `problem` and returns nothing. Frame defaults to the whole canvas, and
// opacity to the layer's default.
std::optional<VCLayer> layerFrom(
    const HXPropertyList& v, HXSize canvas, const std::string& baseFolder, std::string& problem)
{
    if (!v.isDictionary() || !v["type"].isString()) {
        problem = "has a layer without a type";
        return std::nullopt;
    }
    VCLayer layer;
    const std::string type = v["type"].stringValue();
    if (type == "color")
        layer.type = VCLayer::Type::Color;
    else if (type == "gradient")
        layer.type = VCLayer::Type::Gradient;
    else if (type == "text")
        layer.type = VCLayer::Type::Text;
    else if (type == "image")
        layer.type = VCLayer::Type::Image;
    else {
        problem = "has a layer of unknown type \"" + type + "\"";
        return std::nullopt;
    }
    layer.frame = { {}, canvas };
    if (v.contains("frame")) {
        auto f = numbers(v["frame"], 4, 4);
        // Width and height may not be negative, but the origin may lie anywhere, even off the
        // canvas.
        if (!f || (*f)[2] < 0 || (*f)[3] < 0) {
            problem = "has a layer with a bad frame";
            return std::nullopt;
        }
        layer.frame = HXMakeRect((*f)[0], (*f)[1], (*f)[2], (*f)[3]);
    }
    if (v.contains("opacity")) {
        if (!finiteNumber(v["opacity"])) {
            problem = "has a layer with a bad opacity";
            return std::nullopt;
        }
        // An out-of-range opacity is clamped rather than rejected: 1.5 becomes 1.
        layer.opacity = std::clamp(v["opacity"].realValue(), 0.0, 1.0);
    }
    switch (layer.type) {
    case VCLayer::Type::Color:
    case VCLayer::Type::Text: {
        auto c = colorFrom(v["color"]);
        if (!c) {
            problem = "has a layer without a valid colour";
            return std::nullopt;
        }
        layer.color = *c;
        if (layer.type == VCLayer::Type::Text) {
            if (!v["text"].isString()) {
                problem = "has a text layer without text";
                return std::nullopt;
            }
            layer.text = v["text"].stringValue();
            if (v["fontName"].isString())
                layer.fontName = v["fontName"].stringValue();
            // The font size must lie in (0, 1000]; when absent the layer keeps its default.
            if (v.contains("fontSize")) {
                if (!finiteNumber(v["fontSize"]) || v["fontSize"].realValue() <= 0
                    || v["fontSize"].realValue() > 1000) {
                    problem = "has a text layer with a bad font size";
                    return std::nullopt;
                }
                layer.fontSize = v["fontSize"].realValue();
            }
        }
        break;
    }
    case VCLayer::Type::Gradient: {
        const auto& colors = v["colors"];
        std::optional<HXColor> a, b;
        // Exactly two colours are needed: the first becomes the gradient's start, the second its
        // end.
        if (colors.isArray() && colors.count() == 2) {
            a = colorFrom(colors[size_t(0)]);
            b = colorFrom(colors[size_t(1)]);
        }
        if (!a || !b || (v.contains("angle") && !finiteNumber(v["angle"]))) {
            problem = "has a gradient layer without two valid colours";
            return std::nullopt;
        }
        layer.color = *a;
        layer.endColor = *b;
        layer.angle = v.contains("angle") ? v["angle"].realValue() : 0;
        break;
    }
    case VCLayer::Type::Image: {
        if (!v["image"].isString() || v["image"].stringValue().empty()) {
            problem = "has an image layer without an image";
            return std::nullopt;
        }
        std::filesystem::path p = v["image"].stringValue();
        // Relative image paths resolve against the composition's folder; with no folder a relative
        // path stays relative and imagePath is left empty, so the layer draws nothing. The file
        // itself is not opened here.
        if (p.is_relative() && !baseFolder.empty())
            p = std::filesystem::path(baseFolder) / p;
        layer.imagePath = p.is_absolute() ? p.string() : std::string();
        break;
    }
    }
    if (v.contains("animations")) {
        if (!v["animations"].isArray()) {
            problem = "has a layer whose animations are not a list";
            return std::nullopt;
        }
        for (const auto& item : v["animations"].arrayValue()) {
            // One bad animation fails its layer, and with it the whole composition.
            auto a = animationFrom(item, problem);
            if (!a)
                return std::nullopt;
            layer.animations.push_back(*a);
        }
    }
    return layer;
}

} // namespace

double VCAnimation::valueAtTime(double time) const
{
    double t = (time - begin) / duration;
    if (t <= 0)
        return from;
    if (repeats) {
        double period = autoreverses ? 2 : 1;
        // A repeating animation wraps t into one period, 2 when it autoreverses so that the second
        // half can be folded back below.
        t = std::fmod(t, period);
    } else if (t >= (autoreverses ? 2 : 1)) {
        return autoreverses ? from : to;
    }
    if (t > 1)
        t = 2 - t;
    return from + (to - from) * t;
}

VCComposition::~VCComposition()
{
    // Slots are null for non-image layers and for images that failed to load.
    for (auto* s : _images)
        if (s)
            cairo_surface_destroy(s);
}

std::shared_ptr<VCComposition> VCComposition::compositionWithFile(const std::string& path, HXError* outError)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (outError)
            *outError = readError("file \"" + path + "\" cannot be read");
        return nullptr;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // The base folder is made absolute here, so relative image paths resolve against the file's
    // own folder even if the working directory changes later.
    return compositionWithData(bytes.str(), std::filesystem::absolute(path).parent_path().string(), outError);
}

std::shared_ptr<VCComposition> VCComposition::compositionWithData(
    const std::string& data, const std::string& baseFolder, HXError* outError)
{
    HXError plistError;
    // Whatever the parser reports, the caller only learns that the data "is not a property list".
    auto plist = HXPropertyList::fromXML(data, &plistError);
    if (!plist) {
        if (outError)
            *outError = readError("is not a property list");
        return nullptr;
    }
    return compositionWithPropertyList(*plist, baseFolder, outError);
}

std::shared_ptr<VCComposition> VCComposition::compositionWithPropertyList(
    const HXPropertyList& plist, const std::string& baseFolder, HXError* outError)
{
    auto fail = [&](const std::string& problem) -> std::shared_ptr<VCComposition> {
        if (outError)
            *outError = readError(problem);
        return nullptr;
    };
    if (!plist.isDictionary())
        return fail("is not a dictionary");
    auto size = numbers(plist["size"], 2, 2);
    // Each side must lie within 1...maximumCanvasSide, and there may be at most maximumLayerCount
    // layers; an empty layer list is allowed.
    if (!size || (*size)[0] < 1 || (*size)[1] < 1 || (*size)[0] > maximumCanvasSide
        || (*size)[1] > maximumCanvasSide)
        return fail("has no valid size");
    const auto& layers = plist["layers"];
    if (!layers.isArray() || layers.count() > maximumLayerCount)
        return fail("has no valid list of layers");
    auto composition = std::make_shared<VCComposition>();
    composition->_size = { (*size)[0], (*size)[1] };
    for (const char* key : { VCCompositionAttributeNameKey, VCCompositionAttributeDescriptionKey,
             VCCompositionAttributeCopyrightKey })
        if (plist[key].isString())
            composition->_attributes[key] = plist[key];
    for (const auto& item : layers.arrayValue()) {
        std::string problem;
        auto layer = layerFrom(item, composition->_size, baseFolder, problem);
        // The first bad layer fails the whole load, and the partly built composition is discarded.
        if (!layer)
            return fail(problem);
        composition->_layers.push_back(std::move(*layer));
    }
    return composition;
}

// Draws the canvas fitted into `bounds` at `time` seconds. Each layer is transformed about its own
// centre, drawn into a group and painted with its opacity.
void VCComposition::renderAtTime(cairo_t* cr, const HXRect& bounds, double time, bool safeMode) const
{
    // Images load once, on the first render not in safe mode; one slot is pushed per layer so
    // _images[i] matches _layers[i]. Until that happens _images stays empty and image layers draw
    // nothing.
    if (!_imagesLoaded && !safeMode) {
        _imagesLoaded = true;
        for (const auto& layer : _layers) {
            cairo_surface_t* image = nullptr;
            if (layer.type == VCLayer::Type::Image && !layer.imagePath.empty()) {
                image = cairo_image_surface_create_from_png(layer.imagePath.c_str());
                if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
                    cairo_surface_destroy(image);
                    image = nullptr;
                }
            }
            _images.push_back(image);
        }
    }
    // The canvas keeps its proportions: fitted into the bounds and centred, the rest left as the view
    // (or the movie being rendered) erased it.
    const double fit = std::min(bounds.size.width / _size.width, bounds.size.height / _size.height);
    const double width = _size.width * fit, height = _size.height * fit;
    cairo_save(cr);
    cairo_translate(cr, bounds.origin.x + (bounds.size.width - width) / 2,
        bounds.origin.y + (bounds.size.height - height) / 2);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    cairo_scale(cr, fit, fit);
    for (size_t i = 0; i < _layers.size(); ++i) {
        const VCLayer& layer = _layers[i];
        double opacity = layer.opacity, dx = 0, dy = 0, rotation = 0, scale = 1;
        // Animations are applied in order, so a later one on the same property overrides an
        // earlier one. Animated opacity replaces the layer's opacity rather than multiplying it,
        // and X and Y are offsets added to the frame's origin.
        for (const auto& a : layer.animations) {
            double v = a.valueAtTime(time);
            switch (a.property) {
            case VCAnimation::Property::Opacity:
                opacity = std::clamp(v, 0.0, 1.0);
                break;
            case VCAnimation::Property::X:
                dx = v;
                break;
            case VCAnimation::Property::Y:
                dy = v;
                break;
            case VCAnimation::Property::Rotation:
                rotation = v;
                break;
            case VCAnimation::Property::Scale:
                scale = v;
                break;
            }
        }
        // Invisible and zero-sized layers are skipped before any cairo state is pushed.
        if (opacity <= 0 || layer.frame.size.width <= 0 || layer.frame.size.height <= 0)
            continue;
        const double w = layer.frame.size.width, h = layer.frame.size.height;
        cairo_save(cr);
        // Moving to the layer's centre before rotating and scaling makes both act about that
        // centre; rotation is in degrees.
        cairo_translate(cr, layer.frame.origin.x + dx + w / 2, layer.frame.origin.y + dy + h / 2);
        cairo_rotate(cr, rotation * M_PI / 180);
        cairo_scale(cr, scale, scale);
        cairo_translate(cr, -w / 2, -h / 2);
        // Drawing into a group lets the opacity be applied once to the finished layer, so
        // overlapping parts do not blend with each other.
        cairo_push_group(cr);
        double r, g, b, al;
        switch (layer.type) {
        case VCLayer::Type::Color:
            layer.color.getRed(&r, &g, &b, &al);
            cairo_set_source_rgba(cr, r, g, b, al);
            cairo_rectangle(cr, 0, 0, w, h);
            cairo_fill(cr);
            break;
        case VCLayer::Type::Gradient: {
            double rad = layer.angle * M_PI / 180, cx = w / 2, cy = h / 2;
            // The gradient line passes through the centre at `angle`, its ends scaled by half the
            // frame: angle 0 runs from (0, h/2) to (w, h/2), left to right, and 90 runs top to
            // bottom, since cairo's y grows downward.
            double ex = std::cos(rad) * w / 2, ey = std::sin(rad) * h / 2;
            cairo_pattern_t* p = cairo_pattern_create_linear(cx - ex, cy - ey, cx + ex, cy + ey);
            layer.color.getRed(&r, &g, &b, &al);
            cairo_pattern_add_color_stop_rgba(p, 0, r, g, b, al);
            layer.endColor.getRed(&r, &g, &b, &al);
            cairo_pattern_add_color_stop_rgba(p, 1, r, g, b, al);
            cairo_set_source(cr, p);
            cairo_rectangle(cr, 0, 0, w, h);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
            break;
        }
        case VCLayer::Type::Text: {
            PangoLayout* text = pango_cairo_create_layout(cr);
            // The font name is read as a Pango font description string, and the size is absolute
            // in canvas units.
            PangoFontDescription* font = pango_font_description_from_string(layer.fontName.c_str());
            pango_font_description_set_absolute_size(font, layer.fontSize * PANGO_SCALE);
            pango_layout_set_font_description(text, font);
            // Text wraps at the frame's width; nothing clips it to the frame's height, only the
            // canvas clip applies.
            pango_layout_set_width(text, int(w * PANGO_SCALE));
            pango_layout_set_text(text, layer.text.c_str(), -1);
            layer.color.getRed(&r, &g, &b, &al);
            cairo_set_source_rgba(cr, r, g, b, al);
            cairo_move_to(cr, 0, 0);
            pango_cairo_show_layout(cr, text);
            pango_font_description_free(font);
            g_object_unref(text);
            break;
        }
        case VCLayer::Type::Image:
            if (i < _images.size() && _images[i]) {
                cairo_surface_t* image = _images[i];
                int iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
                if (iw > 0 && ih > 0) {
                    // The image is stretched to the frame on each axis separately, ignoring its
                    // own aspect ratio.
                    cairo_scale(cr, w / iw, h / ih);
                    cairo_set_source_surface(cr, image, 0, 0);
                    cairo_paint(cr);
                }
            }
            break;
        }
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, opacity);
        cairo_restore(cr);
    }
    cairo_restore(cr);
}
