// The engine heap. Invariants the code below keeps:
//  - no two free chunks are neighbours (a freed chunk merges with free neighbours at once);
//  - a free chunk sits in exactly one place: a small bin, a tree bin, the designated victim or the top;
//  - the top is never in a bin, is at least kMinSize once it exists, and its previous chunk is in use;
//  - every segment ends in a fence chunk that is always "in use" and holds the segment record.
#include "Core/mem_Heap.h"

#include "Platform/os/os_Debug.h"
#include "Platform/os/os_MessageBox.h"
#include "Platform/os/os_Memory.h"
#include "Platform/os/os_Time.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace mem {

using namespace chunk;

namespace mem_Heap_local {

// Small bin i holds chunks of exactly i * 16 bytes, so sizes below 512 belong to the small bins
// and sizes from 512 up to the tree bins.
constexpr uint32_t kSmallBins = 32;
constexpr uint32_t kTreeBins = 32;
constexpr uint32_t kSmallShift = 4;
constexpr uint32_t kTreeShift = 9;
constexpr size_t kSizeBits = sizeof(size_t) * 8;
constexpr size_t kMaxRequest = size_t(1) << 40;
constexpr size_t kGranularity = 65536;

// Header shared by used and free chunks. prev_foot describes the chunk in front: it holds that
// chunk's size while it is free and the heap's footer while it is in use, so it may be read as a
// size only when this chunk's prev-in-use bit is clear. fd and bk exist only in free chunks,
// because they overlay the first bytes handed to the user.
struct Chunk {
  size_t prev_foot;
  size_t head;
  Chunk* fd;
  Chunk* bk;
};

// Begins with the same fields as Chunk, so the code casts between the two. The extra fields fit
// because tree chunks are at least 512 bytes. parent is null both for a bin's root and for a ring
// member, so in_tree is what tells them apart.
struct TreeChunk {
  size_t prev_foot;
  size_t head;
  TreeChunk* fd;
  TreeChunk* bk;
  TreeChunk* child[2];
  TreeChunk* parent;
  uint32_t index;
  uint32_t in_tree;   // 0 for a chunk chained behind a tree node of the same size
};

// Describes one contiguous area, fence included. The record lives inside that area's own fence, so
// tracking a new segment needs no allocation.
struct Segment {
  char* base;
  size_t size;
  Segment* next;
};

// A fence chunk: its header, the segment record, padding to 16.
constexpr size_t kFenceSize = 48;
static_assert(kFenceSize >= 2 * sizeof(size_t) + sizeof(Segment));

inline size_t csize(const Chunk* p) { return p->head & ~kFlags; }
inline bool cinuse(const Chunk* p) { return p->head & kInUse; }
inline bool pinuse(const Chunk* p) { return p->head & kPrevInUse; }
inline Chunk* at(const void* p, size_t off) { return reinterpret_cast<Chunk*>(reinterpret_cast<char*>(const_cast<void*>(p)) + off); }
inline Chunk* before(const void* p, size_t off) { return reinterpret_cast<Chunk*>(reinterpret_cast<char*>(const_cast<void*>(p)) - off); }
inline Chunk* next_chunk(const Chunk* p) { return at(p, csize(p)); }
inline void* chunk2mem(const Chunk* p) { return at(p, 2 * sizeof(size_t)); }
inline Chunk* mem2chunk(const void* m) { return before(m, 2 * sizeof(size_t)); }
inline bool is_small(size_t s) { return (s >> kSmallShift) < kSmallBins; }
inline uint32_t small_index(size_t s) { return uint32_t(s >> kSmallShift); }
inline size_t pad_request(size_t b) { return (b + kOverhead + kAlignment - 1) & ~(kAlignment - 1); }
inline size_t request_to_size(size_t b) { return b <= kMinSize - kOverhead ? kMinSize : pad_request(b); }
inline uint32_t bit(uint32_t i) { return uint32_t(1) << i; }
// For a single set bit, all the bits above it: 8 gives 0xFFFFFFF0. Bit 31 gives 0, meaning that no
// higher bin exists.
inline uint32_t left_bits(uint32_t x) { return (x << 1) | (~(x << 1) + 1); }
inline uint32_t lowest_index(uint32_t x) { return uint32_t(__builtin_ctz(x)); }
inline uintptr_t align_up(uintptr_t v, size_t a) { return (v + a - 1) & ~uintptr_t(a - 1); }

// Two bins per power of two: the highest bit of the size picks the pair and the next bit picks the
// half. For 3000, x is 5 and k is 2, and bit 10 of the size is clear, so the index is 4, the bin
// for 2048 to 3071. Sizes from 24 MiB up share the last bin, 31.
uint32_t tree_index(size_t s)
{
  size_t x = s >> kTreeShift;
  if (x == 0) return 0;
  if (x > 0xFFFF) return kTreeBins - 1;
  uint32_t k = 31u - uint32_t(__builtin_clz(uint32_t(x)));
  return (k << 1) + uint32_t((s >> (k + kTreeShift - 1)) & 1);
}

size_t tree_min_size(uint32_t i)
{
  return (size_t(1) << ((i >> 1) + kTreeShift)) | (size_t(i & 1) << ((i >> 1) + kTreeShift - 1));
}

// Shift that brings the first size bit a bin's trie branches on to the top of the word.
uint32_t tree_shift_for(uint32_t i)
{
  // The top two bits of a size are fixed by its bin, so the trie starts at the third. In bin 4 the
  // shift is 54, which brings bit 9 to bit 63. The last bin has no upper limit and therefore
  // starts from the word's top bit.
  return i == kTreeBins - 1 ? 0 : uint32_t(kSizeBits - 1 - ((i >> 1) + kTreeShift - 2));
}

// One value per process, fixed on first use. Bit 3 is forced on, so the value is never zero and
// cannot match the cleared magic of a destroyed heap.
size_t process_magic()
{
  static const size_t magic = [] {
    size_t m = size_t(os::wall_time_us()) ^ size_t(0x55555555u) ^ (size_t(0x5a5a5a5au) << 32);
    return (m | size_t(8)) & ~size_t(7);
  }();
  return magic;
}

[[noreturn]] void corrupt(const char* what)
{
  char text[256];
  std::snprintf(text, sizeof text, "heap: %s\n", what);
  os::debug_write(text);
  std::abort();
}

} // namespace mem_Heap_local
using namespace mem_Heap_local;

