/*
 * Lists the alternate movies a reference movie names and orders them for the connection speed
 * stored in user defaults. locationOf turns each descriptor's data reference, a URL or an alias
 * record, into a location relative to the movie's own path. alternates collects those that
 * resolve, and ranked then sorts them.
 */
#include "platform/mvkit/reference_movie_choice.h"

#include "platform/basekit/user_defaults.h"
#include "platform/mvkit/atoms/four_char_code.h"
#include "platform/mvkit/data_reference.h"

#include <algorithm>

namespace {

constexpr const char* kConnectionSpeedDefault = "MVConnectionSpeed";
constexpr int64_t kLANSpeed = 2147483647;

std::optional<HXURL> locationOf(const MVReferenceMovieDescriptor& d, const std::string& path)
{
    if (!d.hasDataReference)
        return std::nullopt;
    // The URL text ends at its first NUL, and a relative URL is resolved against the movie file's
    // location.
    if (d.dataReferenceType == MVFourCC("url ")) {
        std::string text(d.dataReference.begin(), d.dataReference.end());
        if (auto nul = text.find('\0'); nul != std::string::npos)
            text.resize(nul);
        if (text.empty())
            return std::nullopt;
        return HXURL::URLWithString(text, HXURL::fileURLWithPath(path));
    }
    if (d.dataReferenceType == MVFourCC("alis")) {
        std::string target = MVPathFromAliasRecord(d.dataReference, path);
        if (target.empty())
            return std::nullopt;
        return HXURL::fileURLWithPath(target);
    }
    // Any other reference type gives no location, so alternates skips that descriptor.
    return std::nullopt;
}

} // namespace

int64_t MVReferenceMovieChoice::connectionSpeed()
{
    auto stored = HXUserDefaults::standardUserDefaults().objectForKey(kConnectionSpeedDefault);
    // A missing, non-numeric or non-positive stored value falls back to kLANSpeed.
    return stored.isNumber() && stored.integerValue() > 0 ? stored.integerValue() : kLANSpeed;
}

std::vector<MVReferenceMovieAlternate> MVReferenceMovieChoice::alternates(
    const MVMovieDescription& movie, const std::string& path)
{
    std::vector<MVReferenceMovieAlternate> found;
    for (const auto& d : movie.referenceMovies) {
        auto location = locationOf(d, path);
        if (!location)
            continue;
        MVReferenceMovieAlternate alternate { *location, d.dataRate, false };
        for (const auto& atom : d.otherChildren)
            if (atom.type == MVFourCC("rmvc"))
                alternate.hasVersionCheck = true;
        found.push_back(std::move(alternate));
    }
    return found;
}

std::vector<MVReferenceMovieAlternate> MVReferenceMovieChoice::ranked(
    std::vector<MVReferenceMovieAlternate> alternates, int64_t speed)
{
    // A missing data rate counts as 0, so it never exceeds the speed.
    auto rate = [](const MVReferenceMovieAlternate& a) { return int64_t(a.dataRate.value_or(0)); };
    auto tier = [&](const MVReferenceMovieAlternate& a) {
        if (rate(a) > speed)
            return 2; // more than the connection gives
        return a.hasVersionCheck ? 1 : 0; // the check asks for software this machine does not have
    };
    // Tiers go 0, 1, 2. Within tiers 0 and 1 the highest rate comes first, and within tier 2 the
    // lowest. The sort is stable, so equal entries keep their file order. At speed 100 with no
    // checks, rates 50, 200, 80 become 80, 50, 200.
    std::stable_sort(alternates.begin(), alternates.end(),
        [&](const MVReferenceMovieAlternate& a, const MVReferenceMovieAlternate& b) {
            if (tier(a) != tier(b))
                return tier(a) < tier(b);
            return tier(a) == 2 ? rate(a) < rate(b) : rate(a) > rate(b);
        });
    return alternates;
}
