/*
 * Puts a window's Cairo drawing on screen together with video pictures, in one of two ways:
 * through an SDL renderer with textures, or, when rendering is judged to be in software, by
 * composing straight into the window's own surface. `create` picks the way using
 * `rendersInSoftware`, which decides once per process. `present` takes the Cairo image surface,
 * the damaged pixel rectangles and the placed video layers. It refreshes only what was damaged or
 * where a layer's rectangle changed, draws the pictures, and then lays over them only the
 * drawing's tiles that `scanOverlay` found to hold something. `_tiles`, `_lastLayerRects` and
 * `_videos` carry state from frame to frame, and a change of size resets them.
 */
#include "platform/winkit/sdl_window_renderer.h"

#include "platform/basekit/error.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Whether the GL behind an accelerated renderer is a rasteriser running on the processor.
bool glIsSoftware()
{
    using GetString = const unsigned char* (*)(unsigned);
    // `glGetString` is looked up through SDL, so no GL headers or linking are needed; it is only
    // called after an opengl renderer exists on the probe window.
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned kRenderer = 0x1F01; // GL_RENDERER
    const char* name = getString ? reinterpret_cast<const char*>(getString(kRenderer)) : nullptr;
    // A missing function or a null name counts as software, the cautious answer.
    if (!name)
        return true;
    // A plain substring match: a renderer name holding "llvmpipe" anywhere in it counts as
    // software.
    for (const char* soft : { "llvmpipe", "softpipe", "swrast", "Software" })
        if (std::strstr(name, soft))
            return true;
    return false;
}

// Whether the machine has a GPU the display's GL could use: a DRM render node.
bool hasRenderNode()
{
    // With the error_code overload, a missing /dev/dri sets `error` and iterates nothing instead
    // of throwing, so the answer is then false.
    std::error_code error;
    // `rfind(prefix, 0) == 0` tests for a prefix: "renderD128" matches, "card0" does not.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
        if (entry.path().filename().string().rfind("renderD", 0) == 0)
            return true;
    return false;
}

SDL_Rect sdlRect(const HXPixelRect& r) { return { r.x, r.y, r.width, r.height }; }

} // namespace

bool HXSDLWindowRenderer::rendersInSoftware()
{
    // Cached for the process: -1 means not decided yet, 1 means software, 0 means accelerated.
    static int decision = -1;
    if (decision >= 0)
        return decision == 1;
    // Software by default: every branch below that holds only a comment leaves this value
    // standing.
    decision = 1;
    const char* forced = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const char* framebuffer = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    // An explicitly named driver settles it: only "software" means software, and any other name
    // (for example "opengl") means accelerated.
    if (forced && *forced) {
        decision = std::strcmp(forced, "software") == 0 ? 1 : 0;
    } else if (framebuffer && !SDL_GetHintBoolean(SDL_HINT_FRAMEBUFFER_ACCELERATION, SDL_TRUE)) {
        // Acceleration turned off for window pixels: the whole window renders in software.
    } else if (!hasRenderNode()) {
        // No GPU: the GL would be a rasteriser on the processor, which costs more than SDL's software
        // renderer (and tens of megabytes to load).
    } else if (SDL_GL_LoadLibrary(nullptr) != 0) {
        // No GL at all: software.
    } else if (SDL_Window* probe = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL)) {
        // The library loaded above stays loaded (GL windows load and unload it as they come and go; a
        // driver unloaded and loaded again for every window would cost each window its start-up).
        if (SDL_Renderer* renderer = SDL_CreateRenderer(probe, -1, SDL_RENDERER_ACCELERATED)) {
            // `info` is zeroed, and the `||` short-circuits, so `info.name` is only compared when
            // the query succeeded.
            SDL_RendererInfo info{};
            bool software = SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE);
            // SDL's opengl renderer is not software by its flags even when the GL under it is a
            // processor rasteriser, so the GL is asked directly.
            if (!software && std::strncmp(info.name, "opengl", 6) == 0)
                software = glIsSoftware();
            // If no renderer could be made on the probe, `decision` keeps its default of 1.
            decision = software ? 1 : 0;
            SDL_DestroyRenderer(renderer);
        }
        // The probe window goes away whether or not a renderer was made on it.
        SDL_DestroyWindow(probe);
    }
    // The software renderer draws into the window's own pixels: keep SDL from putting those in a GL
    // texture of their own.
    if (decision == 1)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return decision == 1;
}