// One heap's state and the operations on it. alloc draws on the bins, the designated victim dv
// (the rest of an earlier split), the top and finally the system hook; freed memory comes back
// through dispose, which merges it and files the result. realloc and alloc_aligned build on these
// two, often by marking a surplus piece in use and disposing of it. No method takes a lock, so
// callers must serialize access, as BlockPool does with MemLock.
struct Heap {
  uint32_t smallmap = 0;
  uint32_t treemap = 0;
  size_t dvsize = 0;
  size_t topsize = 0;
  char* least_addr = nullptr;
  Chunk* dv = nullptr;
  Chunk* top = nullptr;
  size_t magic = 0;
  Chunk smallbins[kSmallBins];
  TreeChunk* treebins[kTreeBins];
  size_t footprint = 0;
  size_t max_footprint = 0;
  Segment* segments = nullptr;
  // Null for a heap confined to one region, which then answers null when it is full.
  CoreHook* hook = nullptr;

  // The heap's address goes into the value, so checked_chunk notices a block that was handed to
  // the wrong heap.
  size_t footer() const { return reinterpret_cast<size_t>(this) ^ magic; }

  void init(CoreHook* h)
  {
    magic = process_magic();
    hook = h;
    for (Chunk& b : smallbins) b.fd = b.bk = &b;
    for (TreeChunk*& t : treebins) t = nullptr;
  }

  void check_self() const
  {
    if (magic != process_magic()) corrupt("operation on a heap that does not exist");
  }

  // Chunk state changes. A chunk in use writes the heap's footer into its successor.
  void set_inuse_and_pinuse(Chunk* p, size_t s)
  {
    // Setting prev-in-use without looking is right for a chunk that was free until now, since two
    // free chunks never adjoin.
    p->head = s | kPrevInUse | kInUse;
    Chunk* n = at(p, s);
    n->head |= kPrevInUse;
    n->prev_foot = footer();
  }
  // Keeps p's own prev-in-use bit; marks the successor.
  void set_inuse(Chunk* p, size_t s)
  {
    p->head = (p->head & kPrevInUse) | s | kInUse;
    Chunk* n = at(p, s);
    n->head |= kPrevInUse;
    n->prev_foot = footer();
  }
  // p in use with a free chunk right after it (whose head the caller writes).
  void set_size_and_pinuse_of_inuse(Chunk* p, size_t s)
  {
    p->head = s | kPrevInUse | kInUse;
    at(p, s)->prev_foot = footer();
  }
  static void set_free(Chunk* p, size_t s)
  {
    // The size written behind the chunk lets dispose find its start when the next chunk is freed.
    // The successor's prev-in-use bit must already be clear; set_free_with_pinuse is for the case
    // where it is not.
    p->head = s | kPrevInUse;
    at(p, s)->prev_foot = s;
  }
  static void set_free_with_pinuse(Chunk* p, size_t s, Chunk* n)
  {
    n->head &= ~kPrevInUse;
    set_free(p, s);
  }

  // Small bins.
  void insert_small(Chunk* p, size_t s)
  {
    uint32_t i = small_index(s);
    Chunk* b = &smallbins[i];
    Chunk* f = b;
    if (!(smallmap & bit(i)))
      smallmap |= bit(i);
    else
      f = b->fd;
    b->fd = p;
    f->bk = p;
    p->fd = f;
    p->bk = b;
  }
  void unlink_small(Chunk* p, size_t s)
  {
    Chunk* f = p->fd;
    Chunk* b = p->bk;
    if (f->bk != p || b->fd != p) corrupt("damaged small bin links");
    uint32_t i = small_index(s);
    if (f == b) smallmap &= ~bit(i);
    f->bk = b;
    b->fd = f;
  }
  Chunk* take_first_small(uint32_t i)
  {
    Chunk* b = &smallbins[i];
    Chunk* p = b->fd;
    Chunk* f = p->fd;
    if (f->bk != p) corrupt("damaged small bin links");
    if (f == b) smallmap &= ~bit(i);
    b->fd = f;
    f->bk = b;
    return p;
  }

