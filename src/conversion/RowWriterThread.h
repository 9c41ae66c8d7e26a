// The row writer's thread of a large import and the bounded queue it takes materials from, in
// source order. Only the import's own file includes it.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "model/KV_MaterialProperties.h"

class LibraryAppender;
class UndoKeeper;

// A material between the reading thread and the row writer: its record, and the row as written.
struct QueuedMaterial {
  KV_MaterialProperties record;
  unsigned missing = 0;  // not 0: left out, never written
  bool written = false;
  std::string row;  // the row itself, its CR LF included
};

// The row writer's thread and the bounded queue of materials it takes from the reading thread, in
// source order: it formats each valid one's row, writes it (one write a row, each whole, from this
// one thread, as kill safety requires) and hashes it for the undo. The reading thread claims a slot,
// fills it, publishes it, and takes each slot back once its row is written, to count it and tell the
// observer there. A row that cannot be written fails the appender, which then writes no later row.
class RowWriterThread {
 public:
  RowWriterThread(LibraryAppender& appender, UndoKeeper* undo, std::size_t capacity);
  ~RowWriterThread() { Close(); }
  RowWriterThread(const RowWriterThread&) = delete;
  RowWriterThread& operator=(const RowWriterThread&) = delete;

  // The next slot to fill, after handing taken each slot the writer is done with. While the queue
  // is full it waits for the writer. Rethrows what ended the writer.
  template <typename Taken>
  QueuedMaterial& Claim(Taken&& taken) {
    if (produced_.load() - taken_ == capacity_) {
      const std::uint64_t target = taken_ + readerBatch_;
      std::unique_lock<std::mutex> lock(mutex_);
      readerWaitsFor_.store(target);
      toReader_.wait(lock, [&] { return written_.load() >= target || ended_.load(); });
      readerWaitsFor_.store(0);
    }
    writerEnded_ = ended_.load();  // before written_: once ended, written_ is final
    writtenSeen_ = written_.load();
    TakeWritten(taken);
    // The writer ended by an exception: rows after it would never be written.
    if (writerEnded_ && error_) std::rethrow_exception(error_);
    return slots_[produced_.load() % capacity_];
  }
  // The claimed slot is filled: the writer may take it.
  void Publish() {
    const std::uint64_t produced = produced_.load() + 1;
    produced_.store(produced);
    const std::uint64_t wanted = writerWaitsFor_.load();
    if (wanted != 0 && produced >= wanted) {
      std::lock_guard<std::mutex> lock(mutex_);
      toWriter_.notify_one();
    }
  }
  // No more materials: waits until the writer has taken every one published and ends its thread,
  // then hands the rest to taken. Rethrows what ended the writer, once the slots before it are taken.
  template <typename Taken>
  void Finish(Taken&& taken) {
    Close();
    TakeWritten(taken);
    if (error_) std::rethrow_exception(error_);
  }
  // Ends the thread once it has taken every material published (what the reading thread handed over
  // before an exception still gets its row, as on one thread). Idempotent.
  void Close() noexcept;
  // Hands taken each slot written (as last seen) and not yet taken back.
  template <typename Taken>
  void TakeWritten(Taken&& taken) {
    while (taken_ < writtenSeen_) taken(slots_[taken_++ % capacity_]);
  }

 private:
  void Run();
  void Write(QueuedMaterial& material);

  LibraryAppender& appender_;
  UndoKeeper* undo_;
  std::unique_ptr<QueuedMaterial[]> slots_;
  const std::size_t capacity_;
  const std::size_t readerBatch_;
  const std::size_t writerBatch_;
  // The reading thread's own: slots taken back, the last written_ and ended_ it saw.
  std::uint64_t taken_ = 0;
  std::uint64_t writtenSeen_ = 0;
  bool writerEnded_ = false;

  // Slots published by the reading thread, and those the writer is done with (in order).
  std::atomic<std::uint64_t> produced_{0};
  std::atomic<std::uint64_t> written_{0};
  std::atomic<bool> done_{false};   // no more will be published
  std::atomic<bool> ended_{false};  // the writer's thread is ending; error_ is set before
  std::exception_ptr error_;
  // The count the sleeping side waits for (0: awake). Each side stores its own before it looks at
  // the other's count, and the other looks at it after storing its count (all sequentially
  // consistent), so a wake-up is never lost; the notification goes under mutex_.
  std::atomic<std::uint64_t> writerWaitsFor_{0};
  std::atomic<std::uint64_t> readerWaitsFor_{0};
  std::mutex mutex_;
  std::condition_variable toWriter_;
  std::condition_variable toReader_;
  std::thread thread_;
};
