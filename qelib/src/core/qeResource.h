// Typed, reference-counted resources loaded from files, shared by path, with
// the 256-byte resource header and the registry of resource types.
#pragma once

#include "qeDebug.h"
#include "qeObject.h"
#include "qeSingleton.h"
#include "qeStream.h"

#include <map>
#include <new>
#include <string>

namespace qe::system { class Resource; }

namespace qe::resource {

constexpr u32 kHeaderSize = 256;
constexpr u32 kHeaderCopySize = 172;  // magic up to and with the version
inline constexpr char kHeaderMagic[16] = {'Q', 'e', 'R', 'e', 's', 'o', 'u', 'r',
                                         'c', 'e', 'H', 'e', 'a', 'd', 'e', 'r'};
constexpr u32 kHeaderExtensionOffset = 16;
constexpr u32 kHeaderNameOffset = 32;
constexpr u32 kHeaderTagOffset = 160;
constexpr u32 kHeaderOneOffset = 164;
constexpr u32 kHeaderVersionOffset = 168;
constexpr u32 kHeaderTag = 0x44447777;
constexpr u32 kMaxTypeInfoCount = 1023;

class ResourceBase;

// What the resource system knows of one resource type; one static object per
// type.
class ResourceTypeInfo {
public:
    virtual const char* getExtension() const = 0;
    virtual const char* getTypeName() const = 0;
    virtual u32 getVersion() const = 0;
    virtual b32 isHeaderless() const = 0;
    // The type's load / loadFromRoot; the caller owns one reference.
    virtual ResourceBase* load(const char* path) const = 0;
    virtual ResourceBase* loadFromRoot(const char* name) const = 0;

protected:
    ~ResourceTypeInfo() = default;
};

// The registry, filled from static initialisers before main runs.
u32 registerTypeInfo(const ResourceTypeInfo* info);
u32 getTypeInfoCount();
const ResourceTypeInfo* getTypeInfo(u32 index);

// The 3 or 4 character extension as a little-endian u32 of its first four
// bytes (a 3-character extension contributes its NUL as the highest byte).
u32 makeExtensionKey(const char* extension);

class ResourceBase : public Object {
public:
    // The last release unloads (onFinalRelease), unregisters and deletes.
    void release() override;

    // Reads the type's data; the stream stands right after the header.
    // header: the 256 header bytes, null for headerless types.
    virtual b32 load(StreamBase& stream, const u8* header);
    virtual b32 save(StreamBase& stream);
    virtual const char* getExtension() const = 0;
    virtual u32 getVersion() const = 0;
    virtual b32 isHeaderless() const = 0;
    virtual const ResourceTypeInfo& getTypeInfo() const = 0;
    virtual void fillHeader(u8* header) const;  // 256 bytes

    b32 loadFile(const char* path);
    // Null: the resource's own path. Never writes into an archive.
    b32 saveFile(const char* path = nullptr);

    const std::string& getPath() const { return path_; }
    void setPath(const std::string& path) { path_ = path; }
    // The first 172 bytes of a valid header read at load, zero otherwise.
    const u8* getHeader() const { return header_; }
    b32 isRegistered() const { return registered_; }

private:
    friend class system::Resource;

    b32 writeContents(StreamBase& stream);

    std::string path_;
    u8 header_[kHeaderCopySize] = {};
    u32 registered_ = 0;
};

template <class T>
T* load(const char* path);
template <class T>
T* loadFromRoot(const char* name);

// The type information of T, which names itself with
//   static constexpr const char* Extension, TypeName; u32 kVersion; b32 kHeaderless.
template <class T>
class ResourceTypeInfoT final : public ResourceTypeInfo {
public:
    static const ResourceTypeInfoT& instance()
    {
        static const ResourceTypeInfoT info;
        return info;
    }

    const char* getExtension() const override { return T::Extension; }
    const char* getTypeName() const override { return T::TypeName; }
    u32 getVersion() const override { return T::kVersion; }
    b32 isHeaderless() const override { return T::kHeaderless; }
    ResourceBase* load(const char* path) const override { return resource::load<T>(path); }
    ResourceBase* loadFromRoot(const char* name) const override { return resource::loadFromRoot<T>(name); }
};

// Base of a concrete resource type T (see ResourceTypeInfoT for what T names).
template <class T>
class ResourceT : public ResourceBase {
public:
    using TypeInfo = ResourceTypeInfoT<T>;

