// The expanded-memory manager: handles owning logical pages of 16 KiB each (host memory of
// their own, zero-filled on first touch), four physical pages that show one logical page each,
// and the page map that a caller saves and restores. Results are the manager's status bytes.
//
// The host memory of a handle given back is kept for the next allocation, so that a process
// that allocates and frees its pages call after call (one engine call after another) does not
// have the host fault in and clear the same pages each time. Only the pages whose address was
// handed out can hold bytes; they are cleared when the memory is handed out again, so that
// every allocation still starts with zero bytes.
#include "platform/ems/ems.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace platform {

namespace {

// Status bytes of the manager.
constexpr uint8_t kOk = 0x00;
constexpr uint8_t kInternalError = 0x80;  // also the answer of an absent manager
constexpr uint8_t kBadHandle = 0x83;
constexpr uint8_t kNoHandles = 0x85;
constexpr uint8_t kTooManyPages = 0x87;    // more than the manager has at all
constexpr uint8_t kNotEnoughPages = 0x88;  // more than are unallocated now
constexpr uint8_t kZeroPages = 0x89;
constexpr uint8_t kLogicalPageRange = 0x8A;
constexpr uint8_t kPhysicalPageRange = 0x8B;
constexpr uint8_t kMapCorrupted = 0xA3;

constexpr int kPhysicalPages = 4;
constexpr uint16_t kMaxHandles = 255;  // handle 0 belongs to the system and is never given
constexpr uint16_t kUnmap = 0xFFFF;    // logical page that leaves a physical page showing none

// Host memory for pages. calloc of a large area takes fresh zero pages from the host, touched
// only when used.
class PageArea {
 public:
  PageArea() = default;
  explicit PageArea(size_t pages)
      : data_(static_cast<uint8_t*>(std::calloc(pages, kEmsPageSize))),
        pages_(data_ != nullptr ? pages : 0) {}
  ~PageArea() { std::free(data_); }
  PageArea(PageArea&& other) noexcept { *this = std::move(other); }
  PageArea& operator=(PageArea&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(pages_, other.pages_);
    return *this;
  }
  uint8_t* data() const { return data_; }
  size_t pages() const { return pages_; }

 private:
  uint8_t* data_ = nullptr;
  size_t pages_ = 0;
};

struct HandlePages {
  bool open = false;
  uint16_t pages = 0;
  PageArea area;  // at least `pages` pages
  // The pages that may hold bytes: from the first to the one after the last page whose address
  // was handed out (a caller that runs over the end of a page writes no further). Any thread
  // may be handed an address.
  std::atomic<size_t> touched_end{0};

  void Touch(size_t page) {
    const size_t end = page + 2;
    size_t seen = touched_end.load(std::memory_order_relaxed);
    while (seen < end && !touched_end.compare_exchange_weak(seen, end, std::memory_order_relaxed)) {
    }
  }
};

// Memory of a handle given back: `dirty` pages from its start may hold bytes.
struct KeptArea {
  PageArea area;
  size_t dirty = 0;
};

struct Mapping {
  uint16_t handle = 0;  // 0: the physical page shows nothing
  uint16_t page = 0;
};

// A saved map: for each physical page its handle (0: none) and logical page, 16-bit each, low
// byte first.
constexpr size_t kSavedMapBytes = kPhysicalPages * 4;

}  // namespace

struct Ems::Impl {
  FaultPlan* faults = nullptr;
  std::vector<HandlePages> handles = std::vector<HandlePages>(kMaxHandles + 1);
  std::array<Mapping, kPhysicalPages> map{};
  uint32_t allocated = 0;  // pages owned by open handles
  KeptArea kept;           // the memory of the last handle given back

  // Memory of at least `pages` zero pages: the kept area when it is large enough, with its
  // touched pages cleared, else a new mapping. An empty area when the host has none.
  PageArea TakeArea(size_t pages) {
    if (kept.area.data() != nullptr && kept.area.pages() >= pages) {
      std::memset(kept.area.data(), 0, std::min(kept.dirty, kept.area.pages()) * kEmsPageSize);
      kept.dirty = 0;
      return std::move(kept.area);
    }
    return PageArea(pages);
  }

  // Keeps the memory of a handle given back, or lets it go when the area kept is larger.
  void Keep(HandlePages& h) {
    if (kept.area.data() == nullptr || kept.area.pages() <= h.area.pages()) {
      kept.area = std::move(h.area);
      kept.dirty = h.touched_end.load(std::memory_order_relaxed);
    }
    h.area = PageArea();
  }

  // What a service answers before it does anything: kInternalError from an absent manager,
  // the status byte of a fault the plan holds for this service, or kOk to go on.
  uint8_t Admit(bool present, const char* service) {
    if (!present) return kInternalError;
    if (faults == nullptr) return kOk;
    const Fault* f = faults->Hit(service);
    if (f == nullptr) return kOk;
    const auto status = static_cast<uint8_t>(f->error);
    return status != kOk ? status : kInternalError;  // an error that wraps to 0 still fails
  }

  HandlePages* Open(uint16_t handle) {
    if (handle == 0 || handle > kMaxHandles || !handles[handle].open) return nullptr;
    return &handles[handle];
  }

  uint8_t* PageData(const Mapping& m) {
    HandlePages* h = Open(m.handle);
    if (h == nullptr || m.page >= h->pages) return nullptr;
    h->Touch(m.page);
    return h->area.data() + size_t{m.page} * kEmsPageSize;
  }
};

Ems::Ems(EmsConfig config, FaultPlan* faults) : impl_(std::make_unique<Impl>()), config_(config) {
  impl_->faults = faults;
}

