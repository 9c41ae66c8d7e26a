// The row writer's thread: its start, its loop over the queue, and its end.
#include "RowWriterThread.h"

#include "LibraryAppender.h"
#include "UndoKeeper.h"

RowWriterThread::RowWriterThread(LibraryAppender& appender, UndoKeeper* undo, std::size_t capacity)
    : appender_(appender),
      undo_(undo),
      slots_(std::make_unique<QueuedMaterial[]>(capacity)),
      capacity_(capacity),
      // Each side sleeps until the other has done a good part of the queue, not one material:
      // a wake-up per material would cost more than the write it hands over.
      readerBatch_(std::max<std::size_t>(1, capacity / 2)),
      writerBatch_(std::max<std::size_t>(1, capacity / 2)) {
  thread_ = std::thread([this] { Run(); });
}

void RowWriterThread::Close() noexcept {
  if (!thread_.joinable()) return;
  done_.store(true);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    toWriter_.notify_one();
  }
  thread_.join();
  writerEnded_ = true;
  writtenSeen_ = written_.load();
}

void RowWriterThread::Run() {
  std::uint64_t next = 0;
  try {
    for (;;) {
      const std::uint64_t end = produced_.load();
      if (end == next) {
        // Every material published before done_ was set is seen once done_ is.
        if (done_.load()) {
          if (produced_.load() == next) break;
          continue;
        }
        const std::uint64_t target = next + writerBatch_;
        std::unique_lock<std::mutex> lock(mutex_);
        writerWaitsFor_.store(target);
        toWriter_.wait(lock, [&] { return produced_.load() >= target || done_.load(); });
        writerWaitsFor_.store(0);
        continue;
      }
      for (; next < end; ++next) {
        Write(slots_[next % capacity_]);
        written_.store(next + 1);
        const std::uint64_t wanted = readerWaitsFor_.load();
        if (wanted != 0 && next + 1 >= wanted) {
          std::lock_guard<std::mutex> lock(mutex_);
          toReader_.notify_one();
        }
      }
    }
  } catch (...) {
    error_ = std::current_exception();
  }
  ended_.store(true);
  std::lock_guard<std::mutex> lock(mutex_);
  toReader_.notify_one();
}

void RowWriterThread::Write(QueuedMaterial& material) {
  material.written = false;
  if (material.missing != 0 || !appender_.AppendRow(material.record)) return;
  material.written = true;
  material.row.assign(appender_.LastRow());
  // What this run added, and nothing else, is what an undo may take back.
  if (undo_ && undo_->Begun()) undo_->Appended(appender_.LastWritten());
}
