// Modules: the program and the shared libraries it loads, each with the resource tables that
// kv_add_resources embedded in it.
//
// A module is identified by its load bias (dl_phdr_info::dlpi_addr, link_map::l_addr), which is
// the same number whether the module was found through the address of one of its resource
// tables or through the handle dlopen returned. HMODULE points to the Module record; every call
// checks a handle against the registry before using it, so a stale or foreign handle fails
// instead of being dereferenced.
//
// Locking: two locks, never held together and never across a call into the dynamic loader.
// - The registry's lock guards every record. Initializers and destructors take it (a resource
//   table registers itself while its module is loaded), so it is held for bookkeeping only.
// - The loader order's lock orders the layer's calls into the dynamic loader. The loader orders
//   them by locks of its own, which race detectors cannot see: a walk of the loaded objects that
//   read an object's name would look unordered with the dlopen that allocated the name and with
//   the dlclose that frees it. So loads and frees (dlopen, dlclose, and reading the link maps
//   they hand out) and GetProcAddress's searches (dlsym between a dlopen and a dlclose of its
//   own) run in sessions, one session at a time; a session starts once the walks of other
//   threads under way have ended, and such a walk starts only while no session is under way or
//   waiting. The hand-overs of the order's lock give the detector those orderings.
//
// Lookups of modules (by name, by address, their file names and resources) never wait for a
// session, because a session runs initializers and destructors, and one of those may start a
// thread that looks modules up and wait for it. A thread that finds another thread's session
// under way or waiting answers from the copy of the loaded objects' list that the last walk left
// (every session walks the list as it starts and as it ends): it does not find a module whose
// load is under way, and a record whose last reference FreeLibrary is releasing is not found by
// name either (Module::unloads). The thread that runs a session walks the loader's list itself,
// so a module's initializers and destructors find their module. Sessions nest on their thread
// (an initializer may load a module or call GetProcAddress) and wait for other threads'
// sessions, so an initializer must not wait for a thread that loads or frees a module or calls
// GetProcAddress; the loader forbids that already, since dlopen, dlclose and dlsym wait for its
// own lock, which is held while initializers and destructors run (as Windows' loader lock is
// held around a library's entry point).
#include "module.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/kernel.h"

namespace platform {
namespace {

// Libraries are loaded with all symbols bound at once and kept out of the global scope, so
// that two filter libraries exporting the same entry points never see each other's.
constexpr int kLoadFlags = RTLD_NOW | RTLD_LOCAL;

struct Module {
    uintptr_t base = 0;      // load bias of the object: the record's key
    std::string path;        // canonical native path of the module's file
    bool program = false;    // the program is never unloaded and never counted
    void* handle = nullptr;  // the dlopen reference held while refs > 0
    unsigned refs = 0;       // LoadLibraryW references not yet released by FreeLibrary
    unsigned unloads = 0;    // FreeLibrary calls that released the last reference, not yet done
    std::vector<const ResourceTable*> tables;  // in registration order
    // Type key to name key to entry (keys as ResourceKey makes them); when two tables hold
    // the same type and name, the one registered first is found.
    std::unordered_map<std::wstring, std::unordered_map<std::wstring, const ResourceEntry*>> index;
};

// A loaded object as a walk of the loader's list copied it.
struct ListedObject {
    uintptr_t base = 0;
    std::string name;  // the loader's name for it (empty for the program)
};

// The order of the layer's calls into the dynamic loader (see "Locking" above).
struct LoaderOrder {
    std::mutex lock;
    std::condition_variable changed;   // a session or a counted walk ended
    bool session = false;              // a thread's session is under way; guarded by `lock`
    unsigned waiting = 0;              // threads waiting to start a session; guarded by `lock`
    unsigned walks = 0;                // counted walks under way; guarded by `lock`
    std::vector<ListedObject> listed;  // the loader's list as last walked; guarded by `lock`
};

struct Registry {
    LoaderOrder order;
    std::mutex lock;
    std::map<uintptr_t, std::unique_ptr<Module>> modules;  // guarded by `lock`, keyed by base
};

// Copies the loader's list, the program first (the loader always lists it first).
std::vector<ListedObject> WalkLoaderList()
{
    std::vector<ListedObject> listed;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* context) {
            auto* objects = static_cast<std::vector<ListedObject>*>(context);
            objects->push_back(
                {uintptr_t(info->dlpi_addr), info->dlpi_name ? info->dlpi_name : ""});
            return 0;
        },
        &listed);
    return listed;
}