Ems::~Ems() = default;

bool Ems::Present() const { return config_.present; }

uint8_t Ems::Status() { return impl_->Admit(config_.present, "emsstatus"); }

uint8_t Ems::PageFrame(uint16_t* segment) {
  if (const uint8_t s = impl_->Admit(config_.present, "emsframe"); s != kOk) return s;
  *segment = config_.page_frame;
  return kOk;
}

uint8_t Ems::UnallocatedPages(uint16_t* count) {
  if (const uint8_t s = impl_->Admit(config_.present, "emspages"); s != kOk) return s;
  *count = impl_->allocated >= config_.pages
               ? 0
               : static_cast<uint16_t>(config_.pages - impl_->allocated);
  return kOk;
}

uint8_t Ems::Allocate(uint16_t pages, uint16_t* handle) {
  Impl& m = *impl_;
  if (const uint8_t s = m.Admit(config_.present, "emsalloc"); s != kOk) return s;
  if (pages == 0) return kZeroPages;
  // The pages the manager has in all: those offered plus those already given out.
  if (pages > uint32_t{config_.pages}) return kTooManyPages;
  if (m.allocated + pages > config_.pages) return kNotEnoughPages;
  uint16_t free_handle = 0;
  for (uint16_t h = 1; h <= kMaxHandles; ++h) {
    if (!m.handles[h].open) {
      free_handle = h;
      break;
    }
  }
  if (free_handle == 0) return kNoHandles;
  PageArea area = m.TakeArea(pages);
  if (area.data() == nullptr) return kNotEnoughPages;
  HandlePages& h = m.handles[free_handle];
  h.open = true;
  h.pages = pages;
  h.area = std::move(area);
  h.touched_end.store(0, std::memory_order_relaxed);
  m.allocated += pages;
  *handle = free_handle;
  return kOk;
}

uint8_t Ems::Map(uint16_t handle, uint16_t logical_page, uint8_t physical_page) {
  Impl& m = *impl_;
  if (const uint8_t s = m.Admit(config_.present, "emsmap"); s != kOk) return s;
  HandlePages* h = m.Open(handle);
  if (h == nullptr) return kBadHandle;
  if (physical_page >= kPhysicalPages) return kPhysicalPageRange;
  if (logical_page == kUnmap) {
    m.map[physical_page] = Mapping{};
    return kOk;
  }
  if (logical_page >= h->pages) return kLogicalPageRange;
  m.map[physical_page] = Mapping{handle, logical_page};
  return kOk;
}

uint8_t Ems::Deallocate(uint16_t handle) {
  Impl& m = *impl_;
  if (const uint8_t s = m.Admit(config_.present, "emsfree"); s != kOk) return s;
  HandlePages* h = m.Open(handle);
  if (h == nullptr) return kBadHandle;
  // A physical page that showed a page of this handle shows nothing any more.
  for (Mapping& map : m.map) {
    if (map.handle == handle) map = Mapping{};
  }
  m.allocated -= h->pages;
  m.Keep(*h);
  h->open = false;
  h->pages = 0;
  return kOk;
}

uint8_t Ems::MapSaveSize(uint8_t* size) {
  if (const uint8_t s = impl_->Admit(config_.present, "emsmapsize"); s != kOk) return s;
  *size = config_.map_save_size;
  return kOk;
}

uint8_t Ems::SaveMap(uint8_t* area) {
  Impl& m = *impl_;
  if (const uint8_t s = m.Admit(config_.present, "emssave"); s != kOk) return s;
  // The map must fit the size the manager announces; a smaller announced size is a manager
  // that cannot save its map.
  if (config_.map_save_size < kSavedMapBytes) return kInternalError;
  std::memset(area, 0, config_.map_save_size);
  for (int p = 0; p < kPhysicalPages; ++p) {
    uint8_t* entry = area + p * 4;
    entry[0] = static_cast<uint8_t>(m.map[p].handle);
    entry[1] = static_cast<uint8_t>(m.map[p].handle >> 8);
    entry[2] = static_cast<uint8_t>(m.map[p].page);
    entry[3] = static_cast<uint8_t>(m.map[p].page >> 8);
  }
  return kOk;
}

uint8_t Ems::RestoreMap(const uint8_t* area) {
  Impl& m = *impl_;
  if (const uint8_t s = m.Admit(config_.present, "emsrestore"); s != kOk) return s;
  std::array<Mapping, kPhysicalPages> restored{};
  for (int p = 0; p < kPhysicalPages; ++p) {
    const uint8_t* entry = area + p * 4;
    restored[p].handle = static_cast<uint16_t>(entry[0] | entry[1] << 8);
    restored[p].page = static_cast<uint16_t>(entry[2] | entry[3] << 8);
    if (restored[p].handle > kMaxHandles) return kMapCorrupted;
    const HandlePages* h = m.Open(restored[p].handle);
    // A page of a handle given back since the save shows nothing; a page beyond the pages of
    // a handle still open is an area that was not saved by this manager.
    if (h == nullptr) {
      restored[p] = Mapping{};
    } else if (restored[p].page >= h->pages) {
      return kMapCorrupted;
    }
  }
  m.map = restored;
  return kOk;
}

uint8_t* Ems::PhysicalPage(uint8_t p) {
  if (!config_.present || p >= kPhysicalPages) return nullptr;
  return impl_->PageData(impl_->map[p]);
}

uint8_t* Ems::LogicalPage(uint16_t handle, uint16_t logical_page) {
  if (!config_.present) return nullptr;
  return impl_->PageData(Mapping{handle, logical_page});
}

}  // namespace platform