  // Tree bins: per bin a bitwise trie on the size bits below the bin's range; equal sizes form a ring
  // behind the node in the trie.
  void insert_large(TreeChunk* x, size_t s)
  {
    uint32_t i = tree_index(s);
    x->index = i;
    x->child[0] = x->child[1] = nullptr;
    if (!(treemap & bit(i))) {
      treemap |= bit(i);
      treebins[i] = x;
      x->parent = nullptr;
      x->in_tree = 1;
      x->fd = x->bk = x;
      return;
    }
    TreeChunk* t = treebins[i];
    // The top bit of k picks the child at each level. In bin 4, below a root of another size, 2560
    // has bit 9 set and goes right, while 2304 goes left. Nodes are not sorted against their own
    // descendants: a node may be larger or smaller than what lies below it.
    size_t k = s << tree_shift_for(i);
    for (;;) {
      if (csize(reinterpret_cast<Chunk*>(t)) != s) {
        TreeChunk** c = &t->child[(k >> (kSizeBits - 1)) & 1];
        k <<= 1;
        if (*c) {
          t = *c;
        } else {
          *c = x;
          x->parent = t;
          x->in_tree = 1;
          x->fd = x->bk = x;
          return;
        }
      } else {
        TreeChunk* f = t->fd;
        t->fd = f->bk = x;
        x->fd = f;
        x->bk = t;
        x->parent = nullptr;
        x->in_tree = 0;
        return;
      }
    }
  }

  void unlink_large(TreeChunk* x)
  {
    TreeChunk* xp = x->parent;
    TreeChunk* r;
    // A ring partner can take over x's place directly. Otherwise a leaf from below x does: any
    // descendant shares the size bits that lead to x's position, so the trie stays valid without a
    // rebuild.
    if (x->bk != x) {
      TreeChunk* f = x->fd;
      r = x->bk;
      if (f->bk != x || r->fd != x) corrupt("damaged tree bin links");
      f->bk = r;
      r->fd = f;
    } else {
      TreeChunk** rp;
      if ((r = *(rp = &x->child[1])) || (r = *(rp = &x->child[0]))) {
        TreeChunk** cp;
        while (*(cp = &r->child[1]) || *(cp = &r->child[0])) r = *(rp = cp);
        *rp = nullptr;
      }
    }
    if (!x->in_tree) return;
    if (!xp) {
      if (treebins[x->index] != x) corrupt("damaged tree bin root");
      treebins[x->index] = r;
      if (!r) treemap &= ~bit(x->index);
    } else if (xp->child[0] == x) {
      xp->child[0] = r;
    } else if (xp->child[1] == x) {
      xp->child[1] = r;
    } else {
      corrupt("damaged tree links");
    }
    if (r) {
      r->parent = xp;
      r->in_tree = 1;
      for (int d = 0; d < 2; ++d) {
        // Read after the replacement leaf was detached. If r was x's own child, that slot is
        // already null, so r cannot become its own child.
        TreeChunk* c = x->child[d];
        r->child[d] = c;
        if (c) c->parent = r;
      }
    }
  }

  void insert_chunk(Chunk* p, size_t s)
  {
    if (is_small(s))
      insert_small(p, s);
    else
      insert_large(reinterpret_cast<TreeChunk*>(p), s);
  }
  void unlink_chunk(Chunk* p, size_t s)
  {
    if (is_small(s))
      unlink_small(p, s);
    else
      unlink_large(reinterpret_cast<TreeChunk*>(p));
  }

  // The old victim goes back to the bins; p becomes the victim.
  void replace_dv(Chunk* p, size_t s)
  {
    if (dvsize) insert_chunk(dv, dvsize);
    dv = p;
    dvsize = s;
  }

  // Puts the free chunk p (nb + rsize long, already out of its bin) in use for nb bytes. The rest comes
  // back marked free for the caller to place, unless it is too small to stand alone and stays with p.
  Chunk* split(Chunk* p, size_t nb, size_t rsize)
  {
    if (rsize < kMinSize) {
      set_inuse_and_pinuse(p, rsize + nb);
      return nullptr;
    }
    Chunk* r = at(p, nb);
    set_size_and_pinuse_of_inuse(p, nb);
    set_free(r, rsize);
    return r;
  }

  // Down the leftmost path from t: the chunk leaving the least over nb, if less than *rsize.
  static void least_remainder(TreeChunk* t, size_t nb, TreeChunk** v, size_t* rsize)
  {
    // Left sizes are all below right sizes, so the smallest chunk of a subtree lies somewhere on
    // this path, though not necessarily at its end.
    for (; t; t = t->child[0] ? t->child[0] : t->child[1]) {
      size_t trem = csize(reinterpret_cast<Chunk*>(t)) - nb;
      if (trem < *rsize) {
        *rsize = trem;
        *v = t;
      }
    }
  }