Registry& TheRegistry()
{
    // Lives until the process ends. The first copy of the loader's list is made before any
    // session can run.
    static Registry* registry = [] {
        auto* created = new Registry;
        created->order.listed = WalkLoaderList();
        return created;
    }();
    return *registry;
}

// How deeply this thread's sessions nest: more than 0 while it runs one.
thread_local unsigned t_sessionDepth = 0;

// A walk of the loader's list: kOwn inside this thread's session, kCounted while no session is
// under way or waiting (a session waits for it to end), kRefused otherwise.
enum class Walk { kOwn, kCounted, kRefused };

Walk BeginWalk()
{
    if (t_sessionDepth > 0)
        return Walk::kOwn;
    LoaderOrder& order = TheRegistry().order;
    std::lock_guard<std::mutex> guard(order.lock);
    if (order.session || order.waiting > 0)
        return Walk::kRefused;
    ++order.walks;
    return Walk::kCounted;
}

// Ends a walk. A counted walk's copy of the list (`listed`, when given) becomes the copy other
// threads use while a session runs; a session's own walks are not, since a module it is loading
// or freeing shows in them.
void EndWalk(Walk walk, const std::vector<ListedObject>* listed)
{
    if (walk != Walk::kCounted)
        return;
    LoaderOrder& order = TheRegistry().order;
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(order.lock);
        if (listed)
            order.listed = *listed;
        last = --order.walks == 0 && order.waiting > 0;
    }
    if (last)
        order.changed.notify_all();
}

// Copies the list, in a session, for the threads that cannot walk it while the session runs.
void RememberListed()
{
    std::vector<ListedObject> listed = WalkLoaderList();
    LoaderOrder& order = TheRegistry().order;
    std::lock_guard<std::mutex> guard(order.lock);
    order.listed = std::move(listed);
}

// The loader's list: walked afresh, or, while another thread's session is under way or waiting,
// as the last walk copied it.
std::vector<ListedObject> ListedObjects()
{
    Walk walk = BeginWalk();
    if (walk == Walk::kRefused) {
        LoaderOrder& order = TheRegistry().order;
        std::lock_guard<std::mutex> guard(order.lock);
        return order.listed;
    }
    std::vector<ListedObject> listed = WalkLoaderList();
    EndWalk(walk, &listed);
    return listed;
}

// Held around every call into the dynamic loader that may load or unload (see "Locking"
// above). Waits for another thread's session and for the counted walks under way.
class LoaderSession {
public:
    LoaderSession()
    {
        if (t_sessionDepth++ > 0)
            return;
        LoaderOrder& order = TheRegistry().order;
        {
            std::unique_lock<std::mutex> hold(order.lock);
            ++order.waiting;
            order.changed.wait(hold, [&] { return !order.session && order.walks == 0; });
            --order.waiting;
            order.session = true;
        }
        RememberListed();  // the list as it is before the load or free
    }

    ~LoaderSession()
    {
        if (t_sessionDepth > 1) {
            --t_sessionDepth;
            return;
        }
        RememberListed();  // and after it
        --t_sessionDepth;
        LoaderOrder& order = TheRegistry().order;
        {
            std::lock_guard<std::mutex> guard(order.lock);
            order.session = false;
        }
        order.changed.notify_all();
    }

    LoaderSession(const LoaderSession&) = delete;
    LoaderSession& operator=(const LoaderSession&) = delete;
};

// A loaded object as the dynamic loader lists it.
struct ObjectInfo {
    uintptr_t base = 0;
    std::string path;  // canonical where the file exists, else the loader's name
    bool program = false;
};

