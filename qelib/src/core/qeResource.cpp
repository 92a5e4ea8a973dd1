/*
 * Keeps the table of resource types filled by static initialisers, wraps each type's own load and
 * save in the 256-byte header, and turns stored file names into paths beside the referring file.
 * loadFile checks the header, keeps its first 172 bytes in header_, runs the type's load and, for
 * an older file version, asks before writing it back. saveFile goes through writeContents, which
 * writes a fresh header and then the type's save. system::Resource maps path strings to shared
 * resources and extension keys to type infos; release takes a resource out of that map with its
 * last reference. initWithRoot copies the registry, so types registered later are not found.
 */
#include "qeResource.h"

#include "qeDebug.h"
#include "qeEngine.h"
#include "qeFile.h"
#include "qePack.h"
#include "qeUtillity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qe::resource {
namespace {

// A fixed array filled in registration order; count is both the number of types stored and the
// next free slot, and entries are never removed.
struct TypeRegistry {
    const ResourceTypeInfo* infos[kMaxTypeInfoCount] = {};
    u32 count = 0;
};

// Function-local so that registrations from any static initialiser find it.
TypeRegistry& registry()
{
    static TypeRegistry instance;
    return instance;
}

// putU32 and getU32 go through memcpy, so header fields at any offset are written and read in the
// machine's own byte order without alignment needs.
void putU32(u8* at, u32 value) { std::memcpy(at, &value, sizeof(value)); }
u32 getU32(const u8* at)
{
    u32 value = 0;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

// The header is valid when all 256 bytes are there, the magic matches and the
// extension field names this type exactly.
bool readValidHeader(StreamBase& stream, u8* header, const char* extension)
{
    // A stream shorter than the header fails before any byte is read.
    if (stream.getSize() < kHeaderSize || !stream.readExact(header, kHeaderSize)) {
        return false;
    }
    if (std::memcmp(header, kHeaderMagic, sizeof(kHeaderMagic)) != 0) {
        return false;
    }
    const char* field = reinterpret_cast<const char*>(header + kHeaderExtensionOffset);
    // The extension field runs from offset 16 to 32, so strnlen stops at 16 bytes when the field
    // has no NUL; "tex" followed by zeros gives length 3 and matches "tex", while "texa" does not.
    const std::size_t fieldLength = strnlen(field, kHeaderNameOffset - kHeaderExtensionOffset);
    return std::string(field, fieldLength) == extension;
}

}  // namespace

// Splits the name at every '/' or '\' and rejects a piece that is exactly "..", so "a/../b" fails
// while "a..b" and "..x" pass; any colon or a leading separator also fails.
bool isInsideReferringFolder(const std::string& name)
{
    if (name.find(':') != std::string::npos || name[0] == '/' || name[0] == '\\') {
        return false;
    }
    std::size_t start = 0;
    // The test is <= so that the piece after the last separator, even an empty one, is checked;
    // start then becomes size + 1 and the loop ends.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = name.size();
        }
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

namespace {

// Text after the last separator ('/', else ':'); the whole path, with a
// failed check, when it has neither.
std::string storedFileName(const std::string& path)
{
    // Only when there is no '/' is ':' used, so "d:x/a.tex" gives "a.tex" and "d:a.tex" also gives
    // "a.tex".
    std::size_t at = path.rfind('/');
    if (at == std::string::npos) {
        at = path.rfind(':');
    }
    if (at == std::string::npos) {
        QE_FAIL("パス区切り文字が取れない。パスがおかしい？");
        return path;
    }
    return path.substr(at + 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Type registry

u32 registerTypeInfo(const ResourceTypeInfo* info)
{
    TypeRegistry& types = registry();
    // When the table is full the type is not stored and the unchanged count is returned; otherwise
    // the new count is returned, so the first type registered gets 1.
    if (types.count >= kMaxTypeInfoCount) {
        QE_FAIL("リソース型情報最大数を超えた");
        return types.count;
    }
    types.infos[types.count] = info;
    return ++types.count;
}

u32 getTypeInfoCount() { return registry().count; }

const ResourceTypeInfo* getTypeInfo(u32 index)
{
    const TypeRegistry& types = registry();
    if (index >= types.count) {
        QE_FAIL("リソース型情報：登録されている要素数を超えてアクセスされた");
        return nullptr;
    }
    return types.infos[index];
}

u32 makeExtensionKey(const char* extension)
{
    if (!extension) {
        extension = "";
    }
    // strnlen stops counting at 5, so a longer extension is reported without being read further;
    // only the first four bytes ever reach the key, so "abcde" is reported and keyed as "abcd".
    const std::size_t length = strnlen(extension, 5);
    if (length != 3 && length != 4) {
        QE_FAIL("リソース拡張子は3-4文字でないといけない");
    }
    // Only the bytes the string has: a short extension leaves zeros.
    u32 key = 0;
    for (std::size_t i = 0; i < length && i < 4; ++i) {
        key |= u32(static_cast<u8>(extension[i])) << (8 * i);
    }
    return key;
}

// ---------------------------------------------------------------------------
// ResourceBase

void ResourceBase::release()
{
    // Only the call that drops the last reference unloads, leaves the system's path map (when add
    // had marked it registered) and deletes, so every resource must have been created with new.
    if (dropReference()) {
        onFinalRelease();
        if (registered_) {
            if (system::Resource* resources = system::Resource::getInstance()) {
                resources->remove(this);
            }
        }
        delete this;
    }
}

// The base load and save succeed doing nothing, so a type with no data of its own still loads and
// saves just its header.
b32 ResourceBase::load(StreamBase&, const u8*) { return true; }

b32 ResourceBase::save(StreamBase&) { return true; }

void ResourceBase::fillHeader(u8* header) const
{
    // Zeroing first leaves every unused byte zero; snprintf keeps the extension within its 16-byte
    // field, at most 15 characters and a NUL.
    std::memset(header, 0, kHeaderSize);
    std::memcpy(header, kHeaderMagic, sizeof(kHeaderMagic));
    std::snprintf(reinterpret_cast<char*>(header + kHeaderExtensionOffset), kHeaderNameOffset - kHeaderExtensionOffset,
                  "%s", getExtension());
    // "NoSet" with its NUL fills 6 bytes of the name field; the three u32 fields at 160, 164 and
    // 168 end at 172, the length kept in header_ at load.
    std::memcpy(header + kHeaderNameOffset, "NoSet", 6);
    putU32(header + kHeaderTagOffset, kHeaderTag);
    putU32(header + kHeaderOneOffset, 1);
    putU32(header + kHeaderVersionOffset, getVersion());
}

b32 ResourceBase::loadFile(const char* path)
{
    // A null path is taken as the empty string and opened as such.
    const std::string target = path ? path : "";
    std::unique_ptr<StreamBase> stream = openStream(target.c_str(), eStreamRead);
    if (!stream) {
        debugPrintf("××リソースパスが見つかりません:%s, %s××\n", getTypeName(), target.c_str());
        return false;
    }

    u8 header[kHeaderSize] = {};
    bool upgradeDue = false;
    u32 fileVersion = 0;
    // A header that fails the check is reported but load still runs, with header_ left as it was
    // and no upgrade; a file version above the type's stops the load. With file version 2 and type
    // version 3 the upgrade is offered, with 4 the load fails.
    if (!isHeaderless()) {
        if (readValidHeader(*stream, header, getExtension())) {
            fileVersion = getU32(header + kHeaderVersionOffset);
            if (fileVersion > getVersion()) {
                QE_FAIL("リソースが未知のバージョン（新しい）");
                return false;
            }
            upgradeDue = fileVersion < getVersion();
            std::memcpy(header_, header, kHeaderCopySize);
        } else {
            QE_FAIL("リソースヘッダが不正です。");
        }
    }

    // path_ is set before load so the type's load can read getPath, and the upgrade's
    // saveFile(nullptr) below writes to this same file.
    path_ = target;
    const b32 loaded = load(*stream, isHeaderless() ? nullptr : header);
    if (loaded) {
        debugPrintf("■■リソースロード完了:%s, %s■■\n", getTypeName(), target.c_str());
    } else {
        debugPrintf("××リソースロード失敗:%s, %s××\n", getTypeName(), target.c_str());
    }
    // The read stream is destroyed before the upgrade save writes to the same path.
    stream.reset();

    if (upgradeDue) {
        const b32 ok = messageBox(MessageKind::Confirm,
                                  "リソースのバージョンが古いのでアップデートして保存します\nType:%s, Path:%s "
                                  "\nVersion:%d -> %d",
                                  getTypeName(), target.c_str(), fileVersion, getVersion());
        // A resource that failed to load is never written over its file.
        if (ok && loaded) {
            saveFile(nullptr);
        }
    }
    return loaded;
}

b32 ResourceBase::saveFile(const char* path)
{
    // Null means the resource's own path; when that is empty too nothing is written and the save
    // fails.
    std::string target = path ? path : path_;
    if (target.empty()) {
        return false;
    }
    // The file that was loaded, when only the case of the path differs.
    const std::string existing = findPathIgnoringCase(target);
    if (!existing.empty()) {
        target = existing;
    }

    // Written beside the target and moved over it only when complete, so a
    // failed save never destroys the file that was there.
    return writeFileSafely(target, [this](StreamBase& stream) { return writeContents(stream); });
}

b32 ResourceBase::writeContents(StreamBase& stream)
{
    // A header that cannot be written stops before the type's save runs.
    if (!isHeaderless()) {
        u8 header[kHeaderSize];
        fillHeader(header);
        if (!stream.writeExact(header, kHeaderSize)) {
            return false;
        }
    }
    return save(stream);
}

// ---------------------------------------------------------------------------
// References

b32 writeRelativePath(const std::string& path, StreamBase& stream)
{
    // An empty path still writes an empty string, so a field is always written, but returns false
    // to tell the caller nothing was referenced.
    if (path.empty()) {
        writeString("", stream);
        return false;
    }
    return writeString(storedFileName(path), stream);
}

b32 writeReference(const ResourceBase* resource, StreamBase& stream)
{
    if (!resource) {
        writeString("", stream);
        return false;
    }
    return writeRelativePath(resource->getPath(), stream);
}

// Keeps the referring path up to and with its last separator and appends the name:
// "data/stage/a.map" with "b.tex" gives "data/stage/b.tex". Either input empty leaves target
// empty.
void makeAbsolutePath(std::string& target, const std::string& referringPath, const std::string& name)
{
    target.clear();
    if (referringPath.empty() || name.empty()) {
        return;
    }
    std::size_t at = referringPath.rfind('/');
    if (at == std::string::npos) {
        at = referringPath.rfind(':');
    }
    if (at == std::string::npos) {
        QE_FAIL("パス区切り文字が取れない。パスがおかしい？");
        target = name;
        return;
    }
    target = referringPath.substr(0, at + 1) + name;
}

namespace detail {

b32 readReferencePath(std::string& target, StreamBase& stream, const char* typeName)
{
    target.clear();
    std::string name;
    if (readString(stream, name) == 0) {
        return false;
    }
    // The stored name is tested before it is joined to the folder of stream.getName(), so the
    // check sees exactly what the file holds.
    if (!name.empty() && !isInsideReferringFolder(name)) {
        debugPrintf("××リソースパスが見つかりません:%s, %s××\n", typeName, name.c_str());
        return false;
    }
    makeAbsolutePath(target, stream.getName(), name);
    return true;
}

void reportTypeMismatch(const ResourceBase& found, const char* typeName)
{
    QE_FAIL("リソースの型が一致しません:%s, %s (%s)", found.getTypeName(), found.getPath().c_str(), typeName);
}

}  // namespace detail
}  // namespace qe::resource

// ---------------------------------------------------------------------------
// Resource system

namespace qe::system {

b32 Resource::init(const EngineInitParams* params)
{
    SystemBase::init(params);
    // A null params gives a null root, which initWithRoot reports as missing.
    return initWithRoot(params ? params->resourceRoot : nullptr);
}

b32 Resource::initWithRoot(const char* root)
{
    // On an empty root the paths root is cleared and the type table is not rebuilt, keeping
    // whatever an earlier init made.
    root_ = root ? root : "";
    // An empty root has no absolute form to make: only its own report.
    if (root_.empty()) {
        setResourceRootForPaths("");
        absoluteRoot_.clear();
        QE_FAIL("リソースパスが設定されていません");
        return false;
    }
    setResourceRootForPaths(root_.c_str());
    absoluteRoot_ = getResourceRootForPaths();
    // A failed absolute form is reported, but the type table is still built and init returns true.
    if (absoluteRoot_.empty()) {
        QE_FAIL("リソースの絶対パス生成に失敗");
    }

    // Rebuilt from the registry on each init; when two types give the same extension key, emplace
    // keeps the first and the second is only reported.
    types_.clear();
    const u32 count = resource::getTypeInfoCount();
    for (u32 i = 0; i < count; ++i) {
        const resource::ResourceTypeInfo* info = resource::getTypeInfo(i);
        const auto [it, inserted] = types_.emplace(resource::makeExtensionKey(info->getExtension()), info);
        if (!inserted) {
            QE_FAIL("リソースハッシュ（拡張子）重複");
        }
    }
    return true;
}

void Resource::term()
{
    root_.clear();
    absoluteRoot_.clear();
    setResourceRootForPaths("");
}

resource::ResourceBase* Resource::find(const std::string& path) const
{
    // Paths are compared as exact strings, so "a/b.tex" and "a\b.tex" are separate entries and
    // load<T> shares a resource only for the identical string.
    const auto found = resources_.find(path);
    return found == resources_.end() ? nullptr : found->second;
}

void Resource::add(resource::ResourceBase* resource)
{
    if (!resource) {
        QE_FAIL("リソースがNULL");
        return;
    }
    // An empty path is reported but the resource is still stored under the empty key; a second
    // resource with the same path takes over that map entry.
    if (resource->getPath().empty()) {
        QE_FAIL("パスの存在しないリソースを登録しようとしました");
    }
    resources_[resource->getPath()] = resource;
    resource->registered_ = 1;
}

void Resource::remove(resource::ResourceBase* resource)
{
    if (!resource) {
        QE_FAIL("リソースがNULL");
        return;
    }
    const std::string& path = resource->getPath();
    const auto found = resources_.find(path);
    if (found != resources_.end()) {
        if (found->second != resource) {
            QE_FAIL("同一パスの異なるリソースが削除要求されました");
        }
        resources_.erase(found);
        debugPrintf("●● リソースを開放しました(%s) (%s) ●●\n", resource->getTypeName(), path.c_str());
        return;
    }
    // Its path changed after it was registered: find it by identity.
    for (auto it = resources_.begin(); it != resources_.end(); ++it) {
        if (it->second == resource) {
            const std::string registeredPath = it->first;
            resources_.erase(it);
            debugPrintf("●● リソースを開放しました(%s). 実行中のパス変更(%s)→(%s) ●●\n", resource->getTypeName(),
                        registeredPath.c_str(), path.c_str());
            return;
        }
    }
    QE_FAIL("%s, %s:システム管理外のリソースを開放\n", resource->getTypeName(), path.c_str());
}

const resource::ResourceTypeInfo* Resource::findTypeInfo(const char* path) const
{
    if (!path) {
        return nullptr;
    }
    std::string extension;
    if (!getExtension(extension, path)) {
        return nullptr;
    }
    // The extension goes through lowerCaseLetters before keying, while initWithRoot keys each
    // type's extension as given.
    extension = lowerCaseLetters(extension);
    const auto found = types_.find(resource::makeExtensionKey(extension.c_str()));
    return found == types_.end() ? nullptr : found->second;
}

}  // namespace qe::system