  // Smallest chunk of the tree bins that holds nb, when it beats the victim.
  void* alloc_large_from_trees(size_t nb)
  {
    TreeChunk* v = nullptr;
    // The wrapped start value makes chunks that are too small lose without a separate test. With
    // nb 1024 it is 2^64 - 1024; a 512-byte chunk gives 2^64 - 512, which is not below it, while a
    // 1280-byte chunk gives 256.
    size_t rsize = size_t(0) - nb;
    uint32_t idx = tree_index(nb);
    TreeChunk* t = treebins[idx];
    if (t) {
      size_t sizebits = nb << tree_shift_for(idx);
      TreeChunk* rst = nullptr;   // deepest right subtree passed on the way down
      for (;;) {
        size_t trem = csize(reinterpret_cast<Chunk*>(t)) - nb;
        if (trem < rsize) {
          v = t;
          if ((rsize = trem) == 0) break;
        }
        TreeChunk* rt = t->child[1];
        t = t->child[(sizebits >> (kSizeBits - 1)) & 1];
        // A right subtree passed by on a left turn holds only sizes above nb, and the deepest such
        // subtree holds the smallest of them. For nb 2304 in bin 4 the path turns left at the
        // root, whose right child covers 2560 to 3071.
        if (rt && rt != t) rst = rt;
        if (!t) {
          t = rst;
          break;
        }
        sizebits <<= 1;
      }
    }
    if (!t && !v) {
      uint32_t leftbits = left_bits(bit(idx)) & treemap;
      if (leftbits) t = treebins[lowest_index(leftbits)];
    }
    least_remainder(t, nb, &v, &rsize);
    // The victim wins ties. With nb 1024 and a 1536-byte victim, a 1280-byte chunk leaves 256
    // against 512 and is taken. A victim smaller than nb makes the subtraction wrap to a huge
    // value, so then any fitting chunk is taken.
    if (!v || rsize >= dvsize - nb) return nullptr;
    Chunk* p = reinterpret_cast<Chunk*>(v);
    unlink_large(v);
    if (Chunk* r = split(p, nb, rsize)) insert_chunk(r, rsize);
    return chunk2mem(p);
  }

  // A small request when no small bin fits: the smallest tree chunk, its rest becoming the victim.
  void* alloc_small_from_trees(size_t nb)
  {
    // The caller has made sure that treemap is not zero, for which the bit scan would be
    // undefined. The lowest marked bin holds the smallest tree chunks.
    TreeChunk* t = treebins[lowest_index(treemap)];
    TreeChunk* v = t;
    size_t rsize = csize(reinterpret_cast<Chunk*>(t)) - nb;
    least_remainder(t, nb, &v, &rsize);
    Chunk* p = reinterpret_cast<Chunk*>(v);
    unlink_large(v);
    if (Chunk* r = split(p, nb, rsize)) replace_dv(r, rsize);
    return chunk2mem(p);
  }

  // Lays a segment out as a skipped lead of first_offset bytes, the new top, then the fence. A
  // 65536-byte segment with no lead gets a top of 65488 bytes. Segments are never joined, even if
  // they happen to adjoin, because the fence between them reads as in use.
  void add_segment(char* base, size_t size, size_t first_offset)
  {
    Chunk* fence = at(base, size - kFenceSize);
    Segment* seg = reinterpret_cast<Segment*>(chunk2mem(fence));
    seg->base = base;
    seg->size = size;
    seg->next = segments;
    segments = seg;
    if (top) {
      // The old top becomes an ordinary free chunk in front of its segment's fence.
      Chunk* old = top;
      size_t s = topsize;
      set_free_with_pinuse(old, s, at(old, s));
      insert_chunk(old, s);
    }
    Chunk* t = at(base, first_offset);
    size_t tsize = size - kFenceSize - first_offset;
    top = t;
    topsize = tsize;
    t->head = tsize | kPrevInUse;
    fence->head = kFenceSize | kInUse;
    fence->prev_foot = tsize;
    if (!least_addr || base < least_addr) least_addr = base;
    footprint += size;
    if (footprint > max_footprint) max_footprint = footprint;
  }

  void* alloc_from_system(size_t nb)
  {
    if (!hook) return nullptr;
    // Includes the fence and a remaining top of kMinSize, so that alloc_from_top below has enough
    // room.
    size_t want = align_up(nb + kFenceSize + kMinSize, kGranularity);
    if (want > size_t(0x7fffffff) - kGranularity) return nullptr;   // the hook counts in 32 bits
    char* base = static_cast<char*>(more_core(*hook, intptr_t(want)));
    if (!base) return nullptr;
    if (reinterpret_cast<uintptr_t>(base) & (kAlignment - 1)) corrupt("system memory is not aligned");
    add_segment(base, want, 0);
    return alloc_from_top(nb);
  }

  void* alloc_from_top(size_t nb)
  {
    // The top must keep at least kMinSize after the carve. With no segment yet, topsize is 0 and
    // this test also covers the missing top.
    if (topsize < nb + kMinSize) return nullptr;
    size_t rsize = topsize -= nb;
    Chunk* p = top;
    Chunk* r = top = at(p, nb);
    r->head = rsize | kPrevInUse;
    set_size_and_pinuse_of_inuse(p, nb);
    return chunk2mem(p);
  }