std::string CanonicalPath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (!path.empty() && realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

std::string ProgramFilePath()
{
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return std::string();
    return CanonicalPath(std::string(buffer, size_t(length)));
}

// The program is read from the loader's first link map, which is the program's and never goes
// away.
const ObjectInfo& Program()
{
    static const ObjectInfo program{_r_debug.r_map ? uintptr_t(_r_debug.r_map->l_addr) : 0,
                                    ProgramFilePath(), true};
    return program;
}

// Every loaded object, the program first: walked afresh, or as the last walk left the list
// while another thread's session is under way or waiting (see "Locking" above).
std::vector<ObjectInfo> LoadedObjects()
{
    std::vector<ListedObject> listed = ListedObjects();
    std::vector<ObjectInfo> objects;
    for (size_t i = 0; i < listed.size(); ++i) {
        if (i == 0) {
            objects.push_back(Program());
        } else if (!listed[i].name.empty()) {
            objects.push_back({listed[i].base, CanonicalPath(listed[i].name), false});
        }
    }
    return objects;
}

// The loaded object whose segments contain the address, which must lie in a module that stays
// loaded while this runs: a resource table of a module whose initializer or destructor is
// running on this thread, or the layer's own code. While another thread's session is under way
// or waiting, the walk runs all the same without being counted: it reads only that object's
// name, which the loader call running the initializer (or the program's start) allocated, and
// the program headers of the others, which lie in their mapped files.
std::optional<ObjectInfo> ObjectContaining(const void* address)
{
    struct Search {
        uintptr_t address;
        bool found = false;
        bool first = true;
        bool program = false;
        uintptr_t base = 0;
        std::string name;
    } search{reinterpret_cast<uintptr_t>(address)};
    Walk walk = BeginWalk();
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* context) {
            auto* s = static_cast<Search*>(context);
            bool first = s->first;
            s->first = false;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD)
                    continue;
                uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                if (s->address >= start && s->address - start < segment.p_memsz) {
                    s->found = true;
                    s->program = first;
                    s->base = info->dlpi_addr;
                    s->name = info->dlpi_name ? info->dlpi_name : "";
                    return 1;
                }
            }
            return 0;
        },
        &search);
    EndWalk(walk, nullptr);
    if (!search.found)
        return std::nullopt;
    if (search.program)
        return Program();
    return ObjectInfo{search.base, CanonicalPath(search.name), false};
}

// The layer's own library, which stands in for the system's modules.
const ObjectInfo& LayerLibrary()
{
    static const ObjectInfo layer =
        ObjectContaining(reinterpret_cast<const void*>(&Program)).value_or(Program());
    return layer;
}

// Resource keys: numbers as "#123", strings with ASCII letters upper-cased, so that equal keys
// mean names equal without regard to case.
std::wstring IdKey(WORD id)
{
    return L"#" + std::to_wstring(id);
}

std::wstring FoldedText(const wchar_t* text)
{
    std::wstring folded(text);
    for (wchar_t& c : folded) {
        if (c >= L'a' && c <= L'z')
            c = wchar_t(c - L'a' + L'A');
    }
    return folded;
}

std::wstring EntryKey(const wchar_t* text, WORD id)
{
    return text ? FoldedText(text) : IdKey(id);
}

// A name or type as FindResourceW takes it: MAKEINTRESOURCE(id), "#<decimal>" for that id, or
// a string.
std::wstring LookupKey(LPCWSTR value)
{
    if (IS_INTRESOURCE(value))
        return IdKey(LOWORD(reinterpret_cast<ULONG_PTR>(value)));
    if (value[0] == L'#' && value[1] != 0) {
        unsigned id = 0;
        const wchar_t* p = value + 1;
        for (; *p >= L'0' && *p <= L'9' && id <= 0xFFFF; ++p)
            id = id * 10 + unsigned(*p - L'0');
        if (*p == 0 && id <= 0xFFFF)
            return IdKey(WORD(id));
    }
    return FoldedText(value);
}

void RebuildIndex(Module* module)
{
    module->index.clear();
    for (const ResourceTable* table : module->tables) {
        for (DWORD i = 0; i < table->count; ++i) {
            const ResourceEntry& entry = table->entries[i];
            module->index[EntryKey(entry.typeName, entry.typeId)].emplace(
                EntryKey(entry.name, entry.nameId), &entry);
        }
    }
}

// Nothing holds the record's object loaded through the layer: neither a reference nor its
// resource tables, which stay registered as long as it is loaded.
bool Unheld(const Module* module)
{
    return !module->program && module->refs == 0 && !module->handle && module->tables.empty();
}

// No longer needed: unheld, and no FreeLibrary is still unloading it.
bool Removable(const Module* module)
{
    return Unheld(module) && module->unloads == 0;
}

