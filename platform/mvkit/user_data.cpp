/*
 * Keeps user data items in one ordered list and addresses them by type and by a 1-based index
 * counted only among items of that type. Lookup, replace and remove all go through findItem.
 * Adding places a new item right after the last one of its type, so a type's index order follows
 * list order.
 */
#include "platform/mvkit/user_data.h"

#include <algorithm>

int MVUserDataCountItems(const MVUserData& userData, uint32_t type)
{
    return int(std::count_if(
        userData.items.begin(), userData.items.end(), [type](auto& i) { return i.type == type; }));
}

std::vector<uint32_t> MVUserDataTypes(const MVUserData& userData)
{
    std::vector<uint32_t> types;
    for (auto& item : userData.items)
        if (std::find(types.begin(), types.end(), item.type) == types.end())
            types.push_back(item.type);
    return types;
}

// Indexes count from 1: seen is incremented before the comparison, so index 0 or a negative index
// never matches and gives end().
static std::vector<MVUserDataItem>::iterator findItem(MVUserData& userData, uint32_t type, int index)
{
    int seen = 0;
    for (auto it = userData.items.begin(); it != userData.items.end(); ++it)
        if (it->type == type && ++seen == index)
            return it;
    return userData.items.end();
}

std::optional<MVBytes> MVUserDataGetItem(const MVUserData& userData, uint32_t type, int index)
{
    auto it = findItem(const_cast<MVUserData&>(userData), type, index);
    if (it == userData.items.end())
        return std::nullopt;
    return it->data;
}

void MVUserDataAddItem(MVUserData& userData, uint32_t type, const MVBytes& data)
{
    auto last = std::find_if(
        userData.items.rbegin(), userData.items.rend(), [type](auto& i) { return i.type == type; });
    // last.base() points just past the found item, so the insert lands after it; types A,B,A plus
    // a new A gives A,B,A,A.
    userData.items.insert(last == userData.items.rend() ? userData.items.end() : last.base(), { type, data });
}

bool MVUserDataSetItem(MVUserData& userData, uint32_t type, int index, const MVBytes& data)
{
    auto it = findItem(userData, type, index);
    if (it != userData.items.end()) {
        it->data = data;
        return true;
    }
    // With two items of the type, index 3 adds a third one, while index 5 fails.
    if (index == MVUserDataCountItems(userData, type) + 1) {
        MVUserDataAddItem(userData, type, data);
        return true;
    }
    return false;
}

bool MVUserDataRemoveItem(MVUserData& userData, uint32_t type, int index)
{
    auto it = findItem(userData, type, index);
    if (it == userData.items.end())
        return false;
    userData.items.erase(it);
    return true;
}