    const char* getTypeName() const override { return T::TypeName; }
    const char* getExtension() const override { return T::Extension; }
    u32 getVersion() const override { return T::kVersion; }
    b32 isHeaderless() const override { return T::kHeaderless; }
    const ResourceTypeInfo& getTypeInfo() const override { return TypeInfo::instance(); }
};

// Registers T from a static initialiser:
//   static const qe::resource::RegisterType<Model> registerModel;
template <class T>
struct RegisterType {
    RegisterType() { registerTypeInfo(&ResourceTypeInfoT<T>::instance()); }
};

// References between resource files: the referring file stores the other's
// file name, found again in the referring file's folder.
b32 writeRelativePath(const std::string& path, StreamBase& stream);
// A stored reference may only name a file in the referring file's folder or
// below it: no "..", no absolute or drive paths.
bool isInsideReferringFolder(const std::string& name);
b32 writeReference(const ResourceBase* resource, StreamBase& stream);
void makeAbsolutePath(std::string& target, const std::string& referringPath, const std::string& name);

namespace detail {
// Reads a stored name and makes it a path beside the file being read. False
// (target empty) for an empty name and for a name that would leave that
// folder ("..", absolute paths, drive prefixes); the latter is reported as a
// missing file of the type.
b32 readReferencePath(std::string& target, StreamBase& stream, const char* typeName);
void reportTypeMismatch(const ResourceBase& found, const char* typeName);
}  // namespace detail

template <class T>
T* readReference(std::string& target, StreamBase& stream)
{
    if (!detail::readReferencePath(target, stream, T::TypeName)) {
        return nullptr;
    }
    return load<T>(target.c_str());
}

}  // namespace qe::resource

namespace qe::system {

class Resource : public SystemBase, public Singleton<Resource> {
public:
    b32 init(const EngineInitParams* params) override;
    void term() override;

    // The work of init with the root given directly.
    b32 initWithRoot(const char* root);

    const std::string& getRootPath() const { return root_; }
    const std::string& getAbsoluteRootPath() const { return absoluteRoot_; }

    resource::ResourceBase* find(const std::string& path) const;
    void add(resource::ResourceBase* resource);
    void remove(resource::ResourceBase* resource);
    const resource::ResourceTypeInfo* findTypeInfo(const char* path) const;
    // The registered resources, by path.
    const std::map<std::string, resource::ResourceBase*>& getResources() const { return resources_; }

private:
    std::map<std::string, resource::ResourceBase*> resources_;
    std::string root_;
    std::string absoluteRoot_;
    std::map<u32, const resource::ResourceTypeInfo*> types_;
};

}  // namespace qe::system

namespace qe::resource {

// A loaded resource of type T, shared with earlier requests for the same
// path string; null when it cannot be loaded. The caller owns one reference.
template <class T>
T* load(const char* path)
{
    const std::string key = path ? path : "";
    system::Resource* resources = system::Resource::getInstance();
    if (resources) {
        if (ResourceBase* found = resources->find(key)) {
            T* typed = dynamic_cast<T*>(found);
            if (!typed) {
                detail::reportTypeMismatch(*found, T::TypeName);
                return nullptr;
            }
            typed->addRef();
            return typed;
        }
    }
    T* created = new (std::nothrow) T();
    if (!created) {
        QE_FAIL("リソースメモリ確保に失敗");
        return nullptr;
    }
    if (!created->loadFile(key.c_str())) {
        created->release();
        return nullptr;
    }
    if (resources) {
        resources->add(created);
    }
    return created;
}

// load<T> of the resource root followed by the name.
template <class T>
T* loadFromRoot(const char* name)
{
    const system::Resource* resources = system::Resource::getInstance();
    std::string path = resources ? resources->getRootPath() : std::string();
    path += name ? name : "";
    return load<T>(path.c_str());
}

}  // namespace qe::resource