// Returns null for a null window, or when not even a software SDL renderer can be made.
std::unique_ptr<HXSDLWindowRenderer> HXSDLWindowRenderer::create(SDL_Window* window)
{
    if (!window)
        return nullptr;
    const bool software = rendersInSoftware();
    const char* forced = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    // In this case no SDL_Renderer is made at all: `_renderer` stays null and `present` composes
    // into `_window`'s surface.
    if (software && !(forced && *forced)) {
        // Without a GPU the window's own pixels are composed here, only where something changed.
        std::unique_ptr<HXSDLWindowRenderer> result(new HXSDLWindowRenderer);
        result->_window = window;
        result->_software = true;
        return result;
    }
    // With a forced driver the flags are left at 0, so SDL's choice follows the hint; otherwise
    // the request matches the decision.
    Uint32 flags = (forced && *forced) ? 0 : software ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED;
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, flags);
    // If an accelerated renderer could not be made, SDL's software renderer is tried before giving
    // up.
    if (!renderer && !software)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        HXLog(std::string("SDL: no renderer: ") + SDL_GetError());
        return nullptr;
    }
    std::unique_ptr<HXSDLWindowRenderer> result(new HXSDLWindowRenderer);
    result->_renderer = renderer;
    SDL_RendererInfo info{};
    // `_software` is set when the renderer reports itself as software, when its info cannot be
    // read, or when it is SDL's opengl renderer while the process-wide decision is software.
    result->_software = SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE)
        || (std::strncmp(info.name, "opengl", 6) == 0 && software);
    // Opaque pixels (the drawing around the pictures, converted pictures) in the window's own format
    // when it is 32-bit RGB, so that copying them is copying memory: Cairo's and our BGRA pixels are
    // that format with the padding byte used for alpha.
    const Uint32 windowFormat = SDL_GetWindowPixelFormat(window);
    // RGB888 is 32-bit XRGB; for any other window format ARGB8888 is used, and SDL converts it
    // when drawing.
    result->_opaqueFormat = windowFormat == SDL_PIXELFORMAT_RGB888 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_ARGB8888;
    return result;
}

// Textures are freed before the renderer that made them; the window itself is not destroyed here.
HXSDLWindowRenderer::~HXSDLWindowRenderer()
{
    for (auto& v : _videos)
        if (v.texture)
            SDL_DestroyTexture(v.texture);
    if (_drawing)
        SDL_DestroyTexture(_drawing);
    if (_overlay)
        SDL_DestroyTexture(_overlay);
    if (_renderer)
        SDL_DestroyRenderer(_renderer);
}