  // A small request takes a small bin that fits to within 16 bytes, then the victim if that is
  // large enough, and only otherwise splits a larger small-bin or tree chunk. A large request
  // weighs the best tree chunk against the victim. What is still unserved goes to the top and then
  // to the system. A request for zero bytes gets a minimal block.
  void* alloc(size_t bytes)
  {
    size_t nb;
    if (bytes <= kMaxSmallRequest) {
      nb = request_to_size(bytes);
      uint32_t idx = small_index(nb);
      uint32_t smallbits = smallmap >> idx;
      if (smallbits & 0x3u) {
        // Exact fit, or one step larger: the 16 spare bytes could not form a chunk anyway.
        idx += ~smallbits & 1;
        Chunk* p = take_first_small(idx);
        // The bin's size is recorded, not nb. For nb 64 with bin 4 empty and bin 5 filled, idx has
        // become 5 and the block gets all 80 bytes.
        set_inuse_and_pinuse(p, size_t(idx) << kSmallShift);
        return chunk2mem(p);
      }
      if (nb > dvsize) {
        if (smallbits) {
          // Shifting back restores the bin numbers. Bins idx and idx + 1 are known to be empty
          // here, so the chunk found is at least 32 bytes larger than nb.
          uint32_t i = lowest_index((smallbits << idx) & left_bits(bit(idx)));
          Chunk* p = take_first_small(i);
          size_t rsize = (size_t(i) << kSmallShift) - nb;
          if (Chunk* r = split(p, nb, rsize)) replace_dv(r, rsize);
          return chunk2mem(p);
        }
        if (treemap) return alloc_small_from_trees(nb);
      }
    } else if (bytes >= kMaxRequest) {
      return nullptr;
    } else {
      nb = pad_request(bytes);
      if (treemap) {
        if (void* m = alloc_large_from_trees(nb)) return m;
      }
    }

    if (nb <= dvsize) {
      size_t rsize = dvsize - nb;
      Chunk* p = dv;
      if (rsize >= kMinSize) {
        Chunk* r = dv = at(p, nb);
        dvsize = rsize;
        set_free(r, rsize);
        set_size_and_pinuse_of_inuse(p, nb);
      } else {
        size_t s = dvsize;
        dvsize = 0;
        dv = nullptr;
        set_inuse_and_pinuse(p, s);
      }
      return chunk2mem(p);
    }
    if (void* m = alloc_from_top(nb)) return m;
    return alloc_from_system(nb);
  }

  // Frees p (whose head says in use, size psize), merging it with free neighbours.
  void dispose(Chunk* p, size_t psize)
  {
    Chunk* next = at(p, psize);
    if (!pinuse(p)) {
      size_t prevsize = p->prev_foot;
      Chunk* prev = before(p, prevsize);
      if (reinterpret_cast<char*>(prev) < least_addr || prevsize < kMinSize || csize(prev) != prevsize)
        corrupt("damaged chunk in front of a freed block");
      psize += prevsize;
      p = prev;
      if (p != dv) {
        unlink_chunk(p, prevsize);
      } else if ((next->head & kFlags) == kFlags) {
        // The chunk behind is in use, so growing the victim is all there is to do. It must not
        // reach insert_chunk below, as the victim is never binned.
        dvsize = psize;
        set_free_with_pinuse(p, psize, next);
        return;
      }
    }
    if (!cinuse(next)) {
      if (next == top) {
        size_t tsize = topsize += psize;
        top = p;
        p->head = tsize | kPrevInUse;
        if (p == dv) {
          dv = nullptr;
          dvsize = 0;
        }
        return;
      }
      if (next == dv) {
        size_t dsize = dvsize += psize;
        dv = p;
        set_free(p, dsize);
        return;
      }
      size_t nsize = csize(next);
      psize += nsize;
      unlink_chunk(next, nsize);
      set_free(p, psize);
      if (p == dv) {
        dvsize = psize;
        return;
      }
    } else {
      set_free_with_pinuse(p, psize, next);
    }
    insert_chunk(p, psize);
  }

  // The chunk of a block handed to free or realloc, after every check its header allows.
  Chunk* checked_chunk(void* m)
  {
    // The checks run in an order that lets each read rest on the one before it: the heap, the
    // address, the header and, only once the size is plausible, the successor that the size points
    // to. Any failure ends the process.
    check_self();
    if (reinterpret_cast<uintptr_t>(m) & (kAlignment - 1)) corrupt("block is not aligned");
    Chunk* p = mem2chunk(m);
    if (reinterpret_cast<char*>(p) < least_addr) corrupt("block outside the heap");
    if (!cinuse(p)) corrupt("block is not in use (freed twice?)");
    size_t s = csize(p);
    if (s < kMinSize) corrupt("damaged block header");
    Chunk* n = at(p, s);
    if (n->prev_foot != footer()) corrupt("block footer does not name this heap");
    if (!pinuse(n)) corrupt("damaged block header");
    return p;
  }

  void free(void* m)
  {
    if (!m) return;
    Chunk* p = checked_chunk(m);
    dispose(p, csize(p));
  }