// The record of a loaded object, created when it has none. An unheld record found at the same
// base under another path belongs to an object that is gone: one unloaded behind our back
// (records of modules nobody loaded through LoadLibraryW are not told), or one whose FreeLibrary
// has not yet finished with the record; it is taken over.
// Requires the registry's lock.
Module* RecordFor(Registry& registry, const ObjectInfo& object)
{
    auto it = registry.modules.find(object.base);
    if (it != registry.modules.end()) {
        Module* module = it->second.get();
        if (module->path != object.path && Unheld(module))
            module->path = object.path;
        return module;
    }
    auto module = std::make_unique<Module>();
    module->base = object.base;
    module->path = object.path;
    module->program = object.program;
    Module* raw = module.get();
    registry.modules.emplace(object.base, std::move(module));
    return raw;
}

// The record behind a handle; null means the program. Returns null for a handle that names no
// live record. Requires the registry's lock.
Module* Resolve(Registry& registry, HMODULE handle)
{
    if (!handle)
        return RecordFor(registry, Program());
    for (auto& [base, module] : registry.modules) {
        if (reinterpret_cast<HMODULE>(module.get()) == handle)
            return module.get();
    }
    return nullptr;
}

bool IsLive(Registry& registry, const Module* module)
{
    for (auto& [base, candidate] : registry.modules) {
        if (candidate.get() == module)
            return true;
    }
    return false;
}

HMODULE AsHandle(Module* module)
{
    return reinterpret_cast<HMODULE>(module);
}

bool IsBareName(const std::wstring& name)
{
    return name.find_first_of(L"\\/:") == std::wstring::npos;
}

// A bare module name follows the default extension rule: no extension means ".dll"; a
// trailing "." means "no extension" and is dropped. A path names its file as written, since
// Linux files (the program's among them) often have no extension.
std::wstring ModuleName(const std::wstring& name)
{
    if (!IsBareName(name) || name.empty())
        return name;
    if (name.back() == L'.')
        return name.substr(0, name.size() - 1);
    if (name.find(L'.') == std::wstring::npos)
        return name + L".dll";
    return name;
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && FoldedText(a.c_str()) == FoldedText(b.c_str());
}

std::wstring FileNameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return AnsiToWide(slash == std::string::npos ? path : path.substr(slash + 1));
}

// The first loaded object (the program, then in load order) whose file is called `name`.
std::optional<ObjectInfo> LoadedByFileName(const std::wstring& name)
{
    for (const ObjectInfo& object : LoadedObjects()) {
        if (EqualNoCase(FileNameOf(object.path), name))
            return object;
    }
    return std::nullopt;
}

std::optional<ObjectInfo> LoadedByPath(const std::string& canonicalPath)
{
    for (const ObjectInfo& object : LoadedObjects()) {
        if (object.path == canonicalPath)
            return object;
    }
    return std::nullopt;
}

// The system's own modules that programs load by name: the layer's library stands in for them.
// Its exports with C linkage are what GetProcAddress finds there.
std::optional<ObjectInfo> SystemModule(const std::wstring& name)
{
    static const wchar_t* const kSystemModules[] = {L"user32.dll"};
    for (const wchar_t* system : kSystemModules) {
        if (EqualNoCase(name, system))
            return LayerLibrary();
    }
    return std::nullopt;
}

bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Loads a module through dlopen (a path, or a bare name for dlopen's own search) and counts one
// reference. The program itself cannot be opened again; naming its file gives its record,
// uncounted. Returns null when dlopen fails.
Module* LoadNative(const std::string& native)
{
    Registry& registry = TheRegistry();
    if (native.find('/') != std::string::npos && CanonicalPath(native) == Program().path) {
        std::lock_guard<std::mutex> guard(registry.lock);
        return RecordFor(registry, Program());
    }
    LoaderSession session;
    void* handle = dlopen(native.c_str(), kLoadFlags);
    if (!handle)
        return nullptr;
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) {
        dlclose(handle);
        return nullptr;
    }
    bool program = !map->l_name || map->l_name[0] == 0;
    ObjectInfo object =
        program ? Program() : ObjectInfo{uintptr_t(map->l_addr), CanonicalPath(map->l_name), false};
    void* surplus = nullptr;
    Module* module = nullptr;
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        module = RecordFor(registry, object);
        if (module->program) {
            surplus = handle;
        } else {
            ++module->refs;
            if (module->handle) {
                surplus = handle;  // one dlopen reference per record is enough
            } else {
                module->handle = handle;
            }
        }
    }
    if (surplus)
        dlclose(surplus);
    return module;
}

