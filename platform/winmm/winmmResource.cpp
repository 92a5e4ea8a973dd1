/*
 * Process-wide table of registered byte blocks keyed by type and name, guarded by one mutex.
 * FindResourceA returns a pointer to the matching entry, LoadResource passes it through, and
 * SizeofResource and LockResource read its fields. A handle stays usable until its entry is
 * unregistered.
 */
#include "winmmResource.h"

#include <algorithm>
#include <cctype>
#include <list>
#include <mutex>
#include <string>

namespace winmm {

struct ResourceEntry {
    std::string type;
    std::string name;
    const void* data;
    std::uint32_t size;
};

namespace {

std::mutex& tableMutex()
{
    static std::mutex mutex;
    return mutex;
}

// A list keeps entries in place, so handles stay valid while others change.
std::list<ResourceEntry>& table()
{
    static std::list<ResourceEntry> entries;
    return entries;
}

// Lengths are compared first, so std::equal never reads past the end of b; "wave" matches "WAVE",
// while "WAV" fails on length.
bool equalNoCase(const std::string& a, const char* b)
{
    const std::size_t length = std::char_traits<char>::length(b);
    return a.size() == length &&
           std::equal(a.begin(), a.end(), b, [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Linear search, and callers must hold tableMutex. registerResource never adds a second entry for
// a pair, so at most one entry matches.
std::list<ResourceEntry>::iterator findEntry(const char* type, const char* name)
{
    return std::find_if(table().begin(), table().end(), [&](const ResourceEntry& entry) {
        return equalNoCase(entry.type, type) && equalNoCase(entry.name, name);
    });
}

}  // namespace

void registerResource(const char* type, const char* name, const void* data, std::uint32_t size)
{
    if (!type || !name) {
        return;
    }
    std::lock_guard lock(tableMutex());
    // An existing pair keeps its list node, so handles already returned see the new data and size.
    const auto found = findEntry(type, name);
    if (found != table().end()) {
        found->data = data;
        found->size = size;
        return;
    }
    table().push_back({type, name, data, size});
}

void unregisterResource(const char* type, const char* name)
{
    if (!type || !name) {
        return;
    }
    std::lock_guard lock(tableMutex());
    const auto found = findEntry(type, name);
    if (found != table().end()) {
        table().erase(found);
    }
}

// Takes name before type but hands them to findEntry as type, then name; the module is ignored.
HRSRC FindResourceA(HMODULE, const char* name, const char* type)
{
    if (!type || !name) {
        return nullptr;
    }
    std::lock_guard lock(tableMutex());
    const auto found = findEntry(type, name);
    return found == table().end() ? nullptr : &*found;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) { return resource; }

std::uint32_t SizeofResource(HMODULE, HRSRC resource) { return resource ? resource->size : 0; }

const void* LockResource(HGLOBAL loaded) { return loaded ? loaded->data : nullptr; }

}  // namespace winmm