  // Resizes in place when the block or its free neighbour has room; null otherwise.
  Chunk* resize_in_place(Chunk* p, size_t nb)
  {
    size_t oldsize = csize(p);
    Chunk* next = at(p, oldsize);
    if (oldsize >= nb) {
      size_t rsize = oldsize - nb;
      if (rsize >= kMinSize) {
        Chunk* r = at(p, nb);
        // Order matters. r's head is still user data here; set_inuse(p) sets its prev-in-use bit,
        // set_inuse(r) keeps that bit and replaces the rest, and dispose then sees a block in use
        // in front and does not merge r back into p.
        set_inuse(p, nb);
        set_inuse(r, rsize);
        dispose(r, rsize);
      }
      return p;
    }
    if (next == top) {
      if (oldsize + topsize < nb + kMinSize) return nullptr;
      size_t newtopsize = oldsize + topsize - nb;
      set_inuse(p, nb);
      Chunk* t = at(p, nb);
      t->head = newtopsize | kPrevInUse;
      top = t;
      topsize = newtopsize;
      return p;
    }
    if (next == dv) {
      if (oldsize + dvsize < nb) return nullptr;
      size_t dsize = oldsize + dvsize - nb;
      if (dsize >= kMinSize) {
        Chunk* r = at(p, nb);
        Chunk* n = at(r, dsize);
        set_inuse(p, nb);
        set_free(r, dsize);
        n->head &= ~kPrevInUse;
        dv = r;
        dvsize = dsize;
      } else {
        set_inuse(p, oldsize + dvsize);
        dv = nullptr;
        dvsize = 0;
      }
      return p;
    }
    if (!cinuse(next)) {
      size_t nextsize = csize(next);
      if (oldsize + nextsize < nb) return nullptr;
      size_t rsize = oldsize + nextsize - nb;
      unlink_chunk(next, nextsize);
      if (rsize < kMinSize) {
        set_inuse(p, oldsize + nextsize);
      } else {
        Chunk* r = at(p, nb);
        set_inuse(p, nb);
        set_inuse(r, rsize);
        dispose(r, rsize);
      }
      return p;
    }
    return nullptr;
  }

  void* realloc(void* m, size_t bytes)
  {
    if (!m) return alloc(bytes);
    if (bytes == 0) {
      free(m);
      return nullptr;
    }
    Chunk* p = checked_chunk(m);
    // The old block stays valid on this and the later null return.
    if (bytes >= kMaxRequest) return nullptr;
    if (resize_in_place(p, request_to_size(bytes))) return m;
    void* n = alloc(bytes);
    if (!n) return nullptr;
    size_t keep = csize(p) - kOverhead;
    // Copies no more than either block holds. The old block is disposed of only afterwards, since
    // filing it as a free chunk writes links over its first bytes.
    std::memcpy(n, m, keep < bytes ? keep : bytes);
    dispose(p, csize(p));
    return n;
  }

  void* alloc_aligned(size_t alignment, size_t bytes)
  {
    if (alignment <= kAlignment) return alloc(bytes);
    if (alignment & (alignment - 1)) {
      size_t a = kAlignment;
      while (a < alignment) a <<= 1;
      alignment = a;
    }
    if (alignment > kMaxRequest || bytes >= kMaxRequest - alignment) return nullptr;
    size_t nb = request_to_size(bytes);
    // Asks for enough to slide the start forward to an aligned spot: the lead is less than
    // alignment + kMinSize. kOverhead is taken off because alloc adds it back.
    char* m = static_cast<char*>(alloc(nb + alignment + kMinSize - kOverhead));
    if (!m) return nullptr;
    Chunk* p = mem2chunk(m);
    if (reinterpret_cast<uintptr_t>(m) & (alignment - 1)) {
      // Give the lead back: the first aligned spot at least one minimal chunk in.
      char* br = reinterpret_cast<char*>(mem2chunk(reinterpret_cast<void*>(align_up(reinterpret_cast<uintptr_t>(m), alignment))));
      // A lead shorter than kMinSize could not be freed as a chunk, so the start moves on by one
      // whole alignment step.
      if (size_t(br - reinterpret_cast<char*>(p)) < kMinSize) br += alignment;
      Chunk* np = reinterpret_cast<Chunk*>(br);
      size_t lead = size_t(br - reinterpret_cast<char*>(p));
      size_t newsize = csize(p) - lead;
      // Both halves are written as blocks in use, each with a footer behind it, before the lead
      // goes to dispose, which then clears np's prev-in-use bit.
      np->head = newsize | kPrevInUse | kInUse;
      at(np, newsize)->prev_foot = footer();
      p->head = (p->head & kPrevInUse) | lead | kInUse;
      np->prev_foot = footer();
      dispose(p, lead);
      p = np;
    }
    size_t size = csize(p);
    if (size > nb + kMinSize) {
      Chunk* r = at(p, nb);
      size_t rsize = size - nb;
      set_inuse(p, nb);
      set_inuse(r, rsize);
      dispose(r, rsize);
    }
    return chunk2mem(p);
  }

  // Consistency check of everything, then the sums.
  HeapInfo check() const;
  // A link the check may follow: a chunk inside one of the segments.
  bool owns(const void* p) const
  {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (a & (kAlignment - 1)) return false;
    for (const Segment* seg = segments; seg; seg = seg->next)
      if (a >= reinterpret_cast<uintptr_t>(seg->base) && a + sizeof(TreeChunk) <= reinterpret_cast<uintptr_t>(seg->base) + seg->size)
        return true;
    return false;
  }
  bool in_small_bin(const Chunk* p) const;
  bool in_tree_bin(const Chunk* p) const;
  uint32_t check_tree(const TreeChunk* t, uint32_t index, const TreeChunk* parent) const;
};

bool Heap::in_small_bin(const Chunk* p) const
{
  size_t s = csize(p);
  if (!is_small(s)) return false;
  uint32_t i = small_index(s);
  const Chunk* b = &smallbins[i];
  if (!(smallmap & bit(i))) return false;
  for (const Chunk* c = b->fd; c != b; c = c->fd)
    if (c == p) return true;
  return false;
}

