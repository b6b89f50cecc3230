// The one road an import file is read by: the format's reader runs on a thread of its own and
// hands what it read over in chunks, at most a few ahead of the side that writes, which works
// on the caller's thread only. The data formats hand over rows (read_rows_ahead); an SQL
// script its statements (script_import). Used on the run's and the preview's job thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "db/import/import_sink.h"

namespace tavoln::db {

// A chunk is handed over once it holds this many records or bytes (or one larger record).
inline constexpr std::size_t kChunkRecords = 2048;
inline constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
// Chunks made and not yet taken: the reading runs at most this far ahead.
inline constexpr std::size_t kChunksAhead = 3;
// A chunk past this holds a huge record: the reading waits for the other side to be done with
// it before the next, so huge records are held no more often than when read on one thread.
inline constexpr std::size_t kHugeChunk = std::size_t{8} << 20;

// The chunks between the reading thread and the writing one, with the emptied ones going back
// for their buffers. A Chunk has clear() and weight() (the bytes it holds). Safe to use from
// both threads.
template <class Chunk>
class AheadQueue {
 public:
  // Waits while kChunksAhead chunks are waiting; false once stopped (the chunk is dropped).
  bool push(Chunk&& chunk) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || ready_.size() < kChunksAhead; });
    if (stopped_) return false;
    ready_.push_back(std::move(chunk));
    changed_.notify_all();
    return true;
  }
  // The next chunk; REQUIRES: the reading ends with a last chunk and none is taken after it.
  Chunk pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty(); });
    Chunk chunk = std::move(ready_.front());
    ready_.pop_front();
    held_ = true;
    changed_.notify_all();
    return chunk;
  }
  // Waits until the writing side took every chunk and gave the last one back; false once
  // stopped.
  bool wait_drained() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || (ready_.empty() && !held_); });
    return !stopped_;
  }
  // An emptied chunk to fill, its buffers kept, or a new one.
  Chunk spare() {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) return {};
    Chunk chunk = std::move(spare_.back());
    spare_.pop_back();
    return chunk;
  }
  // The writing side is done with the chunk it took.
  void recycle(Chunk&& chunk) {
    // A chunk grown by a huge record goes rather than stay for the rest of the file.
    if (chunk.weight() > 4 * kChunkBytes) chunk = Chunk();
    chunk.clear();
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(chunk));
    held_ = false;
    changed_.notify_all();
  }
  // The writing side is done: the reading stops at its next chunk or look at the cancel.
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    stopping_.store(true, std::memory_order_relaxed);
    changed_.notify_all();
  }
  bool stopping() const { return stopping_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> ready_;
  std::vector<Chunk> spare_;
  bool stopped_ = false;
  bool held_ = false;  // the writing side holds a chunk
  std::atomic<bool> stopping_ = false;
};

// The reading thread of one queue, stopped and joined on every way out of the scope that
// owns it, so what the reading uses may live on that scope's stack.
template <class Chunk>
class AheadThread {
 public:
  explicit AheadThread(AheadQueue<Chunk>& queue) : queue_(queue) {}
  AheadThread(const AheadThread&) = delete;
  AheadThread& operator=(const AheadThread&) = delete;
  ~AheadThread() {
    queue_.stop();
    if (thread_.joinable()) thread_.join();
  }
  // Starts `reading`, which must end by pushing a last chunk; false when no thread could be
  // had (the caller then reads on its own thread).
  bool start(std::function<void()> reading) {
    try {
      thread_ = std::thread(std::move(reading));
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

 private:
  AheadQueue<Chunk>& queue_;
  std::thread thread_;
};

// A format's reading into the sink it is given; runs on the reading thread.
using ImportRowsReading = std::function<std::expected<void, std::string>(ImportSink&)>;

// Runs `read` on a thread of its own (on this one when no thread can be had) and delivers what
// it gives to `sink` here, in its order: begin_table and push_row calls, then its error after
// the rows before it. The sink's cancelled() is also asked on the reading thread, and the
// reading stops once the sink fails or says Stop. `read` reads `reader` only, and may not ask
// target_columns (it is answered none): the names a file maps to are asked before the reading
// goes ahead. The rows read so far go over before each read of the file, so a source that
// waits (a pipe) never holds back rows already read. Joined before returning, so whatever
// `read` uses may live on the caller's stack.
std::expected<void, std::string> read_rows_ahead(ImportBufReader& reader, ImportSink& sink,
                                                 const ImportRowsReading& read);

}  // namespace tavoln::db
