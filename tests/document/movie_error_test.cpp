/*
 * Checks how MVPMovieErrorWithCode builds errors in the movie error domain. The code chooses a
 * message key through MVPMovieErrorMessageKey. A display name, when given, goes into the message
 * and under MVPMovieErrorKey. An underlying error supplies the recovery suggestion, unless it
 * already belongs to the movie domain, in which case it is returned unchanged. The file also
 * checks how MVPScriptErrorNumber turns file errors, bare or wrapped, into script error numbers.
 */
#include "core/movie_error.h"

#include "platform/basekit/scripting_command.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Returns "<absent>" for a missing key, so a single string comparison covers both a missing entry
// and a present one; present values are read as strings.
std::string stringAt(const HXError& error, const char* key)
{
    auto it = error.userInfo().find(key);
    return it == error.userInfo().end() ? std::string("<absent>") : it->second.stringValue();
}

// A Case with a movie whose display name is empty still stores that empty name under
// MVPMovieErrorKey, while its message falls back to the nameless text, as with no movie at all.
TEST(MovieError, EachCodeBuildsItsMessage)
{
    struct Case {
        int64_t code;
        std::optional<MVPMovieErrorSubject> movie;
        const char* description; // nullptr: no description of its own
    };
    const MVPMovieErrorSubject named { "Trip.mov" };
    const MVPMovieErrorSubject unnamed { "" };
    const Case cases[] = {
        { 1, std::nullopt, nullptr }, // no text for the key at all
        { 1, named, nullptr },
        { 2, std::nullopt, "Could not open." },
        { 2, named, "Could not open Trip.mov." },
        { 2, unnamed, "Could not open." },
        { 3, named, "Could not save Trip.mov (  )." }, // stray conversions print nothing
        { 4, named, "Could not paste into Trip.mov." },
        { 5, named, "Could not delete." }, // only the plain key is translated
        { 6, named, "Trip.mov may play badly." },
        { 0, std::nullopt, "Unknown error." },
        { 7, named, "Unknown error in Trip.mov." },
        { -3, std::nullopt, "Unknown error." },
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's code and movie name, since all cases share one test.
        SCOPED_TRACE(testing::Message()
            << "code " << c.code << " movie " << (c.movie ? c.movie->displayName : "<none>"));
        HXError error = MVPMovieErrorWithCode(c.code, c.movie, std::nullopt);
        EXPECT_EQ(error.domain(), "MVPMovieErrorDomain");
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(stringAt(error, MVPLocalizedDescriptionKey), c.description ? c.description : "<absent>");
        // With no underlying error passed, neither a recovery suggestion nor an underlying error
        // entry may appear.
        EXPECT_EQ(stringAt(error, MVPLocalizedRecoverySuggestionErrorKey), "<absent>");
        EXPECT_EQ(stringAt(error, MVPUnderlyingErrorKey), "<absent>");
        EXPECT_EQ(stringAt(error, MVPMovieErrorKey), c.movie ? c.movie->displayName : "<absent>");
    }
}

TEST(MovieError, KeysByCode)
{
    // Codes 1 to 6 each have their own key, while 0, 7 and -1 all fall back to the one
    // unknown-error key.
    const std::pair<int64_t, const char*> keys[] = { { 1, "mvpCouldNotCreateMovie" },
        { 2, "mvpCouldNotOpenMovie" }, { 3, "mvpCouldNotSaveMovie" }, { 4, "mvpCouldNotPaste" },
        { 5, "mvpCouldNotDeleteSelection" }, { 6, "mvpMightExperiencePlaybackProblems" },
        { 0, "mvpUnknownError" }, { 7, "mvpUnknownError" }, { -1, "mvpUnknownError" } };
    for (const auto& [code, key] : keys)
        EXPECT_EQ(MVPMovieErrorMessageKey(code), key) << code;
}