bool Heap::in_tree_bin(const Chunk* p) const
{
  size_t s = csize(p);
  if (is_small(s)) return false;
  uint32_t i = tree_index(s);
  if (!(treemap & bit(i))) return false;
  const TreeChunk* t = treebins[i];
  size_t k = s << tree_shift_for(i);
  while (t) {
    if (csize(reinterpret_cast<const Chunk*>(t)) == s) {
      const TreeChunk* u = t;
      do {
        if (reinterpret_cast<const Chunk*>(u) == p) return true;
        u = u->fd;
      } while (u != t);
      return false;
    }
    t = t->child[(k >> (kSizeBits - 1)) & 1];
    k <<= 1;
  }
  return false;
}

// Returns the number of chunks in the subtree, ring members included, for comparison with the
// segment walk in check.
uint32_t Heap::check_tree(const TreeChunk* t, uint32_t index, const TreeChunk* parent) const
{
  if (!t) return 0;
  if (!owns(t)) corrupt("damaged tree link");
  uint32_t count = 0;
  size_t s = csize(reinterpret_cast<const Chunk*>(t));
  if (t->index != index || !t->in_tree || t->parent != parent) corrupt("damaged tree node");
  if (tree_index(s) != index || s < tree_min_size(index)) corrupt("tree chunk in the wrong bin");
  const TreeChunk* u = t;
  do {
    const Chunk* c = reinterpret_cast<const Chunk*>(u);
    if (!owns(u->fd) || !owns(u->bk)) corrupt("damaged tree ring");
    if (csize(c) != s || cinuse(c) || u->fd->bk != u || u->bk->fd != u) corrupt("damaged tree ring");
    if (u != t && (u->in_tree || u->parent)) corrupt("damaged tree ring");
    ++count;
    u = u->fd;
  } while (u != t);
  for (int d = 0; d < 2; ++d) {
    const TreeChunk* c = t->child[d];
    if (!c) continue;
    if (!owns(c)) corrupt("damaged tree link");
    // Children split on the next size bit: every left size is below every right size.
    if (t->child[0] && t->child[1] &&
        csize(reinterpret_cast<const Chunk*>(t->child[0])) >= csize(reinterpret_cast<const Chunk*>(t->child[1])))
      corrupt("tree children out of order");
    count += check_tree(c, index, t);
  }
  return count;
}

// Walks the bins first and counts their chunks, then walks each segment from base to fence in
// address order. A chunk missing from the bins shows up in the second pass, and a surplus in the
// bins shows up in the final count. Each free chunk is searched for in its bin, so long bins make
// this slow.
HeapInfo Heap::check() const
{
  check_self();
  HeapInfo info;
  uint32_t binned = 0;

  for (uint32_t i = 0; i < kSmallBins; ++i) {
    const Chunk* b = &smallbins[i];
    bool marked = smallmap & bit(i);
    bool empty = !marked || b->fd == b;
    if (marked && empty) corrupt("small bin bitmap marks an empty bin");
    if (!marked) continue;
    for (const Chunk* c = b->fd; c != b; c = c->fd) {
      if (!owns(c) || (c->fd != b && !owns(c->fd)) || (c->bk != b && !owns(c->bk))) corrupt("damaged small bin links");
      if (c->fd->bk != c || c->bk->fd != c) corrupt("damaged small bin links");
      if (csize(c) != (size_t(i) << kSmallShift) || cinuse(c)) corrupt("chunk in the wrong small bin");
      ++binned;
    }
  }
  for (uint32_t i = 0; i < kTreeBins; ++i) {
    bool marked = treemap & bit(i);
    if (marked != (treebins[i] != nullptr)) corrupt("tree bin bitmap disagrees with its bin");
    binned += check_tree(treebins[i], i, nullptr);
  }
  if (dv) {
    if (csize(dv) != dvsize || cinuse(dv) || dvsize < kMinSize) corrupt("damaged designated victim");
    if (in_small_bin(dv) || in_tree_bin(dv)) corrupt("designated victim is also binned");
  } else if (dvsize) {
    corrupt("victim size without a victim");
  }

  bool top_seen = !top;
  for (const Segment* seg = segments; seg; seg = seg->next) {
    ++info.segments;
    info.footprint += seg->size;
    const Chunk* fence = at(seg->base, seg->size - kFenceSize);
    if (reinterpret_cast<const Segment*>(chunk2mem(fence)) != seg || csize(fence) != kFenceSize || !cinuse(fence))
      corrupt("damaged segment fence");
    const Chunk* p = reinterpret_cast<const Chunk*>(align_up(reinterpret_cast<uintptr_t>(seg->base), kAlignment));
    bool prev_free = false;
    while (p != fence) {
      size_t s = csize(p);
      const Chunk* n = next_chunk(p);
      if (s < kMinSize || (s & (kAlignment - 1)) || reinterpret_cast<const char*>(n) > reinterpret_cast<const char*>(fence))
        corrupt("damaged chunk size");
      if (pinuse(p) == prev_free) corrupt("prev-in-use bit disagrees with the previous chunk");
      if (p == top) {
        if (s != topsize || cinuse(p) || n != fence) corrupt("damaged top chunk");
        top_seen = true;
        info.free_bytes += s;
        prev_free = true;
      } else if (cinuse(p)) {
        if (n->prev_foot != footer()) corrupt("damaged footer of a block in use");
        info.used_bytes += s;
        prev_free = false;
      } else {
        if (prev_free) corrupt("two free chunks side by side");
        if (n->prev_foot != s || pinuse(n)) corrupt("damaged footer of a free chunk");
        if (p != dv && !(is_small(s) ? in_small_bin(p) : in_tree_bin(p))) corrupt("free chunk in no bin");
        info.free_bytes += s;
        ++info.free_chunks;
        prev_free = true;
      }
      p = n;
    }
    // Counting fences as used makes used and free bytes add up to the footprint.
    info.used_bytes += kFenceSize;
  }
  if (!top_seen) corrupt("top chunk outside every segment");
  if (info.free_chunks != binned + (dv ? 1u : 0u)) corrupt("bins hold chunks the segments do not");
  info.max_footprint = max_footprint;
  return info;
}