// The size of the module's thread-local block (0: it has none). Runs in a session, whose
// thread may walk the loader's list.
size_t ThreadLocalSize(uintptr_t base)
{
    struct Search {
        uintptr_t base;
        size_t size = 0;
    } search{base};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* context) {
            auto* s = static_cast<Search*>(context);
            if (uintptr_t(info->dlpi_addr) != s->base)
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type == PT_TLS)
                    s->size = info->dlpi_phdr[i].p_memsz;
            }
            return 1;
        },
        &search);
    return search.size;
}

// Whether an address that dlsym gave in the module's scope is the module's own export rather
// than a dependency's: a thread-local variable's address lies in the calling thread's copy of
// the module's thread-local block (which no loaded object's segments hold), any other export's
// in the module's segments. Runs in a session.
bool IsOwnExport(void* scope, uintptr_t base, const void* symbol)
{
    auto address = reinterpret_cast<uintptr_t>(symbol);
    void* block = nullptr;
    if (dlinfo(scope, RTLD_DI_TLS_DATA, &block) == 0 && block) {
        auto start = reinterpret_cast<uintptr_t>(block);
        if (address >= start && address - start < ThreadLocalSize(base))
            return true;
    }
    link_map* owner = nullptr;
    Dl_info info;
    return dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) && owner &&
           uintptr_t(owner->l_addr) == base;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Resource tables

void RegisterResourceTable(const ResourceTable* table)
{
    if (!table)
        return;
    std::optional<ObjectInfo> object = ObjectContaining(table);
    if (!object)
        return;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    Module* module = RecordFor(registry, *object);
    if (std::find(module->tables.begin(), module->tables.end(), table) == module->tables.end()) {
        module->tables.push_back(table);
        RebuildIndex(module);
    }
}

void UnregisterResourceTable(const ResourceTable* table)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    for (auto it = registry.modules.begin(); it != registry.modules.end(); ++it) {
        Module* module = it->second.get();
        auto found = std::find(module->tables.begin(), module->tables.end(), table);
        if (found == module->tables.end())
            continue;
        module->tables.erase(found);
        RebuildIndex(module);
        if (Removable(module))
            registry.modules.erase(it);
        return;
    }
}