TEST(MovieError, UnderlyingErrorBecomesTheRecoverySuggestion)
{
    // The underlying error's description becomes the recovery suggestion, and the error itself is
    // kept, while the outer code stays 2.
    HXError underlying = HXError::withDescription(HXPOSIXErrorDomain, 2, "No such file");
    HXError error = MVPMovieErrorWithCode(2, MVPMovieErrorSubject { "A" }, underlying);
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(stringAt(error, MVPLocalizedDescriptionKey), "Could not open A.");
    EXPECT_EQ(stringAt(error, MVPLocalizedRecoverySuggestionErrorKey), "No such file");
    ASSERT_TRUE(error.hasUnderlyingError());
    EXPECT_EQ(error.underlyingError(), underlying);
}

TEST(MovieError, AnErrorOfThePlayersDomainPassesThroughWithItsOwnCode)
{
    HXError inner = MVPMovieErrorWithCode(3, std::nullopt, std::nullopt);
    // The outer call returns the inner error unchanged, so code 2 and the subject "B" are both
    // dropped.
    HXError outer = MVPMovieErrorWithCode(2, MVPMovieErrorSubject { "B" }, inner);
    EXPECT_EQ(outer, inner);
    EXPECT_EQ(outer.code(), 3);
}

TEST(MovieError, NamesAMovieObjectByItsDisplayName)
{
    auto movie = MVMovie::movie();
    movie->setDisplayName("Holiday");
    // The MVMovie overload takes the name from displayName, and a null pointer behaves like no
    // movie.
    HXError named = MVPMovieErrorWithCode(4, movie, std::nullopt);
    EXPECT_EQ(stringAt(named, MVPLocalizedDescriptionKey), "Could not paste into Holiday.");
    EXPECT_EQ(stringAt(named, MVPMovieErrorKey), "Holiday");

    HXError none = MVPMovieErrorWithCode(4, std::shared_ptr<MVMovie>(), std::nullopt);
    EXPECT_EQ(stringAt(none, MVPLocalizedDescriptionKey), "Could not paste.");
    EXPECT_EQ(stringAt(none, MVPMovieErrorKey), "<absent>");
}

} // namespace

TEST(MovieError, ScriptsHearTheMediaLayersNumbersForFileErrors)
{
    // Each POSIX error carries a file path, just as a real open failure would.
    auto posix = [](int err) { return HXError::posix(err, "/x/y.mov"); };
    auto wrapped = [](const HXError& inner) {
        return MVPMovieErrorWithCode(MVPMovieErrorCouldNotOpenMovie, MVPMovieErrorSubject { "y.mov" }, inner);
    };
    // A wrapped POSIX error still maps through its underlying number, except that an unmapped one
    // such as EIO yields the wrapper's own code. A status-domain code passes through as is, and a
    // zero status yields HXScriptFailedError.
    const struct {
        const char* name;
        HXError error;
        int number;
    } cases[] = {
        { "missing", posix(ENOENT), -43 },
        { "a file in the path", posix(ENOTDIR), -43 },
        { "no permission", posix(EACCES), -54 },
        { "not permitted", posix(EPERM), -54 },
        { "another system error", posix(EIO), -36 },
        { "missing, under the message", wrapped(posix(ENOENT)), -43 },
        { "no permission, under the message", wrapped(posix(EACCES)), -54 },
        { "another system error, under the message", wrapped(posix(EIO)),
            int(MVPMovieErrorCouldNotOpenMovie) },
        { "missing, by the base kit",
            HXError::withDescription(HXBaseKitErrorDomain, HXFileNoSuchFileError, "gone"), -43 },
        { "a media status", HXError::withDescription(HXOSStatusErrorDomain, -2048, "not a movie"), -2048 },
        { "no number at all", HXError::withDescription(HXOSStatusErrorDomain, 0, "failed"),
            int(HXScriptFailedError) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MVPScriptErrorNumber(c.error), c.number) << c.name;
}
