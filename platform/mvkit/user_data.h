#pragma once
// User data items of a movie or a track: four-char typed byte blocks ('nsav', 'plug', '©cpy', ...),
// counted, read, added and removed by type and 1-based index, and the text annotations among them.
//
// These work on the MVUserData of MVMovie::userData() and MVTrack::userData(); the caller marks the
// movie changed (MVMovie::movieChanged) after changing them.
#include "platform/mvkit/atoms/movie_file_description.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

int MVUserDataCountItems(const MVUserData& userData, uint32_t type);
// The distinct item types in the order they first appear.
std::vector<uint32_t> MVUserDataTypes(const MVUserData& userData);
std::optional<MVBytes> MVUserDataGetItem(const MVUserData& userData, uint32_t type, int index);
// Appends an item after the others of its type (or at the end).
void MVUserDataAddItem(MVUserData& userData, uint32_t type, const MVBytes& data);
// Replaces item `index`, or adds it when `index` is count + 1. False for other indexes.
bool MVUserDataSetItem(MVUserData& userData, uint32_t type, int index, const MVBytes& data);
bool MVUserDataRemoveItem(MVUserData& userData, uint32_t type, int index);

// Text annotations ('©' codes: '©nam' the title, '©ART' the artist, ...). Writers keep them in different
// places of the user data, and these functions find them in each: the classic text item of the code (one
// entry per language), the item list of the user data's 'meta' (by code under an 'mdir' handler, as MPEG-4
// files and tagging tools keep them; by a plain key such as "title" under an 'mdta' handler with a 'keys'
// table), the 3GPP text boxes ('titl', 'auth', ...) and the Dublin Core elements of an XMP packet.
// Codes without the '©' byte are classic items only.

// The text of `type`: the first entry of the classic item, else the first other place that has it.
std::optional<std::string> MVUserDataGetText(const MVUserData& userData, uint32_t type);

// Sets the classic item's entry for `language` (a classic language number or a packed ISO code), keeping
// the other languages' entries, and changes the text where other writers keep it as well. An empty text
// removes that language's entry (and the item when none is left) and the text of the other places.
void MVUserDataSetText(MVUserData& userData, uint32_t type, const std::string& text, uint16_t language = 0);

// What an editor of the annotation does: the text read by MVUserDataGetText becomes `text` in every place
// that holds it, each entry in its own language, so that no program reads the old text beside the new one;
// a text the user data lacks goes where it keeps its others (its item list, its classic items, its 3GPP
// boxes), into a classic item in the language of the others, else in `language`. A language of the
// classic 8-bit encoding that cannot hold the text gives way to the same language's ISO code, under which
// the text is stored as UTF-8. An empty text removes the annotation.
//
// A track's texts are read by other programs only from the item list of its user data, not from classic
// items: for a track (`owner`), the text goes into that list (made when the track has none), and the
// classic item of the code goes unless it keeps the text in other languages too (it is then replaced
// there as for a movie). Classic items of older files are still read as they are.
enum class MVUserDataOwner { Movie, Track };
void MVUserDataReplaceText(MVUserData& userData, uint32_t type, const std::string& text,
    uint16_t language = 0, MVUserDataOwner owner = MVUserDataOwner::Movie);

// Removes the text of `type` in every language and from every place.
void MVUserDataRemoveText(MVUserData& userData, uint32_t type);

// Every text annotation as code string (its four bytes through the Roman table, so 0xA9 is "©") → its text
// as MVUserDataGetText reads it; ordered by code string.
std::map<std::string, std::string> MVUserDataAnnotations(const MVUserData& userData);

// Whether the key of an item list's item names one of the text annotations ('©nam', "title", ...).
bool MVUserDataIsTextKey(const MVMetadataKey& key);

// The item list of the user data's 'meta' as a metadata container; nothing when there is none or it
// cannot be read. Setting it replaces the item (or adds one).
std::optional<MVMetadata> MVUserDataItemList(const MVUserData& userData);
void MVUserDataSetItemList(MVUserData& userData, const MVMetadata& list);

// The language number for a locale identifier ("en", "fr", "de_CH", or a three-letter code); 0
// (English) for an empty or unknown one.
uint16_t MVLanguageForLocale(const std::string& locale);