// ---- the hook ---------------------------------------------------------------------------------------------

void* more_core(CoreHook& hook, intptr_t n)
{
  if (n == 0) return hook.brk;
  if (n < 0) return nullptr;
  size_t rounded = align_up(size_t(n), kGranularity);
  char text[4096];
  void* start = hook.reserve ? hook.reserve(rounded) : nullptr;
  if (!start) {
    std::snprintf(text, sizeof text, "MORECORE: failed to reserve %i bytes\n", int(rounded));
  } else if (!hook.commit || !hook.commit(start, rounded)) {
    std::snprintf(text, sizeof text, "MORECORE: failed to commit %i bytes at %p\n", int(rounded), start);
  } else {
    hook.brk = static_cast<char*>(start) + n;
    // A 32-bit running total, as the report prints it; past 2 GiB it wraps instead of overflowing.
    hook.total = int32_t(uint32_t(hook.total) + uint32_t(rounded));
    std::snprintf(text, sizeof text, "MORECORE: committed %i (total %i)\n", int(rounded), int(hook.total));
    if (hook.report) hook.report(text);
    return start;
  }
  // Reached only on failure. The process ends even if the fail callback returns, so a positive n
  // never yields null.
  if (hook.report) hook.report(text);
  if (hook.fail) hook.fail(text);
  std::abort();
}

namespace mem_Heap_local {
void system_fail(const char* text) { os::error_box("Memory Manager", text); }
} // namespace mem_Heap_local

CoreHook& system_core_hook()
{
  static CoreHook hook = [] {
    size_t page = os::page_size(), gran = os::allocation_granularity();
    if ((page & (page - 1)) || (gran & (gran - 1))) corrupt("page size or granularity is not a power of two");
    CoreHook h;
    h.reserve = &os::reserve;
    h.commit = &os::commit;
    h.report = &os::debug_output;
    h.fail = &system_fail;
    return h;
  }();
  return hook;
}

// ---- entry points -----------------------------------------------------------------------------------------

size_t heap_state_size() { return sizeof(Heap); }

// storage must hold heap_state_size() bytes and outlive the heap. There is no segment yet: the
// first allocation finds the bins and the top empty and goes to the hook.
Heap* heap_create_growing(void* storage, CoreHook* hook)
{
  Heap* h = new (storage) Heap;
  h->init(hook);
  return h;
}

Heap* heap_create_in(void* region, size_t capacity)
{
  if (!region) return nullptr;
  uintptr_t begin = align_up(reinterpret_cast<uintptr_t>(region), kAlignment);
  uintptr_t end = (reinterpret_cast<uintptr_t>(region) + capacity) & ~uintptr_t(kAlignment - 1);
  size_t state = pad_request(sizeof(Heap));
  if (end < begin || end - begin < state + kMinSize + kFenceSize || end - begin > kMaxRequest) return nullptr;
  // The heap's state lives in the region's first chunk, which stays in use for the heap's life.
  Chunk* sc = reinterpret_cast<Chunk*>(begin);
  sc->prev_foot = 0;
  sc->head = state | kPrevInUse | kInUse;
  Heap* h = new (chunk2mem(sc)) Heap;
  h->init(nullptr);
  h->add_segment(reinterpret_cast<char*>(begin), size_t(end - begin), state);
  // Gives the state chunk the footer that check expects behind a block in use. It has to follow
  // add_segment, which sets the top.
  h->top->prev_foot = h->footer();
  return h;
}

// Gives no memory back. Clearing the magic makes later calls on this heap stop in check_self for
// as long as the storage itself remains.
void heap_destroy(Heap* h)
{
  if (!h) return;
  h->check_self();
  h->magic = 0;
}

void* heap_alloc(Heap* h, size_t bytes) { h->check_self(); return h->alloc(bytes); }
void* heap_alloc_aligned(Heap* h, size_t alignment, size_t bytes) { h->check_self(); return h->alloc_aligned(alignment, bytes); }
void heap_free(Heap* h, void* block) { h->free(block); }
void* heap_realloc(Heap* h, void* block, size_t bytes) { h->check_self(); return h->realloc(block, bytes); }
HeapInfo heap_info(const Heap* h) { return h->check(); }

// The state sits in static storage because the heap cannot allocate itself. The pointer has no
// destructor, so the heap remains usable during static destruction.
Heap* global_heap()
{
  alignas(16) static unsigned char storage[sizeof(Heap)];
  static Heap* heap = heap_create_growing(storage, &system_core_hook());
  return heap;
}

} // namespace mem