const ResourceEntry* FindModuleResource(HMODULE handle, LPCWSTR name, LPCWSTR type)
{
    std::wstring typeKey = LookupKey(type);
    std::wstring nameKey = LookupKey(name);
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    Module* module = Resolve(registry, handle);
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (module->tables.empty()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    auto names = module->index.find(typeKey);
    if (names == module->index.end()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    auto entry = names->second.find(nameKey);
    if (entry == names->second.end()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return entry->second;
}

bool ModuleOwnsResource(HMODULE handle, const ResourceEntry* entry)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    Module* module = Resolve(registry, handle);
    if (!module)
        return false;
    std::less<const ResourceEntry*> before;
    for (const ResourceTable* table : module->tables) {
        if (!before(entry, table->entries) && before(entry, table->entries + table->count)) {
            return true;
        }
    }
    return false;
}

bool IsEmbeddedResourceData(const void* data, size_t bytes)
{
    auto address = reinterpret_cast<uintptr_t>(data);
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    for (auto& [base, module] : registry.modules) {
        for (const ResourceTable* table : module->tables) {
            for (DWORD i = 0; i < table->count; ++i) {
                auto start = reinterpret_cast<uintptr_t>(table->entries[i].data);
                if (address >= start && address - start <= table->entries[i].size &&
                    bytes <= table->entries[i].size - (address - start)) {
                    return true;
                }
            }
        }
    }
    return false;
}

bool WithModuleAtPath(const std::string& nativePath, const std::function<bool(HMODULE)>& read)
{
    std::string canonical = CanonicalPath(nativePath);
    if (!IsRegularFile(canonical)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    Module* module = LoadNative(canonical);
    if (!module) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    bool ok = read(AsHandle(module));
    DWORD error = GetLastError();
    FreeLibrary(AsHandle(module));
    SetLastError(error);
    return ok;
}

}  // namespace platform

using namespace platform;

// ---------------------------------------------------------------------------------------------
// Loading and unloading

HMODULE WINAPI LoadLibraryW(LPCWSTR fileName)
{
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::wstring name = ModuleName(fileName);
    if (name.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::string native;
    if (IsBareName(name)) {
        // A module already loaded under that file name is used wherever it came from; then the
        // program's folder; then dlopen's own search.
        if (std::optional<ObjectInfo> loaded = LoadedByFileName(name)) {
            native = loaded->path;
        } else if (std::optional<ObjectInfo> system = SystemModule(name)) {
            // Loaded with the program and never unloaded: like the program, it counts no
            // references, so its handle stays the same across loads and frees.
            Registry& registry = TheRegistry();
            std::lock_guard<std::mutex> guard(registry.lock);
            return AsHandle(RecordFor(registry, *system));
        } else {
            std::string folder = Program().path.substr(0, Program().path.rfind('/') + 1);
            std::string candidate = ToNativePath(ToWindowsPath(folder) + L"\\" + name);
            native = IsRegularFile(candidate) ? candidate : WideToAnsi(name);
        }
    } else {
        native = ToNativePath(name);
    }
    Module* module = LoadNative(native);
    if (!module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return AsHandle(module);
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName)
{
    Registry& registry = TheRegistry();
    if (!moduleName) {
        std::lock_guard<std::mutex> guard(registry.lock);
        return AsHandle(RecordFor(registry, Program()));
    }
    std::wstring name = ModuleName(moduleName);
    std::optional<ObjectInfo> object;
    if (!name.empty()) {
        object = IsBareName(name) ? LoadedByFileName(name)
                                  : LoadedByPath(CanonicalPath(ToNativePath(name)));
        if (!object && IsBareName(name))
            object = SystemModule(name);
    }
    if (!object) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(registry.lock);
    Module* module = RecordFor(registry, *object);
    // Its last reference is being released: on other threads than the one releasing it, it is
    // as good as gone already.
    if (module->refs == 0 && module->unloads > 0 && t_sessionDepth == 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return AsHandle(module);
}

BOOL WINAPI FreeLibrary(HMODULE handle)
{
    Registry& registry = TheRegistry();
    Module* module = nullptr;
    void* release = nullptr;
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        module = handle ? Resolve(registry, handle) : nullptr;
        if (!module) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // The program, and modules that the loader brought in without LoadLibraryW, hold no
        // counted reference: there is nothing to release.
        if (module->program || module->refs == 0)
            return TRUE;
        if (--module->refs == 0) {
            release = module->handle;
            module->handle = nullptr;
            ++module->unloads;
        }
    }
    if (release) {
        {
            LoaderSession session;
            dlclose(release);
        }
        std::lock_guard<std::mutex> guard(registry.lock);
        if (IsLive(registry, module)) {
            --module->unloads;
            if (Removable(module))
                registry.modules.erase(module->base);
        }
    }
    return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE handle, LPCSTR procName)
{
    // Exports are found by name only: shared objects have no ordinals.
    if (!procName || IS_INTRESOURCE(procName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    ObjectInfo object;
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> guard(registry.lock);
        Module* module = Resolve(registry, handle);
        if (!module) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        object = {module->base, module->path, module->program};
    }
    // dlsym waits for the loader's lock anyway. The session also orders the dlclose of our own
    // reference, which unloads the module when another thread freed it meanwhile, with the other
    // threads' walks. The reference keeps the module in place while its symbols are read.
    LoaderSession session;
    void* scope = object.program ? dlopen(nullptr, RTLD_NOW)
                                 : dlopen(object.path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!scope) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // dlsym also searches the module's dependencies; only the module's own exports count.
    void* symbol = dlsym(scope, procName);
    if (symbol && !IsOwnExport(scope, object.base, symbol))
        symbol = nullptr;
    dlclose(scope);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

DWORD WINAPI GetModuleFileNameW(HMODULE handle, LPWSTR fileName, DWORD size)
{
    std::string path;
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> guard(registry.lock);
        Module* module = Resolve(registry, handle);
        if (!module) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        path = module->path;
    }
    std::wstring text = ToWindowsPath(path);
    if (size == 0 || !fileName) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (text.size() < size) {
        std::copy(text.begin(), text.end(), fileName);
        fileName[text.size()] = 0;
        return DWORD(text.size());
    }
    // Too small: the text is cut to size - 1 characters and a zero, and the result is the
    // buffer's size, so that callers can tell a cut name from a whole one.
    std::copy(text.begin(), text.begin() + (size - 1), fileName);
    fileName[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}