// Returns true when the texture was made anew, which tells `present` to upload the whole drawing.
bool HXSDLWindowRenderer::ensureDrawingTexture(int width, int height)
{
    // The `_drawing` test means that a failed creation at the same size is retried on the next
    // call.
    if (_drawing && width == _width && height == _height)
        return false;
    if (_drawing)
        SDL_DestroyTexture(_drawing);
    // The overlay must match the drawing's size, so it is dropped; `present` makes it again once
    // there are layers.
    if (_overlay)
        SDL_DestroyTexture(_overlay);
    _overlay = nullptr;
    _drawing = SDL_CreateTexture(_renderer, _opaqueFormat, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (_drawing)
        SDL_SetTextureBlendMode(_drawing, SDL_BLENDMODE_NONE);
    _width = width;
    _height = height;
    // Ceiling division, so a partial tile at the edge still counts: a width of 2*kTile+1 gives 3
    // tiles across.
    _tilesAcross = (width + kTile - 1) / kTile;
    _tilesDown = (height + kTile - 1) / kTile;
    _tiles.assign(size_t(_tilesAcross) * size_t(_tilesDown), 0);
    _lastLayerRects.clear();
    return true;
}

// Copies `rect` of the drawing into `texture`; `straight`: with the premultiplied pixels divided out
// (the renderers blend straight alpha).
void HXSDLWindowRenderer::uploadDrawing(cairo_surface_t* surface, SDL_Texture* texture, const HXPixelRect& rect, bool straight)
{
    // Clipped to the drawing, so callers can pass rectangles that reach past its edges.
    HXPixelRect r = HXIntersectionPixelRect(rect, { 0, 0, _width, _height });
    if (r.isEmpty() || !texture)
        return;
    void* pixels = nullptr;
    int pitch = 0;
    SDL_Rect area = sdlRect(r);
    // Only the area is locked; `pixels` points at its top-left corner and `pitch` is the texture's
    // row stride.
    if (SDL_LockTexture(texture, &area, &pixels, &pitch) != 0)
        return;
    const uint8_t* source = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < r.height; ++y) {
        auto* row = static_cast<uint8_t*>(pixels) + size_t(y) * size_t(pitch);
        // Four bytes per pixel; the source offset is counted from the surface's origin, the
        // destination from the locked corner.
        std::memcpy(row, source + size_t(r.y + y) * size_t(stride) + size_t(r.x) * 4, size_t(r.width) * 4);
        if (!straight)
            continue;
        auto* p32 = reinterpret_cast<uint32_t*>(row);
        for (int x = 0; x < r.width; ++x) {
            uint32_t& p = p32[x];
            // Alpha 0 has nothing to divide and 255 leaves the colour as it is, so both are
            // skipped.
            const uint32_t a = p >> 24;
            if (a == 0 || a == 255)
                continue;
            // Rounded division c*255/a, clamped for colour values above alpha: with a=128 and
            // c=64, (16320+64)/128 gives 128.
            auto un = [a](uint32_t c) { return std::min(255u, (c * 255 + a / 2) / a); };
            p = (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
        }
    }
    SDL_UnlockTexture(texture);
}

// Marks the tiles `rect` touches by whether the drawing has anything inside `visible` there.
void HXSDLWindowRenderer::scanOverlay(cairo_surface_t* surface, const HXPixelRect& rect, const HXPixelRect& visible)
{
    // Only the part of `rect` inside both `visible` and the drawing is looked at.
    HXPixelRect r = HXIntersectionPixelRect(HXIntersectionPixelRect(rect, visible), { 0, 0, _width, _height });
    if (r.isEmpty())
        return;
    const uint8_t* source = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // The inclusive upper bound is the last tile row `r` touches: (r.y+r.height-1)/kTile.
    for (int ty = r.y / kTile; ty <= (r.y + r.height - 1) / kTile; ++ty)
        for (int tx = r.x / kTile; tx <= (r.x + r.width - 1) / kTile; ++tx) {
            // Each tile is scanned over all of its area inside `visible`, not just the part in
            // `r`, because the flag below is overwritten for the whole tile.
            const int x0 = std::max(tx * kTile, visible.x), y0 = std::max(ty * kTile, visible.y);
            const int x1 = std::min({ _width, tx * kTile + kTile, visible.x + visible.width });
            const int y1 = std::min({ _height, ty * kTile + kTile, visible.y + visible.height });
            bool any = false;
            for (int y = y0; y < y1 && !any; ++y) {
                auto* row = reinterpret_cast<const uint32_t*>(source + size_t(y) * size_t(stride));
                for (int x = x0; x < x1; ++x)
                    if (row[x] >> 24) {
                        any = true;
                        break;
                    }
            }
            // Assigned rather than combined, so a tile whose drawing became empty is cleared.
            _tiles[size_t(ty) * size_t(_tilesAcross) + size_t(tx)] = any;
        }
}

bool HXSDLWindowRenderer::uploadPicture(VideoTexture& slot, const HXVideoPicture& picture)
{
    // The same picture (serial and owner) at the same format and size is already uploaded, so
    // nothing is done.
    if (slot.texture && slot.serial == picture.serial && slot.owner == picture.owner.get() && slot.format == picture.format
        && slot.width == picture.width && slot.height == picture.height)
        return true;
    // A change of format or size, or for YUV a change of matrix or range, needs a new texture,
    // because the conversion is fixed when the texture is made.
    if (!slot.texture || slot.format != picture.format || slot.width != picture.width || slot.height != picture.height
        || (picture.isYUV() && (slot.bt709 != picture.bt709 || slot.fullRange != picture.fullRange))) {
        if (slot.texture)
            SDL_DestroyTexture(slot.texture);
        // BGRA pictures take `_opaqueFormat`, whose byte layout in memory matches theirs.
        Uint32 format = picture.format == HXVideoPixelFormat::I420 ? Uint32(SDL_PIXELFORMAT_IYUV)
            : picture.format == HXVideoPixelFormat::NV12           ? Uint32(SDL_PIXELFORMAT_NV12)
                                                                   : _opaqueFormat;
        // The YUV matrix is taken when the texture is made.
        SDL_SetYUVConversionMode(picture.fullRange ? SDL_YUV_CONVERSION_JPEG
                : picture.bt709                    ? SDL_YUV_CONVERSION_BT709
                                                   : SDL_YUV_CONVERSION_BT601);
        // The slot is emptied so that, if creation fails, it holds nothing stale and the next call
        // tries again.
        slot = {};
        slot.texture = SDL_CreateTexture(_renderer, format, SDL_TEXTUREACCESS_STREAMING, picture.width, picture.height);
        // On failure the slot is left without a texture and the caller skips this picture.
        if (!slot.texture)
            return false;
        SDL_SetTextureBlendMode(slot.texture, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(slot.texture, SDL_ScaleModeLinear);
        slot.format = picture.format;
        slot.width = picture.width;
        slot.height = picture.height;
        slot.bt709 = picture.bt709;
        slot.fullRange = picture.fullRange;
    }
    int status = -1;
    // Each format uploads its own planes: three for I420, two (luma and interleaved chroma) for
    // NV12, one for BGRA.
    switch (picture.format) {
    case HXVideoPixelFormat::I420:
        status = SDL_UpdateYUVTexture(slot.texture, nullptr, picture.planes[0], picture.strides[0], picture.planes[1],
            picture.strides[1], picture.planes[2], picture.strides[2]);
        break;
    case HXVideoPixelFormat::NV12:
        status = SDL_UpdateNVTexture(
            slot.texture, nullptr, picture.planes[0], picture.strides[0], picture.planes[1], picture.strides[1]);
        break;
    case HXVideoPixelFormat::BGRA:
        status = SDL_UpdateTexture(slot.texture, nullptr, picture.planes[0], picture.strides[0]);
        break;
    }
    slot.serial = picture.serial;
    slot.owner = picture.owner.get();
    return status == 0;
}

// ---- Composing into the window's own pixels (no GPU)

namespace {

// True when the target's 32-bit words are laid out like Cairo's ARGB32 pixels, so rows can be
// copied with memcpy and read as 0xAARRGGBB.
bool sameLayout(const SDL_Surface* target)
{
    return target->format->BytesPerPixel == 4
        && (target->format->format == SDL_PIXELFORMAT_RGB888 || target->format->format == SDL_PIXELFORMAT_ARGB8888);
}

// `s` (premultiplied) over `d` (opaque), both 0xAARRGGBB.
inline uint32_t over(uint32_t s, uint32_t d)
{
    // Each channel is s + d*(255-a)/255 rounded, with the result forced opaque: s=100, a=128,
    // d=200 gives 100 + (25400+127)/255 = 200.
    const uint32_t a = s >> 24;
    // An opaque source simply replaces the destination.
    if (a == 255)
        return s;
    const uint32_t k = 255 - a;
    auto channel = [&](int shift) {
        const uint32_t v = ((s >> shift) & 0xFF) + (((d >> shift) & 0xFF) * k + 127) / 255;
        return std::min(255u, v) << shift;
    };
    return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

} // namespace

// The caller has locked `target` and clipped `r` to both buffers.
void HXSDLWindowRenderer::copyDrawing(cairo_surface_t* drawing, SDL_Surface* target, const HXPixelRect& r)
{
    const uint8_t* source = cairo_image_surface_get_data(drawing);
    const int stride = cairo_image_surface_get_stride(drawing);
    if (sameLayout(target)) {
        auto* pixels = static_cast<uint8_t*>(target->pixels);
        for (int y = r.y; y < r.y + r.height; ++y)
            std::memcpy(pixels + size_t(y) * size_t(target->pitch) + size_t(r.x) * 4,
                source + size_t(y) * size_t(stride) + size_t(r.x) * 4, size_t(r.width) * 4);
        return;
    }
    // Otherwise Cairo's memory is wrapped as an ARGB8888 surface and SDL converts it into the
    // target's format.
    SDL_Surface* wrapped = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(source),
        cairo_image_surface_get_width(drawing), cairo_image_surface_get_height(drawing), 32, stride,
        SDL_PIXELFORMAT_ARGB8888);
    if (!wrapped)
        return;
    // No blending, so the drawing replaces what the target held instead of mixing with it.
    SDL_SetSurfaceBlendMode(wrapped, SDL_BLENDMODE_NONE);
    SDL_Rect area = sdlRect(r);
    SDL_BlitSurface(wrapped, &area, target, &area);
    SDL_FreeSurface(wrapped);
}

// The picture into `r` (a part of its visible rectangle), then the drawing's tiles that hold something
// there, over it.
void HXSDLWindowRenderer::composeLayer(
    cairo_surface_t* drawing, SDL_Surface* target, const HXPlacedVideoLayer& placed, const HXPixelRect& r)
{
    const HXVideoPicture& picture = placed.layer->picture;
    const HXPixelRect& full = placed.rect;
    if (picture.format == HXVideoPixelFormat::BGRA) {
        // The picture fits its rectangle exactly, so rows are copied with offsets relative to
        // `full`: with full.x=100 and r.x=150 the copy starts at picture column 50.
        if (sameLayout(target) && picture.width == full.width && picture.height == full.height) {
            auto* pixels = static_cast<uint8_t*>(target->pixels);
            for (int y = r.y; y < r.y + r.height; ++y)
                std::memcpy(pixels + size_t(y) * size_t(target->pitch) + size_t(r.x) * 4,
                    picture.planes[0] + size_t(y - full.y) * size_t(picture.strides[0]) + size_t(r.x - full.x) * 4,
                    size_t(r.width) * 4);
        } else if (SDL_Surface* wrapped = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(picture.planes[0]),
                       picture.width, picture.height, 32, picture.strides[0], target->format->format)) {
            // A picture of another size (the producer has not caught up with a new size yet): scaled.
            SDL_SetSurfaceBlendMode(wrapped, SDL_BLENDMODE_NONE);
            SDL_Rect source { 0, 0, picture.width, picture.height };
            SDL_Rect destination = sdlRect(full);
            SDL_Rect clip = sdlRect(r);
            // The clip keeps the stretched picture to `r`, even though the destination is the
            // whole rectangle.
            SDL_SetClipRect(target, &clip);
            // If the linear stretch fails, the nearest-pixel scaled blit is tried instead.
            if (SDL_SoftStretchLinear(wrapped, &source, target, &destination) != 0)
                SDL_BlitScaled(wrapped, &source, target, &destination);
            SDL_SetClipRect(target, nullptr);
            SDL_FreeSurface(wrapped);
        }
    }
    // The blend below reads and writes the target as 0xAARRGGBB words, so it needs that layout.
    if (!sameLayout(target))
        return;
    const uint8_t* source = cairo_image_surface_get_data(drawing);
    const int stride = cairo_image_surface_get_stride(drawing);
    auto* pixels = static_cast<uint8_t*>(target->pixels);
    for (int ty = r.y / kTile; ty <= (r.y + r.height - 1) / kTile; ++ty)
        for (int tx = r.x / kTile; tx <= (r.x + r.width - 1) / kTile; ++tx) {
            // Tiles with nothing drawn in them are skipped, which leaves most of a picture
            // untouched.
            if (!_tiles[size_t(ty) * size_t(_tilesAcross) + size_t(tx)])
                continue;
            const HXPixelRect tile = HXIntersectionPixelRect({ tx * kTile, ty * kTile, kTile, kTile }, r);
            for (int y = tile.y; y < tile.y + tile.height; ++y) {
                auto* from = reinterpret_cast<const uint32_t*>(source + size_t(y) * size_t(stride));
                auto* to = reinterpret_cast<uint32_t*>(pixels + size_t(y) * size_t(target->pitch));
                for (int x = tile.x; x < tile.x + tile.width; ++x)
                    if (from[x] >> 24)
                        to[x] = over(from[x], to[x]);
            }
        }
}

void HXSDLWindowRenderer::presentToSurface(
    cairo_surface_t* drawing, const std::vector<HXPixelRect>& damage, const std::vector<HXPlacedVideoLayer>& layers)
{
    // Locked for direct writes into the window's pixels, and unlocked before the update call at
    // the end.
    SDL_Surface* target = SDL_GetWindowSurface(_window);
    if (!target || SDL_LockSurface(target) != 0)
        return;
    // The smaller of the two sizes, so that neither buffer is read or written past its end.
    const int width = std::min(target->w, cairo_image_surface_get_width(drawing));
    const int height = std::min(target->h, cairo_image_surface_get_height(drawing));
    const HXPixelRect all { 0, 0, width, height };
    // A new surface object or a new size redraws everything and resets the per-frame state;
    // clearing `_videos` makes every picture count as new.
    const bool fresh = target != _lastTarget || target->w != _width || target->h != _height;
    if (fresh) {
        _lastTarget = target;
        _width = target->w;
        _height = target->h;
        _tilesAcross = (_width + kTile - 1) / kTile;
        _tilesDown = (_height + kTile - 1) / kTile;
        _tiles.assign(size_t(_tilesAcross) * size_t(_tilesDown), 0);
        _lastLayerRects.clear();
        _videos.clear();
    }
    std::vector<HXPixelRect> changed = fresh ? std::vector<HXPixelRect> { all } : damage;
    std::vector<HXPixelRect> layerRects;
    for (const auto& placed : layers)
        layerRects.push_back(placed.visible);
    // When a layer's rectangle moved or a layer came or went, both the old and the new areas are
    // refreshed, so the drawing covers the places a picture left.
    if (layerRects != _lastLayerRects) {
        changed.insert(changed.end(), _lastLayerRects.begin(), _lastLayerRects.end());
        changed.insert(changed.end(), layerRects.begin(), layerRects.end());
        _lastLayerRects = layerRects;
    }
    std::vector<SDL_Rect> update;
    for (auto r : changed) {
        r = HXIntersectionPixelRect(r, all);
        if (r.isEmpty())
            continue;
        // The copied drawing overwrites any picture there, which is why the pictures are composed
        // again in changed areas below.
        copyDrawing(drawing, target, r);
        update.push_back(sdlRect(r));
    }
    // Each picture where it is new or where the drawing over it changed.
    _videos.resize(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) {
        const HXPlacedVideoLayer& placed = layers[i];
        const HXPixelRect visible = HXIntersectionPixelRect(placed.visible, all);
        // Tile flags are brought up to date before any composing reads them.
        for (const auto& r : changed)
            scanOverlay(drawing, r, visible);
        const HXVideoPicture& picture = placed.layer->picture;
        VideoTexture& shown = _videos[i];
        // A picture is identified by serial together with owner; a new one is composed over its
        // whole visible rectangle.
        const bool newPicture = shown.serial != picture.serial || shown.owner != picture.owner.get();
        shown.serial = picture.serial;
        shown.owner = picture.owner.get();
        if (newPicture) {
            composeLayer(drawing, target, placed, visible);
            update.push_back(sdlRect(visible));
            continue;
        }
        for (const auto& r : changed) {
            const HXPixelRect part = HXIntersectionPixelRect(r, visible);
            if (!part.isEmpty())
                composeLayer(drawing, target, placed, part);
        }
    }
    SDL_UnlockSurface(target);
    // Only the rectangles that were written are pushed to the screen; they may overlap.
    if (!update.empty())
        SDL_UpdateWindowSurfaceRects(_window, update.data(), int(update.size()));
}

// ---- Composing through SDL's renderer

void HXSDLWindowRenderer::present(
    cairo_surface_t* surface, const std::vector<HXPixelRect>& damage, const std::vector<HXPlacedVideoLayer>& layers)
{
    if (!surface)
        return;
    // Checked before `_renderer`, because a software-composed window has no renderer.
    if (_software) {
        cairo_surface_flush(surface);
        presentToSurface(surface, damage, layers);
        return;
    }
    if (!_renderer)
        return;
    // Flushing makes Cairo's pending drawing land in memory before its pixels are read.
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    const bool fresh = ensureDrawingTexture(width, height);
    if (!_drawing)
        return;

    // What to take from the drawing: what changed, and everything where a picture came or went (the
    // pixels there change between straight and premultiplied alpha).
    std::vector<HXPixelRect> changed = fresh ? std::vector<HXPixelRect> { { 0, 0, width, height } } : damage;
    std::vector<HXPixelRect> layerRects;
    for (const auto& placed : layers)
        layerRects.push_back(placed.visible);
    if (layerRects != _lastLayerRects) {
        for (const auto& r : _lastLayerRects)
            changed.push_back(r);
        for (const auto& r : layerRects)
            changed.push_back(r);
        _lastLayerRects = layerRects;
    }
    // The overlay is made on the first frame with layers, and again after a resize dropped it; its
    // new content is undefined, so every layer's area is uploaded.
    if (!layers.empty() && !_overlay) {
        _overlay = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (_overlay)
            SDL_SetTextureBlendMode(_overlay, SDL_BLENDMODE_BLEND);
        for (const auto& placed : layers)
            changed.push_back(placed.visible);
    }
    // The drawing goes into the opaque texture still premultiplied, while the overlay gets
    // straight alpha for the renderer's blending.
    for (const auto& r : changed) {
        uploadDrawing(surface, _drawing, r, false);
        for (const auto& placed : layers) {
            const HXPixelRect over = HXIntersectionPixelRect(r, placed.visible);
            if (over.isEmpty())
                continue;
            uploadDrawing(surface, _overlay, over, true);
            // Tile flags are rescanned wherever the overlay was just updated.
            scanOverlay(surface, over, placed.visible);
        }
    }

    // The drawing around the pictures, as it is.
    if (layers.size() == 1) {
        const HXPixelRect v = layers.front().visible;
        const HXPixelRect bands[] = { { 0, 0, width, v.y }, { 0, v.y + v.height, width, height - v.y - v.height },
            { 0, v.y, v.x, v.height }, { v.x + v.width, v.y, width - v.x - v.width, v.height } };
        for (const auto& band : bands)
            if (!band.isEmpty()) {
                SDL_Rect r = sdlRect(band);
                SDL_RenderCopy(_renderer, _drawing, &r, &r);
            }
    } else {
        // Otherwise the whole drawing is copied and the pictures are drawn over it.
        SDL_RenderCopy(_renderer, _drawing, nullptr, nullptr);
    }

    // The pictures, then the drawing's tiles that hold something over them.
    for (size_t i = layers.size(); i < _videos.size(); ++i)
        if (_videos[i].texture)
            SDL_DestroyTexture(_videos[i].texture);
    _videos.resize(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) {
        const HXPlacedVideoLayer& placed = layers[i];
        const HXVideoPicture& picture = placed.layer->picture;
        if (!uploadPicture(_videos[i], picture))
            continue;
        const HXPixelRect& r = placed.rect;
        const HXPixelRect& v = placed.visible;
        // The visible part is mapped into the picture's pixels, in 64-bit to avoid overflow. With
        // r.x=100, r.width=800, picture width 1600, v.x=300 and v.width=400, the source is x=400,
        // width=800; the max keeps sizes non-zero.
        SDL_Rect source { int(int64_t(v.x - r.x) * picture.width / r.width),
            int(int64_t(v.y - r.y) * picture.height / r.height),
            std::max(1, int(int64_t(v.width) * picture.width / r.width)),
            std::max(1, int(int64_t(v.height) * picture.height / r.height)) };
        SDL_Rect target = sdlRect(v);
        SDL_RenderCopy(_renderer, _videos[i].texture, &source, &target);
    }
    for (const auto& placed : layers) {
        if (!_overlay)
            break;
        const HXPixelRect& v = placed.visible;
        // Flagged tiles next to each other in a row are joined into one copy. The loop runs one
        // tile past the edge, where `on` is false, so a run that reaches the edge is still drawn:
        // flags on tiles 3 to 5 give one copy 3*kTile wide, clipped to v.
        for (int ty = v.y / kTile; ty <= (v.y + v.height - 1) / kTile; ++ty) {
            int run = -1;
            for (int tx = v.x / kTile; tx <= (v.x + v.width - 1) / kTile + 1; ++tx) {
                const bool on = tx <= (v.x + v.width - 1) / kTile && _tiles[size_t(ty) * size_t(_tilesAcross) + size_t(tx)];
                if (on && run < 0)
                    run = tx;
                if (!on && run >= 0) {
                    HXPixelRect tiles { run * kTile, ty * kTile, (tx - run) * kTile, kTile };
                    SDL_Rect r = sdlRect(HXIntersectionPixelRect(tiles, v));
                    // The overlay blends straight alpha over the picture, so only the drawing's
                    // non-empty parts cover it.
                    SDL_RenderCopy(_renderer, _overlay, &r, &r);
                    run = -1;
                }
            }
        }
    }
    // Shows the frame; everything above goes to the renderer's back buffer.
    SDL_RenderPresent(_renderer);
}
